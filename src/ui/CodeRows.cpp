#include "ui/CodeRows.h"

#include "ui/MireloFont.h"
#include "ui/SyntaxHighlighter.h"

#include <QFontMetricsF>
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
    // Printable ASCII is one character a byte: most lines of code are measured without decoding.
    const QByteArrayView bytes = text.bytes();
    const bool printable = std::ranges::all_of(bytes, [](char c) { return c >= 32 && c <= 126; });
    if (printable && width >= qreal(bytes.size()) * codeCharWidth())
        return 1;
    return measure(text.toString(), width);
}

} // namespace CodeMetrics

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
