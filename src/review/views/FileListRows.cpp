/*
 * Puts a review and its reading session into the words the file list shows: which files pass the
 * filter, the coverage and progress lines, and each file's note, block counts and mark. The
 * functions read their arguments and keep nothing between calls, so a caller that stores a result
 * has to ask again once the session changes.
 */
#include "review/views/FileListRows.h"

#include "review/model/VisibilityPolicy.h"

#include <algorithm>

namespace FileListRows {

QList<int> visibleFiles(const Review &review, const QString &filter)
{
    QList<int> shown;
    shown.reserve(review.files.size());
    for (qsizetype i = 0; i < review.files.size(); ++i) {
        if (filter.isEmpty() || review.files[i].path.contains(filter, Qt::CaseInsensitive))
            shown.append(int(i));
    }
    return shown;
}

QString summary(const Review &review)
{
    const AnalysisStatus &analysis = review.analysis;
    const QString changed = QString::number(review.files.size()) + QStringLiteral(" changed \u00B7 ");
    // Partial and canceled runs give a count just as complete ones do: 10 files with 4 analyzed
    // read "10 changed · 4 analyzed".
    if (analysis.is<AnalysisStatus::Partial>() || analysis.is<AnalysisStatus::Canceled>()
        || analysis.is<AnalysisStatus::Complete>())
        return changed + QString::number(review.analyzedFiles().size()) + QStringLiteral(" analyzed");
    return changed + QStringLiteral("none analyzed");
}

QString progress(const ReviewSession &session)
{
    return QStringLiteral("Read %1 of %2").arg(session.filesRead()).arg(session.filesToRead());
}

std::optional<QString> note(const ReviewSession &session, const FileChange &file)
{
    if (session.needsRereading(file))
        return QStringLiteral("Changed since you read it");
    // AnalysisUnavailable yields no note of its own, so such a file can still show its rename.
    if (file.notAnalyzedReason && !file.notAnalyzedReason->is<NotAnalyzedReason::AnalysisUnavailable>())
        return file.notAnalyzedReason->label();
    return file.renameNote();
}

std::optional<QString> blockCounts(const Review &review, const FileChange &file)
{
    if (file.notAnalyzedReason)
        return std::nullopt;
    int visible = 0;
    int collapsed = 0;
    int hidden = 0;
    for (const Block &block : file.blocks) {
        bool collapses = false;
        // A stored decision wins; the user's correction is looked up only for a block without one.
        if (block.decision) {
            collapses = block.decision->collapsible;
        } else {
            const auto correction = review.corrections.constFind(block.id);
            const std::optional<ChangeCategory> category =
                correction == review.corrections.cend() ? std::nullopt : std::optional(correction->category);
            // Without a decision, the policy alone isn't enough: a block with no added line, or no
            // lines at all, counts as visible.
            collapses = VisibilityPolicy::decision(block, category, VisibilityPolicy::preservationThreshold).collapsible
                        && std::ranges::any_of(block.lines,
                                               [](const DiffLine &line) { return line.kind == DiffLineKind::added; });
        }
        if (!collapses) {
            ++visible;
            continue;
        }
        ++collapsed;
        // A block that carries no lines adds its linesWithoutCode instead: collapsed blocks of 5
        // lines and of none with 7 there give "(12 lines)".
        hidden += block.lines.isEmpty() ? block.linesWithoutCode : int(block.lines.size());
    }
    if (collapsed == 0)
        return QString::number(visible) + QStringLiteral(" visible \u00B7 0 collapsed");
    return QStringLiteral("%1 visible \u00B7 %2 collapsed (%3 lines)").arg(visible).arg(collapsed).arg(hidden);
}

QString markLabel(const ReviewSession &session, const FileChange &file)
{
    // Read comes first, so a skipped file that was marked read says "Read".
    if (session.readFiles().contains(file.path))
        return QStringLiteral("Read");
    return file.notAnalyzedReason ? QStringLiteral("Not analyzed") : QStringLiteral("Not read");
}

} // namespace FileListRows
