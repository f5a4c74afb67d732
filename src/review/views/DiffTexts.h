// The sentences and sums of the diff pane, apart from its drawing so that they read the same in
// every view that shows them.
#pragma once

#include "review/model/ReviewModel.h"

#include <QString>

#include <optional>

namespace DiffTexts {

inline const QString collapseExplanation = QStringLiteral(
    "A block collapses only when the classifier answers mechanical-only and its behavior-preservation answer clears "
    "the workspace threshold. A collapsed block is not proven irrelevant. Expand it, or choose Full Diff, to read "
    "every changed line.");
inline const QString hintTitle = QStringLiteral("Why this block is collapsed. ");
inline const QString hintBody = QStringLiteral(
    "The classifier answered two questions: the change only alters form, not behavior (mechanical-only), and it "
    "preserves behavior with a probability above the workspace threshold. Only a block that passes both is "
    "collapsed. Nothing is removed: Expand shows the code, and Keep Visible keeps it open for you.");
inline const QString readCheckbox = QStringLiteral("I have read this file");

// The banner above the blocks for a file the classifier skipped; none for the reasons that get none.
std::optional<QString> bannerText(const std::optional<NotAnalyzedReason> &reason);

struct EmptyFileTexts
{
    QString symbol;
    QString title;
    QString sentence;
};
EmptyFileTexts emptyFileTexts(const FileChange &file);

// "1.2 MB" for 1,234,567 bytes: decimal units, as file sizes are written.
QString byteCount(qint64 bytes);
// "Larger than 1 MB — not analyzed · <n> changed lines · not loaded"
QString notLoadedText(const FileChange &file);
// "+3" and "−0"; none when the file changed no line.
std::optional<std::pair<QString, QString>> lineCounts(const FileChange &file);

// Every line of the block counts, context included, or the count given when no line was delivered.
int blockLineCount(const Block &block);
// "· 12 lines hidden ·" between a collapsed block's label and its line range: a dot only on a side where one
// of them shows, so a block without a label or a range leaves none dangling.
QString hiddenLinesText(const Block &block, bool afterLabel, bool beforeRange);
QString codeNotAvailableText(const Block &block);
// "Moved from line 40 of a.ts", or without the file when the origin names none.
QString movedFromText(const MoveOrigin &origin);
QString confidenceWord(Confidence confidence);

// A line's width in columns: a tab counts 4, every other character 1.
int columns(QStringView text);
int columns(const DiffText &text);
int widestColumns(const FileChange &file);
// Every row of a file in the unified layout is this wide, so wide rows scroll together.
qreal unifiedRowWidth(int widestColumns, qreal characterWidth, qreal viewportWidth);

} // namespace DiffTexts
