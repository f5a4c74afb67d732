// The work connections page: what each card says and offers for a connection's state, link and the
// member's rights, the label field's saves, the disconnect sheet's sentences, and pictures of it all.
#include "../../account/AccountFixture.h"
#include "connections/ConnectionsStore.h"
#include "support/Eventually.h"
#include "support/FakeConnectionsWorld.h"
#include "support/Pictures.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/PageStates.h"
#include "work/widgets/LabelField.h"
#include "work/widgets/WorkConnectionCard.h"
#include "work/widgets/WorkConnectionRules.h"
#include "work/WorkPins.h"
#include "work/views/WorkConnectionsView.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace v1 = mirelo::v1;
namespace Rules = WorkConnectionRules;
using Action = Rules::Action;
using Badge = Rules::Badge;
using Look = Rules::Message::Look;

namespace {

// Builds a connection in a given state. For Jira and Confluence the account becomes a site name
// made from the id, so "acme" gives "acme.atlassian.net". The other providers keep the account set
// by FakeConnectionsWorld, such as "account-lin".
v1::Connection made(v1::Provider provider, const char *id, v1::ConnectionState state, v1::LinkState link,
                    const char *label = "")
{
    v1::Connection connection = FakeConnectionsWorld::connection(provider, QString::fromUtf8(id), state, link);
    connection.set_label(label);
    if (provider == v1::PROVIDER_JIRA || provider == v1::PROVIDER_CONFLUENCE)
        connection.set_account(std::string(id) + ".atlassian.net");
    connection.set_connected_by("Grace");
    return connection;
}

// Turns the offered actions into their button titles, in order. The sentence that asks a member to
// find an administrator is an action as well, so it appears in this list.
QStringList titlesOf(const v1::Connection &connection, bool canManage)
{
    QStringList titles;
    for (const Action action : Rules::actions(connection, canManage))
        titles.append(Rules::actionTitle(action, connection));
    return titles;
}

} // namespace

// Each row fixes the provider, the two states and the right to manage, then names the badge, the
// message and the actions in order. The link matters most while the connection is connected: a
// refused link leaves Jira's badge at connected, but turns Notion's into actionRequired.
TEST(WorkConnectionRulesTest, TheCardFollowsTheStateTheLinkAndTheRightToManage)
{
    using S = v1::ConnectionState;
    using L = v1::LinkState;
    const struct Case
    {
        const char *name;
        v1::Provider provider;
        S state;
        L link;
        bool canManage;
        Badge badge;
        // Empty when the card says nothing beyond its badge and buttons, as for a working link.
        std::optional<Rules::Message> message;
        QStringList actions;
    } cases[] = {
        {"jira not linked", v1::PROVIDER_JIRA, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED, false,
         Badge::connected, Rules::Message{"The workspace is connected. Link your own account to read its tickets.", Look::ink2},
         {"Link Your Jira Account…"}},
        {"jira link refused", v1::PROVIDER_JIRA, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_ACTION_REQUIRED, true,
         Badge::connected,
         Rules::Message{"Jira no longer accepts your link. Link your Jira account again to restore access.", Look::ink2},
         {"Link Your Jira Account…", "Disconnect…"}},
        {"linear linked", v1::PROVIDER_LINEAR, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED, false,
         Badge::connected, std::nullopt, {"Browse Issues", "Unlink My Account…"}},
        {"notion linked, manager", v1::PROVIDER_NOTION, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED, true,
         Badge::connected, std::nullopt, {"Browse Pages", "Renew Access…", "Unlink My Account…", "Rename…", "Disconnect…"}},
        {"jira reauthorise, member", v1::PROVIDER_JIRA, v1::CONNECTION_STATE_ACTION_REQUIRED, v1::LINK_STATE_LINKED, false,
         Badge::actionRequired,
         Rules::Message{"Atlassian no longer accepts Mirelo's authorization for jira.atlassian.net. Its tickets do not load.",
                        Look::note},
         {"Ask an owner or an administrator to reconnect it."}},
        {"jira reauthorise, manager", v1::PROVIDER_JIRA, v1::CONNECTION_STATE_ACTION_REQUIRED, v1::LINK_STATE_LINKED, true,
         Badge::actionRequired,
         Rules::Message{"Atlassian no longer accepts Mirelo's authorization for jira.atlassian.net. Its tickets do not load.",
                        Look::note},
         {"Reconnect at Atlassian", "Disconnect…"}},
        {"linear unavailable", v1::PROVIDER_LINEAR, v1::CONNECTION_STATE_UNAVAILABLE, v1::LINK_STATE_NOT_LINKED, false,
         Badge::none, Rules::Message{"Linear is not available on this Mirelo server.", Look::muted}, {}},
        {"confluence unavailable, linked", v1::PROVIDER_CONFLUENCE, v1::CONNECTION_STATE_UNAVAILABLE, v1::LINK_STATE_LINKED,
         false, Badge::unavailable, Rules::Message{"Confluence is not available on this Mirelo server.", Look::muted},
         {"Unlink My Account…"}},
        {"notion link refused", v1::PROVIDER_NOTION, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_ACTION_REQUIRED, false,
         Badge::actionRequired,
         Rules::Message{"Notion no longer accepts your link. Link your Notion account again to restore access.", Look::ink2},
         {"Reconnect My Account…", "Unlink My Account…"}},
        {"confluence not linked", v1::PROVIDER_CONFLUENCE, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED, false,
         Badge::notLinked, Rules::Message{"The workspace is connected. Link your own account to read its pages.", Look::ink2},
         {"Link Your Confluence Account…"}},
        {"not connected, manager", v1::PROVIDER_JIRA, v1::CONNECTION_STATE_NOT_CONNECTED, v1::LINK_STATE_NOT_LINKED, true,
         Badge::none, std::nullopt, {"Disconnect…"}},
        {"unknown state", v1::PROVIDER_LINEAR, v1::ConnectionState(42), v1::LINK_STATE_LINKED, false, Badge::none,
         std::nullopt, {}},
    };
    // The row with state 42 stands for a value outside the named ones. It must give no badge, no
    // message and no action, even though the link is in order.
    for (const Case &c : cases) {
        // The id "jira" matters, because the reauthorisation sentences quote the site name built
        // from it, "jira.atlassian.net".
        const v1::Connection connection = made(c.provider, c.provider == v1::PROVIDER_JIRA ? "jira" : "other", c.state, c.link);
        EXPECT_EQ(Rules::badge(connection), c.badge) << c.name;
        EXPECT_EQ(Rules::message(connection), c.message) << c.name;
        EXPECT_EQ(titlesOf(connection, c.canManage), c.actions) << c.name;
    }

    v1::Connection linkedWithoutLogin = made(v1::PROVIDER_JIRA, "jira", v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED);
    // The link state still says linked, but without a login there is no name to show, so the text
    // falls back to "Not linked".
    linkedWithoutLogin.clear_linked_login();
    EXPECT_EQ(Rules::yourAccount(linkedWithoutLogin), QStringLiteral("Not linked"));
    EXPECT_EQ(Rules::yourAccount(made(v1::PROVIDER_JIRA, "jira", v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED)),
              QStringLiteral("ada"));
}

// The note depends on the connection being unlinked and on the rest of the list. It needs a Jira
// connection and a second Jira one beside it.
TEST(WorkConnectionRulesTest, OnlyASecondJiraConnectionBringsTheAtlassianNoteToAnUnlink)
{
    const auto connected = [](v1::Provider provider, const char *id) {
        return made(provider, id, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED);
    };
    const v1::Connection a = connected(v1::PROVIDER_JIRA, "a");
    const v1::Connection lin = connected(v1::PROVIDER_LINEAR, "lin");
    // The list contains the connection itself, which must not count as another one. The Linear
    // connection beside it does not count either.
    EXPECT_FALSE(Rules::unlinkNote(a, {a, lin}));
    // Two Jira connections are present, but the one being unlinked is Linear, so no note is due.
    EXPECT_FALSE(Rules::unlinkNote(lin, {a, connected(v1::PROVIDER_JIRA, "b"), lin}));
    EXPECT_EQ(Rules::unlinkNote(a, {a, connected(v1::PROVIDER_JIRA, "b")}),
              QStringLiteral("One Atlassian link serves every Jira connection, so the other Jira connections lose it too."));
}

// The sheet gives three sentences: who loses access, what happens to the pins, and which
// connections of the same provider remain.
TEST(WorkConnectionRulesTest, TheDisconnectSheetCountsThePinsAndNamesTheOtherConnections)
{
    const auto connected = [](v1::Provider provider, const char *id, const char *label = "") {
        return made(provider, id, v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED, label);
    };
    // Without a label the title and the list of changes name the connection differently: "Jira
    // acme" in the title, the full site name in the first sentence.
    const v1::Connection acme = connected(v1::PROVIDER_JIRA, "acme");
    const v1::Connection lin = connected(v1::PROVIDER_LINEAR, "lin");
    const struct Case
    {
        const char *name;
        v1::Connection connection;
        // Two pins give "Your 2 pinned tickets" and one gives the singular. Zero switches to a
        // general sentence about every member's pins, without a number.
        qsizetype pins;
        // The remaining connections are taken from this list by provider, leaving out the one
        // being disconnected. In the first row acme and the Linear connection drop out and "Jira
        // Support" is left. An empty list is accepted too, as the Notion row shows.
        std::vector<v1::Connection> list;
        QStringList changes;
    } cases[] = {
        {"jira, two pins, one other", acme, 2, {acme, connected(v1::PROVIDER_JIRA, "sup", "Support"), lin},
         {"No member can browse the tickets of acme.atlassian.net in Mirelo.",
          "Your 2 pinned tickets, and those of other members, leave the Work section.", "Jira Support stays connected."}},
        {"jira, one pin, two others with one label twice", acme, 1,
         {connected(v1::PROVIDER_JIRA, "a", "A"), acme, connected(v1::PROVIDER_JIRA, "b", "A")},
         {"No member can browse the tickets of acme.atlassian.net in Mirelo.",
          "Your 1 pinned ticket, and those of other members, leave the Work section.", "Jira A and Jira A stay connected."}},
        {"linear, no pins, alone", lin, 0, {acme, lin},
         {"No member can browse the issues of account-lin in Mirelo.",
          "Pinned issues of this connection leave the Work section for every member who pinned them.",
          "No other Linear connection exists."}},
        {"notion, no pins, alone", connected(v1::PROVIDER_NOTION, "docs"), 0, {},
         {"No member can browse the pages of account-docs in Mirelo.",
          "Pinned pages of this connection leave the Knowledge base section for every member who pinned them.",
          "No other Notion connection exists."}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rules::disconnectChanges(c.connection, c.pins, c.list), c.changes) << c.name;

    // The provider's name precedes "acme" for Jira, while the Confluence connection labelled
    // "Docs" goes by its label alone. With no workspace name the title says "the workspace".
    EXPECT_EQ(Rules::disconnectTitle(acme, QStringLiteral("Platform")), QStringLiteral("Disconnect Jira acme from Platform?"));
    EXPECT_EQ(Rules::disconnectTitle(acme, std::nullopt), QStringLiteral("Disconnect Jira acme from the workspace?"));
    EXPECT_EQ(Rules::disconnectTitle(connected(v1::PROVIDER_CONFLUENCE, "c", "Docs"), std::nullopt),
              QStringLiteral("Disconnect Docs from the workspace?"));
    EXPECT_EQ(Rules::disconnectNote(v1::PROVIDER_CONFLUENCE),
              QStringLiteral("Mirelo deletes its stored tokens for this connection. The Mirelo app stays authorized at "
                             "Atlassian until an administrator removes it there."));
}

// The limit counts characters as the user sees them, not UTF-16 units, so a cut never parts a
// letter from its accent.
TEST(WorkConnectionRulesTest, ALabelKeepsItsFirst32CharactersAsTheUserSeesThem)
{
    EXPECT_EQ(Rules::cutLabel(QString(40, u'x')), QString(32, u'x'));
    // A label of exactly 32 characters is within the limit and comes back whole.
    EXPECT_EQ(Rules::cutLabel(QString(32, u'x')), QString(32, u'x'));
    // A letter with its combining accent is one character to the user.
    const QString accented = QStringLiteral("e\u0301").repeated(40);
    // Each accented letter takes two units, so 80 units are cut to 64. Counting units would have
    // left 16 letters.
    EXPECT_EQ(Rules::cutLabel(accented), QStringLiteral("e\u0301").repeated(32));
}

// Gives the page three connections with different needs: a labelled and linked Jira, an unlabelled
// Jira without a link, and a Linear that must be authorised again. Tests address the cards by this
// order, 0 to 2.
class WorkConnectionsPage : public AccountFixture
{
protected:
    WorkConnectionsPage()
    {
        signIn(QStringLiteral("Platform"));
        world.work = {made(v1::PROVIDER_JIRA, "acme", v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_LINKED, "Platform"),
                      made(v1::PROVIDER_JIRA, "ops", v1::CONNECTION_STATE_CONNECTED, v1::LINK_STATE_NOT_LINKED),
                      made(v1::PROVIDER_LINEAR, "lin", v1::CONNECTION_STATE_ACTION_REQUIRED, v1::LINK_STATE_LINKED)};
    }
    // The view is destroyed before the stores that it was built on.
    ~WorkConnectionsPage() override { view.reset(); }

    // Runs the refresh to its end, so a following show builds the page from a store that has its
    // answer. A changed world reaches the page through another read.
    void read() { runTask(connections.refresh()); }

    // Replaces any earlier view, so a loop over cases gets a fresh page each time. The pending
    // events are handled before the caller looks at it.
    WorkConnectionsView &show()
    {
        view = std::make_unique<WorkConnectionsView>(account, connections, &pins);
        view->resize(820, 900);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    // Collects the text of the labels that a user would see within the widget. Hidden and empty
    // labels are left out, so a missing sentence in the result means that it is not on display.
    QStringList labels(const QWidget *within) const
    {
        QStringList shown;
        for (const QLabel *label : within->findChildren<QLabel *>()) {
            if (label->isVisibleTo(within) && !label->text().isEmpty())
                shown.append(label->text());
        }
        return shown;
    }

    // Finds a button by its exact text, including the ellipsis. It returns null when there is none
    // or when it is hidden, so a caller can also use it to test for presence.
    static QAbstractButton *buttonNamed(const QWidget *within, const QString &text)
    {
        for (QAbstractButton *button : within->findChildren<QAbstractButton *>()) {
            if (button->text() == text && button->isVisibleTo(within))
                return button;
        }
        return nullptr;
    }

    FakeConnectionsWorld world{server};
    ConnectionsStore connections{account};
    WorkPinsStore pins{account, defaults};
    std::unique_ptr<WorkConnectionsView> view;
};

TEST_F(WorkConnectionsPage, ShowsACardPerConnectionAndAddsThroughTheMenu)
{
    read();
    show();
    EXPECT_EQ(view->pageHeading()->title(), (PageTitle{QStringLiteral("Work Connections"), QStringLiteral("Platform")}));
    const QList<WorkConnectionCard *> cards = view->cards();
    ASSERT_EQ(cards.size(), 3);
    // The field is there because the member may manage the connections.
    EXPECT_NE(cards[0]->labelField(), nullptr) << "a manager labels work connections";
    EXPECT_TRUE(labels(cards[1]).contains(QStringLiteral("Not linked")));
    EXPECT_NE(buttonNamed(cards[2], QStringLiteral("Reconnect at Linear")), nullptr);

    ASSERT_NE(view->addMenu(), nullptr);
    QStringList items;
    for (QAction *item : view->addMenu()->actions())
        items.append(item->text());
    // The menu lists the two work providers, in this order, and not Notion or Confluence.
    EXPECT_EQ(items, (QStringList{"Jira…", "Linear…"}));
    savePicture(view.get(), QStringLiteral("work-connections-cards"));

    QString browsed;
    QObject::connect(view.get(), &WorkConnectionsView::connectionRequested, [&](const QString &id) { browsed = id; });
    buttonNamed(cards[0], QStringLiteral("Browse Tickets"))->click();
    // The signal carries the connection's id, not its label "Platform".
    EXPECT_EQ(browsed, QStringLiteral("acme"));
}

// With no connection the page explains itself in one sentence. The providers decide before the
// rights do: a manager on a server without providers is told that it cannot connect them, and gets
// no button.
TEST_F(WorkConnectionsPage, WithoutConnectionsTheCardSaysWhoCanConnect)
{
    world.work = {};
    const struct Case
    {
        const char *name;
        bool canManage;
        std::vector<v1::Provider> available;
        QString sentence;
        QStringList buttons;
    } cases[] = {
        {"manager", true, {v1::PROVIDER_JIRA, v1::PROVIDER_LINEAR},
         QStringLiteral("Add a Jira site or a Linear workspace. Each member then links their own account."),
         {"Connect Jira…", "Connect Linear…"}},
        {"member", false, {v1::PROVIDER_JIRA, v1::PROVIDER_LINEAR},
         QStringLiteral("Only an owner or an administrator can connect Jira or Linear. Ask one of them to add a connection."),
         {}},
        {"no provider", true, {}, QStringLiteral("This Mirelo server cannot connect Jira or Linear."), {}},
    };
    for (const Case &c : cases) {
        // The rights and the providers are set before read, because the page takes them from the
        // store as the last refresh left it.
        world.canManage = c.canManage;
        world.workAvailable = c.available;
        read();
        show();
        EXPECT_TRUE(labels(view.get()).contains(c.sentence)) << c.name;
        for (const QString &title : c.buttons)
            EXPECT_NE(buttonNamed(view.get(), title), nullptr) << c.name << " " << title.toStdString();
        // The add button must be present exactly when the case offers connect buttons. This also
        // covers the two cases with an empty list, for which the loop above checks nothing.
        EXPECT_EQ(view->addButton() != nullptr, !c.buttons.isEmpty()) << c.name;
    }
}

TEST_F(WorkConnectionsPage, WithoutAWorkspaceThePageIsOneEmptyState)
{
    // This state replaces the fixture's sign-in, which had named the workspace "Platform". No list
    // is read here, and the page must manage without one.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), std::nullopt, std::nullopt}});
    show();
    EXPECT_TRUE(labels(view.get()).contains(QStringLiteral("You are not in a workspace")));
    EXPECT_EQ(view->addButton(), nullptr);
    EXPECT_TRUE(view->cards().isEmpty());
}

// Return and the loss of focus both ask for a save. The test runs them against each other to show
// that a request in flight is not doubled and that a later text is not lost.
TEST_F(WorkConnectionsPage, ReturnThenFocusLossSendsOneRequestAndTextTypedMeanwhileFollows)
{
    read();
    show();
    LabelField *field = view->cards()[1]->labelField();
    ASSERT_NE(field, nullptr);
    QLineEdit *edit = field->edit();
    // The event is sent straight to the line edit and handled before sendEvent returns, so the
    // test does not depend on an active window.
    const auto loseFocus = [&] {
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(edit, &out);
    };

    // The spaces around the text are dropped, both in the preview of the sidebar's name and in the
    // label that is sent.
    edit->setText(QStringLiteral("  Ops  "));
    EXPECT_EQ(field->preview(), QStringLiteral("Sidebar: Jira Ops"));
    Q_EMIT edit->returnPressed();
    loseFocus();
    ASSERT_TRUE(eventually([&] { return !field->saving(); }));
    ASSERT_EQ(server.requestsTo(Rpc::ConnectionService::SetConnectionLabel).size(), 1);
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::SetConnectionLabel)[0].label(), "Ops");

    // The text changes while "Ops West" is on its way. The loss of focus must not start a second
    // request beside the first one.
    edit->setText(QStringLiteral("Ops West"));
    Q_EMIT edit->returnPressed();
    edit->setText(QStringLiteral("Ops East"));
    loseFocus();
    // One wait covers both requests, so the field has to count as saving until the follow-up is
    // answered too. With the first save that makes 1 + 2 = 3 requests.
    ASSERT_TRUE(eventually([&] { return !field->saving(); }));
    const auto sent = server.requestsTo(Rpc::ConnectionService::SetConnectionLabel);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1].label(), "Ops West");
    EXPECT_EQ(sent[2].label(), "Ops East") << "the text typed during the first request is sent after its answer";
    // The store ends with the last text, so the answers were applied in the order of the requests.
    EXPECT_EQ(connections.workConnection(QStringLiteral("ops"))->label(), "Ops East");
    QCoreApplication::processEvents();
    EXPECT_EQ(view->cards()[1]->labelField(), field) << "the card keeps its field across the renamed connection";
    EXPECT_TRUE(field->isVisibleTo(view.get()));

    loseFocus();
    EXPECT_FALSE(field->saving()) << "a text equal to the stored label sends nothing";
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::SetConnectionLabel).size(), 3);

    // The limit also holds inside the field: of 40 characters set, 32 stay.
    edit->setText(QString(40, u'L'));
    EXPECT_EQ(edit->text(), QString(32, u'L'));
}

// The label's save changes the connection that the card shows. The card must take the change
// without giving up its field, or the user would lose the keyboard in the middle of typing.
TEST_F(WorkConnectionsPage, ReturnSavesTheLabelAndTheFieldKeepsTheKeyboard)
{
    read();
    show();
    view->activateWindow();
    // Real focus needs an active window, so the test stops here if the window does not become
    // active in time.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), int(eventLimit.count())));
    LabelField *field = view->cards()[1]->labelField();
    ASSERT_NE(field, nullptr);
    QLineEdit *edit = field->edit();
    edit->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(edit->hasFocus());
    edit->setText(QStringLiteral("Ops"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Waits for the store to hold the new label, then the pending events let the page react to it
    // before the focus is checked.
    ASSERT_TRUE(eventually([&] { return connections.workConnection(QStringLiteral("ops"))->label() == "Ops"; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(view->cards()[1]->labelField(), field);
    EXPECT_TRUE(edit->hasFocus()) << "the saved label's card took the keyboard from its field";
    QTest::keyClick(edit, Qt::Key_S);
    // The typed letter lands at the end of "Ops", so the save also left the text and the cursor in
    // place.
    EXPECT_EQ(edit->text(), QStringLiteral("Opss"));
}

// Follows a disconnect from the button through the sheet to the page's note, with the counts taken
// from the pin store and the connection store.
TEST_F(WorkConnectionsPage, TheDisconnectSheetCountsTheUsersPinsOfTheConnection)
{
    read();
    for (const char *key : {"ACME-1", "ACME-2"}) {
        WorkPin pin;
        pin.identifier = pin.key = QString::fromUtf8(key);
        // The sheet finds the pins through this id, so it must equal the id of the first card's
        // connection.
        pin.connection = QStringLiteral("acme");
        pins.toggle(pin);
    }
    show();
    buttonNamed(view->cards()[0], QStringLiteral("Disconnect…"))->click();
    ConfirmSheet *sheet = view->cards()[0]->openSheet();
    ASSERT_NE(sheet, nullptr);
    const QStringList shown = labels(sheet);
    // "Platform" appears twice because it is both the label of the connection and the name of the
    // workspace.
    EXPECT_TRUE(shown.contains(QStringLiteral("Disconnect Jira Platform from Platform?")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Your 2 pinned tickets, and those of other members, leave the Work section.")));
    // The unlabelled Jira is called "ops" here, and the Linear connection is not mentioned because
    // it has another provider.
    EXPECT_TRUE(shown.contains(QStringLiteral("Jira ops stays connected.")));
    savePicture(sheet, QStringLiteral("work-connections-disconnect-sheet"));

    sheet->confirmButton()->click();
    // Three connections become two once the server has confirmed.
    ASSERT_TRUE(eventually([&] { return connections.work().size() == 2; }));
    EXPECT_EQ(pins.pinsOfConnection(QStringLiteral("acme")).size(), 2) << "the sheet leaves the pins to the sidebar's upkeep";
    QCoreApplication::processEvents();
    // The note still uses the label, although the connection itself has left the list by then.
    EXPECT_TRUE(labels(view.get()).contains(QStringLiteral("Jira Platform is disconnected.")))
        << "the store's message shows as a note";
    EXPECT_EQ(view->cards().size(), 2);
}

// A refused text stays different from the stored label, so the rule that sends changed text would
// apply to it again. The request count shows that the field does not repeat it by itself.
TEST_F(WorkConnectionsPage, ARefusedLabelShowsTheServersReasonUntilTheNextKeystroke)
{
    read();
    show();
    LabelField *field = view->cards()[1]->labelField();
    ASSERT_NE(field, nullptr);
    server.fail(Rpc::ConnectionService::SetConnectionLabel, {"invalid_argument", "Labels cannot hold a slash.", {}, 400});
    field->edit()->setText(QStringLiteral("a/b"));
    Q_EMIT field->edit()->returnPressed();
    ASSERT_TRUE(eventually([&] { return !field->saving(); }));
    EXPECT_EQ(field->error(), std::optional(QStringLiteral("Labels cannot hold a slash.")));
    EXPECT_EQ(server.requestsTo(Rpc::ConnectionService::SetConnectionLabel).size(), 1) << "not sent twice in one save";
    savePicture(view->cards()[1], QStringLiteral("work-connections-refused-label"));

    // Any change to the text clears the error at once, before a new save is tried.
    field->edit()->setText(QStringLiteral("a/bc"));
    EXPECT_FALSE(field->error());
}

// A failed read is treated by what the page already has: with no earlier list the reason fills the
// page, with one the cards stay.
TEST_F(WorkConnectionsPage, AFailedFirstLoadShowsItsReasonUntilTryAgainReadsTheList)
{
    server.fail(Rpc::ConnectionService::ListWorkConnections, {"unavailable", "The server is down.", {}, 503});
    read();
    show();
    EXPECT_TRUE(labels(view.get()).contains(QStringLiteral("Mirelo could not load the work connections")));
    EXPECT_TRUE(labels(view.get()).contains(QStringLiteral("The server is down.")));
    EXPECT_TRUE(view->cards().isEmpty());

    // A second world on the same server answers the list again in place of the failure set above.
    // It receives the first world's connections, so three cards are expected.
    FakeConnectionsWorld served(server);
    served.work = world.work;
    QAbstractButton *tryAgain = buttonNamed(view.get(), QStringLiteral("Try Again"));
    ASSERT_NE(tryAgain, nullptr);
    // The button has to start the read by itself, since the test does not call read here.
    tryAgain->click();
    ASSERT_TRUE(eventually([&] { return view->cards().size() == 3; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(labels(view.get()).contains(QStringLiteral("The server is down.")));

    server.fail(Rpc::ConnectionService::ListWorkConnections, {"unavailable", "The server is down.", {}, 503});
    // This failure comes after a successful read, so the store still has a list to show.
    read();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->cards().size(), 3) << "a later failure keeps the cards of the last read, without a banner";
    EXPECT_FALSE(labels(view.get()).contains(QStringLiteral("Mirelo could not load the work connections")));
}
