/*
 * Builds the page on which knowledge bases are added: a card for each provider and for local
 * vaults, and above them the outcome of the last vault search. The page and its cards hold hardly
 * any state of their own; when a store signals a change they empty their layout and build it again
 * from the stores. A chosen folder goes from the button to the navigation and on to
 * VaultStore::add(), whose progress and outcome come back through additionChanged. The first check
 * of the providers waits until the page is shown, and destroying the page clears the outcome.
 */
#include "knowledge/views/AddKnowledgeView.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"
#include "knowledge/VaultStore.h"
#include "knowledge/views/KnowledgeSettingsView.h"
#include "shell/AppNavigation.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/ScrollingColumn.h"
#include "ui/FolderDialog.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QAbstractButton>
#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

// A card of the add grid or the result: a column on a rounded, bordered box.
class Card : public QWidget
{
public:
    // The fill is a pointer to a colour member and the border a function, not fixed colours, so
    // both are looked up in the current chrome at each paint and a change of theme needs no new
    // card.
    explicit Card(ChromeRole fill = &ChromeColors<QColor>::surface,
                  std::function<QColor()> border = [] { return currentChrome().hairline; }, qreal radius = 8)
        : m_fill(fill)
        , m_border(std::move(border))
        , m_radius(radius)
    {
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, QRectF(rect()), m_radius, BoxLook{currentChrome().*m_fill, m_border(), 1});
    }

private:
    ChromeRole m_fill;
    std::function<QColor()> m_border;
    qreal m_radius;
};

// Opens the folder chooser; a chosen folder shows the add page, where its search is reported.
StyledButton *addVaultButton(const KnowledgeStores &stores, const FolderChooser &chooser, const QString &title)
{
    auto *button = new StyledButton(title, ButtonKind::secondary, 28);
    button->setObjectName(QStringLiteral("addVault"));
    button->setMinimumWidth(button->sizeHint().width());
    // Set once, from the state at this moment: the button does not follow the store itself. Its
    // owners must build it again on additionChanged, or it would stay disabled after a search.
    button->setEnabled(!stores.vaults.isAdding());
    // The button is the context, so the connection ends with it. The inner callback holds the
    // stores but not the button, because a rebuild may have destroyed the button by the time a
    // folder is chosen.
    QObject::connect(button, &QAbstractButton::clicked, button, [stores, chooser, button] {
        chooser(button->window(), [stores](const QUrl &folder) {
            // The page is selected before the search starts. In the other order, an add page
            // destroyed by the selection would clear the outcome of the search just begun.
            stores.navigation.setSelection(SidebarItem{SidebarItem::AddKnowledge{}});
            // The returned task is dropped on purpose: the coroutine runs on by itself and reports
            // through the store's signals.
            stores.vaults.add(folder);
        });
    });
    return button;
}

// New vaults take precedence over known ones: with one added and three existing, only the added
// one is named and the three go unmentioned. Existing vaults make the headline only when nothing
// was added.
QString headline(const VaultAddition &addition)
{
    if (addition.added.size() == 1)
        return folderName(addition.added.first().url) + QStringLiteral(" added");
    if (addition.added.size() > 1)
        return QString::number(addition.added.size()) + QStringLiteral(" vaults added");
    if (addition.existing.size() == 1)
        return folderName(addition.existing.first().url) + QStringLiteral(" is already added");
    return QStringLiteral("All ") + QString::number(addition.existing.size()) + QStringLiteral(" vaults are already added");
}

// Reads the addition only while building. It is a reference into the store, which may replace or
// clear it while the card is still on screen, so the click handlers must keep copies of what they
// need.
QWidget *additionCard(const KnowledgeStores &stores, const FolderChooser &chooser, const VaultAddition &addition)
{
    auto *card = new Card(&ChromeColors<QColor>::raised, [] { return currentChrome().chips.ok.border; }, 12);
    card->setObjectName(QStringLiteral("vaultResult"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto *label = new ThemedLabel(addition.added.isEmpty() ? QStringLiteral("ALREADY IN MIRELO") : QStringLiteral("ADDED TO MIRELO"),
                                  MireloFont::ui(11, QFont::DemiBold), &ChromeColors<QColor>::good, false);
    label->setObjectName(QStringLiteral("resultLabel"));
    column->addWidget(label);
    auto *title = headingText(headline(addition), 20);
    title->setObjectName(QStringLiteral("resultHeadline"));
    column->addWidget(title);
    column->addWidget(pathText(QStringLiteral("Chosen folder: ") + abbreviatedPath(addition.folder)));
    column->addWidget(bodyText(addition.added.isEmpty()
                                   ? QStringLiteral("These vaults are already in the sidebar under Knowledge base. Nothing was added twice.")
                                   : QStringLiteral("Find your vaults under Knowledge base in the sidebar. Mirelo only reads their files on this computer.")));
    // A copy with the new vaults first, then the known ones. The addition itself stays unchanged,
    // which the test for the "New" chip below relies on.
    QList<KnowledgeVault> shown = addition.added;
    shown += addition.existing;
    for (const KnowledgeVault &vault : shown) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(10);
        row->addWidget(vaultMark(18), 0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->setSpacing(4);
        text->addWidget(headingText(folderName(vault.url), 14));
        text->addWidget(pathText(abbreviatedPath(vault.url)));
        if (!vault.isObsidian)
            text->addWidget(new ThemedLabel(QStringLiteral("Not an Obsidian vault; Mirelo reads its Markdown files."),
                                            MireloFont::ui(12), &ChromeColors<QColor>::muted, true));
        row->addLayout(text, 1);
        // Compares whole vaults, flags included. That works because the rows are copies of the
        // entries in the addition; a vault taken from the store's list could differ in a flag
        // after a refresh and would then count as known.
        const bool isNew = addition.added.contains(vault);
        auto *chip = isNew ? new Chip(QStringLiteral("New"), [] { return currentChrome().chips.ok; }, false)
                           : new Chip(QStringLiteral("Already added"), [] { return currentChrome().chips.mechanical; }, false);
        chip->setObjectName(QStringLiteral("vaultChip"));
        row->addWidget(chip, 0, Qt::AlignTop);
        auto *open = new LinkButton(QStringLiteral("Open"));
        open->setAccessibleName(QStringLiteral("Open ") + folderName(vault.url));
        // The address is captured by value, since the loop's list is gone once the card is built.
        QObject::connect(open, &QAbstractButton::clicked, open,
                         [stores, url = vault.url] { stores.navigation.setSelection(SidebarItem{SidebarItem::KnowledgeVault{url}}); });
        row->addWidget(open, 0, Qt::AlignTop);
        column->addLayout(row);
    }
    column->addWidget(addVaultButton(stores, chooser, QStringLiteral("Choose Another Folder…")), 0, Qt::AlignLeft);
    return card;
}

} // namespace

// The chooser used with the real dialog. A FolderChooser is a plain function, so the views can be
// given another one that answers without a dialog.
FolderChooser folderDialog()
{
    return [](QWidget *over, std::function<void(QUrl)> chosen) {
        const FolderDialogTexts texts{
            .title = QStringLiteral("Choose an Obsidian vault, a Markdown folder, or a folder that holds vaults."),
            .accept = QStringLiteral("Add Vault"),
        };
        // Opened without a nested event loop: the window goes on while the user chooses.
        chooseFolderDialog(over, [chosen](std::optional<QByteArray> folder) {
            // A dialog closed without a choice gives no folder, and the callback is then not
            // called at all: neither the navigation nor the store is touched.
            if (folder)
                chosen(QUrl::fromLocalFile(QFile::decodeName(*folder)));
        }, texts);
    };
}

KnowledgeAddCards::KnowledgeAddCards(KnowledgeStores stores, FolderChooser chooser, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_chooser(std::move(chooser))
    , m_grid(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("knowledgeAddCards"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    // Each of these signals can change whether a provider's button is enabled: the answer about
    // the providers, the start of a connection and the step its flow has reached.
    for (const auto changed : {&ConnectionsStore::knowledgeChanged, &ConnectionsStore::startingChanged, &ConnectionsStore::flowChanged})
        connect(&m_stores.connections, changed, this, &KnowledgeAddCards::rebuild);
    connect(&m_stores.account, &AccountStore::stateChanged, this, &KnowledgeAddCards::rebuild);
    // Needed for the vault button alone, which is disabled while a search runs.
    connect(&m_stores.vaults, &VaultStore::additionChanged, this, &KnowledgeAddCards::rebuild);
    rebuild();
}

// Gives the reason a provider cannot be added, or an empty text when it can; rebuild() takes the
// empty text as one of the conditions for enabling the button. The order matters: an answer
// already held decides before a failure is looked at, so the failure text appears only when there
// is no answer. With a workspace but neither an answer nor a current failure, the check counts as
// still running.
QString KnowledgeAddCards::availability(const KnowledgeStores &stores, v1::Provider provider)
{
    const std::optional<Account> account = signedInAccount(stores.account);
    if (!account || !account->workspaceID)
        return QStringLiteral("Choose a workspace first.");
    const ConnectionsStore &connections = stores.connections;
    if (connections.knowledgeWorkspaceID()) {
        const std::vector<v1::Provider> available = connections.knowledgeAvailable();
        return std::ranges::find(available, provider) != available.end() ? QString()
                                                                         : QStringLiteral("Unavailable on this Mirelo server.");
    }
    if (connections.knowledgeIsCurrent() && connections.knowledgeFailure())
        return QStringLiteral("Availability could not be checked.");
    return QStringLiteral("Checking availability…");
}

// Finds the button by the object name that rebuild() gives it, so the two spellings must stay the
// same. The pointer is good only until the next rebuild; null when there is no such button.
StyledButton *KnowledgeAddCards::addButton(v1::Provider provider) const
{
    return findChild<StyledButton *>(QStringLiteral("add-") + ConnectionLabels::provider(provider));
}

void KnowledgeAddCards::rebuild()
{
    emptyLayout(m_grid);
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    const ConnectionsStore &connections = m_stores.connections;
    const auto &response = connections.knowledgeResponse();
    // The flow is tested before it is dereferenced, as there may be none. While one waits, no
    // second connection can be begun from these cards.
    const bool waiting = connections.flow() && std::holds_alternative<FlowSteps::Waiting>(*connections.flow());
    int column = 0;
    for (const v1::Provider provider : {v1::PROVIDER_CONFLUENCE, v1::PROVIDER_NOTION}) {
        auto *card = new Card;
        card->setMinimumHeight(188);
        auto *inside = new QVBoxLayout(card);
        inside->setContentsMargins(18, 16, 18, 16);
        inside->setSpacing(10);
        inside->addWidget(providerMark(provider, 24));
        inside->addWidget(headingText(ConnectionLabels::provider(provider), 14));
        inside->addWidget(bodyText(provider == v1::PROVIDER_CONFLUENCE ? QStringLiteral("Spaces and pages from a Confluence site.")
                                                                       : QStringLiteral("Pages you share from a Notion workspace.")));
        const QString note = availability(m_stores, provider);
        if (!note.isEmpty()) {
            auto *noteLabel = new ThemedLabel(note, MireloFont::ui(12), &ChromeColors<QColor>::muted, true);
            noteLabel->setObjectName(QStringLiteral("availability"));
            inside->addWidget(noteLabel);
        }
        // Takes up the spare height, so that the buttons of a row line up at the bottom although
        // the texts above them differ in length.
        inside->addStretch(1);
        auto *add = new StyledButton(QStringLiteral("Add ") + ConnectionLabels::provider(provider) + QStringLiteral("…"),
                                     ButtonKind::secondary, 28);
        add->setObjectName(QStringLiteral("add-") + ConnectionLabels::provider(provider));
        // An empty note is not enough, as availability() also answers from a response that is no
        // longer current. The response must be current and present, and must let this user manage
        // connections, with nothing starting or waiting. A listed provider whose user may not
        // manage thus shows no note but a disabled button.
        add->setEnabled(note.isEmpty() && connections.knowledgeIsCurrent() && response && response->can_manage()
                        && !connections.starting() && !waiting);
        ConnectionsStore *store = &m_stores.connections;
        connect(add, &QAbstractButton::clicked, this, [store, provider] { store->beginAddConnection(provider); });
        // A narrow page widens the card for the button rather than cutting its title.
        add->setMinimumWidth(add->sizeHint().width());
        inside->addWidget(add, 0, Qt::AlignLeft);
        grid->addWidget(card, 0, column++);
    }
    auto *vaultCard = new Card;
    vaultCard->setMinimumHeight(188);
    auto *inside = new QVBoxLayout(vaultCard);
    inside->setContentsMargins(18, 16, 18, 16);
    inside->setSpacing(10);
    inside->addWidget(vaultMark(24));
    inside->addWidget(headingText(QStringLiteral("Obsidian vault"), 14));
    inside->addWidget(bodyText(QStringLiteral("A folder of Markdown notes on this computer. Its content stays here.")));
    inside->addStretch(1);
    inside->addWidget(addVaultButton(m_stores, m_chooser, QStringLiteral("Add Vault…")), 0, Qt::AlignLeft);
    // The two providers took columns 0 and 1, so the vault card stands in column 2, and the loop
    // below gives columns 0 to 2 the same stretch. A further provider in the list above moves all
    // of this along by itself.
    grid->addWidget(vaultCard, 0, column);
    for (int i = 0; i <= column; ++i)
        grid->setColumnStretch(i, 1);
    m_grid->addLayout(grid);
}

AddKnowledgeView::AddKnowledgeView(KnowledgeStores stores, FolderChooser chooser, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_chooser(std::move(chooser))
    , m_column(new QVBoxLayout)
{
    setObjectName(QStringLiteral("addKnowledgeView"));
    m_heading.setTitle(PageTitle{QStringLiteral("Add a knowledge base"), QString()});
    m_column->setSpacing(20);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(centredScrollingColumn(m_column, 680, QMargins(32, 32, 32, 32)));
    // Signals that change only the buttons, such as startingChanged, are left to the cards, which
    // listen for them on their own.
    connect(&m_stores.vaults, &VaultStore::additionChanged, this, &AddKnowledgeView::rebuild);
    for (const auto changed : {&ConnectionsStore::knowledgeChanged, &ConnectionsStore::messageChanged})
        connect(&m_stores.connections, changed, this, &AddKnowledgeView::rebuild);
    // Goes through followAccount() rather than rebuild(), because another account also needs a new
    // check of the providers.
    connect(&m_stores.account, &AccountStore::stateChanged, this, &AddKnowledgeView::followAccount);
    rebuild();
}

// The store must outlive the page. If there is an outcome to clear, additionChanged still reaches
// rebuild() from here, which works because the members are destroyed only after this body.
AddKnowledgeView::~AddKnowledgeView()
{
    // The result belongs to this visit of the page; a search still running goes on unseen.
    m_stores.vaults.clearAddition();
}

void AddKnowledgeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it appears again, but only the first one starts the
    // check. The flag is set before the call because followAccount() does nothing but rebuild
    // without it.
    if (!m_shown) {
        m_shown = true;
        followAccount();
    }
}

// Asks for the providers once for each change of account: if stateChanged comes twice with the
// same account, the second only rebuilds, while a switch to another account asks again. Before the
// first show it never asks, so a page built but not shown causes no request.
void AddKnowledgeView::followAccount()
{
    const std::optional<Account> account = signedInAccount(m_stores.account);
    if (m_shown && m_refreshedFor != account) {
        m_refreshedFor = account;
        m_stores.connections.refreshKnowledge();
    }
    rebuild();
}

void AddKnowledgeView::rebuild()
{
    emptyLayout(m_column);
    const VaultStore &vaults = m_stores.vaults;
    if (const std::optional<VaultAddition> &addition = vaults.addition()) {
        m_column->addWidget(additionCard(m_stores, m_chooser, *addition));
        m_column->addSpacing(8);
        m_column->addWidget(headingText(QStringLiteral("Add more knowledge bases"), 15));
    } else {
        m_column->addWidget(headingText(QStringLiteral("Add a knowledge base"), 20));
        m_column->addWidget(bodyText(QStringLiteral("Bring your team's pages and your local notes into one place. Mirelo only reads them.")));
    }
    // Tested apart from the outcome above, since the store keeps the two side by side.
    if (const std::optional<QString> &error = vaults.additionError()) {
        auto *label = bodyText(*error, &ChromeColors<QColor>::danger);
        label->setObjectName(QStringLiteral("additionError"));
        m_column->addWidget(label);
    }
    if (vaults.isAdding()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new BusySpinner);
        row->addWidget(bodyText(QStringLiteral("Looking for vaults in the chosen folder…")), 1);
        m_column->addLayout(row);
    }
    const ConnectionsStore &connections = m_stores.connections;
    // Other messages are not shown here; only errors are.
    if (const std::optional<ConnectionsStore::Message> &message = connections.message(); message && message->isError)
        m_column->addWidget(bodyText(message->text, &ChromeColors<QColor>::danger));
    const std::optional<Account> account = signedInAccount(m_stores.account);
    // One notice at most, the first that applies: no workspace, a failed check, or an answer that
    // is outdated or does not let this user manage connections. While the first check still runs
    // none applies, and the cards say so themselves.
    if (!account || !account->workspaceID) {
        m_column->addWidget(new NoteBox(QStringLiteral("Choose a workspace in the workspace menu at the top left of the window "
                                                       "to add Confluence or Notion. You can still add vaults on this computer.")));
    } else if (connections.knowledgeIsCurrent() && connections.knowledgeFailure()) {
        // The handler keeps the store and not the page or the banner, since the refresh it starts
        // can lead to a rebuild that removes the banner.
        ConnectionsStore *store = &m_stores.connections;
        m_column->addWidget(new ErrorBanner(QStringLiteral("Mirelo could not check the available providers"),
                                            *connections.knowledgeFailure(), QStringLiteral("Try Again"),
                                            [store] { store->refreshKnowledge(); }));
    } else if (connections.knowledgeWorkspaceID()) {
        const auto &response = connections.knowledgeResponse();
        if (!(connections.knowledgeIsCurrent() && response && response->can_manage()))
            m_column->addWidget(new KnowledgeManagersNotice(m_stores));
    }
    // Made anew like the rest of the column, so the cards start from the present state of the
    // stores.
    m_column->addWidget(new KnowledgeAddCards(m_stores, m_chooser));
    m_column->addStretch(1);
}

#include "moc_AddKnowledgeView.cpp"
