// The connections page and the page of one code host over a small world of the server's: what each
// provider row says and offers in each state, the confirmations, and the detail page's loads.
#include "connections/ConnectionsFixture.h"

#include "app/AppStore.h"
#include "connections/views/ConnectionDetailView.h"
#include "connections/views/ConnectionsView.h"
#include "ui/Buttons.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"
#include "ui/ConfirmSheet.h"
#include "ui/PageStates.h"
#include "connections/widgets/ConnectionSheets.h"
#include "work/widgets/LabelField.h"
#include "work/widgets/WorkConnectionCard.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::GetConnection;

namespace {

// Lists the titles in the order of the widget tree, so comparing with a list checks the order of
// the buttons as well as which ones are there.
QStringList buttonsOf(const QWidget *row)
{
    // A widget added to a shown layout shows from the event loop.
    QCoreApplication::processEvents();
    QStringList titles;
    for (const QAbstractButton *button : row->findChildren<QAbstractButton *>()) {
        if (!button->isHidden())
            titles.append(button->text());
    }
    return titles;
}

// Returns null when no button that is not hidden has exactly this text. It does not run the event
// loop, so after a rebuild the caller has to do that first or wait with eventually().
QAbstractButton *findButton(const QWidget *view, const QString &text)
{
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
        if (button->text() == text && !button->isHidden())
            return button;
    }
    return nullptr;
}

// Compares the whole text of a label: part of a longer sentence does not match.
bool shows(const QWidget *view, const QString &text)
{
    QCoreApplication::processEvents();
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (label->text() == text && !label->isHidden())
            return true;
    }
    return false;
}

// Starts at the widget itself and climbs through its parents, so the nearest scroll area wins;
// null if there is none.
QScrollArea *scrollAreaOf(QWidget *widget)
{
    for (QWidget *up = widget; up; up = up->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(up))
            return scroll;
    }
    return nullptr;
}

// Where `widget` stands in its scroll area's view.
int placeInView(QWidget *widget)
{
    // The widget has to be inside a scroll area. The result is 0 at the top edge of the view and
    // negative above it, so it changes when the page scrolls as well as when the widget moves
    // within the page.
    return widget->mapTo(scrollAreaOf(widget)->viewport(), QPoint(0, 0)).y();
}

// The rows that a rebuild added show from the event loop, and the page lays them out after that.
void settle()
{
    // Handling one round of events can post the next, such as a layout request after a show, so a
    // single turn may not be enough before positions are measured.
    for (int turn = 0; turn < 4; ++turn)
        QCoreApplication::processEvents();
}

// The account and the person who connected it are fixed, so that the expected detail lines can be
// written out in full. Each connection made here has the same id; the provider tells them apart.
v1::Connection withState(v1::Provider provider, v1::ConnectionState state, v1::LinkState link)
{
    v1::Connection made = FakeConnectionsWorld::connection(provider, QStringLiteral("c"), state, link);
    made.set_account("acme");
    made.set_connected_by("grace");
    return made;
}

// Opens the page at a height that fits the rows, and keeps it alive for the test. Tests about
// scrolling or local folders build the page themselves.
class ConnectionsPageTest : public ConnectionsWorldFixture
{
protected:
    // Waits until the store has finished loading and knows the workspace of its work connections,
    // since rows read earlier would still change. It uses EXPECT because ASSERT cannot be used in
    // a function that returns a value. A second call would destroy the first page and leave the
    // earlier pointer dangling.
    ConnectionsView *openPage()
    {
        // The first of the two null arguments is the place of the app's store, which the test of
        // local repositories fills in.
        page = std::make_unique<ConnectionsView>(account, store, nullptr, nullptr);
        page->resize(900, 1400);
        page->show();
        EXPECT_TRUE(eventually([&] { return !store.loading() && store.workWorkspace(); }));
        return page.get();
    }

    // A member of the derived fixture, so it is destroyed before the account and the store in the
    // base that the page refers to.
    std::unique_ptr<ConnectionsView> page;
};

// The two texts come from static functions, so each state is checked without building a page.
TEST(ConnectionsRowTextTest, TheChipAndDetailLineFollowTheConnectionsState)
{
    struct Case {
        const char *name;
        std::optional<v1::Connection> connection;
        const char *chip;
        const char *detail;
    };
    // The chip weighs both states: a connection that works but whose link needs action is still
    // "Action required". An unknown state number reads as unavailable. The word before the account
    // follows the provider: Organization, Group or Workspace.
    const Case cases[] = {
        {"none", std::nullopt, "Not available", ""},
        {"unavailable", withState(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_UNAVAILABLE, v1::LINK_STATE_NOT_LINKED),
         "Not available", "This Mirelo server has no GitHub credentials."},
        {"not connected", withState(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_NOT_CONNECTED, v1::LINK_STATE_NOT_LINKED),
         "Not connected", "Pull requests from organizations and personal accounts"},
        {"connected", withState(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED), "Connected",
         "Organization acme · connected by grace"},
        {"link again", withState(v1::PROVIDER_GITLAB, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_ACTION_REQUIRED),
         "Action required", "Group acme · connected by grace"},
        {"reconnect", withState(v1::PROVIDER_BITBUCKET, v1::CONNECTION_STATE_ACTION_REQUIRED, v1::LINK_STATE_LINKED),
         "Action required", "Workspace acme · connected by grace"},
        {"unknown state", withState(v1::PROVIDER_GITHUB, v1::ConnectionState(9), v1::LINK_STATE_LINKED), "Not available",
         "This Mirelo server has no GitHub credentials."},
    };
    for (const Case &c : cases) {
        // Without a connection there is no provider to read, so GitHub stands in; the detail line
        // is then empty.
        const v1::Provider provider = c.connection ? c.connection->provider() : v1::PROVIDER_GITHUB;
        EXPECT_EQ(ConnectionsView::chipText(c.connection), QString::fromUtf8(c.chip)) << c.name;
        EXPECT_EQ(ConnectionsView::detailLine(provider, c.connection), QString::fromUtf8(c.detail)) << c.name;
    }
}

TEST_F(ConnectionsPageTest, EachRowOffersTheActionsOfItsStateAndRight)
{
    // Three rows for three situations: GitHub fully working and linked, GitLab not connected, and
    // Bitbucket in need of a new authorization and without a linked account.
    v1::Connection github = withState(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED);
    github.set_manage_url("https://github.com/organizations/acme/settings/installations");
    github.set_linked_login("ada");
    v1::Connection gitlab = withState(v1::PROVIDER_GITLAB, v1::CONNECTION_STATE_NOT_CONNECTED, v1::LINK_STATE_NOT_LINKED);
    v1::Connection bitbucket = withState(v1::PROVIDER_BITBUCKET, v1::CONNECTION_STATE_ACTION_REQUIRED, v1::LINK_STATE_NOT_LINKED);
    // A manage address that is no web page is never offered.
    bitbucket.set_manage_url("javascript:alert(1)");
    world.connections = {github, gitlab, bitbucket};
    world.work = {FakeConnectionsWorld::connection(v1::PROVIDER_JIRA, QStringLiteral("jira-1"))};
    ConnectionsView *view = openPage();

    EXPECT_EQ(buttonsOf(view->row(v1::PROVIDER_GITHUB)),
              (QStringList{QStringLiteral("Unlink…"), QStringLiteral("Manage Access at GitHub"), QStringLiteral("Details…"),
                           QStringLiteral("Disconnect…")}));
    EXPECT_EQ(buttonsOf(view->row(v1::PROVIDER_GITLAB)), QStringList{QStringLiteral("Connect…")});
    // No button for managing access here, although the connection has a manage address: that
    // button appears just for an address that is a web page.
    EXPECT_EQ(buttonsOf(view->row(v1::PROVIDER_BITBUCKET)),
              (QStringList{QStringLiteral("Reconnect…"), QStringLiteral("Link Account…"), QStringLiteral("Details…"),
                           QStringLiteral("Disconnect…")}));
    EXPECT_TRUE(shows(view->row(v1::PROVIDER_GITHUB), QStringLiteral("Your account: ada")));
    // One action looks one way wherever the page offers it: a code host's row and a tracker's card.
    QList<ButtonKind> disconnectKinds;
    // Searches the whole page and not one row, so that the tracker's card is included.
    for (const StyledButton *button : view->findChildren<StyledButton *>()) {
        if (button->text() == QStringLiteral("Disconnect…") && !button->isHidden())
            disconnectKinds.append(button->kind());
    }
    // GitHub's row, Bitbucket's row and the Jira card; GitLab is not connected and has nothing to
    // disconnect. The ASSERT also guards first() on the next line against an empty list.
    ASSERT_EQ(disconnectKinds.size(), 3);
    EXPECT_EQ(disconnectKinds.count(disconnectKinds.first()), 3);
    savePicture(view, QStringLiteral("connections-page"));

    // Without the right to manage, a member keeps only what concerns their own account.
    world.canManage = false;
    // The page follows the store, so the new right shows only after a refresh. The rows are then
    // asked for again, because the change may have rebuilt them.
    refresh();
    EXPECT_EQ(buttonsOf(view->row(v1::PROVIDER_GITHUB)), (QStringList{QStringLiteral("Unlink…"), QStringLiteral("Details…")}));
    // Reconnecting and disconnecting concern the whole workspace and go; linking concerns the
    // member's own account and stays.
    EXPECT_EQ(buttonsOf(view->row(v1::PROVIDER_BITBUCKET)),
              (QStringList{QStringLiteral("Link Account…"), QStringLiteral("Details…")}));
}

TEST_F(ConnectionsPageTest, ARowWithNothingToSayLeavesNoEmptyLineUnderItsName)
{
    // The server offers no Bitbucket at all: its row is its name and chip, not a blank line below them.
    world.connections = {withState(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_NOT_CONNECTED, v1::LINK_STATE_NOT_LINKED)};
    ConnectionsView *view = openPage();
    QCoreApplication::processEvents();
    // The row has to exist even though the server's list has no Bitbucket in it.
    ASSERT_NE(view->row(v1::PROVIDER_BITBUCKET), nullptr);
    for (const QWidget *row : {view->row(v1::PROVIDER_GITHUB), view->row(v1::PROVIDER_BITBUCKET)}) {
        for (const QLabel *label : row->findChildren<QLabel *>()) {
            // A label that shows a picture has no text by nature, so just the text labels are
            // checked.
            if (!label->isHidden() && label->pixmap().isNull()) {
                EXPECT_FALSE(label->text().isEmpty()) << row->objectName().toStdString();
            }
        }
    }
}

TEST_F(ConnectionsPageTest, ConnectOpensTheSheetsFirstStepAndWaitingHoldsTheProvidersRow)
{
    // GitHub is here to show the other side: its row has to stay usable while GitLab waits.
    world.connections = {withState(v1::PROVIDER_GITLAB, v1::CONNECTION_STATE_NOT_CONNECTED, v1::LINK_STATE_NOT_LINKED),
                         withState(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED)};
    ConnectionsView *view = openPage();
    findButton(view->row(v1::PROVIDER_GITLAB), QStringLiteral("Connect…"))->click();
    // The button only begins the flow. No request is made until the user goes on from the
    // explaining step.
    EXPECT_EQ(store.flow(), FlowStep(FlowSteps::Explain{v1::PROVIDER_GITLAB}));

    // Moves straight to the waiting step instead of going through the sheet, which this test does
    // not build.
    runTask(store.connectProvider(v1::PROVIDER_GITLAB, QString(), QString()));
    ASSERT_TRUE(store.flow() && std::holds_alternative<FlowSteps::Waiting>(*store.flow()));
    // "actions" is the widget that holds a row's buttons; disabling it disables them all at once.
    // Just the row of the waiting provider is held.
    EXPECT_FALSE(view->row(v1::PROVIDER_GITLAB)->findChild<QWidget *>(QStringLiteral("actions"))->isEnabled());
    EXPECT_TRUE(view->row(v1::PROVIDER_GITHUB)->findChild<QWidget *>(QStringLiteral("actions"))->isEnabled());
}

// "Track Repositories…" shows once the user has linked an account at any code host, and opens the
// track sheet without an offer.
TEST_F(ConnectionsPageTest, TrackRepositoriesIsOfferedOnceAnAccountIsLinked)
{
    // Neither host counts as linked: one has no account and the other's link needs action.
    world.connections = {withState(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED),
                         withState(v1::PROVIDER_GITLAB, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_ACTION_REQUIRED)};
    ConnectionsView *view = openPage();
    EXPECT_EQ(findButton(view, QStringLiteral("Track Repositories…")), nullptr);

    // A single linked host is enough, whatever the state of the other two.
    world.connections.push_back(withState(v1::PROVIDER_BITBUCKET, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED));
    refresh();
    // The new button shows from the event loop, and findButton() does not run it.
    QCoreApplication::processEvents();
    QAbstractButton *track = findButton(view, QStringLiteral("Track Repositories…"));
    ASSERT_NE(track, nullptr);
    track->click();
    // The flow goes straight to Track, with nothing offered in it.
    EXPECT_EQ(store.flow(), FlowStep(FlowSteps::Track{}));
}

// A label being typed into a work connection's card survives the page's rebuild after a refresh.
TEST_F(ConnectionsPageTest, AWorkCardKeepsWhatIsTypedWhileTheStoreChanges)
{
    world.work = {FakeConnectionsWorld::connection(v1::PROVIDER_JIRA, QStringLiteral("jira-1"))};
    ConnectionsView *view = openPage();
    QList<WorkConnectionCard *> cards = view->findChildren<WorkConnectionCard *>();
    ASSERT_EQ(cards.size(), 1);
    ASSERT_NE(cards.front()->labelField(), nullptr);
    // The pointer is kept to compare after the refresh: the same text in a new field would still
    // lose the cursor and the focus.
    QLineEdit *field = cards.front()->labelField()->edit();
    field->setFocus();
    field->setText(QStringLiteral("Mobile"));

    // A second work connection changes the list, so the page has to lay out its cards again and
    // cannot skip the update as unchanged.
    world.work.push_back(FakeConnectionsWorld::connection(v1::PROVIDER_LINEAR, QStringLiteral("linear-1")));
    refresh();
    cards = view->findChildren<WorkConnectionCard *>();
    ASSERT_EQ(cards.size(), 2);
    // The same line edit, so the Jira card itself was kept and stayed first, with Linear's card
    // added after it.
    EXPECT_EQ(cards.front()->labelField()->edit(), field);
    EXPECT_EQ(field->text(), QStringLiteral("Mobile"));
    // Asks whether the field would show if the page does, which catches a card that was kept but
    // left hidden or taken out of the layout.
    EXPECT_TRUE(field->isVisibleTo(view));
}

TEST_F(ConnectionsPageTest, DisconnectAsksFirstAndTheBannerSaysWhatHappened)
{
    world.connections = {withState(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED)};
    ConnectionsView *view = openPage();
    // The click only opens the question; the connection is removed after the confirm button is
    // pressed.
    findButton(view->row(v1::PROVIDER_GITHUB), QStringLiteral("Disconnect…"))->click();
    ConfirmSheet *sheet = view->openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(shows(sheet, QStringLiteral("Disconnect GitHub from Acme?")));
    EXPECT_TRUE(shows(sheet, QStringLiteral("The Mirelo app stays installed at GitHub until an owner removes it there")));
    savePicture(sheet, QStringLiteral("connections-disconnect"));

    sheet->confirmButton()->click();
    // The page may drop the sheet or just hide it first, and either counts as closed.
    ASSERT_TRUE(eventually([&] { return view->openSheet() == nullptr || !view->openSheet()->isVisible(); }));
    // Checked in the world and not in the store, so it shows that the request reached the server.
    EXPECT_TRUE(world.connections.empty());
    ASSERT_TRUE(store.message());
    // Success leaves a message too, and isError tells it from a failure; the banner shows either.
    EXPECT_FALSE(store.message()->isError);
    EXPECT_NE(view->findChild<QWidget *>(QStringLiteral("connectionsBanner")), nullptr);
}

// The requests are built and read as plain values, with no page and no sheet.
TEST_F(ConnectionsPageTest, TheConfirmationsNameWhatChangesAndWhatStays)
{
    const ConfirmRequest linear = unlinkConfirmation(store, v1::PROVIDER_LINEAR, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(linear.title, QStringLiteral("Unlink your Linear account?"));
    EXPECT_EQ(linear.message, QStringLiteral("Mirelo stops reading Linear as Ada Lovelace. You no longer see its issues "
                                             "until you link an account again."));
    // Unlinking from a tracker lists no changes, just what stays.
    EXPECT_TRUE(linear.changes.isEmpty());
    EXPECT_EQ(linear.stays, (QStringList{QStringLiteral("Your Mirelo sign-in"),
                                         QStringLiteral("Your tracked repositories and read marks")}));
    // For a code host the message speaks of repositories and reviews, where a tracker's speaks of
    // issues. The login gets an "@" in front, unlike the full name used for Linear above.
    EXPECT_EQ(unlinkConfirmation(store, v1::PROVIDER_GITHUB, QString()).message,
              QStringLiteral("Mirelo stops reading GitHub as @. You no longer see its repositories or start reviews from "
                             "them until you link an account again."));

    const ConfirmRequest slack = disconnectConfirmation(store, v1::PROVIDER_SLACK, std::nullopt);
    // With no workspace name given, the title says "this workspace".
    EXPECT_EQ(slack.title, QStringLiteral("Disconnect Slack from this workspace?"));
    EXPECT_EQ(slack.changes.size(), 2);
    EXPECT_EQ(slack.note, QStringLiteral("Disconnect removes access only. Messages that Mirelo sent stay in Slack."));
    EXPECT_EQ(disconnectConfirmation(store, v1::PROVIDER_GITLAB, QStringLiteral("Acme")).changes.size(), 2);
    // GitHub's list has one entry more than GitLab's, so the changes depend on the provider and
    // not just on its kind.
    EXPECT_EQ(disconnectConfirmation(store, v1::PROVIDER_GITHUB, QStringLiteral("Acme")).changes.size(), 3);
}

// Every local folder's address ends in "/": its name is the last part of its path, not an empty one.
TEST_F(ConnectionsPageTest, LocalRepositoriesShowTheirNamesAndWhereTheyAre)
{
    ScratchDir tree;
    // mkpath makes both levels, code and web; just the inner one is added as a folder.
    ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("code/web")));
    AppStore app{account, defaults};
    // The value is read with * on the next line, so the test has to stop here if there is no
    // workspace.
    ASSERT_TRUE(app.currentWorkspace().has_value());
    app.folderStore().addFolders({LocalFolder::fromPath(tree.filePath(QStringLiteral("code/web")))}, *app.currentWorkspace());
    // Built by hand because openPage() passes no app store, and local repositories come from
    // there.
    page = std::make_unique<ConnectionsView>(account, store, &app, nullptr);
    page->resize(900, 1400);
    page->show();
    ASSERT_TRUE(eventually([&] { return !store.loading() && store.workWorkspace(); }));
    ASSERT_TRUE(eventually([&] { return shows(page.get(), QStringLiteral("web")); }));
    savePicture(page.get(), QStringLiteral("connections-local-repositories"));
    // The page holds a pointer to app, which is a local of this test, while the page is a member
    // of the fixture and would outlive it. It has to go first.
    page.reset();
}

TEST_F(ConnectionsPageTest, DetailsShowTheConnectionAndItsReadableRepositories)
{
    // The linked login and the host are set because the page shows the account as "@ada", and
    // withState() leaves both empty.
    v1::Connection github = withState(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED);
    github.set_linked_login("ada");
    github.set_host("github.com");
    world.connections = {github};
    // Two repositories, one of them tracked, so the line "tracked by 1 member · you track it" has
    // to come from the first.
    world.repositories = {FakeConnectionsWorld::repository(v1::PROVIDER_GITHUB, QStringLiteral("api"), true),
                          FakeConnectionsWorld::repository(v1::PROVIDER_GITHUB, QStringLiteral("web"))};
    ConnectionsView *view = openPage();
    findButton(view->row(v1::PROVIDER_GITHUB), QStringLiteral("Details…"))->click();
    ConnectionDetailView *detail = view->detailView();
    ASSERT_NE(detail, nullptr);
    // The heading belongs to the list's view, which changes its title while the detail page is
    // open.
    EXPECT_EQ(view->pageHeading()->title(), (PageTitle{QStringLiteral("GitHub · Connections"), QString()}));
    // The page opens before its own read has ended, so its contents are checked only after the
    // answer is there.
    ASSERT_TRUE(eventually([&] { return detail->detail().has_value(); }));
    EXPECT_TRUE(shows(detail, QStringLiteral("Connected to Acme.")));
    EXPECT_TRUE(shows(detail, QStringLiteral("acme/api")));
    EXPECT_TRUE(shows(detail, QStringLiteral("public · tracked by 1 member · you track it")));
    EXPECT_TRUE(shows(detail, QStringLiteral("@ada")));
    EXPECT_TRUE(shows(detail, QStringLiteral(" · linked")));
    EXPECT_TRUE(shows(detail, QStringLiteral("Not yet")));
    savePicture(detail, QStringLiteral("connection-detail"));

    // Unlinking from the page asks first, then the store reloads and the page reads the connection again.
    findButton(detail, QStringLiteral("Unlink…"))->click();
    ASSERT_NE(detail->unlinkSheet(), nullptr);
    EXPECT_TRUE(shows(detail->unlinkSheet(), QStringLiteral("Unlink your GitHub account?")));
    // Counted before the confirmation, so the wait below needs a new read and is not satisfied by
    // the one that opened the page.
    const qsizetype reads = server.requestsTo(GetConnection).size();
    detail->unlinkSheet()->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return server.requestsTo(GetConnection).size() > reads && !store.loading(); }));
    // A separate wait: the request being sent does not yet mean that the page has been rebuilt
    // from its answer.
    ASSERT_TRUE(eventually([&] { return shows(detail, QStringLiteral("Link your GitHub account")); }));
    EXPECT_NE(findButton(detail, QStringLiteral("Link at GitHub…")), nullptr);

    findButton(detail, QStringLiteral("← Connections"))->click();
    // The back button clears the chosen provider, and the heading returns to the plain title.
    EXPECT_EQ(view->details(), std::nullopt);
    EXPECT_EQ(view->pageHeading()->title(), (PageTitle{QStringLiteral("Connections"), QString()}));
}

// The store's change rebuilds a page under the reader: after a connect ends or an account is unlinked,
// the row acted on stays where it was on the screen, on the list and on a code host's own page.
TEST_F(ConnectionsPageTest, ThePagesKeepTheirPlaceWhenAConnectEndsOrAnAccountIsUnlinked)
{
    v1::Connection github = withState(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED);
    github.set_linked_login("ada");
    github.set_host("github.com");
    // GitLab starts as not connected, so its row gains buttons and text when the connect ends.
    // That changes the height of the page, which is what could move the row.
    world.connections = {withState(v1::PROVIDER_GITLAB, v1::CONNECTION_STATE_NOT_CONNECTED, v1::LINK_STATE_NOT_LINKED),
                         github};
    // Twelve repositories make the detail page taller than the view, so that there is something to
    // scroll.
    for (int i = 0; i < 12; ++i)
        world.repositories.push_back(FakeConnectionsWorld::repository(v1::PROVIDER_GITHUB, QStringLiteral("repo-%1").arg(i)));
    page = std::make_unique<ConnectionsView>(account, store, nullptr, nullptr);
    // Low on purpose: at the 1400 that openPage() uses, the list might fit without scrolling.
    page->resize(900, 420);
    page->show();
    ASSERT_TRUE(eventually([&] { return !store.loading() && store.workWorkspace() && page->row(v1::PROVIDER_GITLAB); }));
    settle();
    QScrollArea *list = scrollAreaOf(page->row(v1::PROVIDER_GITLAB));
    ASSERT_NE(list, nullptr);
    // With margins of 0 it scrolls just far enough to bring the row into view.
    list->ensureWidgetVisible(page->row(v1::PROVIDER_GITLAB), 0, 0);
    // Without this the test could pass on a page that does not scroll, where keeping the place
    // proves nothing.
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    // Measured in the view and not in the page: when content above the row grows, the scroll value
    // has to change by the same amount for this to stay equal.
    const int gitlabAt = placeInView(page->row(v1::PROVIDER_GITLAB));

    // GitLab's connect ends: the store reads the connections again.
    world.connections[0] = withState(v1::PROVIDER_GITLAB, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED);
    refresh();
    // Waits for a button that only the new state has, so the position is not taken from the old
    // row.
    ASSERT_TRUE(eventually([&] { return findButton(page->row(v1::PROVIDER_GITLAB), QStringLiteral("Unlink…")); }));
    settle();
    EXPECT_EQ(placeInView(page->row(v1::PROVIDER_GITLAB)), gitlabAt);

    findButton(page->row(v1::PROVIDER_GITLAB), QStringLiteral("Unlink…"))->click();
    ASSERT_NE(page->openSheet(), nullptr);
    page->openSheet()->confirmButton()->click();
    // "Link Account…" appears once the store has read the connections again after the unlinking.
    ASSERT_TRUE(eventually([&] { return findButton(page->row(v1::PROVIDER_GITLAB), QStringLiteral("Link Account…")); }));
    settle();
    // The note of what happened shows above, at the top of the page; the row stays put under the reader.
    ASSERT_NE(page->findChild<QWidget *>(QStringLiteral("connectionsBanner")), nullptr);
    EXPECT_EQ(placeInView(page->row(v1::PROVIDER_GITLAB)), gitlabAt);

    // GitHub's own page, read down to its end, unlinks the account there.
    page->showDetails(v1::PROVIDER_GITHUB);
    ConnectionDetailView *detail = page->detailView();
    // Waits for both the answer and the button, since the page is built from the answer.
    ASSERT_TRUE(eventually([&] { return detail->detail().has_value() && findButton(detail, QStringLiteral("Unlink…")); }));
    settle();
    // Taken once and used again after the rebuild, so the page has to keep its scroll area and
    // replace only what is inside it.
    QScrollBar *bar = scrollAreaOf(findButton(detail, QStringLiteral("Unlink…")))->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 0);
    // Looks the button up on each call, because the rebuild may replace it and a stored pointer
    // would then be stale.
    const auto disconnect = [&] { return detail->findChild<QWidget *>(QStringLiteral("disconnectButton")); };
    ASSERT_NE(disconnect(), nullptr);
    const int disconnectAt = placeInView(disconnect());
    findButton(detail, QStringLiteral("Unlink…"))->click();
    ASSERT_NE(detail->unlinkSheet(), nullptr);
    detail->unlinkSheet()->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return findButton(detail, QStringLiteral("Link at GitHub…")); }));
    settle();
    ASSERT_NE(disconnect(), nullptr);
    // The part about the linked account changes above this button, yet the button stays at the
    // same height on the screen.
    EXPECT_EQ(placeInView(disconnect()), disconnectAt);
    // Equal places would also come from a view that did not scroll at all; this makes sure the
    // page did not jump to its top.
    EXPECT_GT(bar->value(), 0);
}

TEST_F(ConnectionsPageTest, TheDetailPageSaysWhenTheConnectionIsGoneOrCouldNotBeRead)
{
    // The view is made on its own, without the list page, and begins its first read by itself.
    ConnectionDetailView detail(account, store, v1::PROVIDER_GITLAB);
    ASSERT_TRUE(eventually([&] { return detail.missing(); }));
    EXPECT_TRUE(shows(&detail, QStringLiteral("GitLab is not connected to Acme.")));

    server.fail(GetConnection, {QStringLiteral("unavailable"), QStringLiteral("Mirelo cannot reach its server."), {}, 503});
    // A second read, run by hand, so that a failure follows an answer the view already has.
    runTask(detail.load());
    ASSERT_EQ(detail.error(), QStringLiteral("Mirelo cannot reach its server."));
    // The earlier answer "not found" still decides what shows until a read succeeds.
    EXPECT_TRUE(detail.missing());
    EXPECT_TRUE(shows(&detail, QStringLiteral("GitLab is not connected to Acme.")));

    // This view has no earlier answer to fall back on, so the failure itself shows, with a way to
    // try again. The failure set above still applies to its read.
    ConnectionDetailView failed(account, store, v1::PROVIDER_GITHUB);
    ASSERT_TRUE(eventually([&] { return failed.error().has_value(); }));
    EXPECT_TRUE(shows(&failed, QStringLiteral("Mirelo could not load the GitHub connection")));
    EXPECT_NE(findButton(&failed, QStringLiteral("Try Again")), nullptr);
}

TEST_F(ConnectionsPageTest, AConnectionThatNeedsActionOffersToReconnectOnlyToThoseWhoMay)
{
    world.connections = {withState(v1::PROVIDER_GITLAB, v1::CONNECTION_STATE_ACTION_REQUIRED, v1::LINK_STATE_LINKED)};
    // The store reads the changed world before the views are made.
    refresh();
    {
        // The block ends this view before the right is taken away, so just one detail page exists
        // at a time.
        ConnectionDetailView detail(account, store, v1::PROVIDER_GITLAB);
        ASSERT_TRUE(eventually([&] { return detail.detail().has_value(); }));
        EXPECT_TRUE(shows(&detail, QStringLiteral("GitLab no longer accepts Mirelo's authorization. New merge requests do "
                                                  "not appear.")));
        EXPECT_NE(findButton(&detail, QStringLiteral("Reconnect at GitLab")), nullptr);
        // "Reconnect…" is the wording of the list's row; the detail page names the provider
        // instead, and must not show both.
        EXPECT_EQ(findButton(&detail, QStringLiteral("Reconnect…")), nullptr);
        EXPECT_NE(findButton(&detail, QStringLiteral("Disconnect…")), nullptr);
        detail.resize(800, 900);
        savePicture(&detail, QStringLiteral("connection-detail-action-required"));
    }
    // No refresh() follows: the new view's own read is enough to bring the changed right.
    world.canManage = false;
    ConnectionDetailView detail(account, store, v1::PROVIDER_GITLAB);
    ASSERT_TRUE(eventually([&] { return detail.detail().has_value(); }));
    EXPECT_EQ(findButton(&detail, QStringLiteral("Reconnect at GitLab")), nullptr);
    // The member is told who can act, in place of the button that is missing.
    EXPECT_TRUE(shows(&detail, QStringLiteral("Only an administrator or the owner of Acme can reconnect it.")));
    EXPECT_EQ(findButton(&detail, QStringLiteral("Disconnect…")), nullptr);
}

TEST_F(ConnectionsPageTest, SwitchingWorkspaceReturnsToTheList)
{
    world.connections = {withState(v1::PROVIDER_GITHUB, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED)};
    ConnectionsView *view = openPage();
    // Opens the detail page directly, without going through the row's button.
    view->showDetails(v1::PROVIDER_GITHUB);
    ASSERT_NE(view->detailView(), nullptr);
    // The chosen provider belongs to the workspace that was left, so the page has to drop both the
    // choice and the detail view; a pointer to that view must not be used after the switch.
    switchToWorkspace("ws-2");
    EXPECT_EQ(view->details(), std::nullopt);
    EXPECT_EQ(view->detailView(), nullptr);
}

} // namespace
