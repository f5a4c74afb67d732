// The Linear issues page: its loads, their stamps and keys, its rows and links, and its pins.
#include "../../account/AccountFixture.h"
#include "api/RemoteMethods.h"
#include "support/AccessibleList.h"
#include "support/Eventually.h"
#include "support/FakeTrackerWorld.h"
#include "support/QtPrinters.h"
#include "ui/BoundedText.h"
#include "ui/Buttons.h"
#include "ui/PageStates.h"
#include "work/WorkPins.h"
#include "work/views/LinearIssuesView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace v1 = mirelo::v1;

// Runs the Linear issues page against a fake server that answers from a small world of two teams
// and three issues. The constructor signs in and installs that world; show() then builds the view,
// which starts its first load by itself, and settle() waits for a load to end. Tests change the
// world between loads, hold answers back to put loads in a certain order, and compare the view
// with the requests the server recorded. Tests that hold the first answer build the view
// themselves, as show() would wait for it.
class LinearIssuesViewTest : public AccountFixture
{
protected:
    LinearIssuesViewTest()
    {
        signIn();
        v1::LinearTeam core;
        core.set_id("team-core");
        core.set_name("Core");
        v1::LinearTeam web;
        web.set_id("team-web");
        web.set_name("Web");
        world.teams = {core, web};
        world.issues = {FakeTrackerWorld::issue(QStringLiteral("id-1"), QStringLiteral("ENG-1"), QStringLiteral("Crash on start")),
                        FakeTrackerWorld::issue(QStringLiteral("id-2"), QStringLiteral("ENG-2"), QStringLiteral("Slow search")),
                        FakeTrackerWorld::issue(QStringLiteral("id-3"), QStringLiteral("ENG-3"), QStringLiteral("Dark mode"))};
        // The handlers answer from the world as it is when a request comes, so a test can change
        // issues or teams later and the next load shows it.
        world.install(server);
        connection.set_id("lin-1");
        connection.set_provider(v1::PROVIDER_LINEAR);
    }

    LinearIssuesView &show()
    {
        view = std::make_unique<LinearIssuesView>(account, pins, connection);
        view->resize(800, 600);
        view->show();
        settle();
        return *view;
    }

    // To be called after something that has already started a load: if loading() were still false,
    // the wait would end at once and the old list would be read.
    void settle()
    {
        EXPECT_TRUE(eventually([this] { return !view->loading(); }));
        // Widgets added to a shown layout are shown by a queued call.
        QCoreApplication::processEvents();
    }

    // Keeps the order of the list, so comparisons check the order as well as the content.
    QStringList issueIDs() const
    {
        QStringList ids;
        for (const v1::LinearIssue &issue : view->issues())
            ids.append(QString::fromStdString(issue.id()));
        return ids;
    }

    // Finds children by type and, if given, by name, leaving out those hidden within the view.
    // Without a name all children of the type are considered.
    template<class Widget>
    QList<Widget *> visible(const QString &name = {}) const
    {
        QList<Widget *> shown;
        for (Widget *widget : view->findChildren<Widget *>(name)) {
            if (widget->isVisibleTo(view.get()))
                shown.append(widget);
        }
        return shown;
    }

    bool showsEmptyText() const
    {
        const QList<QLabel *> labels = visible<QLabel>();
        return std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
            return label->text() == QStringLiteral("No issues match these filters.");
        });
    }

    // Returns the first visible button with exactly this text, or null. Rows repeat their labels,
    // so for Pin this is the first row that still offers it.
    StyledButton *button(const QString &text) const
    {
        for (StyledButton *candidate : view->findChildren<StyledButton *>()) {
            if (candidate->text() == text && candidate->isVisibleTo(view.get()))
                return candidate;
        }
        return nullptr;
    }

    FakeTrackerWorld world;
    // Declared before the view, which is built with it, so the view is destroyed first.
    WorkPinsStore pins{account, defaults};
    v1::Connection connection;
    std::unique_ptr<LinearIssuesView> view;
};

TEST_F(LinearIssuesViewTest, ListsTheFirstPageWithTeamsLinksAndDetails)
{
    // An empty assignee has to show as Unassigned, and not as a gap between two dots.
    world.issues[1].set_assignee("");
    world.issues[0].set_assignee("Ann");
    show();
    EXPECT_EQ(view->pageHeading()->title(), (PageTitle{QStringLiteral("Linear issues"), QString()}));
    EXPECT_EQ(issueIDs(), (QStringList{QStringLiteral("id-1"), QStringLiteral("id-2"), QStringLiteral("id-3")}));
    const auto request = server.requestsTo(Rpc::LinearService::ListIssues).first();
    // An empty team means all teams, which is the picker's first entry.
    EXPECT_EQ(request.team_id(), "");
    EXPECT_EQ(request.connection_id(), "lin-1");
    EXPECT_EQ(server.requestsTo(Rpc::LinearService::ListTeams).first().connection_id(), "lin-1");

    auto *picker = view->findChild<QComboBox *>(QStringLiteral("teamPicker"));
    // The two teams and the entry for all of them in front, so a team stands one place after its
    // index in the world.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("All teams"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("Web"));

    const QList<QAbstractButton *> links = visible<QAbstractButton>(QStringLiteral("issueLink"));
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links[0]->text(), QStringLiteral("ENG-1  Crash on start \u2197"));
    QStringList details;
    for (QLabel *label : visible<QLabel>(QStringLiteral("issueDetail"))) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        details.append(label->text());
    }
    EXPECT_EQ(details[0], QStringLiteral("Core \u00B7 Todo \u00B7 Ann \u00B7 High"));
    EXPECT_EQ(details[1], QStringLiteral("Core \u00B7 Todo \u00B7 Unassigned \u00B7 High"));
    // Three issues fit on one page, so there is no next page to ask for.
    EXPECT_FALSE(button(QStringLiteral("Load more issues")));

    // "Open" asks for the issue's own page in Mirelo, by its key.
    QSignalSpy opened(view.get(), &LinearIssuesView::openRequested);
    const QList<QAbstractButton *> opens = visible<QAbstractButton>(QStringLiteral("openIssue"));
    ASSERT_EQ(opens.size(), 3);
    opens[1]->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first().toString(), QStringLiteral("ENG-2"));
}

// A tracker's names may be of any size: the row lays out the first characters of its title and
// the first lines of its detail line.
TEST_F(LinearIssuesViewTest, AHugeTitleAndTeamShowTheirFirstCharacters)
{
    // Fifteen characters repeated 100000 times make a title of 1.5 million, of which the link
    // shows the first 500 and an ellipsis.
    const QString title = QStringLiteral("Crash on start ").repeated(100000);
    world.issues[0].set_title(title.toStdString());
    world.issues[0].set_team(std::string(2'000'000, 't'));
    show();
    const QList<QAbstractButton *> links = visible<QAbstractButton>(QStringLiteral("issueLink"));
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links[0]->text(), QStringLiteral("ENG-1  ") + title.first(500) + QStringLiteral("\u2026 \u2197"));
    const QList<BoundedText *> details = visible<BoundedText>(QStringLiteral("issueDetail"));
    // Only the oversized detail line gets the bounded widget. The two others remain plain labels,
    // which the last check counts.
    ASSERT_EQ(details.size(), 1);
    // The shown part ends after 4000 characters. The two million have no line break, so the size
    // note speaks of 1 line.
    EXPECT_EQ(details[0]->label()->text(), QString(4000, u't') + u'\u2026');
    EXPECT_EQ(details[0]->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 2.0 MB in 1 line"));
    EXPECT_EQ(visible<QLabel>(QStringLiteral("issueDetail")).size(), 2);
}

TEST_F(LinearIssuesViewTest, OnlyWebAddressesWithAHostBecomeLinks)
{
    // Only the last address has both a web scheme and a host. The others have another scheme, no
    // host or no scheme at all.
    const char *const addresses[] = {"javascript:alert(1)", "file:///etc/passwd", "mirelo://open", "https://", "not a url",
                                     "http://linear.app/x"};
    world.issues.clear();
    int n = 0;
    for (const char *address : addresses) {
        ++n;
        world.issues.push_back(FakeTrackerWorld::issue(QStringLiteral("id-%1").arg(n), QStringLiteral("ENG-%1").arg(n),
                                                       QStringLiteral("<b>Title</b>"), QString::fromLatin1(address)));
    }
    show();
    EXPECT_EQ(view->issues().size(), 6u);
    const QList<QAbstractButton *> links = visible<QAbstractButton>(QStringLiteral("issueLink"));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0]->text(), QStringLiteral("ENG-6  <b>Title</b> \u2197"));
    // An issue without a usable address keeps its row and its detail line; it only lacks the link.
    EXPECT_EQ(visible<QLabel>(QStringLiteral("issueDetail")).size(), 6);
}

// The next page starts at the third place. With id-1 put in there it holds id-1 and id-3; id-1 is
// already listed, so only id-3 is added and the list ends at three.
TEST_F(LinearIssuesViewTest, LoadMoreAddsOnlyIssuesNotListedAndReadsTheTeamsAgain)
{
    world.issuePageSize = 2;
    show();
    EXPECT_EQ(view->nextPage(), QStringLiteral("2"));
    // The tracker moved an issue onto the next page meanwhile.
    world.issues.insert(world.issues.begin() + 2, world.issues[0]);
    // One team fewer shows that loading more also reads the teams again.
    world.teams.pop_back();
    StyledButton *more = button(QStringLiteral("Load more issues"));
    ASSERT_TRUE(more);
    more->click();
    settle();
    EXPECT_EQ(issueIDs(), (QStringList{QStringLiteral("id-1"), QStringLiteral("id-2"), QStringLiteral("id-3")}));
    EXPECT_EQ(server.requestsTo(Rpc::LinearService::ListIssues).last().page_token(), "2");
    EXPECT_EQ(view->teams().size(), 1u);
    EXPECT_TRUE(view->nextPage().isEmpty());
    EXPECT_FALSE(button(QStringLiteral("Load more issues")));
}

// Two loads overlap, and the older answer is let go first. It must change neither the list nor the
// loading state, which belong to the newer load.
TEST_F(LinearIssuesViewTest, RefreshDuringALoadDropsTheOlderAnswerAndLeavesLoadingToTheNewer)
{
    world.holdIssues = 1;
    view = std::make_unique<LinearIssuesView>(account, pins, connection);
    view->show();
    ASSERT_TRUE(eventually([this] { return world.held.size() == 1 && world.held[0]->waiting(); }));
    EXPECT_FALSE(button(QStringLiteral("Refresh"))->isEnabled());

    // Makes the newer answer differ from the world of three issues, so that the final list of two
    // tells which load filled it.
    world.issues.pop_back();
    world.holdIssues = 1;
    // Started by a direct call, since the Refresh button is disabled while a load runs.
    auto newer = view->load(false);
    ASSERT_TRUE(eventually([this] { return world.held.size() == 2 && world.held[1]->waiting(); }));
    // More while a load runs returns at once.
    const qsizetype sent = server.requestsTo(Rpc::LinearService::ListIssues).size();
    runTask(view->load(true));
    EXPECT_EQ(server.requestsTo(Rpc::LinearService::ListIssues).size(), sent);

    QSignalSpy ended(view.get(), &LinearIssuesView::stateChanged);
    world.held[0]->release();
    // The signal marks that the older load has ended; without this wait the checks below could run
    // before its answer was handled.
    ASSERT_TRUE(caught(ended));
    EXPECT_TRUE(view->loading());
    EXPECT_EQ(view->issues().size(), 0u);
    world.held[1]->release();
    runTask(std::move(newer));
    EXPECT_FALSE(view->loading());
    EXPECT_EQ(issueIDs(), (QStringList{QStringLiteral("id-1"), QStringLiteral("id-2")}));
}

// Teams and issues are read as one load, so a failure of the teams alone leaves the list empty and
// shows the banner.
TEST_F(LinearIssuesViewTest, FailureOfTheTeamsFailsTheLoadWithItsMessageAsPlainText)
{
    server.fail(Rpc::LinearService::ListTeams, {QStringLiteral("unavailable"), QStringLiteral("<i>Linear</i> is down."), {}, 503});
    show();
    EXPECT_EQ(view->error(), QStringLiteral("<i>Linear</i> is down."));
    EXPECT_TRUE(view->issues().empty());
    const QList<ErrorBanner *> banners = visible<ErrorBanner>();
    ASSERT_EQ(banners.size(), 1);
    QStringList texts;
    for (QLabel *label : banners[0]->findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Mirelo could not read Linear issues")));
    EXPECT_TRUE(texts.contains(QStringLiteral("<i>Linear</i> is down.")));
    // A failed load does not claim that no issues match, as nothing is known about them.
    EXPECT_FALSE(showsEmptyText());

    // Replaces the failing answer, so that the banner's button can repeat the load with success.
    server.handle(Rpc::LinearService::ListTeams, [this](const v1::ListTeamsRequest &) {
        v1::ListTeamsResponse answer;
        for (const v1::LinearTeam &team : world.teams)
            *answer.add_teams() = team;
        return std::expected<v1::ListTeamsResponse, ConnectErrorReply>(answer);
    });
    banners[0]->actionButton()->click();
    settle();
    EXPECT_FALSE(view->error());
    EXPECT_EQ(view->issues().size(), 3u);
    EXPECT_TRUE(visible<ErrorBanner>().isEmpty());
}

TEST_F(LinearIssuesViewTest, FiltersChangeTheKeyAndReloadTheFirstPage)
{
    show();
    auto *picker = view->findChild<QComboBox *>(QStringLiteral("teamPicker"));
    picker->setCurrentIndex(2);
    // QComboBox sends activated() only for a choice by the user, so setting the index is not
    // enough and the signal is sent by hand.
    Q_EMIT picker->activated(2);
    settle();
    EXPECT_EQ(server.requestsTo(Rpc::LinearService::ListIssues).last().team_id(), "team-web");
    // The issues belong to Core, so the filter on Web leaves none and the empty text appears.
    EXPECT_TRUE(view->issues().empty());
    EXPECT_TRUE(showsEmptyText());

    Q_EMIT picker->activated(0);
    settle();
    view->findChild<QCheckBox *>()->setChecked(true);
    settle();
    EXPECT_TRUE(server.requestsTo(Rpc::LinearService::ListIssues).last().mine());

    auto *field = view->findChild<QLineEdit *>(QStringLiteral("searchField"));
    QTest::keyClicks(field, QStringLiteral("Crash"));
    const qsizetype typed = server.requestsTo(Rpc::LinearService::ListIssues).size();
    EXPECT_EQ(server.requestsTo(Rpc::LinearService::ListIssues).size(), typed);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(server.requestsTo(Rpc::LinearService::ListIssues).last().text(), "Crash");
    EXPECT_EQ(issueIDs(), QStringList{QStringLiteral("id-1")});
    const qsizetype searched = server.requestsTo(Rpc::LinearService::ListIssues).size();
    button(QStringLiteral("Search"))->click();
    settle();
    // The text is the one already applied, so the button sends no further request.
    EXPECT_EQ(server.requestsTo(Rpc::LinearService::ListIssues).size(), searched);
}

// The account record changes while an answer is held. That answer is dropped without an error, and
// as the key is the same no second request follows.
TEST_F(LinearIssuesViewTest, AnswerForAnAccountRecordThatChangedIsDropped)
{
    world.holdIssues = 1;
    view = std::make_unique<LinearIssuesView>(account, pins, connection);
    view->show();
    ASSERT_TRUE(eventually([this] { return world.held.size() == 1 && world.held[0]->waiting(); }));
    // A new display name leaves the key as it was, so nothing reloads.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada L."), QStringLiteral("ada@example.com"), QStringLiteral("ws-1"), QStringLiteral("Acme")}});
    world.held[0]->release();
    settle();
    EXPECT_TRUE(view->issues().empty());
    EXPECT_FALSE(view->error());
    EXPECT_EQ(server.requestsTo(Rpc::LinearService::ListIssues).size(), 1);
}

TEST_F(LinearIssuesViewTest, ListingRefreshesPinnedIssuesAndPinsFromTheRow)
{
    WorkPin stale = WorkPin::fromIssue(world.issues[0], QStringLiteral("lin-1"));
    stale.status = QStringLiteral("Backlog");
    pins.toggle(stale);
    show();
    ASSERT_EQ(pins.pins().size(), 1);
    EXPECT_EQ(pins.pins()[0].status, QStringLiteral("Todo"));

    // ENG-1 is pinned already and its button says Unpin, so the first Pin belongs to ENG-2.
    StyledButton *pin = button(QStringLiteral("Pin"));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Show ENG-2 under Work"));
    pin->click();
    EXPECT_EQ(pins.pins().size(), 2);
    // The same button changes its text in place, so the pointer taken before the click is still
    // good.
    EXPECT_EQ(pin->text(), QStringLiteral("Unpin"));
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Remove ENG-2 from Work"));
}

TEST_F(LinearIssuesViewTest, AnotherWorkspaceReloadsTheFirstPage)
{
    world.issuePageSize = 2;
    show();
    ASSERT_EQ(view->issues().size(), 2u);
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-2"), {}}});
    EXPECT_TRUE(view->issues().empty()) << "the list empties at once";
    settle();
    // One request for each workspace. The second asks for the first page, as a page token of the
    // former workspace has no meaning here.
    EXPECT_EQ(server.requestsTo(Rpc::LinearService::ListIssues).size(), 2);
    EXPECT_EQ(server.requestsTo(Rpc::LinearService::ListIssues).last().page_token(), "");
    EXPECT_EQ(view->issues().size(), 2u);
}

// A screen reader reads the list as its issues, and the row it stands on follows the focus from one
// issue's controls to another's.
TEST_F(LinearIssuesViewTest, AScreenReaderNamesEveryIssueAndTheRowOfTheFocus)
{
    world.issues[0].set_assignee("Ann");
    show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), int(eventLimit.count())));
    auto *rows = view->findChild<LinearIssueRows *>(QStringLiteral("issueRows"));
    ASSERT_NE(rows, nullptr);
    const QStringList names = accessibleRowNames(rows);
    ASSERT_EQ(names.size(), 3);
    // The name holds key, title, team, status, assignee and priority, which are the texts a
    // sighted reader finds in the row.
    EXPECT_EQ(names[0], QStringLiteral("ENG-1, Crash on start, Core, Todo, Ann, High"));
    EXPECT_TRUE(names[2].startsWith(QStringLiteral("ENG-3, Dark mode, ")));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rows);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_FALSE(list->child(1)->rect().isEmpty());
    EXPECT_EQ(accessibleCurrentRow(rows, true), -1);

    const QList<QAbstractButton *> opens = visible<QAbstractButton>(QStringLiteral("openIssue"));
    ASSERT_EQ(opens.size(), 3);
    // The focus goes to a button inside the row, and the row around it counts as the current one.
    opens[1]->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(accessibleCurrentRow(rows, true), 1);
    QTest::keyClick(opens[1], Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(accessibleCurrentRow(rows, true), 2) << "Tab went on to the next issue's controls";

    // Another list of issues replaces the rows and their names.
    world.issues.pop_back();
    // Loads the first page again with two issues left, so the names must come from the new rows.
    runTask(view->load(false));
    settle();
    EXPECT_EQ(accessibleRowNames(rows).size(), 2);
}
