/*
 * Runs local shell processes through a ticket workflow and checks which runs are listed, which are
 * stopped and when their objects go away. Plans become runs through the start call; the tests then
 * follow their state by polling, through the output text, the state and guarded pointers that turn
 * null once a run is deleted. Leaving the list and being deleted are separate moments, so the list
 * is compared at once while the deletion is waited for. A run has to have printed its ready line
 * before a test relies on how it ends on Control-C.
 */
#include "agents/sessions/AgentTerminal.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "tickets/workflow/TicketWorkflow.h"

#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A server that ends on Control-C, as development servers do, once it has said it is ready.
const QString serve = QStringLiteral("sh -c 'trap \"exit 130\" INT; echo ready; while :; do sleep 1; done'");

// The members build on each other in this order: the tabs take the store and the workflow takes
// the tabs. Destruction goes the other way, so the scratch folder is the last to go, after the
// workflow whose runs work in it.
struct LocalRunsStoreFixture : ::testing::Test {
    ScratchDir folder;
    AgentsStore store{[] {
        AgentsStore::Setup setup;
        setup.shell = QStringLiteral("/bin/sh");
        // Finds no agent at all. Local runs need only the shell set above.
        setup.discovery = [](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
            co_return AgentPaths{};
        };
        return setup;
    }()};
    TicketTabs tabs{{}, store};
    TicketWorkflow workflow{[] {
        TicketWorkflow::Setup setup;
        // Long enough that a run which ends on Control-C always does so on a loaded machine.
        setup.localRunStopLimit = std::chrono::minutes(1);
        setup.localRunQuitLimit = std::chrono::minutes(1);
        return setup;
    }(), tabs};
    const TicketRef ticket{QStringLiteral("jira-1"), QStringLiteral("MIR-12")};
    const TicketRef other{QStringLiteral("jira-1"), QStringLiteral("MIR-13")};

    QString worktree(const QString &name)
    {
        QDir(folder.path()).mkpath(name);
        return folder.filePath(name);
    }
    // Creates the folder of the worktree as a side effect, so a plan can be started right away.
    // Two plans with the same name mean the same worktree, which is what the replacement test
    // builds on.
    LocalRunPlan plan(const QString &name, QString command = serve)
    {
        return LocalRunPlan{name, worktree(name), {std::move(command)}, std::nullopt};
    }
    // The command sets its trap before it prints the word, so once this returns true a Control-C
    // gives exit status 130 and not the shell's default end.
    static bool ready(const LocalRun *run)
    {
        return eventually([run] { return run->output(80).contains(QStringLiteral("ready")); });
    }
};

} // namespace

TEST_F(LocalRunsStoreFixture, KeepsTheRunsOfEachTicketInStartOrderAndReplacesARunOfTheSameWorktree)
{
    QSignalSpy changes(&workflow, &TicketWorkflow::localRunsChanged);
    const QList<QPointer<LocalRun>> first = runTask(workflow.startLocalRun({plan("shop"), plan("api")}, ticket));
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(workflow.localRuns(ticket), (QList<LocalRun *>{first[0], first[1]}));
    for (const QPointer<LocalRun> &run : first) {
        EXPECT_EQ(run->state(), LocalRun::State::running());
        EXPECT_EQ(run->shell(), QStringLiteral("/bin/sh"));
        EXPECT_EQ(run->ref(), ticket);
        EXPECT_EQ(workflow.localRunWithID(ticket, run->id()), run);
    }
    // One signal for each of the two started runs, and no further one so far.
    EXPECT_EQ(changes.size(), 2);
    const QList<QPointer<LocalRun>> elsewhere = runTask(workflow.startLocalRun({plan("shop")}, other));
    // Only the first shop run is waited for, because it is the one that the next start has to
    // stop.
    ASSERT_TRUE(ready(first[0]));

    // A new run of the shop worktree stops the old one first, which then leaves the list.
    const QList<QPointer<LocalRun>> again = runTask(workflow.startLocalRun({plan("shop")}, ticket));
    ASSERT_EQ(again.size(), 1);
    // The new run goes to the end and does not take the place of the old one: shop, api becomes
    // api, shop.
    EXPECT_EQ(workflow.localRuns(ticket), (QList<LocalRun *>{first[1], again[0]}));
    // The old run has left the list already, but its object may be deleted a little later.
    EXPECT_TRUE(eventually([&] { return first[0].isNull(); }));
    // The same worktree under another ticket is not touched.
    EXPECT_EQ(elsewhere[0]->state(), LocalRun::State::running());

    // An empty list of plans starts nothing, returns an empty list and leaves the two runs of the
    // ticket alone.
    EXPECT_TRUE(runTask(workflow.startLocalRun({}, ticket)).isEmpty());
    EXPECT_EQ(workflow.localRuns(ticket).size(), 2);
}

TEST_F(LocalRunsStoreFixture, RemovesOnlyEndedRunsAndTheTicketWithItsLastRun)
{
    const QList<QPointer<LocalRun>> runs = runTask(workflow.startLocalRun({plan("shop", QStringLiteral("exit 0"))}, ticket));
    LocalRun *run = runs.at(0);
    // The removal below works only on an ended run, so the exit has to be seen first.
    ASSERT_TRUE(eventually([run] { return run->state() == LocalRun::State::ended(0); }));
    workflow.removeLocalRun(run);
    // The ticket's key is gone from the map; it does not stay behind with an empty list.
    EXPECT_FALSE(workflow.localRuns().contains(ticket));

    const QList<QPointer<LocalRun>> running = runTask(workflow.startLocalRun({plan("api")}, other));
    // The run is still going, so this call changes nothing.
    workflow.removeLocalRun(running.at(0));
    EXPECT_EQ(workflow.localRuns(other).size(), 1);
}

TEST_F(LocalRunsStoreFixture, QuitStopsEveryRunAtOnceAndWaitsForThem)
{
    const QList<QPointer<LocalRun>> runs = runTask(workflow.startLocalRun({plan("shop"), plan("api")}, ticket))
                                           + runTask(workflow.startLocalRun({plan("web")}, other));
    int stopping = 0;
    int mostStoppingAtOnce = 0;
    QList<std::optional<int>> endings;
    for (const QPointer<LocalRun> &run : runs) {
        ASSERT_TRUE(ready(run));
        LocalRun *watched = run;
        QObject::connect(watched, &LocalRun::stateChanged, &store, [&, watched] {
            // The count rises when a run begins to stop and falls when it ends. Three runs stopped
            // together reach 3 before the first end; stopped one after the other they would never
            // pass 1.
            if (watched->state().kind == LocalRun::State::Kind::stopping)
                mostStoppingAtOnce = std::max(mostStoppingAtOnce, ++stopping);
            else if (watched->state().kind == LocalRun::State::Kind::ended) {
                --stopping;
                endings.append(watched->state().status);
            }
        });
    }

    runTask(workflow.shutdown());
    EXPECT_TRUE(workflow.localRuns().isEmpty());
    EXPECT_EQ(mostStoppingAtOnce, 3);
    // Each ended on its Control-C, and before the quit went on.
    EXPECT_EQ(endings, (QList<std::optional<int>>(3, 130)));
}

TEST_F(LocalRunsStoreFixture, StoppingEverythingTakesTheRunsOutAndStopsThem)
{
    const QList<QPointer<LocalRun>> runs = runTask(workflow.startLocalRun({plan("shop"), plan("api")}, ticket));
    for (const QPointer<LocalRun> &run : runs)
        ASSERT_TRUE(ready(run));
    // Held as a guarded pointer, so that the end of the test can see the terminal deleted along
    // with its run.
    const QPointer<AgentTerminal> terminal = runs[1]->terminal();
    workflow.stopAll();
    // The runs leave the list at once, although both objects still exist and the second has not
    // even been told to stop.
    EXPECT_TRUE(workflow.localRuns().isEmpty());
    // One after the other: the first is stopping, the second waits its turn.
    EXPECT_EQ(runs[0]->state(), LocalRun::State::stopping());
    EXPECT_EQ(runs[1]->state(), LocalRun::State::running());
    EXPECT_TRUE(eventually([&] { return runs[0].isNull() && runs[1].isNull(); }));
    EXPECT_TRUE(eventually([&] { return terminal.isNull(); }));
}
