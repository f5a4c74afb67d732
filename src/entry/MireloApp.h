// The owner of everything that lives for the whole run: it creates the stores once, in an order where
// each finds the ones it builds on, and wires them to one another. Nothing else knows all of them.
#pragma once

#include "api/ServerURLs.h"
#include "entry/AppDelegate.h"
#include "updates/Updates.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AccountStore;
class AgentsStore;
class AppStore;
class CodeHostReviews;
class ConnectionsStore;
class DeviceRelay;
class RemoteAgentSessions;
class SharedAgentSessions;
class SlackStore;
class TicketTabs;
class TicketTools;
class TicketWorkflow;
class WorktreePreparations;
class WorktreeSetupStore;
class WorkPinsStore;
class WorkStore;
class AutomationsStore;
class IncomingLinks;
class KnowledgePinsStore;
class VaultStore;
class Notifications;
class SecretStore;
class ThemeChoice;
class UserDefaults;

class MireloApp : public QObject
{
    Q_OBJECT
public:
    // `bus` is the session bus for the desktop's notices and its light or dark preference. `shell`
    // replaces the user's login shell for everything the agents store starts, and `ssh` the system's
    // ssh for the connections to the remote agents.
    MireloApp(ServerURLs servers, SecretStore &secrets, UserDefaults &defaults, QDBusConnection bus,
              UpdateSettings updateSettings, QObject *parent = nullptr, std::optional<QString> shell = std::nullopt,
              std::optional<QString> ssh = std::nullopt);
    ~MireloApp() override;

    AppDelegate &delegate() { return m_delegate; }
    Updates &updates() { return *m_updates; }
    Notifications &notifications() { return *m_notifications; }
    ThemeChoice &theme() { return *m_theme; }
    AccountStore &account() { return *m_account; }
    AppStore &store() { return *m_store; }
    AgentsStore &agents() { return *m_agents; }
    // The connections to the remote agents, which the pages show and which outlive them.
    RemoteAgentSessions &remoteAgents() { return *m_remoteAgents; }
    TicketTabs &tabs() { return *m_tabs; }
    TicketWorkflow &workflow() { return *m_workflow; }
    KnowledgePinsStore &knowledgePins() { return *m_knowledgePins; }
    ConnectionsStore &connections() { return *m_connections; }
    WorkPinsStore &workPins() { return *m_workPins; }
    DeviceRelay &deviceRelay() { return *m_deviceRelay; }
    WorkStore &work() { return *m_work; }
    AutomationsStore &automations() { return *m_automations; }
    SlackStore &slack() { return *m_slack; }
    VaultStore &vaults() { return *m_vaults; }

    // From now on the addresses that reach the application go to their stores, those kept so far first.
    void routeLinks(IncomingLinks &links);

    // A main window has appeared: from now on a quit first saves the work in progress, and the
    // agents' sessions are shared with the user's other devices.
    void windowAppeared();

    // Stops the work in progress: the ticket tabs are saved and every agent stops, then the open
    // reviews send their pending reading state.
    QCoro::Task<> quitStep(CancellationToken cancellation);

Q_SIGNALS:
    // A clicked notice opened its page: the window comes to the front.
    void activationRequested();

private:
    void followAppearance();
    // The agents' requests and ended turns become the desktop's notices.
    void followAgentNotices();

    // In creation order; destroyed in reverse, so no store outlives one it holds.
    AppDelegate m_delegate;
    std::unique_ptr<Updates> m_updates;
    std::unique_ptr<Notifications> m_notifications;
    std::unique_ptr<ThemeChoice> m_theme;
    std::unique_ptr<AccountStore> m_account;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<AgentsStore> m_agents;
    std::unique_ptr<RemoteAgentSessions> m_remoteAgents;
    std::unique_ptr<TicketTabs> m_tabs;
    std::unique_ptr<TicketWorkflow> m_workflow;
    std::unique_ptr<SharedAgentSessions> m_sharedSessions;
    std::unique_ptr<DeviceRelay> m_deviceRelay;
    std::unique_ptr<ConnectionsStore> m_connections;
    // The connections store's share in opening pull-request reviews, lent to the application store.
    std::unique_ptr<CodeHostReviews> m_codeHostReviews;
    std::unique_ptr<WorkPinsStore> m_workPins;
    std::unique_ptr<WorkStore> m_work;
    std::unique_ptr<AutomationsStore> m_automations;
    std::unique_ptr<SlackStore> m_slack;
    std::unique_ptr<VaultStore> m_vaults;
    std::unique_ptr<KnowledgePinsStore> m_knowledgePins;
    std::unique_ptr<WorktreeSetupStore> m_worktreeSetups;
    std::unique_ptr<WorktreePreparations> m_preparations;
    // Built over the stores above and handed to the ticket tabs, which offer them to each tab's agent.
    std::unique_ptr<TicketTools> m_ticketTools;
};
