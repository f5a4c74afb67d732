/*
 * Shows the workspace button and, on a click, a popover with three rows that each lead to a page.
 * `toggle` opens or closes the popover, `choose` hands the picked page to the navigation, and
 * `followState` derives the button's look and its accessible name from the open menu, the
 * navigation's selection and the action flag. Since a click, a selection and a closing menu can
 * each change that outcome, all of them end in `followState`. An accessible interface, installed
 * once, presents the button as a menu button with the open popover as its child.
 */
#include "navigation/WorkspaceMenuButton.h"

#include "shell/AppNavigation.h"
#include "shell/Popover.h"
#include "shell/SidebarRow.h"
#include "ui/MireloFont.h"
#include "ui/SmallControls.h"
#include "ui/Theming.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <array>

namespace {

// A menu button, with its open menu as its one child.
class AccessibleWorkspaceMenuButton : public QAccessibleWidget
{
public:
    explicit AccessibleWorkspaceMenuButton(WorkspaceMenuButton *button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    // The count, the child and its index all go by `menu()`, which is null while the menu is
    // closed, so they agree with each other.
    int childCount() const override { return menu() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && menu() ? QAccessible::queryAccessibleInterface(menu()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && menu() && child->object() == menu() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expandable = true;
        state.expanded = button()->isOpen();
        state.collapsed = !button()->isOpen();
        // The button stays on while its page shows; that is no checked state of a menu button.
        state.checkable = false;
        state.checked = false;
        return state;
    }

    QStringList actionNames() const override { return QStringList{showMenuAction()}; }
    void doAction(const QString &action) override
    {
        // Either action is a plain click, so on an open menu it closes it.
        if (action == showMenuAction() || action == pressAction())
            button()->click();
    }

private:
    WorkspaceMenuButton *button() const { return static_cast<WorkspaceMenuButton *>(widget()); }
    QWidget *menu() const { return button()->isOpen() ? button()->popover() : nullptr; }
};

QAccessibleInterface *workspaceMenuAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("WorkspaceMenuButton"))
        return new AccessibleWorkspaceMenuButton(static_cast<WorkspaceMenuButton *>(object));
    // Null tells Qt that this factory does not serve the class, and it goes on looking.
    return nullptr;
}

} // namespace

WorkspaceMenuButton::WorkspaceMenuButton(AppNavigation &navigation, QWidget *parent)
    : ToolButton(QStringLiteral("person.2"), 32, 15.6, 8, parent)
    , m_navigation(navigation)
{
    // A static's initialiser runs once per process, so further buttons do not install the factory
    // again.
    static const bool accessible = [] {
        QAccessible::installFactory(workspaceMenuAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("workspaceMenuButton"));
    setCheckable(true);
    setToolTip(QStringLiteral("Workspace: Members, Repository Access and Connections"));
    connect(this, &QAbstractButton::clicked, this, &WorkspaceMenuButton::toggle);
    connect(&m_navigation, &AppNavigation::selectionChanged, this, &WorkspaceMenuButton::followState);
    followState();
}

void WorkspaceMenuButton::setActionRequired(bool required)
{
    m_actionRequired = required;
    // The dot, the label and the badge of an open menu change together.
    if (m_badge)
        m_badge->setVisible(required);
    followState();
}

void WorkspaceMenuButton::paintOverlay(QPainter &painter)
{
    if (!m_actionRequired)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentChrome().accent);
    // The dot's left edge is at 32 - 4 - 7 = 21, so it ends at 28, 4 short of the trailing edge,
    // just as it starts 4 below the top.
    painter.drawEllipse(QRectF(32 - 4 - 7, 4, 7, 7));
    painter.restore();
}

void WorkspaceMenuButton::keyPressEvent(QKeyEvent *event)
{
    // Opens the menu with Return or Enter as well; with a modifier held, the key goes to the base
    // class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    ToolButton::keyPressEvent(event);
}

void WorkspaceMenuButton::toggle()
{
    if (isOpen())
        m_popover->close();
    else
        open();
    // The click has already flipped the checked state of this checkable button, so it is set again
    // from the actual state.
    followState();
}

void WorkspaceMenuButton::open()
{
    m_popover = new Popover(280, this);
    m_popover->setObjectName(QStringLiteral("workspaceMenu"));
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    // Drops the pointers to rows of an earlier popover before new ones are added.
    m_rows.clear();
    struct Entry
    {
        SidebarItem item;
        QString symbol;
        QString text;
    };
    const std::array<Entry, 3> entries{{
        {SidebarItem{SidebarItem::Members{}}, QStringLiteral("person.2"), QStringLiteral("Members")},
        {SidebarItem{SidebarItem::Access{}}, QStringLiteral("lock"), QStringLiteral("Repository Access")},
        {SidebarItem{SidebarItem::Connections{}}, QStringLiteral("link"), QStringLiteral("Connections")},
    }};
    for (const Entry &entry : entries) {
        // The row's callback takes a copy of the item, since `entries` is gone once this method
        // returns.
        auto *row = new SidebarRow(m_navigation, entry.item, 28, 0, false, [this, item = entry.item] { choose(item); });
        row->addContent(new SymbolView(entry.symbol, 11, 14, [] { return currentChrome().muted; }));
        row->addContent(new ThemedLabel(entry.text, MireloFont::ui(13), &ChromeColors<QColor>::ink, false));
        row->content()->addStretch(1);
        if (entry.item.is<SidebarItem::Connections>()) {
            m_badge = new ActionBadge(QStringLiteral("Action required"));
            row->addContent(m_badge);
            // The flag may have been set before the menu opened; later changes reach the badge
            // through `setActionRequired`.
            m_badge->setVisible(m_actionRequired);
        }
        m_popover->content()->addWidget(row);
        m_rows.append(row);
    }
    connect(m_popover, &Popover::closed, this, [this] {
        // The rows go with the popover, so their pointers are dropped as it closes.
        m_rows.clear();
        QAccessibleEvent closed(m_popover, QAccessible::PopupMenuEnd);
        QAccessible::updateAccessibility(&closed);
        // The popover is being closed and is still this button's; it is forgotten once gone.
        QMetaObject::invokeMethod(this, &WorkspaceMenuButton::followState, Qt::QueuedConnection);
    });
    // Opened from the keyboard (a click leaves the focus where it was), the menu starts on its first item.
    const bool fromKeyboard = hasFocus();
    // The focus is read before this call, as an opening popup may take it.
    m_popover->openBeside(this);
    if (fromKeyboard && !m_rows.isEmpty())
        m_rows.first()->setFocus(Qt::PopupFocusReason);
    // Announced after the opening, when `isOpen` is true and the accessible button already offers
    // the menu as its child.
    QAccessibleEvent opened(m_popover, QAccessible::PopupMenuStart);
    QAccessible::updateAccessibility(&opened);
}

void WorkspaceMenuButton::choose(const SidebarItem &item)
{
    // The selection comes first: `item` refers to the copy in the row's callback, which goes with
    // the popover. The popover is tested afterwards because a reaction to the new selection may
    // already have closed it.
    m_navigation.setSelection(item);
    if (m_popover)
        m_popover->close();
}

void WorkspaceMenuButton::followState()
{
    const std::optional<SidebarItem> &selection = m_navigation.selection();
    const bool pageOfWorkspace = selection && (selection->is<SidebarItem::Members>() ||
                                               selection->is<SidebarItem::Access>() ||
                                               selection->is<SidebarItem::Connections>());
    // Picking Members, for example, closes the menu but leaves the button on for as long as that
    // page is selected.
    setOn(isOpen() || pageOfWorkspace);
    setChecked(isOn());
    setAccessibleName(m_actionRequired ? QStringLiteral("Workspace, a connection needs action")
                                       : QStringLiteral("Workspace"));
    update();
}

bool WorkspaceMenuButton::isOpen() const
{
    // A closed popover can exist for a while until its deletion, so its visibility decides.
    return m_popover && m_popover->isVisible();
}

#include "moc_WorkspaceMenuButton.cpp"
