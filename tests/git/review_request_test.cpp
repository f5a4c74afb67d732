/*
 * Checks how a Review becomes a CreateReviewRequest: which file texts travel with the diff, which
 * are held back, and what size is reported for them. The fixture commits a "base" and a "head"
 * state to a real repository; localReview turns the two commits into a Review and request converts
 * it. Tests about the budget, a missing diff or odd revisions fill in a Review by hand instead, so
 * that they control the patch and the file list exactly.
 */
#include "git/ReviewRequest.h"

#include "support/QtPrinters.h"
#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using R = NotAnalyzedReason;

// The default reason, AnalysisUnavailable, does not hold a file's text back: half.ts carries it in
// the budget test and is still sent. OverLimit does hold it back.
FileChange changed(const QString &path, std::optional<NotAnalyzedReason> reason = R{R::AnalysisUnavailable{}})
{
    FileChange file;
    file.path = path;
    file.language = languageForPath(path);
    file.notAnalyzedReason = std::move(reason);
    return file;
}

// The result refers into the request, so the request must outlive it. For an unknown path the
// failure is recorded and an empty static file returned, which lets the caller's remaining checks
// run without a dangling reference.
const mirelo::v1::EnvelopeFile &fileNamed(const mirelo::v1::CreateReviewRequest &request, const std::string &path)
{
    for (const auto &file : request.files()) {
        if (file.path() == path)
            return file;
    }
    static const mirelo::v1::EnvelopeFile none;
    ADD_FAILURE() << "no file " << path;
    return none;
}

// Ten lines of which just the last depends on the value. Versions 1 and 2 therefore share nine
// lines, enough for git to see a rename from old/name.ts to new/name.ts instead of a deletion and
// an addition.
QByteArray renamedText(int value)
{
    QByteArray text;
    for (int line = 0; line < 10; ++line)
        text += "export const line" + QByteArray::number(line) + " = " + QByteArray::number(line == 9 ? value : line) + ";\n";
    return text;
}

class ReviewRequest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repo.write("old/name.ts", renamedText(1));
        repo.write("gone.js", "module.exports = 2;\n");
        repo.write("size.ts", "small\n");
        base = repo.commit("base");
        repo.remove("old/name.ts");
        repo.write("new/name.ts", renamedText(2));
        repo.remove("gone.js");
        repo.write("added.ts", "export const b = 3;\n");
        // Exactly at the limit for one text; size.ts below is one byte over it. Changing either
        // number loses the boundary check.
        repo.write("exact.ts", QByteArray(1'000'000, 'e'));
        repo.write("size.ts", QByteArray(1'000'001, 's'));
        repo.write("script.py", "print('hi')\n");
        // The length is given because the bytes contain a NUL, at which a plain C string would
        // end. The NUL also makes git treat the file as binary.
        repo.write("pic.png", QByteArray("\x89PNG\0\1", 6));
        head = repo.commit("head");
    }

    // A failed build is recorded and replaced by an empty request, so the caller goes on. Tests
    // that expect a failure call createReviewRequest directly.
    mirelo::v1::CreateReviewRequest request(const Review &review)
    {
        auto built = runTask(createReviewRequest(LocalRepository::onFolder(QFile::encodeName(repo.path())), review));
        EXPECT_TRUE(built) << built.error().message().toStdString();
        return built.value_or(mirelo::v1::CreateReviewRequest{});
    }

    // Opens the repository and compares the two commits by typed revision, so the file list and
    // patch come from git rather than from the test.
    Review localReview()
    {
        auto opened = runTask(LocalRepository::open(QFile::encodeName(repo.path())));
        EXPECT_TRUE(opened);
        auto review = runTask(opened->first.review(ChosenRevision::typed(base), ChosenRevision::typed(head), QStringLiteral("Title"),
                                                   opened->second));
        EXPECT_TRUE(review);
        return *review;
    }

    GitRepoBuilder repo;
    QString base;
    QString head;
};

} // namespace

TEST_F(ReviewRequest, CarriesTheReviewAndTheTextsWithinTheLimits)
{
    Review review = localReview();
    review.newRevisionOf = QStringLiteral("review-7");
    const auto sent = request(review);

    EXPECT_EQ(sent.title(), "Title");
    EXPECT_EQ(sent.source(), mirelo::v1::REVIEW_SOURCE_LOCAL_FOLDER);
    EXPECT_EQ(sent.base_sha(), base.toStdString());
    EXPECT_EQ(sent.head_sha(), head.toStdString());
    EXPECT_EQ(sent.unified_diff(), review.patch->toStdString());
    EXPECT_EQ(sent.review_id(), "review-7");
    ASSERT_EQ(sent.files_size(), review.files.size());

    const auto &renamed = fileNamed(sent, "new/name.ts");
    EXPECT_EQ(renamed.old_path(), "old/name.ts");
    EXPECT_EQ(renamed.old_text(), renamedText(1).toStdString());
    EXPECT_EQ(renamed.new_text(), renamedText(2).toStdString());

    const auto &added = fileNamed(sent, "added.ts");
    EXPECT_EQ(added.old_text(), "");
    EXPECT_EQ(added.new_text(), "export const b = 3;\n");
    // "export const b = 3;" has 19 characters, and the line break makes 20.
    EXPECT_EQ(added.size_bytes(), 20);

    const auto &gone = fileNamed(sent, "gone.js");
    EXPECT_EQ(gone.old_text(), "module.exports = 2;\n");
    EXPECT_EQ(gone.new_text(), "");

    EXPECT_EQ(fileNamed(sent, "exact.ts").new_text().size(), 1'000'000u);
    // The old text was just "small" and a line break, but one side over the limit holds back both.
    const auto &oversized = fileNamed(sent, "size.ts");
    EXPECT_EQ(oversized.size_bytes(), 1'000'001);
    EXPECT_TRUE(oversized.old_text().empty() && oversized.new_text().empty());

    // No text is sent for a Python file, though its 12 bytes are far below the limit; the size is
    // still reported.
    const auto &python = fileNamed(sent, "script.py");
    EXPECT_EQ(python.size_bytes(), 12);
    EXPECT_TRUE(python.new_text().empty());

    const auto &picture = fileNamed(sent, "pic.png");
    EXPECT_TRUE(picture.binary());
    // The picture has 6 bytes in the commit, but a binary file is reported with size 0.
    EXPECT_EQ(picture.size_bytes(), 0);

    // Files sent without text, such as size.ts and script.py, carry no reason either.
    for (const auto &file : sent.files())
        EXPECT_EQ(file.not_analyzed(), mirelo::v1::NOT_ANALYZED_REASON_UNSPECIFIED);
}

TEST_F(ReviewRequest, NeedsADiff)
{
    Review review;
    // A patch that was never set is refused, while the empty patch set further down is accepted:
    // no diff and an empty diff are different states.
    const auto refused = runTask(createReviewRequest(LocalRepository::onFolder(QFile::encodeName(repo.path())), review));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), QStringLiteral("This review has no diff to send."));

    review.patch = QByteArray();
    const auto empty = request(review);
    EXPECT_EQ(empty.files_size(), 0);
    EXPECT_EQ(empty.unified_diff(), "");
    EXPECT_EQ(empty.review_id(), "");
}

TEST_F(ReviewRequest, SpendsTheBudgetFirstComeFirstServed)
{
    repo.write("two.ts", QByteArray(2000, 't'));
    repo.write("half.ts", QByteArray(500, 'h'));
    repo.write("limited.ts", "x\n");
    const QString later = repo.commit("later");

    Review review;
    review.baseSHA = head;
    review.headSHA = later;
    // The diff is charged first, against a budget of about 20,000,000 bytes. two.ts would bring
    // the sum to 20,001,000 and is skipped; half.ts brings it to 19,999,500 and fits. A file that
    // does not fit therefore does not end the search for later ones. limited.ts would fit with its
    // 2 bytes but is held back by its reason.
    review.patch = QByteArray(19'999'000, 'd');
    review.files = {changed(QStringLiteral("two.ts")), changed(QStringLiteral("half.ts")),
                    changed(QStringLiteral("limited.ts"), R{R::OverLimit{R::OverLimit::files}})};
    const auto sent = request(review);
    EXPECT_TRUE(sent.files(0).new_text().empty());
    EXPECT_EQ(sent.files(0).size_bytes(), 2000);
    EXPECT_EQ(sent.files(1).new_text().size(), 500u);
    EXPECT_TRUE(sent.files(2).new_text().empty());
    EXPECT_EQ(sent.files(2).size_bytes(), 2);

    // The diff goes out whole even when it exceeds the budget by itself; the file texts are what
    // gives way, and their sizes are still reported.
    review.patch = QByteArray(20'000'001, 'd');
    const auto overBudget = request(review);
    EXPECT_EQ(overBudget.unified_diff().size(), 20'000'001u);
    EXPECT_TRUE(overBudget.files(1).new_text().empty());
    EXPECT_EQ(overBudget.files(1).size_bytes(), 500);
}

TEST_F(ReviewRequest, ListsEveryFileWhenGitFails)
{
    ScratchDir plain;
    Review review = localReview();
    // The folder is no repository, so no text can be read. The request still succeeds and lists
    // the files, with size 0 and no text.
    const auto sent = runTask(createReviewRequest(LocalRepository::onFolder(QFile::encodeName(plain.path())), review));
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->files_size(), review.files.size());
    for (const auto &file : sent->files()) {
        EXPECT_EQ(file.size_bytes(), 0);
        EXPECT_TRUE(file.new_text().empty());
    }
}

TEST_F(ReviewRequest, ReadsNoVersionOfAnOptionLikeRevision)
{
    ScratchDir scratch;
    Review review;
    // A revision that starts with "--output=" could be taken by git as an option naming a file to
    // write. The size of 0 shows that nothing was read for it, and the absent file shows that
    // nothing was written.
    review.baseSHA = QStringLiteral("--output=") + scratch.filePath(QStringLiteral("written"));
    review.headSHA = review.baseSHA;
    review.patch = QByteArray();
    review.files = {changed(QStringLiteral("added.ts"))};
    const auto sent = request(review);
    EXPECT_EQ(sent.files(0).size_bytes(), 0);
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("written"))));
}
