// What the user's other devices see of this computer's agents, and what they may do with it.
#include "agents/servers/DeviceRelay.h"
#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/SharedAgentSessions.h"
#include "agents/store/TicketTabs.h"
#include "tickets/TicketSession.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QCoro::Task<std::expected<AgentPaths, AgentServerError>> noAgents(QString, CancellationToken)
{
    co_return AgentPaths{};
}

TEST(SharedAgentSessions, RunningTicketTabsComeFirstThenEveryAgentSessionEachEndingItsOwn)
{
    AgentsStore store(QStringLiteral("/bin/sh"), &noAgents);
    TicketTabs tabs({}, store);
    const QByteArray home = QFile::encodeName(QDir::homePath());

    auto *waiting = new TicketSession({QStringLiteral("jira"), QStringLiteral("APP-1")}, AgentKind::claude, {});
    tabs.registerTicketSession(waiting);
    auto *working = new TicketSession({QStringLiteral("jira"), QStringLiteral("APP-2")}, AgentKind::codex, {});
    tabs.registerTicketSession(working);
    working->setRunner(new AgentSession(AgentKind::codex, home + "/work/app"));
    auto *session = new AgentSession(AgentKind::gemini, "/srv/api");
    session->setTitle(QStringLiteral("Tidy the API errors"));
    store.registerSession(session);

    const SharedAgentSessions sessions(store, tabs);
    const QList<SharedSession> shared = sessions.sharedSessions();
    ASSERT_EQ(shared.size(), 2) << "a tab whose agent has not started is not shared";

    const SharedSession &tab = shared[0];
    EXPECT_EQ(tab.kind, SharedSession::Kind::ticket);
    EXPECT_EQ(tab.id, DeviceSessionIDs::ticketSession(QStringLiteral("jira"), QStringLiteral("APP-2"), working->id()));
    EXPECT_EQ(tab.record.connection_id(), "jira");
    EXPECT_EQ(tab.record.ticket_key(), "APP-2");
    EXPECT_EQ(tab.record.agent(), "Codex");
    EXPECT_EQ(tab.record.folder(), "~/work/app");
    EXPECT_TRUE(tab.record.terminal_only());
    EXPECT_EQ(tab.conversation, &working->conversation());
    EXPECT_FALSE(tab.stopChainAfterCurrent());

    const SharedSession &agent = shared[1];
    EXPECT_EQ(agent.kind, SharedSession::Kind::agent);
    EXPECT_EQ(agent.id, DeviceSessionIDs::agentSession(session->id()));
    EXPECT_EQ(agent.record.title(), "Tidy the API errors");
    EXPECT_EQ(agent.record.folder(), "/srv/api");
    EXPECT_EQ(agent.record.activity(), DeviceRelay::activity(session->conversation()));

    agent.end();
    EXPECT_FALSE(session->isRunning());
    EXPECT_TRUE(working->isRunning()) << "each entry ends its own session";
    tab.end();
    EXPECT_FALSE(working->isRunning());
}

TEST(SharedAgentSessions, ActionsOfASessionThatWentDoNothing)
{
    AgentsStore store(QStringLiteral("/bin/sh"), &noAgents);
    TicketTabs tabs({}, store);
    auto *session = new AgentSession(AgentKind::claude, "/srv/api");
    store.registerSession(session);
    const QList<SharedSession> shared = SharedAgentSessions(store, tabs).sharedSessions();
    ASSERT_EQ(shared.size(), 1);
    delete session;
    shared[0].end();
    EXPECT_FALSE(QCoro::waitFor(shared[0].send(QStringLiteral("hello"))));
}

} // namespace
