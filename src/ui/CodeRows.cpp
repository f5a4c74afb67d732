#include "ui/CodeRows.h"

#include "ui/BoundedText.h"
#include "ui/MireloFont.h"
#include "ui/SyntaxHighlighter.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace CodeMetrics {

const QFont &codeFont()
{
    static const QFont font = MireloFont::mono(12.5);
    return font;
}

qreal codeLineGap()
{
    static const qreal gap = [] {
        const QFontMetricsF metrics(codeFont());
        return kLinePitch - (metrics.ascent() + metrics.descent() + metrics.leading());
    }();
    return gap;
}

qreal codeCharWidth()
{
    static const qreal width = QFontMetricsF(codeFont()).horizontalAdvance(u'M');
    return width;
}

qreal gutterWidth(qsizetype columns)
{
    return qreal(columns) * kNumberColumnWidth + kSignWidth;
}

bool fitsWithoutLayout(QStringView text, qreal width)
{
    for (QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    }
    return width >= qreal(text.size()) * codeCharWidth();
}

int measure(const QString &text, qreal width)
{
    if (fitsWithoutLayout(text, width))
        return 1;
    QTextLayout layout(SyntaxHighlighter::shownCharacters(text), codeFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(lines, 1);
}

int measure(const DiffText &text, qreal width)
{
    // A row lays out no more of a long line than it shows.
    if (text.byteCount() > kShownCharacters) {
        const ShownLine shown = shownLine(text);
        return measure(shown.text + shown.mark, width);
    }
    // Printable ASCII is one character a byte: most lines of code are measured without decoding.
    const QByteArrayView bytes = text.bytes();
    const bool printable = std::ranges::all_of(bytes, [](char c) { return c >= 32 && c <= 126; });
    if (printable && width >= qreal(bytes.size()) * codeCharWidth())
        return 1;
    return measure(text.toString(), width);
}

} // namespace CodeMetrics

ShownLine shownLine(const DiffText &text)
{
    using CodeMetrics::kShownCharacters;
    // A line of no more bytes than the limit has no more characters either.
    if (text.byteCount() <= kShownCharacters)
        return {text.toString(), {}};
    // A character takes at most four bytes: only the bytes that can show are decoded. A character
    // cut at their end decodes past the limit, and so never shows.
    const QByteArrayView bytes = text.bytes();
    const bool decodesAll = bytes.size() <= 4 * kShownCharacters;
    QString shown = QString::fromUtf8(decodesAll ? bytes : bytes.first(4 * kShownCharacters));
    if (decodesAll && shown.size() <= kShownCharacters)
        return {std::move(shown), {}};
    qsizetype cut = kShownCharacters;
    // A pair of surrogates is one character: it is kept whole or left out.
    if (shown[cut - 1].isHighSurrogate())
        --cut;
    shown.truncate(cut);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return {std::move(shown), QStringLiteral(" \u2026 the first %1 characters of %2")
                                  .arg(locale.toString(cut), BoundedText::byteSize(bytes.size()))};
}

QColor diffBackground(DiffLineKind kind, const CodeColors<QColor> &code)
{
    switch (kind) {
    case DiffLineKind::added: return code.added;
    case DiffLineKind::removed: return code.removed;
    case DiffLineKind::context: break;
    }
    return Qt::transparent;
}

QColor diffRule(DiffLineKind kind, const CodeColors<QColor> &code)
{
    switch (kind) {
    case DiffLineKind::added: return code.addedRule;
    case DiffLineKind::removed: return code.removedRule;
    case DiffLineKind::context: break;
    }
    return Qt::transparent;
}

QString rowLabel(const CodeRow &row)
{
    if (!row.line)
        return {};
    const DiffLine &line = *row.line;
    switch (line.kind) {
    case DiffLineKind::added:
        return QStringLiteral("Added line %1: %2").arg(line.newNumber.value_or(0)).arg(line.text.toString());
    case DiffLineKind::removed:
        return QStringLiteral("Removed line %1: %2").arg(line.oldNumber.value_or(0)).arg(line.text.toString());
    case DiffLineKind::context: break;
    }
    return QStringLiteral("Line %1: %2").arg(line.newNumber.value_or(0)).arg(line.text.toString());
}

QString rowSign(const CodeRow &row)
{
    if (!row.line)
        return {};
    switch (row.line->kind) {
    case DiffLineKind::added: return QStringLiteral("+");
    case DiffLineKind::removed: return QStringLiteral("\u2212");
    case DiffLineKind::context: break;
    }
    return {};
}
