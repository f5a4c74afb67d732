// The automations page and its cards: the workspace's automations only, the empty state and the
// start popover with the readable Jira sites, the note while no agent has been found, a card's
// status, runs in every state with their rows, the switch, reading now, and deleting.
#include "AutomationViewsFixture.h"

#include "automations/views/AutomationCard.h"
#include "automations/views/AutomationParts.h"
#include "automations/views/AutomationSheet.h"
#include "automations/views/AutomationsView.h"
#include "shell/Popover.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketSession.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/PageStates.h"
#include "ui/Theming.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

// Tests put automations, agents or connections into the fixture's stores, call show(), and read
// the page back through card(), labels() and buttons(). The page is null until show() has run, so
// card() must not be called earlier. Where a test clicks or changes a store while the page is up,
// it often runs processEvents() before the next check, so that work the page has queued is done
// first.
class AutomationsPageTest : public AutomationViewsFixture
{
protected:
    // The chain is saved before a test body starts, so automation() can be handed a chain that the
    // workflow store already knows.
    AutomationsPageTest() { triage = saveChain(QStringLiteral("Triage")); }

    // Builds a new page over the current state of the stores and drops an earlier one. The fixed
    // size keeps layout and pictures comparable, and the event round lets the first layout finish
    // before a test looks at texts or geometry.
    AutomationsView &show()
    {
        page = std::make_unique<AutomationsView>(environment());
        page->resize(1000, 900);
        page->show();
        QCoreApplication::processEvents();
        return *page;
    }

    // Asks the page for its cards on every call instead of keeping a pointer, so a test reads the
    // present card even if an update has replaced the one it saw before. The index follows the
    // page's own order.
    AutomationCard &card(int index = 0)
    {
        const QList<AutomationCard *> cards = page->cards();
        EXPECT_GT(cards.size(), index);
        return *cards.at(index);
    }

    // Collects one text from each child of type T with the given object name. The getter is passed
    // as a member pointer, so labels() can read text() while buttons() reads accessibleName()
    // through the same loop.
    template<typename T>
    static QStringList shown(const QWidget *view, const char *name, QString (T::*text)() const)
    {
        QStringList found;
        for (const T *child : view->findChildren<T *>(QLatin1StringView(name))) {
            // isVisibleTo() asks whether the child would show if the view did. A child hidden on
            // purpose is left out, whether or not the view itself is on screen.
            if (child->isVisibleTo(view))
                found.append((child->*text)());
        }
        return found;
    }
    static QStringList labels(const QWidget *view, const char *name) { return shown<QLabel>(view, name, &QLabel::text); }
    static QStringList buttons(const QWidget *view, const char *name)
    {
        return shown<QAbstractButton>(view, name, &QAbstractButton::accessibleName);
    }

    // The answer has to be set before refresh(), because the refresh is what asks for the list. A
    // second call replaces the connections of the first.
    void readWork(std::initializer_list<mirelo::v1::Connection> connections)
    {
        server.respond(Rpc::ConnectionService::ListWorkConnections,
                       ConnectionsTesting::listing<mirelo::v1::ListWorkConnectionsResponse>(connections));
        refresh();
    }

    // The defaults make a connected and linked site, so a test only spells out what disqualifies
    // one. The site is a full host name; the page shortens it, for example "beta.atlassian.net"
    // becomes "Open Jira beta".
    static mirelo::v1::Connection jira(const char *id, const char *site, mirelo::v1::ConnectionState state = mirelo::v1::CONNECTION_STATE_CONNECTED,
                                       mirelo::v1::LinkState link = mirelo::v1::LINK_STATE_LINKED)
    {
        mirelo::v1::Connection made = ConnectionsTesting::connectionOf(mirelo::v1::PROVIDER_JIRA, id, state, link);
        made.set_account(site);
        return made;
    }

    SavedChain triage;
    // As a member of the derived class the page is destroyed before the base fixture's members, so
    // it never outlives the stores it was built over.
    std::unique_ptr<AutomationsView> page;
};

TEST_F(AutomationsPageTest, WithoutAutomationTheEmptyStateLeadsToTheReadableJiraSites)
{
    show();
    EXPECT_TRUE(page->cards().isEmpty());
    ASSERT_TRUE(page->findChild<EmptyStateView *>(QStringLiteral("automationsEmpty")));
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("automationsLock"))->isVisibleTo(page.get()));
    EXPECT_EQ(page->pageHeading()->title(), (PageTitle{QStringLiteral("Automations"), QStringLiteral("Acme")}));
    // No agent has been found yet: nothing runs, and the page says so.
    EXPECT_TRUE(page->findChild<NoteBox *>(QStringLiteral("waitingForAgents"))->isVisibleTo(page.get()));
    // The one readable site comes from the fixture, as this test lists no connections itself. In
    // the empty state the button sits directly on the page; with automations present it is reached
    // through the start popover.
    EXPECT_EQ(buttons(page.get(), "openConnection"), QStringList{QStringLiteral("Open Jira acme")});
    savePicture(page.get(), QStringLiteral("automations-page-empty"));
    page->findChild<QAbstractButton *>(QStringLiteral("openConnection"))->click();
    EXPECT_EQ(selected, QList<SidebarItem>{SidebarItem{SidebarItem::WorkConnection{QString::fromLatin1(jiraID)}}});

    // The page is not built again here: finding an agent must hide the note on the page that is
    // already up.
    discover({AgentKind::codex});
    EXPECT_FALSE(page->findChild<NoteBox *>(QStringLiteral("waitingForAgents"))->isVisibleTo(page.get()));
}

TEST_F(AutomationsPageTest, OnlyLinkedConnectedJiraSitesAreOfferedInTheirOrder)
{
    // Three of the five drop out: linear-1 has another provider, jira-3 is not linked and jira-4
    // is not connected. jira-2 and jira-1 stay in the order the server gave, so beta comes before
    // acme, which neither sorting by id nor by name would give.
    readWork({jira("jira-2", "beta.atlassian.net"), ConnectionsTesting::connectionOf(mirelo::v1::PROVIDER_LINEAR, "linear-1"),
              jira("jira-3", "gamma.atlassian.net", mirelo::v1::CONNECTION_STATE_CONNECTED, mirelo::v1::LINK_STATE_NOT_LINKED),
              jira("jira-4", "delta.atlassian.net", mirelo::v1::CONNECTION_STATE_NOT_CONNECTED), jira("jira-1", "acme.atlassian.net")});
    // One automation is enough to take the page out of its empty state, so the sites have to be
    // offered by the popover.
    automations.addAutomation(automation(QStringLiteral("Triage"), triage));
    show();
    page->toggleStart();
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->startPopover());
    EXPECT_EQ(buttons(page->startPopover(), "openConnection"), (QStringList{QStringLiteral("Open Jira beta"), QStringLiteral("Open Jira acme")}));
    page->startPopover()->findChildren<QAbstractButton *>(QStringLiteral("openConnection")).first()->click();
    QCoreApplication::processEvents();
    // Choosing a site closes the popover as well as selecting the connection, so the page reports
    // no popover afterwards.
    EXPECT_FALSE(page->startPopover());
    EXPECT_EQ(selected, QList<SidebarItem>{SidebarItem{SidebarItem::WorkConnection{QStringLiteral("jira-2")}}});

    // The same page gets a list without any Jira site. The popover opened next must reflect the
    // new list and show the note in place of buttons.
    readWork({ConnectionsTesting::connectionOf(mirelo::v1::PROVIDER_LINEAR, "linear-1")});
    page->toggleStart();
    QCoreApplication::processEvents();
    EXPECT_EQ(labels(page->startPopover(), "noReadableJira"),
              QStringList{QStringLiteral("This workspace has no Jira connection that you can read.")});
    EXPECT_TRUE(buttons(page->startPopover(), "openConnection").isEmpty());
}

TEST_F(AutomationsPageTest, ThePageShowsTheAutomationsOfTheCurrentWorkspaceOnly)
{
    Automation other = automation(QStringLiteral("Elsewhere"), triage);
    other.workspace = QStringLiteral("ws-2");
    // The foreign automation is added first, so a page that forgot to filter would show it at
    // index 0 and fail the name checks as well as the count.
    automations.addAutomation(other);
    automations.addAutomation(automation(QStringLiteral("Triage"), triage));
    // The schedule's time counts minutes from midnight: 545 is 9 × 60 + 5, which the summary of
    // such a card gives as 09:05.
    automations.addAutomation(automation(QStringLiteral("Nightly"), triage, Automation::Schedule{true, 545}));
    show();
    ASSERT_EQ(page->cards().size(), 2);
    EXPECT_EQ(card(0).automation().name, QStringLiteral("Triage"));
    EXPECT_EQ(card(1).automation().name, QStringLiteral("Nightly"));
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("automationsLock"))->isVisibleTo(page.get()));
    savePicture(page.get(), QStringLiteral("automations-page-cards"));
    EXPECT_EQ(cutTexts(page.get()), QStringList{});

    // The open page follows the switch without another show(). The automation that was filtered
    // out before is now the only one left.
    switchToWorkspace("ws-2");
    ASSERT_EQ(page->cards().size(), 1);
    EXPECT_EQ(card().automation().name, QStringLiteral("Elsewhere"));
    // Signing out empties the page and removes the workspace name from the heading, but the store
    // still holds all three automations. The page filters what it shows and deletes nothing.
    account.setState(AccountStore::SignedOut{});
    EXPECT_TRUE(page->cards().isEmpty());
    EXPECT_EQ(page->pageHeading()->title(), (PageTitle{QStringLiteral("Automations"), QString()}));
    EXPECT_EQ(automations.automations().size(), 3u);
}

TEST_F(AutomationsPageTest, ACardListsItsRunsInEveryStateAndARowOpensItsTicket)
{
    discover({AgentKind::codex});
    Automation shownAutomation = automation(QStringLiteral("Triage"), triage);
    using Outcome = Automation::Run::Outcome;
    shownAutomation.checkedAt = now.addSecs(-300);
    // The failure is set together with a running run on purpose: both compete for the card's
    // single status chip.
    shownAutomation.failure = QStringLiteral("The list holds more than 200 tickets. Make an automation from a list with more filters.");
    // Runs are listed newest first, from one minute to four days old. There are seven because a
    // card shows six at first, so the seventh brings up the button that shows all.
    shownAutomation.runs = {
        run(QStringLiteral("ABC-7"), Outcome::waiting(), now.addSecs(-60)),
        run(QStringLiteral("ABC-6"), Outcome::running(), now.addSecs(-120)),
        run(QStringLiteral("ABC-5"), Outcome::done(), now.addSecs(-3600)),
        run(QStringLiteral("ABC-4"), Outcome::failed(QStringLiteral("Investigate failed: the agent ended before it answered the ticket.")),
            now.addDays(-1)),
        run(QStringLiteral("ABC-3"), Outcome::stopped(), now.addDays(-2)),
        run(QStringLiteral("ABC-2"), Outcome::skipped(QStringLiteral("Gemini CLI runs in a terminal, so Mirelo cannot see when a step ends.")),
            now.addDays(-3)),
        run(QStringLiteral("ABC-1"), Outcome::done(), now.addDays(-4)),
    };
    automations.addAutomation(shownAutomation);
    // The stored run only says that ABC-6 is running. Which step it has reached comes from the
    // ticket's live chain, so the chain gets two slots and one status for each slot, in the same
    // order.
    TicketChain *chain = tabs.chain(ref(QStringLiteral("ABC-6")));
    chain->setChainSlots({{TicketStep::investigate}, {TicketStep::comment}});
    chain->setStatuses({TicketChain::Status::of(TicketChain::Status::Kind::running), TicketChain::Status::of(TicketChain::Status::Kind::waiting)});
    show();

    // A running run wins over the failed reading, which the bar still tells.
    EXPECT_EQ(card().statusChip()->shownText(), QStringLiteral("Runs ABC-6"));
    const auto *read = card().findChild<QWidget *>(QStringLiteral("readText"));
    EXPECT_EQ(read->toolTip(), *shownAutomation.failure);
    // The line joins the chain's name, its steps and the agent. No agent is set on the automation,
    // so the line says "Default agent" and then names Codex, the one discovered above.
    EXPECT_EQ(labels(&card(), "runsLine"), QStringList{QStringLiteral("Triage · Investigate → Comment · Default agent · Codex")});
    EXPECT_EQ(card().readButton()->text(), QStringLiteral("Check Now"));

    QStringList chips;
    for (const RunRow *row : card().runRows())
        chips.append(row->chip()->shownText());
    // Only six chips are expected although there are seven runs. A long failure is shortened in
    // the chip, while a skipped run shows just "Skipped" and keeps its reason for the tooltip.
    EXPECT_EQ(chips, (QStringList{QStringLiteral("Waits"), QStringLiteral("Investigate · step 1 of 2"), QStringLiteral("Done"),
                                  QStringLiteral("Investigate failed: the agent ended before it answered …"),
                                  QStringLiteral("Stopped"), QStringLiteral("Skipped")}));
    EXPECT_EQ(card().runRows().at(5)->chip()->toolTip(), QStringLiteral("Gemini CLI runs in a terminal, so Mirelo cannot see when a step ends."));
    ASSERT_TRUE(card().showAllButton());
    EXPECT_EQ(card().showAllButton()->text(), QStringLiteral("Show All 7 Runs"));
    // The page is made 100 pixels taller, and the layout is settled before the picture and the
    // check for cut texts.
    page->resize(1000, 1000);
    QCoreApplication::processEvents();
    savePicture(&card(), QStringLiteral("automation-card-runs"));
    EXPECT_EQ(cutTexts(&card()), QStringList{});

    // The live chain moves on; the row follows.
    chain->setStatuses({TicketChain::Status::of(TicketChain::Status::Kind::done), TicketChain::Status::of(TicketChain::Status::Kind::running)});
    QCoreApplication::processEvents();
    EXPECT_EQ(card().runRows().at(1)->chip()->shownText(), QStringLiteral("Comment · step 2 of 2"));

    card().showAllButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(card().runRows().size(), 7);
    EXPECT_EQ(card().showAllButton()->text(), QStringLiteral("Show Fewer Runs"));

    // With the newest run at row 0, row 3 is ABC-4, the failed one. A row opens its ticket even
    // when the run did not succeed.
    card().runRows().at(3)->click();
    const SidebarItem ticket{SidebarItem::Ticket{QString::fromLatin1(jiraID), QStringLiteral("ABC-4")}};
    EXPECT_EQ(selected, QList<SidebarItem>{ticket});
    EXPECT_EQ(card().runRows().at(3)->toolTip(), QStringLiteral("Open ABC-4"));
}

TEST_F(AutomationsPageTest, OnlyARequestInTheTicketsFirstTabMakesTheRunWaitForTheUser)
{
    Automation running = automation(QStringLiteral("Triage"), triage);
    running.runs = {run(QStringLiteral("ABC-6"), Automation::Run::Outcome::running(), now)};
    automations.addAutomation(running);
    TicketChain *chain = tabs.chain(ref(QStringLiteral("ABC-6")));
    chain->setChainSlots({{TicketStep::investigate}, {TicketStep::comment}});
    chain->setStatuses({TicketChain::Status::of(TicketChain::Status::Kind::done), TicketChain::Status::of(TicketChain::Status::Kind::running)});
    QList<TicketSession *> sessions;
    // Both sessions belong to the same ticket and differ in their random tab id. The one
    // registered first counts as the ticket's first tab.
    for (int i = 0; i < 2; ++i) {
        TicketSession::Record record;
        record.connection = QString::fromLatin1(jiraID);
        record.key = QStringLiteral("ABC-6");
        record.tab = QUuid::createUuid();
        record.agent = AgentKind::codex;
        sessions.append(TicketSession::restored(record, {}));
        tabs.registerTicketSession(sessions.last());
    }
    show();
    // The chip is looked up again on each use, so no pointer is held across an update that might
    // rebuild the rows.
    const auto chip = [this] { return card().runRows().front()->chip(); };
    EXPECT_EQ(chip()->shownText(), QStringLiteral("Comment · step 2 of 2"));
    sessions.at(1)->conversation().addRequest({QStringLiteral("r1"), QStringLiteral("Post the comment?"), {}, true, false});
    QCoreApplication::processEvents();
    // Events have been processed before this check, so the unchanged text is the page's answer to
    // the second tab's request and not an update still in the queue.
    EXPECT_EQ(chip()->shownText(), QStringLiteral("Comment · step 2 of 2"));
    sessions.at(0)->conversation().addRequest({QStringLiteral("r2"), QStringLiteral("Post the comment?"), {}, true, false});
    QCoreApplication::processEvents();
    // The chip names the step that is under way, here Comment, because Investigate is already
    // done.
    EXPECT_EQ(chip()->shownText(), QStringLiteral("Comment waits for you"));
    EXPECT_EQ(chip()->toolTip(), QStringLiteral("The step waits for your approval in the ticket."));
}

TEST_F(AutomationsPageTest, TheSwitchCountsFromNowAndAnEnteringListIsReadAtOnce)
{
    Automation entering = automation(QStringLiteral("Triage"), triage);
    // Both automations start switched off, so one click on each turns it on.
    entering.isOn = false;
    Automation nightly = automation(QStringLiteral("Nightly"), triage, Automation::Schedule{true, 545});
    nightly.isOn = false;
    automations.addAutomation(entering);
    automations.addAutomation(nightly);
    show();
    ASSERT_TRUE(card(1).findChild<ElidedLabel *>(QStringLiteral("automationSummary")));
    EXPECT_EQ(card(1).findChild<ElidedLabel *>(QStringLiteral("automationSummary"))->text(),
              QStringLiteral("Weekdays at 09:05, on each ticket of the list · ABC · Checkout · The active sprint · Triage"));
    // An automation that is off shows no status at all, and this one has no runs to list either.
    EXPECT_FALSE(card(0).statusChip());
    EXPECT_TRUE(card(0).runRows().isEmpty());

    card(0).onSwitch()->click();
    card(1).onSwitch()->click();
    QCoreApplication::processEvents();
    for (const Automation &stored : automations.automations()) {
        EXPECT_TRUE(stored.isOn);
        EXPECT_TRUE(stored.quietRead);
        EXPECT_EQ(stored.scheduledAt, now);
    }
    // Both clicks stored the same three values, yet only the automation that watches its list asks
    // for a reading. The nightly one has a schedule and waits for it.
    EXPECT_EQ(readings, QList<QUuid>{entering.id});
    ASSERT_TRUE(card(0).statusChip());
    EXPECT_EQ(card(0).statusChip()->shownText(), QStringLiteral("Watches the list"));

    // The clock moves on before the switch is turned off. That makes it visible that scheduledAt
    // keeps the time of switching on, now minus 60 seconds, and is not set again.
    now = now.addSecs(60);
    card(0).onSwitch()->click();
    QCoreApplication::processEvents();
    const Automation &off = automations.automations().front();
    EXPECT_FALSE(off.isOn);
    EXPECT_EQ(off.scheduledAt, now.addSecs(-60));
    EXPECT_EQ(readings.size(), 1);
    EXPECT_FALSE(card(0).statusChip());
}

TEST_F(AutomationsPageTest, ReadingNowIsAskedOnceAndTheCardShowsTheReadingUnderWay)
{
    Automation failing = automation(QStringLiteral("Triage"), triage);
    failing.failure = QStringLiteral("The server did not answer.");
    automations.addAutomation(failing);
    automations.addAutomation(automation(QStringLiteral("Nightly"), triage, Automation::Schedule{true, 545}));
    show();
    EXPECT_EQ(card(0).statusChip()->shownText(), QStringLiteral("Cannot read the list"));
    // The button's text depends on the schedule: an automation with one says "Run Now", one that
    // watches its list says "Check Now".
    EXPECT_EQ(card(1).readButton()->text(), QStringLiteral("Run Now"));
    card(0).readButton()->click();
    EXPECT_EQ(readings, QList<QUuid>{failing.id});

    // The click only left a request in readings. The test marks the reading as begun and ended
    // itself, which lets it look at the card in between.
    automations.beginCheck(failing.id);
    QCoreApplication::processEvents();
    // The earlier failure is still stored, but a reading under way takes precedence over "Cannot
    // read the list".
    EXPECT_EQ(card(0).statusChip()->shownText(), QStringLiteral("Reads the list"));
    EXPECT_FALSE(card(0).readButton()->isEnabled());
    EXPECT_TRUE(card(0).findChild<QWidget *>(QStringLiteral("readSpinner")));
    // The block applies to one automation at a time; the other card can still be read.
    EXPECT_TRUE(card(1).readButton()->isEnabled());
    automations.endCheck(failing.id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(card(0).readButton()->isEnabled());
}

TEST_F(AutomationsPageTest, DeletingAsksFirstAndTheLastCardLeavesTheEmptyState)
{
    const Automation made = automation(QStringLiteral("Triage"), triage);
    automations.addAutomation(made);
    show();
    // The sheet is refused first and confirmed second. The order matters, since the second pass
    // needs the card that the refusal leaves in place. The store must be empty exactly when the
    // pass confirmed.
    for (const bool confirm : {false, true}) {
        ConfirmSheet *sheet = card().confirmDelete();
        ASSERT_TRUE(sheet);
        bool titled = false;
        for (const QLabel *label : sheet->findChildren<QLabel *>())
            titled = titled || label->text() == QStringLiteral("Delete “Triage”?");
        EXPECT_TRUE(titled);
        if (confirm) {
            sheet->confirmButton()->click();
        } else {
            sheet->reject();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(automations.automations().empty(), confirm);
    }
    EXPECT_TRUE(page->cards().isEmpty());
    EXPECT_TRUE(page->findChild<EmptyStateView *>(QStringLiteral("automationsEmpty")));
}

TEST_F(AutomationsPageTest, TheMenuOffersEditAndDeleteAndEditOpensTheSheetOnTheAutomation)
{
    const Automation made = automation(QStringLiteral("Triage"), triage);
    automations.addAutomation(made);
    show();
    card().moreButton()->click();
    QCoreApplication::processEvents();
    auto *menu = card().findChild<Popover *>(QStringLiteral("automationMenu"));
    ASSERT_TRUE(menu);
    QStringList rows;
    for (const MenuRow *row : menu->findChildren<MenuRow *>())
        rows.append(row->text());
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Edit…"), QStringLiteral("Delete…")}));
    menu->findChildren<MenuRow *>().front()->click();
    QCoreApplication::processEvents();
    // The sheet is searched for from the page's window and not from the card, as it opens over the
    // window.
    AutomationSheet *sheet = page->window()->findChild<AutomationSheet *>();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->isNew());
    EXPECT_EQ(sheet->nameField()->edit()->text(), QStringLiteral("Triage"));
    sheet->reject();
}

TEST_F(AutomationsPageTest, AGoneChainOrConnectionIsNamedSo)
{
    Automation orphan = automation(QStringLiteral("Triage"), triage);
    orphan.list.connection = QStringLiteral("jira-gone");
    orphan.agent = AgentKind::claude;
    automations.addAutomation(orphan);
    // The chain is deleted after the automation that uses it was added. The automation stays, and
    // its card has to cope with an id that leads nowhere, just as with the unknown connection.
    workflow.deleteSavedChain(triage.id);
    show();
    // Without the chain there are no steps to list. The agent is set on the automation itself, so
    // "Default agent" is missing, unlike on a card that leaves the choice open.
    EXPECT_EQ(labels(&card(), "runsLine"), QStringList{QStringLiteral("A deleted chain · Claude Code")});
    EXPECT_EQ(card().findChild<ListChip *>(QStringLiteral("connectionChip"))->text(), QStringLiteral("A removed connection"));
}
