// A ticket page's stores over the fake server: the work store with a tracker world that knows MIR-12,
// pins, an agents store whose discovery finds what the test says, and the application store whose
// folders the worktree search reads.
#pragma once

#include "work/WorkFixture.h"

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "app/AppStore.h"
#include "support/RunTask.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketView.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "work/WorkPins.h"

class TicketPageFixture : public WorkFixture
{
protected:
    static constexpr auto key = "MIR-12";

    TicketPageFixture()
    {
        mirelo::v1::TicketDetails details;
        *details.mutable_ticket() = FakeTrackerWorld::ticket(QString::fromLatin1(key), QStringLiteral("Checkout fails in Brazil"),
                                                            QStringLiteral("In Progress"));
        details.set_description_html("<p>Cards issued in <b>Brazil</b> are declined.</p>");
        world.details.insert(QString::fromLatin1(key), details);
    }

    void discover(const QList<AgentKind> &kinds)
    {
        installed.clear();
        for (const AgentKind kind : kinds)
            installed.insert(kind, QStringLiteral("/usr/local/bin/") + agentKindRawValue(kind));
        runTask(agents.discoverAgents());
    }

    // A tab of the ticket, registered as a restored one would be.
    TicketSession *addTab(AgentKind kind, QList<QByteArray> worktrees = {})
    {
        TicketSession::Record record;
        record.connection = QString::fromLatin1(jiraID);
        record.key = QString::fromLatin1(key);
        record.tab = QUuid::createUuid();
        record.agent = kind;
        record.launch.worktrees = std::move(worktrees);
        TicketSession *session = TicketSession::restored(record, {});
        tabs.registerTicketSession(session);
        return session;
    }

    TicketPageState::Stores pageStores()
    {
        return {work, pins, workflow, account, [this] { return folders; }};
    }
    TicketView::Stores viewStores() { return {work, pins, store, app, workflow, account, defaults}; }

    TicketRef ref() const { return {QString::fromLatin1(jiraID), QString::fromLatin1(key)}; }

    AgentPaths installed;
    WorkPinsStore pins{account, defaults};
    AgentsStore agents{QStringLiteral("/bin/sh"),
                       [this](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
                           std::expected<AgentPaths, AgentServerError> found = installed;
                           co_return found;
                       }};
    TicketTabs tabs{{}, agents};
    TicketWorkflow workflow{{}, tabs};
    AppStore app{account, defaults};
    QStringList folders;
};
