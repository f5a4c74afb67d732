/*
 * Turns the state of AppNavigation into the look, checked state and accessibility of a sidebar
 * line, and turns clicks back into a selection or a caller's action. The selection lives in
 * AppNavigation alone: rows compare their item with it when painting, when asked by a screen
 * reader and on selectionChanged. Mouse, Return and the accessible press action all end in
 * click(), hence in clickRow(). Content widgets let the pointer through, so the row itself answers
 * for hover, tooltips and names. A symbol view, an empty-list note and a context menu helper
 * complete the set.
 */
#include "shell/SidebarRow.h"

#include "shell/AppNavigation.h"
#include "ui/FocusRing.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

// A screen reader meets a row as one entry of its list, read by what its content says: an item,
// selected while its page shows, or a button for a row that only runs an action. The labels inside
// are the row's name, not entries of their own.
class AccessibleSidebarRow : public QAccessibleWidget
{
public:
    explicit AccessibleSidebarRow(SidebarRow *row)
        : QAccessibleWidget(row, row->hasItem() ? QAccessible::ListItem : QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    // A row of a pop-up's list is one of its menu's items.
    QAccessible::Role role() const override
    {
        if (row()->window()->windowType() == Qt::Popup)
            return QAccessible::MenuItem;
        return QAccessibleWidget::role();
    }

    // A name set on the row wins; otherwise the name is put together from the content at each
    // query, so changed labels need no extra bookkeeping.
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && row()->accessibleName().isEmpty())
            return row()->contentText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (row()->hasItem()) {
            state.selectable = true;
            state.selected = row()->isSelectedRow();
        }
        return state;
    }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    // Pressing goes through click(), the same path as the mouse, so a disabled row ignores it.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            row()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    SidebarRow *row() const { return static_cast<SidebarRow *>(widget()); }
};

// Qt asks the installed factories by class name, walking up from the object's own class. Null
// leaves other classes to the next factory.
QAccessibleInterface *sidebarRowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("SidebarRow"))
        return new AccessibleSidebarRow(static_cast<SidebarRow *>(object));
    return nullptr;
}

} // namespace

SidebarRow::SidebarRow(AppNavigation &navigation, std::optional<SidebarItem> item, qreal height, qreal indent,
                       bool highlighted, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_navigation(navigation)
    , m_item(std::move(item))
    , m_height(height)
    , m_highlighted(highlighted)
    , m_action(std::move(action))
    , m_content(new QHBoxLayout(this))
{
    // The static makes the installation happen once per process, with the first row built.
    static const bool accessible = [] {
        QAccessible::installFactory(sidebarRowAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    // The indent comes on top of the usual 8: an indent of 12 gives a left margin of 20.
    m_content->setContentsMargins(int(indent + 8), 0, 8, 0);
    m_content->setSpacing(8);
    setFont(MireloFont::ui(13));
    // Tab reaches the rows; a click selects without taking the focus from where the person works.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // setChecked() has no effect on a button that is not checkable, so this must come before
    // followSelection().
    setCheckable(true);
    // Children inherit the background role and take their text role from it: a button's would make
    // every label of the content draw in ButtonText, whatever colour it set for itself.
    setBackgroundRole(QPalette::Window);
    // The signal reports later changes only, so a new row takes over the present selection by
    // hand.
    followSelection();
    connect(this, &QAbstractButton::clicked, this, &SidebarRow::clickRow);
    connect(&m_navigation, &AppNavigation::selectionChanged, this, &SidebarRow::followSelection);
    recolour();
    followTheme(this, [this] { recolour(); });
}

void SidebarRow::recolour()
{
    // Content that sets no colour of its own draws in ink.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, currentChrome().ink);
    setPalette(palette);
}

void SidebarRow::addContent(QWidget *widget, int stretch)
{
    // Presses and tooltip requests over the content then reach the row. A widget added straight
    // through content() does not get this.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_content->addWidget(widget, stretch);
}

bool SidebarRow::isSelectedRow() const
{
    // A row without an item is never selected; the first test keeps an empty item out of the
    // comparison.
    return m_item && m_navigation.selection() == m_item;
}

// The order is the precedence: selection covers highlight, and highlight covers hover, so a
// highlighted row looks the same under the pointer.
QColor SidebarRow::backgroundNow() const
{
    const ChromeColors<QColor> &chrome = currentChrome();
    if (isSelectedRow())
        return chrome.selection;
    if (m_highlighted)
        return chrome.chips.ok.background;
    if (m_hovering)
        return chrome.hover;
    return Qt::transparent;
}

// The given height is a floor, not a fixed size: with a height of 28, content 34 tall makes the
// row 34.
QSize SidebarRow::sizeHint() const
{
    const QSize content = m_content->sizeHint();
    return {content.width(), std::max(int(m_height), content.height())};
}

QSize SidebarRow::minimumSizeHint() const
{
    // Zero width lets the list become narrower than a long title instead of being held open by it.
    return {0, std::max(int(m_height), m_content->minimumSize().height())};
}

QString SidebarRow::contentText() const
{
    QStringList parts;
    // The search goes into nested widgets too, each parent before its children. An accessible name
    // replaces a label's text: labels "Build" and "3", the second named "3 failed", give "Build, 3
    // failed".
    for (const QWidget *widget : findChildren<QWidget *>()) {
        // Visibility is judged relative to the row, so the text is also complete while the window
        // itself is hidden.
        if (!widget->isVisibleTo(this))
            continue;
        const auto *label = qobject_cast<const QLabel *>(widget);
        const QString part = !widget->accessibleName().isEmpty() ? widget->accessibleName() : label ? label->text() : QString();
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

QString SidebarRow::contentToolTipAt(const QPoint &at) const
{
    // The content lets the pointer through to the row, so childAt() never finds it: walk it by geometry.
    const QWidget *hit = this;
    for (bool deeper = true; deeper;) {
        deeper = false;
        const QList<QWidget *> children = hit->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // Later siblings are stacked above earlier ones, so going backwards finds the topmost
        // child first. Geometry is in the parent's coordinates, hence the mapping of the point.
        for (auto child = children.crbegin(); child != children.crend(); ++child) {
            if ((*child)->isVisible() && (*child)->geometry().contains((*child)->parentWidget()->mapFrom(this, at))) {
                hit = *child;
                deeper = true;
                break;
            }
        }
    }
    // From the deepest widget hit, the nearest tooltip on the way up wins; the climb ends before
    // the row.
    for (const QWidget *widget = hit; widget && widget != this; widget = widget->parentWidget()) {
        if (!widget->toolTip().isEmpty())
            return widget->toolTip();
    }
    for (int i = 0; i < m_content->count(); ++i) {
        if (const QWidget *widget = m_content->itemAt(i)->widget(); widget && !widget->toolTip().isEmpty())
            return widget->toolTip();
    }
    return {};
}

bool SidebarRow::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = contentToolTipAt(help->pos());
        if (text.isEmpty()) {
            // Hiding clears a tooltip left from another spot, and the ignored event goes on to the
            // parent widget.
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QAbstractButton::event(event);
}

void SidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const BoxLook look{.fill = backgroundNow(),
                       .border = outlinedNow() ? currentChrome().chips.ok.border : QColor(Qt::transparent)};
    paintBox(painter, QRectF(rect()), 6, look);
    paintFocusRing(painter, this, QRectF(rect()), 6);
}

void SidebarRow::keyPressEvent(QKeyEvent *event)
{
    // Arrows are handled here to replace QAbstractButton's own focus movement; at either end the
    // key is used up and the focus stays. Space still reaches the base class, which presses the
    // button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (SidebarRow *next = neighbour(event->key() == Qt::Key_Down ? 1 : -1))
            next->setFocus(Qt::TabFocusReason);
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

SidebarRow *SidebarRow::neighbour(int step) const
{
    // The rows of the list this row is in, top to bottom as they are drawn.
    QWidget *list = window();
    QList<SidebarRow *> rows;
    for (SidebarRow *row : list->findChildren<SidebarRow *>()) {
        if (row->isVisible() && row->isEnabled())
            rows.append(row);
    }
    // Rows may have different parents, so their tops are compared in the window's coordinates.
    // With tops at 56, 0 and 28, the row at 28 gets index 1, and step 1 leads to the one at 56.
    std::ranges::sort(rows, {}, [list](const SidebarRow *row) { return row->mapTo(list, QPoint()).y(); });
    const qsizetype at = rows.indexOf(this);
    const qsizetype next = at + step;
    // There is no wrapping: past either end, or when this row is itself hidden or disabled and so
    // not listed, the result is null.
    return at >= 0 && next >= 0 && next < rows.size() ? rows[next] : nullptr;
}

void SidebarRow::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarRow::clickRow()
{
    // The checked state only carries the selected trait; the selection decides it.
    followSelection();
    // An action replaces the selection: a row with both an item and an action runs the action, and
    // its item only decides when it shows as selected.
    if (m_action) {
        m_action();
        return;
    }
    m_navigation.setSelection(m_item);
}

void SidebarRow::followSelection()
{
    const bool selected = isSelectedRow();
    if (selected != isChecked() && QAccessible::isActive()) {
        // The state in this event names the flag that changed, not its new value, so it is the
        // same for selecting and deselecting. The reader gets the value from state(), which asks
        // the navigation and is already up to date before setChecked().
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    setChecked(selected);
    update();
}

void attachContextMenu(SidebarRow *row, std::function<void(QMenu &)> fill)
{
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // With the row as context object the connection ends when the row does, so the captured
    // pointer is not used after that.
    QObject::connect(row, &QWidget::customContextMenuRequested, row, [row, fill = std::move(fill)](const QPoint &at) {
        auto *menu = new QMenu(row->window());
        // The menu belongs to the window, which may live long; without this each opening would
        // leave another menu behind.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fill(*menu);
        styleMenu(menu);
        menu->popup(row->mapToGlobal(at));
    });
}

// The frame is never narrower than the symbol: size 16 with frame width 12 gives a frame of 16.
SymbolView::SymbolView(const QString &symbol, qreal size, qreal frameWidth, std::function<QColor()> colour,
                       QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_frameWidth(std::max(frameWidth, size))
    , m_colour(std::move(colour))
{
    setFixedSize(sizeHint());
    followTheme(this);
}

QSize SymbolView::sizeHint() const
{
    return QSizeF(m_frameWidth, m_size).toSize();
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The symbol is centred across the frame: width 20 and size 14 start it at x = 3. The colour
    // function runs at each paint, so a repaint is enough to pick up a new colour.
    const QRectF box((m_frameWidth - m_size) / 2, 0, m_size, m_size);
    paintSymbol(painter, m_symbol, box, m_colour());
}

SidebarNote::SidebarNote(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 6);
    // The label is made without a parent; addWidget() hands it to the note, which then deletes it.
    // It receives a pointer to the colour's member rather than one theme's colour.
    auto *label = new ThemedLabel(text, MireloFont::ui(12), &ChromeColors<QColor>::muted, true);
    label->setObjectName(QStringLiteral("sidebarNote"));
    layout->addWidget(label);
}

#include "moc_SidebarRow.cpp"
