/*
 * Builds the window's top band and paints the ground behind it. MainToolbar lines up a workspace
 * widget, a page widget and two icon buttons; show() passes the current area and page on to the
 * page widget, which rebuilds its label only when they differ. The workspace widget fills a
 * popover from the account's lists, and its rows close that popover and start a switch, a sheet
 * or, for reloading, just a new load. Errors from a switch go to AppNavigation, since the toolbar
 * may be gone by then.
 */
#include "navigation/MainToolbar.h"

#include "account/AccountStore.h"
#include "account/views/JoinSheet.h"
#include "navigation/NewWorkspaceSheet.h"
#include "navigation/ToolButtons.h"
#include "shell/AppNavigation.h"
#include "shell/Popover.h"
#include "shell/SidebarRow.h"
#include "shell/WindowServices.h"
#include "ui/Boxes.h"
#include "ui/FocusRing.h"
#include "ui/KeyText.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Rules.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

// The choice between logo and letter is made once here: the logo is a child widget that draws
// itself, and paintEvent() then leaves the tile alone. The name is not changed after construction,
// so the two cannot disagree.
WorkspaceTile::WorkspaceTile(std::optional<QString> name, std::optional<QString> workspaceID, qreal size,
                             QWidget *parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_workspaceID(std::move(workspaceID))
    , m_size(size)
{
    setFixedSize(QSizeF(size, size).toSize());
    if (showsLogo()) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new LogoMark(size));
    }
}

void WorkspaceTile::paintEvent(QPaintEvent *)
{
    if (showsLogo())
        return;
    QPainter painter(this);
    // Corner and letter scale with the tile: a size of 22 gives a radius of 5.94 and asks for a
    // letter of 12.1.
    paintBox(painter, QRectF(rect()), 0.27 * m_size, {.fill = workspaceColor(m_workspaceID)});
    painter.setPen(Qt::white);
    painter.setFont(MireloFont::ui(0.55 * m_size, QFont::DemiBold));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, letter());
}

// The row's layout takes ownership of the leading widget, which may be null. The action is stored
// in the click handler, so whatever it captures lives as long as the row does.
PopoverRow::PopoverRow(const QString &title, const std::optional<QString> &detail, bool chosen, QWidget *leading,
                       std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_title(title)
    , m_chosen(chosen)
{
    setObjectName(QStringLiteral("popoverRow"));
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(28);
    // Checked reads as the selected state; other rows carry no state at all.
    setCheckable(chosen);
    setChecked(chosen);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    auto add = [row](QWidget *widget, int stretch = 0) {
        // Lets presses on the texts, icon and checkmark fall through to the row, which is the
        // button; otherwise the child under the pointer would be the target of the mouse events.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(widget, stretch);
    };
    if (leading)
        add(leading);
    auto *texts = new QWidget;
    auto *lines = new QVBoxLayout(texts);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    lines->addWidget(new ElidedLabel(title, MireloFont::ui(13), &ChromeColors<QColor>::ink, Qt::ElideRight));
    if (detail)
        lines->addWidget(new ElidedLabel(*detail, MireloFont::ui(12), &ChromeColors<QColor>::muted, Qt::ElideRight));
    // The texts take all spare width, which pushes a checkmark to the trailing edge and gives long
    // titles the most room before they are elided.
    add(texts, 1);
    if (chosen) {
        auto *check = new SymbolView(QStringLiteral("checkmark"), 10, 10, [] { return currentChrome().ink2; });
        check->setObjectName(QStringLiteral("checkmark"));
        add(check);
    }
    connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        // A checkable button flips its state before it emits clicked, so clicking the chosen row
        // would uncheck it. The state is put back before the action runs, because the action may
        // close the popover that holds this row.
        setChecked(m_chosen);
        action();
    });
    followTheme(this);
}

void PopoverRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, QRectF(rect()), 6, {.fill = m_hovering ? currentChrome().selection : QColor(Qt::transparent)});
    paintFocusRing(painter, this, QRectF(rect()), 6);
}

void PopoverRow::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PopoverRow::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

namespace {

SymbolView *chevron()
{
    return new SymbolView(QStringLiteral("chevron.down"), 9, 9, [] { return currentChrome().muted; });
}

} // namespace

// Works on its own copy of the account, so the name, the tile and the checkmark in the popover
// stay as they were at construction; another account needs a new widget. The account store and the
// navigation are held by reference and must outlive it.
WorkspaceWidget::WorkspaceWidget(Account current, AccountStore &account, AppNavigation &navigation, QWidget *parent)
    : QWidget(parent)
    , m_current(std::move(current))
    , m_account(account)
    , m_navigation(navigation)
    , m_button(new ToolbarWidgetButton(this))
{
    setObjectName(QStringLiteral("workspaceWidget"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    const QString name = m_current.workspaceName.value_or(QStringLiteral("No workspace"));
    m_button->label()->setSpacing(8);
    m_button->addToLabel(new WorkspaceTile(m_current.workspaceName, m_current.workspaceID, 22));
    m_button->addToLabel(new ThemedLabel(name, MireloFont::ui(13, QFont::Medium), &ChromeColors<QColor>::ink, false));
    m_button->addToLabel(chevron());
    m_button->setToolTip(plainToolTip(name + QStringLiteral(" · Switch workspace")));
    m_button->setAccessibleName(QStringLiteral("Workspace: %1. Switch workspace")
                                    .arg(m_current.workspaceName.value_or(QStringLiteral("none"))));
    connect(m_button, &QAbstractButton::clicked, this, &WorkspaceWidget::toggle);
    connect(&m_account.workspaces(), &AccountWorkspaces::switchingChanged, this, &WorkspaceWidget::followSwitching);
    // The signal reports only later changes, so a switch already under way when the widget is
    // built has to be read here.
    followSwitching();
    // The toolbar is built anew for each account, so this load runs once per workspace.
    m_account.workspaces().loadWorkspaces();
}

bool WorkspaceWidget::isOpen() const
{
    // Both checks matter: closing hides the popover at once but deletes it later, so for a short
    // while the pointer is set although nothing is open.
    return m_popover && m_popover->isVisible();
}

QList<PopoverRow *> WorkspaceWidget::rows() const
{
    return m_popover ? m_popover->findChildren<PopoverRow *>() : QList<PopoverRow *>{};
}

void WorkspaceWidget::toggle()
{
    if (isOpen())
        m_popover->close();
    else
        open();
}

void WorkspaceWidget::open()
{
    // The guarded pointer goes null when the popover, set to delete itself on close, is destroyed.
    // The popover is also the context object of both connections below, so they end with it and
    // fillPopover() is not called by them with a null popover.
    m_popover = new Popover(280, this);
    m_popover->setObjectName(QStringLiteral("workspacePopover"));
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    fillPopover();
    // The lists may arrive while the popover is open.
    connect(&m_account.workspaces(), &AccountWorkspaces::listChanged, m_popover, [this] { fillPopover(); });
    connect(&m_account.workspaces(), &AccountWorkspaces::invitationsChanged, m_popover, [this] { fillPopover(); });
    m_popover->openBelow(m_button);
}

// Rebuilds the whole content and needs a live popover. It serves the first fill as well as each
// change of the lists, so it must leave nothing behind from the run before.
void WorkspaceWidget::fillPopover()
{
    QVBoxLayout *content = m_popover->content();
    while (QLayoutItem *item = content->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Deletion is put off because the old row may be the one whose click led to this
            // refill, as with "Load Workspaces", and its handler could still be running. Hiding it
            // now keeps it from showing among the new rows in the meantime. Spacings have no
            // widget, and just their layout item is deleted.
            widget->deleteLater();
        }
        delete item;
    }
    for (const Workspace &workspace : m_account.workspaces().list()) {
        // An account without a workspace ID matches no entry, so no row gets a checkmark.
        const bool chosen = m_current.workspaceID && *m_current.workspaceID == workspace.id;
        // The handler captures a copy of the workspace, so the row keeps working if the store
        // replaces its list before the click.
        content->addWidget(new PopoverRow(workspace.name, std::nullopt, chosen,
                                          new WorkspaceTile(workspace.name, workspace.id, 18),
                                          [this, workspace] { choose(workspace); }));
    }
    // An empty list covers a load that has not finished as well as one that brought nothing, so
    // the row offers another try. It leaves the popover open, and listChanged then fills in the
    // result.
    if (m_account.workspaces().list().empty()) {
        content->addWidget(new PopoverRow(QStringLiteral("Load Workspaces"), std::nullopt, false, nullptr,
                                          [this] { m_account.workspaces().loadWorkspaces(); }));
    }
    if (!m_account.workspaces().invitations().empty()) {
        auto *label = new SectionLabel(QStringLiteral("Invitations"));
        label->setContentsMargins(8, 8, 8, 2);
        content->addWidget(label);
        for (const UserInvitation &invitation : m_account.workspaces().invitations()) {
            content->addWidget(new PopoverRow(QStringLiteral("Join %1…").arg(invitation.organizationName),
                                              std::nullopt, false, nullptr,
                                              [this, invitation] { startJoining(invitation); }));
        }
    }
    content->addSpacing(4);
    content->addWidget(new Rule(Qt::Horizontal));
    content->addSpacing(4);
    content->addWidget(new PopoverRow(QStringLiteral("New Workspace…"), std::nullopt, false,
                                      new SymbolView(QStringLiteral("plus"), 12, 18, [] { return currentChrome().ink; }),
                                      [this] { startCreating(); }));
    // The number of rows may have changed, so the popover is sized again after each fill.
    m_popover->adjustSize();
}

// The row that owns the given workspace is deleted only after control is back in the event loop,
// so the reference outlasts the close. The coroutine lambda has no captures and takes everything
// as parameters: those are copied into its frame and survive the first suspension, while captures
// would vanish with the temporary lambda. Choosing the current workspace just closes the popover.
void WorkspaceWidget::choose(const Workspace &workspace)
{
    m_popover->close();
    if (m_current.workspaceID && *m_current.workspaceID == workspace.id)
        return;
    // Not tied to the popover or to this widget: the switch rebuilds the toolbar.
    [](AccountStore *account, QPointer<AppNavigation> navigation, Workspace workspace) -> QCoro::Task<> {
        auto switching = account->workspaces().switchWorkspace(std::move(workspace));
        const std::expected<void, ServerError> switched = co_await std::move(switching);
        // Only a failure is reported here. Navigation is held by a guarded pointer and may be gone
        // after the wait; the account store is a plain pointer and has to outlive the switch.
        if (!switched && navigation)
            navigation->setErrorMessage(switched.error().message);
    }(&m_account, &m_navigation, workspace);
}

void WorkspaceWidget::startCreating()
{
    m_popover->close();
    // The sheet belongs to the window, not to this widget. It deletes itself when closed, which
    // resets the guarded pointer, so creatingSheet() goes back to null. open() does not block, and
    // the code after it runs while the sheet is up.
    m_creating = new NewWorkspaceSheet(m_account, window());
    m_creating->setAttribute(Qt::WA_DeleteOnClose);
    m_creating->open();
}

void WorkspaceWidget::startJoining(const UserInvitation &invitation)
{
    // The invitation is a copy held by the clicked row, whose deletion waits for the event loop,
    // so it can still be read after the close.
    m_popover->close();
    m_joining = new JoinSheet(m_account, invitation, window());
    m_joining->setAttribute(Qt::WA_DeleteOnClose);
    m_joining->open();
}

void WorkspaceWidget::followSwitching()
{
    // With the button disabled, a user cannot open the popover and start a second switch while one
    // is running.
    m_button->setEnabled(!m_account.workspaces().switching());
}

PageWidget::PageWidget(AppNavigation &navigation, QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_button(new ToolbarWidgetButton(this))
{
    setObjectName(QStringLiteral("pageWidget"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    // The label is at most 520 wide; the button adds its padding of 8 at each side.
    m_button->setMaximumWidth(520 + 2 * 8);
    m_button->setToolTip(QStringLiteral("Search Everywhere (%1)").arg(doubleShiftText()));
    connect(m_button, &QAbstractButton::clicked, this, [this] { m_navigation.setSearching(SearchScope::all); });
    // Calls the two-argument show() below, which hides QWidget::show() in this class. It gives the
    // button a label before the window names a page.
    show(std::nullopt, std::nullopt);
}

void PageWidget::show(std::optional<SidebarArea> area, std::optional<PageTitle> page)
{
    // The window hands the toolbar every publication and layout change; most change nothing here.
    if (m_shown && m_area == area && m_page == page)
        return;
    // Without this flag the constructor's call, with both values empty, would equal the initial
    // members and return early, leaving the button without a label.
    m_shown = true;
    m_area = area;
    m_page = page;
    QHBoxLayout *label = m_button->label();
    while (QLayoutItem *item = label->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden now: a label waiting for deletion would still be drawn under the new one.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_title = page ? page->title : area ? title(*area) : QStringLiteral("Workspace");
    label->setSpacing(7);
    // The icon follows the area alone, even when the title comes from the page. A page without an
    // area therefore shows its own title beside the fallback icon.
    auto *icon = new SymbolView(area ? symbolName(*area) : QStringLiteral("person.2"), 12, 12,
                                [] { return currentChrome().ink2; });
    icon->setObjectName(QStringLiteral("pageIcon"));
    m_button->addToLabel(icon);
    auto *titleLabel = new ThemedLabel(m_title, MireloFont::ui(13, QFont::Medium), &ChromeColors<QColor>::ink, false);
    titleLabel->setObjectName(QStringLiteral("pageTitle"));
    m_button->addToLabel(titleLabel);
    // Only the subtitle stretches and elides, so when the button reaches its limit of 536 the
    // subtitle gives way before the title. Cutting in the middle keeps both its start and its end
    // readable.
    if (page && !page->subtitle.isEmpty()) {
        m_button->addToLabel(new ThemedLabel(QStringLiteral("/"), MireloFont::ui(13), &ChromeColors<QColor>::faint, false));
        auto *subtitle = new ElidedLabel(page->subtitle, MireloFont::ui(13), &ChromeColors<QColor>::ink2, Qt::ElideMiddle);
        subtitle->setObjectName(QStringLiteral("pageSubtitle"));
        m_button->addToLabel(subtitle, 1);
    }
    m_button->addToLabel(chevron());
    m_button->setAccessibleName(m_title + QStringLiteral(". Search Everywhere"));
}

// The search and settings handlers keep references to navigation and services, so both must
// outlive the toolbar.
MainToolbar::MainToolbar(Account account, AccountStore &accountStore, AppNavigation &navigation,
                         const WindowServices &services, QWidget *parent)
    : QWidget(parent)
    , m_workspace(new WorkspaceWidget(std::move(account), accountStore, navigation))
    , m_page(new PageWidget(navigation))
    , m_search(new ToolbarIconButton(QStringLiteral("magnifyingglass"),
                                     QStringLiteral("Search Everywhere (%1 or %2)")
                                         .arg(doubleShiftText(), keyText(searchEverywhereKeys)),
                                     QStringLiteral("Search Everywhere")))
    , m_settings(new ToolbarIconButton(QStringLiteral("gearshape"),
                                       QStringLiteral("Settings (%1)").arg(keyText(settingsKeys)),
                                       QStringLiteral("Settings")))
{
    setObjectName(QStringLiteral("mainToolbar"));
    setFixedHeight(40);
    auto *row = new QHBoxLayout(this);
    // The margins of 5 above and below leave 30 of the fixed height of 40 for the buttons.
    row->setContentsMargins(8, 5, 10, 5);
    row->setSpacing(2);
    row->addWidget(m_workspace);
    row->addWidget(m_page);
    // The stretch takes the free width, so search and settings stay at the trailing edge however
    // long the page's name is.
    row->addStretch(1);
    row->addWidget(m_search);
    row->addWidget(m_settings);
    connect(m_search, &QAbstractButton::clicked, this, [&navigation] { navigation.setSearching(SearchScope::all); });
    // The button is enabled only if there is a callback to run, so a click does not reach an empty
    // one. This is read once: a callback set later would not enable the button.
    m_settings->setEnabled(bool(services.openSettings));
    connect(m_settings, &QAbstractButton::clicked, this, [&services] { services.openSettings(); });
}

void MainToolbar::show(std::optional<SidebarArea> area, std::optional<PageTitle> page)
{
    m_page->show(area, std::move(page));
}

qreal groundGlowOpacity(bool dark)
{
    return dark ? 0.34 : 0.22;
}

void paintWindowGround(QPainter &painter, const QRectF &area, const std::optional<QString> &workspaceID)
{
    painter.fillRect(area, currentChrome().ground);
    QColor tint = workspaceColor(workspaceID);
    // The alpha is replaced after the colour is chosen, so each workspace's glow has the same
    // strength in a given scheme.
    tint.setAlphaF(groundGlowOpacity(ThemeChoice::shared().scheme() == ColorScheme::dark));
    // A 560 by 150 frame, squeezed to 0.45 of its height about its top edge, moved 40 left and 20 up.
    painter.save();
    // The move comes before the squeeze so that it counts in unscaled units; the other way round,
    // the 20 up would shrink to 9. For an area starting at 0,0 the frame covers -40 to 520 across
    // and -20 to 47.5 down, since 150 × 0.45 is 67.5.
    painter.translate(area.topLeft() + QPointF(-40, -20));
    painter.scale(1, 0.45);
    // The centre sits on the frame's top edge at half its width, which lands at 240,-20 in the
    // area. Only the lower half of the glow is drawn, and the squeeze turns its circle into a flat
    // ellipse.
    QRadialGradient glow(QPointF(280, 0), 300);
    glow.setColorAt(0, tint);
    glow.setColorAt(1, Qt::transparent);
    painter.fillRect(QRectF(0, 0, 560, 150), glow);
    // Undoes the move and the squeeze, so the caller can go on drawing in its own coordinates.
    painter.restore();
}

#include "moc_MainToolbar.cpp"
