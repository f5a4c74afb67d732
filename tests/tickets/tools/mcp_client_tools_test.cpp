// The official MCP client, as the agents embed it, against the tools server of a real ticket tab:
// it finds the ten tools in order with their schemas, a status change the developer declines comes
// back as the tool's sentence with the error flag, and the classifier's answer for a worktree of the
// ticket comes back as text.
#include "TicketToolsFixture.h"

#include "api/RemoteMethods.h"
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Runs a Node script with the MCP client as a separate process and compares what it prints with
// what the tab's tools server should have said. A test opens a tab, starts its endpoint, and
// passes the client the address, the token and a list of calls; one JSON object with the listed
// tools and the results comes back. Server and test share a thread, so the test has to keep the
// event loop turning while the client waits. Where Node or the client package is not installed,
// the tests skip.
const QString clientFolder = QStringLiteral(MIRELO_MCP_CLIENT_DIR);

class McpClientTools : public TicketToolsFixture
{
protected:
    McpClientTools()
    {
        // Set here so that the source of tools is in place before a test starts a tab's endpoint.
        // It asks the fixture for the list of whichever tab is passed in.
        tabs.setTicketTools([this](TicketSession *tab) { return tools().tools(tab); });
    }

    // The client's one line of output, or an empty object after a failure the test reports.
    QJsonObject runClient(const MireloToolsEndpoint &endpoint, const QJsonArray &calls, std::function<void()> meanwhile)
    {
        QProcess client;
        client.setWorkingDirectory(clientFolder);
        // The script's arguments are, in order, the server's address, the token and the calls as
        // compact JSON.
        client.start(node, {QDir(clientFolder).filePath(QStringLiteral("call-tools.mjs")), endpoint.url.toString(),
                            endpoint.token, QString::fromUtf8(QJsonDocument(calls).toJson(QJsonDocument::Compact))});
        if (!client.waitForStarted(int(eventLimit.count()))) {
            ADD_FAILURE() << "node did not start";
            return {};
        }
        // Runs once the process has started and before the wait for its end. A call that needs the
        // developer's answer has to be answered here, or the client would go on waiting for its
        // result.
        if (meanwhile)
            meanwhile();
        // The server answers on this thread: the event loop turns while the client works.
        if (!eventually([&client] { return client.state() == QProcess::NotRunning; })) {
            client.kill();
            ADD_FAILURE() << "the client did not end";
        }
        const QByteArray errors = client.readAllStandardError();
        // The client's error stream is attached to the failure, since the exit code alone would
        // not say what went wrong.
        EXPECT_EQ(client.exitCode(), 0) << errors.toStdString();
        // Output that is not JSON parses to an empty object, so the caller then finds no tools and
        // no results and fails on its size checks.
        return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    }

    // The tab's tools server, reached as an agent of the tab reaches it.
    std::optional<MireloToolsEndpoint> startTab()
    {
        auto made = tabs.newTicketSession(TicketRef{QString::fromLatin1(jiraID), QStringLiteral("ABC-12")},
                                            TicketAgent::of(AgentKind::claude), "/work/code", std::nullopt);
        if (!made)
            return std::nullopt;
        // Kept as a plain pointer for the test, which answers the tab's card and asks for the
        // tab's tool list.
        tab = *made;
        return runTask(tabs.startTools(tab));
    }

    // Both are needed: a Node executable on the search path and the client package in the script's
    // own folder.
    bool clientInstalled() const
    {
        return !node.isEmpty()
               && QFileInfo::exists(clientFolder + QStringLiteral("/node_modules/@modelcontextprotocol/sdk"));
    }

    // Empty when no executable is found, which clientInstalled() relies on.
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    TicketSession *tab = nullptr;
};

TEST_F(McpClientTools, TheClientListsTheTenToolsAndGetsTheDeclinedStatusChangeAsAnError)
{
    if (!clientInstalled())
        GTEST_SKIP() << "Node and the MCP client are installed by scripts/setup.sh.";
    const std::optional<MireloToolsEndpoint> endpoint = startTab();
    ASSERT_TRUE(endpoint);

    const QJsonArray calls{QJsonObject{{"name", "set_ticket_status"}, {"arguments", QJsonObject{{"status", "In Review"}}}}};
    // The tab is copied into the capture under its own name, because a member cannot be captured
    // directly. The assertion inside returns from this lambda alone.
    const QJsonObject output = runClient(*endpoint, calls, [tab = tab] {
        // The card appears only after the client has connected and made its call, so it is waited
        // for.
        ASSERT_TRUE(eventually([tab] { return !tab->conversation().requests().isEmpty(); }));
        const AgentConversation::Request card = tab->conversation().requests().constFirst();
        EXPECT_EQ(card.title, QStringLiteral("Move ABC-12 to In Review"));
        // False declines the change. That lets the client's pending call finish, and with it the
        // process.
        EXPECT_TRUE(runTask(tab->answer(card, false)));
    });

    const QJsonArray listed = output.value("tools").toArray();
    const QList<MireloMCPServer::Tool> expected = tools().tools(tab);
    // Sizes must match before the loop indexes both lists. The literal 10 then catches a tool that
    // was added or dropped on both sides at once.
    ASSERT_EQ(listed.size(), expected.size());
    ASSERT_EQ(listed.size(), 10);
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QJsonObject tool = listed[i].toObject();
        // Compared position by position, so a change of order fails as well as a change of text.
        EXPECT_EQ(tool.value("name").toString(), expected[i].name);
        EXPECT_EQ(tool.value("description").toString(), expected[i].description);
        EXPECT_EQ(tool.value("inputSchema").toObject(), expected[i].input) << expected[i].name.toStdString();
    }

    const QJsonArray results = output.value("results").toArray();
    ASSERT_EQ(results.size(), 1);
    const QJsonObject declined = results[0].toObject();
    // The refusal arrives as an ordinary result with its error flag set and a sentence the agent
    // can read, not as a failed call.
    EXPECT_EQ(declined.value("isError"), QJsonValue(true));
    EXPECT_EQ(declined.value("content"),
              QJsonValue(QJsonArray{QJsonObject{{"type", "text"},
                                                {"text", "The developer declined the change. ABC-12 keeps its status."}}}));
    // A declined change must stop before the ticket service is asked.
    EXPECT_TRUE(server.requestsTo(Rpc::TicketService::TransitionTicket).isEmpty());
}

TEST_F(McpClientTools, TheClientGetsTheClassifiersAnswerForAWorktreeOfTheTicket)
{
    if (!clientInstalled())
        GTEST_SKIP() << "Node and the MCP client are installed by scripts/setup.sh.";
    GitRepoBuilder repo;
    repo.write(QStringLiteral("src/app.ts"), "export const a = 1;\n").commit(QStringLiteral("Start"));
    ScratchDir worktrees;
    const QString worktree = worktrees.filePath(QStringLiteral("app-ABC-12"));
    repo.worktreeAdd(worktree, QStringLiteral("feature/ABC-12"));
    // The edit is left uncommitted: it alone makes the worktree differ from its base.
    QFile changed(QDir(worktree).filePath(QStringLiteral("src/app.ts")));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("export const answer = 42;\n");
    changed.close();
    // The clone is registered with the app so that its worktree can be found as one of the
    // ticket's.
    app.folderStore().addFolders({LocalFolder::fromPath(repo.path())}, QStringLiteral("ws-1"));
    server.handle(Rpc::ReviewService::ClassifyChanges, [](const mirelo::v1::ClassifyChangesRequest &) {
        mirelo::v1::ClassifyChangesResponse response;
        // The block's index and its collapsible flag stay at their defaults, 0 and false, so the
        // answer has to end in "visible".
        mirelo::v1::Block *block = response.add_files()->add_blocks();
        response.mutable_files(0)->set_path("src/app.ts");
        block->mutable_judgment()->set_category(mirelo::v1::CATEGORY_BUSINESS_BEHAVIOR);
        block->set_display(mirelo::v1::DISPLAY_CATEGORY);
        return FakeConnectServer::Reply<mirelo::v1::ClassifyChangesResponse>(response);
    });
    const std::optional<MireloToolsEndpoint> endpoint = startTab();
    ASSERT_TRUE(endpoint);

    // No card is expected for this call, so an empty function is passed and runClient goes
    // straight to waiting.
    const QJsonArray calls{QJsonObject{{"name", "classify_changes"}, {"arguments", QJsonObject{{"worktree", worktree}}}}};
    const QJsonArray results = runClient(*endpoint, calls, {}).value("results").toArray();

    ASSERT_EQ(results.size(), 1);
    const QJsonObject classified = results[0].toObject();
    EXPECT_EQ(classified.value("isError"), QJsonValue(false));
    const QJsonArray content = classified.value("content").toArray();
    ASSERT_EQ(content.size(), 1);
    EXPECT_EQ(content[0].toObject().value("type").toString(), QStringLiteral("text"));
    EXPECT_EQ(content[0].toObject().value("text").toString(),
              QStringLiteral("The classifier's answer for ") + QFileInfo(repo.path()).fileName()
                  + QStringLiteral(". A collapsed block is mechanical and keeps behavior:\n"
                                   "- src/app.ts line 1: Business behavior, visible"));
}

} // namespace
