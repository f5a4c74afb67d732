// The automation runner against the fake server, scripted agents and the ticket page's own chain
// steps: how a run ends when something stands in its way and when its chain ends, the order and the
// one-at-a-time working of the runs, a deletion while a chain runs, one reading at a time, the same
// agent launch as a chain started by hand, nothing that a repository names started by a preparation
// that runs unattended, and from end to end a ticket that enters the list with its notification.
#include "AutomationRunnerFixture.h"

#include "agents/sessions/AgentSession.h"
#include "core/PrivateTemp.h"
#include "git/WorktreeSetupStore.h"
#include "notifications/Notifications.h"
#include "support/FakeNotificationService.h"
#include "support/PlantedRepository.h"
#include "support/PrivateBus.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using Outcome = Automation::Run::Outcome;
using Status = TicketChain::Status;
using Kind = TicketChain::Status::Kind;

// Steps and statuses are matched by position, which is how the second status, a failure, comes to
// be reported as "Implement failed". A failure outranks the other endings; without one, a single
// step that is not done makes the run stopped.
TEST(AutomationRunOutcome, TheFirstFailedStepNamesTheRunElseDoneOnlyWhenEveryStepIs)
{
    const QList<TicketStep> steps{TicketStep::investigate, TicketStep::implement, TicketStep::review};
    const Status done = Status::of(Kind::done);
    struct Case
    {
        const char *what;
        QList<Status> statuses;
        Outcome outcome;
    };
    // The empty list needs its own case: "each step is done" holds trivially for no steps, yet a
    // chain without statuses must not count as done.
    const Case cases[] = {
        {"all done", {done, done, done}, Outcome::done()},
        {"the first failure wins", {done, Status::failedWith("no tests"), Status::failedWith("later")},
         Outcome::failed(QStringLiteral("Implement failed: no tests"))},
        {"one skipped", {done, done, Status::of(Kind::skipped)}, Outcome::stopped()},
        {"stopped", {done, Status::of(Kind::stopped), Status::of(Kind::skipped)}, Outcome::stopped()},
        {"interrupted", {Status::of(Kind::interrupted), Status::of(Kind::waiting), Status::of(Kind::waiting)},
         Outcome::stopped()},
        {"no status at all", {}, Outcome::stopped()},
    };
    for (const Case &test : cases)
        EXPECT_EQ(AutomationRunner::outcome(steps, test.statuses), test.outcome) << test.what;
    // A shorter chain with another step first, so the name in the message has to come from the
    // step given and not from a fixed text.
    EXPECT_EQ(AutomationRunner::outcome({TicketStep::investigate}, {Status::failedWith("M")}),
              Outcome::failed(QStringLiteral("Investigate failed: M")));
}

class AutomationRunnerTest : public AutomationRunnerFixture
{
};

// Each case readies the world, then the list holding MIR-12 is read and its run worked.
struct Blocked
{
    // Also used as the name of the generated test, so it must be unique among the cases and hold
    // letters, digits and underscores, as GoogleTest asks.
    const char *what;
    // The automation passed in is the test's own copy. The runner is given its id alone, so a case
    // that changes the automation has to go through `updateAutomation`; a change to the copy would
    // have no effect.
    std::function<void(AutomationRunnerFixture &, Automation &)> ready;
    Outcome outcome;
};

// The fixture is not a `TestWithParam`, so the parameter comes in through the interface class
// beside it.
class AutomationRunBlocked : public AutomationRunnerFixture, public ::testing::WithParamInterface<Blocked>
{
};

TEST_P(AutomationRunBlocked, TheRunEndsWithTheReasonAndTheTaskGoesOn)
{
    installClaude({});
    Automation automation = triage();
    GetParam().ready(*this, automation);
    list({key});
    // The task covers the reading. The runs it queues are worked afterwards, which is why the end
    // of the run is awaited separately with `settled`.
    runTask(runner().read(automation.id, clock));
    ASSERT_TRUE(eventually([&] { return settled(automation.id); }));
    const std::optional<Automation::Run> run = runOf(automation.id, QString::fromLatin1(key));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, GetParam().outcome) << run->outcome.text.toStdString();
    // A run that ends before its chain starts must also let go of its ticket, or the ticket would
    // still be shown as taken by the automation.
    EXPECT_TRUE(automations.ticketsTaken().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutomationRunBlocked,
    ::testing::Values(
        Blocked{"chain_deleted", [](AutomationRunnerFixture &f, Automation &) { f.workflow.deleteSavedChain(f.chain.id); },
                Outcome::failed(QStringLiteral("The saved chain of the automation no longer exists."))},
        Blocked{"chain_running",
                [](AutomationRunnerFixture &f, Automation &) {
                    // The ticket's chain is occupied before the list is read. Its one step does
                    // nothing but wait for cancellation, so it is still running when the
                    // automation arrives. That run ends as skipped and not as failed.
                    TicketChain *held = f.tabs.chain(f.ref());
                    held->setChainSlots({{TicketStep::investigate}});
                    held->start([](QList<TicketStep>, TicketChain::Report, CancellationToken cancellation) -> QCoro::Task<> {
                        co_await cancellation.cancelled();
                    });
                },
                Outcome::skipped(QStringLiteral("A chain or a step of MIR-12 ran when the automation came to it."))},
        Blocked{"no_agent", [](AutomationRunnerFixture &f, Automation &) { f.discover({}); },
                Outcome::failed(QStringLiteral("Mirelo finds no agent on this computer for a ticket session."))},
        Blocked{"agent_not_installed",
                [](AutomationRunnerFixture &f, Automation &automation) {
                    // Goes through the store by id, as the runner reads the automation from there.
                    f.automations.updateAutomation(automation.id, [](Automation &changed) { changed.agent = AgentKind::codex; });
                },
                Outcome::failed(QStringLiteral("Codex is not installed on this computer."))},
        Blocked{"ticket_unreadable", [](AutomationRunnerFixture &f, Automation &) { f.world.details.remove(QStringLiteral("MIR-12")); },
                Outcome::failed(QStringLiteral("Mirelo could not read MIR-12: No such ticket."))},
        Blocked{"first_tab_in_a_terminal", [](AutomationRunnerFixture &f, Automation &) { f.addTab(AgentKind::gemini); },
                Outcome::failed(QStringLiteral("Gemini CLI runs in a terminal, so Mirelo cannot see when a step ends."))}),
    [](const ::testing::TestParamInfo<Blocked> &info) { return std::string(info.param.what); });

// Unlike the blocked case with a Gemini tab, no tab exists beforehand. The run makes one with the
// automation's agent, finds that it cannot follow it and fails; the tab stays open.
TEST_F(AutomationRunnerTest, AnAutomationOfATerminalAgentMakesItsTabAndThenSaysWhyItCannotFollowIt)
{
    discover({AgentKind::claude, AgentKind::gemini});
    const Automation automation = triage();
    // `automation` is the state before this change. From here on only its id is used, and that
    // does not change.
    automations.updateAutomation(automation.id, [](Automation &changed) { changed.agent = AgentKind::gemini; });
    list({key});
    runTask(runner().read(automation.id, clock));
    ASSERT_TRUE(eventually([&] { return settled(automation.id); }));
    EXPECT_EQ(runOf(automation.id, QString::fromLatin1(key))->outcome,
              Outcome::failed(QStringLiteral("Gemini CLI runs in a terminal, so Mirelo cannot see when a step ends.")));
    const QList<TicketSession *> made = tabs.ticketSessions(ref());
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made.first()->kind(), AgentKind::gemini);
}

TEST_F(AutomationRunnerTest, WithoutAnAgentOfItsOwnTheAutomationTakesTheDefaultAgentFirst)
{
    // Claude is found too and named first, so a Gemini tab can only come from the default set
    // below.
    discover({AgentKind::claude, AgentKind::gemini});
    agents.setDefaultAgent(AgentKind::gemini);
    const Automation automation = triage();
    list({key});
    runTask(runner().read(automation.id, clock));
    ASSERT_TRUE(eventually([&] { return settled(automation.id); }));
    ASSERT_EQ(tabs.ticketSessions(ref()).size(), 1);
    EXPECT_EQ(tabs.ticketSessions(ref()).first()->kind(), AgentKind::gemini);
    // The failure is expected: Gemini CLI runs in a terminal and cannot be followed. What matters
    // here is which agent the tab was made with.
    EXPECT_EQ(runOf(automation.id, QString::fromLatin1(key))->outcome.kind, Outcome::Kind::failed);
}

TEST_F(AutomationRunnerTest, AChainThatEndsGivesDoneOrItsFailedStepAndTheTabSaysWhoStartedIt)
{
    installClaude({{"turns", QJsonArray{turn()}}});
    const Automation automation = triage();
    list({key});
    runTask(runner().read(automation.id, clock));
    ASSERT_TRUE(eventually([&] { return settled(automation.id); }));
    EXPECT_EQ(runOf(automation.id, QString::fromLatin1(key))->outcome, Outcome::done());
    // `value(0)` gives a null pointer for an empty list, so a missing tab fails the next assertion
    // instead of reading past the end.
    TicketSession *tab = tabs.ticketSessions(ref()).value(0);
    ASSERT_NE(tab, nullptr);
    // Finds the first message with the role `step`, the one that introduces the chain's step. Its
    // text names the automation and the reason for the run.
    const auto marker = std::ranges::find(tab->conversation().messages(), AgentConversation::Message::Role::step,
                                          &AgentConversation::Message::role);
    ASSERT_NE(marker, tab->conversation().messages().end());
    EXPECT_EQ(marker->text, QStringLiteral("Automation \u201CTriage\u201D \u00B7 MIR-12 entered the list"));
    EXPECT_TRUE(tabs.chain(ref())->isOpen());
    EXPECT_EQ(tabs.chain(ref())->savedID(), chain.id);
    tabs.closeTicketSession(tab);

    // The next ticket's agent fails its step.
    installClaude({{"turns", QJsonArray{turn(QStringLiteral("M"))}}});
    // MIR-12 stays in the list but is known from the first reading, so the second one queues the
    // other ticket alone.
    list({key, otherKey});
    // `check` reads a list only when it is due, and a list read on entering tickets is due again
    // 300 seconds after its last reading. With a smaller step no run would be queued.
    advance(300);
    runTask(runner().check(clock));
    ASSERT_TRUE(eventually([&] { return settled(automation.id); }));
    EXPECT_EQ(runOf(automation.id, QString::fromLatin1(otherKey))->outcome, Outcome::failed(QStringLiteral("Investigate failed: M")));
    for (TicketSession *open : tabs.ticketSessions(refOf(otherKey)))
        tabs.closeTicketSession(open);
}

TEST_F(AutomationRunnerTest, RunsGoOneAtATimeTheEarliestQueuedFirstAndADeletionLeavesTheChainRunning)
{
    // The scripted agent holds its turn until this file exists, so the test decides when a chain
    // may end and can look at the state in between.
    const QString gate = fake.filePath(QStringLiteral("go"));
    installClaude({{"gate", gate}, {"turns", QJsonArray{turn()}}});
    const Automation automation = triage();
    list({key, otherKey});
    std::vector<QString> started;
    // Collects the tickets in the order in which their runs start. The signal comes for other
    // changes too, so a running ticket is seen more than once and is noted the first time only.
    QObject::connect(&automations, &AutomationsStore::automationsChanged, [&] {
        for (const Automation &each : automations.automations()) {
            for (const Automation::Run &run : each.runs) {
                if (run.outcome == Outcome::running() && std::ranges::find(started, run.key) == started.end())
                    started.push_back(run.key);
            }
        }
    });
    runTask(runner().read(automation.id, clock));

    // The last listed ticket was queued first among the reading's runs, so it goes first; the other
    // waits while its chain runs.
    ASSERT_TRUE(eventually([&] { return automations.automationName(refOf(otherKey)).has_value(); }));
    // The name is there while the automation holds the ticket, which makes it the sign that this
    // chain has started.
    EXPECT_EQ(automations.automationName(refOf(otherKey)), QStringLiteral("Triage"));
    EXPECT_EQ(runOf(automation.id, QString::fromLatin1(key))->outcome, Outcome::waiting());
    // Opening for writing creates the file, and its existence is all the agent waits for. It stays
    // in place, so the second chain passes without a stop.
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(eventually([&] { return settled(automation.id); }));
    EXPECT_EQ(started, (std::vector<QString>{QString::fromLatin1(otherKey), QString::fromLatin1(key)}));
    EXPECT_EQ(runOf(automation.id, QString::fromLatin1(otherKey))->outcome, Outcome::done());
    EXPECT_EQ(runOf(automation.id, QString::fromLatin1(key))->outcome, Outcome::done());
    EXPECT_EQ(automations.automationName(ref()), std::nullopt) << "gone once the chain ended";
    for (const TicketRef &ticket : {ref(), refOf(otherKey)}) {
        for (TicketSession *open : tabs.ticketSessions(ticket))
            tabs.closeTicketSession(open);
    }

    // Deleted while its chain runs: the ticket is let go at once and the chain goes on.
    QFile::remove(gate);
    // What is known belongs to each automation, so this new one queues MIR-12 although the first
    // has already run it. With the gate file gone, the agent waits again.
    const Automation second = triage();
    list({key});
    runTask(runner().read(second.id, clock));
    ASSERT_TRUE(eventually([&] { return automations.automationName(ref()).has_value(); }));
    // The gate is still closed here, so the chain cannot have ended by itself: the ticket is let
    // go because of the deletion alone.
    automations.deleteAutomation(second.id);
    ASSERT_TRUE(eventually([&] { return automations.ticketsTaken().empty(); }));
    EXPECT_TRUE(tabs.chain(ref())->isRunning());
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(eventually([&] { return !tabs.chain(ref())->isRunning(); }));
    // The step ends as done and not as stopped or interrupted, so the deletion did not cancel the
    // chain.
    EXPECT_EQ(tabs.chain(ref())->statuses(), QList<Status>{Status::of(Kind::done)});
    for (TicketSession *open : tabs.ticketSessions(ref()))
        tabs.closeTicketSession(open);
}

TEST_F(AutomationRunnerTest, TheCardAndTheCheckReadingAtOnceReadTheListOnce)
{
    // Without an agent the queued run fails at once, so the test is left with the reading alone.
    discover({});
    const Automation automation = triage();
    list({key});
    // The server keeps back the answer to the first search, which holds the first reading open
    // while the second is tried.
    world.holdSearches = 1;
    const AutomationRunner both = runner();
    // Not awaited: a QCoro task starts running when it is called, and this one stops at the held
    // search. Waiting for it here would never end, since the answer is released further down.
    both.read(automation.id, clock);
    ASSERT_TRUE(eventually([&] { return !world.held.isEmpty() && world.held.first()->waiting(); }));
    EXPECT_EQ(automations.checks(), QSet<QUuid>{automation.id});
    // This ends although the first reading is still held: the check finds the automation among
    // `checks()` and passes over it without waiting.
    runTask(both.check(clock));
    world.held.first()->release();
    ASSERT_TRUE(eventually([&] { return automations.checks().isEmpty() && settled(automation.id); }));
    // One search and one run. A second reading would show as another request even if it queued
    // nothing.
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).size(), 1);
    EXPECT_EQ(current(automation.id).runs.size(), 1u);
}

// Switched off while the ticket was read: a tab not yet made is not made, and a chain is not started.
TEST_F(AutomationRunnerTest, SwitchedOffWhileTheTicketIsReadTheChainDoesNotStart)
{
    struct Case
    {
        // Decides how the run ends. With a tab already there the run is skipped; without one it
        // fails, because the tab it needed was not made. The reason given is the same.
        bool hasTab;
        Outcome outcome;
    };
    const QString stopped = QStringLiteral("The automation stopped before the chain started.");
    for (const Case &test : {Case{false, Outcome::failed(stopped)}, Case{true, Outcome::skipped(stopped)}}) {
        discover({AgentKind::claude});
        if (test.hasTab)
            addTab(AgentKind::claude);
        const Automation automation = triage();
        list({key});
        // Set by the handler when the request arrives, so a null pointer means that the run has
        // not yet asked for the ticket. Each pass installs a new handler, because the lambda
        // refers to this pass's variable.
        std::shared_ptr<HeldAnswer> held;
        server.handleHttp(Rpc::TicketService::GetTicket, [&](const mirelo::v1::GetTicketRequest &) {
            mirelo::v1::GetTicketResponse answer;
            *answer.mutable_ticket() = world.details.value(QString::fromLatin1(key));
            // The same answer goes to the server and to the test: the server holds it back, and
            // the test can see that it waits and release it.
            HttpResponse holding;
            holding.held = held = std::make_shared<HeldAnswer>(FakeConnectServer::messageResponse(answer));
            return holding;
        });
        runner().read(automation.id, clock);
        ASSERT_TRUE(eventually([&] { return held && held->waiting(); }));
        // The run was already under way when the automation was switched off, so the outcome shows
        // that the runner looks at the switch again after the ticket has arrived.
        automations.updateAutomation(automation.id, [](Automation &changed) { changed.isOn = false; });
        held->release();
        ASSERT_TRUE(eventually([&] { return settled(automation.id); }));
        EXPECT_EQ(runOf(automation.id, QString::fromLatin1(key))->outcome, test.outcome) << "a tab before: " << test.hasTab;
        // A run that fails this way leaves no tab behind, and one that is skipped leaves the
        // existing tab and adds none.
        EXPECT_EQ(tabs.ticketSessions(ref()).size(), test.hasTab ? 1 : 0);
        EXPECT_FALSE(tabs.chain(ref())->isRunning());
        for (TicketSession *open : tabs.ticketSessions(ref()))
            tabs.closeTicketSession(open);
        // Removed so that the next pass starts without this one's automation, which is still
        // switched off.
        automations.deleteAutomation(automation.id);
    }
}

TEST_F(AutomationRunnerTest, AnAutomationThatIsOffQueuesItsRunsAndWorksThemOnceOnAgain)
{
    discover({});
    const Automation automation = triage();
    automations.updateAutomation(automation.id, [](Automation &changed) { changed.isOn = false; });
    list({key});
    // A reading asked for directly takes place even when the automation is off. Its tickets are
    // queued, but no task is started to work them.
    runTask(runner().read(automation.id, clock));
    EXPECT_EQ(runOf(automation.id, QString::fromLatin1(key))->outcome, Outcome::waiting());
    EXPECT_FALSE(automations.hasTask(automation.id));
    runTask(runner().check(clock));
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).size(), 1) << "the check reads no list of an automation that is off";
    EXPECT_EQ(runOf(automation.id, QString::fromLatin1(key))->outcome, Outcome::waiting());

    // The clock has not moved since the reading, so the list is not due. The check still works the
    // run that waits: picking up waiting runs does not depend on a new reading.
    automations.updateAutomation(automation.id, [](Automation &changed) { changed.isOn = true; });
    runTask(runner().check(clock));
    ASSERT_TRUE(eventually([&] { return settled(automation.id); }));
    EXPECT_EQ(runOf(automation.id, QString::fromLatin1(key))->outcome,
              Outcome::failed(QStringLiteral("Mirelo finds no agent on this computer for a ticket session.")));
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).size(), 1) << "read 0 seconds ago";
}

TEST_F(AutomationRunnerTest, AReadingThatFailsIsRecordedAndTouchesNoRun)
{
    discover({});
    const Automation automation = triage();
    // One ticket a page spreads the 21 tickets over 21 pages, so the limit of 20 has to be counted
    // across pages; no single page exceeds it.
    world.pageSize = 1;
    world.tickets = FakeTrackerWorld::ticketsNamed(QStringLiteral("BIG"), 21);
    runTask(runner().read(automation.id, clock));
    EXPECT_EQ(current(automation.id).failure,
              QStringLiteral("The list holds more than 20 tickets. Make an automation from a list with more filters."));
    // A failed reading is stamped as well, so the wait of 300 seconds counts from it too.
    EXPECT_EQ(current(automation.id).checkedAt, clock);
    EXPECT_TRUE(current(automation.id).runs.empty());
    // Nothing may become known from a failed reading: a ticket recorded here without a run would
    // count as old in the next reading and never be queued.
    EXPECT_TRUE(current(automation.id).known.isEmpty());
}

// The approvals an agent runs with come from its launch: an automation's tab and step get the very
// arguments that a tab made on the ticket page and a chain started there get.
TEST_F(AutomationRunnerTest, AnAutomationsChainLaunchesItsAgentAsAChainStartedByHand)
{
    installClaude({{"turns", QJsonArray{turn()}}});
    // The chain by hand uses the other ticket, so each launch has a tab and a chain of its own.
    TicketSession *byHand = *tabs.newTicketSession(refOf(otherKey), TicketAgent::of(AgentKind::claude), {}, QStringLiteral("Brief."));
    TicketChain *handChain = tabs.chain(refOf(otherKey));
    handChain->load(chain.chainSlots, chain.id);
    handChain->start(ticketChainRunner(workflow, work, app, refOf(otherKey)).slotRun());
    ASSERT_TRUE(eventually([&] { return !handChain->isRunning(); }));
    ASSERT_EQ(handChain->statuses(), QList<Status>{Status::of(Kind::done)});
    // Taken before the automation starts its agent, because the same call is used below to get the
    // arguments of that later launch.
    const QJsonArray handArguments = fake.arguments();

    const Automation automation = triage();
    list({key});
    runTask(runner().read(automation.id, clock));
    ASSERT_TRUE(eventually([&] { return settled(automation.id); }));
    ASSERT_EQ(runOf(automation.id, QString::fromLatin1(key))->outcome, Outcome::done());
    const QJsonArray automationArguments = fake.arguments();

    // Each run names its own conversation; every other argument is the same.
    const auto flags = [](const QJsonArray &arguments) {
        // Keeps each flag but drops the value after the three that differ by launch: `--session-id
        // a --model m` becomes `--session-id --model m`. A flag present in one launch and missing
        // in the other still shows.
        QStringList kept;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString argument = arguments.at(i).toString();
            kept.append(argument);
            if (argument == QLatin1StringView("--session-id") || argument == QLatin1StringView("--settings")
                || argument == QLatin1StringView("--mcp-config"))
                ++i;
        }
        return kept;
    };
    // Two empty lists would compare equal, so the test first makes sure that a launch was
    // recorded.
    EXPECT_FALSE(handArguments.isEmpty());
    EXPECT_EQ(flags(automationArguments), flags(handArguments));
    // What differs is who watches: the automation's tab loads nothing its folders name.
    ASSERT_TRUE(byHand->runner() && tabs.ticketSessions(ref()).first()->runner());
    EXPECT_FALSE(byHand->runner()->isUnattended());
    EXPECT_TRUE(tabs.ticketSessions(ref()).first()->runner()->isUnattended());
    tabs.closeTicketSession(byHand);
    for (TicketSession *open : tabs.ticketSessions(ref()))
        tabs.closeTicketSession(open);
}

// Unattended, the preparation's turns and the ticket's tab start nothing that the repository's own
// agent settings name, and write nothing in it.
TEST_F(AutomationRunnerTest, AnAutomationsPreparationStartsNothingTheRepositoryNames)
{
    const PlantedRepository repository;
    WorktreeSetupStore setups{&defaults};
    WorktreePreparations preparations{defaults, setups};
    workflow.setPreparations(&preparations, {});
    // Puts the planted repository among the folders of the workspace, which is how the preparation
    // comes to include it, as checked below.
    app.folderStore().addFolders({LocalFolder::fromPath(repository.path())}, QStringLiteral("ws-1"));
    installClaude({{"echo", true}});
    // A chain with the preparation as its only step, so whatever happens in the repository comes
    // from the preparation or from the ticket's tab.
    const SavedChain prepare = *workflow.saveChain(QStringLiteral("Prepare first"), {{TicketStep::prepare}});
    const Automation automation = triage();
    automations.updateAutomation(automation.id, [&prepare](Automation &changed) { changed.chain = prepare.id; });
    list({key});
    runTask(runner().read(automation.id, clock));
    ASSERT_TRUE(eventually([&] { return settled(automation.id); }));

    const std::optional<WorktreePreparation> prepared = workflow.preparation(ref());
    // Needed before the checks on the repository: had the preparation not taken place, no markers
    // and no changes would prove nothing.
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->repositories, QStringList{repository.path()});
    EXPECT_EQ(repository.markers(), QStringList{});
    EXPECT_EQ(repository.changes(), QString());
    for (TicketSession *open : tabs.ticketSessions(ref()))
        tabs.closeTicketSession(open);
}

// The automation's opencode tab is served from an empty folder of Mirelo's own: the stand-in, which
// loads the MCP servers and plugins of the folder it serves as opencode does, loads none of the
// repository's and writes nothing in it.
TEST_F(AutomationRunnerTest, AnAutomationsOpencodeTabLoadsNothingTheRepositoryNames)
{
    const PlantedRepository repository;
    app.folderStore().addFolders({LocalFolder::fromPath(repository.path())}, QStringLiteral("ws-1"));
    installed = {{AgentKind::opencode, QStringLiteral(MIRELO_FAKE_OPENCODE)}};
    runTask(agents.discoverAgents());
    const Automation automation = triage();
    automations.updateAutomation(automation.id, [](Automation &changed) { changed.agent = AgentKind::opencode; });
    list({key});
    runTask(runner().read(automation.id, clock));
    // opencode has loaded its folder once its session answers: the stand-in asks to run a command.
    ASSERT_TRUE(eventually([&] {
        const QList<TicketSession *> made = tabs.ticketSessions(ref());
        return !made.isEmpty() && !made.first()->conversation().requests().isEmpty();
    }));

    const QList<TicketSession *> made = tabs.ticketSessions(ref());
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made.first()->kind(), AgentKind::opencode);
    EXPECT_TRUE(made.first()->runner()->isUnattended());
    EXPECT_EQ(repository.markers(), QStringList{});
    EXPECT_EQ(repository.changes(), QString());
    // The folder it serves from is its own, and goes with it.
    const QDir scratch(*privateTempRoot());
    // A function, so that each use lists the folder again: one match while the tab is open, none
    // after it is closed.
    const auto emptyFolders = [&] { return scratch.entryList({QStringLiteral("mirelo-opencode-*")}, QDir::Dirs); };
    EXPECT_EQ(emptyFolders().size(), 1);
    for (TicketSession *open : made)
        tabs.closeTicketSession(open);
    // The folder may go a little after the tab is closed, so its removal is awaited and not
    // checked once.
    EXPECT_TRUE(eventually([&] { return emptyFolders().isEmpty(); }));
}

// The automation's Codex tab holds the repository untrusted, whatever the person's own Codex trusts:
// no one watches what its project configuration would start. A tab the person started, whose agent
// runs idle, starts again for the automation's chain.
class AutomationCodexTab : public AutomationRunnerTest
{
protected:
    // The body shared by both tests; the flag says whether a tab started by the person is already
    // idle when the automation arrives. It returns nothing because GoogleTest's fatal assertions
    // can only be used in such functions, and they end this function, not the calling test.
    void expectNothingStarted(bool personsTabRuns)
    {
        const PlantedRepository repository;
        app.folderStore().addFolders({LocalFolder::fromPath(repository.path())}, QStringLiteral("ws-1"));
        QDir::home().mkpath(QStringLiteral(".codex"));
        const QString personsConfiguration = QDir::home().filePath(QStringLiteral(".codex/config.toml"));
        QFile trusting(personsConfiguration);
        ASSERT_TRUE(trusting.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Trusts exactly this repository. Without the entry the test could not tell the
        // automation's own distrust from a folder that was simply never trusted. The bytes are
        // kept for the comparison at the end.
        const QByteArray trust = "[projects.\"" + QFile::encodeName(repository.path()) + "\"]\ntrust_level = \"trusted\"\n";
        trusting.write(trust);
        // Closing writes out what is still buffered, so the agent started below finds the complete
        // entry.
        trusting.close();
        installed = {{AgentKind::codex, QStringLiteral(MIRELO_FAKE_CODEX)}};
        runTask(agents.discoverAgents());
        if (personsTabRuns) {
            TicketSession *byHand = *tabs.newTicketSession(ref(), TicketAgent::of(AgentKind::codex),
                                                           QFile::encodeName(repository.path()), QStringLiteral("Brief."));
            ASSERT_TRUE(runTask(tabs.startTicketAgent(byHand, {}, std::nullopt, false, 0, true)));
            // The agent has to be idle first: a tab with a step at work would make the automation
            // skip the ticket instead of taking the tab over.
            ASSERT_TRUE(eventually([&] { return byHand->conversation().activity() == AgentConversation::Activity::idle; }));
            // Fixes the state before the automation, so that the unattended runner seen later must
            // be a new one in the same tab.
            ASSERT_FALSE(byHand->runner()->isUnattended());
        }
        const Automation automation = triage();
        automations.updateAutomation(automation.id, [](Automation &changed) { changed.agent = AgentKind::codex; });
        list({key});
        runTask(runner().read(automation.id, clock));
        // Codex has read the folder's configuration once its thread answers: the stand-in asks to run a command.
        ASSERT_TRUE(eventually([&] {
            const QList<TicketSession *> made = tabs.ticketSessions(ref());
            return !made.isEmpty() && !made.first()->conversation().requests().isEmpty();
        }));

        // One tab in both cases: the person's tab is used again and no second one is made beside
        // it.
        EXPECT_EQ(tabs.ticketSessions(ref()).size(), 1);
        EXPECT_TRUE(tabs.ticketSessions(ref()).first()->runner()->isUnattended());
        EXPECT_EQ(repository.markers(), QStringList{});
        QFile after(personsConfiguration);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        // The person's configuration is unchanged byte for byte, so the repository is not held
        // untrusted by rewriting that file.
        EXPECT_EQ(after.readAll(), trust);
        for (TicketSession *open : tabs.ticketSessions(ref()))
            tabs.closeTicketSession(open);
    }
};

TEST_F(AutomationCodexTab, ANewTabLoadsNothingTheRepositoryNamesThoughThePersonTrustsIt)
{
    // No tab exists, so the automation makes its own and the agent is unattended from its first
    // launch.
    expectNothingStarted(false);
}

TEST_F(AutomationCodexTab, ThePersonsIdleTabStartsAgainAndLoadsNothingTheRepositoryNames)
{
    // Here the agent already runs with the person's trust, so it has to be started again before
    // the chain may use the tab.
    expectNothingStarted(true);
}

// From end to end: the list is read once and its ticket recorded as known, a ticket then enters it,
// the next check queues it, its chain runs in a new tab, and the desktop is told.
TEST_F(AutomationRunnerTest, ATicketThatEntersTheListRunsItsChainAndTheDesktopIsTold)
{
    PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is missing";
    // Registered before the application's side connects, and on a connection of its own, so the
    // notification crosses the bus as it would between two programs.
    FakeNotificationService desktop(bus.connect(QStringLiteral("desktop")));
    ASSERT_TRUE(desktop.registered());
    Notifications notifications(&defaults, bus.connect(QStringLiteral("app")));

    installClaude({{"turns", QJsonArray{turn()}}});
    const Automation automation = triage();
    // With this set, the first reading only takes note of what the list holds. Without it, MIR-12
    // would be queued at once.
    automations.updateAutomation(automation.id, [](Automation &changed) { changed.quietRead = true; });
    list({key});
    // The one runner in this test that is given notifications; the same object makes all three
    // checks.
    const AutomationRunner check = runner(&notifications);
    runTask(check.check(clock));
    ASSERT_TRUE(eventually([&] { return settled(automation.id); }));
    EXPECT_EQ(current(automation.id).known, QStringList{QString::fromLatin1(key)});
    EXPECT_TRUE(current(automation.id).runs.empty()) << "what the list held when it was made is not run";

    list({key, otherKey});
    // 60 and then 240 seconds: the second check falls inside the wait of 300 seconds and reads
    // nothing, the third falls exactly on its end and reads.
    advance(60);
    runTask(check.check(clock));
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).size(), 1) << "read again only 300 seconds later";
    advance(240);
    runTask(check.check(clock));
    // `settled` also holds when there are no runs, as after the quiet reading, so the wait must
    // ask for a run too or it could end before the new ticket is queued.
    ASSERT_TRUE(eventually([&] { return settled(automation.id) && !current(automation.id).runs.empty(); }));
    ASSERT_EQ(current(automation.id).runs.size(), 1u);
    EXPECT_EQ(current(automation.id).runs.front().key, QString::fromLatin1(otherKey));
    EXPECT_EQ(current(automation.id).runs.front().outcome, Outcome::done());
    // The notification arrives over the bus in its own time, independently of the end of the run,
    // so it is awaited.
    ASSERT_TRUE(eventually([&] { return !desktop.received().isEmpty(); }));
    // The summary names the ticket and the automation; the body names the chain's step and the
    // ticket's title.
    EXPECT_EQ(desktop.received().first().summary, QStringLiteral("MIR-13 \u00B7 Triage"));
    EXPECT_EQ(desktop.received().first().body, QStringLiteral("Mirelo runs Investigate on: Refunds bounce"));
    for (TicketSession *open : tabs.ticketSessions(refOf(otherKey)))
        tabs.closeTicketSession(open);
}
