// Every page that the areas register, shown in the window at the size the application opens it on this
// screen (1,400 x 880 where it fits) with the sidebar shown: none asks for more width than the page area
// has, and none raises the window's least width past the screen (the offscreen screen is 800 points
// wide) or widens the window by itself. Loading, empty, failed or full, no page cuts the text of a
// wrapping label short. The same walks run again on a 1,920 x 1,080 screen at twice the scale, where
// the window is about 940 x 490 points, and both again in the dark appearance, where no page or sheet
// fills its ground with a light colour.
#include "NavigationFixture.h"

#include "agents/sessions/RemoteAgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/RemoteAgentsFollow.h"
#include "api/RemoteMethods.h"
#include "agents/store/TicketTabs.h"
#include "automations/AutomationsStore.h"
#include "connections/ConnectionsStore.h"
#include "entry/ApplicationPages.h"
#include "git/WorktreeSetupStore.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/VaultStore.h"
#include "knowledge/views/KnowledgeServices.h"
#include "members/MembersStore.h"
#include "navigation/MainWindow.h"
#include "navigation/PageRouter.h"
#include "navigation/PendingPages.h"
#include "navigation/StatusBar.h"
#include "review/ReviewSession.h"
#include "support/Eventually.h"
#include "support/FakeConnectionsWorld.h"
#include "support/FakePrograms.h"
#include "support/FakeTrackerWorld.h"
#include "support/RunTask.h"
#include "tickets/SavedChain.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketSession.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketView.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/KitStyle.h"
#include "ui/PageStates.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QHeaderView>
#include <QTextDocument>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace v1 = mirelo::v1;
namespace {

// The size the main window opens at. The plain offscreen screen (800 x 600) is smaller than any
// desktop the window opens on at the normal scale, so there it takes its default size; on the screen
// of the run at twice the scale, what that screen holds, as the application sizes it.
QSize openingSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen->devicePixelRatio() <= 1)
        return MainWindow::defaultSize;
    return MainWindow::defaultSize.boundedTo(screen->availableGeometry().size() - MainWindow::frameAllowance);
}

// A scroll area learns that its content grew from a layout request of its own, handled on the next
// turn of the event loop, and only then gives the content its height: a page whose column rebuilds as
// it shows is measured once those turns have run.
void settleLayouts()
{
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

// The wrapping labels shown on `page` that are lower than their text needs at their width: a layout
// that never gave them their height for that width.
QStringList cutLabels(const QWidget *page)
{
    QStringList cut;
    for (const QLabel *label : page->findChildren<QLabel *>()) {
        if (!label->wordWrap() || !label->isVisibleTo(page) || label->width() <= 0)
            continue;
        if (label->height() < label->heightForWidth(label->width()))
            cut.append(QStringLiteral("\"%1\" %2 high at %3 wide, needs %4")
                           .arg(label->text().left(60))
                           .arg(label->height())
                           .arg(label->width())
                           .arg(label->heightForWidth(label->width())));
    }
    return cut;
}

// What the labels' own check leaves out: an elided label that drops part of its text, a button narrower
// than its title, an empty text field whose hint wraps.
QStringList cutControls(const QWidget *page)
{
    QStringList cut;
    const auto shown = [page](const QWidget *widget) { return widget->isVisibleTo(page) && widget->width() > 0; };
    // A shortened text whose tooltip gives it whole is a narrowed column's, which ends in "…".
    for (const ElidedLabel *label : page->findChildren<ElidedLabel *>()) {
        if (shown(label) && label->shownText() != label->measuredText() && label->toolTip() != label->text())
            cut.append(QStringLiteral("\"%1\" shows as \"%2\"").arg(label->text().left(60), label->shownText()));
    }
    for (const QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        if (shown(button) && !button->text().isEmpty() && button->width() < button->sizeHint().width())
            cut.append(QStringLiteral("button \"%1\" %2 wide, needs %3")
                           .arg(button->text().left(60))
                           .arg(button->width())
                           .arg(button->sizeHint().width()));
    }
    for (const QPlainTextEdit *field : page->findChildren<QPlainTextEdit *>()) {
        if (!shown(field) || !field->toPlainText().isEmpty() || field->placeholderText().isEmpty())
            continue;
        const int room = field->viewport()->width() - 2 * int(std::ceil(field->document()->documentMargin()));
        const int needs = field->fontMetrics().horizontalAdvance(field->placeholderText());
        if (needs > room)
            cut.append(QStringLiteral("hint \"%1\" %2 wide, needs %3").arg(field->placeholderText()).arg(room).arg(needs));
    }
    return cut;
}

bool laidOutBy(const QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget || (item->layout() && laidOutBy(item->layout(), widget)))
            return true;
    }
    return false;
}

// The widgets shown on `page` that a layout put over a sibling or past the edges of the widget that
// holds them: what a column squeezed below the least its rows need does, since a row of fixed height
// keeps its height and spills over the rows beside it. A page that gives way scrolls instead.
QStringList overlaps(const QWidget *page)
{
    QStringList found;
    const auto name = [](const QWidget *widget) {
        return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
    };
    QList<const QWidget *> holders{page};
    for (const QWidget *child : page->findChildren<QWidget *>())
        holders.append(child);
    for (const QWidget *holder : std::as_const(holders)) {
        if (!holder->layout() || !holder->isVisibleTo(page) || holder->width() <= 0 || holder->height() <= 0)
            continue;
        QList<const QWidget *> laid;
        for (const QWidget *child : holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow() && child->isVisibleTo(page) && child->width() > 0 && child->height() > 0
                && laidOutBy(holder->layout(), child))
                laid.append(child);
        }
        for (qsizetype i = 0; i < laid.size(); ++i) {
            if (!holder->rect().contains(laid[i]->geometry()))
                found.append(QStringLiteral("%1 at %2,%3 %4x%5 runs past %6 (%7x%8)")
                                 .arg(name(laid[i]))
                                 .arg(laid[i]->x())
                                 .arg(laid[i]->y())
                                 .arg(laid[i]->width())
                                 .arg(laid[i]->height())
                                 .arg(name(holder))
                                 .arg(holder->width())
                                 .arg(holder->height()));
            for (qsizetype j = i + 1; j < laid.size(); ++j) {
                if (laid[i]->geometry().intersects(laid[j]->geometry()))
                    found.append(QStringLiteral("%1 lies over %2 in %3").arg(name(laid[i]), name(laid[j]), name(holder)));
            }
        }
    }
    return found;
}

// The columns on `page` that scroll only up and down yet are wider than their view: what lies past the
// view's right edge cannot be scrolled into sight.
QStringList clippedColumns(const QWidget *page)
{
    QStringList clipped;
    for (const QScrollArea *area : page->findChildren<QScrollArea *>()) {
        const QWidget *column = area->widget();
        if (!column || !area->isVisibleTo(page) || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            continue;
        if (column->width() > area->viewport()->width())
            clipped.append(QStringLiteral("%1 is %2 wide in a view %3 wide")
                               .arg(area->objectName().isEmpty() ? QString::fromLatin1(column->metaObject()->className()) : area->objectName())
                               .arg(column->width())
                               .arg(area->viewport()->width()));
    }
    return clipped;
}

// The tables shown on `page` whose columns run past their view's right edge: a column there, and its
// name, is out of sight until the table is scrolled sideways.
QStringList widerTables(const QWidget *page)
{
    QStringList wider;
    for (const QTableView *table : page->findChildren<QTableView *>()) {
        if (!table->isVisibleTo(page) || table->horizontalHeader()->isHidden())
            continue;
        const int columns = table->horizontalHeader()->length();
        if (columns > table->viewport()->width() || table->horizontalScrollBar()->isVisibleTo(page))
            wider.append(QStringLiteral("%1's columns are %2 wide in a view %3 wide")
                             .arg(table->objectName())
                             .arg(columns)
                             .arg(table->viewport()->width()));
    }
    return wider;
}

// The scroll bars shown on `host` inside an area that shows a bar of the same direction: a page that
// scrolls as a whole and again in a part of it, where the wheel moves one or the other by where the
// pointer happens to be.
QStringList nestedScrollBars(const QWidget *host)
{
    QStringList nested;
    const auto name = [](const QWidget *widget) {
        return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
    };
    for (const QAbstractScrollArea *inner : host->findChildren<QAbstractScrollArea *>()) {
        if (!inner->isVisibleTo(host))
            continue;
        for (const QWidget *up = inner->parentWidget(); up; up = up == host ? nullptr : up->parentWidget()) {
            const auto *outer = qobject_cast<const QAbstractScrollArea *>(up);
            if (!outer)
                continue;
            for (const Qt::Orientation direction : {Qt::Vertical, Qt::Horizontal}) {
                const auto bar = [direction](const QAbstractScrollArea *area) {
                    return direction == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
                };
                if (bar(inner)->isVisibleTo(host) && bar(outer)->isVisibleTo(host))
                    nested.append(QStringLiteral("%1 scrolls %2 inside %3").arg(name(inner), direction == Qt::Vertical ? u"up and down" : u"sideways", name(outer)));
            }
        }
    }
    return nested;
}

// In the dark appearance, the widgets shown on `page`, and on any sheet open over the window, that fill
// their ground with a light colour: a widget left on the light theme's palette.
QStringList lightGrounds(const QWidget *page)
{
    const QColor ground = currentChrome().ground;
    if (ThemeChoice::shared().scheme() != ColorScheme::dark)
        return {};
    QList<const QWidget *> tops{page};
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<const QDialog *>(top) && top->isVisible())
            tops.append(top);
    }
    QStringList light;
    // A sheet made on the page is also among the page's children.
    QSet<const QWidget *> seen;
    for (const QWidget *top : std::as_const(tops)) {
        QList<const QWidget *> widgets{top};
        for (const QWidget *child : top->findChildren<QWidget *>())
            widgets.append(child);
        for (const QWidget *widget : std::as_const(widgets)) {
            if (seen.contains(widget))
                continue;
            seen.insert(widget);
            if (!widget->autoFillBackground() || !widget->isVisibleTo(top) || widget->width() <= 0 || widget->height() <= 0)
                continue;
            const QColor fill = widget->palette().color(widget->backgroundRole());
            if (fill.alpha() > 0 && fill.lightness() > 127)
                light.append(QStringLiteral("%1 fills with %2 on a ground of %3")
                                 .arg(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                                     : widget->objectName(),
                                      fill.name(), ground.name()));
        }
    }
    return light;
}

bool hasButton(const QWidget *page, QStringView title)
{
    const QList<QAbstractButton *> buttons = page->findChildren<QAbstractButton *>();
    return std::ranges::any_of(buttons, [&](const QAbstractButton *button) { return button->text() == title && button->isVisibleTo(page); });
}

bool isLoading(const QWidget *page)
{
    for (const LoadingPlaceholder *placeholder : page->findChildren<LoadingPlaceholder *>()) {
        if (placeholder->isVisibleTo(page))
            return true;
    }
    return false;
}

using I = SidebarItem;

struct PageCase
{
    const char *name;
    std::optional<SidebarItem> item;
};

// Every page an area registers; the walk adds the example review.
const PageCase everyPage[] = {
    {"welcome", I{I::NewReview{}}},
    {"all reviews", I{I::AllReviews{}}},
    {"connections", I{I::Connections{}}},
    {"repositories", I{I::Repositories{}}},
    {"add repositories", I{I::AddRepositories{}}},
    {"members", I{I::Members{}}},
    {"access", I{I::Access{}}},
    {"work connections", I{I::WorkConnections{}}},
    {"a Jira connection", I{I::WorkConnection{QStringLiteral("jira")}}},
    {"a connection's settings", I{I::WorkSettings{QStringLiteral("jira")}}},
    {"automations", I{I::Automations{}}},
    {"knowledge", I{I::Knowledge{}}},
    {"add knowledge", I{I::AddKnowledge{}}},
    {"a ticket", I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ACME-142")}}},
};

class PageWidths : public StoreWindowFixture
{
protected:
    PageWidths()
    {
        // As the application installs the user's choice, before its first window.
        if (qEnvironmentVariable("MIRELO_TEST_APPEARANCE") == QLatin1String("dark")) {
            defaults.setValue(QStringLiteral("appearance"), QStringLiteral("dark"));
            theme = std::make_unique<ThemeChoice>(&defaults);
            ThemeChoice::install(theme.get());
            installKitLook();
        }
        services.connections = &connections;
        services.workPins = &pins;
        services.agents = &agents;
        services.tabs = &tabs;
        services.workflow = &workflow;
        services.automations = &automations;
        services.account = &account;
        pages.work = &work;
        pages.defaults = &defaults;
        workflow.setWorktreeSetups(&setups);
        followRemoteAgents(agents, remoteSessions);
    }
    // The window goes before the stores its pages read.
    ~PageWidths() override
    {
        root.reset();
        if (theme)
            ThemeChoice::install(nullptr);
    }

    void showWindow()
    {
        PageRegistry registry = applicationPages(ApplicationPageStores{
            .connections = &connections,
            .work = &work,
            .workPins = &pins,
            .agents = &agents,
            .workflow = &workflow,
            .defaults = &defaults,
            .remoteAgents = &remoteSessions,
            .members = &members,
            .automations = &automations,
            .readAutomation = {},
        });
        const WindowServices withVaults = withKnowledge(account, connections, vaults, knowledgePins, navigation, registry, services);
        root = std::make_unique<RootView>(account, navigation, layout, withVaults, std::move(registry), sleeper.sleep());
        root->resize(openingSize());
        root->show();
        QCoreApplication::processEvents();
    }

    void walkEveryPage(const char *state)
    {
        store.reviewStore().openExample();
        std::vector<PageCase> cases(std::begin(everyPage), std::end(everyPage));
        cases.push_back({"the example review", navigation.selection()});
        for (const PageCase &c : cases) {
            SCOPED_TRACE(std::string(state) + ", " + c.name);
            navigation.setSelection(c.item);
            settleLayouts();
            const auto page = [this] { return root->working()->pages()->page(); };
            ASSERT_NE(page(), nullptr);
            EXPECT_EQ(qobject_cast<PendingPage *>(page()), nullptr);
            EXPECT_EQ(cutLabels(page()), QStringList()) << "as it appears";
            EXPECT_EQ(cutControls(page()), QStringList()) << "as it appears";
            ASSERT_TRUE(eventually([&] { return !isLoading(page()); }));
            settleLayouts();
            EXPECT_EQ(cutLabels(page()), QStringList()) << "once answered";
            EXPECT_EQ(cutControls(page()), QStringList()) << "once answered";
            EXPECT_EQ(overlaps(page()), QStringList()) << "once answered";
            EXPECT_EQ(lightGrounds(page()), QStringList()) << "once answered";
            savePicture(root.get(), QStringLiteral("page-states-%1-%2").arg(QString::fromLatin1(state),
                                                                         QString::fromLatin1(c.name).replace(u' ', u'-')));
        }
    }

    std::unique_ptr<ThemeChoice> theme;
    FakeConnectionsWorld connectionsWorld{server};
    FakeTrackerWorld tracker;
    ConnectionsStore connections{account};
    WorkPinsStore pins{account, defaults};
    WorkStore work{account, connections, defaults};
    AutomationsStore automations{defaults};
    AgentPaths installed;
    AgentsStore agents{QStringLiteral("/bin/sh"),
                       [this](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
                           std::expected<AgentPaths, AgentServerError> found = installed;
                           co_return found;
                       }};
    FakePrograms programs;
    // Stands in for the connection to a remote agent: greets and waits.
    QString ssh = programs.add(QStringLiteral("ssh"), "printf 'connected to the build box\\n'\nread line\n");
    RemoteAgentSessions remoteSessions{agents.shell(), ssh};
    TicketTabs tabs{{}, agents};
    TicketWorkflow workflow{{}, tabs};
    MembersStore members{account};
    WorktreeSetupStore setups{&defaults};
    VaultStore vaults{defaults};
    KnowledgePinsStore knowledgePins{account, defaults};
};

} // namespace

TEST_F(PageWidths, EveryPageFitsTheDefaultWindowWithTheSidebarShown)
{
    startSignedInAcme();
    connectionsWorld.work = {FakeConnectionsWorld::connection(v1::PROVIDER_JIRA, QStringLiteral("jira"), v1::CONNECTION_STATE_CONNECTED,
                                                              v1::LINK_STATE_LINKED),
                             FakeConnectionsWorld::connection(v1::PROVIDER_LINEAR, QStringLiteral("lin"), v1::CONNECTION_STATE_CONNECTED,
                                                              v1::LINK_STATE_LINKED)};
    v1::TicketDetails details;
    *details.mutable_ticket() = FakeTrackerWorld::ticket(QStringLiteral("ACME-142"), QStringLiteral("Card payments fail for customers in Brazil"),
                                                         QStringLiteral("In Progress"));
    for (const char *label : {"payments", "brazil", "customer-report", "checkout-regression"})
        details.add_labels(label);
    tracker.details.insert(QStringLiteral("ACME-142"), details);
    tracker.install(server);
    runTask(connections.refresh());
    store.reviewStore().openExample();
    const std::optional<SidebarItem> review = navigation.selection();
    layout.setPanelShown(true);
    showWindow();
    const int screen = root->screen()->availableGeometry().width();

    const struct
    {
        const char *name;
        std::optional<SidebarItem> item;
    } cases[] = {
        {"the example review", review},
        {"welcome", I{I::NewReview{}}},
        {"all reviews", I{I::AllReviews{}}},
        {"connections", I{I::Connections{}}},
        {"repositories", I{I::Repositories{}}},
        {"add repositories", I{I::AddRepositories{}}},
        {"members", I{I::Members{}}},
        {"access", I{I::Access{}}},
        {"work connections", I{I::WorkConnections{}}},
        {"a Jira connection", I{I::WorkConnection{QStringLiteral("jira")}}},
        {"a Linear connection", I{I::WorkConnection{QStringLiteral("lin")}}},
        {"a connection's settings", I{I::WorkSettings{QStringLiteral("jira")}}},
        {"a ticket", I{I::Ticket{QStringLiteral("jira"), QStringLiteral("ACME-142")}}},
        {"automations", I{I::Automations{}}},
        {"knowledge", I{I::Knowledge{}}},
        {"add knowledge", I{I::AddKnowledge{}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        navigation.setSelection(c.item);
        settleLayouts();
        QWidget *page = root->working()->pages()->page();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(cutLabels(page), QStringList());
        EXPECT_EQ(cutControls(page), QStringList());
        EXPECT_EQ(overlaps(page), QStringList());
        EXPECT_EQ(lightGrounds(page), QStringList());
        EXPECT_EQ(qobject_cast<PendingPage *>(page), nullptr) << "a stand-in shows, not the area's page";
        // At the default size every page fits the area; in a smaller window, as at twice the scale, a
        // page that cannot get as narrow scrolls sideways.
        const QWidget *area = root->working()->pages();
        if (openingSize() == MainWindow::defaultSize) {
            EXPECT_LE(page->minimumSizeHint().width(), area->width()) << page->metaObject()->className();
            EXPECT_LE(page->minimumWidth(), area->width());
        }
        EXPECT_EQ(root->width(), openingSize().width()) << "the window widened itself";
        EXPECT_LE(root->minimumSizeHint().width(), screen);
        EXPECT_LE(root->minimumWidth(), screen);
        savePicture(root.get(), QStringLiteral("page-widths-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
}

// Each page first while its answers are on their way, then once the server answered with nothing or
// could not be reached at all.
TEST_F(PageWidths, NoPageCutsItsTextWhileLoadingOrWhenItHasNothingToShow)
{
    startSignedInAcme();
    layout.setPanelShown(true);
    showWindow();
    walkEveryPage("empty");
}

TEST_F(PageWidths, NoPageCutsItsTextWhenTheServerCannotBeReached)
{
    startSignedInAcme();
    server.http().stopListening();
    // As the window's upkeep asks when it starts.
    runTask(connections.refresh());
    layout.setPanelShown(true);
    showWindow();
    walkEveryPage("unreachable");
    for (const SidebarItem &failing : {I{I::Members{}}, I{I::Access{}}, I{I::WorkConnections{}}}) {
        navigation.setSelection(failing);
        QCoreApplication::processEvents();
        EXPECT_FALSE(root->working()->pages()->page()->findChildren<ErrorBanner *>().isEmpty());
    }
}

// A workspace in use: members with an open invitation, who reads which repository, and a tracked
// repository whose pull requests are reviewed or not yet. Every button shows its title whole, and so
// do the status bar's crumbs of each page; the sheets Members opens take the theme's ground.
TEST_F(PageWidths, PagesOfAWorkspaceInUseShowEveryControlWhole)
{
    const QString grace = QStringLiteral("grace@example.com");
    const QString alan = QStringLiteral("alan@example.com");
    const QString katherine = QStringLiteral("katherine@example.com");
    web.addPerson({QStringLiteral("Grace Hopper"), grace});
    web.addPerson({QStringLiteral("Alan Turing"), alan});
    web.addMember(acme, grace, QStringLiteral("admin"));
    web.addMember(acme, alan, QStringLiteral("member"));
    web.addPerson({QStringLiteral("Katherine Johnson"), katherine});
    web.addMember(acme, katherine, QStringLiteral("member"));
    web.addInvitation({QStringLiteral("inv-1"), acme, QStringLiteral("marie.curie@example.com"), QStringLiteral("member"),
                       QDateTime::currentDateTimeUtc().addDays(4).toString(Qt::ISODateWithMs), {QStringLiteral("Ada Lovelace"), ada}});
    server.respond(Rpc::MemberService::ListMemberLinks, v1::ListMemberLinksResponse());
    v1::ListAccessResponse access;
    google::protobuf::Timestamp checked;
    checked.set_seconds(QDateTime::currentSecsSinceEpoch() - 900);
    for (const QString &email : {ada, grace, alan}) {
        for (const char *name : {"acme/billing-service", "acme/web"}) {
            v1::AccessRow *row = access.add_rows();
            row->set_user_id(FakeWebApi::userIdOf(email).toStdString());
            row->set_provider(v1::PROVIDER_GITHUB);
            row->set_repository_id(name);
            row->set_full_name(name);
            row->set_state(v1::ACCESS_STATE_READ);
            row->set_login(email.section(u'@', 0, 0).toStdString());
            *row->mutable_checked_at() = checked;
        }
    }
    *access.mutable_checked_at() = checked;
    server.respond(Rpc::MemberService::ListAccess, access);
    server.respond(Rpc::MemberService::CheckAccessNow, v1::CheckAccessNowResponse());

    connectionsWorld.connections = {FakeConnectionsWorld::connection(v1::PROVIDER_GITHUB, QStringLiteral("gh"))};
    v1::Repository billing = FakeConnectionsWorld::repository(v1::PROVIDER_GITHUB, QStringLiteral("r-1"), true);
    billing.set_full_name("acme/billing-service");
    billing.set_url("https://github.com/acme/billing-service");
    connectionsWorld.repositories = {billing};
    const auto pullRequest = [](qint64 number, const char *title) {
        v1::PullRequest made;
        made.set_provider(v1::PROVIDER_GITHUB);
        made.set_repository_id("r-1");
        made.set_number(number);
        made.set_title(title);
        made.set_author("katherine-johnson");
        return made;
    };
    connectionsWorld.pullRequests[FakeConnectionsWorld::keyOf(v1::PROVIDER_GITHUB, QStringLiteral("r-1"))] = {
        pullRequest(409, "Retry failed card payments with a fresh idempotency key"),
        pullRequest(410, "Round invoice totals per line before summing them")};
    server.handle(Rpc::ReviewService::ListReviews, [](const v1::ListReviewsRequest &) {
        v1::ListReviewsResponse response;
        v1::Review *review = response.add_reviews();
        review->set_id("rv-409");
        review->set_provider(v1::PROVIDER_GITHUB);
        review->set_pull_request_number(409);
        review->set_title("Retry failed card payments with a fresh idempotency key");
        review->set_repository("acme/billing-service");
        review->set_author("katherine-johnson");
        review->mutable_summary()->set_files_read(12);
        review->mutable_summary()->set_analyzed_files(40);
        v1::Review *folder = response.add_reviews();
        folder->set_id("rv-local");
        folder->set_source(v1::REVIEW_SOURCE_LOCAL_FOLDER);
        folder->set_title("Round invoice totals per line before summing them");
        folder->set_repository("billing-service");
        return FakeConnectServer::Reply<v1::ListReviewsResponse>(response);
    });
    startSignedInAcme();
    runTask(connections.refresh());
    // A review whose analysis is under way shows its steps over the diff.
    store.reviewStore().openExample();
    const std::optional<SidebarItem> analyzing = navigation.selection();
    ASSERT_TRUE(analyzing.has_value());
    ReviewSession *session = store.reviewStore().selectedSession();
    ASSERT_NE(session, nullptr);
    Review running = session->review();
    running.analysis = {AnalysisStatus::Running{}};
    session->replaceReview(running);
    layout.setPanelShown(true);
    showWindow();

    const auto shows = [this](const char *name) {
        return [this, name] {
            const QWidget *page = root->working()->pages()->page();
            const auto *found = page ? page->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
            return found && found->isVisibleTo(page) && !isLoading(page);
        };
    };
    const struct
    {
        const char *name;
        SidebarItem item;
        const char *awaited;
        const char *pressed = nullptr;
    } cases[] = {
        {"members", I{I::Members{}}, "invitationRow"},
        {"access by member", I{I::Access{}}, "checkNow"},
        {"access by repository", I{I::Access{}}, "checkNow", "byRepository"},
        {"a repository", I{I::Repository{RepoKey{v1::PROVIDER_GITHUB, QStringLiteral("r-1")}}}, "pullRequestRow"},
        {"all reviews", I{I::AllReviews{}}, "reviewTable"},
        {"a review under analysis", *analyzing, "analysisBanner"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        navigation.setSelection(c.item);
        ASSERT_TRUE(eventually(shows(c.awaited)));
        if (c.pressed) {
            auto *segment = root->working()->pages()->page()->findChild<QAbstractButton *>(QString::fromLatin1(c.pressed));
            ASSERT_NE(segment, nullptr);
            segment->click();
            ASSERT_TRUE(eventually(shows(c.awaited)));
        }
        settleLayouts();
        const QWidget *page = root->working()->pages()->page();
        if (c.item == I{I::Repository{RepoKey{v1::PROVIDER_GITHUB, QStringLiteral("r-1")}}}) {
            ASSERT_TRUE(eventually([&] { return hasButton(page, u"Resume") && hasButton(page, u"Start Review…"); }));
        }
        // A page rebuilt by a segment's press takes its least width a few turns later, once the area
        // around it learnt of it: checked once it settled, so that one that never settles still fails.
        (void)eventually([page] { return cutTexts(page).isEmpty() && overlaps(page).isEmpty(); });
        EXPECT_EQ(cutControls(page), QStringList());
        EXPECT_EQ(cutLabels(page), QStringList());
        EXPECT_EQ(cutTexts(page), QStringList());
        EXPECT_EQ(overlaps(page), QStringList());
        EXPECT_EQ(clippedColumns(page), QStringList());
        EXPECT_EQ(widerTables(page), QStringList());
        EXPECT_EQ(nestedScrollBars(root->working()->pages()), QStringList());
        EXPECT_EQ(lightGrounds(page), QStringList());
        EXPECT_LE(page->minimumSizeHint().width(), root->working()->pages()->width()) << "the page scrolls sideways";
        // The access page's list stands beside its detail where both fit, and over it at twice the scale.
        // A segment's press rebuilds the page: the panes it replaced stay hidden until they are deleted.
        const auto shownChild = [page](const char *name) -> const QWidget * {
            for (const QWidget *child : page->findChildren<QWidget *>(QString::fromLatin1(name))) {
                if (child->isVisibleTo(page))
                    return child;
            }
            return nullptr;
        };
        if (const QWidget *list = shownChild("accessList")) {
            const QWidget *detail = shownChild("accessDetail");
            ASSERT_NE(detail, nullptr);
            const QPoint listAt = list->mapTo(page, QPoint(0, 0));
            const QPoint detailAt = detail->mapTo(page, QPoint(0, 0));
            if (openingSize() == MainWindow::defaultSize)
                EXPECT_GT(detailAt.x(), listAt.x() + list->width() - 1) << "side by side";
            else
                EXPECT_GT(detailAt.y(), listAt.y() + list->height() - 1) << "one over the other";
        }
        // A narrowed review title keeps its start, then "…".
        for (const ElidedLabel *title : page->findChildren<ElidedLabel *>(QStringLiteral("reviewTitle")))
            EXPECT_GE(title->shownText().size(), 12) << title->text().toStdString() << " shows as " << title->shownText().toStdString();
        EXPECT_EQ(cutControls(root->working()->statusBar()), QStringList()) << "the crumbs";
        savePicture(root.get(), QStringLiteral("pages-in-use-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }

    // And the sheets Members opens over the window.
    navigation.setSelection(I{I::Members{}});
    ASSERT_TRUE(eventually(shows("invitationRow")));
    for (const char *title : {"Invite Members…", "Revoke"}) {
        SCOPED_TRACE(title);
        QWidget *page = root->working()->pages()->page();
        const QList<QAbstractButton *> buttons = page->findChildren<QAbstractButton *>();
        const auto button = std::ranges::find_if(buttons, [title](const QAbstractButton *b) { return b->text() == QString::fromUtf8(title); });
        ASSERT_NE(button, buttons.end());
        (*button)->click();
        const auto openSheet = [] {
            const QWidgetList tops = QApplication::topLevelWidgets();
            const auto found = std::ranges::find_if(tops, [](const QWidget *top) { return qobject_cast<const QDialog *>(top) && top->isVisible(); });
            return found == tops.end() ? nullptr : qobject_cast<QDialog *>(*found);
        };
        ASSERT_TRUE(eventually([&] { return openSheet() != nullptr; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(lightGrounds(page), QStringList());
        savePicture(openSheet(), QStringLiteral("pages-in-use-sheet-") + QString::fromUtf8(title).replace(u' ', u'-'));
        openSheet()->reject();
        ASSERT_TRUE(eventually([&] { return openSheet() == nullptr; }));
    }
}

// The agents' pages with a remote agent connected: the settings that list it and offer to connect
// another, an agent of this computer, and the remote agent's own page, whose Disconnect keeps a
// margin from the window's edge.
TEST_F(PageWidths, TheAgentPagesShowEveryControlWholeWithARemoteAgentConnected)
{
    startSignedInAcme();
    installed.insert(AgentKind::claude, QStringLiteral("/usr/local/bin/claude"));
    runTask(agents.discoverAgents());
    RemoteAgent remote;
    remote.name = QStringLiteral("Build box");
    remote.host = QStringLiteral("build-box.acme.example");
    remote.directory = QStringLiteral("~/checkout");
    remote.executable = QStringLiteral("/usr/local/bin/codex");
    ASSERT_TRUE(agents.saveRemote(remote));
    layout.setPanelShown(true);
    showWindow();

    const struct
    {
        const char *name;
        SidebarItem item;
        const char *button;
    } cases[] = {
        {"agent settings", I{I::AgentSettings{}}, "Open"},
        {"add an agent", I{I::AddAgent{}}, "Connect Remote Agent…"},
        {"an agent on this computer", I{I::InstalledAgent{AgentKind::claude}}, "Choose Folder…"},
        {"a remote agent", I{I::RemoteAgent{remote.id}}, "Disconnect"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        navigation.setSelection(c.item);
        ASSERT_TRUE(eventually([&] { return hasButton(root->working()->pages()->page(), QString::fromUtf8(c.button)); }));
        settleLayouts();
        const QWidget *area = root->working()->pages();
        const QWidget *page = root->working()->pages()->page();
        (void)eventually([page] { return cutControls(page).isEmpty() && overlaps(page).isEmpty(); });
        EXPECT_EQ(cutControls(page), QStringList());
        EXPECT_EQ(cutLabels(page), QStringList());
        EXPECT_EQ(overlaps(page), QStringList());
        EXPECT_EQ(clippedColumns(page), QStringList());
        EXPECT_EQ(lightGrounds(page), QStringList());
        EXPECT_LE(page->minimumSizeHint().width(), area->width()) << "the page scrolls sideways";
        EXPECT_LE(page->minimumWidth(), area->width());
        // The button stands wholly in sight, clear of the area's right edge.
        for (const QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
            if (button->text() != QString::fromUtf8(c.button) || !button->isVisibleTo(page))
                continue;
            const QRect inArea(button->mapTo(area, QPoint(0, 0)), button->size());
            EXPECT_LE(inArea.right(), area->width() - 8) << "at " << inArea.right() << " in an area " << area->width() << " wide";
        }
        savePicture(root.get(), QStringLiteral("agent-pages-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
}

// The ticket page at the default size, with the sidebar and the ticket's details shown: first a ticket
// with no session yet, whose question box waits for the first question, then its session with the steps
// bar and a saved chain open and edited. Every text shows whole, and the steps bar shows several steps.
TEST_F(PageWidths, TheTicketPageShowsEveryTextWholeAtTheDefaultSize)
{
    startSignedInAcme();
    connectionsWorld.work = {FakeConnectionsWorld::connection(v1::PROVIDER_JIRA, QStringLiteral("jira"), v1::CONNECTION_STATE_CONNECTED,
                                                              v1::LINK_STATE_LINKED)};
    v1::TicketDetails details;
    *details.mutable_ticket() = FakeTrackerWorld::ticket(QStringLiteral("ACME-142"), QStringLiteral("Card payments fail for customers in Brazil"),
                                                         QStringLiteral("In Progress"));
    details.mutable_ticket()->mutable_updated_at()->set_seconds(
        QDateTime(QDate(2026, 12, 27), QTime(17, 42), QTimeZone::utc()).toSecsSinceEpoch());
    tracker.details.insert(QStringLiteral("ACME-142"), details);
    tracker.install(server);
    runTask(connections.refresh());
    installed.insert(AgentKind::claude, QStringLiteral("/usr/local/bin/claude"));
    runTask(agents.discoverAgents());
    layout.setPanelShown(true);
    showWindow();

    const TicketRef ref{QStringLiteral("jira"), QStringLiteral("ACME-142")};
    const auto ticketPage = [&] {
        navigation.setSelection(I{I::Ticket{ref.connection, ref.key}});
        QCoreApplication::processEvents();
        auto *page = qobject_cast<TicketView *>(root->working()->pages()->page());
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(page && eventually([&] { return page->state().details().has_value(); }));
        QCoreApplication::processEvents();
        return page;
    };
    // The ticket's branches and linked pages are looked up after its details arrive, and on a loaded
    // machine their "none" sentences may come in after the turns above, taking their height a turn
    // later: the page is checked once it settled, and a layout that never settles still fails.
    const auto expectWhole = [&](const QWidget *page) {
        (void)eventually([page] {
            return cutLabels(page).isEmpty() && cutTexts(page).isEmpty() && cutControls(page).isEmpty() && overlaps(page).isEmpty();
        });
        EXPECT_EQ(cutLabels(page), QStringList());
        EXPECT_EQ(cutTexts(page), QStringList());
        EXPECT_EQ(cutControls(page), QStringList());
        EXPECT_EQ(overlaps(page), QStringList());
        EXPECT_EQ(lightGrounds(page), QStringList());
        // The page fits the area's width, stacking its columns where they cannot stand side by side:
        // scrolled sideways, its right part, and the next step there, would be out of sight.
        EXPECT_LE(page->width(), root->working()->pages()->width()) << "the page scrolls sideways";
        // Stacked, the page scrolls as a whole: the conversation and the details do not scroll inside it.
        EXPECT_EQ(nestedScrollBars(root->working()->pages()), QStringList());
    };
    {
        SCOPED_TRACE("before the first question");
        TicketView *page = ticketPage();
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->findChild<QPlainTextEdit *>(QStringLiteral("question")), nullptr);
        // The suggested step comes once the steps are read, after the page first shows.
        ASSERT_TRUE(eventually([page] {
            const QWidget *card = page->findChild<QWidget *>(QStringLiteral("suggestedCard"));
            return card && card->isVisibleTo(page);
        }));
        QCoreApplication::processEvents();
        expectWhole(page);
        // With the details shown beside it, the start panel's column fits without scrolling sideways,
        // which would hide the cards' right edges.
        const auto expectNoSideways = [page] {
            for (const QScrollArea *area : page->findChild<QWidget *>(QStringLiteral("ticketStartPanel"))->findChildren<QScrollArea *>()) {
                if (!area->widget() || !area->isVisibleTo(page))
                    continue;
                EXPECT_LE(area->widget()->minimumSizeHint().width(), area->viewport()->width()) << "the start panel scrolls sideways";
                const QWidget *card = page->findChild<QWidget *>(QStringLiteral("suggestedCard"));
                const QRect placed(card->mapTo(area->viewport(), QPoint()), card->size());
                EXPECT_TRUE(placed.left() >= 0 && placed.right() < area->viewport()->width())
                    << "the suggested card lies at " << placed.x() << "+" << placed.width() << " in a view " << area->viewport()->width() << " wide";
            }
        };
        expectNoSideways();
        savePicture(root.get(), QStringLiteral("ticket-page-default-size-start"));
    }

    navigation.setSelection(I{I::NewReview{}});
    TicketSession::Record record;
    record.connection = ref.connection;
    record.key = ref.key;
    record.tab = QUuid::createUuid();
    record.agent = AgentKind::claude;
    tabs.registerTicketSession(TicketSession::restored(record, {}));
    TicketChain *chain = tabs.chain(ref);
    const std::optional<SavedChain> saved = workflow.saveChain(QStringLiteral("Prepare and run"), {{TicketStep::prepare}, {TicketStep::implement}});
    ASSERT_TRUE(saved);
    chain->load(saved->chainSlots, saved->id);
    chain->insertSlot(TicketStep::review, 2);
    chain->setOpen(true);
    {
        SCOPED_TRACE("its session with the chain open");
        TicketView *page = ticketPage();
        ASSERT_NE(page, nullptr);
        const QScrollArea *slotRow = page->findChild<QScrollArea *>(QStringLiteral("slotRow"));
        ASSERT_TRUE(eventually([&] { return slotRow && slotRow->isVisibleTo(page); }));
        QCoreApplication::processEvents();
        ASSERT_NE(page->findChild<QWidget *>(QStringLiteral("chainStrip")), nullptr);
        expectWhole(page);
        // The steps bar is built again when the steps change, as when the agent's start fails: the one
        // shown now is measured.
        for (const QScrollArea *shown : page->findChildren<QScrollArea *>(QStringLiteral("slotRow"))) {
            if (shown->isVisibleTo(page))
                slotRow = shown;
        }
        // Two whole steps at least at the default size (one in the narrowest column), and the arrows
        // that scroll to the others.
        const QList<QAbstractButton *> steps = slotRow->widget()->findChildren<QAbstractButton *>();
        ASSERT_GE(steps.size(), 3);
        const int whole = openingSize() == MainWindow::defaultSize ? steps.at(0)->width() + steps.at(1)->width() : steps.at(0)->width();
        EXPECT_GE(slotRow->viewport()->width(), whole);
        const auto *later = page->findChild<QWidget *>(QStringLiteral("slotsRight"));
        ASSERT_NE(later, nullptr);
        EXPECT_TRUE(later->isVisibleTo(page));
        savePicture(root.get(), QStringLiteral("ticket-page-default-size-chain"));
    }
}
