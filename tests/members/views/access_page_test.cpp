/*
 * Drives the repository access page, an AccessView, against a fake server and checks what it shows
 * through its accessors, its named child widgets and the accessibility interface. The fixture
 * prepares the server's answers, and a test may replace them before it signs in, builds a page and
 * waits for the expected face. Later steps change the grouping, size, focus or answers of that
 * page and check it again. The members store, the connections store and the app store are shared
 * between the fixture and the page, so a reload run on a store reaches a page that is already on
 * screen.
 */
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "members/MembersFixture.h"
#include "members/views/AccessView.h"
#include "members/views/MembersPages.h"
#include "navigation/pages/PageRegistry.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "ui/BoundedText.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>

#include <QTest>

#include <functional>
#include <memory>
#include <utility>

namespace {

namespace v1 = mirelo::v1;

// Three members and two repositories, chosen so that the states differ: Ada reads both, Bob reads
// acme/web but lost acme/api, and Cleo has no linked account for acme/web and no row at all for
// acme/api. The expected texts below follow from this matrix, so a change here shifts them.
class AccessPage : public MembersFixture
{
protected:
    AccessPage()
    {
        // The times below are counted back from the fixture's clock, which is what lets the tests
        // expect ages such as "12 minutes ago" word for word.
        const QDateTime now = clock.clock()();
        v1::ListAccessResponse access;
        // Hands back the row it put into the response, so that a caller can fill in more of it, as
        // is done for Bob's lost access.
        const auto add = [&](const QString &email, v1::Provider provider, const char *id, const char *name, v1::AccessState state) {
            v1::AccessRow *row = access.add_rows();
            row->set_user_id(FakeWebApi::userIdOf(email).toStdString());
            row->set_provider(provider);
            row->set_repository_id(id);
            row->set_full_name(name);
            row->set_state(state);
            // The login is what stands before the @ of the address; for Bob it gives the "@bob"
            // that the reasons mention.
            row->set_login(email.section(u'@', 0, 0).toStdString());
            google::protobuf::Timestamp checked;
            // 720 seconds back reads as "12 minutes ago" at the end of a detail line.
            checked.set_seconds(now.addSecs(-720).toSecsSinceEpoch());
            *row->mutable_checked_at() = checked;
            return row;
        };
        add(ada, v1::PROVIDER_GITHUB, "1", "acme/web", v1::ACCESS_STATE_READ);
        add(ada, v1::PROVIDER_GITLAB, "g/2", "acme/api", v1::ACCESS_STATE_READ);
        add(bob, v1::PROVIDER_GITHUB, "1", "acme/web", v1::ACCESS_STATE_READ);
        // Lost access is a row with no access, the lost flag and the time of the change. The page
        // makes the recent change notice from it, and the two reviews set here are the number the
        // notice says are hidden.
        v1::AccessRow *lost = add(bob, v1::PROVIDER_GITLAB, "g/2", "acme/api", v1::ACCESS_STATE_NONE);
        lost->set_lost(true);
        lost->set_reviews(2);
        google::protobuf::Timestamp changed;
        // Two days of 86400 seconds, shown as "2 days ago".
        changed.set_seconds(now.addSecs(-2 * 86400).toSecsSinceEpoch());
        *lost->mutable_changed_at() = changed;
        // Cleo has this one row only. With nothing for acme/api, the page has to tell "Not
        // checked" from "Not linked".
        add(cleo, v1::PROVIDER_GITHUB, "1", "acme/web", v1::ACCESS_STATE_NOT_LINKED);
        for (const v1::Provider provider : {v1::PROVIDER_GITHUB, v1::PROVIDER_GITLAB}) {
            v1::ProviderManage *manage = access.add_providers();
            manage->set_provider(provider);
            manage->set_manage_url("https://example.com/manage");
        }
        v1::HiddenRepositories *hidden = access.add_hidden();
        hidden->set_provider(v1::PROVIDER_GITHUB);
        hidden->set_count(2);
        google::protobuf::Timestamp checked;
        // The time of the whole check, apart from that of the rows: 600 seconds back gives the "10
        // minutes ago" of the status line.
        checked.set_seconds(now.addSecs(-600).toSecsSinceEpoch());
        *access.mutable_checked_at() = checked;
        // The answers are in place before a test's body signs in. Connections and tracked
        // repositories start out empty.
        server.respond(Rpc::MemberService::ListAccess, access);
        server.respond(Rpc::ConnectionService::ListConnections, v1::ListConnectionsResponse());
        server.respond(Rpc::ConnectionService::ListTracked, v1::ListTrackedResponse());
    }

    // For tests that expect the list and the detail. It waits for a chosen person as well as for
    // the face, since the detail texts depend on who is chosen. A page that fails to load or has
    // nothing to list never gets there, so tests of those faces show the page themselves.
    void showPage(AccessView &page)
    {
        page.resize(1080, 640);
        page.show();
        ASSERT_TRUE(eventually([&] { return page.face() == AccessView::Face::panes && page.person().has_value(); }));
    }

    // The pages take pointers to both stores. A test's page is local to its body and is destroyed
    // before these fixture members.
    AppStore app{account, defaults};
    ConnectionsStore connections{account};
};

TEST_F(AccessPage, AManagerSeesEveryMemberAndGroupsByRepository)
{
    startSignedInAcme();
    // The request has to be in the store before the page is built, which then opens on Bob instead
    // of a choice of its own.
    app.selectionStore().setAccessMember(FakeWebApi::userIdOf(bob));
    AccessView page(members, &connections, &app);
    showPage(page);
    EXPECT_EQ(page.pageHeading()->title(), (PageTitle{"Repository Access", "Acme"}));
    EXPECT_EQ(page.person(), FakeWebApi::userIdOf(bob)) << "the member the members page asked for";
    // The page takes the request out of the store once it has followed it, so a page built later
    // does not jump to Bob again.
    EXPECT_FALSE(app.selectionStore().accessMember().has_value());
    // Grouped by member, the list has one row for each of the three members, whatever their
    // access.
    ASSERT_EQ(page.listModel()->rowCount(), 3);
    EXPECT_EQ(page.listModel()->index(0).data(AccessListModel::DetailRole), "Owner · reads 2 of 2");
    // Bob's two rows are one read and one lost, hence 1 of 2.
    EXPECT_EQ(page.listModel()->index(1).data(AccessListModel::DetailRole), "Administrator · reads 1 of 2");
    EXPECT_EQ(page.detailTitle(), "Bob Stone");
    EXPECT_EQ(page.detailChips(), (QStringList{"GitHub · not linked", "GitLab · not linked"}));
    // Each line joins the repository, the state, the reason and the age of the check. The lost
    // repository comes first here, which is also the order by name.
    EXPECT_EQ(page.detailLines(),
              (QStringList{"acme/api | No access | @bob lost read access at GitLab 2 days ago | 12 minutes ago",
                           "acme/web | Can read | Through GitHub account @bob | 12 minutes ago"}));
    ASSERT_EQ(page.findChildren<QWidget *>(QStringLiteral("recentChange")).size(), 1);
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("recentChangeText"))->text(),
              "Bob Stone lost read access to acme/api at GitLab 2 days ago. Mirelo now hides 2 reviews from Bob.");
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("accessStatus"))->text(),
              "Checked with the providers 10 minutes ago · every 30 minutes");
    // The list has to be on screen before the picture is taken.
    ASSERT_TRUE(eventually([&] { return page.findChild<QListView *>(QStringLiteral("accessList"))->isVisible(); }));
    savePicture(&page, QStringLiteral("access-page-by-member"));

    page.setByRepository(true);
    // A repository's id in the list is a provider part, a slash and the id the server gave. That
    // id may hold a slash itself: "g/2" becomes "2/g/2", while "1" at GitHub becomes "1/1".
    EXPECT_EQ(page.repository(), "2/g/2") << "the first repository by name";
    // Changing the grouping keeps the chosen person, so changing back returns to the same member.
    EXPECT_EQ(page.person(), FakeWebApi::userIdOf(bob));
    // Ada and Bob read acme/web and Cleo does not, hence 2 of 3.
    EXPECT_EQ(page.listModel()->index(1).data(AccessListModel::DetailRole), "GitHub · 2 of 3 members can read");
    EXPECT_EQ(page.detailTitle(), "acme/api");
    EXPECT_EQ(page.detailChips(), QStringList{"GitLab"});
    // Cleo is listed although the server sent no row for her and this repository; with no check to
    // date, the age is a dash.
    EXPECT_EQ(page.detailLines().last(), "Cleo Park · Member | Not checked | Not checked with the provider yet. | —");
    ASSERT_TRUE(eventually([&] { return page.findChild<QListView *>(QStringLiteral("accessList"))->isVisible(); }));
    savePicture(&page, QStringLiteral("access-page-by-repository"));

    page.selectRepository(QStringLiteral("1/1"));
    // Here Cleo does have a row, so the line gives the missing account as the reason and shows
    // when it was checked.
    EXPECT_EQ(page.detailLines().last(), "Cleo Park · Member | Not linked | No GitHub account linked. Only Cleo can link one. | 12 minutes ago");

    // Only the links fail in this reload. The page stays usable, and its chips say that the links
    // are not loaded instead of claiming that no account is linked.
    server.fail(Rpc::MemberService::ListMemberLinks, {QStringLiteral("internal"), QStringLiteral("Down."), {}, 500});
    runTask(members.load());
    page.setByRepository(false);
    EXPECT_EQ(page.detailChips(), QStringList{"Links not loaded"});
}

// A detail too narrow for a reason's column, as the stacked panes leave it in the default window's
// narrowest page or at twice the scale (588 points), puts each reason under its row's name and role at
// the whole width, where it reads in a line or two instead of four or five in a squeezed column. The
// rows follow each width, also one that keeps the panes side by side (950).
TEST_F(AccessPage, ANarrowDetailPutsEachReasonUnderItsRow)
{
    startSignedInAcme();
    app.selectionStore().setAccessMember(FakeWebApi::userIdOf(bob));
    AccessView page(members, &connections, &app);
    showPage(page);
    // The unit for the height limit below, measured from the font so that the limit holds on
    // platforms with other font sizes.
    const int line = QFontMetrics(MireloFont::ui(12)).lineSpacing();
    for (const bool byRepository : {false, true}) {
        page.setByRepository(byRepository);
        if (byRepository)
            page.selectRepository(QStringLiteral("1/1"));
        // From wide to narrow on the same page, so each width also tests that rows laid out for
        // the one before are measured again.
        for (const int width : {1080, 950, 800, 588, 480}) {
            SCOPED_TRACE(testing::Message() << width << (byRepository ? " by repository" : " by member"));
            page.resize(width, 640);
            // Resizing posts layout work; without this the rows would be measured at their former
            // width.
            QCoreApplication::processEvents();
            const auto *rows = page.findChild<QListView *>(QStringLiteral("accessDetail"));
            ASSERT_TRUE(rows);
            // With fewer than two rows the comparison of neighbours below would check nothing.
            ASSERT_GE(rows->model()->rowCount(), 2);
            for (int row = 0; row < rows->model()->rowCount(); ++row) {
                // Laid out at the height the row needs at this width, so that it lies over no other: the
                // name and the chip on one line, the reason on at most two more, and the padding.
                const QRect box = rows->visualRect(rows->model()->index(row, 0));
                EXPECT_EQ(box.height(), rows->sizeHintForRow(row)) << page.detailLines()[row].toStdString();
                if (row > 0) {
                    // QRect's bottom is the last line inside the rectangle, so the next row starts
                    // one further: a row at 0 that is 40 high has its bottom at 39, and its
                    // neighbour begins at 40.
                    EXPECT_EQ(box.top(), rows->visualRect(rows->model()->index(row - 1, 0)).bottom() + 1)
                        << page.detailLines()[row].toStdString();
                }
                // With a line spacing of 15, for example, a row may be at most 3 * 15 + 24 = 69
                // high.
                EXPECT_LE(box.height(), 3 * line + 24) << page.detailLines()[row].toStdString();
            }
            // Stacked, the list is as high as its rows.
            if (rows->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
                const QModelIndex last = rows->model()->index(rows->model()->rowCount() - 1, 0);
                EXPECT_GE(rows->viewport()->height(), rows->visualRect(last).bottom() + 1);
            }
            if (width == 588)
                savePicture(&page, QStringLiteral("access-page-narrow") + (byRepository ? QStringLiteral("-by-repository") : QString()));
        }
    }
}

TEST_F(AccessPage, CheckNowRefreshesTheConnectionsOnlyForSomeoneWhoIsNotAManager)
{
    // The same steps for Ada as a manager and as a plain member. The role decides the rows, the
    // heading, the grouping control and whether a check also refreshes the connections.
    for (const char *role : {"owner", "member"}) {
        SCOPED_TRACE(role);
        web.setRole(acme, ada, QString::fromLatin1(role));
        // Cleo is an owner in both turns, so the workspace still has one while Ada is a member.
        web.setRole(acme, cleo, QStringLiteral("owner"));
        startSignedInAcme();
        AccessView page(members, &connections, &app);
        showPage(page);
        const bool manager = role == QLatin1StringView("owner");
        // A member who is not a manager sees only her own row, and so there is nothing to group.
        EXPECT_EQ(page.listModel()->rowCount(), manager ? 3 : 1);
        if (!manager) {
            EXPECT_EQ(page.pageHeading()->title()->title, "My Repository Access");
            EXPECT_EQ(page.findChild<QWidget *>(QStringLiteral("groupBy")), nullptr);
        }
        // Counted before the check, because signing in and building the page may have asked for
        // connections already; only the difference matters.
        const qsizetype refreshes = server.requestsTo(Rpc::ConnectionService::ListConnections).size();
        page.checkNow();
        // Tested with no event handled in between: the page is busy from the call on, and its
        // button is disabled so that a second check cannot be started by it.
        EXPECT_TRUE(page.checking());
        EXPECT_FALSE(page.findChild<StyledButton *>(QStringLiteral("checkNow"))->isEnabled());
        ASSERT_TRUE(eventually([&] { return !page.checking(); }));
        EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::ListConnections).size(), refreshes + (manager ? 0 : 1));
        EXPECT_FALSE(page.checkError().has_value());
    }

    // From here on Ada has the role of the last turn, member. A failed check must end the busy
    // state too and show the server's message.
    server.fail(Rpc::MemberService::CheckAccessNow, {QStringLiteral("unavailable"), QStringLiteral("Checking is paused."), {}, 503});
    AccessView page(members, &connections, &app);
    showPage(page);
    page.checkNow();
    ASSERT_TRUE(eventually([&] { return !page.checking(); }));
    EXPECT_EQ(page.checkError(), "Checking is paused.");
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("checkError"))->text(), "Checking is paused.");

    // The server's words may be of any size: the page lays out their first lines.
    const QString line = QStringLiteral("upstream: the code host answered 502\n");
    server.fail(Rpc::MemberService::CheckAccessNow, {QStringLiteral("unavailable"), line.repeated(10000), {}, 503});
    page.checkNow();
    ASSERT_TRUE(eventually([&] { return !page.checking(); }));
    const auto *huge = page.findChild<BoundedText *>(QStringLiteral("checkError"));
    ASSERT_NE(huge, nullptr);
    // Of 10000 lines the label gets the first 20. The last of these loses its line break, hence
    // the one character chopped off.
    EXPECT_EQ(huge->label()->text(), line.repeated(20).chopped(1));
}

TEST_F(AccessPage, WithoutAMatrixTheAccessFailureShowsAndWithAnEmptyOneNothingToList)
{
    // Set before the sign-in, so no matrix has ever been loaded when the page shows the failure.
    server.fail(Rpc::MemberService::ListAccess, {QStringLiteral("internal"), QStringLiteral("Access is down."), {}, 500});
    startSignedInAcme();
    AccessView page(members, &connections, &app);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.face() == AccessView::Face::accessFailed; }));
    server.respond(Rpc::MemberService::ListAccess, v1::ListAccessResponse());
    // The failed page recovers through the store alone: once the reload is done its face has
    // changed, with nothing called on the page.
    runTask(members.loadAccess());
    EXPECT_EQ(page.face(), AccessView::Face::empty);
    // An empty matrix still keeps the footer.
    EXPECT_NE(page.findChild<QWidget *>(QStringLiteral("accessFooter")), nullptr);
    // Signing out reaches the open page at once, so the face is read without waiting.
    account.setState(AccountStore::SignedOut{});
    EXPECT_EQ(page.face(), AccessView::Face::noWorkspace);
}

// With nothing to list, nothing tracked and no code host connected, the page for adding repositories that
// the window registered takes the whole page; anything connected, tracked or listed brings the page back.
TEST_F(AccessPage, WithNothingToReadAndNoCodeHostTheAddRepositoriesPageStandsIn)
{
    // The other lists are answered empty, which leaves the connections and the tracked
    // repositories as the two things the cases below vary.
    server.respond(Rpc::ConnectionService::ListWorkConnections, {});
    server.respond(Rpc::ConnectionService::ListNewRepositories, {});
    server.respond(Rpc::ConnectionService::ListRepositories, {});
    server.respond(Rpc::SlackService::ListSlackConnections, {});
    server.respond(Rpc::KnowledgeService::ListKnowledgeConnections, {});
    server.respond(Rpc::MemberService::ListAccess, v1::ListAccessResponse());
    startSignedInAcme();
    PageRegistry pages;
    pages.add(PageKind::addRepositories, [](const PageRoute &route, const PageContext &) -> QWidget * {
        auto *page = new QLabel(QStringLiteral("Add Repositories"));
        page->setObjectName(route.kind == PageKind::addRepositories ? QStringLiteral("addPage") : QStringLiteral("wrongRoute"));
        return page;
    });
    // Registers the access page in the same registry, from which it can have the page for adding
    // repositories built.
    registerMembersPages(pages, members, &connections);
    const PageContext context{account, &app, [](SidebarItem) {}, {}, {}, nullptr, {}};

    const auto connection = [](v1::Provider provider, v1::ConnectionState state) {
        v1::Connection made;
        made.set_provider(provider);
        made.set_id(std::to_string(int(provider)));
        made.set_state(state);
        return made;
    };
    // Three providers without a connection. An unavailable one counts as not connected, unlike one
    // that is absent from the answer.
    const v1::Connection none = connection(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_NOT_CONNECTED);
    const v1::Connection unavailable = connection(v1::PROVIDER_GITLAB, v1::CONNECTION_STATE_UNAVAILABLE);
    const v1::Connection bitbucket = connection(v1::PROVIDER_BITBUCKET, v1::CONNECTION_STATE_NOT_CONNECTED);
    // One state of the connections and the tracked repositories, with the face the page must
    // settle on; the matrix is empty in each of them.
    struct Case
    {
        const char *name;
        std::vector<v1::Connection> connections;
        bool tracked;
        AccessView::Face face;
    };
    // Only the first case gives way to adding repositories. Each of the others changes one thing
    // about it: a tracked repository, a provider missing from the answer, or a provider that is
    // connected. Any of these is enough to bring back the ordinary empty page.
    const Case cases[] = {
        {"no code host connected", {none, unavailable, bitbucket}, false, AccessView::Face::addRepositories},
        {"one tracked repository", {none, unavailable, bitbucket}, true, AccessView::Face::empty},
        {"GitLab missing from the connections", {none, bitbucket}, false, AccessView::Face::empty},
        {"GitHub connected", {connection(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_CONNECTED), unavailable, bitbucket}, false,
         AccessView::Face::empty},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        v1::ListConnectionsResponse listed;
        for (const v1::Connection &made : c.connections)
            *listed.add_connections() = made;
        server.respond(Rpc::ConnectionService::ListConnections, listed);
        v1::ListTrackedResponse tracked;
        if (c.tracked)
            tracked.add_repositories()->mutable_repository()->set_id("1");
        server.respond(Rpc::ConnectionService::ListTracked, tracked);
        // The store must hold this case's answers before the page is built, or the page would
        // start from those of the previous case.
        runTask(connections.refresh());

        const std::unique_ptr<QWidget> built(pages.build(PageRoute{PageKind::access, {}, {}, {}, false, {}}, context));
        auto *page = qobject_cast<AccessView *>(built.get());
        ASSERT_NE(page, nullptr);
        page->resize(1080, 640);
        page->show();
        ASSERT_TRUE(eventually([&] { return page->face() == c.face; })) << int(page->face());
        const bool adding = c.face == AccessView::Face::addRepositories;
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("addPage")) != nullptr, adding);
        EXPECT_EQ(page->findChild<StyledButton *>(QStringLiteral("checkNow")) == nullptr, adding) << "the header goes too";
    }
}

} // namespace

// A screen reader reads the list's current row as focused only while the list has the focus: pressed,
// then left for the Check Now button, the row stays chosen but is no longer focused.
TEST_F(AccessPage, TheListsRowIsFocusedOnlyWhileTheListHasTheFocus)
{
    startSignedInAcme();
    AccessView page(members, &connections, &app);
    showPage(page);
    page.activateWindow();
    // Qt gives a widget the keyboard focus only in an active window, so the focus checks would
    // fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page, int(eventLimit.count())));
    // Reads the rows as a screen reader gets them and returns two lists of names, the focused rows
    // and the selected ones. Without an accessible list both are empty.
    const auto rows = [&page] {
        QStringList focused;
        QStringList selected;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(page.findChild<QListView *>(QStringLiteral("accessList")));
        for (int i = 0; list && i < list->childCount(); ++i) {
            const QAccessible::State state = list->child(i)->state();
            if (state.focused)
                focused.append(list->child(i)->text(QAccessible::Name));
            if (state.selected)
                selected.append(list->child(i)->text(QAccessible::Name));
        }
        return std::pair{focused, selected};
    };
    EXPECT_EQ(rows().first, QStringList()) << "before the list had the focus";

    auto *list = page.findChild<QListView *>(QStringLiteral("accessList"));
    list->setFocus(Qt::TabFocusReason);
    // Focusing the list is enough for its current row to read as focused; no key is pressed.
    ASSERT_TRUE(eventually([&] { return !rows().first.isEmpty(); }));
    // Kept by name, to compare with what is still selected after the focus has moved on.
    const QStringList chosen = rows().first;

    page.findChild<QWidget *>(QStringLiteral("checkNow"))->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(eventually([&] { return !list->hasFocus(); }));
    EXPECT_EQ(rows().first, QStringList()) << "once the focus left the list";
    EXPECT_EQ(rows().second, chosen) << "the row stays chosen";
}

// A row chosen with the keys or a click stays current and in sight in a list that keeps the focus, also
// once the page was built again with a new list. Ada reads enough repositories for the list to scroll.
TEST_F(AccessPage, AChosenRowKeepsTheFocusAndStaysInSight)
{
    // Replaces the fixture's matrix, and must do so before the sign-in.
    v1::ListAccessResponse access;
    for (int i = 0; i < 40; ++i) {
        v1::AccessRow *row = access.add_rows();
        row->set_user_id(FakeWebApi::userIdOf(ada).toStdString());
        row->set_provider(v1::PROVIDER_GITHUB);
        row->set_repository_id(std::to_string(i));
        // The number is padded to two digits so that the order by name is the order by number.
        // Unpadded, "service-9" would sort after "service-39" and the last row would be another
        // one.
        row->set_full_name(QStringLiteral("acme/service-%1").arg(i, 2, 10, QChar(u'0')).toStdString());
        row->set_state(v1::ACCESS_STATE_READ);
    }
    server.respond(Rpc::MemberService::ListAccess, access);
    startSignedInAcme();
    AccessView page(members, &connections, &app);
    showPage(page);
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page, int(eventLimit.count())));
    page.setByRepository(true);
    // Looks the list up at each call, because a rebuilt page has a new one.
    const auto list = [&page] { return page.findChild<QListView *>(QStringLiteral("accessList")); };
    const int last = page.listModel()->rowCount() - 1;
    ASSERT_EQ(last, 39);
    const QString lastId = page.listModel()->index(last).data(AccessListModel::IdRole).toString();

    // Each way of choosing gets the list as an argument, for the same reason, and ends on the last
    // row, which is out of sight while the list is at its top.
    const std::pair<const char *, std::function<void(QListView *)>> choices[] = {
        {"by keyboard", [](QListView *shown) { QTest::keyClick(shown, Qt::Key_End); }},
        {"by mouse",
         [last](QListView *shown) {
             // A click needs a point that is in view. The row's rectangle is in the viewport's
             // coordinates, so the click goes to the viewport and not to the list.
             shown->scrollToBottom();
             QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, shown->visualRect(shown->model()->index(last, 0)).center());
         }},
    };
    // Asks for three things together: the list has the focus, its current row is the last, and
    // that row lies wholly inside the viewport. A row that is cut off at either edge fails.
    const auto expectInPlace = [last](QListView *shown, const char *when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(QApplication::focusWidget(), shown);
        EXPECT_EQ(shown->currentIndex().row(), last);
        const QRect row = shown->visualRect(shown->currentIndex());
        EXPECT_TRUE(row.top() >= 0 && row.bottom() < shown->viewport()->height()) << "the chosen row in sight, at " << row.top();
    };
    for (const auto &[how, choose] : choices) {
        SCOPED_TRACE(how);
        // Back to the first row before each way, or the second would begin with the last row
        // already chosen and prove nothing.
        page.selectRepository(page.listModel()->index(0).data(AccessListModel::IdRole).toString());
        ASSERT_TRUE(eventually([&] { return list() && list()->isVisible(); }));
        QListView *before = list();
        before->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(eventually([&] { return before->hasFocus(); }));
        choose(before);
        // Both the chosen id and the detail are awaited, since the rebuilt page is only worth
        // checking once it has followed the choice.
        ASSERT_TRUE(eventually([&] { return page.repository() == lastId && page.detailTitle() == "acme/service-39"; }));
        expectInPlace(list(), "once chosen");
        // The page follows the reload with its list built anew.
        runTask(members.load());
        ASSERT_TRUE(eventually([&] { return list() != before; }));
        expectInPlace(list(), "once the page was built again");
    }
}

// The grouping reads as two radio buttons of which the chosen one is checked, and a screen reader's
// press chooses the other as a click does.
TEST_F(AccessPage, TheGroupingReadsAsRadioButtonsWithTheChosenOneChecked)
{
    startSignedInAcme();
    AccessView page(members, &connections, &app);
    showPage(page);
    // Gives the two names, with a mark at the checked one. If a button or its accessible interface
    // is missing, it returns a single text naming it, so that the comparison fails with a readable
    // reason instead of a crash.
    const auto read = [&page] {
        QStringList segments;
        for (const char *name : {"byMember", "byRepository"}) {
            auto *segment = page.findChild<QAbstractButton *>(QString::fromLatin1(name));
            QAccessibleInterface *reader = segment ? QAccessible::queryAccessibleInterface(segment) : nullptr;
            if (!reader)
                return QStringList{QStringLiteral("no ") + QString::fromLatin1(name)};
            EXPECT_EQ(reader->role(), QAccessible::RadioButton) << name;
            segments.append(reader->text(QAccessible::Name) + (reader->state().checked ? QStringLiteral(" (checked)") : QString()));
        }
        return segments;
    };
    EXPECT_EQ(read(), (QStringList{QStringLiteral("By Member (checked)"), QStringLiteral("By Repository")}));
    QAccessibleInterface *byRepository =
        QAccessible::queryAccessibleInterface(page.findChild<QAbstractButton *>(QStringLiteral("byRepository")));
    ASSERT_NE(byRepository, nullptr);
    ASSERT_NE(byRepository->actionInterface(), nullptr);
    // Goes through the accessibility interface on purpose: a button can answer to clicks and still
    // not react to a screen reader's press.
    byRepository->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(eventually([&] { return page.byRepository(); }));
    // Exactly one of the two is checked after the press, so choosing one also clears the other.
    EXPECT_EQ(read(), (QStringList{QStringLiteral("By Member"), QStringLiteral("By Repository (checked)")}));
}

// Side by side the list and the detail scroll by themselves while the page fits the area that shows it;
// in a lower one, as at twice the scale under a recent change's notice, the page scrolls as a whole and
// the lists show all their rows: one scroll bar at a time, never one inside another.
TEST_F(AccessPage, SideBySideOneScrollBarAtATime)
{
    startSignedInAcme();
    QScrollArea area;
    // Lets the page grow and shrink with the area; the area gets a scroll bar only when the page
    // needs more height than it has.
    area.setWidgetResizable(true);
    // Created on the heap because the area takes ownership of the widget it is given and deletes
    // it.
    auto *page = new AccessView(members, &connections, &app);
    area.setWidget(page);
    area.resize(900, 700);
    area.show();
    ASSERT_TRUE(eventually([&] { return page->face() == AccessView::Face::panes && page->person().has_value(); }));
    // The notice takes height from the panes, which is part of what makes the low area too small.
    ASSERT_NE(page->findChild<QWidget *>(QStringLiteral("recentChange")), nullptr);
    const auto *list = page->findChild<QListView *>(QStringLiteral("accessList"));
    const auto *rows = page->findChild<QListView *>(QStringLiteral("accessDetail"));
    ASSERT_TRUE(list && rows);
    // There and back again: the return to 700 checks that the panes get their own scrolling back.
    for (const int height : {700, 360, 700}) {
        SCOPED_TRACE(height);
        area.resize(900, height);
        // Two rounds, so that layout work which the first one leaves behind is done before
        // anything is measured.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Both positions are in the page's coordinates. A list at 0 that is 300 wide covers 0 to
        // 299, so the detail has to start at 300 or later.
        ASSERT_GT(rows->mapTo(page, QPoint()).x(), list->mapTo(page, QPoint()).x() + list->width() - 1) << "side by side";
        const bool pageScrolls = area.verticalScrollBar()->isVisible();
        EXPECT_EQ(pageScrolls, height < 700);
        EXPECT_EQ(rows->verticalScrollBar()->isVisible(), !pageScrolls) << "the detail scrolls by itself only in a page that does not";
        // The list's own bar is ruled out only while the page scrolls; otherwise it may show or
        // not, depending on its rows.
        EXPECT_FALSE(pageScrolls && list->verticalScrollBar()->isVisible());
        if (pageScrolls) {
            const QModelIndex last = rows->model()->index(rows->model()->rowCount() - 1, 0);
            EXPECT_GE(rows->viewport()->height(), rows->visualRect(last).bottom() + 1) << "the detail shows all its rows";
        }
        savePicture(&area, QStringLiteral("access-page-side-by-side-%1").arg(height));
    }
}
