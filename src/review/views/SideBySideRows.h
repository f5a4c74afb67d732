// The two columns of a block's code side by side: old lines on the left, new on the right, paired
// row by row and sized so that both halves of a row stay level while long lines wrap.
#pragma once

#include "review/model/ReviewModel.h"
#include "ui/CodeRows.h"

#include <QList>

#include <optional>
#include <vector>

struct SideBySidePair
{
    // The left line's id when there is one, else the right line's.
    int id = 0;
    std::optional<DiffLine> left;
    std::optional<DiffLine> right;

    bool operator==(const SideBySidePair &) const = default;
};

// A context line stands on both sides; a run of removed lines pairs only with the run of added lines
// right after it, and the longer run leaves the other side empty.
QList<SideBySidePair> sideBySidePairs(const QList<DiffLine> &lines);

struct SideBySideWidths
{
    // Each column's width: the two and the 1-point divider fill the visible width.
    qreal column = 0;
    // Where a side's text wraps: the column less its one number column and the wrap margin.
    qreal text = 1;
};
SideBySideWidths sideBySideWidths(qreal viewportWidth);

struct PairHeight
{
    // Both halves are this high; each side's own text needs its line height (0 for an empty half).
    qreal height = 0;
    qreal left = 0;
    qreal right = 0;

    bool operator==(const PairHeight &) const = default;
};
// 20 points per visual line of each present side at `textWidth`.
PairHeight pairHeight(const SideBySidePair &pair, qreal textWidth);

struct SideBySideColumns
{
    std::vector<CodeRow> left;
    std::vector<CodeRow> right;
};
// The rows of the two columns: the old number on the left, the new one on the right.
SideBySideColumns sideBySideColumns(const QList<SideBySidePair> &pairs, qreal textWidth);
