// A session joined on a thread of the person's own Codex daemon, `codex app-server daemon`, reached
// through `codex app-server proxy`, as Mirelo joins one: the daemon may stop at any time, and the
// session then ends with a sentence.
#include "agents/conformance/RealAgents.h"

#include "agents/servers/CodexProxyConnection.h"
#include "agents/sessions/AgentSession.h"

#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs `codex app-server daemon <command>` through the login shell, as the person would.
void daemon(const RealAgentWorld &world, const QString &command)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(world.shell(), {"-l", "-c", "exec \"$0\" app-server daemon \"$1\" </dev/null", *RealAgents::program(AgentKind::codex),
                              command});
    ASSERT_TRUE(run.waitForStarted(int(eventLimit.count())));
    ASSERT_TRUE(eventually([&] { return run.state() == QProcess::NotRunning; }));
    ASSERT_EQ(run.exitCode(), 0) << run.readAll().toStdString();
}

// The person's own client makes a thread on the daemon and runs one turn in it.
QString makeThread(const RealAgentWorld &world, const QString &folder)
{
    CodexProxyConnection proxy(world.shell(), *RealAgents::program(AgentKind::codex));
    QList<QJsonObject> received;
    QObject::connect(&proxy, &CodexConnection::messageReceived, &proxy,
                     [&received](const QByteArray &message) { received.append(QJsonDocument::fromJson(message).object()); });
    const auto opened = runTask(proxy.open());
    EXPECT_TRUE(opened.has_value()) << opened.error().message.toStdString();
    if (!opened)
        return {};
    const auto reply = [&received](int id) {
        for (const QJsonObject &message : std::as_const(received)) {
            if (message.value("id").toInt(-1) == id)
                return message;
        }
        return QJsonObject();
    };
    const auto send = [&proxy](const QJsonObject &message) {
        return runTask(proxy.send(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)))).has_value();
    };
    EXPECT_TRUE(send({{"id", 1}, {"method", "initialize"},
                      {"params", QJsonObject{{"clientInfo", QJsonObject{{"name", "person"}, {"version", "1"}}}}}}));
    EXPECT_TRUE(eventually([&] { return !reply(1).isEmpty(); }));
    EXPECT_TRUE(send({{"method", "initialized"}}));
    EXPECT_TRUE(send({{"id", 2}, {"method", "thread/start"}, {"params", QJsonObject{{"cwd", folder}}}}));
    EXPECT_TRUE(eventually([&] { return !reply(2).isEmpty(); }));
    const QString thread = reply(2).value("result").toObject().value("thread").toObject().value("id").toString();
    EXPECT_FALSE(thread.isEmpty()) << QJsonDocument(reply(2)).toJson().toStdString();
    const QJsonArray input{QJsonObject{{"type", "text"}, {"text", "Hello."}}};
    EXPECT_TRUE(send({{"id", 3}, {"method", "turn/start"}, {"params", QJsonObject{{"threadId", thread}, {"input", input}}}}));
    EXPECT_TRUE(eventually([&] {
        return std::ranges::any_of(received, [](const QJsonObject &message) { return message.value("method") == "turn/completed"; });
    }));
    proxy.close();
    return thread;
}

} // namespace

TEST(JoinedCodexSession, EndsWithASentenceWhenTheDaemonStops)
{
    REQUIRE_REAL_AGENT(AgentKind::codex);
    RealAgentWorld world;
    world.model.setAnswer(QStringLiteral("Hello there."));
    ScratchDir folder;
    daemon(world, QStringLiteral("start"));
    // A daemon outlives whoever started it: one this test left running would serve no one.
    auto stopAtEnd = qScopeGuard([&world] { daemon(world, QStringLiteral("stop")); });
    const QString thread = makeThread(world, folder.path());
    ASSERT_FALSE(thread.isEmpty());

    AgentSession::Setup setup;
    setup.kind = AgentKind::codex;
    setup.executable = *RealAgents::program(AgentKind::codex);
    setup.folder = QFile::encodeName(folder.path());
    setup.shell = world.shell();
    setup.joined = AgentJoin::codex(thread);
    auto session = std::make_unique<AgentSession>(std::move(setup));
    AgentConversation &conversation = session->conversation();
    ASSERT_TRUE(eventually([&] { return conversation.activity() == AgentConversation::Activity::idle; }))
        << conversation.error().value_or(QString()).toStdString();

    stopAtEnd.dismiss();
    daemon(world, QStringLiteral("stop"));
    // The message either fails to go or goes nowhere: either way the session says why it ended.
    runTask(session->send(QStringLiteral("Are you still there?")));
    ASSERT_TRUE(eventually([&] { return conversation.error().has_value(); }));
    EXPECT_FALSE(conversation.error()->isEmpty());
    session.reset();
}
