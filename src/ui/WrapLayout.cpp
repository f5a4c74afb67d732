/*
 * Breaks the items into lines by their size hints and stacks the lines from the top. arrange does
 * this both for heightForWidth, which only measures, and for setGeometry, which also places the
 * items, so the two agree on the height.
 */
#include "ui/WrapLayout.h"

#include <QWidget>

#include <algorithm>
#include <vector>

WrapLayout::WrapLayout(int spacing, QWidget *parent)
    : QLayout(parent)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    // The layout owns its items; takeAt hands that ownership to the caller.
    qDeleteAll(m_items);
}

void WrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *WrapLayout::itemAt(int index) const
{
    // Gives null for an index out of range, which is how loops over a layout find its end.
    return m_items.value(index);
}

QLayoutItem *WrapLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int WrapLayout::count() const
{
    return int(m_items.size());
}

QSize WrapLayout::sizeHint() const
{
    // With an open width nothing wraps.
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : m_items) {
        const QSize size = item->sizeHint();
        width += (width > 0 ? m_gap : 0) + size.width();
        height = std::max(height, size.height());
    }
    return {width, height};
}

QSize WrapLayout::minimumSize() const
{
    return {0, 0};
}

int WrapLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect &rect, bool apply) const
{
    struct Placed
    {
        QLayoutItem *item;
        QSize size;
    };
    std::vector<std::vector<Placed>> lines;
    int x = 0;
    for (QLayoutItem *item : m_items) {
        QSize size = item->sizeHint();
        // An item wider than the line is narrowed to it, and grows taller if its height follows
        // its width.
        if (size.width() > rect.width() && item->hasHeightForWidth())
            size = QSize(rect.width(), item->heightForWidth(rect.width()));
        else if (size.width() > rect.width())
            size.setWidth(rect.width());
        // x includes the gap after the last item. At width 100 and gap 10, items of 40 and 40 fit
        // and leave x at 100, so a third of 30 wraps.
        if (lines.empty() || (x > 0 && x + size.width() > rect.width())) {
            lines.emplace_back();
            x = 0;
        }
        lines.back().push_back({item, size});
        x += size.width() + m_gap;
    }
    int y = rect.top();
    for (const std::vector<Placed> &line : lines) {
        int tallest = 0;
        for (const Placed &placed : line)
            tallest = std::max(tallest, placed.size.height());
        int left = rect.left();
        for (const Placed &placed : line) {
            if (apply)
                placed.item->setGeometry(
                    QRect(QPoint(left, y + (tallest - placed.size.height()) / 2), placed.size));
            left += placed.size.width() + m_gap;
        }
        y += tallest + m_gap;
    }
    // Takes off the gap after the last line: lines of 20 and 30 with gap 10 give 60.
    return lines.empty() ? 0 : y - m_gap - rect.top();
}

#include "moc_WrapLayout.cpp"
