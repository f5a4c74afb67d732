/*
 * Turns the review model and the server's comparison into what the compare sheet offers and
 * prints. The functions keep no state: the result depends on the arguments, and the current time
 * is passed in. One group picks revisions, one writes the texts of the cards, and the last two
 * functions join the server's file list with parsed diffs by path. In that join the server's list
 * leads for a pull request and git's diff leads for a local folder.
 */
#include "review/views/CompareTexts.h"

#include "api/schema/ReviewLabels.h"
#include "review/widgets/ReviewTexts.h"

#include <QHash>
#include <QTimeZone>

namespace v1 = mirelo::v1;

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

QString compareText(const std::string &text)
{
    return QString::fromStdString(text);
}

QString versionsText(const google::protobuf::RepeatedPtrField<std::string> &versions)
{
    if (versions.empty())
        return QStringLiteral("\u2014");
    QStringList texts;
    for (const std::string &version : versions)
        texts.append(compareText(version));
    return texts.join(QStringLiteral(", "));
}

// Whole milliseconds since the epoch, finer parts cut off: 5 seconds and 250,999,999 nanos give
// 5000 + 250 = 5250.
QDateTime compareTime(const google::protobuf::Timestamp &time)
{
    return QDateTime::fromMSecsSinceEpoch(time.seconds() * 1000 + time.nanos() / 1'000'000, QTimeZone::utc());
}

// Decodes as UTF-8, like compareText(), so that paths from a diff and from the server match as
// hash keys.
QString diffPath(const ParsedFileDiff &diff)
{
    return QString::fromUtf8(diff.path());
}

} // namespace

namespace CompareTexts {

QList<RevisionInfo> analyzedRevisions(const Review &review)
{
    QList<RevisionInfo> analysed;
    for (const RevisionInfo &revision : review.revisions) {
        if (revision.state == v1::JOB_STATE_COMPLETE || revision.state == v1::JOB_STATE_PARTIAL)
            analysed.append(revision);
    }
    return analysed;
}

// The review's own revision is returned even if its analysis did not complete; the picker then
// shows no item for it.
QString initialFrom(const Review &review)
{
    if (review.revisionID)
        return *review.revisionID;
    const QList<RevisionInfo> analysed = analyzedRevisions(review);
    return analysed.isEmpty() ? QString() : analysed.first().id;
}

// With A, B and C analysed and From at A, the result is B. With A alone it is empty, and the sheet
// reports that there is nothing to compare.
QString initialTo(const Review &review, const std::optional<QString> &with, const QString &from)
{
    if (with)
        return *with;
    for (const RevisionInfo &revision : analyzedRevisions(review)) {
        if (revision.id != from)
            return revision.id;
    }
    return {};
}

// Both ("b", "a") and ("a", "b") give {"a", "b"}, which lets the sheet compare pairs with a plain
// ==.
std::pair<QString, QString> key(const QString &from, const QString &to)
{
    return from <= to ? std::pair{from, to} : std::pair{to, from};
}

QString revisionLabel(const RevisionInfo &revision, const QDateTime &now)
{
    QString label = revision.headSHA.left(7) + kDot + ReviewLabels::jobState(v1::JobState(revision.state));
    if (revision.createdAt)
        label += kDot + relativeDatePhrase(*revision.createdAt, now);
    return label;
}

QString countsLabel(const v1::FileCounts &counts)
{
    // Checked first, because an absent file has no reason set either and could otherwise read as
    // "0 visible · 0 collapsed".
    if (!counts.present())
        return QStringLiteral("not in this revision");
    // The unspecified reason is the normal case of an analysed file. A reason this build does not
    // know falls to the default and gives an empty text.
    switch (int(counts.not_analyzed())) {
    case v1::NOT_ANALYZED_REASON_UNSPECIFIED:
        return QStringLiteral("%1 visible \u00B7 %2 collapsed").arg(counts.visible_blocks()).arg(counts.collapsed_blocks());
    case v1::NOT_ANALYZED_REASON_TOO_LARGE: return QStringLiteral("Too large to analyze");
    case v1::NOT_ANALYZED_REASON_BINARY: return QStringLiteral("Binary file");
    case v1::NOT_ANALYZED_REASON_UNSUPPORTED_LANGUAGE: return QStringLiteral("not analyzed");
    case v1::NOT_ANALYZED_REASON_OVER_FILE_LIMIT: return QStringLiteral("Over the 200-file limit");
    case v1::NOT_ANALYZED_REASON_OVER_BLOCK_LIMIT: return QStringLiteral("Over the 300-block limit");
    case v1::NOT_ANALYZED_REASON_OVER_ENVELOPE_LIMIT: return QStringLiteral("Over the 20 MB review limit");
    default: return {};
    }
}

QString pathLine(const v1::CompareFile &counts)
{
    if (counts.old_path().empty())
        return compareText(counts.path());
    return compareText(counts.old_path()) + QStringLiteral(" \u2192 ") + compareText(counts.path());
}

// A file added between the two revisions reads, for example, "not in this revision → 4 visible · 0
// collapsed".
QString countsLine(const v1::CompareFile &counts)
{
    return countsLabel(counts.from()) + QStringLiteral(" \u2192 ") + countsLabel(counts.to());
}

QString summary(qsizetype files)
{
    if (files == 0)
        return QStringLiteral("No file changed between the two heads");
    return QStringLiteral("%1 %2 changed between the two heads")
        .arg(files)
        .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

QString sideRange(const v1::Revision &revision)
{
    return compareText(revision.base_sha()).left(7) + QStringLiteral("\u2026") + compareText(revision.head_sha()).left(7);
}

QString sideState(const v1::Revision &revision, const QDateTime &now)
{
    // Without a job there is no state to name. The job is tested explicitly because protobuf would
    // return a default one.
    QString text = revision.has_job() ? ReviewLabels::jobState(revision.job().state()) : QStringLiteral("Unknown");
    if (revision.has_created_at())
        text += kDot + relativeDatePhrase(compareTime(revision.created_at()), now);
    return text;
}

QString sideCounts(const v1::Summary &summary)
{
    return QStringLiteral("%1 visible \u00B7 %2 collapsed \u00B7 %3 lines hidden")
        .arg(summary.visible_blocks())
        .arg(summary.collapsed_blocks())
        .arg(summary.hidden_lines());
}

QString sideVersions(const v1::RevisionSide &side)
{
    return QStringLiteral("Model ") + versionsText(side.model_versions()) + QStringLiteral(" \u00B7 question ")
           + versionsText(side.question_versions());
}

// With files a and b listed and diffs for b and c, the result is a without a diff and b with its
// own; the diff of c is dropped.
QList<CompareEntry> pullRequestEntries(const v1::CompareRevisionsResponse &response)
{
    QHash<QString, ParsedFileDiff> byPath;
    for (ParsedFileDiff &diff : ParsedFileDiff::parse(QByteArray::fromStdString(response.unified_diff()))) {
        // The path is read before the diff is moved into the hash. If a path occurs twice, its
        // first diff is kept.
        const QString path = diffPath(diff);
        if (!byPath.contains(path))
            byPath.insert(path, std::move(diff));
    }
    QList<CompareEntry> entries;
    for (const v1::CompareFile &file : response.files()) {
        const auto diff = byPath.constFind(compareText(file.path()));
        entries.append({file, diff == byPath.cend() ? std::nullopt : std::optional<ParsedFileDiff>(*diff)});
    }
    return entries;
}

QList<CompareEntry> localEntries(const v1::CompareRevisionsResponse &response, const QList<ParsedFileDiff> &diffs)
{
    // Points into the response instead of copying, so the response must stay unchanged until this
    // function returns.
    QHash<QString, const v1::CompareFile *> listed;
    for (const v1::CompareFile &file : response.files()) {
        if (!listed.contains(compareText(file.path())))
            listed.insert(compareText(file.path()), &file);
    }
    QList<CompareEntry> entries;
    for (const ParsedFileDiff &diff : diffs) {
        const QString path = diffPath(diff);
        // Stays empty for a path the server does not list, which is why the path is set separately
        // below.
        v1::CompareFile counts;
        if (const v1::CompareFile *known = listed.value(path))
            counts = *known;
        counts.set_path(path.toStdString());
        // Only a file with two different paths is a rename. For old.cpp → new.cpp the From counts
        // come from the entry of old.cpp, while the To counts stay as found under the diff's path.
        // If the server does not list old.cpp, the From counts stay too.
        if (diff.newPath && diff.oldPath && *diff.newPath != *diff.oldPath) {
            const QString oldPath = QString::fromUtf8(*diff.oldPath);
            counts.set_old_path(oldPath.toStdString());
            if (const v1::CompareFile *old = listed.value(oldPath))
                *counts.mutable_from() = old->from();
        }
        entries.append({std::move(counts), diff});
    }
    return entries;
}

} // namespace CompareTexts
