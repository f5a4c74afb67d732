// What the device relay tells the server of this computer's automations and local runs, read from the
// SyncDevice requests that the fake server receives.
#include "AutomationRunnerFixture.h"

#include "agents/servers/DeviceRelay.h"
#include "api/RemoteMethods.h"
#include "automations/runner/SharedDeviceWork.h"
#include "tickets/LocalRun.h"

#include "support/Eventually.h"
#include "support/ScratchDir.h"

#include <QDir>

#include <gtest/gtest.h>

namespace v1 = mirelo::v1;

namespace {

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
        DeviceRelay relay(account, sessions, defaults, QStringLiteral("Ada's laptop"));
        relay.setWork(std::make_unique<SharedDeviceWork>(automations, workflow));
        v1::SyncDeviceResponse answer;
        answer.set_next_sync_seconds(30);
        server.respond(Rpc::DeviceService::SyncDevice, answer);
        EXPECT_TRUE(runTask(relay.sync()).has_value());
        return server.requestsTo(Rpc::DeviceService::SyncDevice).back().device();
    }

    NoSessions sessions;
};

} // namespace

TEST_F(DeviceWorkTest, TheRecordListsTheWorkspacesAutomationsAndEveryLocalRun)
{
    signIn();
    const Automation on = triage();
    automations.updateAutomation(on.id, [this](Automation &automation) {
        automation.queueRuns({{QStringLiteral("MIR-13"), QStringLiteral("Refunds bounce")}}, clock);
        automation.runs.back().outcome = Automation::Run::Outcome::done();
        automation.queueRuns({{QStringLiteral("MIR-14"), QStringLiteral("Later")}}, clock);
        automation.failure = QStringLiteral("Jira did not answer.");
    });
    Automation scheduled = on;
    scheduled.id = QUuid::createUuid();
    scheduled.name = QStringLiteral("Nightly");
    scheduled.isOn = false;
    scheduled.chain = QUuid::createUuid();
    scheduled.trigger = Automation::Schedule{.weekdaysOnly = true, .minute = 9 * 60 + 5};
    automations.addAutomation(scheduled);
    Automation elsewhere = on;
    elsewhere.id = QUuid::createUuid();
    elsewhere.workspace = QStringLiteral("ws-2");
    automations.addAutomation(elsewhere);
    ScratchDir folder;
    const QList<QPointer<LocalRun>> runs = runTask(workflow.startLocalRun(
        {LocalRunPlan{QStringLiteral("shop"), folder.path(), {QStringLiteral("echo ready"), QStringLiteral("exec sleep 600")},
                      std::nullopt}},
        ref()));
    ASSERT_EQ(runs.size(), 1);

    const v1::Device device = synced();
    ASSERT_EQ(device.automations_size(), 2) << "the other workspace's is left out";
    const v1::DeviceAutomation &first = device.automations(0);
    EXPECT_EQ(first.id(), on.id.toString(QUuid::WithoutBraces).toStdString());
    EXPECT_EQ(QString::fromStdString(first.id()), QString::fromStdString(first.id()).toLower());
    EXPECT_EQ(first.name(), "Triage");
    EXPECT_TRUE(first.enabled());
    EXPECT_EQ(first.summary(), "Look first \u00B7 when a ticket enters Jira");
    EXPECT_FALSE(first.running());
    // The newest run waits; the one before it is the last that ran.
    EXPECT_EQ(first.last_run_ticket(), "MIR-13");
    EXPECT_EQ(first.last_run_at().seconds(), clock.toSecsSinceEpoch());
    EXPECT_EQ(first.failure(), "Jira did not answer.");
    const v1::DeviceAutomation &nightly = device.automations(1);
    EXPECT_FALSE(nightly.enabled());
    EXPECT_EQ(QString::fromStdString(nightly.summary()),
              QStringLiteral("A chain \u00B7 ") + std::get<Automation::Schedule>(scheduled.trigger).summary().toLower());
    EXPECT_FALSE(nightly.has_last_run_at());
    EXPECT_TRUE(nightly.last_run_ticket().empty());

    ASSERT_EQ(device.local_runs_size(), 1);
    const v1::DeviceLocalRun &run = device.local_runs(0);
    EXPECT_EQ(run.id(), runs[0]->id().toString(QUuid::WithoutBraces).toStdString());
    EXPECT_EQ(run.ticket_key(), "MIR-12");
    EXPECT_EQ(run.repository(), "shop");
    EXPECT_EQ(run.command(), "echo ready && exec sleep 600");
    EXPECT_TRUE(run.running());
    runTask(runs[0]->stop(std::chrono::seconds(5)));
    ASSERT_TRUE(eventually([&] { return runs[0]->state().kind == LocalRun::State::Kind::ended; }));
    EXPECT_FALSE(synced().local_runs(0).running());
}

TEST_F(DeviceWorkTest, EachListAndTextStaysWithinItsLimit)
{
    signIn();
    const Automation base = triage();
    automations.updateAutomation(base.id, [](Automation &automation) {
        automation.name = QString(300, QLatin1Char('n'));
        automation.list.labels = {QString(300, QLatin1Char('l'))};
        automation.failure = QString(300, QLatin1Char('f'));
    });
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
        EXPECT_EQ(automation.summary().size(), 200u);
        EXPECT_EQ(automation.failure().size(), 200u);
    }
}
