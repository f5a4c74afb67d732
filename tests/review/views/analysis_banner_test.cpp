// The analysis banner: the box it chooses for each state of the analysis, its texts, steps and buttons.
#include "review/views/AnalysisViews.h"

#include "account/AccountStore.h"
#include "review/ReviewSession.h"
#include "support/ReviewBuilder.h"
#include "ui/Buttons.h"
#include "ui/FileTypeBadge.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace v1 = mirelo::v1;

namespace {

// Collects the text of each label at any depth, hidden ones included, since findChildren does not
// look at visibility. An empty list therefore means that no label was built at all.
QStringList shownTexts(const QWidget &view)
{
    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// Gives null when no button has that object name, so a caller has to check the result before using
// it.
StyledButton *button(const QWidget &view, const char *name)
{
    return view.findChild<StyledButton *>(QString::fromLatin1(name));
}

Review withAnalysis(AnalysisStatus analysis, ReviewSource source = {ReviewSource::LocalFolder{}})
{
    Review review = makeReview({makeFile(QStringLiteral("a.ts"), 2)});
    review.analysis = std::move(analysis);
    review.source = std::move(source);
    return review;
}

// Counts left out stay 0. The step test relies on this: a queued job at position 0 gets no line
// about the queue.
v1::Job job(v1::JobState state, int total = 0, int done = 0, int queue = 0)
{
    v1::Job job;
    job.set_id("job-1");
    job.set_state(state);
    job.set_blocks_total(total);
    job.set_blocks_done(done);
    job.set_queue_position(queue);
    return job;
}

}

TEST(AnalysisBanner, ShowsNothingForACompleteAnalysis)
{
    // The sessions and banners here get a null account, which is the signed-out case and needs no
    // server.
    ReviewSession session(withAnalysis({AnalysisStatus::Complete{}}), nullptr);
    AnalysisBanner banner(session, nullptr, [] {});
    EXPECT_TRUE(shownTexts(banner).isEmpty());
    EXPECT_TRUE(banner.findChildren<QAbstractButton *>().isEmpty());
}

TEST(AnalysisBanner, OffersAnalyzeOnlyForAFolderOfThisComputer)
{
    int analyzed = 0;
    ReviewSession folder(withAnalysis({AnalysisStatus::Unavailable{}}), nullptr);
    AnalysisBanner local(folder, nullptr, [&analyzed] { ++analyzed; });
    EXPECT_TRUE(shownTexts(local).contains(notSentForAnalysisText));
    StyledButton *analyze = button(local, "analyzeButton");
    ASSERT_TRUE(analyze);
    EXPECT_TRUE(analyze->isEnabled());
    analyze->click();
    EXPECT_EQ(analyzed, 1);

    // The status is the same as above and only the source differs, so the missing button can come
    // from nothing but the source.
    ReviewSession pullRequest(withAnalysis({AnalysisStatus::Unavailable{}}, {ReviewSource::PullRequest{}}), nullptr);
    AnalysisBanner remote(pullRequest, nullptr, [] {});
    EXPECT_TRUE(shownTexts(remote).contains(notSentForAnalysisText));
    EXPECT_FALSE(button(remote, "analyzeButton"));
}

TEST(AnalysisBanner, CanceledAnalysisWithoutAJobCannotRetry)
{
    ReviewSession session(withAnalysis({AnalysisStatus::Canceled{QStringLiteral("The analysis was canceled.")}}), nullptr);
    AnalysisBanner banner(session, nullptr, [] {});
    EXPECT_TRUE(shownTexts(banner).contains(QStringLiteral("The analysis was canceled.")));
    // The button is there but disabled. Its presence is asserted first because the next line
    // follows the pointer.
    ASSERT_TRUE(button(banner, "retryButton"));
    EXPECT_FALSE(button(banner, "retryButton")->isEnabled());
}

TEST(AnalysisBanner, RetryPanelCountsUnclassifiedBlocksAndListsSkippedFiles)
{
    struct Case {
        const char *name;
        int unclassified;
        QString message;
        QString detail;
        QString button;
    };
    // The number of unclassified blocks picks the wording: 0 gives no detail and a plain "Retry",
    // 1 the singular and 3 the plural. A message takes the place of "They stay visible." in the
    // detail.
    const Case cases[] = {
        {"none, no message", 0, QString(), QString(), QStringLiteral("Retry")},
        {"one, no message", 1, QString(), QStringLiteral("1 block was not classified. They stay visible."), QStringLiteral("Retry 1 Block")},
        {"three with a message", 3, QStringLiteral("The classifier timed out."),
         QStringLiteral("3 blocks were not classified. The classifier timed out."), QStringLiteral("Retry 3 Blocks")},
    };
    // Nine files in all: seven too large, one whose analysis was unavailable and one analysed,
    // which gives "1 of 9".
    Review review = makeReview({});
    for (int i = 0; i < 7; ++i) {
        FileChange skipped = makeFile(QStringLiteral("big%1.json").arg(i), 0);
        skipped.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::TooLarge{2'000'000}};
        review.files.append(skipped);
    }
    // This file counts among the nine and not as analysed, yet it is not listed as skipped: the
    // list below holds 7 names, not 8.
    FileChange unavailable = makeFile(QStringLiteral("later.ts"), 1);
    unavailable.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::AnalysisUnavailable{}};
    review.files.append(unavailable);
    review.files.append(makeFile(QStringLiteral("done.ts"), 1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RetryPanelText text = retryPanelText(review, c.unclassified, c.message, false);
        EXPECT_EQ(text.title, QStringLiteral("Mirelo analyzed 1 of 9 files."));
        // A missing detail and an empty one compare equal here, because value_or turns the first
        // into an empty string.
        EXPECT_EQ(text.detail.value_or(QString()), c.detail);
        EXPECT_EQ(text.button, c.button);
        EXPECT_EQ(text.listed.size(), 7);
    }
    // The last argument alone changes the title; the files and their counts are the same as in the
    // cases above.
    EXPECT_EQ(retryPanelText(review, 0, QString(), true).title, QStringLiteral("The classifier did not answer"));

    review.analysis = {AnalysisStatus::Partial{}};
    ReviewSession session(review, nullptr);
    RetryPanel panel(session, nullptr, QString(), false);
    const QStringList texts = shownTexts(panel);
    // Seven files are listed, so "and 1 more" means that the panel names six and sums up the rest.
    EXPECT_TRUE(texts.contains(QStringLiteral("and 1 more")));
    EXPECT_TRUE(texts.contains(reviewLimitsText));
    // Signed out, the panel's retry is off whatever the session says.
    ASSERT_TRUE(button(panel, "retryButton"));
    EXPECT_FALSE(button(panel, "retryButton")->isEnabled());
}

TEST(AnalysisBanner, StepsFollowTheJob)
{
    Review review = makeReview({makeFile(QStringLiteral("a.ts"), 2), makeFile(QStringLiteral("b.py"), 1)});
    // The two files get different languages. The text for the analyzing job further down says "in
    // 1 file" although the review has two, so the number is not simply that of the changed files.
    review.files[0].language = Language::typescript;
    review.files[1].language = Language::python;
    review.source = {ReviewSource::PullRequest{}};
    using S = AnalysisStepState;
    const auto states = [](const AnalysisStepsText &text) {
        QList<S> states;
        for (const AnalysisStep &step : text.steps)
            states.append(step.state);
        return states;
    };

    // Without a job the first two steps both run. Once a job is queued, the second step waits
    // instead.
    const AnalysisStepsText none = analysisStepsText(review, std::nullopt);
    EXPECT_EQ(none.title, QStringLiteral("Analyzing"));
    EXPECT_EQ(none.steps.at(0).label, QStringLiteral("Read 2 changed files from the provider"));
    EXPECT_EQ(none.steps.at(1).label, QStringLiteral("Find the changed blocks"));
    EXPECT_EQ(states(none), (QList<S>{S::running, S::running, S::waiting, S::waiting, S::waiting}));

    // The queue position is the number of reviews ahead: 1 gives the singular, 3 the plural and 0
    // no line.
    const AnalysisStepsText one = analysisStepsText(review, job(v1::JOB_STATE_QUEUED, 0, 0, 1));
    EXPECT_EQ(one.title, QStringLiteral("Queued"));
    EXPECT_EQ(one.queue, QStringLiteral("1 review of the workspace is ahead of this one."));
    EXPECT_EQ(one.steps.at(1).state, S::waiting);
    EXPECT_EQ(analysisStepsText(review, job(v1::JOB_STATE_QUEUED, 0, 0, 3)).queue,
              QStringLiteral("3 reviews of the workspace are ahead of this one."));
    EXPECT_FALSE(analysisStepsText(review, job(v1::JOB_STATE_QUEUED)).queue);

    // With 10 of 40 blocks done, the first three steps are over and the fourth runs and carries
    // the pair (10, 40).
    const AnalysisStepsText analyzing = analysisStepsText(review, job(v1::JOB_STATE_ANALYZING, 40, 10));
    EXPECT_EQ(analyzing.steps.at(1).label, QStringLiteral("Found 40 changed blocks in 1 file"));
    EXPECT_EQ(states(analyzing), (QList<S>{S::done, S::done, S::done, S::running, S::waiting}));
    EXPECT_EQ(analyzing.steps.at(3).progress, std::pair(10, 40));
    // blockProgress hands over a bare pointer, and the unique_ptr deletes the bar once its width
    // is read. The full width is 120, so 10 of 40 fills 120 * 10 / 40 = 30. A total of 0 has to
    // give 0 and not a division by zero.
    const auto fill = [](int done, int total) { return std::unique_ptr<ProgressBar>(blockProgress(done, total))->shownFillWidth(); };
    EXPECT_EQ(fill(10, 40), 30);
    EXPECT_EQ(fill(3, 0), 0);
    // A server that counts past its total fills the bar and no more.
    EXPECT_EQ(fill(50, 40), 120);

    // A local folder has nothing to fetch from a provider, so the first step is done while the job
    // is still preparing.
    review.source = {ReviewSource::LocalFolder{}};
    const AnalysisStepsText local = analysisStepsText(review, job(v1::JOB_STATE_PREPARING));
    EXPECT_EQ(local.steps.at(0).state, S::done);
    EXPECT_TRUE(local.note.endsWith(QStringLiteral(" When you open the review again, Mirelo reads the code from this folder.")));
}
