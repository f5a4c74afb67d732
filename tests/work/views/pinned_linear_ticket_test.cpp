// The page of a pinned Linear issue: its detail line and link, the states read afresh at each opening
// of the status list, a move that updates the pin, a failed move, and Unpin.
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "ui/BoundedText.h"
#include "ui/Buttons.h"
#include "work/widgets/TicketStatus.h"
#include "work/WorkFixture.h"
#include "work/WorkPins.h"
#include "work/views/PinnedLinearTicketView.h"

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>

namespace v1 = mirelo::v1;

namespace {

// The pin that the tests start from. Identity, title, status and connection are fixed, while the
// caller sets the four values that the detail line and the link are read from. An empty argument
// leaves that field of the pin empty.
WorkPin linearPin(const QString &team, const QString &assignee, const QString &priority, const QString &url)
{
    WorkPin pin;
    pin.provider = v1::PROVIDER_LINEAR;
    pin.identifier = QStringLiteral("issue-1");
    pin.key = QStringLiteral("ENG-88");
    pin.title = QStringLiteral("Settings page loads slowly");
    pin.status = QStringLiteral("Todo");
    pin.statusKind = QStringLiteral("unstarted");
    pin.team = team;
    pin.assignee = assignee;
    pin.priority = priority;
    pin.url = url;
    pin.connection = QStringLiteral("lin-1");
    return pin;
}

// Builds a state as the server lists it. A move sends its id, the pin takes its name as status and
// its type as statusKind.
v1::LinearState state(const char *id, const char *name, const char *type)
{
    v1::LinearState made;
    made.set_id(id);
    made.set_name(name);
    made.set_type(type);
    return made;
}

} // namespace

// The detail line joins team, assignee and priority with " · ". An empty assignee reads
// "Unassigned", but an empty team or priority leaves its place blank and keeps its separator, so
// an empty pin gives " · Unassigned · ".
TEST(PinnedLinearRules, TheDetailLineAndTheLinkFollowThePin)
{
    EXPECT_EQ(PinnedLinearRules::detailLine(linearPin({}, {}, {}, {})), QStringLiteral(" · Unassigned · "));
    EXPECT_EQ(PinnedLinearRules::detailLine(linearPin(QStringLiteral("Engineering"), QStringLiteral("Ada"),
                                                      QStringLiteral("Urgent"), {})),
              QStringLiteral("Engineering · Ada · Urgent"));
    const struct Case
    {
        const char *url;
        bool opens;
    } cases[] = {
        {"https://linear.app/acme/issue/ENG-88", true},
        {"http://linear.app/acme/issue/ENG-88", false},
        {"HTTPS://linear.app/x", true},
        {"", false},
        {"linear.app/acme", false},
        {"https://", false},
        {"javascript:alert(1)", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PinnedLinearRules::opensInLinear(QString::fromUtf8(c.url)), c.opens) << c.url;
}

TEST(PinnedLinearRules, OnlyANewNameOfTheCurrentStateUpdatesThePin)
{
    const WorkPin pin = linearPin({}, {}, {}, {});
    // The first state shares the pin's name but not its kind, the second differs in name too. This
    // separates a comparison by name from one by type.
    v1::ListIssueStatesResponse answer;
    *answer.add_states() = state("s1", "Todo", "started");
    *answer.add_states() = state("s2", "In Progress", "started");
    // The id "s9" belongs to neither state, so both options stay unmarked and there is nothing to
    // compare the pin with.
    answer.set_current_state_id("s9");
    PinnedLinearRules::StatesRead read = PinnedLinearRules::statesRead(pin, answer);
    ASSERT_EQ(read.options.size(), 2u);
    EXPECT_FALSE(read.options[0].isCurrent || read.options[1].isCurrent);
    EXPECT_EQ(read.updated, std::nullopt) << "no state is the current one";

    answer.set_current_state_id("s1");
    read = PinnedLinearRules::statesRead(pin, answer);
    EXPECT_TRUE(read.options[0].isCurrent);
    EXPECT_EQ(read.updated, std::nullopt) << "the same name with another type is no news";

    answer.set_current_state_id("s2");
    read = PinnedLinearRules::statesRead(pin, answer);
    ASSERT_TRUE(read.updated);
    // The expected pin is a copy with two fields changed. Comparing whole pins also proves that
    // key, title, link and connection come through a state read unaltered.
    WorkPin want = pin;
    want.status = QStringLiteral("In Progress");
    want.statusKind = QStringLiteral("started");
    EXPECT_EQ(*read.updated, want);
    EXPECT_EQ(read.options[1], (StatusOption{QStringLiteral("s2"), QStringLiteral("In Progress"), QStringLiteral("started"), true}));
}

class PinnedLinearTicketTest : public WorkFixture
{
protected:
    PinnedLinearTicketTest()
    {
        // The id must equal the pin's connection. The heading finds the account name through it,
        // and falls back to plain "Linear" when no connection has that id.
        setWorkConnections({ConnectionsTesting::connectionOf(v1::PROVIDER_LINEAR, "lin-1")});
        // The order matters: the tests pick the current state as entry 1 and the target of the
        // move, "Done", as entry 2.
        world.states = {state("s-todo", "Todo", "unstarted"), state("s-doing", "In Progress", "started"),
                        state("s-done", "Done", "completed")};
        v1::LinearIssue issue = FakeTrackerWorld::issue(QStringLiteral("issue-1"), QStringLiteral("ENG-88"),
                                                        QStringLiteral("Settings page loads slowly"),
                                                        QStringLiteral("https://linear.app/acme/issue/ENG-88"));
        issue.set_status("In Progress");
        issue.set_status_type("started");
        issue.set_team("Engineering");
        world.issues = {issue};
        pinned = linearPin(QStringLiteral("Engineering"), {}, QStringLiteral("High"),
                           QStringLiteral("https://linear.app/acme/issue/ENG-88"));
        // The pin has to be in the store before a read or a move, since the tests expect news to
        // change this stored pin. Toggling adds it because it is not there yet.
        pins.toggle(pinned);
        page = std::make_unique<PinnedLinearTicketView>(account, store, pins, pinned);
        page->resize(800, 500);
        page->show();
    }

    // Reads the pin afresh from the store at each call. With an empty store value(0) gives a
    // default pin, so a comparison fails without reading past the end of the list.
    WorkPin stored() const { return pins.pins().value(0); }

    // The page is declared after the store it is built on. Members are destroyed in reverse order,
    // so the page goes first.
    WorkPinsStore pins{account, defaults};
    WorkPin pinned;
    std::unique_ptr<PinnedLinearTicketView> page;
};

TEST_F(PinnedLinearTicketTest, OpeningTheListReadsTheStatesAndAMoveUpdatesThePin)
{
    EXPECT_EQ(page->pageHeading()->title(), (PageTitle{QStringLiteral("ENG-88"), QStringLiteral("Linear account-lin-1")}));
    EXPECT_TRUE(page->findChild<StyledButton *>(QStringLiteral("openInLinear"))->isVisibleTo(page.get()));
    StatusControl *control = page->statusControl();
    // Before the list is opened the control shows the pin's own status, not the server's.
    EXPECT_EQ(control->status(), QStringLiteral("Todo"));

    control->open();
    // The states arrive asynchronously. The optional is tested before its size, because it is
    // empty until the answer is in.
    ASSERT_TRUE(eventually([&] { return control->loaded() && control->loaded()->size() == 3; }));
    EXPECT_TRUE((*control->loaded())[1].isCurrent);
    EXPECT_EQ(stored().status, QStringLiteral("In Progress")) << "the server's state name reached the pin";
    EXPECT_EQ(control->status(), QStringLiteral("In Progress")) << "and the page";
    QCoreApplication::processEvents();
    savePicture(page.get(), QStringLiteral("work-pinned-linear-ticket"));

    control->choose((*control->loaded())[2]);
    // The move is marked as running as soon as choose returns, so this is checked without waiting
    // for the server.
    ASSERT_TRUE(control->moving());
    EXPECT_EQ(control->moving()->name, QStringLiteral("Done"));
    ASSERT_TRUE(eventually([&] { return !control->moving(); }));
    // The end of a move does not tell how it ended, so the absence of a failure is checked before
    // the pin is.
    EXPECT_EQ(control->failure(), std::nullopt);
    EXPECT_EQ(stored().status, QStringLiteral("Done"));
    EXPECT_EQ(stored().statusKind, QStringLiteral("completed"));
    EXPECT_EQ(stored().title, QStringLiteral("Settings page loads slowly"));
    EXPECT_EQ(control->status(), QStringLiteral("Done"));
    // Exactly one request goes out. It takes the issue and the connection from the pin and the
    // state id from the chosen option.
    const auto moves = server.requestsTo(Rpc::LinearService::UpdateIssueState);
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0].issue_id(), "issue-1");
    EXPECT_EQ(moves[0].state_id(), "s-done");
    EXPECT_EQ(moves[0].connection_id(), "lin-1");
}

// Three server answers in a row must leave the stored pin equal to the original: a refused move, a
// move answered without an issue, and a failed read of the states.
TEST_F(PinnedLinearTicketTest, AFailedMoveSaysSoAndAnAnswerWithoutTheIssueChangesNothing)
{
    StatusControl *control = page->statusControl();
    server.fail(Rpc::LinearService::UpdateIssueState,
                ConnectErrorReply{QStringLiteral("permission_denied"), QStringLiteral("Linear refused the move."), {}, 403});
    // The option is made by hand, as a move does not need the list to have been opened first.
    control->choose(StatusOption{QStringLiteral("s-done"), QStringLiteral("Done"), {}, false});
    ASSERT_TRUE(eventually([&] { return control->failure().has_value(); }));
    EXPECT_EQ(control->failure()->name, QStringLiteral("Done"));
    // The reply gives the code first and the message second, while StatusError holds them the
    // other way round. The code "permission_denied" comes with a visible relink button.
    EXPECT_EQ(control->failure()->error, (StatusError{QStringLiteral("Linear refused the move."), QStringLiteral("permission_denied")}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->findChild<QAbstractButton *>(QStringLiteral("statusRelink"))->isVisibleTo(page.get()));
    EXPECT_EQ(stored(), pinned);
    // The old failure is cleared here, so the check after the next move speaks of that move alone.
    control->dismissFailure();
    EXPECT_EQ(control->failure(), std::nullopt);

    // A default response carries an issue with an empty identifier. The move still ends without a
    // failure.
    server.respond(Rpc::LinearService::UpdateIssueState, v1::UpdateIssueStateResponse());
    control->choose(StatusOption{QStringLiteral("s-done"), QStringLiteral("Done"), {}, false});
    ASSERT_TRUE(eventually([&] { return !control->moving(); }));
    EXPECT_EQ(control->failure(), std::nullopt);
    EXPECT_EQ(stored(), pinned) << "an empty issue matches no pin";

    server.fail(Rpc::LinearService::ListIssueStates,
                ConnectErrorReply{QStringLiteral("unavailable"), QStringLiteral("Linear is not answering."), {}, 503});
    control->open();
    // A failed read is reported through loadError, apart from the failure of a move, and the list
    // stays unloaded.
    ASSERT_TRUE(eventually([&] { return control->loadError().has_value(); }));
    EXPECT_EQ(control->loadError(), QStringLiteral("Linear is not answering."));
    EXPECT_FALSE(control->loaded());
    EXPECT_EQ(stored(), pinned);
}

// Both buttons emit connectionRequested with the pin's connection id, but browsing keeps the pin
// and Unpin removes it. The count of two signals shows that each click emits once.
TEST_F(PinnedLinearTicketTest, UnpinRemovesThePinAndLeadsToTheConnectionsIssues)
{
    QSignalSpy leads(page.get(), &PinnedLinearTicketView::connectionRequested);
    page->findChild<StyledButton *>(QStringLiteral("browseIssues"))->click();
    EXPECT_EQ(leads.last().first().toString(), QStringLiteral("lin-1"));
    EXPECT_EQ(pins.pins().size(), 1);
    page->findChild<StyledButton *>(QStringLiteral("unpin"))->click();
    EXPECT_TRUE(pins.pins().isEmpty());
    EXPECT_EQ(leads.size(), 2);
    EXPECT_EQ(leads.last().first().toString(), QStringLiteral("lin-1"));

    WorkPin plain = pinned;
    plain.url = QStringLiteral("http://linear.app/acme/issue/ENG-88");
    PinnedLinearTicketView unsafe(account, store, pins, plain);
    // The button exists on this page too and is merely hidden. isVisibleTo asks about the button
    // relative to the page, so the page itself need not be shown.
    EXPECT_FALSE(unsafe.findChild<StyledButton *>(QStringLiteral("openInLinear"))->isVisibleTo(&unsafe));
    WorkPin elsewhere = pinned;
    elsewhere.connection = QStringLiteral("gone");
    PinnedLinearTicketView orphan(account, store, pins, elsewhere);
    EXPECT_EQ(orphan.pageHeading()->title()->subtitle, QStringLiteral("Linear"));
}

// A tracker's title may be of any size: the page lays out its first lines, with its size.
TEST_F(PinnedLinearTicketTest, AHugeTitleShowsItsFirstLinesWithItsSize)
{
    // The line has 27 characters with its newline, so 50,000 of them make 1,350,000 bytes, shown
    // as 1.4 MB.
    const QString line = QStringLiteral("Settings page loads slowly\n");
    WorkPin huge = pinned;
    huge.identifier = QStringLiteral("issue-2");
    huge.key = QStringLiteral("ENG-89");
    huge.title = line.repeated(50000);
    PinnedLinearTicketView view(account, store, pins, huge);
    view.resize(800, 500);
    view.show();
    const auto *title = view.findChild<BoundedText *>(QStringLiteral("pinTitle"));
    ASSERT_NE(title, nullptr);
    // Twenty lines are laid out, and chopped(1) takes off the newline after the last: 20 × 27 − 1
    // = 539 characters.
    EXPECT_EQ(title->label()->text(), line.repeated(20).chopped(1));
    EXPECT_EQ(title->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 1.4 MB in 50,000 lines"));
    // The short title of the page above is shown whole.
    EXPECT_EQ(page->findChild<BoundedText *>(QStringLiteral("pinTitle"))->label()->text(),
              QStringLiteral("Settings page loads slowly"));
}
