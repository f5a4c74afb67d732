// The window's way to the remote agents: a remote agent's row opens its page on the window's
// connection to it, and the agents settings page opens the sheet that adds one.
#include "NavigationFixture.h"
#include "agents/sessions/RemoteAgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/RemoteAgentsFollow.h"
#include "agents/views/AgentSettingsPage.h"
#include "agents/views/ConnectRemoteAgentSheet.h"
#include "agents/views/RemoteAgentView.h"
#include "navigation/StoreServices.h"
#include "support/Eventually.h"
#include "support/FakePrograms.h"

#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using I = SidebarItem;

// Adds remote agents to the window fixture, with a local script in place of the ssh program, so
// sessions run as real processes without a network.
class RemoteAgentPages : public StoreWindowFixture
{
protected:
    RemoteAgentPages()
    {
        // The members are fully built by the time this body runs, so the window's services can
        // refer to them. Following the store is what later ends a session when its agent is
        // removed.
        services = withAgents(agents, services);
        pages.remoteAgents = &sessions;
        followRemoteAgents(agents, sessions);
    }
    // The window goes first: this class's members are destroyed before those of the base, and a
    // window still alive then would be left pointing at dead sessions.
    ~RemoteAgentPages() override { root.reset(); }

    RemoteAgent saved()
    {
        RemoteAgent agent;
        agent.name = QStringLiteral("Build box");
        agent.host = QStringLiteral("build-box");
        agent.executable = QStringLiteral("/opt/codex");
        EXPECT_TRUE(agents.saveRemote(agent));
        return agent;
    }

    // The lookup returns empty paths at once, so no search for installed agents takes place.
    AgentsStore agents{QStringLiteral("/bin/sh"), [](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
                           co_return AgentPaths{};
                       }};
    // Order matters from here on: the script is added through this object, and the sessions take
    // its path. The script's final read blocks, which keeps a session running until its input
    // ends.
    FakePrograms programs;
    // Stands in for the connection: says where it goes and waits.
    QString ssh = programs.add(QStringLiteral("ssh"), "printf 'connected to the far side\\n'\nread line\n");
    RemoteAgentSessions sessions{agents.shell(), ssh};
};

TEST_F(RemoteAgentPages, ARemoteAgentsRowOpensItsPageOnTheWindowsConnection)
{
    startSignedInAcme();
    showRoot();
    const RemoteAgent agent = saved();
    navigation.setSelection(I{I::RemoteAgent{agent.id}});
    auto *page = qobject_cast<RemoteAgentView *>(root->working()->pages()->page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(root->working()->pageTitle(), (PageTitle{QStringLiteral("Build box"), QStringLiteral("Remote agent")}));
    ASSERT_TRUE(eventually([&] { return page->session() != nullptr; }));
    RemoteAgentSession *session = sessions.session(agent.id);
    EXPECT_EQ(page->session(), session);
    EXPECT_TRUE(session->running());

    // Another page and back: the same connection, still running.
    navigation.setSelection(I{I::AgentSettings{}});
    // Delivers the deferred deletion of the page just left, so the next check shows that the
    // session outlives its page.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(session->running());
    navigation.setSelection(I{I::RemoteAgent{agent.id}});
    // Looked up again because the earlier pointer may refer to a deleted page.
    page = qobject_cast<RemoteAgentView *>(root->working()->pages()->page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(eventually([&] { return page->session() == session; }));

    // Removing the agent ends its connection and its page.
    agents.removeRemote(agent.id);
    EXPECT_EQ(sessions.session(agent.id), nullptr);
    EXPECT_EQ(qobject_cast<RemoteAgentView *>(root->working()->pages()->page()), nullptr);
}

TEST_F(RemoteAgentPages, TheSettingsPageOpensTheConnectSheetWhichShowsTheNewAgent)
{
    startSignedInAcme();
    showRoot();
    navigation.setSelection(I{I::AddAgent{}});
    auto *settings = qobject_cast<AgentSettingsPage *>(root->working()->pages()->page());
    ASSERT_NE(settings, nullptr);
    Q_EMIT settings->connectRemoteRequested();
    ConnectRemoteAgentSheet *sheet = nullptr;
    // The sheet is searched for anew on each try, as it may not exist yet on the first.
    ASSERT_TRUE(eventually([&] {
        sheet = root->findChild<ConnectRemoteAgentSheet *>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_TRUE(sheet->isModal());

    const RemoteAgent agent = saved();
    // Emitted by hand in place of a finished connection. The agent is saved beforehand so that the
    // selection has an entry to show.
    Q_EMIT sheet->connected(agent.id);
    EXPECT_EQ(navigation.selection(), std::optional(I{I::RemoteAgent{agent.id}}));
    sheet->reject();
}

} // namespace
