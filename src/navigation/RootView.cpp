/*
 * Shows the sign-in screen or the working layout, swapping them as the account store changes
 * state. The root view also opens sheets for the navigation's error and pull-request choice, and
 * shows or hides the sidebar panel when the selected review's diff layout changes. Inside the
 * working layout, selection and store signals lead to route(), which picks the page from the
 * root's facts, while layout settings lead to followLayout(), which makes or drops the panel that
 * the slot slides. Handlers read the current state again on each signal, so repeated calls settle
 * on the same result.
 */
#include "navigation/RootView.h"

#include "account/AccountStore.h"
#include "app/AppStore.h"
#include "navigation/AccountSheets.h"
#include "navigation/MainToolbar.h"
#include "navigation/PendingPages.h"
#include "navigation/PullRequestSheet.h"
#include "navigation/SidebarPanel.h"
#include "navigation/StatusBar.h"
#include "navigation/StoreServices.h"
#include "navigation/ToolStrip.h"
#include "navigation/WorkspaceMenuButton.h"
#include "review/ReviewSession.h"
#include "shell/AppNavigation.h"
#include "shell/LayoutSettings.h"
#include "shell/ServerReviews.h"
#include "shell/WindowChrome.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/FailureSheet.h"
#include "ui/Rules.h"
#include "ui/Sheet.h"
#include "ui/TabOrder.h"
#include "ui/Theming.h"
#include "account/views/SignInViews.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Copies the account out of the store, so that the last one shown can still be compared after the
// store has changed.
std::optional<Account> signedInAccount(const AccountStore &account)
{
    if (const Account *signedIn = account.account())
        return *signedIn;
    return std::nullopt;
}

// The window's failure, held by the navigation until the user dismisses it.
class FailureAlert : public FailureSheet
{
public:
    FailureAlert(AppNavigation &navigation, QWidget *parent)
        : FailureSheet(navigation.errorMessage().value_or(QString()), parent)
        , m_navigation(navigation)
    {
    }

    // Any way of dismissing it clears the message, so the next failure shows again.
    void reject() override
    {
        m_navigation.setErrorMessage(std::nullopt);
        done(QDialog::Rejected);
    }

private:
    AppNavigation &m_navigation;
};

} // namespace

RootView::RootView(AccountStore &account, AppNavigation &navigation, LayoutSettings &layout, WindowServices services,
                   PageRegistry pages, SidebarUpkeep::Sleep sleep, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_navigation(navigation)
    , m_layout(layout)
    , m_services(std::move(services))
    , m_registry(std::move(pages))
    , m_sleep(std::move(sleep))
    , m_shownAccount(signedInAccount(account))
    , m_sheets(new AccountSheets(account, navigation, m_services, this))
{
    setObjectName(QStringLiteral("rootView"));
    auto *content = new QVBoxLayout(this);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    connect(&m_account, &AccountStore::stateChanged, this, &RootView::followAccountState);
    connect(&m_navigation, &AppNavigation::errorMessageChanged, this, &RootView::followError);
    connect(&m_navigation, &AppNavigation::pullRequestChoiceChanged, this, &RootView::followPullRequestChoice);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Each activation runs to its end; a later one neither waits for nor stops an earlier one.
        if (state == Qt::ApplicationActive)
            becameActive();
    });
    if (AppStore *store = m_navigation.store()) {
        connect(&store->folderStore(), &FolderStore::folderChoiceRequested, this, &RootView::chooseFolder);
        connect(&store->reviewStore(), &ReviewStore::cloneChoiceRequested, this, &RootView::chooseClone);
        connect(&store->selectionStore(), &SelectionStore::selectionChanged, this, &RootView::followReviewLayout);
        connect(&store->reviewStore(), &ReviewStore::sessionsChanged, this, &RootView::followReviewLayout);
        // The layout the window opens with moves nothing; only a change does.
        watchReviewLayout(store->reviewStore().selectedSession());
        if (m_layoutReview)
            m_reviewLayout = m_layoutReview->layout();
    }
    if (AgentsStore *agents = m_services.agents) {
        // The agents store tells of the activity of the tabs' agents too.
        const QPointer<TicketTabs> tabs = m_services.tabs;
        // The connection ends with its sender, so agents can be captured as it is; the tabs have
        // no such tie and are held weakly.
        connect(agents, &AgentsStore::activityChanged, this,
                [this, agents, tabs] { setSessions(sessionActivities(*agents, tabs)); });
        // No working layout exists yet. followAccountState() hands these sessions to the one it
        // makes.
        m_sessions = sessionActivities(*agents, tabs);
    }
    // Signals tell only of later changes, so each follower runs once for the state the window
    // opens with. m_shownAccount already holds the current account, so this run makes the layout
    // or the gate without going through accountChanged().
    followAccountState();
    followError();
    followPullRequestChoice();
}

QFileDialog *RootView::folderChooser(const QString &message, const char *button)
{
    auto *chooser = new QFileDialog(this, message, QDir::homePath());
    chooser->setObjectName(QStringLiteral("folderChooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setLabelText(QFileDialog::Accept, QString::fromLatin1(button));
    // The callers open the dialog and keep no pointer to it, so it has to delete itself on
    // closing.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    return chooser;
}

void RootView::chooseFolder(bool forReview)
{
    QFileDialog *chooser = folderChooser(QString::fromLatin1(addFolderMessage), addFolderButton);
    // open() returns at once and the choice arrives later, so the store is held weakly and tested
    // again when the folder comes.
    const QPointer<AppStore> store(m_navigation.store());
    // Qt's own dialog, used where the desktop offers none, never sends urlSelected; both kinds send
    // fileSelected for a local folder, and only local folders can be imported.
    connect(chooser, &QFileDialog::fileSelected, this, [store, forReview](const QString &folder) {
        if (store && !folder.isEmpty())
            store->folderStore().startImport(QUrl::fromLocalFile(folder), forReview);
    });
    chooser->open();
}

QString RootView::cloneChoiceMessage(const Review &review)
{
    // Both places are filled by one call to arg(), so a "%2" inside a repository's name would stay
    // as it is. A head of 1234567890 reads as 1234567.
    return QStringLiteral("Choose a clone of %1 that contains %2.").arg(review.repository, review.headSHA.left(7));
}

void RootView::chooseClone(ReviewSession *session)
{
    QFileDialog *chooser = folderChooser(cloneChoiceMessage(session->review()), chooseCloneButton);
    const QPointer<AppStore> store(m_navigation.store());
    // The review can close while the dialog is open; a weak pointer then reads null and does not
    // dangle.
    const QPointer<ReviewSession> chosenFor(session);
    connect(chooser, &QFileDialog::fileSelected, this, [store, chosenFor](const QString &folder) {
        if (store && !folder.isEmpty())
            store->reviewStore().useClone(chosenFor, QUrl::fromLocalFile(folder));
    });
    chooser->open();
}

RootView::~RootView() = default;

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window gets a show event each time it is shown again; the flag limits this check to the
    // first. Later checks come from becameActive().
    if (!m_checkedOnShow) {
        m_checkedOnShow = true;
        m_account.checkSession(std::chrono::seconds(0));
    }
}

std::optional<SidebarArea> RootView::currentArea() const
{
    const std::optional<SidebarItem> &selection = m_navigation.selection();
    // With nothing selected there is no item to derive an area from, so the panel's stored area
    // stands in.
    if (!selection)
        return m_layout.area();
    return areaOf(*selection);
}

bool RootView::fullBleed() const
{
    const std::optional<SidebarItem> &selection = m_navigation.selection();
    if (!selection)
        return false;
    // The review case asks the router, so it holds only while the router really answers with the
    // review page. The other two go by the selection alone, whatever page the router picks for it.
    return routePage(routeFacts()).kind == PageKind::review || selection->is<SidebarItem::Ticket>() ||
           selection->is<SidebarItem::WorkConnection>();
}

RouteFacts RootView::routeFacts() const
{
    const Account *account = m_account.account();
    // Apart from the selection and the workspace, the facts are functions that ask the stores when
    // called, and a missing store leaves its functions unset. The app store is captured without a
    // guard, so the facts must not be kept beyond it; route() and fullBleed() use them at once.
    RouteFacts facts;
    facts.selection = m_navigation.selection();
    facts.workspaceID = account ? account->workspaceID : std::nullopt;
    if (AppStore *store = m_navigation.store()) {
        facts.reviewOpen = [store](const QUuid &id) {
            return std::ranges::any_of(store->reviewStore().sessions(), [&id](const ReviewSession *session) { return session->id() == id; });
        };
        facts.folderOfWorkspace = [store](const QUrl &url) {
            return std::ranges::any_of(store->folderStore().folders(), [&url](const LocalFolder &folder) { return folder.url == url; });
        };
    }
    if (const QPointer<ConnectionsStore> connections = m_services.connections) {
        facts.workConnection = [connections](const QString &id) -> std::optional<WorkConnectionStatus> {
            // The store is tested again inside the function, because it may have gone between
            // making the facts and asking them.
            const std::optional<mirelo::v1::Connection> found = connections ? connections->workConnection(id) : std::nullopt;
            if (!found)
                return std::nullopt;
            return WorkConnectionStatus{int(found->state()), int(found->link_state())};
        };
    }
    if (const QPointer<WorkPinsStore> pins = m_services.workPins) {
        facts.pinConnection = [pins](const QString &id) -> std::optional<QString> {
            if (!pins)
                return std::nullopt;
            for (const WorkPin &pin : pins->pins()) {
                if (pin.id() == id)
                    return pin.connection;
            }
            return std::nullopt;
        };
    }
    if (const QPointer<AgentsStore> agents = m_services.agents) {
        facts.agentSession = [agents](const QUuid &id) { return agents && agents->sessionWithID(id); };
        facts.remoteAgent = [agents](const QUuid &id) {
            return agents && std::ranges::any_of(agents->remotes(), [&id](const RemoteAgent &agent) { return agent.id == id; });
        };
    }
    return facts;
}

void RootView::setSessions(std::vector<SessionActivity> sessions)
{
    // Kept even while signed out, so that the next working layout starts with the current sessions
    // and need not wait for another signal.
    m_sessions = std::move(sessions);
    if (m_working)
        m_working->setSessions(m_sessions);
}

QCoro::Task<> RootView::becameActive()
{
    // Not tied to the view: the stores outlive it.
    AccountStore *account = &m_account;
    // Copied because the view may be deleted while this coroutine is suspended; after the first
    // wait nothing below reads a member.
    const WindowServices services = m_services;
    const QPointer<AccountStore> alive(account);
    auto checking = account->checkSession(activationCheckInterval);
    co_await std::move(checking);
    // The one object used after the wait is tested here, before its workspaces are loaded.
    if (!alive)
        co_return;
    auto loading = account->workspaces().loadWorkspaces();
    co_await std::move(loading);
    // The steps run one after another in this order, and an unset one is skipped. The list holds
    // copies that live until the loop ends, so what a step captured stays valid while its
    // coroutine is suspended.
    for (const WindowServices::Step &step : {services.refreshConnections, services.reloadWork, services.refreshVaults}) {
        if (step) {
            auto running = step();
            co_await std::move(running);
        }
    }
}

void RootView::followAccountState()
{
    const std::optional<Account> account = signedInAccount(m_account);
    // The member is overwritten next, and the comparison of workspaces further down still needs
    // the old account.
    const std::optional<Account> previous = m_shownAccount;
    if (account != previous) {
        // Recorded before accountChanged() acts: if its changes bring another call here, that call
        // finds no difference and does not repeat the work.
        m_shownAccount = account;
        accountChanged(account);
    }
    // Three cases act: signed in without a layout, signed in with one, and signed out without a
    // gate. Signed out with the gate already up changes nothing.
    if (account && !m_working) {
        if (m_gate) {
            layout()->removeWidget(m_gate);
            m_gate->hide();
            m_gate->deleteLater();
            // Must be cleared before the working layout is made: the layout's constructor calls
            // route(), which returns at once while there is a gate, and the first page would not
            // show.
            m_gate = nullptr;
        }
        m_working = new WorkingLayout(*account, m_account, m_navigation, m_layout, m_services, m_registry, m_sleep, *this);
        m_working->setSessions(m_sessions);
        layout()->addWidget(m_working);
        if (m_services.reopenReviews)
            m_services.reopenReviews();
    } else if (account && m_working) {
        m_working->setAccount(*account);
        m_working->route();
        // Only another workspace reopens reviews. An account that changed in some other field just
        // refreshes the layout and its page.
        if ((previous ? previous->workspaceID : std::nullopt) != account->workspaceID && m_services.reopenReviews)
            m_services.reopenReviews();
    } else if (!account && !m_gate) {
        if (m_working) {
            layout()->removeWidget(m_working);
            m_working->hide();
            m_working->deleteLater();
            m_working = nullptr;
        }
        // route() names the window after its page and no longer does so once signed out, so the
        // title is reset here.
        window()->setWindowTitle(QStringLiteral("Mirelo"));
        m_gate = new SignInGate(m_account);
        m_gate->setObjectName(QStringLiteral("signInGate"));
        layout()->addWidget(m_gate);
    }
}

void RootView::accountChanged(const std::optional<Account> &account)
{
    using I = SidebarItem;
    AppStore *store = m_navigation.store();
    // Each call reads the selection afresh, so a later test sees what an earlier one put in place.
    // A selection that fails the test is left alone.
    auto drop = [this](auto predicate, std::optional<SidebarItem> replacement) {
        const std::optional<SidebarItem> &selection = m_navigation.selection();
        if (selection && predicate(*selection))
            m_navigation.setSelection(std::move(replacement));
    };
    // Both ways of closing reviews need an account, so signing out closes none here.
    if (account && store) {
        closeReviewsOfOtherWorkspaces(*store, account->workspaceID);
        store->folderStore().migrateLegacyFolders();
    } else if (account && m_services.closeServerReviews) {
        // Without the list of open reviews, every review the server holds closes.
        m_services.closeServerReviews();
    }
    if (store)
        store->folderStore().setFolderAddition(std::nullopt);
    // A folder stays selected only while it belongs to the workspace now shown.
    drop([store](const SidebarItem &item) { return item.is<I::Folder>() && !(store && store->folderStore().selectedFolder()); },
         std::nullopt);
    // Tickets have no page to fall back on and leave the selection empty, whereas the knowledge
    // items below fall back to the Knowledge page. This happens on any change of account, even
    // within one workspace.
    drop([](const SidebarItem &item) { return item.is<I::Ticket>(); }, std::nullopt);
    drop([](const SidebarItem &item) { return item.is<I::LinearTicket>(); }, std::nullopt);
    drop(
        [](const SidebarItem &item) {
            return item.is<I::KnowledgeConnection>() || item.is<I::KnowledgeVault>() ||
                   item.is<I::KnowledgeContainer>() || item.is<I::KnowledgePage>();
        },
        SidebarItem{I::Knowledge{}});
    // Agents and an open search do not survive signing out, but they do survive a switch from one
    // account to another.
    if (!account) {
        if (m_services.stopAllAgents)
            m_services.stopAllAgents();
        if (m_navigation.searching())
            m_navigation.setSearching(std::nullopt);
    }
}

void RootView::followError()
{
    // Visibility is tested as well, because a closed alert lives on until its deferred deletion. A
    // failure arriving in that gap needs a new alert, not a text set on a hidden one.
    if (m_navigation.errorMessage() && m_alert && m_alert->isVisible()) {
        static_cast<FailureAlert *>(m_alert.data())->follow(*m_navigation.errorMessage());
    } else if (m_navigation.errorMessage()) {
        m_alert = new FailureAlert(m_navigation, this);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        m_alert->open();
    } else if (!m_navigation.errorMessage() && m_alert) {
        // The message is already gone, so done() closes the alert directly and skips reject(),
        // whose task is to clear it.
        m_alert->done(QDialog::Accepted);
    }
}

void RootView::followReviewLayout()
{
    ReviewSession *review = m_navigation.store() ? m_navigation.store()->reviewStore().selectedSession() : nullptr;
    // The selection may have moved to another review, so the watch moves along before the layouts
    // are compared.
    if (review != m_layoutReview)
        watchReviewLayout(review);
    const std::optional<DiffLayout> now = review ? std::optional(review->layout()) : std::nullopt;
    // The signals that lead here also fire when the layout is the same. Stopping then keeps the
    // user's choice: a panel opened by hand beside a review that is not unified stays until the
    // layout changes.
    if (now == m_reviewLayout)
        return;
    // Having no review is recorded too. Going from a unified review to another page and back
    // therefore counts as a change, and the panel is shown again on return.
    m_reviewLayout = now;
    // Kept in the stored setting: showing another page later does not bring the panel back.
    if (!now)
        return;
    // Unified shows the panel and any other layout hides it. With a working layout the change goes
    // through it, so that the panel does not slide.
    if (m_working)
        m_working->setPanelShownAtOnce(*now == DiffLayout::unified);
    else
        m_layout.setPanelShown(*now == DiffLayout::unified);
}

void RootView::watchReviewLayout(ReviewSession *review)
{
    // One handle means one watched review at a time; without this the review left behind would
    // keep calling followReviewLayout(). An empty handle, as on the first call, is simply not
    // disconnected.
    disconnect(m_layoutWatch);
    m_layoutReview = review;
    if (review)
        m_layoutWatch = connect(review, &ReviewSession::displayChanged, this, &RootView::followReviewLayout);
}

void RootView::followPullRequestChoice()
{
    const std::optional<PullRequestChoice> &choice = m_navigation.pullRequestChoice();
    // A new choice carries a new id and shows a fresh sheet in place of the old one.
    if (m_pullRequestSheet && (!choice || m_pullRequestSheet->choice().id != choice->id)) {
        // A visible sheet is deleted by closing, through WA_DeleteOnClose. A hidden one has no
        // closing ahead, so it is deleted here; asking twice for a deferred deletion does no harm.
        if (m_pullRequestSheet->isVisible())
            m_pullRequestSheet->done(QDialog::Accepted);
        else
            m_pullRequestSheet->deleteLater();
        // Cleared at once, so the test below can make the sheet for a new choice in this same
        // call.
        m_pullRequestSheet = nullptr;
    }
    if (choice && !m_pullRequestSheet) {
        m_pullRequestSheet = new PullRequestSheet(m_navigation, m_services.connections, m_services.openReview, *choice, this);
        m_pullRequestSheet->setAttribute(Qt::WA_DeleteOnClose);
        m_pullRequestSheet->open();
    }
}

// The slot changes its own width during a slide while the panel inside keeps its full width, so
// the panel is uncovered or covered and its contents are never squeezed. open() starts the slide,
// apply() draws one moment of it and settle() leaves the resting state.
PanelSlot::PanelSlot(QWidget *parent)
    : QWidget(parent)
    , m_leaving(new QLabel(this))
    , m_slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("panelSlot"));
    m_leaving->hide();
    m_slide->setDuration(int(slideDuration.count()));
    // Ease-out: quick at first, slowing as the panel arrives.
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_slide->setEasingCurve(easeOut);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { apply(value.toDouble()); });
    connect(m_slide, &QVariantAnimation::finished, this, [this] { settle(); });
    setVisible(false);
}

// Passing null only forgets the panel. Deleting the old one is left to the caller, as
// followLayout() does.
void PanelSlot::setPanel(QWidget *panel)
{
    m_panel = panel;
    if (panel) {
        panel->setParent(this);
        // Giving a widget a new parent hides it, so it has to be shown again.
        panel->show();
        // The picture of a leaving panel stays above a new one.
        m_leaving->raise();
    }
    place();
}

void PanelSlot::setPanelWidth(int width)
{
    m_panelWidth = width;
    // During a slide apply() owns the width and picks up the new full width on its next step;
    // setting it here would make the slot jump.
    if (m_slide->state() != QAbstractAnimation::Running)
        setFixedWidth(width);
    place();
}

void PanelSlot::open(bool opened, bool animated, const QPixmap &leaving)
{
    // Read before stop(), since a stopped animation no longer counts as running. A slide turned
    // round at 0.4 goes on from 0.4 and does not jump to an end.
    const double from = m_slide->state() == QAbstractAnimation::Running ? m_slide->currentValue().toDouble()
                                                                          : (m_opened ? 1.0 : 0.0);
    // Stopping early does not emit finished, so settle() does not run between the old slide and
    // the new one.
    m_slide->stop();
    m_opened = opened;
    if (!animated) {
        settle();
        return;
    }
    m_leaving->setPixmap(leaving);
    // Only a closing slide needs the picture: the live panel has been taken away by then and the
    // slot would otherwise be empty.
    m_leaving->setVisible(!opened && !leaving.isNull());
    if (!m_fade) {
        m_fade = new QGraphicsOpacityEffect;
        // The slot takes ownership of the effect, which is why settle() deletes it by setting
        // none.
        setGraphicsEffect(m_fade);
    }
    // The starting width and opacity are set before show(), so an opening slot does not flash at
    // full size first.
    apply(from);
    show();
    m_slide->setStartValue(from);
    m_slide->setEndValue(opened ? 1.0 : 0.0);
    m_slide->start();
}

void PanelSlot::apply(double openness)
{
    // For a 300-wide panel an openness of 0.5 gives a width of 150. setPanelWidth() may change the
    // 300 in mid-slide.
    setFixedWidth(int(std::lround(openness * m_panelWidth)));
    if (m_fade)
        m_fade->setOpacity(openness);
}

void PanelSlot::settle()
{
    // Deletes the fade, which only the slide needs.
    setGraphicsEffect(nullptr);
    m_fade = nullptr;
    m_leaving->clear();
    m_leaving->hide();
    // The full width is restored even after closing, where it does not show because the next line
    // hides the slot.
    setFixedWidth(m_panelWidth);
    setVisible(m_opened);
}

void PanelSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PanelSlot::place()
{
    // The panel is held to the slot's right edge. With the slot at 120 and the panel at 300, x is
    // -180, so the left 180 are cut off and the panel appears to come in from the left.
    const QRect full(width() - m_panelWidth, 0, m_panelWidth, height());
    if (m_panel)
        m_panel->setGeometry(full);
    m_leaving->setGeometry(full);
}

WorkingLayout::WorkingLayout(Account account, AccountStore &accountStore, AppNavigation &navigation,
                             LayoutSettings &layout, const WindowServices &services, const PageRegistry &registry,
                             SidebarUpkeep::Sleep sleep, RootView &root)
    : QWidget(&root)
    , m_account(std::move(account))
    , m_accountStore(accountStore)
    , m_navigation(navigation)
    , m_layout(layout)
    , m_services(services)
    , m_registry(registry)
    , m_root(root)
    , m_strip(new ToolStrip(layout, accountStore, navigation, services))
    , m_panelSlot(new PanelSlot)
    , m_handle(new ResizeHandle([&layout] { return layout.panelWidth(); },
                                [&layout](double width) { layout.setPanelWidth(width); },
                                LayoutSettings::minimumPanelWidth, LayoutSettings::maximumPanelWidth, true))
    , m_island(new PageIsland)
    , m_pages(new PageHost([this](const PageRoute &route) { return buildPage(route); }))
    , m_statusBar(new StatusBarView(accountStore, navigation, [this](SidebarArea area) { showArea(area); }))
    , m_upkeep(new SidebarUpkeep(accountStore, navigation, layout, services, std::move(sleep), this))
{
    setObjectName(QStringLiteral("workingLayout"));
    new WindowChrome(this);
    if (m_services.signedInUpkeep)
        m_services.signedInUpkeep(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Comes after the column layout is installed, which it casts and inserts into, and before
    // followLayout() and route(), which write the heading to the toolbar.
    buildToolbar();

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(0);
    row->addWidget(m_strip);
    row->addWidget(m_panelSlot);
    row->addWidget(m_handle);
    auto *islandLayout = new QVBoxLayout(m_island);
    islandLayout->setContentsMargins(0, 0, 0, 0);
    islandLayout->addWidget(m_pages);
    row->addWidget(m_island, 1);
    column->addLayout(row, 1);
    column->addWidget(m_statusBar);
    if (AgentsStore *agents = m_services.agents) {
        connect(agents, &AgentsStore::usageChanged, m_statusBar, [this, agents] { m_statusBar->setUsage(agents->usage()); });
        m_statusBar->setUsage(agents->usage());
    }
    if (ConnectionsStore *connections = m_services.connections) {
        for (const auto changed : {&ConnectionsStore::connectionsChanged, &ConnectionsStore::slackChanged,
                                   &ConnectionsStore::knowledgeChanged})
            connect(connections, changed, this, &WorkingLayout::followActionRequired);
        // The signals tell only of later changes; this reads what the store already knows.
        followActionRequired();
    }

    connect(&m_navigation, &AppNavigation::selectionChanged, this, &WorkingLayout::route);
    if (AppStore *store = m_navigation.store()) {
        // A review closed or a folder removed while its page shows: the router falls back.
        connect(&store->reviewStore(), &ReviewStore::sessionsChanged, this, &WorkingLayout::route);
        connect(&store->folderStore(), &FolderStore::workspaceFoldersChanged, this, &WorkingLayout::route);
    }
    // A ticket waits on its connection being linked; an agent's page on its session or remote agent.
    if (ConnectionsStore *connections = m_services.connections)
        connect(connections, &ConnectionsStore::workChanged, this, &WorkingLayout::route);
    // A pinned issue's page goes with its pin.
    if (WorkPinsStore *pins = m_services.workPins)
        connect(pins, &WorkPinsStore::savedChanged, this, &WorkingLayout::route);
    if (AgentsStore *agents = m_services.agents) {
        connect(agents, &AgentsStore::sessionsChanged, this, &WorkingLayout::route);
        connect(agents, &AgentsStore::remotesChanged, this, &WorkingLayout::route);
    }
    connect(&m_navigation, &AppNavigation::searchingChanged, this, &WorkingLayout::followSearching);
    connect(&m_layout, &LayoutSettings::areaChanged, this, &WorkingLayout::followLayout);
    connect(&m_layout, &LayoutSettings::panelShownChanged, this, &WorkingLayout::followLayout);
    connect(&m_layout, &LayoutSettings::panelWidthChanged, this, &WorkingLayout::followLayout);
    // Connected before the first route(), so that the heading of the very first page is followed
    // as well.
    connect(m_pages, &PageHost::pageReplaced, this, &WorkingLayout::followPageHeading);
    // Applies the current settings, selection and search once, now that the toolbar, the slot and
    // the status bar all exist. The window is not visible yet, so an open panel appears without a
    // slide.
    followLayout();
    route();
    followSearching();
    followTheme(this);
}

void WorkingLayout::buildToolbar()
{
    // The cast holds because the constructor installs a QVBoxLayout before the first call.
    auto *column = static_cast<QVBoxLayout *>(layout());
    auto *toolbar = new MainToolbar(m_account, m_accountStore, m_navigation, m_services);
    if (m_toolbar) {
        // The layout hands back the old toolbar's item, which is ours to delete.
        delete column->replaceWidget(m_toolbar, toolbar);
        m_toolbar->hide();
        m_toolbar->deleteLater();
    } else {
        column->insertWidget(0, toolbar);
    }
    m_toolbar = toolbar;
    // A new toolbar knows neither area nor title, and no page change may follow to tell it, so it
    // gets the current ones here.
    m_toolbar->show(m_root.currentArea(), m_pageTitle);
    // The old tab chain ran through the widgets of the toolbar just replaced.
    orderTabs();
}

void WorkingLayout::setAccount(Account account)
{
    // The root calls this on every change of the account store's state; an equal account must not
    // cost a new toolbar.
    if (m_account == account)
        return;
    m_account = std::move(account);
    // The toolbar receives its account only when it is made, so another account needs another
    // toolbar.
    buildToolbar();
}

void WorkingLayout::followActionRequired()
{
    const bool required = m_services.connections && m_services.connections->anyActionRequired();
    // The status bar and the strip's menu button show the same mark and are set together so that
    // they agree.
    m_statusBar->setActionRequired(required);
    m_strip->workspaceMenuButton()->setActionRequired(required);
}

void WorkingLayout::setSessions(const std::vector<SessionActivity> &sessions)
{
    m_strip->setWaitingCount(waitingCount(sessions));
    m_statusBar->setSessions(sessions);
}

PageContext WorkingLayout::pageContext()
{
    // Pages may keep these functions, so they hold the navigation weakly and do nothing once it is
    // gone.
    const QPointer<AppNavigation> navigation(&m_navigation);
    PageContext context{
        .account = m_accountStore,
        .store = m_navigation.store(),
        .select =
            [navigation](SidebarItem item) {
                if (navigation)
                    navigation->setSelection(std::move(item));
            },
        .showShortcuts =
            [navigation] {
                if (navigation)
                    Q_EMIT navigation->keyboardShortcutsRequested();
            },
        .reveal =
            [window = QPointer<QWidget>(this)](const QUrl &folder) { showFolderOutside(folder.toLocalFile(), window); },
        .window = this,
        .section = {},
    };
    // The pages are the layout's children, so the registry outlives every section they build.
    context.section = [registry = &m_registry, context](PageSection section) {
        return registry->buildSection(section, context);
    };
    return context;
}

QWidget *WorkingLayout::buildPage(const PageRoute &route)
{
    if (QWidget *page = m_registry.build(route, pageContext()))
        return page;
    // A page that no area registered, or whose item or stores are missing, names what it stands for.
    auto *page = new PendingPage(route);
    // A page kind without a registered heading keeps the title that the pending page gave itself.
    if (const QString heading = m_registry.heading(route.kind); !heading.isEmpty())
        page->pageHeading()->setTitle(PageTitle{heading, QString()});
    return page;
}

void WorkingLayout::route()
{
    // A layout that signing out replaced lives on until its deletion and still hears the stores: the sign-in
    // screen's window must not take its page's title.
    if (m_root.gate())
        return;
    const PageRoute route = routePage(m_root.routeFacts());
    m_pages->show(route);
    const QString heading = m_registry.heading(route.kind);
    // A kind without a heading falls back to the application's name, so the title of the previous
    // page does not linger.
    window()->setWindowTitle(heading.isEmpty() ? QStringLiteral("Mirelo") : heading);
    static_cast<PageIsland *>(m_island)->setOn(!m_root.fullBleed());
    // The area can change while the page stays the same, in which case no pageReplaced arrives to
    // refresh the toolbar and the status bar.
    showPageHeading();
    orderTabs();
}

void WorkingLayout::followPageHeading()
{
    // Drops all of the old heading's connections to this layout; otherwise a page that is being
    // replaced could still trigger updates.
    if (m_heading)
        disconnect(m_heading, nullptr, this, nullptr);
    // A page may have no heading. The title and the status are then both empty, which clears what
    // the previous page showed.
    m_heading = pageHeadingOf(m_pages->page());
    if (m_heading) {
        connect(m_heading, &PageHeading::titleChanged, this, &WorkingLayout::showPageHeading);
        connect(m_heading, &PageHeading::statusChanged, this, &WorkingLayout::showPageHeading);
    }
    showPageHeading();
}

void WorkingLayout::showPageHeading()
{
    m_pageTitle = m_heading ? m_heading->title() : std::nullopt;
    m_pageStatus = m_heading ? m_heading->status() : std::nullopt;
    const std::optional<SidebarArea> area = m_root.currentArea();
    m_toolbar->show(area, m_pageTitle);
    m_statusBar->setArea(area);
    m_statusBar->setPage(m_pageTitle);
    m_statusBar->setStatus(m_pageStatus);
}

void WorkingLayout::followLayout()
{
    const bool shown = m_layout.panelShown();
    // True for closing as well as opening: it means that the shown state differs from the slot's.
    // A change of area or width alone leaves it false, and the slot neither opens nor closes.
    const bool opening = shown != m_panelSlot->opened();
    // The strip and the panel's own button slide it; the status bar and the review's layout do not.
    const bool animated = opening && !m_panelAtOnce && isVisible();
    QPixmap leaving;
    // A panel is made for one area, so another area needs a new panel even when the panel stays
    // shown.
    if (m_panel && (!shown || m_panel->area() != m_layout.area())) {
        // The picture must be taken before the panel is hidden and given up for deletion; the slot
        // slides it in the panel's place.
        if (animated && !shown)
            leaving = m_panel->grab();
        m_panel->hide();
        m_panel->deleteLater();
        // Cleared at once, although the widget lives until its deferred deletion, so that the next
        // test can make the panel for the new area.
        m_panel = nullptr;
        m_panelSlot->setPanel(nullptr);
    }
    if (shown && !m_panel) {
        m_panel = new SidebarPanel(m_layout.area(), m_navigation, m_services, [this] { m_layout.setPanelShown(false); });
        m_panelSlot->setPanel(m_panel);
    }
    // Set before open(), because both the slide and the settled slot take their size from this
    // width.
    m_panelSlot->setPanelWidth(int(m_layout.panelWidth()));
    if (opening)
        m_panelSlot->open(shown, animated, leaving);
    m_handle->setVisible(shown);
    // The grip stands beside the handle in the same parent and does not follow its visibility by itself.
    static_cast<ResizeHandle *>(m_handle)->grip()->setVisible(shown && isVisible());
    showPageHeading();
    // The panel's widgets may have come or gone, and the tab chain has to match.
    orderTabs();
}

void WorkingLayout::setPanelShownAtOnce(bool shown)
{
    // The flag works because setPanelShown() reaches followLayout() before it returns, through a
    // direct signal. A queued connection would find the flag already reset, and the panel would
    // slide.
    m_panelAtOnce = true;
    m_layout.setPanelShown(shown);
    m_panelAtOnce = false;
}

void WorkingLayout::followSearching()
{
    const std::optional<SearchScope> scope = m_navigation.searching();
    // A new scope while the palette is already up matches neither branch, so the open palette
    // keeps the scope it was made with.
    if (scope && !m_search && m_services.searchPalette) {
        // Made afresh for each opening, so nothing of an earlier search survives.
        m_focusBeforeSearch = window()->focusWidget();
        m_search = m_services.searchPalette(m_navigation, *scope);
        m_search->setParent(this);
        m_search->setGeometry(rect());
        m_search->show();
        m_search->raise();
    } else if (!scope && m_search) {
        m_search->hide();
        m_search->deleteLater();
        // The widget may have gone or been hidden during the search, for instance with its page;
        // the focus is then left where it is.
        if (m_focusBeforeSearch && m_focusBeforeSearch->isVisible())
            m_focusBeforeSearch->setFocus(Qt::OtherFocusReason);
    }
}

void WorkingLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The palette lies over the layout and is not part of it, so nothing else keeps it at the
    // window's size.
    if (m_search)
        m_search->setGeometry(rect());
}

void WorkingLayout::showArea(SidebarArea area)
{
    // The area comes first. From a hidden panel the other order would make a panel for the old
    // area, only to drop it for the new one.
    m_layout.setArea(area);
    setPanelShownAtOnce(true);
}

void WorkingLayout::orderTabs()
{
    // Within each region the chain keeps the order the region made its widgets in.
    QList<QWidget *> order = tabStopsIn(m_toolbar);
    order += m_strip->tabOrder();
    order += tabStopsIn(m_panelSlot);
    order += tabStopsIn(m_island);
    order += tabStopsIn(m_statusBar);
    // While the layout is being built its regions may not belong to the window yet.
    order.removeIf([this](const QWidget *widget) { return widget->window() != window(); });
    chainTabs(order);
}

bool WorkingLayout::focusNextPrevChild(bool next)
{
    // Pages can add or remove widgets without telling the layout, so the chain is renewed just
    // before Qt moves the focus along it for Tab or Shift+Tab.
    orderTabs();
    return QWidget::focusNextPrevChild(next);
}

void WorkingLayout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The ground is painted for the workspace, so after setAccount() a new one shows at the next
    // paint.
    paintWindowGround(painter, QRectF(rect()), m_account.workspaceID);
}

#include "moc_RootView.cpp"
