/*
 * Makes the wording of the review page: analysis steps, notices, status items and revision rows.
 * The functions keep no state; they work from the review, job or revision passed in, and the
 * current time is a parameter too, so the same input gives the same relative dates. Most sentences
 * are put together from a few shared helpers for counts, short commit names and dates. Job states
 * are compared as plain integers, and each function decides for itself what a state it does not
 * name means.
 */
#include "review/widgets/ReviewTexts.h"

#include "api/schema/ReviewLabels.h"
#include "core/Paths.h"
#include "core/RelativeSpan.h"

#include <QLocale>

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

QString plural(qint64 count, const QString &one, const QString &many)
{
    return count == 1 ? one : many;
}

// Puts the number before the fitting form: 1 gives "1 file", while 0 and 3 give "0 files" and "3
// files".
QString counted(qint64 count, const QString &one, const QString &many)
{
    return QString::number(count) + u' ' + plural(count, one, many);
}

}

// The pointer leads into the review's own list, so it is valid only while that review lives and
// its files are not changed. Null means that no file has the path.
const FileChange *fileWithPath(const Review &review, const QString &path)
{
    for (const FileChange &file : review.files) {
        if (file.path == path)
            return &file;
    }
    return nullptr;
}

// A shorter string comes back whole, and an empty one stays empty.
QString shortSHA(const QString &sha)
{
    return sha.left(7);
}

// Two hours back reads "2 hours ago", two hours ahead "in 2 hours". Anything measured in seconds
// is "now" in both directions.
QString relativeDatePhrase(const QDateTime &date, const QDateTime &now)
{
    using Unit = RelativeSpan::Unit;
    const RelativeSpan span = RelativeSpan::between(date, now);
    const auto phrase = [&span](const QString &one, const QString &many) {
        const QString amount = counted(span.count, one, many);
        return span.past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    };
    // One of a unit above an hour is named, as "yesterday" is.
    const auto named = [&span, &phrase](const QString &last, const QString &next, const QString &one, const QString &many) {
        // Only a count of exactly one gets the name: one day back is "yesterday", two days back
        // falls through to "2 days ago". Minutes and hours do not come this way, so one hour back
        // is "1 hour ago".
        if (span.count == 1)
            return span.past ? last : next;
        return phrase(one, many);
    };
    switch (span.unit) {
    case Unit::second: return QStringLiteral("now");
    case Unit::minute: return phrase(QStringLiteral("minute"), QStringLiteral("minutes"));
    case Unit::hour: return phrase(QStringLiteral("hour"), QStringLiteral("hours"));
    case Unit::day:
        return named(QStringLiteral("yesterday"), QStringLiteral("tomorrow"), QStringLiteral("day"), QStringLiteral("days"));
    case Unit::week:
        return named(QStringLiteral("last week"), QStringLiteral("next week"), QStringLiteral("week"), QStringLiteral("weeks"));
    case Unit::month:
        return named(QStringLiteral("last month"), QStringLiteral("next month"), QStringLiteral("month"), QStringLiteral("months"));
    // Years are handled after the switch, so that every path through the function returns a
    // phrase.
    case Unit::year: break;
    }
    return named(QStringLiteral("last year"), QStringLiteral("next year"), QStringLiteral("year"), QStringLiteral("years"));
}

// Any other value, including one this code does not know, counts as not in progress. The newer
// revision's text and whether it can be opened both depend on that.
bool jobInProgress(int state)
{
    return state == v1::JOB_STATE_QUEUED || state == v1::JOB_STATE_PREPARING || state == v1::JOB_STATE_ANALYZING;
}

// Builds the five steps in a fixed order and sets each one's state from the job's state alone,
// apart from the first, which also looks at the source, and the second, which also looks at the
// block total.
AnalysisStepsText analysisStepsText(const Review &review, const std::optional<v1::Job> &job)
{
    using S = AnalysisStepState;
    // Without a job the page behaves as if one were preparing: the title is "Analyzing", the first
    // steps run and the later ones wait.
    const int state = job ? int(job->state()) : int(v1::JOB_STATE_PREPARING);
    const bool analyzing = state == v1::JOB_STATE_ANALYZING;
    const bool queued = state == v1::JOB_STATE_QUEUED;
    const bool local = review.source.is<ReviewSource::LocalFolder>();

    AnalysisStepsText text;
    text.title = queued ? QStringLiteral("Queued") : QStringLiteral("Analyzing");
    // Position 1 reads "1 review of the workspace is ahead of this one.", position 3 "3 reviews of
    // the workspace are ahead of this one." At 0 the line is left out.
    if (queued && job && job->queue_position() >= 1) {
        const int ahead = job->queue_position();
        text.queue = counted(ahead, QStringLiteral("review"), QStringLiteral("reviews"))
                     + QStringLiteral(" of the workspace ") + plural(ahead, QStringLiteral("is"), QStringLiteral("are"))
                     + QStringLiteral(" ahead of this one.");
    }

    // A local folder's files count as read from the start. For a provider the step is done only
    // once the job is analyzing, so it shows as running even while the job is queued.
    const qsizetype files = review.files.size();
    text.steps.append(AnalysisStep{QStringLiteral("Read ") + QString::number(files) + QStringLiteral(" changed ")
                           + plural(files, QStringLiteral("file"), QStringLiteral("files")) + QStringLiteral(" from ")
                           + (local ? QStringLiteral("this computer") : QStringLiteral("the provider")),
                       local || analyzing ? S::done : S::running, std::nullopt});
    // Until the job reports a block total the step is still a task, waiting in the queue or
    // running after it. With a total it becomes a finished finding that names the number.
    if (!job || job->blocks_total() <= 0) {
        text.steps.append(AnalysisStep{QStringLiteral("Find the changed blocks"), queued ? S::waiting : S::running, std::nullopt});
    } else {
        // Counts the files the blocks can come from: those with blocks, in a language that is
        // analyzed, and not skipped for size, limit or being binary. A file that has some other
        // reason for not being analyzed still counts.
        int classifiable = 0;
        for (const FileChange &file : review.files) {
            const auto &reason = file.notAnalyzedReason;
            const bool skipped = reason && (reason->is<NotAnalyzedReason::TooLarge>() || reason->is<NotAnalyzedReason::OverLimit>()
                                            || reason->is<NotAnalyzedReason::Binary>());
            if (!file.blocks.isEmpty() && !skipped && isAnalyzed(file.language))
                ++classifiable;
        }
        text.steps.append(AnalysisStep{QStringLiteral("Found ") + QString::number(job->blocks_total()) + QStringLiteral(" changed blocks in ")
                               + counted(classifiable, QStringLiteral("file"), QStringLiteral("files")),
                           S::done, std::nullopt});
    }
    text.steps.append(AnalysisStep{QStringLiteral("Collected the context for each block"), analyzing ? S::done : S::waiting, std::nullopt});
    AnalysisStep classifying{QStringLiteral("Classifying blocks"), analyzing ? S::running : S::waiting, std::nullopt};
    // The pair is done and total. It is set only for a total above zero, so whoever turns it into
    // a fraction does not divide by zero.
    if (analyzing && job && job->blocks_total() > 0)
        classifying.progress = std::pair(job->blocks_done(), job->blocks_total());
    text.steps.append(classifying);
    // This step never shows as running or done here; it waits as long as the list is shown.
    text.steps.append(AnalysisStep{QStringLiteral("Apply the collapse rule"), S::waiting, std::nullopt});
    text.note = QStringLiteral("You can close this window. The analysis continues on the server.");
    if (local)
        text.note += QStringLiteral(" When you open the review again, Mirelo reads the code from this folder.");
    return text;
}

// The failed flag changes the title and nothing else; the list, detail and button follow from the
// files, the count and the message.
RetryPanelText retryPanelText(const Review &review, int unclassified, const QString &message, bool failed)
{
    RetryPanelText text;
    int analysed = 0;
    for (const FileChange &file : review.files) {
        // Files whose analysis was unavailable lower the count but are not listed. Of five files,
        // one binary and one unavailable, the title says 3 of 5 and the list holds only the binary
        // one.
        if (!file.notAnalyzedReason) {
            ++analysed;
            continue;
        }
        if (!file.notAnalyzedReason->is<NotAnalyzedReason::AnalysisUnavailable>())
            text.listed.append({file.path, file.notAnalyzedReason->label()});
    }
    text.title = failed ? QStringLiteral("The classifier did not answer")
                        : QStringLiteral("Mirelo analyzed %1 of %2 files.").arg(analysed).arg(review.files.size());
    // For two blocks and no message this gives "2 blocks were not classified. They stay visible."
    // and the button "Retry 2 Blocks". A message takes the place of the second sentence. With no
    // unclassified blocks the message stands alone, or the detail stays empty.
    if (unclassified >= 1) {
        text.detail = counted(unclassified, QStringLiteral("block was"), QStringLiteral("blocks were"))
                      + QStringLiteral(" not classified. ") + (message.isEmpty() ? QStringLiteral("They stay visible.") : message);
        text.button = QStringLiteral("Retry ") + counted(unclassified, QStringLiteral("Block"), QStringLiteral("Blocks"));
    } else {
        if (!message.isEmpty())
            text.detail = message;
        text.button = QStringLiteral("Retry");
    }
    return text;
}

NoticeText newCommitsText(const Review &review, const NewCommits &commits)
{
    NoticeText text;
    // A count of 0 stands for an unknown number here, since the notice still says that there are
    // new commits: "New commits on main." against "3 new commits on main."
    text.title = commits.count != 0 ? QString::number(commits.count) + QStringLiteral(" new ")
                                          + plural(commits.count, QStringLiteral("commit"), QStringLiteral("commits"))
                                          + QStringLiteral(" on ") + review.headRef + u'.'
                                    : QStringLiteral("New commits on ") + review.headRef + u'.';
    // Begins with a space because it continues the line after the title.
    text.leadIn = QStringLiteral(" This review still shows ") + shortSHA(review.baseSHA) + QChar(0x2026)
                  + shortSHA(review.headSHA) + u'.';
    // The same test picks the verb in newCommitsAction, so the notice and its button agree on
    // whether the revision is already analyzed.
    text.detail = commits.revisionID
                      ? QStringLiteral("A revision of ") + shortSHA(commits.headSHA)
                            + QStringLiteral(" is already analyzed. Files you marked as read stay marked on this revision.")
                      : QStringLiteral("Mirelo does not replace code while you read. Files you marked as read stay marked "
                                       "on this revision.");
    return text;
}

QString newCommitsAction(const NewCommits &commits)
{
    return (commits.revisionID ? QStringLiteral("Open ") : QStringLiteral("Analyze ")) + shortSHA(commits.headSHA);
}

// Gives no notice once there is nothing left to say: no mark was carried over and each changed
// file has been read again. As the reader works through the changed files the list shrinks, so the
// text has to be made again when the read files change.
std::optional<NoticeText> carriedText(const Review &review, const CarriedMarks &carried, const QSet<QString> &readFiles)
{
    QStringList needing;
    for (const QString &path : carried.needsSecondRead) {
        // A path leaves the list only when it is marked as read and is part of this review. A read
        // path that the review does not contain stays listed.
        const bool inReview = std::ranges::any_of(review.files, [&](const FileChange &file) { return file.path == path; });
        if (!(readFiles.contains(path) && inReview))
            needing.append(path);
    }
    if (carried.count <= 0 && needing.isEmpty())
        return std::nullopt;
    NoticeText text;
    // The commit name is used as it was given, without shortening it here.
    text.title = QStringLiteral("Your read marks come from ") + carried.fromSHA + QStringLiteral(". ");
    // This case is reached with files that need a second read but no carried mark. Otherwise two
    // files give "2 files did not change and keep their marks."
    if (carried.count < 1)
        text.title += QStringLiteral("No read file stayed the same.");
    else
        text.title += counted(carried.count, QStringLiteral("file did"), QStringLiteral("files did")) + QStringLiteral(" not change and ")
                      + plural(carried.count, QStringLiteral("keeps its mark"), QStringLiteral("keep their marks")) + u'.';
    if (!needing.isEmpty())
        text.detail = plural(needing.size(), QStringLiteral("This file changed and needs"), QStringLiteral("These files changed and need"))
                      + QStringLiteral(" a second read: ") + needing.join(QStringLiteral(", ")) + u'.';
    return text;
}

// The stored string is a list of email:revision keys separated by spaces. Whole keys are compared,
// so a revision "r1" is not taken as seen because "r12" is. The key depends on the account, so
// another reader on the same computer still gets the notice.
bool carriedNoticeSeen(const QString &seen, const QString &email, const QString &revisionID)
{
    const QString key = email + u':' + revisionID;
    return seen.split(u' ', Qt::SkipEmptyParts).contains(key);
}

QString newerRevisionText(const Review &review, const RevisionInfo &newer)
{
    const QString next = shortSHA(newer.headSHA);
    const QString current = shortSHA(review.headSHA);
    const int state = newer.state;
    if (jobInProgress(state))
        return QStringLiteral("Mirelo is analyzing %1 as a new revision. You keep reading %2 until you open the new one.")
            .arg(next, current);
    if (state == v1::JOB_STATE_COMPLETE || state == v1::JOB_STATE_PARTIAL)
        return QStringLiteral("A newer revision, %1, is ready. The code on screen is %2.").arg(next, current);
    // Whatever is neither in progress, ready nor canceled is worded as failed, an unknown state
    // included.
    const QString outcome = state == v1::JOB_STATE_CANCELED ? QStringLiteral("was canceled") : QStringLiteral("failed");
    // The arg call with several strings fills all places in one pass, both uses of %1 included,
    // and does not look for place markers inside the inserted text.
    return QStringLiteral("The analysis of %1 %2. %3 stays the current revision; nothing was lost. Open %1 to see why or to retry.")
        .arg(next, outcome, current);
}

// Failed and canceled revisions can be opened as well, as the text above invites the reader to do
// to see why or to retry.
bool newerRevisionOpenable(const RevisionInfo &newer)
{
    return !jobInProgress(newer.state);
}

NoticeText sourceClosedText(const Review &review, const ClosedSource &closed, const QDateTime &now)
{
    const QString word = closed.merged ? QStringLiteral("merged") : QStringLiteral("closed");
    NoticeText text;
    text.title = QStringLiteral("Source ") + word;
    text.detail = QStringLiteral("Pull request ") + review.number.value_or(QString()) + QStringLiteral(" was ") + word;
    // The sentence is left open until the next piece brings its full stop, so it ends properly
    // with a date ("was merged yesterday.") and without one ("was merged.").
    if (closed.at)
        text.detail += u' ' + relativeDatePhrase(*closed.at, now);
    text.detail += QStringLiteral(". The analysis of ") + shortSHA(review.headSHA)
                   + QStringLiteral(" is still available and you can finish reading it. Source status and analysis status "
                                    "are tracked separately.");
    return text;
}

// The counts come from the caller because the review alone does not give them here. They are the
// part of the review that can still be read without the code.
NoticeText sourceUnavailableText(const Review &review, const VisibilityCounts &counts)
{
    NoticeText text;
    text.title = QStringLiteral("The source of this revision is no longer available.");
    text.leadIn = QStringLiteral("Commit ") + shortSHA(review.headSHA)
                  + QStringLiteral(" is not in the repository any more, so Mirelo cannot fetch the files again. Mirelo keeps "
                                   "no copy of your source, so there is nothing to fall back on.");
    text.detail = QStringLiteral("The judgments are kept: %1 visible, %2 collapsed, %3 lines hidden. You can read the "
                                 "classification of every block, but not the code.")
                      .arg(counts.visible)
                      .arg(counts.collapsed)
                      .arg(counts.hiddenLines);
    return text;
}

NoticeText sourceMissingText(const Review &review)
{
    NoticeText text;
    text.title = QStringLiteral("The source of this revision is not on this computer.");
    text.leadIn = QStringLiteral(" Choose a clone of ") + review.repository + QStringLiteral(" that contains ")
                  + shortSHA(review.headSHA) + u'.';
    text.detail = QStringLiteral("Mirelo keeps the judgments, not the code. It only reads your clone: it never fetches or "
                                 "checks out.");
    return text;
}

std::optional<QString> sourceFooterText(const Review &review)
{
    // The footer needs both a remote ID and a local folder as the source. A review that has only
    // one of them gets no text rather than an empty one.
    const auto *local = std::get_if<ReviewSource::LocalFolder>(&review.source.value);
    if (!review.remoteID || !local)
        return std::nullopt;
    return QStringLiteral("Source from ") + Paths::abbreviatedPath(local->folder.toLocalFile()) + QStringLiteral(" at ")
           + shortSHA(review.headSHA);
}

// Reads like "owner/project · feature → main · 1a2b3c4…5d6e7f8", with the head branch before the
// base branch but the base commit before the head commit.
QString reviewSubtitle(const Review &review)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    return review.repository + dot + review.headRef + QStringLiteral(" \u2192 ") + review.baseRef + dot
           + shortSHA(review.baseSHA) + QChar(0x2026) + shortSHA(review.headSHA);
}

namespace {

// Failed is left out on purpose of the name: such a review gets neither the collapsed counts nor a
// date in the status. Partial and canceled ones get both, like a complete one.
bool settledWithAnswers(const AnalysisStatus &analysis)
{
    return analysis.is<AnalysisStatus::Partial>() || analysis.is<AnalysisStatus::Canceled>()
           || analysis.is<AnalysisStatus::Complete>();
}

}

QString reviewStatusText(const Review &review, const std::optional<v1::Job> &job, const QDateTime &now)
{
    using A = AnalysisStatus;
    QString text;
    // The review says that the analysis is running, and only the job can tell that it is still
    // queued. While no job is known the text is "Analyzing".
    if (review.analysis.is<A::Running>())
        text = job && job->state() == v1::JOB_STATE_QUEUED ? QStringLiteral("Queued") : QStringLiteral("Analyzing");
    else if (review.analysis.is<A::Partial>())
        text = QStringLiteral("Partial analysis");
    else if (review.analysis.is<A::Failed>())
        text = QStringLiteral("Analysis failed");
    else if (review.analysis.is<A::Canceled>())
        text = QStringLiteral("Analysis canceled");
    else if (review.analysis.is<A::Complete>())
        text = QStringLiteral("Analysis complete");
    else
        text = QStringLiteral("Not analyzed");
    // A finished review reads "Analysis complete · yesterday". A running or failed one shows no
    // date even if an earlier one is stored.
    if (review.analyzedAt && settledWithAnswers(review.analysis))
        text += QStringLiteral(" \u00B7 ") + relativeDatePhrase(*review.analyzedAt, now);
    return text;
}

// Puts together two items, the block counts and the analysis status, and a meter of the files
// read. It reads the session as it is now, so it has to be called again after a change in marks,
// visibility or job.
PageStatus reviewPageStatus(const ReviewSession &session, const QDateTime &now)
{
    const Review &review = session.review();
    const VisibilityCounts counts = session.visibilityCounts();
    PageStatus status;
    // Before there are answers the visible count is worded as the number of blocks, without
    // collapsed or hidden figures.
    if (settledWithAnswers(review.analysis))
        status.items.push_back({QString::number(counts.visible) + QStringLiteral(" visible"),
                                QStringLiteral("\u00B7 %1 collapsed \u00B7 %2 lines hidden").arg(counts.collapsed).arg(counts.hiddenLines),
                                QString()});
    else
        status.items.push_back({QString(), QString::number(counts.visible) + QStringLiteral(" blocks \u00B7 not classified"), QString()});
    // The status item gives only a relative date, so its help text holds the exact day and time,
    // in the reader's time zone and locale. It is empty when there is no date.
    const QString help = review.analyzedAt ? QLocale().toString(review.analyzedAt->toLocalTime().date(), QLocale::LongFormat)
                                                 + u' ' + QLocale().toString(review.analyzedAt->toLocalTime().time(), QLocale::ShortFormat)
                                           : QString();
    status.items.push_back({QString(), reviewStatusText(review, session.analysisJob().job(), now), help});
    status.meter = PageStatus::Meter{QStringLiteral("Read %1 of %2").arg(session.filesRead()).arg(session.filesToRead()),
                                     session.filesRead(), session.filesToRead()};
    return status;
}

// The position is the row's place in a list that starts with the newest revision: row 0 gets
// "newest" at its end. A revision without a creation date just leaves that piece out, and joining
// the pieces last means no stray dot remains.
QString revisionRowTitle(const RevisionInfo &revision, int position, const QDateTime &now)
{
    QStringList pieces{shortSHA(revision.headSHA), ReviewLabels::jobState(v1::JobState(revision.state))};
    if (revision.createdAt)
        pieces.append(relativeDatePhrase(*revision.createdAt, now));
    if (position == 0)
        pieces.append(QStringLiteral("newest"));
    return pieces.join(QStringLiteral(" \u00B7 "));
}
