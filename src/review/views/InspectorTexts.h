// The texts of the inspector: where a block is, what the classifier returned and where its answer
// came from.
#pragma once

#include "review/model/ReviewModel.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace InspectorTexts {

// The classifier's row spells the category in lower case, mechanical-only in full.
QString lowerCategoryLabel(ChangeCategory category);

struct EmptyState
{
    QString title;
    QString sentence;
};
EmptyState emptyState(const AnalysisStatus &analysis);

// "src/a.ts:10–12 (new) · 8–9 (old)"; the path goes with the new side only.
QString location(const Block &block, const QString &path);
// "mechanical-only · p 0.93"
QString categoryRow(const Judgment &judgment);
// "yes · p 0.50"; a probability that is not a number reads no.
QString preservesRow(const Judgment &judgment);
QString displayRow(const Judgment &judgment, const VisibilityDecision &decision);
std::optional<QString> uncertainty(const Block &block, const DisplayCategory &display);
QStringList provenance(const Judgment &judgment, std::optional<double> threshold,
                       const std::optional<QString> &policyVersion);

inline const QString confidenceNote = QStringLiteral(
    "Confidence tells how sure the classification is. It does not mean that the change is correct or safe to merge.");
inline const QString questionsNote = QStringLiteral(
    "The two questions are asked independently. Their agreement is evidence for a display decision, not proof that "
    "behavior is unchanged.");
inline const QString notClassifiedNote = QStringLiteral(
    "This block has no answer from the classifier, so it stays visible. Mirelo never collapses a block it did not "
    "analyze.");
inline const QString exampleNote =
    QStringLiteral("This is the example review. A correction works on the reviews of your workspace.");
inline const QString noCodeNote =
    QStringLiteral("A correction keeps the block's code. Choose a clone of this repository to correct it.");
inline const QString keepNote = QStringLiteral(
    "Keep Visible changes only your view of this revision. A correction changes the category for every member of "
    "the workspace. It never moves the collapse threshold.");
inline const QString removeHelp =
    QStringLiteral("Show the classifier's category again, for every member of the workspace");

} // namespace InspectorTexts
