#include "work/views/BoardBarLayout.h"

#include <algorithm>

namespace {

constexpr int gap = 10;
constexpr int searchLeast = 180;
constexpr int searchMost = 280;
// Before the bar takes a second row, and so moves what stands under it, the search field narrows
// to this and the choosers to this, eliding their names.
constexpr int searchSqueezed = 120;
constexpr int chooserSqueezed = 110;

int rowWidth(const QList<QSize> &sizes)
{
    if (sizes.isEmpty())
        return 0;
    int sum = 0;
    for (const QSize &size : sizes)
        sum += size.width();
    return sum + gap * int(sizes.size() - 1);
}

// The widths `sizes` take when `excess` pixels must go: each gives up a share of what it has above
// the squeezed width, in proportion to that part.
QList<QSize> squeezed(QList<QSize> sizes, int excess)
{
    int spare = 0;
    for (const QSize &size : sizes)
        spare += std::max(0, size.width() - chooserSqueezed);
    if (spare == 0 || excess <= 0)
        return sizes;
    int remaining = std::min(excess, spare);
    const int total = remaining;
    for (QSize &size : sizes) {
        const int own = std::max(0, size.width() - chooserSqueezed);
        const int cut = std::min(remaining, (own * total + spare - 1) / spare);
        size.setWidth(size.width() - cut);
        remaining -= cut;
    }
    return sizes;
}

int leastWidth(const QList<QSize> &sizes)
{
    int sum = 0;
    for (const QSize &size : sizes)
        sum += std::min(size.width(), chooserSqueezed);
    return sizes.isEmpty() ? 0 : sum + gap * int(sizes.size() - 1);
}

int tallest(const QList<QSize> &sizes)
{
    int height = 0;
    for (const QSize &size : sizes)
        height = std::max(height, size.height());
    return height;
}

} // namespace

BoardBarGeometry boardBarGeometry(const QList<QSize> &ideal, qsizetype searchAt, std::optional<int> width)
{
    QList<QSize> leading = ideal.first(searchAt);
    const QSize search = ideal.at(searchAt);
    const QList<QSize> trailing = ideal.sliced(searchAt + 1);
    const int right = rowWidth(trailing);
    const int oneRow = rowWidth(leading) + searchLeast + right + 2 * gap;
    const int leastRow = leastWidth(leading) + searchSqueezed + right + 2 * gap;
    const int leadingHeight = tallest(leading);
    const int trailingHeight = std::max(search.height(), tallest(trailing));

    const int w = width.value_or(oneRow);
    const bool single = w >= leastRow;
    // Short of the ideal row the search field gives way first, then the choosers.
    int searchLeastHere = searchLeast;
    if (single && w < oneRow) {
        const int shortfall = oneRow - w;
        searchLeastHere = std::max(searchSqueezed, searchLeast - shortfall);
        leading = squeezed(leading, shortfall - (searchLeast - searchLeastHere));
    }
    const int left = rowWidth(leading);
    const int fitted = left + searchLeastHere + right + 2 * gap;
    BoardBarGeometry geometry;
    geometry.size = QSize(w, single ? std::max(leadingHeight, trailingHeight) : leadingHeight + gap + trailingHeight);

    const int firstCentre = single ? geometry.size.height() / 2 : leadingHeight / 2;
    const int secondCentre = single ? firstCentre : leadingHeight + gap + trailingHeight / 2;
    auto place = [&geometry](int x, int centre, QSize size) {
        geometry.frames.append(QRect(QPoint(x, centre - size.height() / 2), size));
        return x + size.width() + gap;
    };
    int x = 0;
    for (const QSize &size : leading)
        x = place(x, firstCentre, size);
    // On a second row narrower than the buttons the field would get a negative width; it shrinks to
    // nothing instead, and the buttons keep their place at the right edge.
    const int searchWidth = std::max(0, single ? std::min(w - fitted + searchLeastHere, searchMost) : w - gap - right);
    x = w - (searchWidth + gap + right);
    x = place(x, secondCentre, QSize(searchWidth, search.height()));
    for (const QSize &size : trailing)
        x = place(x, secondCentre, size);
    return geometry;
}

BoardBarLayout::~BoardBarLayout()
{
    qDeleteAll(m_items);
}

void BoardBarLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *BoardBarLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *BoardBarLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int BoardBarLayout::count() const
{
    return int(m_items.size());
}

std::optional<qsizetype> BoardBarLayout::shownItems(QList<QLayoutItem *> &shown, QList<QSize> &ideal) const
{
    std::optional<qsizetype> search;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        if (item->widget() && item->widget() == m_search)
            search = shown.size();
        shown.append(item);
        ideal.append(item->sizeHint());
    }
    return search;
}

QSize BoardBarLayout::sizeHint() const
{
    QList<QLayoutItem *> shown;
    QList<QSize> ideal;
    const std::optional<qsizetype> search = shownItems(shown, ideal);
    return search ? boardBarGeometry(ideal, *search, std::nullopt).size : QSize();
}

QSize BoardBarLayout::minimumSize() const
{
    // The bar wraps rather than widening the page.
    return {0, sizeHint().height()};
}

int BoardBarLayout::heightForWidth(int width) const
{
    QList<QLayoutItem *> shown;
    QList<QSize> ideal;
    const std::optional<qsizetype> search = shownItems(shown, ideal);
    return search ? boardBarGeometry(ideal, *search, width).size.height() : 0;
}

void BoardBarLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    QList<QLayoutItem *> shown;
    QList<QSize> ideal;
    const std::optional<qsizetype> search = shownItems(shown, ideal);
    if (!search)
        return;
    const BoardBarGeometry geometry = boardBarGeometry(ideal, *search, rect.width());
    for (qsizetype i = 0; i < shown.size(); ++i)
        shown.at(i)->setGeometry(geometry.frames.at(i).translated(rect.topLeft()));
}

#include "moc_BoardBarLayout.cpp"
