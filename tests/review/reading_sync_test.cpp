/*
 * Tests how a reader's marks and position travel to the server and back. Changes made on the
 * session are gathered behind one delayed save, which the tests release by waking a fake sleeper
 * and then inspect as the request the fake server received. In the other direction a loaded state
 * is merged into the session, where anything the reader has touched wins. Both directions depend
 * on the revision: nothing is sent without a revision id, and a state for another revision is
 * dropped.
 */
#include "ReviewSessionFixture.h"

namespace reading_sync_test {

using namespace Rpc::ReviewService;
namespace v1 = mirelo::v1;

const QString a = QStringLiteral("a.ts");
const QString b = QStringLiteral("b.ts");
QString id(const QString &path, int index) { return path + QLatin1Char('#') + QString::number(index); }

// The remote id and the revision id are both set because a save names both. Clearing the revision
// id is how a later test holds the changes back.
Review known()
{
    Review review = makeReview({makeFile(a, 2), makeFile(b, 1)});
    review.remoteID = QStringLiteral("r1");
    review.revisionID = QStringLiteral("rev-1");
    return review;
}

// Turns the repeated field into a map, so comparisons don't depend on the order in which files
// were sent.
QMap<QString, bool> filesOf(const v1::UpdateReadingStateRequest &request)
{
    QMap<QString, bool> files;
    for (const v1::FileRead &file : request.files())
        files.insert(QString::fromStdString(file.path()), file.read());
    return files;
}

// The pair is expanded first, then kept. Keys are rebuilt from path and index, so they compare
// directly with the ids used by the session.
QMap<QString, std::pair<bool, bool>> blocksOf(const v1::UpdateReadingStateRequest &request)
{
    QMap<QString, std::pair<bool, bool>> blocks;
    for (const v1::BlockReading &reading : request.blocks())
        blocks.insert(blockIDFromRef(reading.block()), {reading.expanded(), reading.kept()});
    return blocks;
}

// Server, sleeper and the open and count helpers come from the base; the derived type only gives
// these tests a suite name of their own.
class ReadingSyncTest : public ReviewSessionFixture
{
};

TEST(BlockRefs, AnIdSplitsAtItsLastHashIntoAPathAndA32BitIndex)
{
    // The last hash decides, since a path may hold one itself: src/a#b.ts#12 gives src/a#b.ts and
    // 12. An empty path, a minus and a plus sign are accepted, while a space, trailing letters or
    // a missing number are not. 2147483648 is one more than a signed 32-bit integer can hold, so
    // it is refused rather than wrapped.
    const struct {
        const char *id;
        std::optional<std::pair<const char *, int>> want;
    } cases[] = {
        {"src/a#b.ts#12", std::pair{"src/a#b.ts", 12}},
        {"#-3", std::pair{"", -3}},
        {"a.ts#+7", std::pair{"a.ts", 7}},
        {"a.ts", std::nullopt},
        {"a.ts#", std::nullopt},
        {"a.ts# 1", std::nullopt},
        {"a.ts#2147483648", std::nullopt},
        {"a.ts#1x", std::nullopt},
    };
    for (const auto &test : cases) {
        const std::optional<v1::BlockRef> ref = blockRefFromID(QString::fromUtf8(test.id));
        // Stops here on a mismatch, so the wanted pair below is only read when it exists.
        ASSERT_EQ(ref.has_value(), test.want.has_value()) << test.id;
        if (ref) {
            EXPECT_EQ(ref->path(), test.want->first) << test.id;
            EXPECT_EQ(ref->index(), test.want->second) << test.id;
        }
    }
}

TEST_F(ReadingSyncTest, ABurstOfChangesSendsOneRequestWithTheLatestValues)
{
    server.respond(UpdateReadingState, {});
    ReviewSession &review = open(known());
    EXPECT_FALSE(review.reading().touched().position) << "opening is not a move of the reader";
    EXPECT_FALSE(review.reading().sync()->hasPending());

    // Two toggles bring a.ts back to unread, yet the file is still sent, with false: a touched
    // mark counts as a change even when its value ends where it began.
    review.toggleRead(review.review().files[0]);
    review.toggleRead(review.review().files[0]);
    review.moveBlock(+1);
    review.toggleKeepSelection();
    ASSERT_EQ(sleeper.pendingCount(), 1u) << "each change restarts the one wait";
    EXPECT_EQ(sleeper.requests().back().duration, std::chrono::milliseconds(800));
    EXPECT_EQ(count(UpdateReadingState), 0);

    // The wait is over only after this call, and the request then runs asynchronously, hence the
    // polling on the next line.
    sleeper.wakeAll();
    ASSERT_TRUE(eventually([&] { return count(UpdateReadingState) == 1; }));
    const v1::UpdateReadingStateRequest sent = server.requestsTo(UpdateReadingState)[0];
    EXPECT_EQ(sent.review_id(), "r1");
    EXPECT_EQ(sent.revision_id(), "rev-1");
    EXPECT_EQ(filesOf(sent), (QMap<QString, bool>{{a, false}}));
    EXPECT_EQ(blocksOf(sent), (QMap<QString, std::pair<bool, bool>>{{id(a, 2), {false, true}}}));
    EXPECT_EQ(blockIDFromRef(sent.position()), id(a, 2));
    EXPECT_EQ(review.reading().touched(), (TouchedMarks{{id(a, 2)}, {a}, true}));

    runTask(review.reading().sync()->flush());
    EXPECT_EQ(count(UpdateReadingState), 1) << "nothing is left to send";
}

TEST_F(ReadingSyncTest, AFailedSaveComesBackUnderTheNewerChanges)
{
    // The first save carries a.ts#1 as kept and b.ts as read, and fails as a whole.
    server.fail(UpdateReadingState, {QStringLiteral("unavailable"), QStringLiteral("Down."), {}, 503});
    ReviewSession &review = open(known());
    const Block first = review.review().files[0].blocks[0];
    review.toggleKept(first);
    review.toggleRead(review.review().files[1]);
    sleeper.wakeAll();
    // Waits for the retry timer as well as the request; waking the sleeper before that timer
    // exists would release nothing.
    ASSERT_TRUE(eventually([&] { return count(UpdateReadingState) == 1 && sleeper.pendingCount() == 1; }));
    EXPECT_EQ(sleeper.requests().back().duration, std::chrono::seconds(5)) << "a failed save is tried again later";

    // The reader changes the same block again before the retry: the newer value is sent.
    review.toggleKept(first);
    server.respond(UpdateReadingState, {});
    sleeper.wakeAll();
    ASSERT_TRUE(eventually([&] { return count(UpdateReadingState) == 2; }));
    const v1::UpdateReadingStateRequest retried = server.requestsTo(UpdateReadingState)[1];
    // The block was toggled twice, so its newer value false replaces the failed true. The mark on
    // b.ts was not changed again and returns from the failed request.
    EXPECT_EQ(blocksOf(retried), (QMap<QString, std::pair<bool, bool>>{{id(a, 1), {false, false}}}));
    EXPECT_EQ(filesOf(retried), (QMap<QString, bool>{{b, true}}));
    // The selection never moved, so no position is sent that could overwrite the one saved on the
    // server.
    EXPECT_FALSE(retried.has_position());
}

TEST_F(ReadingSyncTest, ChangesWaitUntilTheServerKnowsTheRevision)
{
    server.respond(UpdateReadingState, {});
    Review unknown = known();
    unknown.revisionID.reset();
    ReviewSession &review = open(unknown);
    review.toggleRead(review.review().files[0]);
    sleeper.wakeAll();
    // A wait is pending again after the wake although no request went out: the change is held for
    // later, not lost.
    ASSERT_TRUE(eventually([&] { return sleeper.pendingCount() == 1; }));
    EXPECT_EQ(count(UpdateReadingState), 0);
    EXPECT_TRUE(review.reading().sync()->hasPending());
}

TEST_F(ReadingSyncTest, TheLoadedStateRestoresThePositionAndYieldsToWhatTheReaderTouched)
{
    v1::GetReadingStateResponse state;
    state.set_revision_id("rev-1");
    state.add_read_files(b.toStdString());
    // One block carries both marks, so the second half of the test can show that touching one of
    // them protects the other too.
    v1::BlockReading *reading = state.add_blocks();
    *reading->mutable_block() = *blockRefFromID(id(a, 1));
    reading->set_expanded(true);
    reading->set_kept(true);
    *state.mutable_position() = *blockRefFromID(id(b, 1));
    state.set_carried_from_revision_id("rev-0");
    state.set_carried(3);
    state.add_needs_second_read(a.toStdString());
    server.respond(GetReadingState, state);

    Review review = known();
    review.revisions = {revision("rev-1", v1::JOB_STATE_COMPLETE), revision("rev-0", v1::JOB_STATE_COMPLETE)};
    // The carried marks name the old revision by the first seven characters of its head:
    // 0123456789abcdef becomes 0123456. Without this entry in the list there would be no hash to
    // shorten.
    review.revisions[1].headSHA = QStringLiteral("0123456789abcdef");
    ReviewSession &opened = open(review);
    runTask(opened.reading().load());
    EXPECT_EQ(opened.selectedBlockID(), id(b, 1)) << "the saved position is restored when the reader has not moved";
    EXPECT_EQ(opened.readFiles(), QSet<QString>{b});
    EXPECT_EQ(opened.expanded(), QSet<QString>{id(a, 1)});
    EXPECT_EQ(opened.reading().carried(), (CarriedMarks{QStringLiteral("0123456"), 3, {a}}));
    EXPECT_TRUE(opened.needsRereading(opened.review().files[0]));

    // The reader marked b.ts unread and a block kept, then moved: the server's older state yields.
    ReviewSession &moved = open(review);
    // Toggling twice leaves b.ts unread but touched, which is what keeps the server's read mark
    // for it out.
    moved.toggleRead(moved.review().files[1]);
    moved.toggleRead(moved.review().files[1]);
    moved.toggleKept(moved.review().files[0].blocks[0]);
    moved.moveBlock(+1);
    runTask(moved.reading().load());
    EXPECT_EQ(moved.selectedBlockID(), id(a, 2));
    EXPECT_TRUE(moved.readFiles().isEmpty());
    EXPECT_EQ(moved.kept(), QSet<QString>{id(a, 1)}) << "the reader touched that block";
    // The server had a.ts#1 expanded, and the reader only changed its kept mark. The touch covers
    // the whole block, so the expanded mark is not taken over either.
    EXPECT_TRUE(moved.expanded().isEmpty());

    // A state of another revision is ignored whole.
    state.set_revision_id("rev-2");
    server.respond(GetReadingState, state);
    ReviewSession &other = open(review);
    runTask(other.reading().load());
    EXPECT_EQ(other.selectedBlockID(), id(a, 1));
    EXPECT_TRUE(other.readFiles().isEmpty());
}

TEST_F(ReadingSyncTest, MergingKeepsWhatTheReaderTouched)
{
    // Names in the third set follow the second set, and the others follow the first. So a comes
    // from the first, b and c from the second, and d, touched but marked in neither, stays out.
    const QSet<QString> merged = mergeMarks({QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("b"), QStringLiteral("c")},
                                            {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    EXPECT_EQ(merged, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

} // namespace reading_sync_test
