/*
 * Turns three lists of the agents store into rows of one shape, with an id prefix for each list so
 * that their ids cannot collide. Session and remote rows select a sidebar item by id, while rows
 * for installed programs act on the stores directly and so guard them with QPointers.
 */
#include "search/AgentResults.h"

#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "app/AppStore.h"
#include "search/ResultTexts.h"
#include "shell/DefaultFolderStarter.h"

std::vector<SearchResult> agentResults(const SearchStores &stores)
{
    std::vector<SearchResult> results;
    for (const AgentSession *session : stores.agents.sessions()) {
        const QString folder = session->folderName();
        // The row keeps the session's id, never the session pointer, so it stays valid after the
        // session is gone. An untitled session in the folder "app" shows "app" as both title and
        // detail.
        results.push_back({
            .id = QStringLiteral("agent:") + ResultTexts::uuid(session->id()),
            .mark = {SearchResult::Mark::Agent{session->kind()}},
            .title = session->title().isEmpty() ? folder : session->title(),
            .detail = folder,
            .chip = std::nullopt,
            .hint = session->isRunning() ? QStringLiteral("Runs") : QStringLiteral("Ended"),
            .keywords = {},
            .open = selecting(stores.navigation, SidebarItem{SidebarItem::Agent{session->id()}}),
        });
    }
    // One row for each installed kind, whether or not it already has sessions above.
    for (AgentKind kind : stores.agents.installedKinds()) {
        results.push_back({
            .id = QStringLiteral("installed:") + agentKindRawValue(kind),
            .mark = {SearchResult::Mark::Agent{kind}},
            .title = agentKindDisplayName(kind),
            .detail = QStringLiteral("Start a session on this computer"),
            .chip = std::nullopt,
            .hint = {},
            .keywords = {},
            .open = [app = QPointer<AppStore>(&stores.app), agents = QPointer<AgentsStore>(&stores.agents), kind] {
                // Starting needs both stores; if either is gone, the click does nothing.
                if (app && agents)
                    clickInstalledAgent(*app, *agents, kind);
            },
        });
    }
    for (const RemoteAgent &remote : stores.agents.remotes()) {
        results.push_back({
            .id = QStringLiteral("remote:") + ResultTexts::uuid(remote.id),
            .mark = {SearchResult::Mark::Agent{remote.kind}},
            .title = remote.name,
            .detail = remote.host,
            .chip = std::nullopt,
            .hint = QStringLiteral("Remote"),
            .keywords = {},
            .open = selecting(stores.navigation, SidebarItem{SidebarItem::RemoteAgent{remote.id}}),
        });
    }
    return results;
}
