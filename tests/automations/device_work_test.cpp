// What the device relay tells the server of this computer's automations and local runs, read from the
// SyncDevice requests that the fake server receives.
#include "AutomationRunnerFixture.h"

#include "agents/servers/DeviceRelay.h"
#include "api/RemoteMethods.h"
#include "agents/store/SharedAgentSessions.h"
#include "automations/runner/DeviceTicketFacts.h"
#include "automations/runner/SharedDeviceWork.h"
#include "tickets/LocalRun.h"

#include "support/Errors.h"
#include "support/Eventually.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

namespace {

// Shares no session, so the records in the tests that use it carry just automations and local
// runs.
class NoSessions : public DeviceSessions
{
public:
    QList<SharedSession> sharedSessions() const override { return {}; }
};

class DeviceWorkTest : public AutomationRunnerFixture
{
protected:
    // The device record of one sync, as the server decoded it.
    v1::Device synced()
    {
        // Each call builds a new relay, so nothing is carried over from an earlier sync, and the
        // record reflects the automations and runs as they are at that moment.
        DeviceRelay relay(account, sessions, defaults, QStringLiteral("Ada's laptop"));
        // The relay takes ownership of the work object, which must be set before the sync that is
        // to report it.
        relay.setWork(std::make_unique<SharedDeviceWork>(automations, workflow));
        v1::SyncDeviceResponse answer;
        answer.set_next_sync_seconds(30);
        // The answer has to be in place before the sync asks for it.
        server.respond(Rpc::DeviceService::SyncDevice, answer);
        EXPECT_TRUE(runTask(relay.sync()).has_value());
        // The last request is the one just sent, as a test may sync more than once.
        return server.requestsTo(Rpc::DeviceService::SyncDevice).back().device();
    }

    NoSessions sessions;
};

} // namespace

TEST_F(DeviceWorkTest, TheRecordListsTheWorkspacesAutomationsAndEveryLocalRun)
{
    signIn();
    const Automation on = triage();
    // Leaves two runs, MIR-13 done and MIR-14 waiting. The order matters: the outcome is set
    // through back(), so it must happen before the second run is queued.
    automations.updateAutomation(on.id, [this](Automation &automation) {
        automation.queueRuns({{QStringLiteral("MIR-13"), QStringLiteral("Refunds bounce")}}, clock);
        automation.runs.back().outcome = Automation::Run::Outcome::done();
        automation.queueRuns({{QStringLiteral("MIR-14"), QStringLiteral("Later")}}, clock);
        automation.failure = QStringLiteral("Jira did not answer.");
    });
    // Copied from the value that triage() returned, not from the store, so it has neither the runs
    // nor the failure added above. That is why its record shows no last run below.
    Automation scheduled = on;
    scheduled.id = QUuid::createUuid();
    scheduled.name = QStringLiteral("Nightly");
    scheduled.isOn = false;
    // No saved chain has this new id, so the summary has no name to show and says "A chain".
    scheduled.chain = QUuid::createUuid();
    // 9 * 60 + 5 is minute 545 of the day, five past nine.
    scheduled.trigger = Automation::Schedule{.weekdaysOnly = true, .minute = 9 * 60 + 5};
    automations.addAutomation(scheduled);
    // Differs from the first in id and workspace, so the workspace alone can be the reason it is
    // left out.
    Automation elsewhere = on;
    elsewhere.id = QUuid::createUuid();
    elsewhere.workspace = QStringLiteral("ws-2");
    automations.addAutomation(elsewhere);
    ScratchDir folder;
    // The second command sleeps for ten minutes, so the run is still going when the record is read
    // and ends because the test stops it.
    const QList<QPointer<LocalRun>> runs = runTask(workflow.startLocalRun(
        {LocalRunPlan{QStringLiteral("shop"), folder.path(), {QStringLiteral("echo ready"), QStringLiteral("exec sleep 600")},
                      std::nullopt}},
        ref()));
    ASSERT_EQ(runs.size(), 1);

    const v1::Device device = synced();
    ASSERT_EQ(device.automations_size(), 2) << "the other workspace's is left out";
    const v1::DeviceAutomation &first = device.automations(0);
    EXPECT_EQ(first.id(), on.id.toString(QUuid::WithoutBraces).toStdString());
    // Compared with its own lower-case form, since a device may match ids as plain text.
    EXPECT_EQ(QString::fromStdString(first.id()), QString::fromStdString(first.id()).toLower());
    EXPECT_EQ(first.name(), "Triage");
    EXPECT_TRUE(first.enabled());
    // The chain's name, a middle dot, then the trigger in words.
    EXPECT_EQ(first.summary(), "Look first \u00B7 when a ticket enters Jira");
    // A run that waits does not count as running.
    EXPECT_FALSE(first.running());
    // The newest run waits; the one before it is the last that ran.
    EXPECT_EQ(first.last_run_ticket(), "MIR-13");
    // The time given to queueRuns, in whole seconds.
    EXPECT_EQ(first.last_run_at().seconds(), clock.toSecsSinceEpoch());
    EXPECT_EQ(first.failure(), "Jira did not answer.");
    const v1::DeviceAutomation &nightly = device.automations(1);
    EXPECT_FALSE(nightly.enabled());
    // The schedule's own summary is put in lower case because it follows the dot in the middle of
    // a line.
    EXPECT_EQ(QString::fromStdString(nightly.summary()),
              QStringLiteral("A chain \u00B7 ") + std::get<Automation::Schedule>(scheduled.trigger).summary().toLower());
    EXPECT_FALSE(nightly.has_last_run_at());
    EXPECT_TRUE(nightly.last_run_ticket().empty());

    ASSERT_EQ(device.local_runs_size(), 1);
    const v1::DeviceLocalRun &run = device.local_runs(0);
    EXPECT_EQ(run.id(), runs[0]->id().toString(QUuid::WithoutBraces).toStdString());
    EXPECT_EQ(run.ticket_key(), "MIR-12");
    EXPECT_EQ(run.repository(), "shop");
    // The plan's commands are reported as one line, joined with "&&".
    EXPECT_EQ(run.command(), "echo ready && exec sleep 600");
    EXPECT_TRUE(run.running());
    runTask(runs[0]->stop(std::chrono::seconds(5)));
    // The end of the process may be noticed after stop() has returned, so the test waits for the
    // state before it syncs again.
    ASSERT_TRUE(eventually([&] { return runs[0]->state().kind == LocalRun::State::Kind::ended; }));
    // A run that has ended stays in the record and is marked as not running.
    EXPECT_FALSE(synced().local_runs(0).running());
}

TEST_F(DeviceWorkTest, EachListAndTextStaysWithinItsLimit)
{
    signIn();
    const Automation base = triage();
    // triage() has already stored the first automation, so it is changed in place, while the
    // others are added with the long texts already set.
    automations.updateAutomation(base.id, [](Automation &automation) {
        automation.name = QString(300, QLatin1Char('n'));
        automation.list.labels = {QString(300, QLatin1Char('l'))};
        automation.failure = QString(300, QLatin1Char('f'));
    });
    // Starts at 1 because the first automation exists already: 1 + 54 makes 55, five more than the
    // record may hold.
    for (int index = 1; index < 55; ++index) {
        Automation automation = base;
        automation.id = QUuid::createUuid();
        automation.name = QString(300, QLatin1Char('n'));
        automation.list.labels = {QString(300, QLatin1Char('l'))};
        automation.failure = QString(300, QLatin1Char('f'));
        automations.addAutomation(automation);
    }
    const v1::Device device = synced();
    ASSERT_EQ(device.automations_size(), 50);
    for (const v1::DeviceAutomation &automation : device.automations()) {
        EXPECT_EQ(automation.name().size(), 200u);
        // The limit is in bytes. The middle dot takes two in UTF-8, so a cut after 200 characters
        // would give 201 here.
        EXPECT_EQ(automation.summary().size(), 200u);
        EXPECT_EQ(automation.failure().size(), 200u);
    }
}

// The road of a phone that follows an automation's chain on a ticket and stops it after the step it
// shows: what the record says of the ticket's tab, and what the stop does to the chain.
TEST_F(DeviceWorkTest, AnotherDeviceFollowsAnAutomationsChainAndStopsItAfterItsStep)
{
    signIn();
    defaults.setValue(DeviceRelay::remoteControlKey, true);
    // The file does not exist yet. The fake agent's first turn is held until it does, which keeps
    // the chain on its first step while the phone's part is played.
    const QString gate = fake.filePath(QStringLiteral("go"));
    // There is a turn for each of the two steps, so the second one is skipped because of the stop
    // and not for want of an answer.
    installClaude({{"gate", gate}, {"turns", QJsonArray{turn(), turn()}}});
    const SavedChain twice = *workflow.saveChain(QStringLiteral("Look twice"), {{TicketStep::investigate}, {TicketStep::review}});
    Automation automation = triage();
    // Must come before the read, which starts the automation's chain on the ticket it finds.
    automations.updateAutomation(automation.id, [&twice](Automation &each) { each.chain = twice.id; });
    list({key});
    runTask(runner().read(automation.id, clock));
    // The read can return before the chain has opened its tab, so the test waits for the first
    // step to run before it takes pointers to the tab and the chain.
    ASSERT_TRUE(eventually([&] {
        const QList<TicketSession *> open = tabs.ticketSessions(ref());
        return !open.isEmpty() && open.first()->runningStep() == TicketStep::investigate;
    }));
    TicketSession *tab = tabs.ticketSessions(ref()).first();
    TicketChain *chain = tabs.existingChain(ref());
    ASSERT_TRUE(chain && chain->isRunning());

    SharedAgentSessions shared(agents, tabs);
    // Set before the first sync, because the facts supply the ticket's title in the record.
    shared.setTicketFacts(DeviceTicketFacts::of(pins, automations, workflow));
    DeviceRelay relay(account, shared, defaults, QStringLiteral("Ada's laptop"));
    // Built from the connection, the ticket key and the tab's id. The command has to name the
    // session by the same id that the record gives it.
    const QString id = DeviceSessionIDs::ticketSession(ref().connection, ref().key, tab->id());
    v1::SyncDeviceResponse answer;
    answer.set_next_sync_seconds(5);
    v1::DeviceCommand stop;
    stop.set_id("stop-1");
    stop.set_session_id(id.toStdString());
    stop.set_kind(v1::DEVICE_COMMAND_KIND_STOP_CHAIN);
    *answer.add_commands() = stop;
    server.respond(Rpc::DeviceService::SyncDevice, answer);

    ASSERT_TRUE(runTask(relay.sync()).has_value());
    // This record was sent before the answer with the stop came back, so it still shows a chain
    // that does not stop after its step.
    const v1::Device first = server.requestsTo(Rpc::DeviceService::SyncDevice).back().device();
    ASSERT_EQ(first.sessions_size(), 1);
    const v1::DeviceSession &session = first.sessions(0);
    EXPECT_EQ(QString::fromStdString(session.id()), id);
    EXPECT_EQ(session.ticket_key(), key);
    EXPECT_EQ(session.title(), "Checkout fails in Brazil") << "the title the automation's run keeps";
    EXPECT_EQ(session.agent(), "Claude Code");
    EXPECT_EQ(session.step(), "Investigate");
    ASSERT_TRUE(session.has_chain());
    EXPECT_EQ(session.chain().name(), "Look twice");
    EXPECT_TRUE(session.chain().running());
    EXPECT_FALSE(session.chain().stops_after_current());
    ASSERT_EQ(session.chain().steps_size(), 2);
    EXPECT_EQ(session.chain().steps(0).name(), "Investigate");
    EXPECT_EQ(session.chain().steps(0).state(), v1::DEVICE_STEP_STATE_RUNNING);
    EXPECT_EQ(session.chain().steps(1).name(), "Review");
    // The slot counts from zero, so the second step is 1.
    EXPECT_EQ(session.chain().steps(1).slot(), 1);
    EXPECT_EQ(session.chain().steps(1).state(), v1::DEVICE_STEP_STATE_WAITING);

    // The command is carried out apart from the sync that brought it, so its result may come after
    // sync() has returned.
    ASSERT_TRUE(eventually([&] { return !relay.results().isEmpty(); }));
    EXPECT_TRUE(relay.results().first().ok()) << relay.results().first().failure();
    EXPECT_TRUE(chain->isRunning()) << "the step that runs goes on";
    EXPECT_TRUE(chain->stopsAfterCurrent());

    // A pin's title comes before the run's, and the next record tells of the coming stop.
    WorkPin pin;
    // The connection and key must be those of the ticket, or the pin would not be found for this
    // session.
    pin.identifier = pin.key = QString::fromLatin1(key);
    pin.connection = ref().connection;
    pin.title = QStringLiteral("Card payments fail for customers in Brazil");
    pins.toggle(pin);
    ASSERT_TRUE(runTask(relay.sync()).has_value());
    // The result of the stop goes to the server with this next request, beside a record that now
    // shows the chain's coming end.
    const v1::SyncDeviceRequest second = server.requestsTo(Rpc::DeviceService::SyncDevice).back();
    ASSERT_EQ(second.results_size(), 1);
    EXPECT_TRUE(second.results(0).ok());
    ASSERT_EQ(second.device().sessions_size(), 1);
    EXPECT_EQ(second.device().sessions(0).title(), "Card payments fail for customers in Brazil");
    EXPECT_TRUE(second.device().sessions(0).chain().stops_after_current());

    // Creating the empty file is enough to let the first step finish.
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(eventually([&] { return !chain->isRunning(); }));
    // The step that ran is done and the one after it never started.
    EXPECT_EQ(chain->statuses(), (QList<TicketChain::Status>{TicketChain::Status::of(TicketChain::Status::Kind::done),
                                                             TicketChain::Status::of(TicketChain::Status::Kind::skipped)}));
    // With the chain over there is nothing left to stop.
    EXPECT_EQ(failureOf(runTask(relay.execute(stop, QStringLiteral("ws-1")))), QStringLiteral("No chain runs in this session."));
    // Waits for the automation to finish its run, so that no work is left when the fixture is
    // taken down.
    ASSERT_TRUE(eventually([&] { return settled(automation.id); }));
}
