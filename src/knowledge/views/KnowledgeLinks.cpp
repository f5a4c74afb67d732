/*
 * Lets a widget that paints its own links treat them like separate controls: the keyboard steps
 * through them, the focused one gets a ring and is scrolled into sight, and screen readers find
 * them as children. The holder keeps a single index, the focused link, which focus events,
 * stepLink() and focusLink() change. The accessible interfaces store only positions and ask the
 * holder for texts, boxes and cells at each call, so they follow a text that changes. The ring is
 * normally drawn by a layer on top of the scrolled content, which the widget informs whenever it
 * paints; where there is no layer, the widget draws it itself.
 */
#include "knowledge/views/KnowledgeLinks.h"

#include "ui/FocusRing.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QEvent>
#include <QRegion>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Room kept in sight around a link that the keyboard moves to.
constexpr int revealMargin = 24;

// One link of a widget as a screen reader meets it: a child of the widget's own interface.
class AccessibleKnowledgeLink : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    AccessibleKnowledgeLink(QWidget *widget, int link)
        : m_widget(widget)
        , m_link(link)
    {
    }

    // False once the widget is gone or its text has fewer links: when five links become three, the
    // interfaces for 3 and 4 turn invalid. The other methods check this before they ask the
    // holder.
    bool isValid() const override { return holder() && m_link < holder()->linkCount(); }
    // No QObject stands behind a painted link, so object() is null and the window has to be found
    // through the widget.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_widget ? m_widget->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name)
            return holder()->linkText(m_link);
        // The value is where the link leads, while the name is the text that is read out.
        if (kind == QAccessible::Value)
            return holder()->linkTarget(m_link);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // A link that wraps has a box on each line, and this is the rectangle around them all.
        // Boxes of 100 by 16 at (200, 0) and 60 by 16 at (0, 16) give 300 by 32 at (0, 0), which
        // is then moved to screen coordinates.
        QRect box;
        for (const QRect &line : holder()->linkBoxes(m_link))
            box |= line;
        return QRect(m_widget->mapToGlobal(box.topLeft()), box.size());
    }

    QAccessible::Role role() const override { return QAccessible::Link; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.linked = true;
        // The holder remembers its focused link after the focus has left, so the widget's own
        // focus has to be checked as well.
        state.focused = m_widget->hasFocus() && holder()->focusedLink() == m_link;
        state.invisible = !m_widget->isVisible();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt asks for further interfaces through this call; without it the press and focus actions
        // below would not be found.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // A name other than the two from actionNames() does nothing.
    void doAction(const QString &action) override
    {
        if (!isValid())
            return;
        if (action == pressAction())
            holder()->activateLink(m_link);
        else if (action == setFocusAction())
            holder()->focusLink(m_link);
    }

private:
    // The holder is another base of the same widget object, unrelated to QWidget, so it takes a
    // dynamic_cast to get there. It gives null when the widget has been destroyed.
    KnowledgeLinkHolder *holder() const { return dynamic_cast<KnowledgeLinkHolder *>(m_widget.data()); }

    QPointer<QWidget> m_widget;
    int m_link;
};

// A widget that paints links: its links come first among its children, then its child widgets. A
// table's children are its cells instead, row by row, and its links are those of its cells.
class AccessibleLinkHolder : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    AccessibleLinkHolder(QWidget *widget, KnowledgeLinkHolder *links)
        : QAccessibleWidget(widget, links->linksRole())
        , m_links(links)
    {
    }

    // The links and cells are registered with Qt under ids and have no QObject whose end would
    // remove them, so they are deleted here with the interface that made them.
    ~AccessibleLinkHolder() override
    {
        for (const QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    // A holder without columns is no table. Past this check the column count is above zero, which
    // the division in child() relies on.
    bool isTable() const { return m_links->cellColumns() > 0; }
    // What a table's children are, before its child widgets: its cells, else its links.
    int ownChildren() const { return isTable() ? m_links->cellRows() * m_links->cellColumns() : m_links->linkCount(); }

    QAccessible::Role role() const override { return m_links->linksRole(); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface && isTable())
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return ownChildren() + QAccessibleWidget::childCount(); }

    // Numbers below ownChildren() are links or cells, the rest are child widgets. With 3 links,
    // child 3 is the first child widget; in a table of 4 columns, child 6 is the cell in row 1,
    // column 2.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0)
            return nullptr;
        if (index >= ownChildren())
            return QAccessibleWidget::child(index - ownChildren());
        if (isTable())
            return cellAt(index / m_links->cellColumns(), index % m_links->cellColumns());
        return link(index);
    }

    // Makes the interface when it is first asked for and hands out the same one afterwards.
    // indexOfChild() compares pointers and depends on that.
    QAccessibleInterface *link(int index) const
    {
        auto known = m_children.constFind(index);
        if (known == m_children.cend())
            known = m_children.insert(index, QAccessible::registerAccessibleInterface(new AccessibleKnowledgeLink(widget(), index)));
        return QAccessible::accessibleInterface(*known);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // In a table the direct children are the cells; a link there is found through its cell's
        // own indexOfChild().
        const auto &own = isTable() ? m_cells : m_children;
        for (auto at = own.cbegin(); at != own.cend(); ++at) {
            // An interface kept from a longer text may lie past the present end and then counts as
            // no child.
            if (QAccessible::accessibleInterface(at.value()) == child)
                return at.key() < ownChildren() ? at.key() : -1;
        }
        const int widgets = QAccessibleWidget::indexOfChild(child);
        // The -1 for "not found" must not be shifted: with 3 links it would turn into 2 and name
        // the last link.
        return widgets < 0 ? -1 : widgets + ownChildren();
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
        if (isTable()) {
            for (int row = 0; row < m_links->cellRows(); ++row)
                for (int column = 0; column < m_links->cellColumns(); ++column)
                    if (m_links->cellBox(row, column).contains(at))
                        return cellAt(row, column);
            return QAccessibleWidget::childAt(x, y);
        }
        for (int index = 0; index < m_links->linkCount(); ++index) {
            const std::vector<QRect> boxes = m_links->linkBoxes(index);
            // Tests the box of each line, not the rectangle around them, which for a wrapped link
            // also covers words beside it.
            if (std::ranges::any_of(boxes, [&](const QRect &box) { return box.contains(at); }))
                return link(index);
        }
        return QAccessibleWidget::childAt(x, y);
    }

    QAccessibleInterface *focusChild() const override
    {
        const int focused = m_links->focusedLink();
        // The index may be out of range after the text has changed, so it is checked against the
        // present count before a link is made for it.
        if (widget()->hasFocus() && focused >= 0 && focused < m_links->linkCount())
            return link(focused);
        return QAccessibleWidget::focusChild();
    }

    // The table: its rows and columns, and the cell at each; nothing in it is ever selected.
    QAccessibleInterface *cellAt(int row, int column) const override;
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QString columnDescription(int column) const override
    {
        // A table whose first row is no header has no column descriptions.
        return m_links->isHeaderRow(0) ? m_links->spokenCell(0, column) : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int columnCount() const override { return m_links->cellColumns(); }
    int rowCount() const override { return m_links->cellRows(); }
    int selectedCellCount() const override { return 0; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<QAccessibleInterface *> selectedCells() const override { return {}; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

    KnowledgeLinkHolder *links() const { return m_links; }

private:
    KnowledgeLinkHolder *m_links;
    // Both maps go from a child's number to its registered id. They are filled on demand from
    // const methods, hence mutable.
    mutable QHash<int, QAccessible::Id> m_children;
    mutable QHash<int, QAccessible::Id> m_cells;
};

// A cell of a painted table: named by its text, a column header in the header row, and the parent
// of the links in it.
class AccessibleTableCell : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    AccessibleTableCell(QWidget *widget, int row, int column)
        : m_widget(widget)
        , m_row(row)
        , m_column(column)
    {
    }

    bool isValid() const override
    {
        // Goes through the widget's interface anew at each call, so a widget that is gone or a
        // table that has shrunk makes the cell invalid.
        return holder() && m_row < holder()->links()->cellRows() && m_column < holder()->links()->cellColumns();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_widget ? m_widget->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_widget); }

    // The links in the cell, in reading order.
    QList<int> cellLinks() const
    {
        QList<int> found;
        if (!isValid())
            return found;
        const KnowledgeLinkHolder *links = holder()->links();
        for (int index = 0; index < links->linkCount(); ++index)
            if (links->cellOfLink(index) == std::pair(m_row, m_column))
                found.append(index);
        return found;
    }
    QAccessibleInterface *child(int index) const override
    {
        const QList<int> inside = cellLinks();
        // An invalid cell has an empty list, so holder() is not used here when it is null.
        return index >= 0 && index < inside.size() ? holder()->link(inside[index]) : nullptr;
    }
    int childCount() const override { return int(cellLinks().size()); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QList<int> inside = cellLinks();
        for (int index = 0; index < inside.size(); ++index)
            if (holder()->link(inside[index]) == child)
                return index;
        return -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        return isValid() && kind == QAccessible::Name ? holder()->links()->spokenCell(m_row, m_column) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect box = holder()->links()->cellBox(m_row, m_column);
        return QRect(m_widget->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::Role role() const override
    {
        return isValid() && holder()->links()->isHeaderRow(m_row) ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invalid = !isValid();
        state.readOnly = true;
        state.invisible = !m_widget || !m_widget->isVisible();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        // Row 0 is the one row taken as a header, and its own cells have no header above them.
        if (!isValid() || m_row == 0 || !holder()->links()->isHeaderRow(0))
            return {};
        return {holder()->cellAt(0, m_column)};
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    // Null when the widget is gone or when its interface is of another class.
    AccessibleLinkHolder *holder() const
    {
        return m_widget ? dynamic_cast<AccessibleLinkHolder *>(QAccessible::queryAccessibleInterface(m_widget)) : nullptr;
    }

    QPointer<QWidget> m_widget;
    int m_row;
    int m_column;
};

// Stands here, after AccessibleTableCell, because it creates one and needs the complete class.
QAccessibleInterface *AccessibleLinkHolder::cellAt(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    // Numbers the cells row by row, the same way child() splits its index: row 1, column 2 of 4
    // columns is 6.
    const int index = row * columnCount() + column;
    auto known = m_cells.constFind(index);
    if (known == m_cells.cend())
        known = m_cells.insert(index, QAccessible::registerAccessibleInterface(new AccessibleTableCell(widget(), row, column)));
    return QAccessible::accessibleInterface(*known);
}

// In a table a link's parent is the cell that holds it, matching the children the cell reports;
// elsewhere, or when the link is no longer valid, it is the widget's interface.
QAccessibleInterface *AccessibleKnowledgeLink::parent() const
{
    auto *around = m_widget ? dynamic_cast<AccessibleLinkHolder *>(QAccessible::queryAccessibleInterface(m_widget)) : nullptr;
    if (!around || !around->isTable() || !isValid())
        return around;
    const auto [row, column] = holder()->cellOfLink(m_link);
    QAccessibleInterface *cell = around->cellAt(row, column);
    return cell ? cell : around;
}

// The focus ring of a link stands clear of its glyphs, as the kit's controls keep theirs clear of
// their labels: this far out from the link's box on each line.
constexpr int ringRoomX = 4;
constexpr int ringRoomY = 3;

// Draws the ring of the focused link above the content of the scroll area around its widget, where
// it has the room that the widget's own edges would cut off: a link at the start of a paragraph
// touches the widget's left edge, one on its first line the top.
class LinkRingLayer : public QWidget
{
public:
    explicit LinkRingLayer(QWidget *content)
        : QWidget(content)
    {
        setObjectName(QStringLiteral("linkRingLayer"));
        // The layer covers the whole content, so without this it would take the clicks meant for
        // the links below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(content->rect());
        content->installEventFilter(this);
        raise();
        // A child made after its parent was shown stays hidden until it is shown itself.
        show();
    }

    // The layer of the content that holds `widget`; none outside a scroll area, nor for a widget that is
    // the content itself (a table's rows, whose cells keep room inside it), whose ring the area's edges cut.
    // Made when `make` says so, never while a widget paints: a layer made then misses that paint.
    static LinkRingLayer *around(QWidget *widget, bool make)
    {
        for (QWidget *at = widget->parentWidget(); at; at = at->parentWidget()) {
            auto *area = qobject_cast<QScrollArea *>(at);
            QWidget *content = area ? area->widget() : nullptr;
            if (content == widget)
                return nullptr;
            // Skips a scroll area that surrounds the widget without having it in its scrolled
            // content.
            if (!content || !content->isAncestorOf(widget))
                continue;
            for (QObject *child : content->children()) {
                // The class has no Q_OBJECT macro, so qobject_cast could not tell it from a plain
                // QWidget.
                if (auto *layer = dynamic_cast<LinkRingLayer *>(child))
                    return layer;
            }
            return make ? new LinkRingLayer(content) : nullptr;
        }
        return nullptr;
    }

    // What `holder` shows now, from its paint: the rings of its focused link, or none. Repaints only
    // on a change, since the widgets under the layer paint again with it.
    void follow(KnowledgeLinkHolder *holder, bool shows)
    {
        QWidget *widget = holder->linkWidget();
        // Widgets without the focused link paint as well; they must not wipe the ring that belongs
        // to another one.
        if (!shows && widget != m_holder)
            return;
        QList<QRectF> rings;
        if (shows) {
            // Boxes come in the widget's coordinates and the layer draws in the content's. For a
            // widget at (32, 100) a box at (10, 20) moves to (42, 120), and with the room around
            // it the ring starts at (38, 117).
            const QPoint origin = widget->mapTo(parentWidget(), QPoint(0, 0));
            for (const QRect &box : holder->linkBoxes(holder->focusedLink()))
                rings.append(QRectF(box.translated(origin)).adjusted(-ringRoomX, -ringRoomY, ringRoomX, ringRoomY));
        }
        // Updating the layer paints the widgets under it, and their paint calls this again.
        // Without this return the two would keep each other painting without end.
        if (widget == m_holder && rings == m_rings)
            return;
        // Covers the old rings as well as the new, so that the place the ring has left is cleaned.
        QRegion changed;
        for (const QRectF &ring : std::as_const(m_rings) + rings)
            changed += ring.toAlignedRect();
        m_holder = shows ? widget : nullptr;
        m_rings = std::move(rings);
        update(changed);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // A block added later would cover the ring.
        else if (watched == parentWidget() && event->type() == QEvent::ChildAdded)
            QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        // The rings stay in the list when their widget is destroyed, but the pointer is null by
        // then and nothing is drawn.
        if (!m_holder)
            return;
        QPainter painter(this);
        for (const QRectF &ring : std::as_const(m_rings))
            paintFocusRing(painter, m_holder, ring, 3);
    }

private:
    QPointer<QWidget> m_holder;
    QList<QRectF> m_rings;
};

// Returns null for other classes, which leaves them to Qt's other factories and its built-in
// interfaces.
QAccessibleInterface *linkHolderAccessible(const QString &className, QObject *object)
{
    if (className != QLatin1StringView("KnowledgeTextView") && className != QLatin1StringView("KnowledgeTableRows"))
        return nullptr;
    auto *widget = qobject_cast<QWidget *>(object);
    auto *links = dynamic_cast<KnowledgeLinkHolder *>(object);
    return widget && links ? new AccessibleLinkHolder(widget, links) : nullptr;
}

} // namespace

KnowledgeLinkHolder::KnowledgeLinkHolder(QWidget *widget)
    : m_widget(widget)
{
    // Without an interface of its own a painted text is a filler, which screen readers pass over.
    static const bool installed = [] {
        // The initialiser of a local static runs once, with the first holder, so the factory is
        // installed a single time however many holders follow.
        QAccessible::installFactory(linkHolderAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void KnowledgeLinkHolder::focusLink(int link)
{
    if (link < 0 || link >= linkCount())
        return;
    // The focus is taken first, since setFocusedLink() scrolls to the link only when the widget
    // has it.
    m_widget->setFocus(Qt::OtherFocusReason);
    setFocusedLink(link);
}

void KnowledgeLinkHolder::linksFocusIn(const QFocusEvent *event)
{
    const int count = linkCount();
    // Without links there is nothing to focus, and the clamp below needs an upper bound that is
    // not under zero.
    if (count == 0)
        return;
    // Made here because a focus event is not a paint. The result is not needed: paintLinkRing()
    // looks the layer up again.
    LinkRingLayer::around(m_widget, true);
    if (event->reason() == Qt::TabFocusReason)
        m_focused = 0;
    else if (event->reason() == Qt::BacktabFocusReason)
        m_focused = count - 1;
    else
        m_focused = std::clamp(m_focused, 0, count - 1);
    m_widget->update();
    revealFocusedLink();
    // The window tells a screen reader of the widget once this returns; the link follows it.
    QMetaObject::invokeMethod(
        m_widget,
        [this] {
            // The focus may have moved on before the queued call runs. With the widget as its
            // context the call is dropped if the widget is destroyed first.
            if (m_widget->hasFocus())
                announce();
        },
        Qt::QueuedConnection);
}

void KnowledgeLinkHolder::linksFocusOut()
{
    // The index is kept for the focus's return; the repaint is what takes the ring away.
    m_widget->update();
}

// Returns false when there is no link further on, so that the caller can move the focus elsewhere:
// of 3 links, stepping on from link 2 would reach 3 and is refused.
bool KnowledgeLinkHolder::stepLink(bool next)
{
    if (!m_widget->hasFocus() || !m_widget->isVisible())
        return false;
    const int to = m_focused + (next ? 1 : -1);
    if (to < 0 || to >= linkCount())
        return false;
    setFocusedLink(to);
    return true;
}

bool KnowledgeLinkHolder::linkKey(QKeyEvent *event)
{
    const bool follows = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // The Enter key of the number pad carries the keypad modifier and still counts. With Ctrl,
    // Shift or another modifier the key is left to the caller, as it is when no link is focused.
    if (!follows || (event->modifiers() & ~Qt::KeypadModifier) || m_focused < 0 || m_focused >= linkCount())
        return false;
    activateLink(m_focused);
    event->accept();
    return true;
}

void KnowledgeLinkHolder::paintLinkRing(QPainter &painter)
{
    const bool shows = showsFocusRing(m_widget) && m_focused >= 0 && m_focused < linkCount();
    // The layer draws it, told on each paint of the widget, which follows any change of its text or of
    // the focus.
    if (LinkRingLayer *layer = LinkRingLayer::around(m_widget, false)) {
        // Told also when no ring shows, since that is how the layer learns to remove the one it
        // draws.
        layer->follow(this, shows);
        return;
    }
    if (!shows)
        return;
    const QRectF inside(m_widget->rect());
    for (const QRect &box : linkBoxes(m_focused)) {
        // Without a layer the ring can't reach beyond the widget, so it is cut to its edges. A box
        // of 40 by 16 at (0, 0) grows to 48 by 22 at (-4, -3) and is drawn as 44 by 19 at (0, 0).
        const QRectF ring = QRectF(box).adjusted(-ringRoomX, -ringRoomY, ringRoomX, ringRoomY).intersected(inside);
        paintFocusRing(painter, m_widget, ring, 3);
    }
}

// Does not check the range itself; focusLink() and stepLink() do so before they call it.
void KnowledgeLinkHolder::setFocusedLink(int link)
{
    m_focused = link;
    m_widget->update();
    // Without the focus the new index is only remembered, and the page does not scroll under the
    // reader.
    if (!m_widget->hasFocus())
        return;
    revealFocusedLink();
    announce();
}

void KnowledgeLinkHolder::revealFocusedLink()
{
    QRect box;
    for (const QRect &line : linkBoxes(m_focused))
        box |= line;
    if (box.isEmpty())
        return;
    // The innermost area first: a table's cells scroll sideways inside the page that scrolls down.
    for (QWidget *at = m_widget->parentWidget(); at; at = at->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(at);
        QWidget *content = area ? area->widget() : nullptr;
        // Unlike the ring's layer, this also accepts a widget that is itself the content, so a
        // table's own sideways scrolling brings its links into sight.
        if (!content || !(content == m_widget || content->isAncestorOf(m_widget)))
            continue;
        // Worked out again for each area, because scrolling the inner one has moved the widget
        // within the outer one.
        const QRect in(m_widget->mapTo(content, box.topLeft()), box.size());
        // ensureVisible() takes a point and the room around it, so the link's middle goes in with
        // half its size plus the margin: a box of 100 by 20 asks for 74 pixels to either side and
        // 34 above and below.
        area->ensureVisible(in.center().x(), in.center().y(), in.width() / 2 + revealMargin, in.height() / 2 + revealMargin);
    }
}

void KnowledgeLinkHolder::announce()
{
    QAccessibleEvent event(m_widget, QAccessible::Focus);
    event.setChild(m_focused);
    QAccessible::updateAccessibility(&event);
}
