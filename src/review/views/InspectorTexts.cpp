/*
 * Turns the classifier's results for a block into the short texts of the inspector. The functions
 * keep no state and depend only on their arguments; values that are absent lead to a shorter text,
 * a missing line or no value at all. The category and display rows follow the judgment and the
 * visibility decision they are given and decide nothing about collapsing themselves.
 */
#include "review/views/InspectorTexts.h"

#include <cmath>

namespace InspectorTexts {

QString lowerCategoryLabel(ChangeCategory category)
{
    if (category == ChangeCategory::mechanicalOnly)
        return QStringLiteral("mechanical-only");
    return changeCategoryLabel(category).toLower();
}

// A canceled analysis is treated like a complete or partial one and points the reader to Details.
// Every other status gets the second text.
EmptyState emptyState(const AnalysisStatus &analysis)
{
    if (analysis.is<AnalysisStatus::Complete>() || analysis.is<AnalysisStatus::Partial>()
        || analysis.is<AnalysisStatus::Canceled>())
        return {QStringLiteral("No block selected"),
                QStringLiteral("Choose Details on a block to see what the classifier returned.")};
    return {QStringLiteral("Nothing was classified"),
            QStringLiteral("This review was not sent for analysis, so no block has a classification.")};
}

QString location(const Block &block, const QString &path)
{
    QStringList parts;
    if (const auto lines = block.newLineRange())
        parts << QStringLiteral("%1:%2\u2013%3 (new)").arg(path).arg(lines->first).arg(lines->second);
    if (const auto lines = block.oldLineRange())
        parts << QStringLiteral("%1\u2013%2 (old)").arg(lines->first).arg(lines->second);
    if (parts.isEmpty())
        return path;
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString categoryRow(const Judgment &judgment)
{
    return lowerCategoryLabel(judgment.category) + QStringLiteral(" \u00B7 p ")
           + QString::number(judgment.categoryProbability, 'f', 2);
}

QString preservesRow(const Judgment &judgment)
{
    const double p = judgment.preservesBehaviorProbability;
    // The test uses the unrounded value, so 0.496 reads "no · p 0.50". The NaN check spells out
    // what the comparison would give anyway, since NaN is never at least 0.5.
    const bool yes = !std::isnan(p) && p >= 0.5;
    return (yes ? QStringLiteral("yes") : QStringLiteral("no")) + QStringLiteral(" \u00B7 p ") + QString::number(p, 'f', 2);
}

// The order matters: a collapsible block is answered first, so the second case is a
// mechanical-only block that stays visible and needs its reason. A rule "Always visible — low
// confidence" becomes "Visible: low confidence".
QString displayRow(const Judgment &judgment, const VisibilityDecision &decision)
{
    if (decision.collapsible)
        return QStringLiteral("Mechanical-only and above the threshold \u2192 collapsed");
    if (judgment.category == ChangeCategory::mechanicalOnly)
        return QStringLiteral("Visible: ") + QString(decision.rule).remove(QStringLiteral("Always visible \u2014 "));
    if (judgment.category == ChangeCategory::mixed)
        return QStringLiteral("Mixed \u2192 visible");
    return QStringLiteral("Not mechanical-only \u2192 visible");
}

// The classifier's own note comes first. Otherwise a text appears only for an uncertain display
// with a judgment, and the check for the judgment must stay ahead of the reads below it.
std::optional<QString> uncertainty(const Block &block, const DisplayCategory &display)
{
    if (block.details && block.details->uncertaintyNote)
        return *block.details->uncertaintyNote;
    if (!std::holds_alternative<DisplayCategory::Uncertain>(display.value) || !block.judgment)
        return std::nullopt;
    // Any confidence other than low means that the uncertainty is put down to the two answers
    // disagreeing.
    if (block.judgment->confidence != Confidence::low)
        return QStringLiteral("The two answers disagree: the category is mechanical-only, but the behavior-preservation "
                              "answer does not clear the collapse threshold.");
    return QStringLiteral("The classifier is not sure of the category. A block with a low confidence always stays visible.");
}

// Each line appears only when its value is known, so the list may be empty. The policy version
// hangs on the threshold and is dropped without it: 0.9 with policy "3" ends in "0.90 [calibrated
// before launch] · policy v3".
QStringList provenance(const Judgment &judgment, std::optional<double> threshold,
                       const std::optional<QString> &policyVersion)
{
    QStringList lines;
    if (judgment.modelID)
        lines << QStringLiteral("model ") + *judgment.modelID + QStringLiteral(", pinned for this review");
    if (judgment.questionVersion)
        lines << QStringLiteral("question ") + *judgment.questionVersion
                     + (judgment.assisted ? QStringLiteral(" (assisted)") : QString());
    if (threshold) {
        QString line = QStringLiteral("collapse threshold ") + QString::number(*threshold, 'f', 2)
                       + QStringLiteral(" [calibrated before launch]");
        if (policyVersion)
            line += QStringLiteral(" \u00B7 policy v") + *policyVersion;
        lines << line;
    }
    return lines;
}

} // namespace InspectorTexts
