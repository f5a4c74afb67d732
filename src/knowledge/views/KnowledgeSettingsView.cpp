/*
 * Builds the knowledge settings page and the smaller section for the connections page, both around
 * a KnowledgeSourcesList. The list redraws itself whole from the stores when connections, vaults
 * or the account change, but requests data only once it has been shown, and again when the account
 * differs from the last one served. KnowledgeManagersNotice, which the list makes for those who
 * may not manage, follows the same pattern with the members store. Only the full page shows the
 * connections store's message, as a banner it swaps on each change.
 */
#include "knowledge/views/KnowledgeSettingsView.h"

#include "account/AccountStore.h"
#include "connections/ConnectionsStore.h"
#include "knowledge/VaultStore.h"
#include "knowledge/views/AddKnowledgeView.h"
#include "knowledge/views/KnowledgeVaultCard.h"
#include "knowledge/views/RenameKnowledgeConnectionSheet.h"
#include "members/MembersStore.h"
#include "shell/AppNavigation.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/ScrollingColumn.h"
#include "work/widgets/TicketComments.h"
#include "work/widgets/WorkConnectionCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QAbstractButton>

namespace v1 = mirelo::v1;

namespace {

// Muted text on a card: what a list shows when it has nothing.
QWidget *cardText(const QString &text)
{
    // Made without a parent; the layout the caller adds it to gives it one.
    auto *card = new RoundedFill(&ChromeColors<QColor>::surface, 8);
    auto *inset = new QVBoxLayout(card);
    inset->setContentsMargins(18, 16, 18, 16);
    inset->addWidget(bodyText(text, &ChromeColors<QColor>::muted));
    return card;
}

// A banner of the connections store's message: red for an error, a note otherwise.
class MessageBox : public QWidget
{
public:
    MessageBox(const QString &text, bool error)
        : m_error(error)
    {
        // The object name tells the two kinds apart from outside, as the text and colours do on
        // screen.
        setObjectName(error ? QStringLiteral("errorMessage") : QStringLiteral("noteMessage"));
        auto *inset = new QVBoxLayout(this);
        inset->setContentsMargins(12, 12, 12, 12);
        inset->addWidget(bodyText(text, error ? &ChromeColors<QColor>::danger : &ChromeColors<QColor>::ink2));
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colours are read at each paint and not kept, so a repaint after a theme change shows
        // the new ones. Only the kind of message is stored.
        const ChromeColors<QColor> &chrome = currentChrome();
        paintBox(painter, QRectF(rect()), 6, BoxLook{m_error ? chrome.dangerBackground : chrome.note, Qt::transparent, 0});
    }

private:
    bool m_error;
};

} // namespace

// Two layers: a fixed sentence, and below it m_status, a layout of its own, so that rebuild() can
// empty the member rows, spinner or error and leave the sentence standing.
KnowledgeManagersNotice::KnowledgeManagersNotice(const KnowledgeStores &stores, QWidget *parent)
    : QWidget(parent)
    , m_account(stores.account)
    , m_members(stores.members)
    , m_status(new QVBoxLayout)
{
    setObjectName(QStringLiteral("managersNotice"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(bodyText(QStringLiteral("Only the owner and administrators can add, rename or disconnect cloud "
                                              "knowledge bases. You can link or unlink your own account.")));
    m_status->setContentsMargins(0, 0, 0, 0);
    m_status->setSpacing(8);
    column->addLayout(m_status);
    connect(&m_account, &AccountStore::stateChanged, this, &KnowledgeManagersNotice::followAccount);
    // Without a members store the notice stays at its sentence: nothing is connected, loaded or
    // listed.
    if (m_members) {
        for (auto signal : {&MembersStore::workspaceChanged, &MembersStore::loadingChanged, &MembersStore::errorChanged})
            connect(m_members, signal, this, &KnowledgeManagersNotice::rebuild);
    }
    rebuild();
}

// Matches the rows on screen, as it is filled and cleared together with them; it is empty while
// the spinner or the error shows.
QStringList KnowledgeManagersNotice::listed() const
{
    return m_listed;
}

void KnowledgeManagersNotice::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show counts. Hiding and showing the notice again loads nothing, and account
    // changes arrive through the signal.
    if (m_shown)
        return;
    // Must be set before followAccount(), which loads nothing while it is false.
    m_shown = true;
    followAccount();
}

void KnowledgeManagersNotice::followAccount()
{
    // Another person or another workspace has other managers.
    const std::optional<Account> account = signedInAccount(m_account);
    if (m_shown && m_loadedFor != account) {
        // The list makes a new notice with every change of the knowledge answer: a load under way for the
        // same account serves them all, while a switch must read the new workspace.
        const bool first = !m_loadedFor;
        m_loadedFor = account;
        // A notice made while members are loading has first true and loading() true, so it waits
        // for that load. If the account then changes, first is false and load() runs even though
        // the earlier load has not ended.
        if (m_members && !(first && m_members->loading()))
            m_members->load();
    }
    rebuild();
}

// Shows one of three states: the managers when the loaded workspace is the account's, the error
// when a load failed and none is running, and otherwise a spinner. Called on account and members
// changes alike, so it must give the right state whatever order they arrive in.
void KnowledgeManagersNotice::rebuild()
{
    emptyLayout(m_status);
    m_listed.clear();
    if (!m_members)
        return;
    const std::optional<Account> account = signedInAccount(m_account);
    const std::optional<FullWorkspace> &workspace = m_members->workspace();
    // After a switch from workspace A to B the store may still hold A. The ids then differ, so A's
    // managers are not shown as B's. An account with no workspace matches nothing.
    if (workspace && account && account->workspaceID == workspace->id) {
        for (const FullWorkspace::Member &member : m_members->members()) {
            if (!MemberRules::isManagerRole(member.role))
                continue;
            const QString role = MemberRules::roleLabel(member.role);
            // A member Ana whose role is labelled Owner is kept as "Ana (Owner)".
            m_listed.append(member.user.name + QStringLiteral(" (") + role + QLatin1Char(')'));
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(new InitialsBadge(member.user.name, 22), 0, Qt::AlignVCenter);
            // A name is the server's text, never markup.
            auto *name = new ThemedLabel(member.user.name, MireloFont::ui(13), &ChromeColors<QColor>::ink, false);
            name->setTextFormat(Qt::PlainText);
            row->addWidget(name, 0, Qt::AlignVCenter);
            row->addWidget(new ThemedLabel(role, MireloFont::ui(12), &ChromeColors<QColor>::muted, false), 0, Qt::AlignVCenter);
            row->addStretch(1);
            m_status->addLayout(row);
        }
    } else if (const std::optional<QString> &error = m_members->error(); error && !m_members->loading()) {
        // The banner's button may be pressed after the store has gone, so the closure holds a
        // guarded pointer. While a retry runs, loading() hides the old error and the spinner takes
        // its place.
        const QPointer<MembersStore> members = m_members;
        m_status->addWidget(new ErrorBanner(QStringLiteral("Mirelo could not load the workspace members"), *error,
                                            QStringLiteral("Try Again"), [members] {
                                                if (members)
                                                    members->load();
                                            }));
    } else {
        m_status->addWidget(new BusySpinner, 0, Qt::AlignLeft);
    }
}

KnowledgeSourcesList::KnowledgeSourcesList(KnowledgeStores stores, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("knowledgeSourcesList"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    connect(&m_stores.connections, &ConnectionsStore::knowledgeChanged, this, &KnowledgeSourcesList::rebuild);
    connect(&m_stores.vaults, &VaultStore::vaultsChanged, this, &KnowledgeSourcesList::rebuild);
    connect(&m_stores.account, &AccountStore::stateChanged, this, &KnowledgeSourcesList::followAccount);
    // Draws what the stores already hold; asking for anything new waits for the first show.
    rebuild();
}

void KnowledgeSourcesList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    // Set first, or followAccount() would skip the refresh of the connections. Each later show
    // returns above, so the vaults are refreshed here once for each list.
    m_shown = true;
    followAccount();
    // The task is not awaited: what it changes reaches the list through vaultsChanged.
    m_stores.vaults.refresh();
}

void KnowledgeSourcesList::followAccount()
{
    // The whole account counts: another workspace of the same person reads its own list.
    const std::optional<Account> account = signedInAccount(m_stores.account);
    // A state change that leaves the account equal only redraws. Before the first show no account
    // is recorded, so that show still does the refresh.
    if (m_shown && m_refreshedFor != account) {
        m_refreshedFor = account;
        m_stores.connections.refreshKnowledge();
    }
    rebuild();
}

// Lays out the cloud part first, then the vaults. The vault part depends on neither account nor
// workspace, so it appears in every state of the cloud part.
void KnowledgeSourcesList::rebuild()
{
    emptyLayout(m_column);
    // These lists point at cards of the layout just emptied and must be cleared with it.
    m_vaultCards.clear();
    m_connectionCards.clear();
    ConnectionsStore &connections = m_stores.connections;
    const std::optional<Account> account = signedInAccount(m_stores.account);
    auto *cloudHeading = headingText(QStringLiteral("Cloud connections"), 15);
    cloudHeading->setAccessibleDescription(QStringLiteral("Heading"));
    m_column->addWidget(cloudHeading);
    m_column->addWidget(bodyText(QStringLiteral("Each member links their own account and reads the pages it can access. "
                                                "Mirelo reads pages when you open them; it does not keep copies.")));
    // Cloud connections belong to a workspace, so being signed out and having none chosen end in
    // the same note.
    if (!account || !account->workspaceID) {
        m_column->addWidget(new NoteBox(QStringLiteral("Choose a workspace in the workspace menu at the top left of the "
                                                       "window to connect Confluence or Notion. You can still read vaults on "
                                                       "this computer.")));
    } else {
        const bool current = connections.knowledgeIsCurrent();
        const std::optional<QString> &failure = connections.knowledgeFailure();
        // A failure counts only when it belongs to the current answer; one left from another
        // workspace stays hidden. The banner does not replace the list: connections already at
        // hand are still drawn below it.
        if (current && failure) {
            ConnectionsStore *store = &connections;
            auto *banner = new ErrorBanner(QStringLiteral("Mirelo could not load the knowledge bases"), *failure,
                                           QStringLiteral("Try Again"), [store] { store->refreshKnowledge(); });
            banner->setObjectName(QStringLiteral("errorBanner"));
            m_column->addWidget(banner);
        }
        if (!connections.knowledgeWorkspaceID()) {
            // With no list yet, either the banner or the placeholder shows, never both, so a
            // failed load does not look like one still running.
            if (!(current && failure))
                m_column->addWidget(new LoadingPlaceholder({0.62, 0.88, 0.4}));
        } else {
            const auto &response = connections.knowledgeResponse();
            // Managing needs a current answer that says so. With an old answer or none this is
            // false, and the managers notice shows until a current one grants it.
            const bool manages = current && response && response->can_manage();
            if (!manages)
                m_column->addWidget(new KnowledgeManagersNotice(m_stores));
            const std::vector<v1::Connection> list = connections.knowledgeConnections();
            // Only those who may manage are invited to add one; others get the bare statement.
            if (list.empty())
                m_column->addWidget(cardText(manages ? QStringLiteral("No cloud knowledge bases yet. Add Confluence or Notion to get started.")
                                                     : QStringLiteral("No cloud knowledge bases yet.")));
            for (const v1::Connection &connection : list) {
                // The card is kept as well as laid out, so the list can hand out its cards without
                // searching the layout.
                m_connectionCards.append(knowledgeConnectionCard(m_stores.account, connections, connection));
                m_column->addWidget(m_connectionCards.last());
            }
        }
    }
    m_column->addSpacing(14);
    auto *vaultHeading = headingText(QStringLiteral("Vaults on this computer"), 15);
    vaultHeading->setAccessibleDescription(QStringLiteral("Heading"));
    m_column->addWidget(vaultHeading);
    m_column->addWidget(bodyText(QStringLiteral("Mirelo reads these folders on this computer. Their content stays here, "
                                                "and other workspace members do not see them.")));
    if (m_stores.vaults.vaults().isEmpty())
        m_column->addWidget(cardText(QStringLiteral("No vaults added on this computer.")));
    for (const KnowledgeVault &vault : m_stores.vaults.vaults()) {
        m_vaultCards.append(new KnowledgeVaultCard(m_stores, vault));
        m_column->addWidget(m_vaultCards.last());
    }
}

// The order of the first items matters: followMessage() inserts its banner by index, right after
// the heading and the introduction.
KnowledgeSettingsView::KnowledgeSettingsView(KnowledgeStores stores, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_column(new QVBoxLayout)
{
    setObjectName(QStringLiteral("knowledgeSettingsView"));
    m_column->setSpacing(20);
    m_column->addWidget(headingText(QStringLiteral("Knowledge Base"), 20));
    m_column->addWidget(bodyText(QStringLiteral("Read pages from Confluence and Notion, and Markdown notes from vaults on "
                                                "this computer. Mirelo never changes your pages or notes.")));
    m_sources = new KnowledgeSourcesList(stores);
    m_column->addWidget(m_sources);
    m_column->addSpacing(14);
    auto *addHeading = headingText(QStringLiteral("Add a knowledge base"), 15);
    addHeading->setAccessibleDescription(QStringLiteral("Heading"));
    m_column->addWidget(addHeading);
    m_column->addWidget(new KnowledgeAddCards(stores));
    auto *add = new StyledButton(QStringLiteral("Add a knowledge base…"), ButtonKind::secondary, 28);
    add->setObjectName(QStringLiteral("addKnowledge"));
    connect(add, &QAbstractButton::clicked, this,
            [this] { m_stores.navigation.setSelection(SidebarItem{SidebarItem::AddKnowledge{}}); });
    m_column->addWidget(add, 0, Qt::AlignLeft);
    m_column->addStretch(1);

    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    // The column had no widget until here; this wraps it in a scroll area, 680 wide with margins
    // of 32, and the frame around it has no margins of its own.
    frame->addWidget(centredScrollingColumn(m_column, 680, QMargins(32, 32, 32, 32)));
    connect(&m_stores.connections, &ConnectionsStore::messageChanged, this, &KnowledgeSettingsView::followMessage);
    connect(&m_stores.account, &AccountStore::stateChanged, this, &KnowledgeSettingsView::followAccount);
    // The signals tell only of later changes, so the message and account that already stand are
    // read once here.
    followMessage();
    followAccount();
}

void KnowledgeSettingsView::followAccount()
{
    const Account *account = m_stores.account.account();
    // The second part of the title is the workspace name, empty when nobody is signed in or the
    // workspace has no name.
    m_heading.setTitle(PageTitle{QStringLiteral("Knowledge Base"), account ? account->workspaceName.value_or(QString()) : QString()});
}

void KnowledgeSettingsView::followMessage()
{
    if (m_banner) {
        // deleteLater() runs only back in the event loop, so the old banner leaves the layout now;
        // otherwise it would still hold an index while the new one is inserted.
        m_column->removeWidget(m_banner);
        m_banner->deleteLater();
    }
    const std::optional<ConnectionsStore::Message> &message = m_stores.connections.message();
    // A cleared message ends here, with the old banner already on its way out.
    if (!message)
        return;
    // The heading is item 0 and the introduction item 1, so index 2 puts the banner there and
    // moves the sources to 3. A widget added above the sources in the constructor would need
    // another index.
    m_banner = new MessageBox(message->text, message->isError);
    // Between the introduction and the sources.
    m_column->insertWidget(2, m_banner);
}

// The same list and add cards as the full page, but with no scroll area, page title or message
// banner, since it stands as one section inside another page.
KnowledgeConnectionsSection::KnowledgeConnectionsSection(KnowledgeStores stores, QWidget *parent)
    : QWidget(parent)
    , m_sources(new KnowledgeSourcesList(stores))
{
    setObjectName(QStringLiteral("knowledgeConnectionsSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(m_sources);
    column->addSpacing(8);
    auto *heading = headingText(QStringLiteral("Add a knowledge base"), 15);
    heading->setAccessibleDescription(QStringLiteral("Heading"));
    column->addWidget(heading);
    column->addWidget(new KnowledgeAddCards(stores));
}

#include "moc_KnowledgeSettingsView.cpp"
