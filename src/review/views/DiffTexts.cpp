/*
 * Turns a file's analysis result, line counts and blocks into the short texts drawn around a diff,
 * and works out how wide its rows must be. The functions keep no state: each builds its result
 * from its arguments alone. The few calls among them share sums, as hiddenLinesText takes its
 * count from blockLineCount and widestColumns takes the largest result of columns, the figure
 * unifiedRowWidth starts from.
 */
#include "review/views/DiffTexts.h"

#include "ui/CodeRows.h"

#include <QLocale>

#include <algorithm>

namespace DiffTexts {

std::optional<QString> bannerText(const std::optional<NotAnalyzedReason> &reason)
{
    if (!reason)
        return std::nullopt;
    if (reason->is<NotAnalyzedReason::TooLarge>())
        return QStringLiteral("This file is larger than 1 MB, so Mirelo did not analyze it. Its changes stay visible.");
    if (reason->is<NotAnalyzedReason::UnsupportedLanguage>())
        return QStringLiteral(
            "Mirelo analyzes TypeScript and JavaScript first. This file stays visible and not classified.");
    // The limit's own text opens the sentence, so it has to come without a closing full stop: one
    // is added here.
    if (const auto *limit = std::get_if<NotAnalyzedReason::OverLimit>(&reason->value))
        return limit->text() + QStringLiteral(". Mirelo did not analyze this file, and its changes stay visible.");
    // A reason not tested above, such as Binary, ends here without a banner.
    return std::nullopt;
}

QString byteCount(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

EmptyFileTexts emptyFileTexts(const FileChange &file)
{
    const std::optional<NotAnalyzedReason> &reason = file.notAnalyzedReason;
    if (reason) {
        if (const auto *large = std::get_if<NotAnalyzedReason::TooLarge>(&reason->value))
            return {QStringLiteral("doc.plaintext"), QStringLiteral("Larger than 1 MB \u2014 not analyzed"),
                    byteCount(large->bytes) + QStringLiteral(" \u00B7 ") + QString::number(file.omittedLineCount)
                        + QStringLiteral(" changed lines. Nothing in this file is collapsed. Read it at the provider.")};
        if (reason->is<NotAnalyzedReason::Binary>())
            return {QStringLiteral("doc.richtext"), QStringLiteral("Binary file"),
                    QStringLiteral("Mirelo shows no diff for a binary file.")};
    }
    // Reached without a reason, but also with one other than the two above.
    return {QStringLiteral("doc.plaintext"), QStringLiteral("No changed lines"),
            QStringLiteral("The file changed only its mode or its name.")};
}

QString notLoadedText(const FileChange &file)
{
    return QStringLiteral("Larger than 1 MB \u2014 not analyzed \u00B7 ") + QString::number(file.additions + file.deletions)
           + QStringLiteral(" changed lines \u00B7 not loaded");
}

std::optional<std::pair<QString, QString>> lineCounts(const FileChange &file)
{
    if (file.additions + file.deletions < 1)
        return std::nullopt;
    // One count above zero is enough to show both, so 3 additions alone give "+3" and "−0". The
    // second sign is the minus U+2212, not a hyphen.
    return std::pair{QStringLiteral("+") + QString::number(file.additions),
                     QStringLiteral("\u2212") + QString::number(file.deletions)};
}

int blockLineCount(const Block &block)
{
    return block.lines.isEmpty() ? block.linesWithoutCode : int(block.lines.size());
}

QString hiddenLinesText(const Block &block, bool afterLabel, bool beforeRange)
{
    const QString count = QString::number(blockLineCount(block)) + QStringLiteral(" lines hidden");
    return (afterLabel ? QStringLiteral("\u00B7 ") : QString()) + count + (beforeRange ? QStringLiteral(" \u00B7") : QString());
}

QString codeNotAvailableText(const Block &block)
{
    return QStringLiteral("Code not available \u00B7 ") + QString::number(block.linesWithoutCode)
           + QStringLiteral(" lines");
}

QString movedFromText(const MoveOrigin &origin)
{
    QString text = QStringLiteral("Moved from line ") + QString::number(origin.oldLine);
    // Only the last part of the path is kept: "src/util/a.ts" gives "of a.ts".
    if (!origin.path.isEmpty())
        text += QStringLiteral(" of ") + origin.path.section(QLatin1Char('/'), -1);
    return text;
}

QString confidenceWord(Confidence confidence)
{
    switch (confidence) {
    case Confidence::low: return QStringLiteral("Low");
    case Confidence::medium: return QStringLiteral("Medium");
    case Confidence::high: return QStringLiteral("High");
    }
    return {};
}

int columns(QStringView text)
{
    // Each tab is already counted once in the size, so 3 more make it 4: "a\tb" gives 3 + 3 = 6.
    return int(text.size() + 3 * text.count(u'\t'));
}

int columns(const DiffText &text)
{
    // A row shows no more of a long line than its first characters and the mark that it is cut.
    if (text.byteCount() > CodeMetrics::kShownCharacters) {
        const ShownLine shown = shownLine(text);
        // The mark is drawn after the shown characters, so its length belongs to the width too.
        return columns(QStringView(shown.text)) + int(shown.mark.size());
    }
    return int(text.length() + 3 * text.bytes().count('\t'));
}

int widestColumns(const FileChange &file)
{
    // A file without lines leaves this at 0.
    int widest = 0;
    for (const Block &block : file.blocks) {
        for (const DiffLine &line : block.lines)
            widest = std::max(widest, columns(line.text));
    }
    return widest;
}

qreal unifiedRowWidth(int widestColumns, qreal characterWidth, qreal viewportWidth)
{
    // The fixed 152 is room beside the code. With 100 columns of 8 the row needs 952: a viewport
    // of 1200 stretches it to 1200, while one of 900 leaves it at 952 and has to scroll.
    return std::max(viewportWidth, widestColumns * characterWidth + 120 + 32);
}

} // namespace DiffTexts
