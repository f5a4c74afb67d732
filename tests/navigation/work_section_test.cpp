// The sidebar's Work area: the connections with the tickets pinned from them, the filter over those
// tickets, the notes and the connect row that stand in for them, and the pages their rows open.
#include "WorkListFixture.h"

#include "api/RemoteMethods.h"
#include "navigation/AutomationsCard.h"
#include "navigation/PendingPages.h"
#include "navigation/RootView.h"
#include "navigation/SidebarPanel.h"
#include "navigation/SidebarWorkSection.h"
#include "navigation/ToolStrip.h"
#include "shell/SidebarRow.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "ui/Boxes.h"
#include "ui/PlainLabel.h"
#include "ui/Sheet.h"
#include "ui/SmallControls.h"
#include "work/widgets/TicketStatus.h"
#include "work/views/LinearIssuesView.h"
#include "work/views/PinnedLinearTicketView.h"
#include "work/views/WorkConnectionsView.h"
#include "work/views/WorkSettingsView.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace v1 = mirelo::v1;
using I = SidebarItem;

// The three pins hold "abc" in different fields: ABC-12 in its key, OPS-3 in its title, OPS-4 in
// its status. So the single filter "  abc  " tells the fields apart. It keeps the first two and
// drops OPS-4, which shows that the status is not searched.
TEST(WorkSectionRules, TheFilterLooksAtKeysAndTitlesInAnyCaseTrimmedOfBlanks)
{
    const auto made = [](const char *key, const char *title, const char *status) {
        WorkPin pin;
        pin.key = QString::fromUtf8(key);
        pin.title = QString::fromUtf8(title);
        pin.status = QString::fromUtf8(status);
        return pin;
    };
    const QList<WorkPin> pins{made("ABC-12", "Fix login", "Review"), made("OPS-3", "abc tidy", "Done"),
                              made("OPS-4", "Rotate", "abc")};
    // Expected keys stand in pin order, because filtering must not reorder. The blank filters,
    // empty or spaces with a tab, keep the whole list. The "abc\n" case limits what trimming may
    // remove: QString::trimmed() would also strip the line break, and the filter would then match
    // two pins instead of none.
    const struct Case
    {
        const char *name;
        QString filter;
        QStringList keys;
    } cases[] = {
        {"empty", QString(), {"ABC-12", "OPS-3", "OPS-4"}},
        {"spaces only", QStringLiteral("   \t"), {"ABC-12", "OPS-3", "OPS-4"}},
        {"key in another case", QStringLiteral("abc-1"), {"ABC-12"}},
        {"trimmed, key or title, not status", QStringLiteral("  abc  "), {"ABC-12", "OPS-3"}},
        {"title", QStringLiteral("LOGIN"), {"ABC-12"}},
        {"a line break is looked for", QStringLiteral("abc\n"), {}},
        {"none", QStringLiteral("zzz"), {}},
    };
    for (const Case &c : cases) {
        QStringList keys;
        for (const WorkPin &pin : WorkSectionRules::filtered(pins, c.filter))
            keys.append(pin.key);
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

// One pin is changed step by step, so each expectation depends on just the field set before it.
TEST(WorkSectionRules, ATooltipLeavesOutEmptyPartsAndAPinOpensItsTicketOrItsIssue)
{
    // The provider keeps its default here, and for that itemOf gives a Ticket made of the
    // connection and the identifier.
    WorkPin pin;
    pin.key = QStringLiteral("ABC-7");
    pin.title = QStringLiteral("Fix login");
    pin.connection = QStringLiteral("ops");
    pin.identifier = QStringLiteral("ABC-7");
    // With no status the tooltip has two parts and one separator. Joining the empty part as well
    // would give two separators in a row.
    EXPECT_EQ(WorkSectionRules::toolTipOf(pin), QStringLiteral("ABC-7 · Fix login"));
    pin.status = QStringLiteral("In Review");
    EXPECT_EQ(WorkSectionRules::toolTipOf(pin), QStringLiteral("ABC-7 · In Review · Fix login"));

    EXPECT_EQ(WorkSectionRules::itemOf(pin), (I{I::Ticket{QStringLiteral("ops"), QStringLiteral("ABC-7")}}));
    // Once the provider is Linear, the item carries the pin's own id() instead of the connection
    // and identifier pair.
    pin.provider = v1::PROVIDER_LINEAR;
    pin.identifier = QStringLiteral("issue-1");
    EXPECT_EQ(WorkSectionRules::itemOf(pin), (I{I::LinearTicket{pin.id()}}));
}

// Fixture for the tests that look at the section on screen. A test sets world.work, calls
// readWork() to have it read, adds pins and calls show(). Connections can also be changed and read
// again after show(), and the section follows.
class WorkSectionTest : public WorkListFixture
{
protected:
    // The area is chosen before show() puts the window up, so the panel that section() searches is
    // the Work one from the start.
    WorkSectionTest()
    {
        startSignedInAcme();
        layout.setArea(SidebarArea::work);
    }

    void show()
    {
        showRoot();
        QCoreApplication::processEvents();
    }

    // Looks the section up afresh at each call and needs root, so call it after show().
    WorkSection *section() const { return root->working()->panel()->findChild<WorkSection *>(); }

    // Rows built into a shown list are shown by a queued call.
    static void settle() { QCoreApplication::processEvents(); }

    // Visible rows with the given object name, in the order the section shows them; callers index
    // into the result by position. Without the settle() first, rows that were just built would
    // still be hidden and be missing here.
    QList<SidebarRow *> rowsNamed(const QString &name) const
    {
        settle();
        QList<SidebarRow *> found;
        for (SidebarRow *row : visible<SidebarRow>(section())) {
            if (row->objectName() == name)
                found.append(row);
        }
        return found;
    }

    // The texts of the section's rows and notes, top to bottom, a row's labels joined by " | ".
    QStringList lines() const
    {
        settle();
        QStringList shown;
        // The walk also reaches widgets inside rows. A row is turned into one line from its own
        // visible parts, and nested widgets met later add nothing, because rows and notes are the
        // two types handled here.
        for (QWidget *child : visible<QWidget>(section())) {
            if (auto *row = qobject_cast<SidebarRow *>(child)) {
                QStringList parts;
                for (QWidget *part : visible<QWidget>(row)) {
                    // Chips get brackets so that a status can't be mistaken for a title, as in
                    // "PLAT-9 | [In Progress] | Ship the <b>beta</b>". A badge leaves a fixed
                    // marker, and widgets of other types are passed over.
                    if (auto *label = qobject_cast<QLabel *>(part))
                        parts.append(label->text());
                    else if (auto *elided = qobject_cast<ElidedLabel *>(part))
                        parts.append(elided->text());
                    else if (auto *chip = qobject_cast<Chip *>(part))
                        parts.append(QStringLiteral("[") + chip->shownText() + QStringLiteral("]"));
                    else if (qobject_cast<ActionBadge *>(part))
                        parts.append(QStringLiteral("<badge>"));
                }
                shown.append(parts.join(QStringLiteral(" | ")));
            } else if (auto *note = qobject_cast<SidebarNote *>(child)) {
                // A note whose parent is a row is part of that row, and would otherwise be listed
                // a second time as a line of its own.
                if (!qobject_cast<SidebarRow *>(note->parentWidget()))
                    shown.append(QStringLiteral("note: ") + note->text());
            }
        }
        return shown;
    }

    // Prepares empty answers for the two calls of the Linear issues page. Call it before the step
    // that opens that page, so that its requests find an answer.
    void serveLinearIssues()
    {
        server.respond(Rpc::LinearService::ListTeams, {});
        server.respond(Rpc::LinearService::ListIssues, {});
    }
};

TEST_F(WorkSectionTest, ListsTheConnectionsWithTheirPinsAndOpensTheirPages)
{
    // Four kinds of connection: a Jira one whose name has blanks around it, a Linear one without a
    // name of its own, a connected Jira one that is not linked, and one that needs action. The
    // expected lines show the trimmed "Jira Platform" and the fallback names "Linear account-lin"
    // and "Jira ops".
    world.work = {
        workConnection(v1::PROVIDER_JIRA, QStringLiteral("acme"), QStringLiteral("  Platform ")),
        workConnection(v1::PROVIDER_LINEAR, QStringLiteral("lin")),
        workConnection(v1::PROVIDER_JIRA, QStringLiteral("ops"), {}, v1::CONNECTION_STATE_CONNECTED,
                       v1::LINK_STATE_NOT_LINKED),
        workConnection(v1::PROVIDER_JIRA, QStringLiteral("old"), {}, v1::CONNECTION_STATE_ACTION_REQUIRED,
                       v1::LINK_STATE_LINKED),
    };
    readWork();
    // PLAT-9 is pinned before PLAT-2, so a list sorted by key would fail the check on pin order.
    // The tags in the title show whether a label reads it as rich text.
    pin(QStringLiteral("acme"), QStringLiteral("PLAT-9"), QStringLiteral("Ship the <b>beta</b>"), QStringLiteral("In Progress"));
    pin(QStringLiteral("acme"), QStringLiteral("PLAT-2"), QStringLiteral("Fix login"));
    pin(QStringLiteral("ops"), QStringLiteral("OPS-1"), QStringLiteral("Rotate keys"));
    pin(QStringLiteral("old"), QStringLiteral("OLD-1"), QStringLiteral("Archive"));
    show();

    // The unlinked "ops" still counts its pin but lists neither the pin nor the note. "old" shows
    // a badge in place of the count, and its pin stays hidden too.
    EXPECT_EQ(lines(), (QStringList{
                           "Jira Platform | 2",
                           "PLAT-9 | [In Progress] | Ship the <b>beta</b>",
                           "PLAT-2 | Fix login",
                           "Linear account-lin",
                           "note: No pinned tickets. Pin a ticket from its page.",
                           "Jira ops | 1",
                           "Jira old | <badge>",
                       }))
        << "pins in pin order under usable connections only; a title stays plain text";
    EXPECT_TRUE(section()->filterField()->isVisibleTo(section()));
    const QList<SidebarRow *> connectionRows = rowsNamed(QStringLiteral("workConnectionRow"));
    ASSERT_EQ(connectionRows.size(), 4);
    EXPECT_EQ(connectionRows[0]->toolTip(), QStringLiteral("acme.atlassian.net"));
    // Qt tooltips read text that looks like markup as rich text, so the expected value goes
    // through plainToolTip to keep the title's tags literal.
    EXPECT_EQ(rowsNamed(QStringLiteral("pinnedTicketRow"))[0]->toolTip(),
              plainToolTip(QStringLiteral("PLAT-9 · In Progress · Ship the <b>beta</b>")));

    serveLinearIssues();
    connectionRows[1]->click();
    EXPECT_EQ(navigation.selection(), std::optional(I{I::WorkConnection{QStringLiteral("lin")}}));
    EXPECT_NE(root->working()->pages()->page()->findChild<LinearIssuesView *>(), nullptr)
        << "the Linear connection's row opens its issues";

    // Index 1 is PLAT-2, the second pin of "acme". The item must name its connection as well as
    // its key, since a key alone doesn't say which connection it belongs to.
    rowsNamed(QStringLiteral("pinnedTicketRow"))[1]->click();
    EXPECT_EQ(navigation.selection(), std::optional(I{I::Ticket{QStringLiteral("acme"), QStringLiteral("PLAT-2")}}));
    EXPECT_EQ(layout.area(), SidebarArea::work);
    savePicture(root->working()->panel(), QStringLiteral("navigation-work-section"));
}

// Both pins belong to "acme" and none to "ops", so the two reasons for an empty list, no match and
// no pins, can be told apart.
TEST_F(WorkSectionTest, TheFilterHidesPinsButNeverTheNoteOfAConnectionWithoutPins)
{
    world.work = {workConnection(v1::PROVIDER_JIRA, QStringLiteral("acme")),
                  workConnection(v1::PROVIDER_JIRA, QStringLiteral("ops"))};
    readWork();
    pin(QStringLiteral("acme"), QStringLiteral("ACME-1"), QStringLiteral("Fix login"));
    pin(QStringLiteral("acme"), QStringLiteral("ACME-2"), QStringLiteral("Tidy"));
    show();

    // "  LOGIN " matches "Fix login" alone, yet the row still says 2: the count is that of the
    // pins, not of the matches.
    section()->filterField()->edit()->setText(QStringLiteral("  LOGIN "));
    EXPECT_EQ(lines(), (QStringList{"Jira acme | 2", "ACME-1 | Fix login", "Jira ops",
                                    "note: No pinned tickets. Pin a ticket from its page."}));
    section()->filterField()->edit()->setText(QStringLiteral("nothing"));
    EXPECT_EQ(lines(), (QStringList{"Jira acme | 2", "Jira ops", "note: No pinned tickets. Pin a ticket from its page."}))
        << "a connection whose pins the filter hides shows its row alone";

    // The field leaves with the last pin and comes back with its text.
    const QList<WorkPin> all = pins.pins();
    // The loop runs over a copy because toggle() changes the list it was taken from. Each pin is
    // pinned at this point, so toggling removes it, and toggling the first one again below pins it
    // anew.
    for (const WorkPin &pinned : all)
        pins.toggle(pinned);
    EXPECT_FALSE(section()->filterField()->isVisibleTo(section()));
    pins.toggle(all.first());
    EXPECT_TRUE(section()->filterField()->isVisibleTo(section()));
    EXPECT_EQ(section()->filterField()->edit()->text(), QStringLiteral("nothing"));
}

// Goes through three states of an empty section: not read yet, read without connections, and read
// from a server that offers no provider.
TEST_F(WorkSectionTest, WithoutConnectionsItOffersTheConnectRowOrSaysTheServerOffersNone)
{
    show();
    EXPECT_EQ(lines(), QStringList()) << "before the first read neither the note nor the connect row shows";

    world.work = {};
    readWork();
    EXPECT_EQ(lines(), (QStringList{"Connect Jira or Linear…"}));
    rowsNamed(QStringLiteral("connectWorkRow")).first()->click();
    EXPECT_EQ(navigation.selection(), std::optional(I{I::WorkConnections{}}));
    auto *page = qobject_cast<WorkConnectionsView *>(root->working()->pages()->page());
    ASSERT_NE(page, nullptr) << "the row opens the work connections page";
    EXPECT_EQ(root->working()->pageTitle(), (PageTitle{QStringLiteral("Work Connections"), QStringLiteral("Acme")}));

    // With no provider available the connect row would lead nowhere, so the note takes its place.
    // The pin belongs to a connection that isn't in world.work; it shows that a leftover pin alone
    // doesn't bring the filter back.
    world.workAvailable = {};
    pin(QStringLiteral("gone"), QStringLiteral("G-1"), QStringLiteral("Kept"));
    readWork();
    EXPECT_EQ(lines(), (QStringList{"note: This server offers no Jira or Linear connection."}));
    EXPECT_FALSE(section()->filterField()->isVisibleTo(section())) << "not even the filter, although a pin exists";
}

TEST_F(WorkSectionTest, UnpinningTheOpenTicketShowsItsConnectionsPage)
{
    world.work = {workConnection(v1::PROVIDER_JIRA, QStringLiteral("acme"))};
    readWork();
    const WorkPin open = pin(QStringLiteral("acme"), QStringLiteral("ACME-1"), QStringLiteral("Open"));
    const WorkPin other = pin(QStringLiteral("acme"), QStringLiteral("ACME-2"), QStringLiteral("Other"));
    show();
    navigation.setSelection(WorkSectionRules::itemOf(open));

    // Unpins the row at the given position through its context menu. The signal is emitted
    // directly, as a right click would cause it, and the open menu is then looked up among the
    // window's children. The ASSERT inside leaves just the lambda, so the test itself goes on
    // after a failure there.
    const auto unpinFromMenu = [&](int index) {
        SidebarRow *row = rowsNamed(QStringLiteral("pinnedTicketRow")).at(index);
        Q_EMIT row->customContextMenuRequested(QPoint(4, 4));
        QMenu *menu = nullptr;
        for (QMenu *shown : root->window()->findChildren<QMenu *>()) {
            // Menus closed earlier may still be children of the window, so visibility decides
            // which one belongs to this row.
            if (shown->isVisible())
                menu = shown;
        }
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return;
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Unpin"));
        menu->actions().first()->trigger();
        // trigger() runs the action but doesn't close the menu. Left open, it could be picked up
        // by the next call.
        menu->close();
    };
    // The other pin goes first, which leaves the open ticket at index 0 for the second call.
    unpinFromMenu(1);
    EXPECT_EQ(navigation.selection(), std::optional(WorkSectionRules::itemOf(open))) << "another pin leaves the page alone";
    EXPECT_FALSE(pins.isPinned(other));
    unpinFromMenu(0);
    // The page of the unpinned ticket gives way to that of its connection, so the selection
    // doesn't stay on a pin that is gone.
    EXPECT_EQ(navigation.selection(), std::optional(I{I::WorkConnection{QStringLiteral("acme")}}));
    EXPECT_FALSE(pins.isPinned(open));
}

TEST_F(WorkSectionTest, TheAutomationsCardSumsUpThisWorkspacesAutomationsAndOpensTheirPage)
{
    world.work = {workConnection(v1::PROVIDER_LINEAR, QStringLiteral("lin"))};
    readWork();
    show();
    // The same card object is used for the whole test; later reads and automations change its
    // visibility and summary in place.
    AutomationsCard *card = section()->automationsCard();
    EXPECT_FALSE(card->isVisibleTo(section())) << "only Linear and no automation: no card";

    // Adding a Jira connection brings the card up even without an automation, and its text is then
    // an invitation instead of a count.
    world.work = {workConnection(v1::PROVIDER_JIRA, QStringLiteral("acme")), workConnection(v1::PROVIDER_LINEAR, QStringLiteral("lin"))};
    readWork();
    ASSERT_TRUE(card->isVisibleTo(section()));
    EXPECT_EQ(card->summary().text, QStringLiteral("Run a saved chain on a Jira list"));
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Automations, Run a saved chain on a Jira list"));

    const auto made = [](const QString &workspace, bool on) {
        Automation automation;
        automation.id = QUuid::createUuid();
        automation.workspace = workspace;
        automation.name = QStringLiteral("Triage");
        automation.isOn = on;
        automation.list.connection = QStringLiteral("acme");
        return automation;
    };
    const QString here = *current().workspaceID;
    // One on and one off here, plus one on elsewhere. Counting the foreign one would give "2 on ·
    // 1 off".
    automations.addAutomation(made(here, true));
    automations.addAutomation(made(here, false));
    automations.addAutomation(made(QStringLiteral("elsewhere"), true));
    EXPECT_EQ(card->summary().text, QStringLiteral("1 on · 1 off")) << "another workspace's automation does not count";

    // A run in progress takes precedence over the counts: the summary then names the ticket of the
    // run, with the key kept apart from the text.
    Automation running = made(here, true);
    running.runs = {Automation::Run{QUuid::createUuid(), QStringLiteral("ACME-7"), QStringLiteral("Fix"), QDateTime::currentDateTimeUtc(),
                                    Automation::Run::Outcome::running()}};
    automations.addAutomation(running);
    EXPECT_EQ(card->summary().key, QStringLiteral("ACME-7"));
    EXPECT_EQ(card->summary().text, QStringLiteral("runs"));
    settle();
    savePicture(root->working()->panel(), QStringLiteral("navigation-work-automations-card"));

    // The card has to open by keyboard too, so Return is sent to it instead of a click.
    QTest::keyClick(card, Qt::Key_Return);
    EXPECT_EQ(navigation.selection(), std::optional(I{I::Automations{}}));
    EXPECT_TRUE(card->isSelectedCard());
}

TEST_F(WorkSectionTest, APinnedLinearIssueOpensItsPageAndTheSettingsPageOpensForItsConnection)
{
    world.work = {workConnection(v1::PROVIDER_JIRA, QStringLiteral("acme")), workConnection(v1::PROVIDER_LINEAR, QStringLiteral("lin"))};
    readWork();
    // The only pin of this test, so the first pinned row below is this issue, although the Jira
    // connection is listed first.
    const WorkPin issue = pin(QStringLiteral("lin"), QStringLiteral("ENG-1"), QStringLiteral("Slow settings"),
                              QStringLiteral("Todo"), v1::PROVIDER_LINEAR);
    show();
    rowsNamed(QStringLiteral("pinnedTicketRow")).first()->click();
    EXPECT_EQ(navigation.selection(), std::optional(I{I::LinearTicket{issue.id()}}));
    auto *page = qobject_cast<PinnedLinearTicketView *>(root->working()->pages()->page());
    ASSERT_NE(page, nullptr);
    // The title comes from the pin's key and the connection's display name, and the status below
    // is the one stored with the pin.
    EXPECT_EQ(root->working()->pageTitle(), (PageTitle{QStringLiteral("ENG-1"), QStringLiteral("Linear account-lin")}));
    EXPECT_EQ(page->statusControl()->status(), QStringLiteral("Todo"));

    // Has to come before unpin(), which leads straight to the connection's issues page.
    serveLinearIssues();
    page->unpin();
    EXPECT_EQ(navigation.selection(), std::optional(I{I::WorkConnection{QStringLiteral("lin")}}));
    EXPECT_NE(root->working()->pages()->page()->findChild<LinearIssuesView *>(), nullptr);

    // Selected directly instead of through a row. The settings view is the page itself, while the
    // issues view above is found inside its page.
    navigation.setSelection(I{I::WorkSettings{QStringLiteral("acme")}});
    EXPECT_NE(qobject_cast<WorkSettingsView *>(root->working()->pages()->page()), nullptr);
}
