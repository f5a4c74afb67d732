/*
 * Builds one sidebar panel: a header with the area's buttons over a scrolling list whose contents
 * depend on the area. The constructor fills the list once, then followStore connects the signals
 * that matter to the area, and each of them clears and rebuilds the list through fillList.
 * Selection is separate: a change of it updates the header buttons without a rebuild, except in
 * the repositories area, where the selected folder affects the rows. Rows keep no data in step
 * themselves; most handlers hold weak pointers or copied values, because sessions can go while a
 * row or its menu is still there.
 */
#include "navigation/SidebarPanel.h"

#include "agents/sessions/AgentSession.h"
#include "agents/store/TicketTabs.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/Paths.h"
#include "navigation/SidebarAgentRows.h"
#include "navigation/SidebarReviewRows.h"
#include "navigation/SidebarWorkSection.h"
#include "navigation/ToolButtons.h"
#include "review/ReviewSession.h"
#include "shell/AppNavigation.h"
#include "shell/SidebarRow.h"
#include "shell/WindowServices.h"
#include "tickets/TicketSession.h"
#include "ui/ExternalLinks.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/PlainLabel.h"
#include "ui/Theming.h"
#include "agents/widgets/AgentRow.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

// `hide` is called on a click without a check, so it must hold a callable. The area is fixed for
// the life of the panel: header, connections and list are all chosen from it.
SidebarPanel::SidebarPanel(SidebarArea area, AppNavigation &navigation, const WindowServices &services,
                           std::function<void()> hide, QWidget *parent)
    : QWidget(parent)
    , m_area(area)
    , m_navigation(navigation)
    , m_services(services)
    , m_list(new QWidget)
{
    setObjectName(QStringLiteral("sidebarPanel"));
    using I = SidebarItem;
    switch (area) {
    case SidebarArea::now:
        break;
    case SidebarArea::work:
        addHeaderButton(QStringLiteral("gearshape"), QStringLiteral("Work Connections"), I{I::WorkConnections{}});
        break;
    case SidebarArea::repositories:
        addHeaderButton(QStringLiteral("plus"), QStringLiteral("Add Repositories"), I{I::AddRepositories{}});
        addHeaderButton(QStringLiteral("gearshape"), QStringLiteral("Repositories Settings"), I{I::Repositories{}});
        break;
    case SidebarArea::agents:
        addHeaderButton(QStringLiteral("plus"), QStringLiteral("Add Agent"), I{I::AddAgent{}});
        addHeaderButton(QStringLiteral("gearshape"), QStringLiteral("Agent Settings"), I{I::AgentSettings{}});
        break;
    case SidebarArea::knowledge:
        addHeaderButton(QStringLiteral("plus"), QStringLiteral("Add a Knowledge Base"), I{I::AddKnowledge{}});
        addHeaderButton(QStringLiteral("gearshape"), QStringLiteral("Knowledge Base Settings"), I{I::Knowledge{}});
        break;
    case SidebarArea::reviews:
        addHeaderButton(QStringLiteral("plus"), QStringLiteral("New Review"), I{I::NewReview{}});
        break;
    }
    auto *hideButton = new SidebarIconButton(QStringLiteral("minus"), QStringLiteral("Hide the panel"));
    connect(hideButton, &QAbstractButton::clicked, this, [hide = std::move(hide)] { hide(); });
    m_headerButtons.append(hideButton);
    // The hide button opens no page, but it still needs an entry, because followSelection reads
    // both lists with one index. For the repositories area the buttons are plus, gear and minus,
    // and the items AddRepositories, Repositories and none.
    m_headerItems.append(std::nullopt);

    auto *accessory = new QWidget;
    auto *buttons = new QHBoxLayout(accessory);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    for (SidebarIconButton *button : m_headerButtons)
        buttons->addWidget(button);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new IslandHeader(title(area), std::nullopt, accessory);
    header->setContentsMargins(8, 0, 6, 0);
    column->addWidget(header);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the scroll area size the list to its viewport, so the rows follow the width of the
    // panel.
    scroll->setWidgetResizable(true);
    // The list scrolls under the wheel; Tab goes on to the page rather than stop at a list that
    // shows no focus of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    m_list->setObjectName(QStringLiteral("sidebarList"));
    auto *list = new QVBoxLayout(m_list);
    list->setContentsMargins(6, 0, 6, 10);
    list->setSpacing(1);
    // The list's layout must exist by now, since fillList fetches it from m_list and uses it
    // without a null check.
    fillList();
    scroll->setWidget(m_list);
    // This has to follow setWidget, which turns the automatic background on; the surface drawn in
    // paintEvent would otherwise be covered.
    m_list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    connect(&m_navigation, &AppNavigation::selectionChanged, this, &SidebarPanel::followSelection);
    // The signal tells only of later changes, so the buttons take the present selection here.
    followSelection();
    followStore();
    followTheme(this);
}

// The search goes through all descendants, so rows inside a nested section such as AgentsSection
// are found too. Rows replaced by a refill remain children of the list until their deferred
// deletion has run.
QList<SidebarRow *> SidebarPanel::rows() const
{
    return m_list->findChildren<SidebarRow *>();
}

void SidebarPanel::addHeaderButton(const QString &symbol, const QString &help, SidebarItem item)
{
    auto *button = new SidebarIconButton(symbol, help);
    button->setCheckable(true);
    connect(button, &QAbstractButton::clicked, this, [this, item] {
        m_navigation.setSelection(item);
        // A checkable button flips its own checked state on a click. On the page already selected
        // that would uncheck it, and the selection may have no change to report, so the state is
        // set from the selection again.
        followSelection();
    });
    m_headerButtons.append(button);
    m_headerItems.append(item);
}

// Must run only once for a panel, as a second call would connect each signal again and rebuild the
// list twice for one change. The panel is the context of every connection, so they end with it.
void SidebarPanel::followStore()
{
    const auto refill = [this] { fillList(); };
    if (AgentsStore *agents = m_services.agents; agents && m_area == SidebarArea::now)
        connect(agents, &AgentsStore::sessionsChanged, this, refill);
    // Also when a tab's agent starts or ends, which decides whether the tab is listed.
    if (TicketTabs *tabs = m_services.tabs; tabs && m_area == SidebarArea::now)
        connect(tabs, &TicketTabs::ticketSessionsChanged, this, refill);
    // A ticket tab's second line names the ticket by its pin, else by its work connection.
    if (ConnectionsStore *connections = m_services.connections; connections && m_area == SidebarArea::now)
        connect(connections, &ConnectionsStore::workChanged, this, refill);
    if (WorkPinsStore *pins = m_services.workPins; pins && m_area == SidebarArea::now)
        connect(pins, &WorkPinsStore::savedChanged, this, refill);
    // The connections above need only the window's services, those below need the application
    // store. Returning earlier would leave a panel without that store deaf to sessions and tabs.
    AppStore *store = m_navigation.store();
    if (!store)
        return;
    switch (m_area) {
    case SidebarArea::now:
        connect(&store->reviewStore(), &ReviewStore::sessionsChanged, this, refill);
        connect(&store->reviewStore(), &ReviewStore::inProgressChanged, this, refill);
        connect(&store->reviewStore(), &ReviewStore::openingChanged, this, refill);
        break;
    case SidebarArea::repositories:
        connect(&store->folderStore(), &FolderStore::workspaceFoldersChanged, this, refill);
        connect(&store->folderStore(), &FolderStore::workspacePinsChanged, this, refill);
        connect(&store->folderStore(), &FolderStore::folderAdditionChanged, this, refill);
        // A selected folder joins the list while it is selected.
        connect(&store->selectionStore(), &SelectionStore::selectionChanged, this, refill);
        if (ConnectionsStore *connections = m_services.connections)
            connect(connections, &ConnectionsStore::trackedChanged, this, refill);
        break;
    // The agents area needs no refill from here, because AgentsSection listens to its store
    // itself.
    default:
        break;
    }
}

// Rebuilds everything instead of updating rows in place, so whatever a row shows from its
// construction, such as whether a folder exists, is as old as the last refill.
void SidebarPanel::fillList()
{
    auto *list = static_cast<QVBoxLayout *>(m_list->layout());
    while (QLayoutItem *item = list->takeAt(0)) {
        // The stretch at the end of the list is an item without a widget, so only the item itself
        // is deleted for it.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // A refill can be set off by a click on one of these rows, for example when it opens a
            // review, so the row must survive until its handler has returned.
            widget->deleteLater();
        }
        delete item;
    }
    auto symbolRow = [](SidebarRow *row, const QString &symbol, const QString &text) {
        row->addContent(new SymbolView(symbol, 11, 14, [] { return currentChrome().muted; }));
        row->addContent(new ThemedLabel(text, MireloFont::ui(13), &ChromeColors<QColor>::ink, false), 1);
        return row;
    };
    using I = SidebarItem;
    AppStore *store = m_navigation.store();
    switch (m_area) {
    case SidebarArea::now: {
        // Every group is built, so no short-circuit may skip the later ones.
        const bool agentRows = m_services.agents && addAgentRows(list, *m_services.agents);
        const bool reviewRows = store && addReviewRows(list, *store);
        // Each helper reports whether it added a row, and the note appears only when neither did.
        if (!agentRows && !reviewRows)
            list->addWidget(new SidebarNote(
                QStringLiteral("Nothing runs now. The sessions of tickets and agents, and the open reviews, show here.")));
        break;
    }
    case SidebarArea::work:
        list->addWidget(new WorkSection(m_navigation, m_services));
        break;
    case SidebarArea::repositories:
        if (store && !store->folderStore().folders().isEmpty())
            addFolderRows(list, *store);
        else
            list->addWidget(new SidebarNote(QStringLiteral("No repositories yet. Click + to add the repositories of this computer.")));
        // Tracked repositories are added whether or not there are local folders: with no folder
        // and two tracked repositories, the list shows the note and then two rows.
        if (m_services.connections)
            addTrackedRows(list, *m_services.connections);
        break;
    case SidebarArea::agents:
        if (m_services.agents)
            list->addWidget(new AgentsSection(*m_services.agents, m_navigation));
        else
            list->addWidget(new SidebarNote(QStringLiteral("The agents of this computer show here.")));
        break;
    case SidebarArea::knowledge:
        if (m_services.knowledgeSection)
            list->addWidget(m_services.knowledgeSection(m_navigation));
        else
            list->addWidget(new SidebarNote(QStringLiteral("The knowledge bases and pinned pages show here.")));
        break;
    case SidebarArea::reviews: {
        list->addWidget(symbolRow(new SidebarRow(m_navigation, I{I::AllReviews{}}, 28, 0, false),
                                  QStringLiteral("list.bullet"), QStringLiteral("All reviews")));
        SidebarRow *example = symbolRow(new SidebarRow(m_navigation, std::nullopt, 28, 0, false,
                                                       [this] { m_services.openExampleReview(); }),
                                        QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("Example review"));
        // The click calls openExampleReview without testing it, so the row is enabled only if that
        // callback is set when the list is built.
        example->setEnabled(bool(m_services.openExampleReview));
        list->addWidget(example);
        break;
    }
    }
    // Takes up the spare height, so that a short list stays at the top instead of spreading over
    // the viewport.
    list->addStretch(1);
}

// Adds the running ticket tabs, then the agent sessions, and returns whether there was any row.
// Sessions are listed even after they ended, unlike tabs: with one ended tab and one ended
// session, only the session gets a row and the result is true.
bool SidebarPanel::addAgentRows(QVBoxLayout *list, AgentsStore &agents)
{
    using I = SidebarItem;
    bool any = false;
    const QPointer<TicketTabs> tabs = m_services.tabs;
    // Without tabs the loop runs over an empty list, which is why its body may dereference `tabs`.
    for (TicketSession *session : tabs ? tabs->allTicketSessions() : QList<TicketSession *>()) {
        // A tab whose agent has not started or has ended is no longer work in progress.
        if (!session->isRunning())
            continue;
        const I ticket{I::Ticket{session->ref().connection, session->ref().key}};
        const QPointer<TicketSession> tab(session);
        auto *row = new SidebarRow(m_navigation, ticket, 46, 0, false, [this, tabs, tab, ticket] {
            // The tab may have been closed since the row was built. The ticket is selected in
            // either case, so the click still leads to its page.
            if (tabs && tab)
                tabs->openTab(tab);
            m_navigation.setSelection(ticket);
        });
        row->setObjectName(QStringLiteral("ticketSessionRow"));
        row->addContent(new TicketSessionRow(*tabs, *session, m_services.workPins, m_services.connections), 1);
        list->addWidget(row);
        any = true;
    }
    const QPointer<AgentsStore> alive(&agents);
    for (AgentSession *session : agents.sessions()) {
        auto *row = new SidebarRow(m_navigation, I{I::Agent{session->id()}}, 46, 0, false);
        row->setObjectName(QStringLiteral("agentSessionRow"));
        row->addContent(new AgentRow(*session), 1);
        const QPointer<AgentSession> shown(session);
        // The running state is read inside the callback rather than captured with the row, so the
        // choice between ending and closing fits the session at the time the menu is filled.
        attachContextMenu(row, [alive, shown](QMenu &menu) {
            if (!shown)
                return;
            if (shown->isRunning()) {
                // A joined agent keeps running elsewhere; only this application's session ends.
                QAction *stop = menu.addAction(shown->joined() ? QStringLiteral("Leave Session") : QStringLiteral("End Session"));
                QObject::connect(stop, &QAction::triggered, &menu, [shown] {
                    // The session can also go between the filling of the menu and the choice of
                    // the action, so the pointer is tested again.
                    if (shown)
                        shown->stop();
                });
            } else {
                QAction *close = menu.addAction(QStringLiteral("Close Session"));
                QObject::connect(close, &QAction::triggered, &menu, [alive, shown] {
                    if (alive && shown)
                        alive->closeSession(shown);
                });
            }
        });
        list->addWidget(row);
        any = true;
    }
    return any;
}

// Lists the reviews open here first, then those in progress on the server that are not open here,
// and returns whether there was any row.
bool SidebarPanel::addReviewRows(QVBoxLayout *list, AppStore &store)
{
    using I = SidebarItem;
    // Remote ids of the open reviews, used to keep a review from being listed twice. If an open
    // session has remote id r1 and the server reports r1 and r2, the list shows the session and a
    // row for r2. A session without a remote id adds nothing to the set.
    QSet<QString> shownRemote;
    for (ReviewSession *session : store.reviewStore().sessions()) {
        if (session->review().remoteID)
            shownRemote.insert(*session->review().remoteID);
        auto *row = new SidebarRow(m_navigation, I{I::Review{session->id()}}, 46, 0, false);
        row->setObjectName(QStringLiteral("openReviewRow"));
        row->addContent(new SessionRowContent(*session), 1);
        const QPointer<ReviewSession> alive(session);
        attachContextMenu(row, [&store, alive](QMenu &menu) {
            QAction *close = menu.addAction(QStringLiteral("Close Review"));
            // The lambda holds the store by reference, so the store is also the context object:
            // the connection cannot outlast it.
            QObject::connect(close, &QAction::triggered, &store, [&store, alive] {
                if (alive)
                    store.reviewStore().close(alive);
            });
        });
        list->addWidget(row);
    }
    // Starts from the open reviews, since the loop below sees only the server's and would report
    // false when all of them were skipped.
    bool any = !store.reviewStore().sessions().isEmpty();
    for (const mirelo::v1::Review &review : store.reviewStore().inProgress()) {
        const QString id = QString::fromStdString(review.id());
        if (shownRemote.contains(id))
            continue;
        // Not tied to the row: the opening moves the review into the open ones, which rebuilds this list.
        const QPointer<AppStore> alive(&store);
        // Copied like the id, because `review` refers to an element of the store's list, which may
        // have changed by the time of the click.
        const mirelo::v1::Provider provider = review.provider();
        auto *row = new SidebarRow(m_navigation, std::nullopt, 46, 0, false, [alive, id, provider] {
            if (alive)
                alive->reviewStore().openReview(id, provider);
        });
        row->setObjectName(QStringLiteral("serverReviewRow"));
        // Whether the review is being opened is passed as a plain value; the refill on
        // openingChanged is what brings the row up to date.
        row->addContent(new ServerReviewRowContent(review, store.reviewStore().opening().contains(id)), 1);
        list->addWidget(row);
        any = true;
    }
    return any;
}

// Adds a row for each sidebar folder, then a closing row that leads to the page of all
// repositories.
void SidebarPanel::addFolderRows(QVBoxLayout *list, AppStore &store)
{
    using I = SidebarItem;
    const std::optional<FolderAddition> &addition = store.folderStore().folderAddition();
    for (const LocalFolder &folder : store.folderStore().sidebarFolders()) {
        // Folders named in the last addition stand out even if they were there before: with A
        // added, B existing and C in neither list, A and B are highlighted and C is not.
        const bool highlighted = addition && (addition->added.contains(folder) || addition->existing.contains(folder));
        // Tested once, so that the row's look, its tooltip and its menu agree. The encoded form of
        // the path goes to the file system, while the tooltip uses the shown form.
        const bool exists = PathBytes::isDirectory(PathText::encoded(folder.path()));
        auto *row = new SidebarRow(m_navigation, I{I::Folder{folder.url}}, 28, 0, highlighted);
        row->setObjectName(QStringLiteral("folderRow"));
        row->addContent(new FolderRowContent(folder, exists, highlighted), 1);
        row->setToolTip(exists ? plainToolTip(Paths::abbreviatedPath(PathText::shown(folder.path()))) : QStringLiteral("This folder was moved or deleted."));
        attachContextMenu(row, [&store, folder, exists, row](QMenu &menu) {
            QAction *show = menu.addAction(QStringLiteral("Show in File Manager"));
            show->setEnabled(exists);
            QObject::connect(show, &QAction::triggered, &menu, [folder, row] { showFolderOutside(folder.path(), row); });
            QAction *remove = menu.addAction(QStringLiteral("Remove from Mirelo"));
            QObject::connect(remove, &QAction::triggered, &store, [&store, folder] { store.folderStore().removeFolders({folder}); });
        });
        list->addWidget(row);
    }
    auto *all = new SidebarRow(m_navigation, I{I::Repositories{}}, 28, 0, false);
    all->setObjectName(QStringLiteral("allRepositoriesRow"));
    all->addContent(new SymbolView(QStringLiteral("line.3.horizontal"), 11, 14, [] { return currentChrome().muted; }));
    all->addContent(new ThemedLabel(QStringLiteral("All repositories"), MireloFont::ui(13), &ChromeColors<QColor>::ink2, false), 1);
    // Counts folders(), while the rows come from sidebarFolders(), so the number can differ from
    // the rows above it: 12 folders with 5 of them in the sidebar give five rows and a 12.
    all->addContent(new ThemedLabel(QString::number(store.folderStore().folders().size()), MireloFont::ui(13), &ChromeColors<QColor>::muted, false));
    list->addWidget(all);
}

void SidebarPanel::addTrackedRows(QVBoxLayout *list, const ConnectionsStore &connections)
{
    for (const mirelo::v1::TrackedRepository &tracked : connections.tracked()) {
        const mirelo::v1::Repository &repository = tracked.repository();
        // A message whose repository is unset yields a default one with an empty id. No key can be
        // formed from that, so the entry gets no row.
        if (repository.id().empty())
            continue;
        // The provider is part of the key, since an id by itself need not be unique across
        // providers.
        const RepoKey key{repository.provider(), QString::fromStdString(repository.id())};
        auto *row = new SidebarRow(m_navigation, SidebarItem{SidebarItem::Repository{key}}, 28, 0, false);
        row->setObjectName(QStringLiteral("trackedRepositoryRow"));
        row->addContent(providerMark(int(repository.provider()), 13));
        row->addContent(new ThemedLabel(QString::fromStdString(repository.full_name()), MireloFont::ui(13),
                                        &ChromeColors<QColor>::ink, false),
                        1);
        list->addWidget(row);
    }
}

void SidebarPanel::followSelection()
{
    for (qsizetype i = 0; i < m_headerButtons.size(); ++i) {
        // The item is tested first so that the hide button, which has none, is never on; two empty
        // optionals would compare equal if nothing were selected.
        const bool on = m_headerItems[i] && m_navigation.selection() == m_headerItems[i];
        m_headerButtons[i]->setOn(on);
        // setChecked does not emit clicked, so this cannot run the button's handler and set the
        // selection again. On the hide button, which is not checkable, it has no effect.
        m_headerButtons[i]->setChecked(on);
    }
}

void SidebarPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The colour is looked up at each paint rather than stored, so a repaint is enough to show a
    // changed theme.
    paintBox(painter, QRectF(rect()), 10, {.fill = currentChrome().surface});
}

#include "moc_SidebarPanel.cpp"
