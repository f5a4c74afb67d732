// The sentences of the review page, its notices and its analysis banner, built from the session's values
// alone, so that every wording is tested without drawing anything.
#pragma once

#include "review/ReviewSession.h"
#include "review/model/ReviewModel.h"
#include "ui/PageHeading.h"

#include "mirelo/v1/reviews.pb.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The first file of the review with this path, or none.
const FileChange *fileWithPath(const Review &review, const QString &path);

// The first 7 characters of a commit, or the whole text when shorter.
QString shortSHA(const QString &sha);

// "yesterday", "3 hours ago", "in 2 days": the date as a phrase relative to `now`.
QString relativeDatePhrase(const QDateTime &date, const QDateTime &now);

// True for a job that is still queued, preparing or analysing.
bool jobInProgress(int state);

// --- The analysis banner ---

enum class AnalysisStepState { done, running, waiting };

struct AnalysisStep
{
    QString label;
    AnalysisStepState state = AnalysisStepState::waiting;
    // Only the classifying step: blocks answered and blocks to answer.
    std::optional<std::pair<int, int>> progress;

    bool operator==(const AnalysisStep &) const = default;
};

// What the box of a running analysis shows.
struct AnalysisStepsText
{
    QString title;
    std::optional<QString> queue;
    QList<AnalysisStep> steps;
    QString note;
};
AnalysisStepsText analysisStepsText(const Review &review, const std::optional<mirelo::v1::Job> &job);

inline const QString notSentForAnalysisText =
    QStringLiteral("Nothing in this review was sent for analysis. Every block is visible and not classified.");

// What the box of a partial or failed analysis shows.
struct RetryPanelText
{
    QString title;
    std::optional<QString> detail;
    QString button;
    // The files that were not analysed and why, in the review's order.
    QList<std::pair<QString, QString>> listed;
};
RetryPanelText retryPanelText(const Review &review, int unclassified, const QString &message, bool failed);
inline const QString reviewLimitsText =
    QStringLiteral("The limits for each review are 200 files, 300 analyzed blocks, 1 MB for each file, and 20 MB in "
                   "total. Mirelo never collapses a block it did not analyze.");
inline constexpr int retryPanelFileRows = 6;

// --- The notices ---

struct NoticeText
{
    QString title;
    // Follows the title in the same paragraph, in the lead-in style.
    QString leadIn;
    QString detail;
};

NoticeText newCommitsText(const Review &review, const NewCommits &commits);
// "Open 9b4e7d1" when the new head has an analysed revision, else "Analyze 9b4e7d1".
QString newCommitsAction(const NewCommits &commits);

// None when the note has nothing to say: no file kept its mark and none needs a second read.
std::optional<NoticeText> carriedText(const Review &review, const CarriedMarks &carried, const QSet<QString> &readFiles);
// "carriedNoticeSeen" holds "<email>:<revision>" entries, separated by spaces.
bool carriedNoticeSeen(const QString &seen, const QString &email, const QString &revisionID);

QString newerRevisionText(const Review &review, const RevisionInfo &newer);
// The newer revision can be opened once its analysis is no longer running.
bool newerRevisionOpenable(const RevisionInfo &newer);

NoticeText sourceClosedText(const Review &review, const ClosedSource &closed, const QDateTime &now);
NoticeText sourceUnavailableText(const Review &review, const VisibilityCounts &counts);
NoticeText sourceMissingText(const Review &review);
// "Source from ~/src/app at 9b4e7d1"; none unless the review is of a folder here that the server holds.
std::optional<QString> sourceFooterText(const Review &review);

// --- The page ---

// "quillfen/billing-core · feat/x → main · a3f81c2…9b4e7d1"
QString reviewSubtitle(const Review &review);
QString reviewStatusText(const Review &review, const std::optional<mirelo::v1::Job> &job, const QDateTime &now);
PageStatus reviewPageStatus(const ReviewSession &session, const QDateTime &now);
// "9b4e7d1 · Analysis complete · 2 hours ago · newest"
QString revisionRowTitle(const RevisionInfo &revision, int position, const QDateTime &now);
