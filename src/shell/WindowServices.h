// Operations of stores that the window calls but does not own: the review list, the agents, the
// vaults, the connections, the settings window; and the stores its sidebar, toolbar and status bar
// read. Each is optional; a control whose operation is not given is disabled, and upkeep skips it.
// What a single page needs goes to the factory its area registers (see PageRegistry).
#pragma once

#include "account/AccountStore.h"
#include "account/MemberInvites.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "connections/ConnectionsStore.h"
#include "shell/AppNavigation.h"
#include "shell/CodeHostAccounts.h"
#include "work/WorkPins.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <vector>

class AutomationsStore;
class QWidget;
class TicketWorkflow;
struct PageRoute;

struct WindowServices
{
    using Step = std::function<QCoro::Task<>()>;

    // Reloads the current workspace's reviews in progress.
    Step loadInProgress;
    // Reopens the reviews that were open at the last quit and belong to the current workspace.
    Step reopenReviews;
    Step discoverAgents;
    Step refreshVaults;
    Step refreshConnections;
    // Empties the ticket caches and shows the ticket list again.
    Step reloadWork;
    // Closes the open reviews that the server holds, keeping local ones.
    std::function<void()> closeServerReviews;
    std::function<void()> openExampleReview;
    // Opens the server review with this identifier in the window.
    std::function<QCoro::Task<>(QString)> openReview;
    std::function<void()> openSettings;
    // Invites the addresses of a text to the account's workspace; the account menu's invite sheet sends
    // through it, and has no Invite Members… without it.
    std::function<QCoro::Task<std::vector<InviteOutcome>>(QString text, WorkspaceRole role)> inviteMembers;
    // Stops every agent when the account signs out.
    std::function<void()> stopAllAgents;
    // The signed-in account, whose workspace picks the automations the Work area sums up.
    QPointer<AccountStore> account;
    // The agent work the sidebar lists and the router looks up.
    QPointer<AgentsStore> agents;
    // The agent tabs of the tickets, which the sidebar lists with the agents' sessions.
    QPointer<TicketTabs> tabs;
    // The work on tickets that the ticket pages run: steps, local runs, Commit & Push.
    QPointer<TicketWorkflow> workflow;
    // The workspace's code-host connections, which the missing-review sheet names and links.
    QPointer<CodeHostAccounts> codeHosts;
    // Whether a connection needs the user, which the status bar and the workspace menu show.
    QPointer<ConnectionsStore> connections;
    // The pinned tickets and issues, which the work pages pin and unpin.
    QPointer<WorkPinsStore> workPins;
    // Search everywhere's palette, opened in `scope` over the window; it closes itself through
    // `navigation`. Without it the window opens no palette.
    std::function<QWidget *(AppNavigation &navigation, SearchScope scope)> searchPalette;
    // The user's automations, whose state the Work area's card sums up.
    QPointer<AutomationsStore> automations;
    // Work that goes on while the window shows a signed-in account, made with that content as its
    // parent and ended with it: the automations' upkeep.
    std::function<QObject *(QObject *content)> signedInUpkeep;
    // The sidebar's knowledge area. Without it the area shows a note.
    std::function<QWidget *(AppNavigation &navigation)> knowledgeSection;
};
