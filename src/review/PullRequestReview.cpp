/*
 * Turns a pull request message, with or without its unified diff, into a Review. With a diff, the
 * files and their blocks are built from the parsed text and the patch is kept; without one, the
 * files come from the message and the source is marked unavailable. applyRemote() comes last, when
 * the file list of either branch is in place.
 */
#include "review/PullRequestReview.h"

#include "api/schema/ConnectionLabels.h"
#include "core/ExternalUrl.h"
#include "git/DiffParser.h"
#include "git/LocalRepository.h"
#include "review/RemoteReview.h"

#include "mirelo/v1/reviews.pb.h"

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

// The owner of "owner/name"; the whole text when it names none.
QString workspaceOf(const QString &repository)
{
    const QStringList parts = repository.split(u'/', Qt::SkipEmptyParts);
    // An empty text, or one of slashes alone, has no parts and comes back unchanged.
    return parts.isEmpty() ? repository : parts.first();
}

// Empties the parsed file as it goes: headers and lines are moved into the blocks, so each parsed
// file can be converted only once.
FileChange fileFromDiff(ParsedFileDiff &parsed, qsizetype position)
{
    FileChange change;
    // Without a new path the old one names the file; with neither, the path is empty.
    change.path = parsed.newPath ? QString::fromUtf8(*parsed.newPath)
                                 : QString::fromUtf8(parsed.oldPath.value_or(QByteArray()));
    change.language = languageForPath(change.path);
    // Set only when the paths differ: a move from a.cpp to b.cpp keeps a.cpp here, a plain edit
    // keeps nothing.
    if (parsed.oldPath && QString::fromUtf8(*parsed.oldPath) != change.path)
        change.oldPath = QString::fromUtf8(*parsed.oldPath);
    // Counting has to precede the loop below, which moves the lines away.
    for (const ParsedHunk &hunk : parsed.hunks) {
        for (const DiffLine &line : hunk.lines) {
            change.additions += line.kind == DiffLineKind::added ? 1 : 0;
            change.deletions += line.kind == DiffLineKind::removed ? 1 : 0;
        }
    }
    if (parsed.isBinary) {
        change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::Binary{}};
    } else {
        for (ParsedHunk &hunk : parsed.hunks) {
            Block block;
            // The size before the append serves as the index, so a file's blocks are numbered 0,
            // 1, 2.
            block.id = BlockID::inFile(change.path, change.blocks.size());
            // The label is taken from the header before the next line moves it out.
            block.label = LocalRepository::blockLabel(hunk.header);
            block.hunkHeader = std::move(hunk.header);
            block.lines = std::move(hunk.lines);
            change.blocks.append(std::move(block));
        }
        // Each file leaves with a reason, even one in a supported language, since nothing has been
        // analysed at this point.
        change.notAnalyzedReason = isAnalyzed(change.language)
            ? NotAnalyzedReason{NotAnalyzedReason::AnalysisUnavailable{}}
            : NotAnalyzedReason{NotAnalyzedReason::UnsupportedLanguage{change.language}};
    }
    // The server analyses the first files only; the rest keep their blocks to be read.
    if (position >= LocalRepository::fileLimit)
        change.notAnalyzedReason = NotAnalyzedReason{NotAnalyzedReason::OverLimit{NotAnalyzedReason::OverLimit::files}};
    return change;
}

} // namespace

Review reviewFromPullRequest(const v1::Review &message, const std::optional<QString> &unifiedDiff)
{
    Review review;
    // A fresh id for each call, so converting the same message twice gives two distinct reviews.
    review.id = QUuid::createUuid();
    review.title = QString::fromStdString(message.title());
    review.repository = QString::fromStdString(message.repository());
    review.workspace = workspaceOf(review.repository);
    review.number = u'#' + QString::number(message.pull_request_number());
    const QString provider = ConnectionLabels::provider(message.provider());
    review.providerName = provider;
    // The address comes from the server and is opened in the browser: only a web page qualifies.
    if (const QUrl address(QString::fromStdString(message.pull_request_url()), QUrl::StrictMode);
        isOpenableExternalUrl(address))
        review.providerURL = address;
    review.baseRef = QString::fromStdString(message.base_ref());
    review.headRef = QString::fromStdString(message.head_ref());
    review.baseSHA = QString::fromStdString(message.base_sha());
    review.headSHA = QString::fromStdString(message.head_sha());
    review.source = {ReviewSource::PullRequest{provider, QString::fromStdString(message.repository_id()),
                                               message.pull_request_number()}};
    review.analysis = AnalysisStatus{AnalysisStatus::Unavailable{}};
    if (unifiedDiff) {
        QByteArray patch = unifiedDiff->toUtf8();
        QList<ParsedFileDiff> parsed = ParsedFileDiff::parse(patch);
        // The index counts from 0, so the files at 0 to fileLimit - 1 keep their own reason and
        // the one at fileLimit is the first over the limit.
        for (qsizetype i = 0; i < parsed.size(); ++i)
            review.files.append(fileFromDiff(parsed[i], i));
        review.patch = std::move(patch);
    } else {
        review.files = filesFromMessage(message);
        review.sourceUnavailable = true;
    }
    applyRemote(review, message);
    return review;
}
