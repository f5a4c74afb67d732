/*
 * Runs AgentStream against real Git repositories in scratch folders and against a fake server that
 * answers the classify call. The usual path is to build a stream, run start() to take a baseline,
 * change files in the repository, then let the watcher, refresh(), classify() or endTurn() bring
 * the review up to date before it is checked. The coroutine calls go through runTask, so a step
 * has finished before the assertions after it run. Tests that count signals or requests call
 * stopWatching() after start(), because a refresh begun by the watcher could change the counts.
 */
#include "agents/sessions/AgentStream.h"

#include "account/AccountFixture.h"
#include "api/RemoteMethods.h"
#include "core/PrivateTemp.h"
#include "review/api/Classifiers.h"
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Rpc::ReviewService::ClassifyChanges;
namespace v1 = mirelo::v1;

namespace {

// Ten numbered lines, so that an edit at one end and one at the other make separate blocks.
QByteArray lines(const QByteArray &prefix, int count = 10)
{
    // Each line ends in a newline, the last one too, so lines("app", 2) gives "app 1\napp 2\n". A
    // count of zero gives an empty text.
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += prefix + ' ' + QByteArray::number(i) + '\n';
    return text;
}

// Everything git keeps about the repository that a snapshot could touch.
QByteArray repositoryFingerprint(const QString &repository)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QDirIterator files(repository + QStringLiteral("/.git"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList paths;
    while (files.hasNext())
        paths.append(files.next());
    // QDirIterator promises no order, so without the sort the same repository could hash
    // differently on two calls.
    paths.sort();
    for (const QString &path : paths) {
        QFile file(path);
        // The path goes in as well as the contents, so adding an empty file or renaming one also
        // changes the result. Times and empty directories leave it as it was.
        hash.addData(path.toUtf8());
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
    }
    return hash.result().toHex();
}

// A canned answer for one block. The index is the position of the block within its file's part of
// the diff, counted from zero.
struct BlockAnswer {
    int index;
    v1::Category category;
    bool collapsible;
};

class AgentStreamTest : public AccountFixture
{
protected:
    // Every test starts from one commit holding a ten-line src/app.ts and a README.md. The
    // expected patches, counts and block ids below depend on these contents.
    AgentStreamTest()
    {
        repo.write(QStringLiteral("src/app.ts"), lines("app")).write(QStringLiteral("README.md"), "# Demo\n");
        repo.commit(QStringLiteral("Start"));
    }

    // Without a base the stream compares against the state of the folder when it starts. Without
    // the API it gets an empty function in place of a classifier, and an empty folder means the
    // fixture's repository. The stream is returned unstarted, so the caller has to run start().
    std::unique_ptr<AgentStream> makeStream(std::optional<AgentStream::Base> base = std::nullopt, bool withApi = true,
                                            const QString &folder = {})
    {
        return std::make_unique<AgentStream>(QFile::encodeName(folder.isEmpty() ? repo.path() : folder),
                                             QStringLiteral("Claude Code in demo"),
                                             withApi ? changeClassifier(ReviewAPI(&account))
                                                     : AgentStream::ClassifyChanges(),
                                             base);
    }

    // The server answers every block of the files named here; other files get no answer.
    void answer(QMap<QString, QList<BlockAnswer>> files, const std::string &message = {})
    {
        // The handler runs later, when a request arrives, so it captures the files and the message
        // by value. References would point at parameters that are gone once answer() has returned.
        server.handle(ClassifyChanges, [files, message](const v1::ClassifyChangesRequest &) {
            v1::ClassifyChangesResponse response;
            response.set_threshold(0.8);
            response.set_policy_version("policy-3");
            response.set_message(message);
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                v1::ReviewFile *file = response.add_files();
                file->set_path(it.key().toStdString());
                for (const BlockAnswer &block : it.value()) {
                    v1::Block *answered = file->add_blocks();
                    answered->set_index(block.index);
                    answered->mutable_judgment()->set_category(block.category);
                    answered->set_display(v1::DISPLAY_CATEGORY);
                    answered->set_collapsible(block.collapsible);
                    answered->set_visibility_rule("Mechanical changes fold away");
                }
            }
            return FakeConnectServer::Reply<v1::ClassifyChangesResponse>(response);
        });
    }

    qsizetype classifyCalls() const { return server.requestsTo(ClassifyChanges).size(); }

    // The result points into the stream's current review, so fetch it again after a step that may
    // replace the review. The review must exist before the call. A path that is not there records
    // a failure, which does not stop the test, and gives null.
    static const FileChange *file(const AgentStream &stream, const QString &path)
    {
        for (const FileChange &change : stream.review()->files) {
            if (change.path == path)
                return &change;
        }
        ADD_FAILURE() << "no file " << path.toStdString();
        return nullptr;
    }

    GitRepoBuilder repo;
};

} // namespace

TEST(AgentStreamKeys, BlockKeysLeaveOutTheHunkHeader)
{
    Block block;
    block.hunkHeader = QStringLiteral("@@ -1,2 +1,2 @@ main");
    block.lines = {{1, DiffLineKind::context, 1, 1, QStringLiteral("a")}, {2, DiffLineKind::added, {}, 2, QStringLiteral("b")}};
    // The key is the path, an empty line, and then the lines of the block with their diff markers:
    // a space for context and a plus for an addition.
    EXPECT_EQ(AgentStream::blockKey(QStringLiteral("x.ts"), block), QStringLiteral("x.ts\n\n a\n+b"));
    Block moved = block;
    // Same text at another position, as when lines are added above it. Equal keys are what let an
    // answer follow its block to a new place.
    moved.hunkHeader = QStringLiteral("@@ -40,2 +52,2 @@ main");
    EXPECT_EQ(AgentStream::blockKey(QStringLiteral("x.ts"), moved), AgentStream::blockKey(QStringLiteral("x.ts"), block));

    FileChange twoBlocks;
    twoBlocks.path = QStringLiteral("x.ts");
    twoBlocks.blocks = {block, moved};
    // A file's key joins its block keys with a line holding "@@". The two blocks have equal keys
    // here, and both still appear, so the number of blocks counts as well.
    EXPECT_EQ(AgentStream::fileKey(twoBlocks), QStringLiteral("x.ts\n\n a\n+b\n@@\nx.ts\n\n a\n+b"));
    FileChange binary;
    binary.path = QStringLiteral("logo.png");
    FileChange renamed;
    renamed.path = QStringLiteral("b.bin");
    renamed.oldPath = QStringLiteral("a.bin");
    EXPECT_NE(AgentStream::fileKey(binary), AgentStream::fileKey(renamed)) << "files without blocks keep apart";
}

TEST(AgentStreamKeys, AlternateDirectoriesWithAColonAreQuoted)
{
    EXPECT_EQ(AgentStream::alternateEntry(QStringLiteral("/work/repo/.git/objects")),
              QStringLiteral("/work/repo/.git/objects"));
    // Git splits its list of alternate object directories at colons on Unix, so an unquoted path
    // with a colon would be read as two directories.
    EXPECT_EQ(AgentStream::alternateEntry(QStringLiteral("/work/a:b/.git/objects")),
              QStringLiteral("\"/work/a:b/.git/objects\""));
    // The input is a quote, q, a backslash, a colon and a newline. Inside the added quotes the
    // quote and the backslash each gain a backslash, the colon stays as it is, and the newline
    // becomes the octal escape \012.
    EXPECT_EQ(AgentStream::alternateEntry(QStringLiteral("\"q\\:\n")), QStringLiteral("\"\\\"q\\\\:\\012\""));
}

TEST_F(AgentStreamTest, AFolderOutsideGitLeavesOnlyAnError)
{
    ScratchDir plain;
    const auto stream = makeStream(std::nullopt, true, plain.path());
    // A failed start still completes its task. The failure is reported through error(), not thrown
    // at the caller.
    runTask(stream->start());
    ASSERT_TRUE(stream->error().has_value());
    EXPECT_TRUE(stream->error()->contains(QStringLiteral("not a Git repository"))) << stream->error()->toStdString();
    EXPECT_TRUE(stream->storagePath().isEmpty());
    EXPECT_FALSE(stream->isWatching());
    // A refresh after a failed start has no baseline to compare with, so it must end without
    // making a review.
    runTask(stream->refresh());
    EXPECT_FALSE(stream->review().has_value());
}

TEST_F(AgentStreamTest, EditsBecomeADiffAgainstTheSessionStartWithoutTouchingTheRepository)
{
    repo.write(QStringLiteral("notes.log"), "ignored\n").write(QStringLiteral(".gitignore"), "*.log\n");
    repo.commit(QStringLiteral("Ignore logs"));
    // This file is uncommitted when the session starts, so it belongs to the baseline and must not
    // show up in the review. A baseline taken from HEAD would list it as added.
    repo.write(QStringLiteral("draft.ts"), "export const draft = 1;\n");
    // Taken after the last commit of the setup, because commits change .git themselves. From here
    // on the test only writes to the working tree.
    const QByteArray before = repositoryFingerprint(repo.path());

    const auto stream = makeStream();
    runTask(stream->start());
    ASSERT_FALSE(stream->error().has_value()) << stream->error()->toStdString();
    ASSERT_TRUE(stream->review().has_value());
    EXPECT_TRUE(stream->review()->files.isEmpty()) << "the first refresh compares the baseline with itself";
    EXPECT_EQ(stream->review()->baseRef, QStringLiteral("Session start"));
    EXPECT_EQ(stream->review()->headRef, QStringLiteral("Working tree"));
    EXPECT_TRUE(stream->isWatching());
    EXPECT_TRUE(QFileInfo(stream->storagePath()).isDir());

    // The agent edits: the watcher notices and the review follows.
    QSignalSpy reviews(stream.get(), &AgentStream::reviewChanged);
    QByteArray edited = lines("app");
    edited.replace("app 2\n", "app two\n");
    // One edit, one new file in a new directory, one ignored file and one deletion. The ignored
    // debug.log must stay out, which leaves the three files waited for below.
    repo.write(QStringLiteral("src/app.ts"), edited)
        .write(QStringLiteral("src/new/util.ts"), "export {};\n")
        .write(QStringLiteral("debug.log"), "noise\n")
        .remove(QStringLiteral("README.md"));
    // Nothing calls refresh() here, so the test polls until the watcher has noticed the edits and
    // a new review is in place.
    ASSERT_TRUE(eventually([&] { return stream->review()->files.size() == 3; }));

    const Review &review = *stream->review();
    EXPECT_EQ(review.title, QStringLiteral("Claude Code in demo"));
    EXPECT_EQ(review.repository, QFileInfo(repo.path()).fileName());
    EXPECT_EQ(review.baseSHA, *stream->baseline());
    EXPECT_NE(review.headSHA, review.baseSHA);
    ASSERT_TRUE(review.patch.has_value());
    EXPECT_TRUE(review.patch->contains("-app 2\n+app two\n"));
    const FileChange *app = file(*stream, QStringLiteral("src/app.ts"));
    ASSERT_TRUE(app);
    // A replaced line counts once on each side: "app 2" is the deletion and "app two" the
    // addition.
    EXPECT_EQ(app->additions, 1);
    EXPECT_EQ(app->deletions, 1);
    ASSERT_EQ(app->blocks.size(), 1);
    EXPECT_EQ(app->blocks[0].id, QStringLiteral("src/app.ts#0"));
    // No classify call has been made, so a file in a supported language says that its analysis is
    // unavailable. README.md gets its own reason without asking the server, because its language
    // is not supported.
    EXPECT_EQ(app->notAnalyzedReason, NotAnalyzedReason{NotAnalyzedReason::AnalysisUnavailable{}});
    EXPECT_EQ(file(*stream, QStringLiteral("README.md"))->notAnalyzedReason,
              (NotAnalyzedReason{NotAnalyzedReason::UnsupportedLanguage{Language::other}}));
    EXPECT_TRUE(file(*stream, QStringLiteral("src/new/util.ts")));

    EXPECT_EQ(repositoryFingerprint(repo.path()), before) << "index, objects and references unchanged";

    // The path is copied before close(), since the check below needs it once the store is gone.
    const QString storage = stream->storagePath();
    stream->close();
    EXPECT_FALSE(stream->isWatching());
    EXPECT_FALSE(QFileInfo::exists(storage));
}

TEST_F(AgentStreamTest, ABaseRevisionShowsCommittedAndUncommittedChanges)
{
    // The commit is resolved before the next one is made, so src/committed.ts lies after the base.
    // The output of rev-parse ends in a newline, which has to be trimmed off.
    const QString start = repo.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    repo.write(QStringLiteral("src/committed.ts"), "export const a = 1;\n").commit(QStringLiteral("Add a"));
    repo.write(QStringLiteral("src/loose.ts"), "export const b = 2;\n");

    // The first part of a base is the label shown as baseRef, and the second is the revision that
    // Git resolves. Here the label says main while the diff starts at the older commit.
    const auto stream = makeStream(AgentStream::Base{QStringLiteral("main"), start});
    runTask(stream->start());
    ASSERT_FALSE(stream->error().has_value()) << stream->error()->toStdString();
    EXPECT_EQ(stream->review()->baseRef, QStringLiteral("main"));
    QStringList paths;
    for (const FileChange &change : stream->review()->files)
        paths.append(change.path);
    EXPECT_EQ(paths, (QStringList{QStringLiteral("src/committed.ts"), QStringLiteral("src/loose.ts")}));

    // A revision that Git can't resolve must leave an error, with no baseline and no watcher.
    const auto unknown = makeStream(AgentStream::Base{QStringLiteral("gone"), QStringLiteral("no-such-branch")});
    runTask(unknown->start());
    EXPECT_TRUE(unknown->error().has_value());
    EXPECT_FALSE(unknown->baseline().has_value());
    EXPECT_FALSE(unknown->isWatching());
}

// Git trusts a file whose size and time match its index entry unless the entry is as new as the index
// itself. An edit of the same size within the second of the last index write is seen only when the
// stream's copy of the index keeps the index's time.
TEST_F(AgentStreamTest, AnEditInTheSecondOfTheLastIndexWriteIsSeen)
{
    // The test can set a file's modification time but not its change time. With the change time
    // ignored, only size and modification time could give the edit away.
    repo.git({QStringLiteral("config"), QStringLiteral("core.trustctime"), QStringLiteral("false")});
    // A whole second, one minute back, used for the file, its index entry and the index itself. An
    // index stamped with the present time would be newer than the entry, and Git would then trust
    // the entry.
    const QDateTime second = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60);
    const auto stamp = [](const QString &path, const QDateTime &time) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
    };
    const QString app = repo.filePath(QStringLiteral("src/app.ts"));
    ASSERT_TRUE(stamp(app, second));
    // Adding after the stamp makes Git record the stamped time in the index entry.
    repo.git({QStringLiteral("add"), QStringLiteral("src/app.ts")});
    ASSERT_TRUE(stamp(repo.filePath(QStringLiteral(".git/index")), second));
    QFile edited(app);
    // ReadWrite does not truncate, so the three bytes replace the first "app" in place and the
    // file stays 61 bytes long.
    ASSERT_TRUE(edited.open(QIODevice::ReadWrite));
    edited.write("APP");
    edited.close();
    // Writing moved the modification time forward, so it is set back. Size and time now match the
    // index entry, and only reading the contents reveals the edit.
    ASSERT_TRUE(stamp(app, second));

    const QString head = repo.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    const auto stream = makeStream(AgentStream::Base{QStringLiteral("main"), head});
    runTask(stream->start());
    ASSERT_TRUE(stream->review());
    ASSERT_EQ(stream->review()->files.size(), 1);
    EXPECT_EQ(stream->review()->files.first().path, QStringLiteral("src/app.ts"));
}

TEST_F(AgentStreamTest, ARepositoryWithoutAnIndexOrWithAColonInItsPathWorks)
{
    ScratchDir parent;
    const QString folder = parent.filePath(QStringLiteral("team:repo"));
    QDir().mkpath(folder);
    GitRepoBuilder::runGit(folder, {QStringLiteral("init"), QStringLiteral("-q")});
    QFile first(folder + QStringLiteral("/main.ts"));
    ASSERT_TRUE(first.open(QIODevice::WriteOnly));
    first.write(lines("main"));
    first.close();
    GitRepoBuilder::runGit(folder, {QStringLiteral("add"), QStringLiteral("main.ts")});
    GitRepoBuilder::runGit(folder, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("One")});
    // With the index gone, HEAD still holds main.ts but Git has no entry for it. The stream has to
    // build its snapshot without an index to copy.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/.git/index")));

    const auto stream = makeStream(std::nullopt, false, folder);
    runTask(stream->start());
    ASSERT_FALSE(stream->error().has_value()) << stream->error()->toStdString();
    EXPECT_TRUE(stream->review()->files.isEmpty());

    // The file had ten lines, so the appended eleventh is the single addition expected after the
    // refresh.
    ASSERT_TRUE(first.open(QIODevice::Append));
    first.write("main 11\n");
    first.close();
    runTask(stream->refresh());
    ASSERT_FALSE(stream->error().has_value()) << stream->error()->toStdString();
    ASSERT_EQ(stream->review()->files.size(), 1);
    EXPECT_EQ(stream->review()->files[0].additions, 1);
}

TEST_F(AgentStreamTest, RequestsDuringARefreshBecomeOneMorePass)
{
    const auto stream = makeStream(std::nullopt, false);
    runTask(stream->start());
    stream->stopWatching();
    // The spy is attached after start(), so the review made by start() is not counted.
    QSignalSpy reviews(stream.get(), &AgentStream::reviewChanged);
    std::vector<QCoro::Task<>> waits;
    // QCoro tasks begin running when they are called, not when they are awaited. The first call
    // starts a pass, and the ten that follow find it under way and share one further pass, which
    // makes two signals. No file changed, so a pass reports even when the result is the same.
    for (int i = 0; i < 11; ++i)
        waits.push_back(stream->refresh());
    runTask(whenAll(std::move(waits)));
    EXPECT_EQ(reviews.size(), 2);
}

TEST_F(AgentStreamTest, ClosingDuringStartLeavesNoStore)
{
    const auto stream = makeStream();
    // The task runs up to its first suspension before the call returns, so close() arrives in the
    // middle of the start. Running the task to its end afterwards shows that the resumed start
    // does not create a store or a watcher.
    QCoro::Task<> starting = stream->start();
    stream->close();
    runTask(std::move(starting));
    EXPECT_TRUE(stream->storagePath().isEmpty());
    EXPECT_FALSE(stream->isWatching());
    EXPECT_FALSE(stream->review().has_value());
}

TEST_F(AgentStreamTest, LeftoverStoresAreRemovedWithoutFollowingLinks)
{
    ScratchDir elsewhere;
    QFile precious(elsewhere.filePath(QStringLiteral("precious")));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.close();
    // A directory with the prefix of the stores stands in for one that an earlier run left behind.
    const auto left = createScratchDir(AgentStream::storePrefix + QStringLiteral("0000"));
    ASSERT_TRUE(left.has_value());
    // The link leads to a directory outside the store. A recursive removal that followed it would
    // delete the file "precious" there.
    ASSERT_TRUE(QFile::link(elsewhere.path(), *left + QStringLiteral("/link")));
    // A scratch directory with another prefix, which the cleanup has to leave alone.
    const auto other = createScratchDir(QStringLiteral("mirelo-discovery-1"));
    ASSERT_TRUE(other.has_value());

    AgentStream::removeLeftoverStores();
    EXPECT_FALSE(QFileInfo::exists(*left));
    EXPECT_TRUE(QFileInfo::exists(*other));
    EXPECT_TRUE(precious.exists());
}

TEST_F(AgentStreamTest, TurnsMarkTheirBlocksAndAnswersStayWithTheirBlocks)
{
    answer({{QStringLiteral("src/app.ts"), {{0, v1::CATEGORY_MECHANICAL_ONLY, true}}}});
    const auto stream = makeStream();
    runTask(stream->start());
    stream->stopWatching();

    QByteArray edited = lines("app");
    edited.replace("app 9\n", "app nine\n");
    repo.write(QStringLiteral("src/app.ts"), edited);
    // endTurn() refreshes the review first and then classifies it, so the edit is in the diff
    // without a separate refresh().
    runTask(stream->endTurn());
    ASSERT_EQ(classifyCalls(), 1);
    const v1::ClassifyChangesRequest sent = server.requestsTo(ClassifyChanges).first();
    EXPECT_EQ(QByteArray::fromStdString(sent.unified_diff()), *stream->review()->patch);
    ASSERT_EQ(sent.files_size(), 1);
    EXPECT_EQ(sent.files(0).path(), "src/app.ts");
    EXPECT_EQ(stream->lastTurnBlockIds(), QSet<QString>{QStringLiteral("src/app.ts#0")}) << "the first turn marks all";
    const Review &classified = *stream->review();
    EXPECT_EQ(classified.analysis, AnalysisStatus{AnalysisStatus::Complete{}});
    EXPECT_EQ(classified.threshold, 0.8);
    EXPECT_EQ(classified.policyVersion, QStringLiteral("policy-3"));
    ASSERT_TRUE(classified.files[0].blocks[0].judgment.has_value());
    EXPECT_EQ(classified.files[0].blocks[0].judgment->category, ChangeCategory::mechanicalOnly);
    EXPECT_EQ(classified.files[0].notAnalyzedReason, std::nullopt);
    EXPECT_FALSE(stream->classificationFailed());

    // A turn that changes nothing marks nothing and sends nothing.
    runTask(stream->endTurn());
    EXPECT_TRUE(stream->lastTurnBlockIds().isEmpty());
    // The diff is the same as the one already answered in full, so it is not sent a second time
    // and the count stays at one.
    EXPECT_EQ(classifyCalls(), 1);

    // Lines added far above move the answered block down; it keeps its answer, while the
    // new block has none and so the answered one may no longer fold away.
    edited.prepend(lines("header", 8));
    // Eight unchanged lines, app 1 to app 8, lie between the new header and the edit of app 9.
    // That is more than the three lines of context on each side, so Git makes two blocks.
    repo.write(QStringLiteral("src/app.ts"), edited);
    // The classifier now fails, so an answer seen after this turn can only be the one kept from
    // the first turn.
    server.fail(ClassifyChanges, {QStringLiteral("unavailable"), QStringLiteral("The classifier is busy."), {}, 503});
    runTask(stream->endTurn());
    // Block 0 is now the header, and block 1 is the edit of app 9 that was block 0 before. An
    // answer kept by index would land on the wrong block.
    const FileChange &app = stream->review()->files[0];
    ASSERT_EQ(app.blocks.size(), 2);
    // The moved block has the same key as in the last turn, so only the header counts as changed
    // in this one.
    EXPECT_EQ(stream->lastTurnBlockIds(), QSet<QString>{app.blocks[0].id});
    EXPECT_FALSE(app.blocks[0].judgment.has_value());
    EXPECT_FALSE(app.blocks[0].decision.has_value());
    ASSERT_TRUE(app.blocks[1].judgment.has_value());
    EXPECT_EQ(app.blocks[1].judgment->category, ChangeCategory::mechanicalOnly);
    ASSERT_TRUE(app.blocks[1].decision.has_value());
    // The server had allowed this block to fold away, but the decision depends on the whole file
    // and is worked out again while block 0 has no answer. The judgment itself stays.
    EXPECT_FALSE(app.blocks[1].decision->collapsible);
    EXPECT_EQ(app.blocks[1].decision->rule,
              QStringLiteral("Always visible — another block in this file has no answer yet"));
    EXPECT_TRUE(stream->classificationFailed());
    EXPECT_EQ(stream->note(), QStringLiteral("The classifier is busy."));
    EXPECT_FALSE(stream->isClassifying());
}

TEST_F(AgentStreamTest, AServerMessageShowsTheAnswersAndSendsTheSameDiffAgain)
{
    answer({{QStringLiteral("src/app.ts"), {{0, v1::CATEGORY_BUSINESS_BEHAVIOR, false}}}},
           "Only the first 300 blocks were classified.");
    const auto stream = makeStream();
    runTask(stream->start());
    stream->stopWatching();
    repo.write(QStringLiteral("src/app.ts"), lines("changed"));
    runTask(stream->refresh());

    runTask(stream->classify());
    // A message in a successful response counts as a failure, since it says the answer is
    // incomplete. The judgments that came with it are still applied.
    EXPECT_TRUE(stream->classificationFailed());
    EXPECT_EQ(stream->note(), QStringLiteral("Only the first 300 blocks were classified."));
    EXPECT_TRUE(stream->review()->files[0].blocks[0].judgment.has_value());

    // The diff has not changed, but the last answer was marked as failed, so it is sent again.
    // After a complete answer this call would send nothing.
    runTask(stream->classify());
    EXPECT_EQ(classifyCalls(), 2);
    const QList<v1::ClassifyChangesRequest> sent = server.requestsTo(ClassifyChanges);
    EXPECT_EQ(sent[0].unified_diff(), sent[1].unified_diff());
}

TEST_F(AgentStreamTest, FilesWithoutBlocksKeepTheirOwnReasons)
{
    // The lengths are given because the data begins with a zero byte, where a plain C string would
    // end. The zero byte also makes Git treat the files as binary, so they have no blocks.
    repo.write(QStringLiteral("one.bin"), QByteArray("\0\1\2", 3)).write(QStringLiteral("two.bin"), QByteArray("\0\3", 2));
    repo.write(QStringLiteral("src/app.ts"), lines("changed"));
    // answer() can't set a reason for a file that was not analyzed, so this test builds its own
    // response.
    server.handle(ClassifyChanges, [](const v1::ClassifyChangesRequest &) {
        v1::ClassifyChangesResponse response;
        v1::ReviewFile *one = response.add_files();
        one->set_path("one.bin");
        one->set_not_analyzed(v1::NOT_ANALYZED_REASON_BINARY);
        // This file is answered with neither a reason nor blocks. It must end up with no reason at
        // all, and must not take over the one given for one.bin.
        response.add_files()->set_path("two.bin");
        v1::ReviewFile *app = response.add_files();
        app->set_path("src/app.ts");
        app->add_blocks()->set_index(0);
        return FakeConnectServer::Reply<v1::ClassifyChangesResponse>(response);
    });
    // The edits were made before the stream starts, so a baseline taken at the start would already
    // contain them. Comparing with HEAD makes them show as changes.
    const auto stream = makeStream(AgentStream::Base{QStringLiteral("main"), QStringLiteral("HEAD")});
    runTask(stream->start());
    runTask(stream->classify());
    ASSERT_EQ(classifyCalls(), 1);
    EXPECT_EQ(file(*stream, QStringLiteral("one.bin"))->notAnalyzedReason, NotAnalyzedReason{NotAnalyzedReason::Binary{}});
    EXPECT_EQ(file(*stream, QStringLiteral("two.bin"))->notAnalyzedReason, std::nullopt);
}

TEST_F(AgentStreamTest, WithoutAClientNothingIsClassified)
{
    const auto stream = makeStream(std::nullopt, false);
    runTask(stream->start());
    stream->stopWatching();
    // There is a real change to classify, so the missing client is the one reason that nothing is
    // sent.
    repo.write(QStringLiteral("src/app.ts"), lines("changed"));
    QSignalSpy classifying(stream.get(), &AgentStream::classifyingChanged);
    runTask(stream->endTurn());
    // Without a client the classifying state must not even switch on and off again, and the
    // missing client is not reported as a failure.
    EXPECT_TRUE(classifying.isEmpty());
    EXPECT_FALSE(stream->note().has_value());
    EXPECT_FALSE(stream->classificationFailed());
    EXPECT_EQ(classifyCalls(), 0);
}
