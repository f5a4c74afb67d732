// The official MCP client, as the agents embed it, against the tools server of a real ticket tab:
// it finds the ten tools in order with their schemas, and a status change the developer declines
// comes back as the tool's sentence with the error flag.
#include "TicketToolsFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const QString clientFolder = QStringLiteral(MIRELO_MCP_CLIENT_DIR);

class McpClientTools : public TicketToolsFixture
{
protected:
    McpClientTools()
    {
        agents.setTicketTools([this](TicketSession *tab) { return tools().tools(tab); });
    }

    // The client's one line of output, or an empty object after a failure the test reports.
    QJsonObject runClient(const MireloToolsEndpoint &endpoint, const QJsonArray &calls, std::function<void()> meanwhile)
    {
        QProcess client;
        client.setWorkingDirectory(clientFolder);
        client.start(node, {QDir(clientFolder).filePath(QStringLiteral("call-tools.mjs")), endpoint.url.toString(),
                            endpoint.token, QString::fromUtf8(QJsonDocument(calls).toJson(QJsonDocument::Compact))});
        if (!client.waitForStarted()) {
            ADD_FAILURE() << "node did not start";
            return {};
        }
        if (meanwhile)
            meanwhile();
        // The server answers on this thread: the event loop turns while the client works.
        if (!eventually([&client] { return client.state() == QProcess::NotRunning; })) {
            client.kill();
            ADD_FAILURE() << "the client did not end";
        }
        const QByteArray errors = client.readAllStandardError();
        EXPECT_EQ(client.exitCode(), 0) << errors.toStdString();
        return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    }

    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
};

TEST_F(McpClientTools, TheClientListsTheTenToolsAndGetsTheDeclinedStatusChangeAsAnError)
{
    if (node.isEmpty() || !QFileInfo::exists(clientFolder + QStringLiteral("/node_modules/@modelcontextprotocol/sdk")))
        GTEST_SKIP() << "Node and the MCP client are installed by scripts/setup.sh.";
    auto made = agents.newTicketSession(TicketRef{QString::fromLatin1(jiraID), QStringLiteral("ABC-12")},
                                        TicketAgent::of(AgentKind::claude), "/work/code", std::nullopt);
    ASSERT_TRUE(made);
    TicketSession *tab = *made;
    const std::optional<MireloToolsEndpoint> endpoint = runTask(agents.startTools(tab));
    ASSERT_TRUE(endpoint);

    const QJsonArray calls{QJsonObject{{"name", "set_ticket_status"}, {"arguments", QJsonObject{{"status", "In Review"}}}}};
    const QJsonObject output = runClient(*endpoint, calls, [tab] {
        ASSERT_TRUE(eventually([tab] { return !tab->conversation().requests().isEmpty(); }));
        const AgentConversation::Request card = tab->conversation().requests().constFirst();
        EXPECT_EQ(card.title, QStringLiteral("Move ABC-12 to In Review"));
        EXPECT_TRUE(runTask(tab->answer(card, false)));
    });

    const QJsonArray listed = output.value("tools").toArray();
    const QList<MireloMCPServer::Tool> expected = tools().tools(tab);
    ASSERT_EQ(listed.size(), expected.size());
    ASSERT_EQ(listed.size(), 10);
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QJsonObject tool = listed[i].toObject();
        EXPECT_EQ(tool.value("name").toString(), expected[i].name);
        EXPECT_EQ(tool.value("description").toString(), expected[i].description);
        EXPECT_EQ(tool.value("inputSchema").toObject(), expected[i].input) << expected[i].name.toStdString();
    }

    const QJsonArray results = output.value("results").toArray();
    ASSERT_EQ(results.size(), 1);
    const QJsonObject declined = results[0].toObject();
    EXPECT_EQ(declined.value("isError"), QJsonValue(true));
    EXPECT_EQ(declined.value("content"),
              QJsonValue(QJsonArray{QJsonObject{{"type", "text"},
                                                {"text", "The developer declined the change. ABC-12 keeps its status."}}}));
    EXPECT_TRUE(server.requestsTo(Rpc::TicketService::TransitionTicket).isEmpty());
}

} // namespace
