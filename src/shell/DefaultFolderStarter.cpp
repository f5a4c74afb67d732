#include "shell/DefaultFolderStarter.h"

#include "agents/store/AgentsStore.h"
#include "app/AppStore.h"

#include <QPointer>

namespace {

// The agents store's share in a click on an agent program, in the application store's terms.
class DefaultFolderStarter : public AgentStarter
{
public:
    explicit DefaultFolderStarter(AgentsStore &agents)
        : m_agents(&agents)
    {
    }

    QCoro::Task<std::optional<SidebarItem>> startInDefaultFolder(AgentKind kind,
                                                                   std::function<bool()> stillCurrent) override
    {
        // The click may outlive this starter and the row: the work holds only the store.
        return start(m_agents, kind, std::move(stillCurrent));
    }

private:
    static QCoro::Task<std::optional<SidebarItem>> start(QPointer<AgentsStore> agents, AgentKind kind,
                                                         std::function<bool()> stillCurrent)
    {
        if (!agents)
            co_return std::nullopt;
        const AgentsStore::DefaultStart shown = co_await agents->startInDefaultFolder(kind, std::move(stillCurrent));
        using Show = AgentsStore::DefaultStart::Show;
        switch (shown.show) {
        case Show::session:
            co_return SidebarItem{SidebarItem::Agent{shown.session}};
        case Show::agentPage:
            co_return SidebarItem{SidebarItem::InstalledAgent{kind}};
        case Show::nothing:
            break;
        }
        co_return std::nullopt;
    }

    QPointer<AgentsStore> m_agents;
};

} // namespace

void clickInstalledAgent(AppStore &app, AgentsStore &agents, AgentKind kind)
{
    DefaultFolderStarter starter(agents);
    app.selectionStore().clickAgent(kind, &starter);
}
