// What the user's other devices see of this computer's agents, and what they may do with it.
#include "agents/servers/DeviceRelay.h"
#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/SharedAgentSessions.h"
#include "agents/store/TicketTabs.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketSession.h"

#include "support/Eventually.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Builds the list of shared sessions from a store and its ticket tabs and checks it entry by
// entry: which sessions appear, in what order, what their records say and what their callbacks do.
// Sessions are registered by hand, so the discovery, answered here with an empty set of paths, has
// nothing to add. A list is a snapshot: after a change of state the tests ask sharedSessions()
// again to see new records. The callbacks of an older entry still act on the live session or
// chain, and the tests use that to end, stop and send.
QCoro::Task<std::expected<AgentPaths, AgentServerError>> noAgents(QString, CancellationToken)
{
    co_return AgentPaths{};
}

TEST(SharedAgentSessions, RunningTicketTabsComeFirstThenEveryAgentSessionEachEndingItsOwn)
{
    AgentsStore store(QStringLiteral("/bin/sh"), &noAgents);
    TicketTabs tabs({}, store);
    // Folders built from the real home directory let the test see it shortened: home + "/work/app"
    // has to come out as "~/work/app", while "/srv/api" lies elsewhere and stays whole.
    const QByteArray home = QFile::encodeName(QDir::homePath());

    auto *waiting = new TicketSession({QStringLiteral("jira"), QStringLiteral("APP-1")}, AgentKind::claude, {});
    tabs.registerTicketSession(waiting);
    auto *working = new TicketSession({QStringLiteral("jira"), QStringLiteral("APP-2")}, AgentKind::codex, {});
    tabs.registerTicketSession(working);
    // The parent folder and the runner's worktree differ on purpose, so the folder check below
    // shows that the record names the parent folder and not "~/work/worktrees/app-APP-2".
    working->setParentFolder(home + "/work/app");
    // Having a runner is what gets this tab shared; the APP-1 tab above never gets one.
    working->setRunner(new AgentSession(AgentKind::codex, home + "/work/worktrees/app-APP-2"));
    auto *session = new AgentSession(AgentKind::gemini, "/srv/api");
    session->setTitle(QStringLiteral("Tidy the API errors"));
    store.registerSession(session);

    const SharedAgentSessions sessions(store, tabs);
    const QList<SharedSession> shared = sessions.sharedSessions();
    // An assertion that stops the test, because the lines below index into the list.
    ASSERT_EQ(shared.size(), 2) << "a tab whose agent has not started is not shared";

    const SharedSession &tab = shared[0];
    EXPECT_EQ(tab.kind, SharedSession::Kind::ticket);
    EXPECT_EQ(tab.id, DeviceSessionIDs::ticketSession(QStringLiteral("jira"), QStringLiteral("APP-2"), working->id()));
    EXPECT_EQ(tab.record.connection_id(), "jira");
    EXPECT_EQ(tab.record.ticket_key(), "APP-2");
    EXPECT_EQ(tab.record.agent(), "Codex");
    EXPECT_EQ(tab.record.folder(), "~/work/app");
    EXPECT_FALSE(tab.record.terminal_only()) << "Codex has a driver";
    // Compares addresses: the entry points at the tab's own conversation, not at a copy.
    EXPECT_EQ(tab.conversation, &working->conversation());
    EXPECT_FALSE(tab.stopChainAfterCurrent());

    const SharedSession &agent = shared[1];
    EXPECT_EQ(agent.kind, SharedSession::Kind::agent);
    EXPECT_EQ(agent.id, DeviceSessionIDs::agentSession(session->id()));
    EXPECT_EQ(agent.record.title(), "Tidy the API errors");
    EXPECT_EQ(agent.record.folder(), "/srv/api");
    EXPECT_EQ(agent.record.activity(), DeviceRelay::activity(session->conversation()));

    // The agent ends first while the tab still runs, so an end() that reached the wrong session
    // would show in the next two checks.
    agent.end();
    EXPECT_FALSE(session->isRunning());
    EXPECT_TRUE(working->isRunning()) << "each entry ends its own session";
    tab.end();
    EXPECT_FALSE(working->isRunning());
}

// A ticket's chain belongs to its first tab: that tab is shared while the chain runs, even between the
// agent's turns, carries the chain and its running steps, and is the one another device stops it through.
TEST(SharedAgentSessions, TheFirstTabOfATicketCarriesItsRunningChainAndStopsItAfterItsSlot)
{
    using Kind = TicketChain::Status::Kind;
    AgentsStore store(QStringLiteral("/bin/sh"), &noAgents);
    TicketTabs tabs({}, store);
    const TicketRef ticket{QStringLiteral("jira"), QStringLiteral("APP-3")};
    auto *first = new TicketSession(ticket, AgentKind::claude, {});
    tabs.registerTicketSession(first);
    auto *second = new TicketSession(ticket, AgentKind::claude, {});
    tabs.registerTicketSession(second);
    second->setRunner(new AgentSession(AgentKind::claude, "/srv/app"));
    const QUuid saved = QUuid::createUuid();
    TicketChain *chain = tabs.chain(ticket);
    // Two slots: Review and Overengineer run together in slot 0, Fix follows alone in slot 1. The
    // device record flattens them to three steps with slots 0, 0 and 1.
    chain->setChainSlots({{TicketStep::review, TicketStep::overengineer}, {TicketStep::fix}});
    // The chain's name comes from this ID through savedChainName; an unknown ID gives no name.
    chain->setSavedID(saved);

    SharedAgentSessions sessions(store, tabs);
    QList<TicketRef> asked;
    sessions.setTicketFacts({.title = [&asked](const TicketRef &of) {
                                 asked.append(of);
                                 return QStringLiteral("Checkout fails in Brazil");
                             },
                             .savedChainName = [saved](const QUuid &id) -> std::optional<QString> {
                                 return id == saved ? std::optional(QStringLiteral("Check twice")) : std::nullopt;
                             }});

    // Before the run: only the tab whose agent runs is shared, and the chain is not its to show.
    QList<SharedSession> shared = sessions.sharedSessions();
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared[0].id, DeviceSessionIDs::ticketSession(ticket.connection, ticket.key, second->id()));
    EXPECT_EQ(shared[0].record.title(), "Checkout fails in Brazil");
    // The title was looked up once, although the ticket has two tabs.
    EXPECT_EQ(asked, QList<TicketRef>{ticket});
    // The second Claude tab of the same ticket is numbered; the first keeps the plain name, as
    // checked below.
    EXPECT_EQ(shared[0].record.agent(), "Claude Code 2");
    EXPECT_FALSE(shared[0].record.has_chain());
    EXPECT_FALSE(shared[0].stopChainAfterCurrent());

    // Holds slot 0 open, so the checks that follow see the chain in the middle of its run.
    Latch slotEnds;
    chain->start([&slotEnds](QList<TicketStep>, TicketChain::Report report, CancellationToken) -> QCoro::Task<> {
        co_await slotEnds.wait();
        // The index counts within the slot's steps: 0 is Review, 1 is Overengineer. No text means
        // the step is done, a text is its failure.
        report(0, std::nullopt);
        report(1, QStringLiteral("It broke."));
    });
    shared = sessions.sharedSessions();
    ASSERT_EQ(shared.size(), 2) << "the first tab is shared while its chain runs, with no agent of its own";
    // A reference into shared, which therefore must not be reassigned before the last use of
    // chained; the checks until then index into fresh lists.
    const SharedSession &chained = shared[0];
    EXPECT_EQ(chained.id, DeviceSessionIDs::ticketSession(ticket.connection, ticket.key, first->id()));
    EXPECT_EQ(chained.record.agent(), "Claude Code");
    EXPECT_EQ(chained.record.activity(), mirelo::v1::DEVICE_ACTIVITY_WORKING);
    EXPECT_EQ(chained.record.step(), "Review + Overengineer");
    ASSERT_TRUE(chained.record.has_chain());
    const mirelo::v1::DeviceChain &record = chained.record.chain();
    EXPECT_EQ(record.name(), "Check twice");
    EXPECT_TRUE(record.running());
    ASSERT_EQ(record.steps_size(), 3);
    const std::tuple<const char *, int, mirelo::v1::DeviceStepState> steps[] = {
        {"Review", 0, mirelo::v1::DEVICE_STEP_STATE_RUNNING},
        {"Overengineer", 0, mirelo::v1::DEVICE_STEP_STATE_RUNNING},
        {"Fix", 1, mirelo::v1::DEVICE_STEP_STATE_WAITING},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(record.steps(i).name(), std::get<0>(steps[i]));
        EXPECT_EQ(record.steps(i).slot(), std::get<1>(steps[i]));
        EXPECT_EQ(record.steps(i).state(), std::get<2>(steps[i]));
    }
    const SharedSession &other = shared[1];
    EXPECT_FALSE(other.record.has_chain()) << "only the first tab carries the chain";
    EXPECT_EQ(other.record.step(), "") << "its step is its own running step only";
    EXPECT_FALSE(other.stopChainAfterCurrent());
    // The refused call on the second tab left the chain untouched. This has to be checked before
    // the first tab's stop succeeds.
    EXPECT_FALSE(chain->stopsAfterCurrent());

    EXPECT_TRUE(chained.stopChainAfterCurrent());
    EXPECT_TRUE(chain->stopsAfterCurrent());
    EXPECT_TRUE(chain->isRunning()) << "the slot that runs goes on";
    EXPECT_TRUE(sessions.sharedSessions()[0].record.chain().stops_after_current());

    slotEnds.release();
    // Releasing the latch only lets the slot go on, so the end of the chain is waited for.
    ASSERT_TRUE(eventually([&] { return !chain->isRunning(); }));
    EXPECT_EQ(chain->statuses(), (QList<TicketChain::Status>{TicketChain::Status::of(Kind::done),
                                                             TicketChain::Status::failedWith(QStringLiteral("It broke.")),
                                                             TicketChain::Status::of(Kind::skipped)}));
    // Converts the chain directly, since the first tab is no longer in the list to carry it once
    // the run is over.
    const mirelo::v1::DeviceChain ended = SharedAgentSessions::deviceChain(*chain, QString());
    EXPECT_EQ(ended.steps(1).state(), mirelo::v1::DEVICE_STEP_STATE_FAILED);
    EXPECT_EQ(ended.steps(1).failure(), "It broke.");
    EXPECT_EQ(ended.steps(2).state(), mirelo::v1::DEVICE_STEP_STATE_SKIPPED);
    EXPECT_EQ(SharedAgentSessions::runningStepsText(*chain), "");
    // The same entry returned true during the run: its callback asks the chain's present state,
    // not that of the snapshot.
    EXPECT_FALSE(chained.stopChainAfterCurrent()) << "no chain runs any more";
    EXPECT_EQ(sessions.sharedSessions().size(), 1) << "the first tab went back to idle";

    // A tab on its way to its agent is shared as starting.
    first->beginStart();
    shared = sessions.sharedSessions();
    // beginStart() is enough to share the first tab again, without a runner or a running chain,
    // and it goes back ahead of the second.
    ASSERT_EQ(shared.size(), 2);
    EXPECT_EQ(shared[0].record.activity(), mirelo::v1::DEVICE_ACTIVITY_STARTING);
}

TEST(SharedAgentSessions, ActionsOfASessionThatWentDoNothing)
{
    AgentsStore store(QStringLiteral("/bin/sh"), &noAgents);
    TicketTabs tabs({}, store);
    auto *session = new AgentSession(AgentKind::claude, "/srv/api");
    store.registerSession(session);
    // The SharedAgentSessions is a temporary that is gone after this statement, so the entries'
    // callbacks have to work without it.
    const QList<SharedSession> shared = SharedAgentSessions(store, tabs).sharedSessions();
    ASSERT_EQ(shared.size(), 1);
    // Deleted while the entry is still held; its callbacks must notice that the session is gone
    // instead of using a dangling pointer.
    delete session;
    shared[0].end();
    // send() is a coroutine, so it is run to its end here; false tells the caller that the message
    // was not delivered.
    EXPECT_FALSE(QCoro::waitFor(shared[0].send(QStringLiteral("hello"))));
}

} // namespace
