// The opencode driver against mirelo-fake-opencode, which serves opencode's endpoints and plays
// the events each test scripts, through the same login shell and process group as in use.
#include "agents/servers/OpencodeServer.h"

#include "ConversationPrinters.h"
#include "agents/FakeHome.h"
#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>

using Activity = AgentConversation::Activity;
using Message = AgentConversation::Message;
using Request = AgentConversation::Request;
using Role = Message::Role;
using Result = AgentServer::Result;

namespace {

// The sentence that must appear when the event stream ends or is refused without the driver having
// been stopped. After a deliberate stop the error has to stay empty instead.
const QString lostConnection = QStringLiteral("Mirelo lost the connection to opencode.");

// Gives an empty object for text that does not parse, so a slip in a script is read as a script
// without settings.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// The array counterpart of json. Text that holds an object, or does not parse, gives an empty
// array and thus a route without events.
QJsonArray jsonArray(const char *text)
{
    return QJsonDocument::fromJson(text).array();
}

// A loopback port that nothing listens on as the test begins.
quint16 freePort()
{
    // Listening on port 0 lets the system choose a free port. The probe closes as the function
    // returns, so the port is free again for the caller but not reserved: another program may take
    // it in the meantime.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

// Turns both outcomes into text, so that a failed comparison prints the driver's own sentence
// instead of just true or false.
QString errorOf(const Result &result)
{
    return result ? QStringLiteral("(success)") : result.error().message;
}

// One route of the fake: its answer and the events that follow it.
QJsonObject route(const char *method, const QString &path, QJsonArray events, int status = 204)
{
    // The default 204 is an answer without a body, used here for accepted prompts; the permission
    // reply passes 200 instead.
    return {{QStringLiteral("method"), QString::fromLatin1(method)},
            {QStringLiteral("path"), path},
            {QStringLiteral("status"), status},
            {QStringLiteral("events"), events}};
}

class OpencodeServerTest : public ::testing::Test
{
protected:
    // The space in the folder's name is deliberate: it has to survive the shell that launches the
    // server, the query of each request and the terminal command. The folder must exist because
    // the server runs in it.
    OpencodeServerTest()
    {
        folder = QFile::encodeName(scratch.filePath(QStringLiteral("my project")));
        QDir().mkpath(QFile::decodeName(folder));
    }

    // Stops the server while the fixture's members are still alive, since the exit callback writes
    // to `exits`. The pointer is null in tests that build their own driver, and those have to stop
    // it themselves.
    ~OpencodeServerTest() override
    {
        if (server) {
            server->stop();
            runTask(server->waitForExit());
        }
    }

    // The `opencode` that the driver finds: the fake, given this test's script and log.
    // `prelude` runs first in the wrapper, with the server's arguments as "$@".
    QString installFake(const QJsonObject &script, const QString &passwordOverride = {}, const QByteArray &prelude = {})
    {
        // The script goes to the fake through a file named in the environment. A second call in
        // the same test overwrites that file, so only the latest script counts.
        const QString scriptPath = scratch.filePath(QStringLiteral("script.json"));
        QFile file(scriptPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(script).toJson());
        file.close();
        QByteArray wrapper = "#!/bin/sh\nexport MIRELO_FAKE_OPENCODE_SCRIPT='" + scriptPath.toUtf8() + "'\n"
                             "export MIRELO_FAKE_OPENCODE_LOG='" + logPath().toUtf8() + "'\n"
                             // Where "--port 0" would meet: a port of this test's own rather than 4096.
                             "export MIRELO_FAKE_OPENCODE_DEFAULT_PORT=" + QByteArray::number(defaultPort) + "\n";
        // This export runs after the driver has set its own password, so it wins inside the fake.
        // The driver goes on sending the one it made, and the two no longer match.
        if (!passwordOverride.isEmpty())
            wrapper += "export OPENCODE_SERVER_PASSWORD='" + passwordOverride.toUtf8() + "'\n";
        // The prelude stands before the exec, so it can delay the launch or exit in place of the
        // server.
        wrapper += prelude;
        // exec puts the fake in the wrapper's own process, so a signal meant for the server
        // reaches it and its exit status is the one reported. Quoting "$@" keeps each argument
        // whole.
        wrapper += "exec '" MIRELO_FAKE_OPENCODE "' \"$@\"\n";
        return programs.add(QStringLiteral("opencode"), wrapper);
    }

    // The fake as the demo runs it, without a script: the stand-in opencode.
    QString installStandIn()
    {
        // The unset matters when the test run itself inherited a script setting: the fake would
        // then follow that script instead of its built-in behaviour.
        return programs.add(QStringLiteral("opencode"),
                            "#!/bin/sh\nunset MIRELO_FAKE_OPENCODE_SCRIPT\nexport MIRELO_FAKE_OPENCODE_LOG='" + logPath().toUtf8()
                                + "'\nexport MIRELO_FAKE_OPENCODE_DEFAULT_PORT=" + QByteArray::number(defaultPort)
                                + "\nexec '" MIRELO_FAKE_OPENCODE "' \"$@\"\n");
    }

    std::unique_ptr<OpencodeServer> makeServer(OpencodeServer::Setup setup = {})
    {
        // The driver keeps a pointer to the fixture's conversation, so it must not outlive the
        // fixture. Storing the result in `server` lets the destructor stop it.
        auto made = std::make_unique<OpencodeServer>(&conversation, std::move(setup));
        return made;
    }

    Result start(const QString &executable)
    {
        // Runs the start to its end and returns its outcome. Each end reported to the callback
        // adds an entry to `exits`: the exit status, or nullopt when there is none, as after a
        // signal.
        return runTask(server->start(QStringLiteral("/bin/sh"), executable, folder,
                                     [this](std::optional<int> status) { exits.push_back(status); }));
    }

    QString logPath() const { return scratch.filePath(QStringLiteral("log.jsonl")); }

    QList<QJsonObject> log() const
    {
        // The file is read anew on each call, so the result holds what the fake has logged up to
        // now, one JSON object a line. With no file yet the list is empty, which is why callers
        // check it before they use first().
        QFile file(logPath());
        QList<QJsonObject> entries;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    entries.append(QJsonDocument::fromJson(line).object());
            }
        }
        return entries;
    }

    QList<QJsonObject> requests(const QString &method, const QString &path) const
    {
        // Matches method and path only. The query is left out, so tests that care about the folder
        // compare it themselves.
        QList<QJsonObject> found;
        for (const QJsonObject &entry : log()) {
            if (entry.value(u"method").toString() == method && entry.value(u"path").toString() == path)
                found.append(entry);
        }
        return found;
    }

    template<typename Condition>
    void waitFor(Condition condition, const char *what)
    {
        // Running out of time fails the test but does not end it, and `what` completes the
        // sentence in the failure.
        EXPECT_TRUE(eventually(condition)) << "waited in vain for " << what;
    }

    ScratchDir scratch;
    FakeHome home;
    FakePrograms programs;
    // Chosen once for each fixture, and handed to the fake by both kinds of wrapper.
    quint16 defaultPort = freePort();
    QByteArray folder;
    AgentConversation conversation;
    // Grows by one entry for each end the driver reports, so its size also shows an end reported
    // twice, or one that should have stayed silent.
    std::vector<std::optional<int>> exits;
    // Declared last and so destroyed first, before the conversation it points to and the scratch
    // folder its process uses.
    std::unique_ptr<OpencodeServer> server;
};

} // namespace

TEST_F(OpencodeServerTest, AWholeTurnFillsTheConversation)
{
    // Two entries are strings, written as raw event-stream text. One is a comment line, which must
    // produce nothing. The other spreads a single JSON object over two data lines with CRLF
    // endings, so it parses only once the lines are joined; prt_t in the expected list proves that
    // they were.
    const QString opencode = installFake({{QStringLiteral("routes"), QJsonArray{route("POST", QStringLiteral("/session/ses_1/prompt_async"), jsonArray(R"([
        {"type":"session.status","properties":{"sessionID":"ses_1","status":{"type":"busy"}}},
        {"type":"message.updated","properties":{"info":{"id":"msg_u","sessionID":"ses_1","role":"user"}}},
        {"type":"message.part.updated","properties":{"part":{"id":"prt_u","sessionID":"ses_1","messageID":"msg_u","type":"text","text":"Fix the build"}}},
        {"type":"message.updated","properties":{"info":{"id":"msg_a","sessionID":"ses_1","role":"assistant"}}},
        {"type":"message.part.updated","properties":{"part":{"id":"prt_a","sessionID":"ses_1","messageID":"msg_a","type":"text","text":"Let me"}}},
        ": keep-alive\r\n\r\n",
        {"type":"message.part.updated","properties":{"part":{"id":"prt_a","sessionID":"ses_1","messageID":"msg_a","type":"text","text":"Let me look."}}},
        {"type":"message.part.updated","properties":{"part":{"id":"prt_other","sessionID":"ses_2","type":"text","text":"another session"}}},
        "data: {\"type\":\"message.part.updated\",\r\ndata: \"properties\":{\"part\":{\"id\":\"prt_t\",\"sessionID\":\"ses_1\",\"type\":\"tool\",\"tool\":\"bash\",\"state\":{\"status\":\"completed\",\"title\":\"make\"}}}}\r\n\r\n",
        {"type":"session.idle","properties":{"sessionID":"ses_1"}}
    ])"))}}});
    server = makeServer();
    int turnEnds = 0;
    conversation.onTurnEnd = [&turnEnds] { ++turnEnds; };

    // A successful start already gives an idle conversation and a session, before anything is
    // sent. The fake names that session ses_1, the id that the scripted paths and events rely on.
    ASSERT_EQ(errorOf(start(opencode)), QStringLiteral("(success)"));
    EXPECT_EQ(conversation.activity(), Activity::idle);
    EXPECT_EQ(server->sessionID(), QStringLiteral("ses_1"));

    ASSERT_EQ(errorOf(runTask(server->send(QStringLiteral("Fix the build")))), QStringLiteral("(success)"));
    // The events travel on a stream of their own, apart from the answer to the prompt, so a
    // finished send does not mean that they have arrived.
    waitFor([&] { return turnEnds == 1; }, "the end of the turn");

    // prt_a came twice and keeps only its later text, and prt_other of ses_2 is missing although
    // the same stream carried it.
    const QList<Message> want{
        {QStringLiteral("prt_u"), Role::person, QStringLiteral("Fix the build"), false},
        {QStringLiteral("prt_a"), Role::agent, QStringLiteral("Let me look."), false},
        {QStringLiteral("prt_t"), Role::action, QStringLiteral("bash: make"), false},
    };
    EXPECT_EQ(conversation.messages(), want);
    EXPECT_EQ(conversation.activity(), Activity::idle);
    EXPECT_EQ(conversation.error(), std::nullopt);

    // The server ran in the session's folder, and every request named it and carried the password.
    const QList<QJsonObject> entries = log();
    // The log's first entry describes the launch with its folder, environment and arguments; the
    // requests follow. The ASSERT protects first() and sliced(1) below.
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first().value(u"folder").toString(), QFile::decodeName(folder));
    const QString password = entries.first().value(u"environment").toObject().value(u"OPENCODE_SERVER_PASSWORD").toString();
    // The length of the password the driver made for this server. It is read back from the fake's
    // environment because the driver does not reveal it directly.
    EXPECT_EQ(password.size(), 64);
    for (const QJsonObject &entry : entries.sliced(1)) {
        // The folder is percent-encoded as a whole, slashes included, so its last part "my
        // project" is sent as "my%20project".
        EXPECT_EQ(entry.value(u"query").toString(), QStringLiteral("directory=") + QString::fromLatin1(QUrl::toPercentEncoding(QFile::decodeName(folder))))
            << entry.value(u"path").toString().toStdString();
        // HTTP basic authentication: the fixed user name opencode, a colon and the password,
        // encoded together in base64.
        EXPECT_EQ(entry.value(u"authorization").toString(),
                  QStringLiteral("Basic ") + QString::fromLatin1(("opencode:" + password.toUtf8()).toBase64()));
    }
    const QList<QJsonObject> prompts = requests(QStringLiteral("POST"), QStringLiteral("/session/ses_1/prompt_async"));
    ASSERT_EQ(prompts.size(), 1);
    // The body is compared as a whole, so without a launch setup the prompt must not name an
    // agent.
    EXPECT_EQ(prompts.first().value(u"body").toObject(), json(R"({"parts":[{"type":"text","text":"Fix the build"}]})"));
}

TEST_F(OpencodeServerTest, PermissionsAreAllowedOnceOrRefused)
{
    const char *asked = R"([{"type":"permission.asked","properties":{"id":"per_1","sessionID":"ses_1","permission":"bash","patterns":["git push"]}}])";
    const char *replied = R"([{"type":"permission.replied","properties":{"sessionID":"ses_1","requestID":"per_1","reply":"once"}}])";
    // Both decisions run the same course, and only the body of the reply may differ.
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "allowed" : "refused");
        // The rounds share one log path, and the first round's reply would otherwise be counted in
        // the second.
        QFile::remove(logPath());
        AgentConversation fresh;
        const QString opencode = installFake(
            {{QStringLiteral("routes"), QJsonArray{route("POST", QStringLiteral("/session/ses_1/prompt_async"), jsonArray(asked)),
                                                  route("POST", QStringLiteral("/permission/per_1/reply"), jsonArray(replied), 200)}}});
        // Declared after `fresh`, so the driver is destroyed before the conversation it writes to.
        OpencodeServer driver(&fresh, {});
        const Result started = runTask(driver.start(QStringLiteral("/bin/sh"), opencode, folder, [](std::optional<int>) {}));
        ASSERT_TRUE(started) << errorOf(started).toStdString();
        ASSERT_TRUE(runTask(driver.send(QStringLiteral("Push it"))));
        waitFor([&] { return !fresh.requests().isEmpty(); }, "the permission card");
        const Request card = fresh.requests().first();
        // Checked in full because the same card is handed back to the driver below, which finds
        // the request through it.
        EXPECT_EQ(card, (Request{QStringLiteral("per_1"), QStringLiteral("Run a command"), QStringLiteral("git push"), true, false}));

        EXPECT_TRUE(runTask(driver.answer(card, accept)));
        // No wait is needed: the card is down by the time the answer has finished, whether or not
        // the replied event has come in.
        EXPECT_TRUE(fresh.requests().isEmpty());
        // A second decision of the same card sends nothing more.
        EXPECT_TRUE(runTask(driver.answer(card, !accept)));

        const QList<QJsonObject> replies = requests(QStringLiteral("POST"), QStringLiteral("/permission/per_1/reply"));
        ASSERT_EQ(replies.size(), 1);
        EXPECT_EQ(replies.first().value(u"body").toObject(),
                  accept ? json(R"({"reply":"once"})") : json(R"({"reply":"reject"})"));
        // The fixture's destructor knows only `server`, so a local driver has to be stopped and
        // awaited here, before the next round installs its script.
        driver.stop();
        runTask(driver.waitForExit());
    }
}

TEST_F(OpencodeServerTest, AQuestionIsTurnedDownWhateverTheChoice)
{
    const QString opencode = installFake({{QStringLiteral("routes"), QJsonArray{route("POST", QStringLiteral("/session/ses_1/prompt_async"), jsonArray(R"([
        {"type":"question.asked","properties":{"id":"que_1","sessionID":"ses_1","questions":[{"question":"Which branch?"}]}}
    ])"))}}});
    server = makeServer();
    ASSERT_TRUE(start(opencode));
    ASSERT_TRUE(runTask(server->send(QStringLiteral("Go"))));
    waitFor([&] { return !conversation.requests().isEmpty(); }, "the question card");
    const Request card = conversation.requests().first();
    // The first flag is false, unlike on a permission card: a question cannot be accepted from
    // here.
    EXPECT_EQ(card, (Request{QStringLiteral("que_1"), QStringLiteral("Answer a question"), QStringLiteral("Which branch?"), false, false}));

    // Even with true the driver posts to the question's reject path, with an empty object. Nothing
    // may reach the reply path, since no answer was given.
    EXPECT_TRUE(runTask(server->answer(card, true)));
    const QList<QJsonObject> rejects = requests(QStringLiteral("POST"), QStringLiteral("/question/que_1/reject"));
    ASSERT_EQ(rejects.size(), 1);
    EXPECT_EQ(rejects.first().value(u"body").toObject(), QJsonObject());
    EXPECT_TRUE(requests(QStringLiteral("POST"), QStringLiteral("/question/que_1/reply")).isEmpty());
}

TEST_F(OpencodeServerTest, RefusalsCarryTheirSentence)
{
    // `failsAtStart` tells which call is to fail. Where it is false, the start must succeed and
    // the sentence is taken from the send that follows.
    struct Case {
        const char *name;
        QJsonObject script;
        QString passwordOverride;
        bool failsAtStart;
        QString want;
    };
    // Longer than the 300 bytes that are kept, so the cut shows. The text is plain ASCII, which
    // makes 300 characters the same as 300 bytes.
    const QString longBody(400, u'x');
    // The first case depends on the wrapper's password differing from the driver's. In the second
    // the fake answers with a session object that has no id, so the request itself succeeds and it
    // is the missing id that ends the start.
    const Case cases[] = {
        {"a wrong password", {}, QStringLiteral("another"), true, QStringLiteral("opencode refused the password.")},
        {"no session made", {{QStringLiteral("session"), QJsonObject()}}, {}, true, QStringLiteral("opencode did not start a session.")},
        {"a failed prompt keeps 300 bytes of the body",
         {{QStringLiteral("routes"), QJsonArray{QJsonObject{{QStringLiteral("method"), QStringLiteral("POST")},
                                                           {QStringLiteral("path"), QStringLiteral("/session/ses_1/prompt_async")},
                                                           {QStringLiteral("status"), 500},
                                                           {QStringLiteral("body"), longBody}}}}},
         {}, false, QStringLiteral("opencode refused the request: ") + longBody.first(300)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AgentConversation fresh;
        OpencodeServer driver(&fresh, {});
        const QString opencode = installFake(c.script, c.passwordOverride);
        Result result = runTask(driver.start(QStringLiteral("/bin/sh"), opencode, folder, [](std::optional<int>) {}));
        if (!c.failsAtStart) {
            // Without this check, a start that failed would be hidden by the result of the send.
            ASSERT_TRUE(result) << errorOf(result).toStdString();
            result = runTask(driver.send(QStringLiteral("Hello")));
        }
        EXPECT_EQ(errorOf(result), c.want);
        if (!c.passwordOverride.isEmpty()) {
            // The event stream was refused too, and says so.
            waitFor([&] { return fresh.error() == lostConnection; }, "the lost connection");
        }
        driver.stop();
        runTask(driver.waitForExit());
    }
}

TEST_F(OpencodeServerTest, AServerThatGoesAwayEndsTheSession)
{
    // The status event leaves the turn open, so the server goes away in the middle of work and not
    // from an idle session.
    QJsonObject dying = route("POST", QStringLiteral("/session/ses_1/prompt_async"), jsonArray(R"([
        {"type":"session.status","properties":{"sessionID":"ses_1","status":{"type":"busy"}}}
    ])"));
    // Makes the fake end with status 3 once it has served this route. An unusual number shows that
    // the status is passed on as it is and not reduced to success or failure.
    dying.insert(QStringLiteral("exit"), 3);
    const QString opencode = installFake({{QStringLiteral("routes"), QJsonArray{dying}}});
    server = makeServer();
    ASSERT_TRUE(start(opencode));
    ASSERT_TRUE(runTask(server->send(QStringLiteral("Go"))));

    // The end of the process and the end of the stream reach the driver separately, so each has a
    // wait of its own and neither order is assumed.
    waitFor([&] { return !exits.empty(); }, "the server's end");
    EXPECT_EQ(exits, (std::vector<std::optional<int>>{3}));
    waitFor([&] { return conversation.error().has_value(); }, "the lost connection");
    EXPECT_EQ(conversation.error(), lostConnection);
}

TEST_F(OpencodeServerTest, StopEndsTheServerQuietly)
{
    const QString opencode = installFake({});
    server = makeServer();
    ASSERT_TRUE(start(opencode));
    server->stop();
    runTask(server->waitForExit());
    waitFor([&] { return !exits.empty(); }, "the server's end");
    // One entry without a status. A server that had exited by itself would have left a number
    // here.
    EXPECT_EQ(exits, (std::vector<std::optional<int>>{std::nullopt})) << "ended by a signal";
    // The event stream ended with the server, and that is no lost connection.
    QCoreApplication::processEvents();
    EXPECT_EQ(conversation.error(), std::nullopt);
    // Stopping again, and waiting again, are harmless.
    server->stop();
    runTask(server->waitForExit());
}

TEST_F(OpencodeServerTest, ATicketSessionResumesItsSessionWithItsAgentAndTools)
{
    const QString opencode = installFake({});
    OpencodeServer::Setup setup;
    // The configuration defines the agent by the name the driver is given, which every prompt selects.
    setup.launch = OpencodeServer::Launch{QStringLiteral("ses_9"), QStringLiteral("{\"agent\":{}}"),
                                          QStringLiteral("mirelo-ticket-0123abcd"), false, QString()};
    setup.tools = MireloToolsEndpoint{QUrl(QStringLiteral("http://127.0.0.1:5/mcp")), QStringLiteral("tools-token")};
    server = makeServer(setup);
    ASSERT_TRUE(start(opencode));
    EXPECT_EQ(server->sessionID(), QStringLiteral("ses_9"));
    // The path of this prompt shows whether the resumed id is really used: it must go to ses_9,
    // not to the fake's usual ses_1.
    ASSERT_TRUE(runTask(server->send(QStringLiteral("Continue"))));

    EXPECT_TRUE(requests(QStringLiteral("POST"), QStringLiteral("/session")).isEmpty()) << "no new session";
    const QList<QJsonObject> prompts = requests(QStringLiteral("POST"), QStringLiteral("/session/ses_9/prompt_async"));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts.first().value(u"body").toObject().value(u"agent").toString(), QStringLiteral("mirelo-ticket-0123abcd"));

    // Both values reach the server through its environment. The configuration holds quotes and
    // braces, so finding it unchanged also shows that the shell did not touch it.
    const QJsonObject environment = log().first().value(u"environment").toObject();
    EXPECT_EQ(environment.value(u"OPENCODE_CONFIG_CONTENT").toString(), QStringLiteral("{\"agent\":{}}"));
    EXPECT_EQ(environment.value(u"MIRELO_MCP_TOKEN").toString(), QStringLiteral("tools-token"));
}

// Run without a script, as in the demo, the fake carries a ticket session as opencode would: the
// first message asks once to run `npm test` through the bash tool's permission, the reply decides the
// call, and every turn ends with its answer streamed and the session idle.
TEST_F(OpencodeServerTest, WithoutAScriptTheFakeAsksOnePermissionAndAnswersEveryTurn)
{
    const QString opencode = installStandIn();
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "allowed" : "refused");
        QFile::remove(logPath());
        AgentConversation fresh;
        // Counts for the conversation and not for a driver, so it goes on from 2 to 3 when a
        // second driver takes over below.
        int turnEnds = 0;
        fresh.onTurnEnd = [&turnEnds] { ++turnEnds; };
        OpencodeServer::Setup setup;
        // With nullopt as its session, this launch makes a new one, which the resumed launch
        // further down names as ses_1.
        setup.launch = OpencodeServer::Launch{std::nullopt, QStringLiteral("{}"), QStringLiteral("mirelo-ticket-0123abcd"), false, QString()};
        OpencodeServer driver(&fresh, setup);
        const Result started = runTask(driver.start(QStringLiteral("/bin/sh"), opencode, folder, [](std::optional<int>) {}));
        ASSERT_TRUE(started) << errorOf(started).toStdString();
        ASSERT_TRUE(runTask(driver.send(QStringLiteral("Work on ACME-142"))));
        waitFor([&] { return !fresh.requests().isEmpty(); }, "the permission card");
        const Request card = fresh.requests().first();
        EXPECT_EQ(card.title, QStringLiteral("Run a command"));
        EXPECT_EQ(card.detail, QStringLiteral("npm test"));
        EXPECT_TRUE(card.canAccept);
        // A turn that waits for a decision is still a turn: the activity stays at working while
        // the card is up.
        EXPECT_EQ(fresh.activity(), Activity::working);

        ASSERT_TRUE(runTask(driver.answer(card, accept)));
        waitFor([&] { return turnEnds == 1; }, "the end of the first turn");
        ASSERT_TRUE(runTask(driver.send(QStringLiteral("Go on"))));
        waitFor([&] { return turnEnds == 2; }, "the end of the second turn");

        // Role and text are joined in one line each, such as "person: Go on", which leaves out the
        // ids that the fake makes up.
        QStringList texts;
        for (const Message &message : fresh.messages())
            texts.append(agentMessageRoleRawValue(message.role) + QStringLiteral(": ") + message.text);
        // The same wording as for other tool parts. An allowed call completes with its title,
        // giving "bash: Run the tests"; a refused one is named by its command and marked
        // [declined].
        const QString outcome = accept ? QStringLiteral("action: bash: Run the tests")
                                       : QStringLiteral("action: Did not run npm test [declined]");
        const QString answered = accept ? QStringLiteral("You allowed npm test: the tests pass.")
                                        : QStringLiteral("You did not allow npm test, so the tests did not run.");
        // Two turns give five messages, because only the first has an action between the person's
        // text and the answer.
        EXPECT_EQ(texts, (QStringList{QStringLiteral("person: Work on ACME-142"), outcome,
                                      QStringLiteral("agent: You said: Work on ACME-142\n\n") + answered,
                                      QStringLiteral("person: Go on"), QStringLiteral("agent: You said: Go on")}));
        EXPECT_TRUE(fresh.requests().isEmpty());
        EXPECT_EQ(fresh.activity(), Activity::idle);
        EXPECT_EQ(fresh.error(), std::nullopt);
        // The fake chooses the card's id, so the path is built from the card. A single reply after
        // two turns shows that the second turn asked nothing.
        const QList<QJsonObject> replies = requests(QStringLiteral("POST"), QStringLiteral("/permission/") + card.id + QStringLiteral("/reply"));
        ASSERT_EQ(replies.size(), 1);
        EXPECT_EQ(replies.first().value(u"body").toObject(), accept ? json(R"({"reply":"once"})") : json(R"({"reply":"reject"})"));
        driver.stop();
        runTask(driver.waitForExit());

        // The tab starts again on the same opencode session, as a step that writes in the worktrees
        // does: the later run asks nothing, and its messages join the earlier ones instead of
        // replacing them.
        OpencodeServer::Setup again;
        again.launch = OpencodeServer::Launch{QStringLiteral("ses_1"), QStringLiteral("{}"), QStringLiteral("mirelo-ticket-0123abcd"),
                                              false, QString()};
        // A new driver on the same conversation, started only after the first one has ended.
        OpencodeServer resumed(&fresh, again);
        const Result restarted = runTask(resumed.start(QStringLiteral("/bin/sh"), opencode, folder, [](std::optional<int>) {}));
        ASSERT_TRUE(restarted) << errorOf(restarted).toStdString();
        ASSERT_TRUE(runTask(resumed.send(QStringLiteral("Once more"))));
        waitFor([&] { return turnEnds == 3; }, "the end of the resumed turn");
        EXPECT_TRUE(fresh.requests().isEmpty());
        QStringList later;
        for (const Message &message : fresh.messages())
            later.append(agentMessageRoleRawValue(message.role) + QStringLiteral(": ") + message.text);
        const QStringList resumedTexts{QStringLiteral("person: Once more"), QStringLiteral("agent: You said: Once more")};
        // The earlier five messages must stand unchanged before the two new ones. A part with a
        // known id replaces its message, so this holds only if the resumed run uses ids that the
        // first did not.
        EXPECT_EQ(later, texts + resumedTexts);
        resumed.stop();
        runTask(resumed.waitForExit());
    }
}

TEST_F(OpencodeServerTest, ThePasswordTravelsOnlyInTheEnvironment)
{
    const QString opencode = installFake({});
    server = makeServer();
    ASSERT_TRUE(start(opencode));
    const QJsonObject launched = log().first();
    const QString password = launched.value(u"environment").toObject().value(u"OPENCODE_SERVER_PASSWORD").toString();
    // The searches below mean something only with the real password in hand, so its length is
    // settled first.
    ASSERT_EQ(password.size(), 64);
    const QStringList arguments = launched.value(u"arguments").toVariant().toStringList();

    const std::optional<AgentTerminalCommand> terminal = server->terminalCommand();
    ASSERT_TRUE(terminal);
    // Six arguments: the command, the address, and two options with their values. The folder is
    // one argument in spite of its space, and the ASSERT protects the access by index.
    ASSERT_EQ(terminal->arguments.size(), 6);
    EXPECT_EQ(terminal->arguments[0], QStringLiteral("attach"));
    EXPECT_TRUE(terminal->arguments[1].startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_EQ(terminal->arguments.mid(2), (QStringList{QStringLiteral("--session"), QStringLiteral("ses_1"),
                                                      QStringLiteral("--dir"), QFile::decodeName(folder)}));
    // The whole map is compared, so the password must be there and nothing else may be added.
    EXPECT_EQ(terminal->environment, (QMap<QString, QString>{{QStringLiteral("OPENCODE_SERVER_PASSWORD"), password}}));
    // Other users of a computer can often read a process's arguments in a listing, so neither the
    // server's nor the terminal's may contain the password.
    for (const QString &argument : arguments + terminal->arguments)
        EXPECT_FALSE(argument.contains(password)) << argument.toStdString();
}

TEST_F(OpencodeServerTest, TwoSessionsAtOnceEachGetAServerOfTheirOwn)
{
    const QString opencode = installFake({});
    // Declared before the driver that points to it, and so destroyed after it.
    AgentConversation second;
    OpencodeServer other(&second, {});
    server = makeServer();
    // Both launch before either is awaited, so their servers come up side by side.
    QCoro::Task<Result> firstStart =
        server->start(QStringLiteral("/bin/sh"), opencode, folder, [this](std::optional<int> status) { exits.push_back(status); });
    QCoro::Task<Result> secondStart = other.start(QStringLiteral("/bin/sh"), opencode, folder, [](std::optional<int>) {});
    EXPECT_EQ(errorOf(runTask(std::move(firstStart))), QStringLiteral("(success)"));
    EXPECT_EQ(errorOf(runTask(std::move(secondStart))), QStringLiteral("(success)"));

    // Both commands are dereferenced in the next line, so both must exist.
    ASSERT_TRUE(server->terminalCommand() && other.terminalCommand());
    EXPECT_NE(server->terminalCommand()->arguments[1], other.terminalCommand()->arguments[1]);
    // Each was told a port of its own, never the 0 that opencode takes for its default.
    QSet<QString> ports;
    for (const QJsonObject &entry : log()) {
        const QStringList arguments = entry.value(u"arguments").toVariant().toStringList();
        // Only launches carry arguments. The requests share the log of both servers and are passed
        // over.
        if (arguments.isEmpty())
            continue;
        ASSERT_EQ(arguments.size(), 6);
        EXPECT_EQ(arguments.mid(1, 2), (QStringList{QStringLiteral("serve"), QStringLiteral("--port")}));
        // A 0 fails here, and so does text that is not a number, because toUInt then returns 0.
        EXPECT_GT(arguments[3].toUInt(), 0u) << arguments[3].toStdString();
        EXPECT_EQ(arguments.mid(4), (QStringList{QStringLiteral("--hostname"), QStringLiteral("127.0.0.1")}));
        ports.insert(arguments[3]);
    }
    // A set drops duplicates, so two entries mean two launches with different ports.
    EXPECT_EQ(ports.size(), 2);
    EXPECT_TRUE(runTask(other.send(QStringLiteral("Hello"))));
    // Both servers call their session ses_1, so the count shows that the one prompt went to a
    // single server.
    EXPECT_EQ(requests(QStringLiteral("POST"), QStringLiteral("/session/ses_1/prompt_async")).size(), 1);
    other.stop();
    runTask(other.waitForExit());
}

TEST_F(OpencodeServerTest, APortTakenBeforeTheServerBindsItIsTradedForAnother)
{
    // The first launch finds its port taken by another server just before it binds it.
    const QString holderFile = scratch.filePath(QStringLiteral("holder"));
    // On the first launch, with no holder file yet, the wrapper starts another fake on the same
    // port, $3 in "serve --port <port>", and notes its process id. It waits until that one reports
    // that it is listening, at most 200 times 0.1 seconds, or about 20 seconds, and then goes on
    // to the real launch, which finds the port taken. The file makes the second launch skip all of
    // this.
    const QByteArray prelude = "if [ ! -e '" + holderFile.toUtf8() + "' ]; then\n"
                               "  MIRELO_FAKE_OPENCODE_LOG= '" MIRELO_FAKE_OPENCODE "' serve --port \"$3\" > '" + holderFile.toUtf8() + ".out' &\n"
                               "  echo $! > '" + holderFile.toUtf8() + "'\n"
                               "  i=0; until grep -q listening '" + holderFile.toUtf8() + ".out' || [ $i -ge 200 ]; do sleep 0.1; i=$((i+1)); done\n"
                               "fi\n";
    const QString opencode = installFake({}, {}, prelude);
    server = makeServer();
    const Result started = start(opencode);

    // The holder was started by the wrapper, not by the driver, so no stop would be sure to end
    // it. It is killed before the first ASSERT, which could otherwise leave the test with the
    // holder still running.
    QFile holder(holderFile);
    if (holder.open(QIODevice::ReadOnly))
        ::kill(pid_t(holder.readAll().trimmed().toInt()), SIGKILL);
    ASSERT_EQ(errorOf(started), QStringLiteral("(success)"));
    QList<QString> launchedPorts;
    for (const QJsonObject &entry : log()) {
        // Entries with arguments are launches, and index 3 holds the port, right after --port.
        if (entry.contains(u"arguments"))
            launchedPorts.append(entry.value(u"arguments").toArray().at(3).toString());
    }
    ASSERT_EQ(launchedPorts.size(), 2) << "a second server on a new port";
    EXPECT_NE(launchedPorts[0], launchedPorts[1]);
    // Shows that the driver now talks to its own second server and not to the one that held the
    // port.
    EXPECT_TRUE(runTask(server->send(QStringLiteral("Hello"))));
    // The server given up is no end of the session.
    QCoreApplication::processEvents();
    // The first server did end, but during the start, where its end must not reach the callback as
    // the end of the session.
    EXPECT_TRUE(exits.empty());
}

TEST_F(OpencodeServerTest, APortHeldOnlyForAMomentIsTradedForAnother)
{
    // The first server cannot bind its port, which another program held for a moment and gave back
    // before Mirelo could look.
    const QString triedFile = scratch.filePath(QStringLiteral("tried"));
    // The first launch leaves a marker, complains on stderr and exits with 1 without running the
    // fake. The marker lets the next launch through. Nothing holds the port afterwards, so testing
    // the port would show it free.
    const QByteArray prelude = "if [ ! -e '" + triedFile.toUtf8() + "' ]; then\n"
                               "  : > '" + triedFile.toUtf8() + "'\n"
                               "  echo \"cannot listen on 127.0.0.1:$3\" >&2\n"
                               "  exit 1\n"
                               "fi\n";
    server = makeServer();
    ASSERT_EQ(errorOf(start(installFake({}, {}, prelude))), QStringLiteral("(success)"));
    EXPECT_TRUE(runTask(server->send(QStringLiteral("Hello"))));
    QCoreApplication::processEvents();
    // The exit with status 1 belongs to the attempt that was given up, so it is not reported.
    EXPECT_TRUE(exits.empty());
}

TEST_F(OpencodeServerTest, AServerThatFailsEachTimeReportsTheLastFailure)
{
    // There is no marker file this time, so each launch fails alike and the attempts have to come
    // to an end.
    const QByteArray prelude = "echo 'opencode: the configuration is not valid JSON' >&2\nexit 1\n";
    server = makeServer();
    const QString failure = errorOf(start(installFake({}, {}, prelude)));
    // Only the start and one phrase are checked: the first is the driver's own sentence, the
    // second what the program wrote to stderr, which tells the person the cause.
    EXPECT_TRUE(failure.startsWith(QStringLiteral("opencode stopped before it was ready."))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("the configuration is not valid JSON"))) << failure.toStdString();
}

TEST_F(OpencodeServerTest, AFirstRequestLeftUnansweredIsSentAgain)
{
    // One route entry holds back one request: the first call of /session/status gets no answer,
    // and the second is served as usual.
    QJsonObject hanging{{QStringLiteral("method"), QStringLiteral("GET")},
                        {QStringLiteral("path"), QStringLiteral("/session/status")},
                        {QStringLiteral("hang"), true}};
    const QString opencode = installFake({{QStringLiteral("routes"), QJsonArray{hanging}}});
    OpencodeServer::Setup setup;
    // A short limit keeps the test quick, since the driver has to wait it out before it sends the
    // request again.
    setup.firstRequestLimit = std::chrono::seconds(1);
    server = makeServer(setup);
    ASSERT_EQ(errorOf(start(opencode)), QStringLiteral("(success)"));
    // Exactly two: the one left hanging and its repetition, which let the start go on to make a
    // session.
    EXPECT_EQ(requests(QStringLiteral("GET"), QStringLiteral("/session/status")).size(), 2);
    EXPECT_EQ(server->sessionID(), QStringLiteral("ses_1"));
}

// Qt ends a request at its limit as "Operation canceled", which tells the person nothing.
TEST_F(OpencodeServerTest, AServerThatNeverAnswersDidNotStartInItsTime)
{
    const QJsonObject hanging{{QStringLiteral("method"), QStringLiteral("GET")},
                              {QStringLiteral("path"), QStringLiteral("/session/status")},
                              {QStringLiteral("hang"), true}};
    // The route is listed twice, so that the repeated request hangs as well.
    const QString opencode = installFake({{QStringLiteral("routes"), QJsonArray{hanging, hanging}}});
    OpencodeServer::Setup setup;
    // The time in the message is the sum of both limits: 1 + 1 gives "within 2 seconds".
    setup.firstRequestLimit = std::chrono::seconds(1);
    setup.secondRequestLimit = std::chrono::seconds(1);
    server = makeServer(setup);
    EXPECT_EQ(errorOf(start(opencode)), QStringLiteral("opencode did not start within 2 seconds."));
    // After the second limit the driver gives up, without a third request.
    EXPECT_EQ(requests(QStringLiteral("GET"), QStringLiteral("/session/status")).size(), 2);
}

TEST_F(OpencodeServerTest, BeforeAnySessionNothingIsSentOrAttached)
{
    server = makeServer();
    EXPECT_EQ(server->terminalCommand(), std::nullopt);
    EXPECT_EQ(server->sessionID(), std::nullopt);
    // The send must come back with a sentence of its own, since there is neither a server nor a
    // session to send to.
    EXPECT_EQ(errorOf(runTask(server->send(QStringLiteral("Hello")))),
              QStringLiteral("Mirelo cannot send the message because opencode has no session yet."));
    // Stopping a driver that never started is safe, and there is nothing to wait for.
    server->stop();
    // A limit of zero passes only if the wait is already over when it is asked for.
    EXPECT_TRUE(runTask(withTimeout(server->waitForExit(), std::chrono::milliseconds(0))));
}

// A server the user started: listed, then joined without launching anything.
class JoinedOpencodeTest : public OpencodeServerTest
{
protected:
    // Returns void because ASSERT_TRUE needs that. A caller goes on after a failure in here, with
    // `address` possibly still empty.
    void startStandalone(const QJsonObject &script)
    {
        const QString scriptPath = scratch.filePath(QStringLiteral("standalone.json"));
        QFile file(scriptPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(script).toJson());
        file.close();
        // Starts from the test's own environment and adds to it. This server is run directly,
        // without the wrapper or a shell, as one that Mirelo did not launch.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OPENCODE_SERVER_PASSWORD"), password);
        environment.insert(QStringLiteral("MIRELO_FAKE_OPENCODE_SCRIPT"), scriptPath);
        environment.insert(QStringLiteral("MIRELO_FAKE_OPENCODE_LOG"), logPath());
        standalone.setProcessEnvironment(environment);
        standalone.start(QStringLiteral(MIRELO_FAKE_OPENCODE),
                         {QStringLiteral("serve"), QStringLiteral("--port"), QString::number(freePort())});
        // The address is taken from the first line the server prints, so a whole line must have
        // arrived before it is read.
        waitFor([&] { return standalone.canReadLine(); }, "the server's address");
        const QString line = QString::fromUtf8(standalone.readLine()).trimmed();
        address = QUrl(line.sliced(line.indexOf(QStringLiteral("http://"))));
    }

    ~JoinedOpencodeTest() override
    {
        // The driver does not own this process, so the fixture has to end it. This runs before the
        // base destructor, which then stops a joined driver whose server is already gone.
        standalone.kill();
        standalone.waitForFinished(int(eventLimit.count()));
    }

    QString password = QStringLiteral("secret");
    QProcess standalone;
    QUrl address;
    // Listing sessions is a static call without a driver, so the test supplies the network access.
    QNetworkAccessManager network;
};

TEST_F(JoinedOpencodeTest, ListsTheServersSessions)
{
    // Four sessions with different gaps: ses_a is complete, ses_b lacks a title and a time, ses_c
    // has no folder and the last has no id.
    startStandalone({{QStringLiteral("sessions"), jsonArray(R"([
        {"id":"ses_a","title":"Fix login","directory":"/work/app","time":{"created":1,"updated":1700000000000}},
        {"id":"ses_b","directory":"/work/lib"},
        {"id":"ses_c","title":"No folder"},
        {"title":"No id","directory":"/work/x"}
    ])")},
                     {QStringLiteral("status"), json(R"({"ses_a":{"type":"busy"},"ses_b":{"type":"retry"}})")}});

    const auto listed = runTask(OpencodeServer::sessions(address, password, &network));
    ASSERT_TRUE(listed) << listed.error().message.toStdString();
    // Only sessions with both an id and a folder are listed, since joining needs both. The time
    // comes in milliseconds, so 1700000000000 becomes 1700000000 seconds, and a missing one
    // becomes 0. Busy counts as working here, retry does not.
    const QList<OpencodeServer::ListedSession> want{
        {{address, password, QStringLiteral("ses_a"), "/work/app"}, QStringLiteral("Fix login"),
         QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), true},
        {{address, password, QStringLiteral("ses_b"), "/work/lib"}, QString(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC), false},
    };
    EXPECT_EQ(*listed, want);
    const QList<QJsonObject> lists = requests(QStringLiteral("GET"), QStringLiteral("/session"));
    ASSERT_EQ(lists.size(), 1);
    // The request asks for root sessions and names no folder, so the list is not limited to one.
    EXPECT_EQ(lists.first().value(u"query").toString(), QStringLiteral("roots=true"));

    const auto refused = runTask(OpencodeServer::sessions(address, QStringLiteral("wrong"), &network));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, QStringLiteral("opencode refused the password."));
}

// Started by hand without a script, the fake serves one empty session in its folder to join.
TEST_F(JoinedOpencodeTest, WithoutAScriptTheFakeServesOneEmptySessionInItsFolder)
{
    // Must be set before the process starts, because the fake serves its session in the folder it
    // runs in.
    standalone.setWorkingDirectory(scratch.path());
    startStandalone({});
    const auto listed = runTask(OpencodeServer::sessions(address, password, &network));
    ASSERT_TRUE(listed) << listed.error().message.toStdString();
    ASSERT_EQ(listed->size(), 1);
    EXPECT_EQ(listed->first().join.sessionID, QStringLiteral("ses_1"));
    // The scratch path may lead through a symbolic link, while the running process reports the
    // resolved folder, so the expected path is resolved too.
    EXPECT_EQ(listed->first().join.directory, QFile::encodeName(QDir(scratch.path()).canonicalPath()));
    EXPECT_FALSE(listed->first().working);
}

TEST_F(JoinedOpencodeTest, AJoinedSessionFollowsTheServerAndEndsWithIt)
{
    // The status says busy from the beginning, and the scripted event waits for the driver to
    // connect, so both can be checked without sending a prompt.
    startStandalone({{QStringLiteral("status"), json(R"({"ses_a":{"type":"busy"}})")},
                     {QStringLiteral("connectEvents"), jsonArray(R"([
        {"type":"message.part.updated","properties":{"part":{"id":"prt_1","sessionID":"ses_a","type":"text","text":"Still working"}}}
    ])")}});
    OpencodeServer::Setup setup;
    setup.joining = OpencodeServer::Joining{address, password, QStringLiteral("ses_a"), "/work/app"};
    server = makeServer(setup);
    // The path leads to no program, so the start can only succeed if joining launches nothing.
    ASSERT_TRUE(start(QStringLiteral("/nonexistent/opencode")));
    // No status event is scripted, so this comes from the status the driver asked for while
    // joining.
    EXPECT_EQ(conversation.activity(), Activity::working);
    waitFor([&] { return !conversation.messages().isEmpty(); }, "the event");
    EXPECT_EQ(conversation.messages().first().text, QStringLiteral("Still working"));

    const std::optional<AgentTerminalCommand> terminal = server->terminalCommand();
    ASSERT_TRUE(terminal);
    // The terminal is pointed at the user's own server and folder, with the address just as it was
    // given to join.
    EXPECT_EQ(terminal->arguments, (QStringList{QStringLiteral("attach"), address.toString(), QStringLiteral("--session"),
                                               QStringLiteral("ses_a"), QStringLiteral("--dir"), QStringLiteral("/work/app")}));
    EXPECT_EQ(terminal->environment.value(QStringLiteral("OPENCODE_SERVER_PASSWORD")), password);
    // The first entry is the launch of the standalone server. The requests after it carry the
    // folder of the joined session, with its slashes encoded as %2F.
    for (const QJsonObject &entry : log().sliced(1))
        EXPECT_EQ(entry.value(u"query").toString(), QStringLiteral("directory=%2Fwork%2Fapp"));

    standalone.kill();
    waitFor([&] { return !exits.empty(); }, "the end of the joined session");
    // The driver has no process of its own here and so no status to give; it learns of the end
    // from the lost stream, which also sets the error.
    EXPECT_EQ(exits, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_EQ(conversation.error(), lostConnection);
}

TEST(OpencodeAddress, PlainHttpGoesOnlyToThisComputer)
{
    struct Case {
        const char *address;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:4096", true},   {"http://localhost:4096", true}, {"http://[::1]:4096", true},
        {"http://127.8.0.1:4096", true},   {"https://build.example.com", true}, {"http://192.168.1.5:4096", false},
        {"http://example.com:4096", false}, {"ftp://127.0.0.1", false},     {"https://", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OpencodeClient::checkAddress(QUrl(QString::fromLatin1(c.address))).has_value(), c.allowed) << c.address;

    // Refused before anything is sent.
    AgentConversation conversation;
    OpencodeServer::Setup setup;
    // A private network address is still another computer, so the password may not go there
    // unencrypted.
    setup.joining = OpencodeServer::Joining{QUrl(QStringLiteral("http://192.168.1.5:4096")), QStringLiteral("secret"),
                                            QStringLiteral("ses_a"), "/work"};
    OpencodeServer driver(&conversation, setup);
    // The refusal comes back as the result of the start, with the host named so that the person
    // knows which address to change.
    const Result joined = runTask(driver.start(QStringLiteral("/bin/sh"), QString(), "/work", [](std::optional<int>) {}));
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().message,
              QStringLiteral("Mirelo sends the opencode password over plain http only to this computer; use an https "
                             "address for 192.168.1.5."));
    QNetworkAccessManager network;
    // Listing sends the password too, before any driver exists, so it has to make the same check.
    const auto listed = runTask(OpencodeServer::sessions(QUrl(QStringLiteral("http://example.com:4096")), QStringLiteral("secret"), &network));
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().message.contains(QStringLiteral("example.com")));
}
