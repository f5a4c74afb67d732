/*
 * Tests how a server message becomes a review: its identity, source state, analysis status, files
 * and provider address. Most tests start from one pull request message and change the fields that
 * matter, then convert it and compare the result. One applies a message to an existing review,
 * where values already known must survive. The last ones check the link offered to the provider's
 * page and the built-in example.
 */
#include "review/ProviderLink.h"
#include "review/PullRequestReview.h"
#include "review/RemoteReview.h"

#include "mirelo/v1/reviews.pb.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

namespace v1 = mirelo::v1;

// The one revision has the same id as the review's revision_id, so it is the revision shown. It
// carries no job of its own, which leaves latest_job to give the analysis unless a test adds one.
v1::Review pullRequestMessage(const char *url)
{
    v1::Review message;
    message.set_id("r1");
    message.set_workspace_id("w1");
    message.set_title("Fix the upload");
    message.set_source(v1::REVIEW_SOURCE_PULL_REQUEST);
    message.set_provider(v1::PROVIDER_GITHUB);
    message.set_pull_request_number(42);
    message.set_pull_request_url(url);
    message.set_revision_id("rev-2");
    message.set_source_state(v1::SOURCE_STATE_MERGED);
    message.mutable_latest_job()->set_state(v1::JOB_STATE_ANALYZING);
    message.mutable_latest_job()->set_blocks_done(3);
    message.mutable_latest_job()->set_blocks_total(9);
    v1::Revision *revision = message.add_revisions();
    revision->set_id("rev-2");
    revision->set_head_sha("abc");
    return message;
}

TEST(RemoteReview, AServerReviewWithoutCodeKeepsItsIdentityAndState)
{
    const Review review = reviewFromRemote(pullRequestMessage("https://github.com/acme/app/pull/42"));
    // The message brings no code, so the source is LocalElsewhere even though it describes a pull
    // request.
    EXPECT_TRUE(review.source.is<ReviewSource::LocalElsewhere>());
    // The server's id r1 is not a UUID, so the local id has to be made separately; r1 itself is
    // kept as remoteID.
    EXPECT_FALSE(review.id.isNull());
    EXPECT_EQ(review.remoteID, QString("r1"));
    EXPECT_EQ(review.workspaceID, QString("w1"));
    EXPECT_EQ(review.revisionID, QString("rev-2"));
    EXPECT_EQ(review.number, QString("42"));
    EXPECT_EQ(review.providerName, QString("GitHub"));
    EXPECT_EQ(review.providerURL, QUrl("https://github.com/acme/app/pull/42"));
    ASSERT_EQ(review.revisions.size(), 1);
    EXPECT_EQ(review.revisions.first().headSHA, "abc");
    ASSERT_TRUE(review.closedSource);
    EXPECT_TRUE(review.closedSource->merged);
    // Only the job poll tells an analysing job from a preparing one.
    EXPECT_EQ(review.analysis, (AnalysisStatus{AnalysisStatus::Running{3, 9, true}}));
}

// The revision shown carries its own job, which wins over the review's latest one.
TEST(RemoteReview, TheShownRevisionsJobGivesTheAnalysis)
{
    v1::Review message = pullRequestMessage("https://github.com/acme/app/pull/42");
    // The latest job says complete and the shown revision's job says canceled, so the id, status
    // and time checked below can each come from only one of them.
    message.mutable_latest_job()->set_id("job-latest");
    message.mutable_latest_job()->set_state(v1::JOB_STATE_COMPLETE);
    v1::Job *canceled = message.mutable_revisions(0)->mutable_job();
    canceled->set_id("job-rev-2");
    canceled->set_state(v1::JOB_STATE_CANCELED);
    canceled->set_blocks_done(3);
    canceled->set_blocks_total(10);
    // The time of the analysis is taken from this job's last update.
    canceled->mutable_updated_at()->set_seconds(1'800'000'000);
    v1::ReviewFile *file = message.add_files();
    file->set_path("a.ts");
    v1::Block *block = file->add_blocks();
    block->set_id("server-block");
    block->mutable_judgment()->set_category(v1::CATEGORY_MECHANICAL_ONLY);
    const Review review = reviewFromRemote(message);
    EXPECT_EQ(review.jobID, QString("job-rev-2"));
    EXPECT_EQ(review.analysis, (AnalysisStatus{AnalysisStatus::Canceled{
                                   "The analysis was canceled. 3 of 10 blocks were classified, and their answers are kept."}}));
    EXPECT_EQ(review.analyzedAt, QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc()));
    // A cancelled analysis keeps its answers.
    EXPECT_EQ(review.files.at(0).blocks.at(0).remoteID, QString("server-block"));
}

TEST(RemoteReview, AReviewWithoutAJobIsStillPreparingAndMergesNothing)
{
    v1::Review message;
    message.set_id("r1");
    // With no job to give a time, analyzedAt falls back to the creation time.
    message.mutable_created_at()->set_seconds(1'700'000'000);
    v1::ReviewFile *file = message.add_files();
    file->set_path("a.ts");
    file->add_blocks()->set_id("server-block");
    const Review review = reviewFromRemote(message);
    EXPECT_FALSE(review.jobID);
    EXPECT_EQ(review.analysis, (AnalysisStatus{AnalysisStatus::Running{0, 0, true}}));
    EXPECT_EQ(review.analyzedAt, QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()));
    // Without a job the server's block is listed, but its id is not merged in; in the canceled
    // case above it is.
    EXPECT_FALSE(review.files.at(0).blocks.at(0).remoteID);

    // 77 is no named state. Protobuf's open enums can carry such a number, and it must read as
    // still running rather than as finished or failed.
    message.mutable_latest_job()->set_state(v1::JobState(77));
    EXPECT_TRUE(reviewFromRemote(message).analysis.is<AnalysisStatus::Running>());
    // The job has no error text, so the failure carries an empty string instead of an invented
    // message.
    message.mutable_latest_job()->set_state(v1::JOB_STATE_FAILED);
    EXPECT_EQ(reviewFromRemote(message).analysis, (AnalysisStatus{AnalysisStatus::Failed{QString()}}));
}

TEST(RemoteReview, AnOpenSourceLeavesAKnownClosingAndProvidersAreNamed)
{
    v1::Review message = pullRequestMessage("https://gitlab.example/acme/app/-/merge_requests/12");
    message.set_source_state(v1::SOURCE_STATE_OPEN);
    message.set_provider(v1::PROVIDER_GITLAB);
    Review review = reviewFromRemote(message);
    EXPECT_FALSE(review.closedSource);
    EXPECT_EQ(review.providerName, QString("GitLab"));
    // Set by hand, as if learned earlier: closed without a merge, at a known time.
    review.closedSource = ClosedSource{false, QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc())};
    // The message says open, but applying it must not erase the known closing. The time checked
    // below is the hand-set one, since the message brings none.
    applyRemote(review, message);
    ASSERT_TRUE(review.closedSource);
    EXPECT_TRUE(review.closedSource->at);

    // A provider number without a name still gives a usable general word, not an empty title.
    message.set_provider(v1::Provider(99));
    EXPECT_EQ(reviewFromRemote(message).providerName, QString("Provider"));
}

TEST(RemoteReview, AServerReviewWithoutCodeListsItsFilesAndBlocksInIndexOrder)
{
    v1::Review message = pullRequestMessage("");
    v1::ReviewFile *file = message.add_files();
    file->set_path("src/a.ts");
    // Sent out of order on purpose. Line count and header both follow the index, so a block sorted
    // into the wrong place, or given another block's values, shows up: counts arrive as 12, 10, 11
    // and must be read as 10, 11, 12.
    for (const int index : {2, 0, 1}) {
        v1::Block *block = file->add_blocks();
        block->set_index(index);
        block->set_line_count(10 + index);
        block->set_hunk_header("@@ -1 +1 @@ step" + std::to_string(index));
    }
    const Review review = reviewFromRemote(message);
    ASSERT_EQ(review.files.size(), 1);
    // The message names no language here; it follows from the path's .ts ending.
    EXPECT_EQ(review.files[0].language, Language::typescript);
    ASSERT_EQ(review.files[0].blocks.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Block &block = review.files[0].blocks[i];
        // The number in the id is the server's index, starting at 0, and after sorting it equals
        // the position in the list.
        EXPECT_EQ(block.id, QStringLiteral("src/a.ts#%1").arg(i));
        // The server sends only the size of the block, so the count is stored apart from the
        // lines, which stay empty. The label is the text after the second @@ of the hunk header.
        EXPECT_EQ(block.linesWithoutCode, 10 + i);
        EXPECT_EQ(block.label, QStringLiteral("step%1").arg(i));
        EXPECT_TRUE(block.lines.isEmpty());
    }
}

// The address is opened in the browser from "Open on <provider>": only a web page with a host is kept.
TEST(RemoteReview, OnlyAWebAddressBecomesTheProvidersPage)
{
    for (const char *url : {"javascript:alert(1)", "file:///etc/passwd", "https://", "mirelo://auth/callback", ""}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(reviewFromRemote(pullRequestMessage(url)).providerURL);
    }
    EXPECT_TRUE(reviewFromRemote(pullRequestMessage("http://git.example/pr/1")).providerURL);
}

TEST(RemoteReview, APullRequestKeepsOnlyAWebPageWithAHostAsItsAddress)
{
    const struct {
        const char *url;
        bool kept;
    } cases[] = {
        {"https://github.com/acme/app/pull/42", true},
        {"http://git.example/pr/1", true},
        {"https://", false},
        {"https:///pull/1", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"mirelo://auth/callback", false},
        {"", false},
    };
    for (const auto &test : cases) {
        const Review review = reviewFromPullRequest(pullRequestMessage(test.url), QString());
        EXPECT_EQ(review.providerURL.has_value(), test.kept) << test.url;
    }
}

TEST(RemoteReview, TheProviderLinkNeedsANameAndAWebPage)
{
    Review review = reviewFromRemote(pullRequestMessage("https://github.com/acme/app/pull/42"));
    EXPECT_EQ(providerLinkTitle(review), QString("Open on GitHub"));

    // Another builder may have set an address that is no web page: it is neither offered nor opened.
    review.providerURL = QUrl("file:///etc/passwd");
    EXPECT_FALSE(providerLinkTitle(review));
    // The page is checked again when it is asked for, so the rule holds for an address set
    // directly on the review as well.
    EXPECT_FALSE(providerPage(review));

    // With a good address restored, only the missing name can be what withholds the title.
    review.providerURL = QUrl("https://github.com/acme/app/pull/42");
    review.providerName.reset();
    EXPECT_FALSE(providerLinkTitle(review));
}

TEST(RemoteReview, TheExampleHasItsFixedIdentifier)
{
    // Each call gives the same id, so the example can be recognised across calls. It has no server
    // id, as it belongs to no remote review.
    EXPECT_EQ(exampleReview().id, QUuid::fromString(QStringLiteral("4127a3f8-1c29-4b4e-9d17-000000004127")));
    EXPECT_TRUE(exampleReview().source.is<ReviewSource::Example>());
    EXPECT_FALSE(exampleReview().remoteID);
}

}
