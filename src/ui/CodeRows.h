// The rows of code the review pages show: line numbers, a change sign, coloured text, and the
// background and marker of added and removed lines, all on a fixed 20-point line pitch.
#pragma once

#include "review/model/ReviewModel.h"
#include "ui/ColorTheme.h"

#include <QFont>
#include <QList>

#include <optional>

struct CodeRow
{
    // Absent for a filler row that only takes up space.
    std::optional<DiffLine> line;
    // One entry per line-number column; an absent entry is an empty cell.
    QList<std::optional<int>> numbers;
    // The full height of the row, not less than `lineHeight`.
    qreal height = 20;
    // The height of the row's own text: 20 per displayed line.
    qreal lineHeight = 20;

    bool operator==(const CodeRow &) const = default;
};

namespace CodeMetrics {

inline constexpr qreal kLinePitch = 20;
inline constexpr qreal kNumberCellWidth = 36;
inline constexpr qreal kNumberColumnWidth = 44;
inline constexpr qreal kSignWidth = 16;
inline constexpr qreal kWrapMargin = 20;
inline constexpr qreal kMarkerWidth = 3;

// The characters of a line that a row lays out and paints; a longer line shows cut after them.
inline constexpr qsizetype kShownCharacters = 4000;

// The code font: the bundled mono face at 12.5, or the system's fixed font without it.
const QFont &codeFont();
// The room that makes one line of the code font 20 points high.
qreal codeLineGap();
qreal codeCharWidth();

qreal gutterWidth(qsizetype columns);

// True when a printable-ASCII line fits `width` without laying it out.
bool fitsWithoutLayout(QStringView text, qreal width);
// How many lines `text` takes when wrapped at word boundaries in `width`; at least 1.
int measure(const QString &text, qreal width);
// The same for a diff line, decoded only when it does not fit as it is.
int measure(const DiffText &text, qreal width);

} // namespace CodeMetrics

// What a row shows of a line. Laid out whole, a line of megabytes (a minified file, a data dump)
// would hold the window for seconds: past `kShownCharacters` a row shows the line's first
// characters and a mark that tells it is cut, while selecting and copying take the whole line.
struct ShownLine
{
    QString text;
    // " … the first 4,000 characters of 4.2 MB"; empty when the line shows whole.
    QString mark;
};
ShownLine shownLine(const DiffText &text);

QColor diffBackground(DiffLineKind kind, const CodeColors<QColor> &code);
QColor diffRule(DiffLineKind kind, const CodeColors<QColor> &code);

// "Added line 12: text", "Removed line 3: text", "Line 7: text"; empty for a filler row.
QString rowLabel(const CodeRow &row);
// "+" for an added line, "−" for a removed one, nothing otherwise.
QString rowSign(const CodeRow &row);
