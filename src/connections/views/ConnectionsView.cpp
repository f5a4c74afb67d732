/*
 * Shows the connections in one scrolling column of sections and swaps in the page of a single
 * provider when its details are asked for. Signals of the connections store, the folder store and
 * the account end in rebuild(), which empties the column and fills it again from what the stores
 * hold at that moment. Buttons that act on a connection change no widget themselves: they call the
 * store or open a sheet, and the change comes back as a signal. Only the work connection cards and
 * the knowledge base widget live through a rebuild, so they must leave the column before it is
 * cleared.
 */
#include "connections/views/ConnectionsView.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "app/AppStore.h"
#include "app/SidebarItem.h"
#include "connections/ConnectionsStore.h"
#include "connections/ProviderCopy.h"
#include "connections/views/ConnectionDetailView.h"
#include "connections/views/ConnectionWidgets.h"
#include "core/ExternalUrl.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/Paths.h"
#include "members/MembersStore.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/Marks.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Rules.h"
#include "ui/Symbols.h"
#include "connections/widgets/ConnectionSheets.h"
#include "work/widgets/WorkConnectionCard.h"
#include "work/WorkPins.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace v1 = mirelo::v1;
namespace W = ConnectionWidgets;

namespace {

// The rows appear in this order. rebuild() draws a rule under each host but Bitbucket, so
// Bitbucket has to stay last for the rules to fall between the rows.
constexpr v1::Provider codeHosts[] = {v1::PROVIDER_GITHUB, v1::PROVIDER_GITLAB, v1::PROVIDER_BITBUCKET};

// The small folder symbol in front of a local repository.
class FolderSymbol : public QWidget
{
public:
    FolderSymbol() { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, QStringLiteral("folder"), QRectF(rect()).adjusted(1, 1, -1, -1), currentChrome().muted);
    }
};

bool isConnectedOrNeedsAction(const std::optional<v1::Connection> &connection)
{
    return connection
        && (connection->state() == v1::CONNECTION_STATE_CONNECTED
            || connection->state() == v1::CONNECTION_STATE_ACTION_REQUIRED);
}

} // namespace

ConnectionsView::ConnectionsView(AccountStore &account, ConnectionsStore &connections, AppStore *store,
                                 WorkPinsStore *pins, MembersStore *members, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_connections(connections)
    , m_store(store)
    , m_pins(pins)
    , m_members(members)
    , m_list(new QWidget)
    , m_scroll(new QScrollArea)
    , m_column(new QVBoxLayout)
    , m_place(m_scroll)
{
    setObjectName(QStringLiteral("connectionsView"));
    m_heading.setTitle(PageTitle{QStringLiteral("Connections"), QString()});
    // showDetails() casts layout() back to QStackedLayout, so the stack has to remain this
    // widget's own layout. The list stays in it for good, and a provider's page comes and goes
    // beside it.
    auto *stack = new QStackedLayout(this);
    auto *listFrame = new QVBoxLayout(m_list);
    listFrame->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(28);
    listFrame->addWidget(centredScrollingColumn(m_column, 760, QMargins(32, 32, 32, 32), m_scroll));
    stack->addWidget(m_list);

    for (const auto changed : {&ConnectionsStore::connectionsChanged, &ConnectionsStore::slackChanged,
                               &ConnectionsStore::canManageChanged, &ConnectionsStore::messageChanged,
                               &ConnectionsStore::flowChanged, &ConnectionsStore::workChanged})
        connect(&connections, changed, this, &ConnectionsView::rebuild);
    if (store)
        connect(&store->folderStore(), &FolderStore::workspaceFoldersChanged, this, &ConnectionsView::rebuild);
    connect(&account, &AccountStore::stateChanged, this, &ConnectionsView::followAccount);
    // Remembers the account the page starts with, so that a first stateChanged with the same
    // account only rebuilds and does not count as a switch.
    if (const Account *signedIn = account.account())
        m_shownAccount = *signedIn;
    followTheme(this);
    rebuild();
}

PageHeading *ConnectionsView::pageHeading()
{
    return &m_heading;
}

// std::exchange sets the flag and gives its old value, so only the first show asks the server;
// later shows rely on followAccount() and the store's signals.
void ConnectionsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page shows what the server says now, not what the store read at some earlier point.
    if (!std::exchange(m_refreshed, true))
        m_connections.refresh();
}

// An equal account gives a rebuild alone, and a changed one adds a refresh from the server. A
// provider's page is closed only when the workspace differs: another difference keeps it open,
// while signing out turns a set workspace id into none and closes it.
void ConnectionsView::followAccount()
{
    const Account *signedIn = m_account.account();
    const std::optional<Account> now = signedIn ? std::optional<Account>(*signedIn) : std::nullopt;
    if (now == m_shownAccount) {
        rebuild();
        return;
    }
    // The old workspace has to be read before m_shownAccount is overwritten, or the comparison
    // below would never see a difference.
    const std::optional<QString> before = m_shownAccount ? m_shownAccount->workspaceID : std::nullopt;
    m_shownAccount = now;
    // Another workspace has other connections: its page of one provider would be the wrong one.
    if ((now ? now->workspaceID : std::nullopt) != before)
        showDetails(std::nullopt);
    rebuild();
    m_connections.refresh();
}

// A provider opens its page in place of the one shown before, and no value returns to the list.
// Asking for what is already shown does nothing, so a page that is open keeps its state. The title
// at the end follows m_detailView, which therefore has to be up to date by then.
void ConnectionsView::showDetails(std::optional<v1::Provider> provider)
{
    if (provider == m_details)
        return;
    m_details = provider;
    auto *stack = static_cast<QStackedLayout *>(layout());
    if (m_detailView) {
        stack->removeWidget(m_detailView);
        // backRequested arrives from this very view, so deleting it on the spot would destroy the
        // sender during its own signal. It leaves the stack first, since it exists until the event
        // loop runs again.
        m_detailView->deleteLater();
        m_detailView = nullptr;
    }
    if (provider) {
        m_detailView = new ConnectionDetailView(m_account, m_connections, *provider, m_members);
        connect(m_detailView, &ConnectionDetailView::backRequested, this, [this] { showDetails(std::nullopt); });
        connect(m_detailView, &ConnectionDetailView::disconnectRequested, this, &ConnectionsView::confirmDisconnect);
        stack->addWidget(m_detailView);
        stack->setCurrentWidget(m_detailView);
    } else {
        stack->setCurrentWidget(m_list);
    }
    // The window reads this page's heading: it names whichever of the two is on screen.
    m_heading.setTitle(m_detailView ? m_detailView->pageHeading()->title()
                                    : std::optional<PageTitle>(PageTitle{QStringLiteral("Connections"), QString()}));
}

// Finds the row by the object name that providerRow() gives it, or returns null when the list has
// none for this provider. The next rebuild() replaces the rows, so the result must not be kept.
QWidget *ConnectionsView::row(v1::Provider provider) const
{
    return m_list->findChild<QWidget *>(QStringLiteral("providerRow-%1").arg(int(provider)));
}

// Everything else is made anew from the stores, which saves tracking which part a signal touched.
// The sections are appended in the order of the calls, so moving a call moves its section on the
// page.
void ConnectionsView::rebuild()
{
    // The store changes under the reader (a connect's end, an unlink, a refresh): the page keeps its place.
    const ScrollPlace::Hold kept = m_place.hold();
    // Out of the layout before it is cleared; workConnections() puts back the ones still listed.
    for (WorkConnectionCard *card : std::as_const(m_cards))
        card->setParent(nullptr);
    // The same holds for the knowledge base widget: clear() deletes a section together with its
    // children, so the widget would go with the old section while m_knowledge still pointed at it.
    // addKnowledgeBase() puts it back below.
    if (m_knowledge)
        m_knowledge->setParent(nullptr);
    W::clear(m_column);

    auto *intro = new QVBoxLayout;
    intro->setSpacing(6);
    intro->addWidget(W::title(QStringLiteral("Connections"), 20));
    intro->addWidget(W::text(QStringLiteral("Every connection is optional. %1 needs no connection: the local "
                                            "repositories on this computer already make reviews. A repository connection "
                                            "adds pull requests and merge requests. A work connection adds tickets and "
                                            "issues. A knowledge base adds pages and notes.")
                                 .arg(W::workspaceName(m_account, QStringLiteral("A workspace"))),
                             13, &ChromeColors<QColor>::ink2));
    m_column->addLayout(intro);
    if (const std::optional<ConnectionsStore::Message> &message = m_connections.message()) {
        auto *banner = new MessageBanner(message->text, message->isError);
        banner->setObjectName(QStringLiteral("connectionsBanner"));
        m_column->addWidget(banner);
    }

    QWidget *addWork = nullptr;
    // Adding needs both the right to manage and at least one provider on offer; otherwise addWork
    // stays null and section() shows no button.
    if (m_connections.canManage() && !m_connections.workAvailable().empty()) {
        auto *button = new StyledButton(QStringLiteral("Add Connection"), ButtonKind::secondary, 28);
        button->setObjectName(QStringLiteral("addWorkConnection"));
        // The button owns the menu, so both end with the next rebuild. popup() returns at once and
        // opens the menu at the button's lower left, the point (0, height) in the button's own
        // coordinates.
        auto *menu = new QMenu(button);
        for (const v1::Provider provider : m_connections.workAvailable()) {
            QAction *item = menu->addAction(ConnectionLabels::provider(provider) + QStringLiteral("…"));
            connect(item, &QAction::triggered, this, [this, provider] { m_connections.beginAddConnection(provider); });
        }
        styleMenu(menu);
        connect(button, &QAbstractButton::clicked, menu,
                [menu, button] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
        addWork = button;
    }
    m_column->addWidget(section(QStringLiteral("Work connections"),
                                QStringLiteral("Jira and Linear: the tickets and issues your account can read."), addWork,
                                workConnections()));

    auto *slack = new ConnectionCard(10, QMargins());
    slack->column()->addWidget(providerRow(v1::PROVIDER_SLACK, m_connections.slack()));
    m_column->addWidget(section(QStringLiteral("Messages"),
                                QStringLiteral("Slack: where Notify sends the short messages that you approve, as you."),
                                nullptr, slack));

    auto *hosts = new QWidget;
    auto *hostColumn = new QVBoxLayout(hosts);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    hostColumn->setSpacing(8);
    auto *hostCard = new ConnectionCard(10, QMargins());
    for (const v1::Provider provider : codeHosts) {
        hostCard->column()->addWidget(providerRow(provider, m_connections.connection(provider)));
        if (provider != v1::PROVIDER_BITBUCKET)
            hostCard->column()->addWidget(new Rule(Qt::Horizontal));
    }
    hostColumn->addWidget(hostCard);
    hostColumn->addWidget(W::text(QStringLiteral("Signing in to Mirelo with GitHub gives Mirelo no access to your "
                                                 "repositories. Mirelo only reads; it never writes code, comments, "
                                                 "approves or merges."),
                                  12, &ChromeColors<QColor>::muted));
    QWidget *track = nullptr;
    if (std::ranges::any_of(m_connections.connections(),
                            [](const v1::Connection &connection) { return connection.link_state() == v1::LINK_STATE_LINKED; })) {
        auto *button = new StyledButton(QStringLiteral("Track Repositories…"), ButtonKind::secondary, 28);
        button->setObjectName(QStringLiteral("trackRepositories"));
        connect(button, &QAbstractButton::clicked, this, [this] { m_connections.setFlow(FlowSteps::Track{}); });
        track = button;
    }
    m_column->addWidget(section(QStringLiteral("Repository connections"),
                                QStringLiteral("GitHub, GitLab and Bitbucket: the pull requests and merge requests your "
                                               "account can read."),
                                track, hosts));

    QWidget *addFolders = nullptr;
    if (m_store) {
        auto *button = new StyledButton(QStringLiteral("Add Local Repositories…"), ButtonKind::secondary, 28);
        button->setObjectName(QStringLiteral("addLocalRepositories"));
        // The closure keeps a plain pointer, which holds because the store is also the
        // connection's context object: when the store ends, the connection ends with it and a
        // click does nothing.
        AppStore *store = m_store;
        connect(button, &QAbstractButton::clicked, store, [store] { store->folderStore().chooseFolders(false); });
        addFolders = button;
    }
    m_column->addWidget(section(QStringLiteral("Local repositories"),
                                QStringLiteral("The Git repositories on this computer. They need no connection."),
                                addFolders, localRepositories()));
    addKnowledgeBase();
    // Takes up the spare height, so that a short page keeps its sections together at the top.
    m_column->addStretch(1);
}

// The page takes over `content` and deletes the widget it had, so `content` must not be the one
// already set. Null removes the section, and an empty `add` leaves it without a button.
void ConnectionsView::setKnowledgeBase(QWidget *content, std::function<void()> add)
{
    delete m_knowledge;
    m_knowledge = content;
    m_addKnowledge = std::move(add);
    rebuild();
}

void ConnectionsView::addKnowledgeBase()
{
    if (!m_knowledge)
        return;
    QWidget *add = nullptr;
    if (m_addKnowledge) {
        auto *button = new StyledButton(QStringLiteral("Add a knowledge base…"), ButtonKind::secondary, 28);
        button->setObjectName(QStringLiteral("addKnowledgeBase"));
        connect(button, &QAbstractButton::clicked, this, [this] { m_addKnowledge(); });
        add = button;
    }
    m_column->addWidget(section(QStringLiteral("Knowledge base"),
                                QStringLiteral("Confluence, Notion and Markdown vaults on this computer."), add,
                                m_knowledge));
}

// Returns a box without a parent that owns what it is given: adding `content` and `accessory` to
// its layouts makes them its children, also when they sat in an earlier box. `accessory` may be
// null, `content` may not. The words take the stretch, which pushes the accessory to the far end.
QWidget *ConnectionsView::section(const QString &title, const QString &detail, QWidget *accessory, QWidget *content)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *words = new QVBoxLayout;
    words->setSpacing(4);
    auto *heading = W::title(title, 15);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    words->addWidget(heading);
    words->addWidget(W::text(detail, 13, &ChromeColors<QColor>::ink2));
    header->addLayout(words, 1);
    header->addSpacing(12);
    if (accessory)
        header->addWidget(accessory, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(content);
    return box;
}

// providerRow() picks the chip's style by comparing this text, so a changed wording has to be
// changed there as well. The member's own link counts too: a provider in the connected state whose
// link needs action reads "Action required", not "Connected".
QString ConnectionsView::chipText(const std::optional<v1::Connection> &connection)
{
    if (!connection)
        return QStringLiteral("Not available");
    switch (connection->state()) {
    case v1::CONNECTION_STATE_NOT_CONNECTED: return QStringLiteral("Not connected");
    case v1::CONNECTION_STATE_CONNECTED:
        return int(connection->link_state()) == v1::LINK_STATE_ACTION_REQUIRED ? QStringLiteral("Action required")
                                                                             : QStringLiteral("Connected");
    case v1::CONNECTION_STATE_ACTION_REQUIRED: return QStringLiteral("Action required");
    default: return QStringLiteral("Not available");
    }
}

// An empty result means that the row gets no line under the name. The "connected by" part is added
// only when the server names someone; for an account "acme" without it, the line ends at "acme".
QString ConnectionsView::detailLine(v1::Provider provider, const std::optional<v1::Connection> &connection)
{
    if (!connection)
        return QString();
    switch (connection->state()) {
    case v1::CONNECTION_STATE_NOT_CONNECTED: return providerCopy(provider).summary;
    case v1::CONNECTION_STATE_CONNECTED:
    case v1::CONNECTION_STATE_ACTION_REQUIRED: {
        QString line = choiceNounTitle(provider) + QStringLiteral(" ") + QString::fromStdString(connection->account());
        if (!connection->connected_by().empty())
            line += QStringLiteral(" · connected by ") + QString::fromStdString(connection->connected_by());
        return line;
    }
    default:
        return QStringLiteral("This Mirelo server has no %1 credentials.").arg(ConnectionLabels::provider(provider));
    }
}

// Builds one row from left to right: mark, words, actions. The connection's state and the member's
// link state are separate values and are asked separately. With the state connected and the link
// needing action, the row has an "Action required" chip, the line in the danger colour about
// linking again and a "Link Account…" button, but no "Reconnect…", which depends on the first
// state.
QWidget *ConnectionsView::providerRow(v1::Provider provider, const std::optional<v1::Connection> &connection)
{
    const QString name = ConnectionLabels::provider(provider);
    const bool slack = int(provider) == v1::PROVIDER_SLACK;
    const bool canManage = m_connections.canManage();
    auto *rowWidget = new QWidget;
    rowWidget->setObjectName(QStringLiteral("providerRow-%1").arg(int(provider)));
    auto *line = new QHBoxLayout(rowWidget);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(12);
    auto *mark = providerMark(provider, 20);
    mark->setContentsMargins(0, 2, 0, 0);
    line->addWidget(mark, 0, Qt::AlignTop);

    auto *words = new QVBoxLayout;
    words->setSpacing(4);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(W::text(name, 13.5, &ChromeColors<QColor>::ink, false, QFont::DemiBold));
    ChipStyle ChipStyles<QColor>::*style = &ChipStyles<QColor>::context;
    const QString chip = chipText(connection);
    if (chip == QLatin1StringView("Connected"))
        style = &ChipStyles<QColor>::ok;
    else if (chip == QLatin1StringView("Action required"))
        style = &ChipStyles<QColor>::action;
    heading->addWidget(W::chip(chip, style));
    heading->addStretch(1);
    words->addLayout(heading);
    // A provider this server does not offer has nothing to add under its name: no empty line either.
    if (const QString detail = detailLine(provider, connection); !detail.isEmpty())
        words->addWidget(W::text(detail, 12, &ChromeColors<QColor>::muted));
    const int state = connection ? int(connection->state()) : 0;
    if (state == v1::CONNECTION_STATE_CONNECTED || state == v1::CONNECTION_STATE_ACTION_REQUIRED) {
        switch (connection->link_state()) {
        case v1::LINK_STATE_LINKED:
            words->addWidget(W::text(QStringLiteral("Your account: ") + QString::fromStdString(connection->linked_login()),
                                     12, &ChromeColors<QColor>::ink2));
            break;
        case v1::LINK_STATE_ACTION_REQUIRED:
            words->addWidget(W::text(QStringLiteral("Your %1 account needs to be linked again.").arg(name), 12,
                                     &ChromeColors<QColor>::danger));
            break;
        default:
            words->addWidget(W::text(slack ? QStringLiteral("Link your own Slack account, so that Notify sends your "
                                                            "messages as you.")
                                           : QStringLiteral("Link your own %1 account to see the %2 you can read.")
                                                 .arg(name, int(provider) == v1::PROVIDER_LINEAR
                                                                ? QStringLiteral("issues")
                                                                : QStringLiteral("repositories")),
                                     12, &ChromeColors<QColor>::ink2));
            break;
        }
    }
    words->addStretch(1);
    line->addLayout(words, 1);
    line->addSpacing(12);

    // The buttons sit in a widget of their own so that a single setEnabled() at the end can switch
    // off all of them.
    auto *actions = new QWidget;
    actions->setObjectName(QStringLiteral("actions"));
    auto *column = new QVBoxLayout(actions);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignTop | Qt::AlignRight);
    const auto add = [column](StyledButton *button) { column->addWidget(button, 0, Qt::AlignRight); };
    const auto details = [this, provider, add] {
        auto *button = new StyledButton(QStringLiteral("Details…"), ButtonKind::secondary);
        connect(button, &QAbstractButton::clicked, this, [this, provider] { showDetails(provider); });
        add(button);
    };
    // Takes in a missing connection and states other than the three handled below. Nothing can be
    // started from here, but a connection with a connected_at time still has a page to open.
    // Slack's row offers no such page, here or in the last branch.
    if (!connection || (connection->state() != v1::CONNECTION_STATE_NOT_CONNECTED
                        && !isConnectedOrNeedsAction(connection))) {
        if (connection && connection->has_connected_at() && !slack)
            details();
    } else if (connection->state() == v1::CONNECTION_STATE_NOT_CONNECTED) {
        auto *button = new StyledButton(QStringLiteral("Connect…"), ButtonKind::primary);
        connect(button, &QAbstractButton::clicked, this, [this, provider] { m_connections.beginConnect(provider); });
        add(button);
    } else {
        if (connection->state() == v1::CONNECTION_STATE_ACTION_REQUIRED && canManage) {
            auto *button = new StyledButton(QStringLiteral("Reconnect…"), ButtonKind::primary);
            connect(button, &QAbstractButton::clicked, this, [this, provider] { m_connections.beginConnect(provider); });
            add(button);
        }
        // Linking concerns the member's own account, so this choice does not look at canManage,
        // unlike reconnecting, managing access and disconnecting.
        if (int(connection->link_state()) == v1::LINK_STATE_LINKED) {
            auto *button = new StyledButton(QStringLiteral("Unlink…"), ButtonKind::secondary);
            const QString login = QString::fromStdString(connection->linked_login());
            connect(button, &QAbstractButton::clicked, this, [this, provider, login] { confirmUnlink(provider, login); });
            add(button);
        } else {
            auto *button = new StyledButton(QStringLiteral("Link Account…"), ButtonKind::primary);
            connect(button, &QAbstractButton::clicked, this, [this, provider] { m_connections.link(provider, QString()); });
            add(button);
        }
        const QString manage = QString::fromStdString(connection->manage_url());
        // The address comes from the connection's data. Strict parsing makes a malformed one
        // invalid instead of mending it, and an address that does not pass the check gives no link
        // at all.
        if (canManage && isOpenableExternalUrl(QUrl(manage, QUrl::StrictMode))) {
            auto *link = new LinkButton(ConnectionLabels::manageAccess(provider));
            connect(link, &QAbstractButton::clicked, this, [this, manage] { openExternalUrl(manage, this); });
            column->addWidget(link, 0, Qt::AlignRight);
        }
        if (!slack)
            details();
        if (canManage) {
            auto *button = new StyledButton(QStringLiteral("Disconnect…"), ButtonKind::quietDestructive);
            connect(button, &QAbstractButton::clicked, this, [this, provider] { confirmDisconnect(provider); });
            add(button);
        }
    }
    // While the provider's page is open in the browser, nothing else of that provider starts.
    const std::optional<FlowStep> &flow = m_connections.flow();
    // get_if gives null for a step other than Waiting, so the actions are disabled only for the
    // provider being waited for. flowChanged leads to a new rebuild, which enables them again once
    // the wait is over.
    const auto *waiting = flow ? std::get_if<FlowSteps::Waiting>(&*flow) : nullptr;
    actions->setEnabled(!waiting || int(waiting->provider) != int(provider));
    line->addWidget(actions, 0, Qt::AlignTop);
    return rowWidget;
}

// Cards are matched to connections by id and reused, so a card keeps its own state over a rebuild.
// With cards for a and b and a new list of b and c, b is updated, c is created, and a is left in
// `previous` and deleted at the end.
QWidget *ConnectionsView::workConnections()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const std::vector<v1::Connection> &work = m_connections.work();
    QHash<QString, WorkConnectionCard *> previous = std::exchange(m_cards, {});
    if (work.empty()) {
        auto *card = new ConnectionCard(10, QMargins(14, 14, 14, 14));
        // An empty list has two meanings: with workWorkspace() set, the list was read and has
        // nothing in it; without it, the answer is still to come.
        card->column()->addWidget(W::text(m_connections.workWorkspace() ? QStringLiteral("No work connections yet.")
                                                                        : QStringLiteral("Loading the work connections…"),
                                          13, &ChromeColors<QColor>::muted));
        column->addWidget(card);
    }
    for (const v1::Connection &connection : work) {
        const QString id = QString::fromStdString(connection.id());
        WorkConnectionCard *card = previous.take(id);
        if (card) {
            card->setConnection(connection);
        } else {
            card = new WorkConnectionCard(m_account, m_connections, m_pins, connection);
            connect(card, &WorkConnectionCard::browseRequested, this, [this](const QString &shown) {
                if (m_store)
                    m_store->selectionStore().setSelection(SidebarItem{SidebarItem::WorkConnection{shown}});
            });
        }
        m_cards.insert(id, card);
        column->addWidget(card);
        // Losing its parent in rebuild() hid a reused card. It must be in the layout by now: shown
        // without a parent, it would open as a window of its own.
        card->show();
    }
    // These have had no parent since rebuild() detached them, so no box would delete them along
    // with itself.
    for (WorkConnectionCard *gone : std::as_const(previous))
        gone->deleteLater();
    return box;
}

QWidget *ConnectionsView::localRepositories()
{
    auto *card = new ConnectionCard(10, QMargins());
    const QList<LocalFolder> folders = m_store ? m_store->folderStore().folders() : QList<LocalFolder>();
    if (folders.isEmpty()) {
        auto *empty = W::text(QStringLiteral("No local repositories yet."), 13, &ChromeColors<QColor>::muted);
        empty->setContentsMargins(14, 14, 14, 14);
        card->column()->addWidget(empty);
    }
    for (const LocalFolder &folder : folders) {
        auto *line = new QWidget;
        line->setMinimumHeight(40);
        auto *cells = new QHBoxLayout(line);
        cells->setContentsMargins(14, 0, 14, 0);
        cells->setSpacing(10);
        cells->addWidget(new FolderSymbol);
        // The folder's address ends in "/", which would leave its name empty.
        const QFileInfo info(PathText::shown(folder.path()));
        // For /home/me/code/app the name is "app", and the muted text beside it is the shortened
        // form of /home/me/code, elided in the middle when space is short.
        cells->addWidget(new ThemedLabel(info.fileName(), MireloFont::mono(12), &ChromeColors<QColor>::ink, false));
        auto *parent = new ElidedLabel(Paths::abbreviatedPath(info.path()), MireloFont::ui(12), &ChromeColors<QColor>::muted,
                                       Qt::ElideMiddle);
        cells->addWidget(parent, 1);
        // The disk is asked at each rebuild, with the path's encoded form and not the one made for
        // display. A folder that vanishes later gets its chip with the next rebuild.
        if (!PathBytes::exists(PathText::encoded(folder.path()))) {
            auto *missing = W::chip(QStringLiteral("Missing"), &ChipStyles<QColor>::context);
            missing->setToolTip(QStringLiteral("This folder was moved or deleted."));
            cells->addWidget(missing);
        }
        cells->addSpacing(8);
        card->column()->addWidget(line);
        if (folder.url != folders.last().url)
            card->column()->addWidget(new Rule(Qt::Horizontal));
    }
    return card;
}

// Both the row's button and the provider page's signal lead here. The sheet belongs to the window
// and not to the row, because a rebuild deletes the row while the sheet may still be open.
void ConnectionsView::confirmDisconnect(v1::Provider provider)
{
    const Account *signedIn = m_account.account();
    auto *sheet = new ConfirmSheet(
        disconnectConfirmation(m_connections, provider, signedIn ? signedIn->workspaceName : std::nullopt), window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

// Receives the login that the row was built with, so the question is about the account the member
// saw.
void ConnectionsView::confirmUnlink(v1::Provider provider, const QString &login)
{
    auto *sheet = new ConfirmSheet(unlinkConfirmation(m_connections, provider, login), window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

#include "moc_ConnectionsView.cpp"
