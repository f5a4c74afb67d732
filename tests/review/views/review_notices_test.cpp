// The sentences of the review's notices, its page title and status, and its revision rows.
#include "review/widgets/ReviewTexts.h"

#include "support/ReviewBuilder.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

namespace {

// Checks the review's sentences by calling free functions with a Review and small inputs and
// comparing the results with exact strings. Each test takes its own copy from headed() and changes
// only the fields its cases need, so no test depends on another. Relative times are measured from
// a fixed `now` passed in, which keeps phrases such as "2 hours ago" independent of the clock.
// Commits appear by their first seven characters, so a3f81c2d4e5b reads a3f81c2.
Review headed()
{
    Review review;
    review.title = QStringLiteral("Retry uploads");
    review.repository = QStringLiteral("acme/uploader");
    review.baseRef = QStringLiteral("main");
    review.headRef = QStringLiteral("retry");
    review.baseSHA = QStringLiteral("a3f81c2d4e5b");
    review.headSHA = QStringLiteral("9b4e7d1c2a3f");
    review.number = QStringLiteral("#12");
    return review;
}

}

TEST(ReviewNoticeTexts, NewCommitsCountTheirCommitsAndNameTheNextStep)
{
    const Review review = headed();
    struct Case {
        const char *name;
        NewCommits commits;
        QString title;
        QString detailStart;
        QString action;
    };
    // The count shapes the title: 0 drops the number, 1 takes the singular, 2 the plural. The last
    // member of NewCommits decides the action: without a revision id it is "Analyze", with "rev-2"
    // it is "Open".
    const Case cases[] = {
        {"none counted", {0, QStringLiteral("ffeeddccbbaa"), std::nullopt}, QStringLiteral("New commits on retry."),
         QStringLiteral("Mirelo does not replace code while you read."), QStringLiteral("Analyze ffeeddc")},
        {"one", {1, QStringLiteral("ffeeddccbbaa"), std::nullopt}, QStringLiteral("1 new commit on retry."),
         QStringLiteral("Mirelo does not replace code"), QStringLiteral("Analyze ffeeddc")},
        {"two, analysed", {2, QStringLiteral("ffeeddccbbaa"), QStringLiteral("rev-2")}, QStringLiteral("2 new commits on retry."),
         QStringLiteral("A revision of ffeeddc is already analyzed. Files you marked as read stay marked on this revision."),
         QStringLiteral("Open ffeeddc")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NoticeText text = newCommitsText(review, c.commits);
        EXPECT_EQ(text.title, c.title);
        // The same for every row, because it depends on the review's own base and head and not on
        // the new commits. The leading space lets it follow the title directly. The escape takes
        // exactly four hex digits, so the 9 after it already belongs to the head.
        EXPECT_EQ(text.leadIn, QStringLiteral(" This review still shows a3f81c2\u20269b4e7d1."));
        // Only the start is compared, so a change to the later wording of the detail does not fail
        // here.
        EXPECT_TRUE(text.detail.startsWith(c.detailStart)) << text.detail.toStdString();
        EXPECT_EQ(newCommitsAction(c.commits), c.action);
    }
}

TEST(ReviewNoticeTexts, CarriedMarksSayWhatKeptItsMarkAndWhatNeedsASecondRead)
{
    Review review = headed();
    review.files = {makeFile(QStringLiteral("a.ts"), 0), makeFile(QStringLiteral("b.ts"), 0)};
    const QString from = QStringLiteral("Your read marks come from 1234567. ");

    // No file kept its mark and the one changed file is marked as read again, so there is nothing
    // to tell and the result is empty.
    EXPECT_FALSE(carriedText(review, {QStringLiteral("1234567"), 0, {QStringLiteral("a.ts")}}, {QStringLiteral("a.ts")}));

    // The same input with a.ts unmarked: now one file is waiting, and the notice appears even
    // though the carried count is 0.
    const auto oneUnread = carriedText(review, {QStringLiteral("1234567"), 0, {QStringLiteral("a.ts")}}, {});
    // Stops the test here when there is no notice, since the next lines dereference the optional.
    ASSERT_TRUE(oneUnread);
    EXPECT_EQ(oneUnread->title, from + QStringLiteral("No read file stayed the same."));
    EXPECT_EQ(oneUnread->detail, QStringLiteral("This file changed and needs a second read: a.ts."));

    const auto one = carriedText(review, {QStringLiteral("1234567"), 1, {}}, {});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->title, from + QStringLiteral("1 file did not change and keeps its mark."));
    EXPECT_TRUE(one->detail.isEmpty());

    // A path the review no longer has still needs its read, even when marked.
    const auto two = carriedText(review, {QStringLiteral("1234567"), 2, {QStringLiteral("b.ts"), QStringLiteral("gone.ts")}},
                                 {QStringLiteral("gone.ts")});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->title, from + QStringLiteral("2 files did not change and keep their marks."));
    // b.ts is listed because it is unmarked, gone.ts because the review has only a.ts and b.ts,
    // though it is in the marked set.
    EXPECT_EQ(two->detail, QStringLiteral("These files changed and need a second read: b.ts, gone.ts."));
}

TEST(ReviewNoticeTexts, CarriedNoticeIsSeenPerAccountAndRevision)
{
    const QString seen = QStringLiteral(" ada@example.com:rev-1  grace@example.com:rev-2");
    EXPECT_TRUE(carriedNoticeSeen(seen, QStringLiteral("ada@example.com"), QStringLiteral("rev-1")));
    // Account and revision must match as one pair: both ada and rev-2 occur in the string, but in
    // different entries.
    EXPECT_FALSE(carriedNoticeSeen(seen, QStringLiteral("ada@example.com"), QStringLiteral("rev-2")));
    EXPECT_FALSE(carriedNoticeSeen(seen, QStringLiteral("bob@example.com"), QStringLiteral("rev-1")));
    EXPECT_FALSE(carriedNoticeSeen(QString(), QStringLiteral("ada@example.com"), QStringLiteral("rev-1")));
}

TEST(ReviewNoticeTexts, NewerRevisionFollowsItsJobState)
{
    const Review review = headed();
    struct Case {
        v1::JobState state;
        QString text;
        bool openable;
    };
    // Of these states only the running analysis cannot be opened. A partial result already counts
    // as ready, and a value outside the named states, such as 42, falls back to the failure
    // wording.
    const Case cases[] = {
        {v1::JOB_STATE_ANALYZING,
         QStringLiteral("Mirelo is analyzing ffeeddc as a new revision. You keep reading 9b4e7d1 until you open the new one."), false},
        {v1::JOB_STATE_PARTIAL, QStringLiteral("A newer revision, ffeeddc, is ready. The code on screen is 9b4e7d1."), true},
        {v1::JOB_STATE_CANCELED,
         QStringLiteral("The analysis of ffeeddc was canceled. 9b4e7d1 stays the current revision; nothing was lost. Open "
                        "ffeeddc to see why or to retry."),
         true},
        {v1::JobState(42),
         QStringLiteral("The analysis of ffeeddc failed. 9b4e7d1 stays the current revision; nothing was lost. Open ffeeddc "
                        "to see why or to retry."),
         true},
    };
    for (const Case &c : cases) {
        const RevisionInfo newer{QStringLiteral("rev-2"), QStringLiteral("ffeeddccbbaa"), QStringLiteral("job-2"), c.state, std::nullopt};
        EXPECT_EQ(newerRevisionText(review, newer), c.text);
        EXPECT_EQ(newerRevisionOpenable(newer), c.openable);
    }
}

TEST(ReviewNoticeTexts, SourceBannersNameTheSourceAndItsHead)
{
    Review review = headed();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    const NoticeText merged = sourceClosedText(review, {true, now.addSecs(-2 * 3600)}, now);
    EXPECT_EQ(merged.title, QStringLiteral("Source merged"));
    EXPECT_TRUE(merged.detail.startsWith(QStringLiteral("Pull request #12 was merged 2 hours ago. The analysis of 9b4e7d1 is")));
    // The gap is 7,200 - 20 = 7,180 seconds, or 1 hour 59 minutes 40 seconds, which whole-hour
    // division would turn into 1 hour.
    EXPECT_TRUE(sourceClosedText(review, {true, now.addSecs(-(2 * 3600 - 20))}, now)
                    .detail.startsWith(QStringLiteral("Pull request #12 was merged 2 hours ago.")))
        << "a gap reads rounded, not cut short";
    // Without a time the sentence ends after "closed" and leaves out the "ago" part.
    const NoticeText closed = sourceClosedText(review, {false, std::nullopt}, now);
    EXPECT_TRUE(closed.detail.startsWith(QStringLiteral("Pull request #12 was closed. The analysis of ")));

    const NoticeText gone = sourceUnavailableText(review, {12, 3, 40});
    EXPECT_EQ(gone.detail, QStringLiteral("The judgments are kept: 12 visible, 3 collapsed, 40 lines hidden. You can read the "
                                          "classification of every block, but not the code."));
    EXPECT_EQ(sourceMissingText(review).leadIn, QStringLiteral(" Choose a clone of acme/uploader that contains 9b4e7d1."));

    // The footer names a folder only for a folder review the server holds.
    review.headSHA = QStringLiteral("abc");
    review.source = {ReviewSource::LocalFolder{QUrl::fromLocalFile(QStringLiteral("/srv/uploader"))}};
    // The source is a folder, but the review has no remote id yet, so there is no footer.
    EXPECT_FALSE(sourceFooterText(review));
    review.remoteID = QStringLiteral("rv-1");
    EXPECT_EQ(sourceFooterText(review), QStringLiteral("Source from /srv/uploader at abc"));
    review.source = {ReviewSource::PullRequest{QStringLiteral("GitHub"), QStringLiteral("r-1"), 12}};
    // The remote id is still set, so it is the change of source alone that removes the footer.
    EXPECT_FALSE(sourceFooterText(review));
}

TEST(ReviewPageTexts, SubtitleStatusAndRevisionRows)
{
    Review review = headed();
    EXPECT_EQ(reviewSubtitle(review), QStringLiteral("acme/uploader \u00B7 retry \u2192 main \u00B7 a3f81c2\u20269b4e7d1"));

    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    review.analysis = {AnalysisStatus::Running{0, 0, true}};
    EXPECT_EQ(reviewStatusText(review, std::nullopt, now), QStringLiteral("Analyzing"));
    v1::Job queued;
    queued.set_state(v1::JOB_STATE_QUEUED);
    // The analysis is still Running here, so the job's queued state takes precedence over it.
    EXPECT_EQ(reviewStatusText(review, queued, now), QStringLiteral("Queued"));
    review.analysis = {AnalysisStatus::Complete{}};
    EXPECT_EQ(reviewStatusText(review, std::nullopt, now), QStringLiteral("Analysis complete"));
    // Set only now, so that the check before it covers a complete analysis without a time.
    review.analyzedAt = now.addDays(-1);
    EXPECT_EQ(reviewStatusText(review, std::nullopt, now), QStringLiteral("Analysis complete \u00B7 yesterday"));
    review.analysis = {AnalysisStatus::Failed{}};
    // analyzedAt is still set from the step before, yet a failed analysis shows no time.
    EXPECT_EQ(reviewStatusText(review, std::nullopt, now), QStringLiteral("Analysis failed"));

    const RevisionInfo dated{QStringLiteral("rev-1"), QStringLiteral("ffeeddccbbaa"), {}, v1::JOB_STATE_COMPLETE, now.addSecs(-3 * 60)};
    // The second argument is the row's position: 0 adds "newest", 1 below does not.
    EXPECT_EQ(revisionRowTitle(dated, 0, now), QStringLiteral("ffeeddc \u00B7 Analysis complete \u00B7 3 minutes ago \u00B7 newest"));
    // A state without a name reads "Unknown" in a row, unlike in the newer-revision notice. The
    // missing date drops its part, and a head shorter than seven characters shows whole.
    const RevisionInfo undated{QStringLiteral("rev-0"), QStringLiteral("abc"), {}, v1::JobState(99), std::nullopt};
    EXPECT_EQ(revisionRowTitle(undated, 1, now), QStringLiteral("abc \u00B7 Unknown"));
}
