/*
 * Checks how a review session saves, explains and removes a reviewer's correction of a block, and
 * which blocks it counts as unclassified. A test builds a review with correctable, opens it as a
 * session, and runs save, remove or loadCorrectorNames on the session's corrections. Answers come
 * from the fixture's test server, and its recorded calls show whether a step reached it. Passing
 * false as the last argument of save or remove keeps that step on this machine.
 */
#include "ReviewSessionFixture.h"

#include "support/Errors.h"

#include <QUrlQuery>

namespace corrections_test {

using namespace Rpc::ReviewService;
namespace v1 = mirelo::v1;
using D = DisplayCategory;

// One judged mechanical block that the server knows as "b1", with one added line of `text`.
Review correctable(const QString &text = QStringLiteral("x"))
{
    Block block = collapsibleBlock(QStringLiteral("a.ts"), 0);
    block.hunkHeader = QStringLiteral("@@ -1 +1 @@");
    block.lines = {DiffLine{0, DiffLineKind::added, {}, 1, text}};
    block.remoteID = QStringLiteral("b1");
    FileChange file = makeFile(QStringLiteral("a.ts"), 0);
    file.language = Language::typescript;
    file.blocks = {block};
    Review review = makeReview({file});
    // Both ids hold characters that mean something in a URL: a slash and a question mark here, a
    // space and an ampersand in the revision. An address built from them without escaping would
    // come out wrong.
    review.remoteID = QStringLiteral("r/1?x");
    review.revisionID = QStringLiteral("rev 1&2");
    return review;
}

// Builds the server's view of the block after a correction to mixed. The id equals the remoteID
// set in correctable, and the time is the one the expected date phrase is made from. `user` must
// not be null, because it becomes a protobuf string.
v1::Block correctedByServer(const char *user)
{
    v1::Block block;
    block.set_id("b1");
    block.set_display(v1::DISPLAY_CORRECTED);
    block.set_collapsible(false);
    block.set_visibility_rule("Always visible — corrected by a reviewer");
    block.mutable_correction()->set_category(v1::CATEGORY_MIXED);
    block.mutable_correction()->set_corrected_by(user);
    block.mutable_correction()->mutable_corrected_at()->set_seconds(1'700'000'000);
    return block;
}

class Corrections : public ReviewSessionFixture
{
};

TEST_F(Corrections, TheBlockSourceMayHoldAtMost65536Bytes)
{
    v1::CorrectBlockResponse answered;
    *answered.mutable_block() = correctedByServer("u1");
    server.respond(CorrectBlock, answered);
    // The header and the line's prefix take 13 bytes: "@@ -1 +1 @@", a line feed and "+".
    const struct {
        const char *name;
        QString text;
        bool sent;
    } cases[] = {
        {"exactly at the limit", QString(65'523, u'x'), true},
        {"one byte over", QString(65'524, u'x'), false},
        {"at the limit in characters but over it in bytes", QString(65'522, u'x') + QStringLiteral("é"), false},
    };
    // 65,523 + 13 = 65,536 bytes is allowed, and 65,524 is one too many. The third text has 65,522
    // + 1 = 65,523 characters, but "é" takes two bytes in UTF-8, so the source comes to 65,537
    // bytes. A limit counted in characters would let it through.
    for (const auto &test : cases) {
        // The server's record grows from case to case, so each case looks at the difference and
        // not at the total.
        const qsizetype before = count(CorrectBlock);
        ReviewSession &review = open(correctable(test.text));
        const Block block = review.review().files[0].blocks[0];
        const std::optional<QString> failure = failureOf(runTask(review.corrections().save(block, ChangeCategory::mixed)));
        EXPECT_EQ(count(CorrectBlock) - before, test.sent ? 1 : 0) << test.name;
        EXPECT_EQ(failure, test.sent ? std::nullopt : std::optional(QStringLiteral("The block is too large to keep as a correction.")))
            << test.name;
    }
    // Of the three cases only the first is sent, so request 0 is the one exactly at the limit.
    const v1::CorrectBlockRequest sent = server.requestsTo(CorrectBlock).value(0);
    EXPECT_EQ(sent.block_id(), "b1");
    EXPECT_EQ(sent.category(), v1::CATEGORY_MIXED);
    EXPECT_EQ(sent.block_source().size(), 65'536u);
}

TEST_F(Corrections, TheServersAnswerDecidesAndTheCorrectorIsNamedOnceKnown)
{
    v1::CorrectBlockResponse answered;
    *answered.mutable_block() = correctedByServer("u1");
    server.respond(CorrectBlock, answered);
    QList<HttpRequest> asked;
    // The slash and the question mark of the id must arrive as %2F and %3F. Left as they are, the
    // first would add a path segment and the second would start the query.
    server.http().handle("GET", "/web/api/app/reviews/r%2F1%3Fx/correctors", [&asked](const HttpRequest &request) {
        asked.append(request);
        return HttpResponse::json(R"({"names": {"u1": "Grace Hopper"}})");
    });

    ReviewSession &review = open(correctable());
    Block block = review.review().files[0].blocks[0];
    ASSERT_TRUE(review.isCollapsible(block));
    EXPECT_EQ(failureOf(runTask(review.corrections().save(block, ChangeCategory::mixed))), std::nullopt);
    // The copy in `block` was made before the save, so it is read again to let the checks see what
    // the answer changed in the review.
    block = review.review().files[0].blocks[0];
    EXPECT_EQ(review.display(block), (D{D::Corrected{ChangeCategory::mixed}}));
    // The block was collapsible before the save; the correction to mixed, answered with
    // collapsible set to false, ends that.
    EXPECT_FALSE(review.isCollapsible(block));
    const QString date = correctionDatePhrase(QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    // The answer names the corrector just by the id "u1", so the text says "a member" until the
    // names are loaded. The classifier's own category stays in the sentence beside the correction.
    EXPECT_EQ(review.corrections().explanation(block),
              QStringLiteral("Corrected by a member") + date + QStringLiteral(". The classifier classified this block as Mechanical."));

    // The review's id stays one segment of the address, and the revision one query item.
    runTask(review.corrections().loadCorrectorNames());
    ASSERT_EQ(asked.size(), 1);
    const QUrl url(QString::fromLatin1(asked[0].path));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("revision"), QUrl::FullyDecoded), QStringLiteral("rev 1&2"));
    // A bare ampersand would split "rev 1&2" into two items, "revision" with "rev 1" and another
    // named "2", so a count of one shows that it was escaped.
    EXPECT_EQ(QUrlQuery(url).queryItems().size(), 1);
    EXPECT_EQ(review.corrections().explanation(block),
              QStringLiteral("Corrected by Grace Hopper") + date + QStringLiteral(". The classifier classified this block as Mechanical."));
    runTask(review.corrections().loadCorrectorNames());
    EXPECT_EQ(asked.size(), 1) << "every corrector is named already";
}

TEST_F(Corrections, ALocalCorrectionStaysOnThisMachineAndAFailedRemovalIsShown)
{
    ReviewSession &review = open(correctable());
    Block block = review.review().files[0].blocks[0];
    // No answer is registered for CorrectBlock in this test, and the count at the end must be 0:
    // false has to keep the save away from the server.
    EXPECT_EQ(failureOf(runTask(review.corrections().save(block, ChangeCategory::mechanicalOnly, false))), std::nullopt);
    EXPECT_EQ(review.display(block), (D{D::Corrected{ChangeCategory::mechanicalOnly}}));
    EXPECT_TRUE(review.isCollapsible(block)) << "a correction to mechanical keeps an eligible block eligible";
    EXPECT_EQ(review.corrections().explanation(block), QStringLiteral("Corrected by you. The classifier classified this block as Mechanical."));

    server.fail(RemoveCorrection, {QStringLiteral("internal"), QStringLiteral("Could not remove it."), {}, 500});
    // The failure ends up in serverMessage and the correction stays in the review, so a removal
    // the server refused does not look done.
    runTask(review.corrections().remove(block));
    EXPECT_EQ(review.serverMessage(), QStringLiteral("Could not remove it."));
    EXPECT_TRUE(review.review().corrections.contains(block.id));
    // The server is still set to fail, yet this removal succeeds because false leaves the server
    // out.
    runTask(review.corrections().remove(block, false));
    EXPECT_FALSE(review.review().corrections.contains(block.id));

    // This empties the local copy alone. The save works from the block it is handed, and without
    // lines there is no source to keep, so it stops before sending.
    block.lines.clear();
    EXPECT_EQ(failureOf(runTask(review.corrections().save(block, ChangeCategory::mixed))),
              QStringLiteral("Mirelo needs the block's code to keep a correction. Open the code of the review first."));
    EXPECT_EQ(count(CorrectBlock), 0);
}

TEST_F(Corrections, UnclassifiedBlocksCountOnlyInFilesTheClassifierTakes)
{
    Review review = correctable();
    review.files[0].blocks[0].judgment.reset();
    FileChange python = makeFile(QStringLiteral("w.py"), 2);
    python.language = Language::python;
    FileChange binary = makeFile(QStringLiteral("b.ts"), 1);
    binary.language = Language::typescript;
    binary.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::Binary{}};
    FileChange unavailable = makeFile(QStringLiteral("c.ts"), 1);
    unavailable.language = Language::typescript;
    unavailable.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::AnalysisUnavailable{}};
    review.files += {python, binary, unavailable};
    // The 2 are the block of a.ts, whose judgment was cleared above, and the one of c.ts, where
    // the analysis was merely unavailable. The Python file and the binary file add nothing.
    EXPECT_EQ(open(review).unclassifiedCount(), 2);
}

} // namespace corrections_test
