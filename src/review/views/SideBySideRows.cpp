/*
 * Turns a block's flat run of diff lines into two columns whose rows line up. Lines are first
 * paired, then both halves of each pair are measured at one wrap width, and both get the taller
 * height, so the columns have the same number of rows and the same total height. The wrap width
 * comes from the viewport and must be the text width, not the column width, or the measured rows
 * would be too low.
 */
#include "review/views/SideBySideRows.h"

#include <algorithm>

QList<SideBySidePair> sideBySidePairs(const QList<DiffLine> &lines)
{
    QList<SideBySidePair> pairs;
    pairs.reserve(lines.size());
    qsizetype p = 0;
    while (p < lines.size()) {
        if (lines[p].kind == DiffLineKind::context) {
            pairs.append({lines[p].id, lines[p], lines[p]});
            ++p;
            continue;
        }
        const qsizetype removedStart = p;
        while (p < lines.size() && lines[p].kind == DiffLineKind::removed)
            ++p;
        const qsizetype addedStart = p;
        while (p < lines.size() && lines[p].kind == DiffLineKind::added)
            ++p;
        // Three removed lines followed by one added line give three rows: the first has both
        // sides, the other two have an empty right. Added lines with no removed run before them
        // give rows with an empty left.
        const qsizetype removed = addedStart - removedStart;
        const qsizetype added = p - addedStart;
        for (qsizetype k = 0; k < std::max(removed, added); ++k) {
            SideBySidePair pair;
            if (k < removed)
                pair.left = lines[removedStart + k];
            if (k < added)
                pair.right = lines[addedStart + k];
            // The loop runs to the longer run's length, so at least one side is set, and the right
            // one holds a value whenever the left does not.
            pair.id = pair.left ? pair.left->id : pair.right->id;
            pairs.append(std::move(pair));
        }
    }
    return pairs;
}

SideBySideWidths sideBySideWidths(qreal viewportWidth)
{
    // A viewport of 801 gives two columns of 400. The lower bound of 1 keeps the wrap width
    // positive in a very narrow viewport.
    const qreal column = (viewportWidth - 1) * 0.5;
    return {column, std::max<qreal>(column - CodeMetrics::gutterWidth(1) - CodeMetrics::kWrapMargin, 1)};
}

PairHeight pairHeight(const SideBySidePair &pair, qreal textWidth)
{
    using CodeMetrics::kLinePitch;
    PairHeight height;
    if (pair.left)
        height.left = kLinePitch * CodeMetrics::measure(pair.left->text, textWidth);
    if (pair.right)
        height.right = kLinePitch * CodeMetrics::measure(pair.right->text, textWidth);
    height.height = std::max(height.left, height.right);
    return height;
}

SideBySideColumns sideBySideColumns(const QList<SideBySidePair> &pairs, qreal textWidth)
{
    SideBySideColumns columns;
    columns.left.reserve(size_t(pairs.size()));
    columns.right.reserve(size_t(pairs.size()));
    for (const SideBySidePair &pair : pairs) {
        const PairHeight height = pairHeight(pair, textWidth);
        columns.left.push_back({pair.left, {pair.left ? pair.left->oldNumber : std::nullopt}, height.height, height.left});
        columns.right.push_back(
            {pair.right, {pair.right ? pair.right->newNumber : std::nullopt}, height.height, height.right});
    }
    return columns;
}
