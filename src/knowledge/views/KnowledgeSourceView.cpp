/*
 * Turns the state of the vault, connection and account stores into one content widget at a time.
 * choose runs at construction and again when the vaults or the knowledge connections change; it
 * works out the case and hands a new widget to showContent, which retires the old one and takes
 * over the title. m_shown and m_key record what the content was built for, and every case but a
 * failed load checks m_shown before building, so that an unrelated store change does not throw
 * away an open reader. Loading is asked for apart from this: showEvent refreshes a vault source,
 * and followAccount, idle until the first showing, asks for the connections.
 */
#include "knowledge/views/KnowledgeSourceView.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"
#include "connections/ConnectionTitle.h"
#include "knowledge/VaultStore.h"
#include "knowledge/views/KnowledgeBrowseView.h"
#include "knowledge/views/KnowledgePageView.h"
#include "knowledge/views/KnowledgeSettingsView.h"
#include "knowledge/views/KnowledgeVaultCard.h"
#include "knowledge/views/RenameKnowledgeConnectionSheet.h"
#include "shell/AppNavigation.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/ScrollingColumn.h"
#include "work/widgets/WorkConnectionCard.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <QAbstractButton>
#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

// A state box or an indicator, padded and centred in the page.
QWidget *centred(QWidget *inside)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    // The spare height is split one part above to two below, so the widget sits higher than the
    // middle: of 300 spare pixels, 100 go above it and 200 below.
    column->addStretch(1);
    column->addWidget(inside, 0, Qt::AlignHCenter);
    column->addStretch(2);
    // The page has no parent yet. showContent puts it in the view's layout, which makes the view
    // its owner.
    return page;
}

} // namespace

KnowledgeSourceView::KnowledgeSourceView(KnowledgeStores stores, KnowledgeSource source, std::optional<QString> pageID,
                                         QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_source(std::move(source))
    , m_pageID(std::move(pageID))
{
    setObjectName(QStringLiteral("knowledgeSourceView"));
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    connect(&m_stores.vaults, &VaultStore::vaultsChanged, this, &KnowledgeSourceView::choose);
    connect(&m_stores.connections, &ConnectionsStore::knowledgeChanged, this, &KnowledgeSourceView::choose);
    connect(&m_stores.account, &AccountStore::stateChanged, this, &KnowledgeSourceView::followAccount);
    // Must come after the frame is set, since showContent adds to layout(). Running it here gives
    // the view content before it is first shown, if only the spinner.
    choose();
}

void KnowledgeSourceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The vault's folder is looked at again at every showing: the page turns into the missing notice
    // if it went, and back into the reader once it is there again.
    if (m_source.is<KnowledgeSource::Vault>())
        m_stores.vaults.refresh();
    // What follows is for the first showing only; the vault refresh above stays outside this guard
    // because a folder can go or return between showings.
    if (m_appeared)
        return;
    // Set before the call, because followAccount returns at once while the view has not appeared.
    m_appeared = true;
    followAccount();
}

void KnowledgeSourceView::followAccount()
{
    const Account *account = m_stores.account.account();
    const std::optional<Account> current = account ? std::optional(*account) : std::nullopt;
    // A state change that leaves the same account signed in stops here, so it asks for nothing
    // again.
    if (!m_appeared || m_watchedAccount == current)
        return;
    m_watchedAccount = current;
    // A vault needs nothing from the connections store, and a store that already has a knowledge
    // workspace is not asked again from here.
    if (m_source.is<KnowledgeSource::Connection>() && !m_stores.connections.knowledgeWorkspaceID())
        m_stores.connections.refreshKnowledge();
}

// Replaces the content whatever is shown now; callers decide beforehand whether a rebuild is
// needed. `key` is kept for their next comparison, and the view takes ownership of `content`.
void KnowledgeSourceView::showContent(Shown shown, QString key, QWidget *content)
{
    m_shown = shown;
    m_key = std::move(key);
    if (m_content) {
        layout()->removeWidget(m_content);
        // The old page remains a child of the view until the event loop deletes it, so it is
        // hidden now or it could still be painted beside the new one.
        m_content->hide();
        // Deletion waits because this call may come from a button inside the old page, such as Try
        // Again; deleting at once would destroy the button during its own click.
        m_content->deleteLater();
    }
    m_content = content;
    layout()->addWidget(m_content);
    // A page given the focus passes it to a reader that takes it.
    setFocusProxy(m_content->focusProxy() ? m_content.data() : nullptr);
    // The page's title is that of what it shows, unless it names a connection to reconnect.
    if (auto *headed = dynamic_cast<HeadedPage *>(content)) {
        PageHeading *heading = headed->pageHeading();
        m_heading.setTitle(heading->title());
        // The content's heading is the sender, so the connection ends when that heading is
        // destroyed and the captured pointer is not used afterwards.
        connect(heading, &PageHeading::titleChanged, this, [this, heading] { m_heading.setTitle(heading->title()); });
    } else if (shown != Shown::reconnect) {
        // choose sets the reconnect title just before it calls here; clearing it in that case
        // would wipe it.
        m_heading.setTitle(std::nullopt);
    }
}

// Tries the cases in order and returns at the first that fits. A vault is settled completely in
// the first half; the rest deals with connections alone.
void KnowledgeSourceView::choose()
{
    // Click handlers copy this lambda, since they outlive the call. `reader` below captures by
    // reference and is therefore only to be called before choose returns.
    const auto select = [this](SidebarItem item) { m_stores.navigation.setSelection(std::move(item)); };
    const auto reader = [&](QString title, QString detail, std::optional<v1::Provider> provider) -> QWidget * {
        if (m_pageID)
            return new KnowledgePageView(KnowledgePageView::Stores{m_stores.navigation, m_stores.account, m_stores.connections,
                                                                   m_stores.pins, &m_stores.vaults.listings()},
                                         m_source, *m_pageID, std::move(title), provider);
        // Both stay empty unless a container is selected in the sidebar. The selection is read as
        // the browser is built; a change of selection alone does not run this again.
        QString parentID;
        QString parentTitle;
        if (const std::optional<SidebarItem> &selection = m_stores.navigation.selection()) {
            if (const auto *container = selection->as<SidebarItem::KnowledgeContainer>()) {
                parentID = container->id;
                parentTitle = container->title;
            }
        }
        return new KnowledgeBrowseView(KnowledgeBrowseView::Stores{m_stores.navigation, m_stores.account, m_stores.connections,
                                                                   &m_stores.vaults.listings()},
                                       m_source, parentID, KnowledgeBrowseView::Shown{std::move(title), std::move(detail), provider, parentTitle});
    };

    if (const auto *vaultSource = std::get_if<KnowledgeSource::Vault>(&m_source.value)) {
        const QList<KnowledgeVault> &vaults = m_stores.vaults.vaults();
        const auto vault = std::ranges::find_if(vaults, [&](const KnowledgeVault &v) { return v.url == vaultSource->folder; });
        if (vault == vaults.end()) {
            if (m_shown == Shown::vaultGone && m_content)
                return;
            auto *add = new StyledButton(QStringLiteral("Add Vault…"), ButtonKind::secondary, 28);
            connect(add, &QAbstractButton::clicked, this, [select] { select(SidebarItem{SidebarItem::AddKnowledge{}}); });
            showContent(Shown::vaultGone, {}, centred(new EmptyStateView(QStringLiteral("This vault is no longer added"),
                                                                  QStringLiteral("Add its folder again to read its notes."), {add})));
            return;
        }
        // A vault that is still listed but whose folder is gone keeps its place in the list, so it
        // gets its own page with its card instead of the notice above.
        if (vault->isMissing) {
            if (m_shown != Shown::vaultMissing || !m_content)
                showContent(Shown::vaultMissing, {}, missingVault(*vault));
            return;
        }
        // No key is compared: title and path both come from the folder, which is what the vault
        // was matched by. A refresh that finds the same folder keeps the open reader, while one
        // that follows the missing page builds a new one.
        if (m_shown != Shown::reader || !m_content)
            showContent(Shown::reader, {}, reader(folderName(vault->url), abbreviatedPath(vault->url), std::nullopt));
        return;
    }

    ConnectionsStore &connections = m_stores.connections;
    // Each path of the vault branch has returned, so a connection is expected here; std::get
    // throws if the source holds anything else.
    const QString id = std::get<KnowledgeSource::Connection>(m_source.value).id;
    const std::optional<v1::Connection> connection = connections.knowledgeConnection(id);
    if (!connection) {
        // The failure counts only when the connection is unknown. A connection the store still
        // holds goes on being shown even if a later load failed.
        if (connections.knowledgeIsCurrent() && connections.knowledgeFailure()) {
            // The callback outlives this call, so it captures a pointer; capturing `connections`
            // by value would mean copying the store.
            ConnectionsStore *store = &connections;
            // Built anew at every change, without a look at m_shown, so the banner carries the
            // message of the latest failure.
            showContent(Shown::loadFailed, *connections.knowledgeFailure(),
                 centred(new ErrorBanner(QStringLiteral("Mirelo could not load this knowledge base"), *connections.knowledgeFailure(),
                                         QStringLiteral("Try Again"), [store] { store->refreshKnowledge(); })));
        } else if (connections.knowledgeWorkspaceID()) {
            if (m_shown == Shown::connectionGone && m_content)
                return;
            auto *settings = new StyledButton(QStringLiteral("Knowledge Base Settings"), ButtonKind::secondary, 28);
            connect(settings, &QAbstractButton::clicked, this, [select] { select(SidebarItem{SidebarItem::Knowledge{}}); });
            showContent(Shown::connectionGone, {},
                 centred(new EmptyStateView(QStringLiteral("This connection no longer exists"),
                                            QStringLiteral("Knowledge Base settings lists the connections of this workspace."), {settings})));
        } else if (m_shown != Shown::loading || !m_content) {
            // m_shown is already `loading` before anything is built, so it is the test for missing
            // content that lets the first spinner in.
            showContent(Shown::loading, {}, centred(new BusySpinner));
        }
        return;
    }
    const QString title = connectionTitle(*connection);
    // Both are needed: a connected source whose link to the member's own account is missing or
    // broken goes to the reconnect page.
    if (connection->state() == v1::CONNECTION_STATE_CONNECTED && connection->link_state() == v1::LINK_STATE_LINKED) {
        // Only what the reader was given as text counts. Renaming "Docs" to "Team Docs" changes
        // the key and rebuilds the reader; a change to another field of the connection leaves the
        // reader and its state alone.
        const QString key = title + QLatin1Char('\n') + QString::fromStdString(connection->account());
        if (m_shown != Shown::reader || m_key != key || !m_content)
            showContent(Shown::reader, key, reader(title, QString::fromStdString(connection->account()), connection->provider()));
        return;
    }
    // Here the whole message is the key, since the card on the page is built from the connection:
    // a change in any field may alter what it should show.
    const QString key = QString::fromStdString(connection->SerializeAsString());
    if (m_shown != Shown::reconnect || m_key != key || !m_content) {
        m_heading.setTitle(PageTitle{title, QString()});
        showContent(Shown::reconnect, key, reconnectPage(*connection));
    }
}

QWidget *KnowledgeSourceView::missingVault(const KnowledgeVault &vault)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(16);
    column->addWidget(headingText(QStringLiteral("This vault was moved or deleted"), 20));
    column->addWidget(bodyText(QStringLiteral("If you moved the folder, remove its old location and add the new one. Your "
                                              "notes stay on this computer.")));
    column->addWidget(new KnowledgeVaultCard(m_stores, vault));
    auto *add = new StyledButton(QStringLiteral("Add Vault…"), ButtonKind::primary, 28);
    connect(add, &QAbstractButton::clicked, this,
            [this] { m_stores.navigation.setSelection(SidebarItem{SidebarItem::AddKnowledge{}}); });
    column->addWidget(add, 0, Qt::AlignLeft);
    column->addStretch(1);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("missingVault"));
    auto *frame = new QVBoxLayout(page);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(centredScrollingColumn(column, 680, QMargins(32, 32, 32, 32)));
    return page;
}

// Chooses the headline from the connection's own state first, then from the link's. If both
// require action, the page says that the connection needs to be reconnected, not the member's
// account; the last wording takes whatever is left.
QWidget *KnowledgeSourceView::reconnectPage(const v1::Connection &connection)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(16);
    const QString name = providerDisplayName(connection.provider());
    QString headline;
    if (connection.state() == v1::CONNECTION_STATE_ACTION_REQUIRED)
        headline = connectionTitle(connection) + QStringLiteral(" needs to be reconnected");
    else if (connection.link_state() == v1::LINK_STATE_ACTION_REQUIRED)
        headline = QStringLiteral("Reconnect your ") + name + QStringLiteral(" account");
    else
        headline = QStringLiteral("Link your ") + name + QStringLiteral(" account");
    auto *title = headingText(headline, 20);
    title->setObjectName(QStringLiteral("reconnectHeadline"));
    column->addWidget(title);
    column->addWidget(bodyText(QStringLiteral("Mirelo reads with your own account, so you see only the pages you can already open.")));
    column->addWidget(knowledgeConnectionCard(m_stores.account, m_stores.connections, connection));
    const ConnectionsStore &connections = m_stores.connections;
    const auto &response = connections.knowledgeResponse();
    // An absent or outdated response counts as not managing, so the notice is shown when in doubt.
    // The test of `response` must precede the read through it.
    const bool manages = connections.knowledgeIsCurrent() && response && response->can_manage();
    // Only a broken connection calls for a manager; a broken or missing link is something members
    // mend with their own account, so the notice is left out there.
    if (connection.state() == v1::CONNECTION_STATE_ACTION_REQUIRED && !manages)
        column->addWidget(new KnowledgeManagersNotice(m_stores));
    auto *settings = new LinkButton(QStringLiteral("Knowledge Base Settings"));
    connect(settings, &QAbstractButton::clicked, this,
            [this] { m_stores.navigation.setSelection(SidebarItem{SidebarItem::Knowledge{}}); });
    column->addWidget(settings, 0, Qt::AlignLeft);
    column->addStretch(1);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("reconnectPage"));
    auto *frame = new QVBoxLayout(page);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(centredScrollingColumn(column, 680, QMargins(32, 32, 32, 32)));
    return page;
}

#include "moc_KnowledgeSourceView.cpp"
