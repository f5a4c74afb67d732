// The automation views' stores over a signed-in account: the connections store that lists one linked
// Jira site, the agents store whose discovery finds what the test says, the tickets' tabs and saved
// chains, the automations, and a clock the test sets. `readNow` and `select` keep what they were asked.
#pragma once

#include "../../connections/ConnectionsFixture.h"

#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "automations/AutomationsStore.h"
#include "automations/views/AutomationEnvironment.h"
#include "support/RunTask.h"
#include "tickets/workflow/TicketWorkflow.h"

#include <QTimeZone>

class AutomationViewsFixture : public ConnectionsFixture
{
protected:
    static constexpr auto jiraID = "jira-1";

    AutomationViewsFixture()
    {
        mirelo::v1::Connection jira = ConnectionsTesting::connectionOf(mirelo::v1::PROVIDER_JIRA, jiraID);
        jira.set_account("acme.atlassian.net");
        server.respond(Rpc::ConnectionService::ListWorkConnections,
                       ConnectionsTesting::listing<mirelo::v1::ListWorkConnectionsResponse>({jira}));
        refresh();
    }

    void discover(const QList<AgentKind> &kinds)
    {
        installed.clear();
        for (const AgentKind kind : kinds)
            installed.insert(kind, QStringLiteral("/usr/local/bin/") + agentKindRawValue(kind));
        runTask(agents.discoverAgents());
    }

    SavedChain saveChain(const QString &name, QList<QList<TicketStep>> steps = {{TicketStep::investigate}, {TicketStep::comment}})
    {
        return *workflow.saveChain(name, std::move(steps));
    }

    AutomationEnvironment environment()
    {
        return {account, automations, workflow, &store, [this](const QUuid &id) { readings.append(id); },
                [this](SidebarItem item) { selected.append(item); }, [this] { return now; }};
    }

    // An automation of the Jira list of this workspace, on and without runs.
    Automation automation(const QString &name, const SavedChain &chain, Automation::Trigger trigger = Automation::Enters{})
    {
        Automation made;
        made.id = QUuid::createUuid();
        made.workspace = QStringLiteral("ws-1");
        made.name = name;
        made.trigger = trigger;
        made.list.connection = QString::fromLatin1(jiraID);
        made.list.labels = {QStringLiteral("ABC · Checkout"), QStringLiteral("The active sprint")};
        made.chain = chain.id;
        return made;
    }

    static Automation::Run run(const QString &key, Automation::Run::Outcome outcome, const QDateTime &at)
    {
        return {QUuid::createUuid(), key, QStringLiteral("Ticket ") + key, at, std::move(outcome)};
    }

    TicketRef ref(const QString &key) const { return {QString::fromLatin1(jiraID), key}; }

    // A Monday morning in the test's own time zone.
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    AgentPaths installed;
    AgentsStore agents{QStringLiteral("/bin/sh"),
                       [this](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
                           std::expected<AgentPaths, AgentServerError> found = installed;
                           co_return found;
                       }};
    TicketTabs tabs{{}, agents};
    TicketWorkflow workflow{{}, tabs};
    AutomationsStore automations{defaults};
    QList<QUuid> readings;
    QList<SidebarItem> selected;
};
