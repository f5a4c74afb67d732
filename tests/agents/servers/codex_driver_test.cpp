/*
 * Drives CodexServer against fakes and checks what reaches the conversation, the caller and the
 * wire. A script's steps run in order: `await` holds until the named method arrives, `send` pushes
 * a message to the driver, and `awaitReply` holds until the driver has answered a request. The
 * fixture lets the driver launch the fake itself, DaemonStandIn launches it beforehand for a
 * driver that joins, and FakeCodexProxy serves the route through a proxy command. Notifications
 * arrive after a send has returned, so the tests wait on counters or on the conversation before
 * they compare.
 */
#include "ConversationPrinters.h"
#include "agents/servers/CodexServer.h"

#include "agents/AgentServerProcess.h"
#include "agents/servers/CodexWebSocket.h"
#include "process/RandomToken.h"

#include "FakeCodex.h"
#include "support/Eventually.h"
#include "support/FakeCodexProxy.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using Activity = AgentConversation::Activity;
using Message = AgentConversation::Message;
using Request = AgentConversation::Request;
using Role = AgentConversation::Message::Role;

// Prints the canceled flag as well, because a call cut off by a stop or a lost connection differs
// from a refused one by that flag and not just by its message.
inline void PrintTo(const AgentServer::Result &result, std::ostream *out)
{
    if (result)
        *out << "success";
    else
        *out << "error \"" << result.error().message.toStdString() << '"' << (result.error().canceled ? " (canceled)" : "");
}

namespace {

const QString shell = QStringLiteral("/bin/sh");

// Text that does not parse, or is no object, comes back as an empty object, so a typing error in
// an expected literal shows up as a comparison with {}.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

class CodexDriver : public ::testing::Test
{
protected:
    // Ends the process while all members still exist. The exit callback writes to `exits`, which
    // is declared after `driver` and therefore destroyed before it, so leaving the end to the
    // driver's own destruction would let a late exit write to a dead list. Some tests have stopped
    // the driver already, so a second stop() must do no harm.
    ~CodexDriver() override
    {
        if (driver) {
            driver->stop();
            runTask(driver->waitForExit());
        }
    }

    // The new driver is constructed before the assignment destroys the previous one. A test that
    // needs a second driver therefore stops the first and waits for its exit before it calls this.
    CodexServer &make(CodexServer::Setup setup = {})
    {
        driver = std::make_unique<CodexServer>(&conversation, std::move(setup));
        return *driver;
    }

    // Waits until the driver has started or failed. The exit callback stays with the driver
    // afterwards and captures the fixture, and it records an empty status for a process ended by a
    // signal.
    AgentServer::Result start()
    {
        return runTask(driver->start(shell, codex.program(), codex.folder(),
                                     [this](std::optional<int> status) { exits.append(status); }));
    }

    AgentServer::Result send(const QString &text) { return runTask(driver->send(text)); }

    // The count is a total since the fixture was set up and is never reset: a test waits for 1
    // after its first turn and for 2 after its second.
    bool waitForTurnEnds(int count)
    {
        return eventually([&] { return turnEnds >= count; });
    }

    QString folderText() const { return QString::fromUtf8(codex.folder()); }

    // The callbacks are set before a test makes its driver, so no turn end or usage report can
    // come too early to be recorded.
    void SetUp() override
    {
        conversation.onTurnEnd = [this] { ++turnEnds; };
        conversation.onUsage = [this](const AgentUsage::Report &report) { usage.append(report); };
    }

    FakeCodex codex;
    AgentConversation conversation;
    // Declared after `conversation`, to which the driver holds a pointer, so that the driver is
    // destroyed first.
    std::unique_ptr<CodexServer> driver;
    QList<std::optional<int>> exits;
    QList<AgentUsage::Report> usage;
    int turnEnds = 0;
};

// The fake launched by hand with a token the test knows, for the pipes a driver is handed.
struct DaemonStandIn {
    // The process gets just the digest of this token. The token itself goes to the connections
    // that are meant to be admitted.
    QString token = makeRandomToken();
    std::unique_ptr<AgentServerProcess> process;
    QUrl url;

    explicit DaemonStandIn(const FakeCodex &codex)
    {
        // Port 0 lets the system pick a free port, so several fakes can run side by side. The real
        // address is known only once start() has returned it.
        AgentServerSetup setup(codex.program(),
                               {QStringLiteral("app-server"), QStringLiteral("--listen"), QStringLiteral("ws://127.0.0.1:0"),
                                QStringLiteral("--ws-auth"), QStringLiteral("capability-token"),
                                QStringLiteral("--ws-token-sha256"), sha256Hex(token.toUtf8())});
        setup.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        process = std::make_unique<AgentServerProcess>(std::move(setup));
        const auto address = runTask(process->start());
        // A constructor cannot use gtest's ASSERT macros, so a failed start is recorded here and
        // `url` stays empty.
        if (!address)
            ADD_FAILURE() << address.error().message.toStdString();
        else
            url = QUrl(*address);
    }
    // Waits after the terminate, so the process is gone before the FakeCodex declared ahead of it
    // is destroyed.
    ~DaemonStandIn()
    {
        process->terminate();
        runTask(process->waitForExit());
    }

    // Joins the stand-in as if it were the user's daemon behind its socket.
    CodexServer::DaemonJoiner joiner()
    {
        // The closure captures this object, which must therefore be alive whenever a join is made.
        // The shell, the command and the callback it is handed are ignored, as the process already
        // runs.
        return [this](QString, QString, std::function<void()>)
                   -> QCoro::Task<std::expected<CodexServer::DaemonLink, AgentServerError>> {
            // The link pairs a socket path with a connection that does not use it: the path serves
            // to build the terminal's command, while the traffic goes to the WebSocket at `url`.
            // Nothing here keeps or deletes the new connection, it is handed over with the link.
            co_return CodexServer::DaemonLink{QStringLiteral("/run/user/1000/codex.sock"), new CodexWebSocket(url, token)};
        };
    }
};

} // namespace

TEST_F(CodexDriver, AWholeTurnFillsTheConversation)
{
    // The rate limits have their reply under `answers` and not among the steps, so it does not
    // matter when the driver asks for them. The delta for the thread "other" uses the same item
    // identifier a1, so its "!!" would show up in the text if the driver went by the item alone.
    codex.setScript(R"({
      "answers": {"account/rateLimits/read": {"rateLimits": {"primary": {"usedPercent": 12}}}},
      "steps": [
        {"await": "initialize", "result": {"userAgent": "fake"}},
        {"await": "thread/start", "result": {"thread": {"id": "t1"}}},
        {"await": "turn/start", "result": {"turn": {"id": "u1"}}},
        {"send": {"method": "turn/started", "params": {"threadId": "t1", "turn": {"id": "u1"}}}},
        {"send": {"method": "item/completed", "params": {"threadId": "t1", "item": {"type": "userMessage", "id": "m1",
                  "content": [{"type": "text", "text": "Fix the build"}, {"type": "image"}, {"type": "text", "text": "please"}]}}}},
        {"send": {"method": "item/agentMessage/delta", "params": {"threadId": "t1", "itemId": "a1", "delta": "Fixed "}}},
        {"send": {"method": "item/agentMessage/delta", "params": {"threadId": "t1", "itemId": "a1", "delta": "it"}}},
        {"send": {"method": "item/agentMessage/delta", "params": {"threadId": "other", "itemId": "a1", "delta": "!!"}}},
        {"send": {"method": "item/completed", "params": {"threadId": "t1", "item": {"type": "commandExecution", "id": "c1",
                  "command": "/bin/bash -lc 'make'", "commandActions": [{"command": "make"}]}}}},
        {"send": {"method": "item/completed", "params": {"threadId": "t1", "item": {"type": "agentMessage", "id": "a1",
                  "text": "Fixed it."}}}},
        {"send": {"method": "turn/completed", "params": {"threadId": "t1", "turn": {"id": "u1", "status": "completed"}}}}
      ]})");
    make();
    QStringList agentTexts;
    // The signal also fires for changes to other messages, so a text is recorded only when it
    // differs from the last one. On the empty list value(-1) gives an empty string, which lets the
    // first delta through.
    QObject::connect(&conversation, &AgentConversation::messagesChanged, &conversation, [&] {
        for (const Message &message : conversation.messages()) {
            if (message.id == QLatin1String("a1") && agentTexts.value(agentTexts.size() - 1) != message.text)
                agentTexts.append(message.text);
        }
    });

    ASSERT_EQ(start(), AgentServer::Result());
    EXPECT_EQ(conversation.activity(), Activity::idle);
    // The process runs and is initialized, but a session has an identifier only once its thread
    // exists, which takes a first message.
    EXPECT_EQ(driver->sessionID(), std::nullopt) << "no turn yet";
    EXPECT_TRUE(codex.received(QStringLiteral("thread/start")).isEmpty()) << "a thread starts with the first message";

    ASSERT_EQ(send(QStringLiteral("Fix the build")), AgentServer::Result());
    ASSERT_TRUE(waitForTurnEnds(1));
    EXPECT_EQ(conversation.activity(), Activity::idle);
    // The answer stands before the command although its finished item came later, since the first
    // delta already gave a1 its place. The two text parts are joined by a newline without the
    // image, and the command is shown as `make` from its action, not with the shell around it.
    EXPECT_EQ(conversation.messages(),
              (QList<Message>{{QStringLiteral("m1"), Role::person, QStringLiteral("Fix the build\nplease")},
                              {QStringLiteral("a1"), Role::agent, QStringLiteral("Fixed it.")},
                              {QStringLiteral("c1"), Role::action, QStringLiteral("Ran make")}}));
    // Three texts in this order show that the deltas were appended to one message and that the
    // finished item replaced the sum, which would otherwise have lacked the final dot.
    EXPECT_EQ(agentTexts, (QStringList{QStringLiteral("Fixed "), QStringLiteral("Fixed it"), QStringLiteral("Fixed it.")}))
        << "deltas stream in, the finished item replaces them";
    EXPECT_EQ(driver->sessionID(), QStringLiteral("t1"));
    EXPECT_EQ(conversation.error(), std::nullopt);

    const QList<QJsonObject> initialize = codex.received(QStringLiteral("initialize"));
    ASSERT_EQ(initialize.size(), 1);
    EXPECT_EQ(initialize[0], json(R"({"id": 1, "method": "initialize",
                                      "params": {"clientInfo": {"name": "mirelo", "title": "Mirelo", "version": "0"}}})"));
    EXPECT_EQ(codex.received(QStringLiteral("initialized")), QList<QJsonObject>{json(R"({"method": "initialized"})")});
    const QList<QJsonObject> threadStart = codex.received(QStringLiteral("thread/start"));
    ASSERT_EQ(threadStart.size(), 1);
    EXPECT_EQ(threadStart[0][QLatin1String("params")], QJsonObject({{QStringLiteral("cwd"), folderText()}}));
    const QList<QJsonObject> turnStart = codex.received(QStringLiteral("turn/start"));
    ASSERT_EQ(turnStart.size(), 1);
    // The parameters are compared whole, so a setting that slips into the request of a plain
    // session fails here.
    EXPECT_EQ(turnStart[0][QLatin1String("params")],
              json(R"({"threadId": "t1", "input": [{"type": "text", "text": "Fix the build"}]})"));
    EXPECT_TRUE(codex.entries(QStringLiteral("unexpected")).isEmpty());

    // The usage report is not tied to the turn and can arrive after its end, so it is waited for
    // on its own.
    ASSERT_TRUE(eventually([&] { return !usage.isEmpty(); }));
    EXPECT_EQ(usage[0].kind, AgentUsage::Report::Kind::codexRead);
    EXPECT_EQ(usage[0].rateLimits, json(R"({"primary": {"usedPercent": 12}})"));
    EXPECT_EQ(codex.received(QStringLiteral("account/rateLimits/read"))[0][QLatin1String("params")],
              json(R"({"excludeResetCreditDetails": true})"));
}

TEST_F(CodexDriver, MessagesBeforeTheThreadShareItAndAMessageDuringATurnSteersIt)
{
    // The two awaited turn starts belong to the first two messages. The turn identifier u2 is
    // announced only after both, and it is the one a later steer has to name.
    codex.setScript(R"({
      "answers": {"turn/start": {}},
      "steps": [
        {"await": "thread/start", "result": {"thread": {"id": "t1"}}},
        {"await": "turn/start", "result": {}},
        {"await": "turn/start", "result": {}},
        {"send": {"method": "turn/started", "params": {"threadId": "t1", "turn": {"id": "u2"}}}},
        {"await": "turn/steer", "result": {}},
        {"await": "turn/steer", "error": {"code": -32600, "message": "no active turn"}},
        {"await": "turn/start", "result": {}}
      ]})");
    make();
    ASSERT_EQ(start(), AgentServer::Result());

    // Both are sent before Codex has answered the thread's start.
    QCoro::Task<AgentServer::Result> first = driver->send(QStringLiteral("one"));
    // A QCoro task runs up to its first suspension as soon as it is called, and the event loop
    // does not turn between these two calls. The second send therefore finds the thread requested
    // but not yet there, and has to wait for it instead of asking for another.
    QCoro::Task<AgentServer::Result> second = driver->send(QStringLiteral("two"));
    EXPECT_EQ(runTask(std::move(first)), AgentServer::Result());
    EXPECT_EQ(runTask(std::move(second)), AgentServer::Result());
    EXPECT_EQ(codex.received(QStringLiteral("thread/start")).size(), 1);
    // The driver can steer once turn/started has told it the turn's identifier. Sent earlier,
    // "three" could not name u2 in expectedTurnId.
    ASSERT_TRUE(eventually([&] { return conversation.activity() == Activity::working; }));

    EXPECT_EQ(send(QStringLiteral("three")), AgentServer::Result());
    // The script refuses this steer because the turn has ended meanwhile. The caller sees a
    // success, and the same text goes out again as a turn/start.
    EXPECT_EQ(send(QStringLiteral("four")), AgentServer::Result()) << "a refused steer starts a turn instead";

    const QList<QJsonObject> steers = codex.received(QStringLiteral("turn/steer"));
    ASSERT_EQ(steers.size(), 2);
    EXPECT_EQ(steers[0][QLatin1String("params")],
              json(R"({"threadId": "t1", "input": [{"type": "text", "text": "three"}], "expectedTurnId": "u2"})"));
    const QList<QJsonObject> turns = codex.received(QStringLiteral("turn/start"));
    // One each for "one", "two" and "four". "three" went into the running turn, so a fourth start
    // would mean that it was sent twice.
    ASSERT_EQ(turns.size(), 3);
    EXPECT_EQ(turns[2][QLatin1String("params")], json(R"({"threadId": "t1", "input": [{"type": "text", "text": "four"}]})"));
    // A message without an identifier, such as the initialized notification, is listed as 0, which
    // is why the first entry alone is compared.
    QList<qint64> ids;
    for (const QJsonObject &message : codex.received())
        ids.append(message[QLatin1String("id")].toInteger());
    EXPECT_EQ(ids.first(), 1) << "the first request of a driver has id 1";
}

TEST_F(CodexDriver, ApprovalsBecomeCardsAndTheUsersDecisionsAreTheReplies)
{
    // FOLDER becomes the session's real folder, which shows that a path inside it is shortened and
    // one outside it, /etc/hosts, is kept whole. The change without a path adds nothing to the
    // card. The request identifiers mix numbers and a text, because the reply has to carry the
    // same JSON type back.
    codex.setScript(QStringLiteral(R"({
      "steps": [
        {"await": "thread/start", "result": {"thread": {"id": "t1"}}},
        {"await": "turn/start", "result": {}},
        {"send": {"method": "turn/started", "params": {"threadId": "t1", "turn": {"id": "u1"}}}},
        {"send": {"method": "item/started", "params": {"threadId": "t1", "item": {"type": "fileChange", "id": "f1",
                  "changes": [{"path": "FOLDER/src/main.cpp"}, {"path": "/etc/hosts"}, {"kind": "add"}]}}}},
        {"send": {"id": 17, "method": "item/fileChange/requestApproval",
                  "params": {"threadId": "t1", "itemId": "f1", "reason": "Needs write access"}}},
        {"send": {"id": "cmd-1", "method": "item/commandExecution/requestApproval",
                  "params": {"threadId": "t1", "command": "bash -lc 'rm -rf build'", "commandActions": [{"command": "rm -rf build"}]}}},
        {"send": {"id": 5, "method": "item/permissions/requestApproval", "params": {"threadId": "t1", "reason": "Network"}}},
        {"send": {"id": 6, "method": "item/tool/requestUserInput",
                  "params": {"threadId": "t1", "questions": [{"question": "Which branch?"}, {"id": "q"}, {"question": "Why?"}]}}},
        {"send": {"id": 7, "method": "mcpServer/elicitation/request", "params": {"threadId": "t1", "message": "Sign in"}}},
        {"send": {"id": 8, "method": "item/commandExecution/requestApproval", "params": {"threadId": "elsewhere"}}},
        {"send": {"id": 9, "method": "item/commandExecution/requestApproval", "params": {}}},
        {"send": {"id": 10, "method": "item/commandExecution/requestApproval", "params": {"threadId": "t1"}}},
        {"send": {"method": "serverRequest/resolved", "params": {"threadId": "t1", "requestId": 10}}},
        {"awaitReply": 17},
        {"awaitReply": "cmd-1"},
        {"awaitReply": 5},
        {"awaitReply": 6},
        {"awaitReply": 7},
        {"send": {"method": "item/completed", "params": {"threadId": "t1", "item": {"type": "fileChange", "id": "f1",
                  "changes": [{"path": "FOLDER/src/main.cpp"}]}}}},
        {"send": {"method": "turn/completed", "params": {"threadId": "t1", "turn": {"id": "u1", "status": "completed"}}}}
      ]})").replace(QStringLiteral("FOLDER"), folderText()).toUtf8());
    make();
    QList<AgentConversation::Notice> notices;
    conversation.onNotice = [&](const AgentConversation::Notice &notice) { notices.append(notice); };
    ASSERT_EQ(start(), AgentServer::Result());
    ASSERT_EQ(send(QStringLiteral("Clean up")), AgentServer::Result());
    // Requests 8 and 9 name another thread or none and make no card. Request 10 does make one, but
    // the notification that it was resolved takes it away again, which leaves five.
    ASSERT_TRUE(eventually([&] { return conversation.requests().size() == 5; }));

    // The last value is true for the two cards whose answer the driver passes on, and false for
    // those it can only turn down. The file card takes its paths from the started item f1, since
    // the approval request itself names just that item, and adds the reason on a second line. The
    // question without a text is left out.
    const QList<Request> cards{
        {QStringLiteral("17"), QStringLiteral("Change files"), QStringLiteral("src/main.cpp, /etc/hosts\nNeeds write access"), true},
        {QStringLiteral("cmd-1"), QStringLiteral("Run a command"), QStringLiteral("rm -rf build"), true},
        {QStringLiteral("5"), QStringLiteral("Grant more permissions"), QStringLiteral("Network"), false},
        {QStringLiteral("6"), QStringLiteral("Answer a question"), QStringLiteral("Which branch?\nWhy?"), false},
        {QStringLiteral("7"), QStringLiteral("Answer an MCP server"), QStringLiteral("Sign in"), false},
    };
    EXPECT_EQ(conversation.requests(), cards) << "other threads, no thread, and resolved requests make no card";
    EXPECT_EQ(notices.size(), 6) << "each card waits, the resolved one too";

    // An answer takes the card away, so the contrary answer to the same card below finds nothing
    // to reply to. Without that, Codex would receive two decisions for request 17.
    EXPECT_EQ(runTask(driver->answer(cards[0], true)), AgentServer::Result());
    EXPECT_EQ(runTask(driver->answer(cards[0], false)), AgentServer::Result()) << "a second answer does nothing";
    EXPECT_EQ(runTask(driver->answer(cards[1], false)), AgentServer::Result());
    // Built by hand, as its card is gone from the conversation. The driver must go by its own
    // record of open requests, not by the card it is given, and send nothing for 10.
    Request resolvedElsewhere;
    resolvedElsewhere.id = QStringLiteral("10");
    EXPECT_EQ(runTask(driver->answer(resolvedElsewhere, true)), AgentServer::Result());
    // The remaining three are answered with true on purpose: the replies below still grant
    // nothing.
    for (const Request &card : cards.mid(2))
        EXPECT_EQ(runTask(driver->answer(card, true)), AgentServer::Result());
    EXPECT_TRUE(conversation.requests().isEmpty());

    ASSERT_TRUE(waitForTurnEnds(1));
    // The identifiers come back as they were sent, 17 as a number and "cmd-1" as a text, though
    // the cards hold both as text. The allowed permissions request is answered with no
    // permissions, the question with no answers and the MCP server with a decline, so the turn
    // goes on without a grant that the card could not describe.
    EXPECT_EQ(codex.replies(), (QList<QJsonObject>{
                                   json(R"({"id": 17, "result": {"decision": "accept"}})"),
                                   json(R"({"id": "cmd-1", "result": {"decision": "decline"}})"),
                                   json(R"({"id": 5, "result": {"permissions": {}}})"),
                                   json(R"({"id": 6, "result": {"answers": {}}})"),
                                   json(R"({"id": 7, "result": {"action": "decline"}})"),
                               }));
    // The started item and the finished one share the identifier f1, so one line remains, in the
    // past tense and with the paths of the finished item.
    const QList<Message> changed{{QStringLiteral("f1"), Role::action, QStringLiteral("Changed src/main.cpp")}};
    EXPECT_EQ(conversation.messages(), changed);
}

// A card used to stand alone: the line that says what it is for came only once the item had finished.
TEST_F(CodexDriver, ACardFollowsTheLineOfTheItemItAsksFor)
{
    // Both items are started before the approval request for c1 arrives, so their lines must stand
    // when the card appears. The reasoning item checks that a kind without a line of its own adds
    // none, and f1 is never finished.
    codex.setScript(QStringLiteral(R"({
      "steps": [
        {"await": "thread/start", "result": {"thread": {"id": "t1"}}},
        {"await": "turn/start", "result": {}},
        {"send": {"method": "turn/started", "params": {"threadId": "t1", "turn": {"id": "u1"}}}},
        {"send": {"method": "item/started", "params": {"threadId": "t1", "item": {"type": "commandExecution", "id": "c1",
                  "command": "bash -lc 'make test'", "commandActions": [{"command": "make test"}], "status": "inProgress"}}}},
        {"send": {"method": "item/started", "params": {"threadId": "t1", "item": {"type": "fileChange", "id": "f1",
                  "changes": [{"path": "FOLDER/src/main.cpp"}]}}}},
        {"send": {"method": "item/started", "params": {"threadId": "t1", "item": {"type": "reasoning", "id": "r1"}}}},
        {"send": {"id": 17, "method": "item/commandExecution/requestApproval",
                  "params": {"threadId": "t1", "itemId": "c1", "command": "bash -lc 'make test'",
                             "commandActions": [{"command": "make test"}]}}},
        {"awaitReply": 17},
        {"send": {"method": "item/completed", "params": {"threadId": "t1", "item": {"type": "commandExecution", "id": "c1",
                  "command": "bash -lc 'make test'", "commandActions": [{"command": "make test"}], "status": "declined"}}}},
        {"send": {"method": "turn/completed", "params": {"threadId": "t1", "turn": {"id": "u1", "status": "completed"}}}}
      ]})").replace(QStringLiteral("FOLDER"), folderText()).toUtf8());
    make();
    ASSERT_EQ(start(), AgentServer::Result());
    ASSERT_EQ(send(QStringLiteral("Test it")), AgentServer::Result());
    ASSERT_TRUE(eventually([&] { return conversation.requests().size() == 1; }));
    // A started item is told in the present tense, "Runs" and "Changes". Messages are handled in
    // the order they come, so once the card is there both lines are too and no further wait is
    // needed.
    EXPECT_EQ(conversation.messages(), (QList<Message>{{QStringLiteral("c1"), Role::action, QStringLiteral("Runs make test")},
                                                       {QStringLiteral("f1"), Role::action, QStringLiteral("Changes src/main.cpp")}}));

    // The refusal releases the script's awaitReply, after which the item is finished with the
    // status "declined".
    EXPECT_EQ(runTask(driver->answer(conversation.requests().first(), false)), AgentServer::Result());
    ASSERT_TRUE(waitForTurnEnds(1));
    // The line keeps its identifier and its first place, but the status changes the wording: "Ran
    // make test" would claim that the command had been run.
    EXPECT_EQ(conversation.messages().first(),
              (Message{QStringLiteral("c1"), Role::action, QStringLiteral("Did not run make test [declined]")}))
        << "the finished item takes its line's place";
}

TEST_F(CodexDriver, AnUnknownRequestFromItsOwnAppServerIsRefusedSoTheTurnGoesOn)
{
    // The step after the unknown request waits for a reply to it. A driver that ignored the
    // request would never see turn/completed, and the wait for the turn's end would fail.
    codex.setScript(R"({
      "steps": [
        {"await": "thread/start", "result": {"thread": {"id": "t1"}}},
        {"await": "turn/start", "result": {}},
        {"send": {"method": "turn/started", "params": {"threadId": "t1", "turn": {"id": "u1"}}}},
        {"send": {"id": 40, "method": "item/somethingNew/request", "params": {"threadId": "t1"}}},
        {"awaitReply": 40},
        {"send": {"method": "turn/completed", "params": {"threadId": "t1", "turn": {"id": "u1", "status": "completed"}}}}
      ]})");
    make();
    ASSERT_EQ(start(), AgentServer::Result());
    ASSERT_EQ(send(QStringLiteral("Go")), AgentServer::Result());
    ASSERT_TRUE(waitForTurnEnds(1));

    const QList<QJsonObject> replies = codex.replies();
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0][QLatin1String("id")], 40);
    // The code is JSON-RPC's for a method that is not found. It tells the app server that this
    // client cannot serve the request, and no card asks the user about it.
    EXPECT_EQ(replies[0][QLatin1String("error")][QLatin1String("code")], -32601);
    EXPECT_TRUE(conversation.requests().isEmpty());
}

TEST_F(CodexDriver, FailuresReachTheConversationOrTheCaller)
{
    // The first two turn starts are refused, with and without a message. The third turn fails
    // after a series of error notifications, one of which will be retried, and the fourth fails
    // with a message inside the finished turn.
    codex.setScript(R"({
      "steps": [
        {"await": "thread/start", "result": {"thread": {"id": "t1"}}},
        {"await": "turn/start", "error": {"code": -32000, "message": "Your quota is used up."}},
        {"await": "turn/start", "error": {"code": -32000}},
        {"await": "turn/start", "result": {}},
        {"send": {"method": "turn/started", "params": {"threadId": "t1", "turn": {"id": "u1"}}}},
        {"send": {"method": "error", "params": {"threadId": "t1", "willRetry": true, "error": {"message": "Retrying"}}}},
        {"send": {"method": "error", "params": {"threadId": "t1", "willRetry": false, "error": {"message": "The stream broke."}}}},
        {"send": {"method": "error", "params": {"threadId": "t1", "error": {}}}},
        {"send": {"method": "turn/completed", "params": {"threadId": "t1", "turn": {"id": "u1", "status": "failed"}}}},
        {"await": "turn/start", "result": {}},
        {"send": {"method": "turn/started", "params": {"threadId": "t1", "turn": {"id": "u2"}}}},
        {"send": {"method": "turn/completed", "params": {"threadId": "t1",
                  "turn": {"id": "u2", "status": "failed", "error": {"message": "Context window exceeded."}}}}}
      ]})");
    make();
    // Collects the error at each change, so a sentence that was shown briefly and then replaced is
    // still seen.
    std::vector<std::optional<QString>> errors;
    QObject::connect(&conversation, &AgentConversation::errorChanged, &conversation,
                     [&] { errors.push_back(conversation.error()); });
    ASSERT_EQ(start(), AgentServer::Result());

    // A refused request belongs to the caller: the message comes back from send() and is not among
    // the conversation's errors below. Where Codex gives no message, a general sentence is used.
    EXPECT_EQ(send(QStringLiteral("one")), AgentServer::Result(std::unexpected(AgentServerError{QStringLiteral("Your quota is used up.")})));
    EXPECT_EQ(send(QStringLiteral("two")), AgentServer::Result(std::unexpected(AgentServerError{QStringLiteral("Codex refused the request.")})));
    EXPECT_EQ(send(QStringLiteral("three")), AgentServer::Result());
    ASSERT_TRUE(waitForTurnEnds(1));
    EXPECT_EQ(send(QStringLiteral("four")), AgentServer::Result());
    ASSERT_TRUE(waitForTurnEnds(2));

    // "Retrying" is absent because Codex goes on by itself. The third turn failed without giving a
    // reason, so it ends with the general sentence, and the fourth shows the reason it came with.
    EXPECT_EQ(errors, (std::vector<std::optional<QString>>{QStringLiteral("The stream broke."), std::nullopt,
                                                           QStringLiteral("The turn failed."),
                                                           QStringLiteral("Context window exceeded.")}));
}

TEST_F(CodexDriver, ALostConnectionFailsTheWaitingCallAndSaysSo)
{
    // The turn's start gets no reply before the connection closes, so the send would wait forever
    // if the loss did not end it.
    codex.setScript(R"({
      "steps": [
        {"await": "thread/start", "result": {"thread": {"id": "t1"}}},
        {"await": "turn/start", "noReply": true},
        {"close": true}
      ]})");
    make();
    ASSERT_EQ(start(), AgentServer::Result());
    const AgentServer::Result sent = send(QStringLiteral("Go"));
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().canceled);
    // No wait is needed here: the conversation has the sentence by the time the failed send has
    // returned.
    EXPECT_EQ(conversation.error(), QStringLiteral("Mirelo lost the connection to Codex."));
    EXPECT_EQ(send(QStringLiteral("Again")).error().canceled, true) << "there is no reconnection";
}

TEST_F(CodexDriver, StopFailsTheWaitingCallEndsTheAppServerAndIsNotALostConnection)
{
    codex.setScript(R"({"steps": [{"await": "thread/start", "noReply": true}]})");
    make();
    ASSERT_EQ(start(), AgentServer::Result());
    QCoro::Task<AgentServer::Result> sending = driver->send(QStringLiteral("Go"));
    // Makes sure that the request is on its way and unanswered when stop() comes, since a stop
    // before that would test another path.
    ASSERT_TRUE(codex.waitUntilReceived(QStringLiteral("thread/start")));

    driver->stop();
    const AgentServer::Result sent = runTask(std::move(sending));
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().canceled);
    runTask(driver->waitForExit());
    // The exit callback may run a little after waitForExit() has returned, so the list is waited
    // for.
    ASSERT_TRUE(eventually([&] { return !exits.isEmpty(); }));
    EXPECT_EQ(exits, QList<std::optional<int>>{std::nullopt}) << "ended by a signal";
    // Unlike a lost connection, a stop is asked for, so it leaves no error in the conversation
    // although the waiting call fails in the same way.
    EXPECT_EQ(conversation.error(), std::nullopt);
    EXPECT_TRUE(send(QStringLiteral("Again")).error().canceled);
}

TEST_F(CodexDriver, AnAppServerThatEndsBeforeItsAddressFailsTheStart)
{
    // Something that is not JSON makes the fake end before it has printed an address, which is
    // what the driver waits for during its start.
    codex.setScript("not a script");
    make();
    const AgentServer::Result started = start();
    ASSERT_FALSE(started);
    // Just the beginning is fixed, as what follows depends on how the process ended.
    EXPECT_TRUE(started.error().message.startsWith(QStringLiteral("Codex stopped before it was ready.")))
        << started.error().message.toStdString();
    // Without an address there is nothing a terminal could attach to.
    EXPECT_EQ(driver->terminalCommand(), std::nullopt);
}

TEST_F(CodexDriver, TheTokenTravelsOnlyInTheEnvironmentAndItsDigestOnTheCommandLine)
{
    codex.setScript(R"({"steps": []})");
    CodexServer::Setup setup;
    // The tools endpoint has a secret of its own, which travels to the app server through the
    // environment in the same way.
    setup.tools = MireloToolsEndpoint{QUrl(QStringLiteral("http://127.0.0.1:9/mcp")), QStringLiteral("mcp-secret")};
    make(std::move(setup));
    ASSERT_EQ(start(), AgentServer::Result());

    const std::optional<AgentTerminalCommand> terminal = driver->terminalCommand();
    ASSERT_TRUE(terminal);
    // The driver makes its token itself, so the terminal's environment is where the test can learn
    // it. The length is checked first, because every string contains an empty one and the search
    // below would prove nothing with it.
    const QString token = terminal->environment.value(QStringLiteral("MIRELO_CODEX_TOKEN"));
    ASSERT_EQ(token.size(), 64);

    const QList<QJsonObject> launches = codex.entries(QStringLiteral("argv"));
    ASSERT_EQ(launches.size(), 1);
    const QStringList argv = launches[0][QLatin1String("argv")].toVariant().toStringList();
    // The first argument is the program's own path and is left out. The digest is computed from
    // the token again, which ties the command line to this very token.
    EXPECT_EQ(argv.mid(1), (QStringList{QStringLiteral("app-server"), QStringLiteral("--listen"),
                                        QStringLiteral("ws://127.0.0.1:0"), QStringLiteral("--ws-auth"),
                                        QStringLiteral("capability-token"), QStringLiteral("--ws-token-sha256"),
                                        sha256Hex(token.toUtf8())}));
    EXPECT_EQ(launches[0][QLatin1String("mcpToken")], QStringLiteral("mcp-secret"));
    // Other users of the machine can often read a process's arguments, so the token must appear
    // neither in the app server's nor in the terminal's.
    for (const QString &argument : argv + terminal->arguments)
        EXPECT_FALSE(argument.contains(token)) << argument.toStdString();
    EXPECT_TRUE(codex.entries(QStringLiteral("refused")).isEmpty()) << "the bearer token matched its digest";
}

TEST_F(CodexDriver, TheTerminalAttachesToTheSameAppServerAndThread)
{
    // The start of "t-other" is announced after the driver has its own thread t1. It must leave
    // the session as it is, or the terminal would resume the wrong thread.
    codex.setScript(R"({
      "steps": [
        {"await": "thread/start", "result": {"thread": {"id": "t1"}}},
        {"await": "turn/start", "result": {}},
        {"send": {"method": "thread/started", "params": {"thread": {"id": "t-other"}}}},
        {"send": {"method": "turn/started", "params": {"threadId": "t1", "turn": {"id": "u1"}}}},
        {"send": {"method": "turn/completed", "params": {"threadId": "t1", "turn": {"id": "u1", "status": "completed"}}}}
      ]})");
    make();
    ASSERT_EQ(start(), AgentServer::Result());
    const std::optional<AgentTerminalCommand> before = driver->terminalCommand();
    ASSERT_TRUE(before);
    // The address follows --remote. Its port differs from run to run, so it is read here and
    // reused in both expectations.
    const QString address = before->arguments.value(1);
    EXPECT_TRUE(address.startsWith(QStringLiteral("ws://127.0.0.1:"))) << address.toStdString();
    EXPECT_EQ(before->arguments, (QStringList{QStringLiteral("--remote"), address, QStringLiteral("--remote-auth-token-env"),
                                              QStringLiteral("MIRELO_CODEX_TOKEN")}));

    ASSERT_EQ(send(QStringLiteral("Go")), AgentServer::Result());
    ASSERT_TRUE(waitForTurnEnds(1));
    const std::optional<AgentTerminalCommand> after = driver->terminalCommand();
    ASSERT_TRUE(after);
    // Once a thread exists, `resume` comes first and the thread's identifier last, around the same
    // address and token variable as before.
    EXPECT_EQ(after->arguments, (QStringList{QStringLiteral("resume"), QStringLiteral("--remote"), address,
                                             QStringLiteral("--remote-auth-token-env"), QStringLiteral("MIRELO_CODEX_TOKEN"),
                                             QStringLiteral("t1")}))
        << "a thread that another client starts is not adopted while the driver has one";
    // The same environment means the same token, so the terminal reaches the app server that is
    // already running.
    EXPECT_EQ(after->environment, before->environment);
}

TEST_F(CodexDriver, AThreadThatAnAttachedTerminalStartsIsAdoptedAndFollowed)
{
    // Waiting for the rate limits request puts the announcement of t7 after the driver's start,
    // when it is connected but has no thread. The resume that follows subscribes it to the
    // thread's events.
    codex.setScript(R"({
      "steps": [
        {"await": "account/rateLimits/read", "result": {}},
        {"send": {"method": "thread/started", "params": {"thread": {"id": "t7"}}}},
        {"await": "thread/resume", "result": {}},
        {"send": {"method": "thread/status/changed", "params": {"threadId": "t7", "status": {"type": "active"}}}},
        {"send": {"method": "thread/status/changed", "params": {"threadId": "t7", "status": {"type": "idle"}}}}
      ]})");
    make();
    ASSERT_EQ(start(), AgentServer::Result());
    // Nothing was sent and no turn/completed comes. The change of the thread's status from active
    // to idle is what counts as the end of a turn here.
    ASSERT_TRUE(waitForTurnEnds(1));

    EXPECT_EQ(driver->sessionID(), QStringLiteral("t7"));
    // The driver subscribes itself when it adopts the thread. Later events of t7 must not make it
    // resume the thread again.
    EXPECT_EQ(codex.received(QStringLiteral("thread/resume")).size(), 1) << "subscribed once";
    EXPECT_EQ(codex.received(QStringLiteral("thread/resume"))[0][QLatin1String("params")], json(R"({"threadId": "t7"})"));
    const std::optional<AgentTerminalCommand> terminal = driver->terminalCommand();
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->arguments.first(), QStringLiteral("resume"));
    EXPECT_EQ(terminal->arguments.last(), QStringLiteral("t7"));
}

TEST_F(CodexDriver, ATicketSessionResumesItsThreadWithTheTicketsSettings)
{
    codex.setScript(R"({
      "steps": [
        {"await": "thread/resume", "result": {"thread": {"id": "t9"}}},
        {"await": "turn/start", "result": {}}
      ]})");
    // The thread settings are a function and not a value, because they depend on the folder, which
    // the driver learns only when it is started.
    CodexTicketLaunch launch{.resume = QStringLiteral("t9"),
                             .threadSettings = [&](const QByteArray &folder) {
                                 return QJsonObject{{QStringLiteral("cwd"), QString::fromUtf8(folder)},
                                                    {QStringLiteral("approvalPolicy"), QStringLiteral("on-request")}};
                             },
                             .turnSettings = {},
                             .serverArguments = {}};
    CodexServer::Setup setup;
    setup.launch = launch;
    make(std::move(setup));
    ASSERT_EQ(start(), AgentServer::Result());

    // The thread is resumed during the start, so the identifier is known before a first message,
    // unlike in a plain session.
    EXPECT_EQ(driver->sessionID(), QStringLiteral("t9"));
    // The ticket's settings are sent as they are, with the thread's identifier added to them.
    EXPECT_EQ(codex.received(QStringLiteral("thread/resume"))[0][QLatin1String("params")],
              QJsonObject({{QStringLiteral("cwd"), folderText()},
                           {QStringLiteral("approvalPolicy"), QStringLiteral("on-request")},
                           {QStringLiteral("threadId"), QStringLiteral("t9")}}));
    const std::optional<AgentTerminalCommand> terminal = driver->terminalCommand();
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->arguments.first(), QStringLiteral("resume"));
    EXPECT_EQ(terminal->arguments.last(), QStringLiteral("t9"));

    ASSERT_EQ(send(QStringLiteral("Continue")), AgentServer::Result());
    // The message has to go into the resumed thread. A new thread would lose what was said in the
    // session before.
    EXPECT_TRUE(codex.received(QStringLiteral("thread/start")).isEmpty());
    EXPECT_EQ(codex.received(QStringLiteral("turn/start"))[0][QLatin1String("params")][QLatin1String("threadId")],
              QStringLiteral("t9"));
}

// Run by hand without a script, the fake answers a ticket session as Codex would: the first message
// starts the thread with the ticket's settings, its turn asks for one approval before it answers,
// every turn ends with an answer, and a later session resumes the thread.
TEST_F(CodexDriver, WithoutAScriptTheFakeCodexCarriesATicketSessionThroughItsTurns)
{
    codex.withoutScript();
    const auto settings = [](const QByteArray &folder) {
        return QJsonObject{{QStringLiteral("cwd"), QString::fromUtf8(folder)},
                           {QStringLiteral("approvalPolicy"), QStringLiteral("on-request")}};
    };
    CodexServer::Setup setup;
    // Without a thread to resume, the settings are used when the first message starts one.
    setup.launch = CodexTicketLaunch{.resume = std::nullopt, .threadSettings = settings, .turnSettings = {}, .serverArguments = {}};
    make(std::move(setup));
    ASSERT_EQ(start(), AgentServer::Result());
    ASSERT_EQ(send(QStringLiteral("Work on ACME-142")), AgentServer::Result());
    ASSERT_TRUE(eventually([&] { return conversation.requests().size() == 1; }));
    // A copy, because answering the request removes it from the conversation's list.
    const Request asked = conversation.requests().first();
    EXPECT_EQ(asked.title, QStringLiteral("Run a command"));
    EXPECT_TRUE(asked.detail.contains(QStringLiteral("npm test")));
    EXPECT_EQ(runTask(driver->answer(asked, true)), AgentServer::Result());
    ASSERT_TRUE(waitForTurnEnds(1));
    ASSERT_EQ(send(QStringLiteral("Go on")), AgentServer::Result());
    ASSERT_TRUE(waitForTurnEnds(2));
    EXPECT_EQ(conversation.error(), std::nullopt);
    EXPECT_EQ(conversation.activity(), Activity::idle);
    QStringList texts;
    // Whatever is not the person's gets the prefix "agent: ", so a stray action line would also
    // show up in the comparison.
    for (const Message &message : conversation.messages())
        texts.append((message.role == Role::person ? QStringLiteral("person: ") : QStringLiteral("agent: ")) + message.text);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("person: Work on ACME-142"),
                                  QStringLiteral("agent: You said: Work on ACME-142\n\nYou allowed npm test: the tests pass."),
                                  QStringLiteral("person: Go on"), QStringLiteral("agent: You said: Go on")}));
    // Kept by value, since the driver it comes from is replaced below.
    const std::optional<QString> thread = driver->sessionID();
    ASSERT_TRUE(thread);
    ASSERT_TRUE(eventually([&] { return !usage.isEmpty(); }));
    EXPECT_TRUE(usage[0].rateLimits.value(QLatin1String("primary")).isObject());

    // The ticket's tab opened again resumes the thread.
    driver->stop();
    runTask(driver->waitForExit());
    // The conversation and the counter outlive the first driver, so the new session's turns are
    // counted from here and its messages are added to the earlier ones.
    const int ended = turnEnds;
    CodexServer::Setup again;
    again.launch = CodexTicketLaunch{.resume = *thread, .threadSettings = settings, .turnSettings = {}, .serverArguments = {}};
    make(std::move(again));
    ASSERT_EQ(start(), AgentServer::Result());
    // The resumed session has its identifier right after the start, and it is the same one: no new
    // thread was made.
    EXPECT_EQ(driver->sessionID(), thread);
    ASSERT_EQ(send(QStringLiteral("Once more")), AgentServer::Result());
    ASSERT_TRUE(waitForTurnEnds(ended + 1));
    EXPECT_EQ(conversation.messages().last().text, QStringLiteral("You said: Once more"));
    EXPECT_EQ(conversation.error(), std::nullopt);
}

TEST_F(CodexDriver, ATicketSessionOffersNoTerminalBeforeItsThreadExists)
{
    codex.setScript(R"({"steps": []})");
    CodexServer::Setup setup;
    setup.launch = CodexTicketLaunch{};
    make(std::move(setup));
    ASSERT_EQ(start(), AgentServer::Result());
    // The app server runs, and a plain session would offer a terminal at this point. Here the
    // thread has to be started by the driver with the ticket's settings, and a terminal opened
    // earlier could start one without them.
    EXPECT_EQ(driver->terminalCommand(), std::nullopt);
    EXPECT_TRUE(codex.received(QStringLiteral("thread/resume")).isEmpty());
}

TEST_F(CodexDriver, AJoinedSessionFollowsTheDaemonsThreadAndLeavesUnknownRequestsToOthers)
{
    // The resumed thread is already active, so its turn began before the driver joined and no
    // turn/started will come for it. The unknown request is one that another client of the same
    // daemon may be able to answer.
    codex.setScript(R"({
      "steps": [
        {"await": "thread/resume", "result": {"thread": {"id": "j1", "status": {"type": "active"}}}},
        {"send": {"id": 41, "method": "item/somethingNew/request", "params": {"threadId": "j1"}}},
        {"send": {"method": "turn/completed", "params": {"threadId": "j1", "turn": {"id": "u1", "status": "completed"}}}}
      ]})");
    DaemonStandIn daemon(codex);
    CodexServer::Setup setup;
    setup.joining = QStringLiteral("j1");
    setup.joinDaemon = daemon.joiner();
    make(std::move(setup));
    const AgentServer::Result started = start();
    ASSERT_EQ(started, AgentServer::Result());
    EXPECT_EQ(driver->sessionID(), QStringLiteral("j1"));
    // Asks for the thread without its past turns, which a session that starts its own thread has
    // no need to say.
    EXPECT_EQ(codex.received(QStringLiteral("thread/resume"))[0][QLatin1String("params")],
              json(R"({"threadId": "j1", "excludeTurns": true})"));
    ASSERT_TRUE(waitForTurnEnds(1)) << "the thread was active, then its turn ended";

    EXPECT_EQ(driver->terminalCommand(),
              (AgentTerminalCommand{{QStringLiteral("resume"), QStringLiteral("--remote"),
                                     QStringLiteral("unix:///run/user/1000/codex.sock"), QStringLiteral("j1")},
                                    {}}));
    // A request answered after the notification that followed it would have been written by now.
    ASSERT_EQ(send(QStringLiteral("More")).error().message, QStringLiteral("The fake codex did not expect turn/start."));
    // The script has run out of steps, so the send is refused, and that refusal is the proof that
    // the fake has read all that was written before it. An app server of the driver's own would
    // have been sent an error for request 41.
    EXPECT_TRUE(codex.replies().isEmpty());
}

TEST(CodexThreads, TheDaemonsJoinableThreadsAreListed)
{
    FakeCodex codex;
    // The answers match the reads in the order they are asked, from a to f, and the 7 is no thread
    // identifier. Of the six, b belongs to a parent thread, c is ephemeral, d has no folder and f
    // cannot be read, so a and e remain.
    codex.setScript(R"({
      "answers": {"thread/loaded/list": {"data": ["a", "b", "c", "d", "e", "f", 7]}},
      "steps": [
        {"await": "thread/read", "result": {"thread": {"id": "a", "cwd": "/src/app", "name": "Fix login",
                  "preview": "fix the login", "updatedAt": 1700000000, "status": {"type": "active"}}}},
        {"await": "thread/read", "result": {"thread": {"id": "b", "cwd": "/src/app", "parentThreadId": "a"}}},
        {"await": "thread/read", "result": {"thread": {"id": "c", "cwd": "/src/app", "ephemeral": true}}},
        {"await": "thread/read", "result": {"thread": {"id": "d", "name": "No folder"}}},
        {"await": "thread/read", "result": {"thread": {"id": "e", "cwd": "/src/lib", "name": "", "preview": "Add tests",
                  "status": {"type": "idle"}}}},
        {"await": "thread/read", "error": {"message": "gone"}}
      ]})");
    DaemonStandIn daemon(codex);
    const auto threads = runTask(CodexServer::loadedThreads(shell, codex.program(), daemon.joiner()));
    ASSERT_TRUE(threads) << threads.error().message.toStdString();
    // An empty name falls back to the preview, so e is called "Add tests". It has no date either
    // and gets second 0 of the epoch. The last value tells whether the thread is active.
    EXPECT_EQ(*threads, (QList<CodexLoadedThread>{
                            {QStringLiteral("a"), QStringLiteral("Fix login"), "/src/app",
                             QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), true},
                            {QStringLiteral("e"), QStringLiteral("Add tests"), "/src/lib",
                             QDateTime::fromSecsSinceEpoch(0, Qt::UTC), false},
                        }));
    // One read for each of the six identifiers that are text. The failed read of f drops that
    // thread alone and not the whole list.
    EXPECT_EQ(codex.received(QStringLiteral("thread/read")).size(), 6);
}

TEST(CodexThreads, WithoutAJoinerTheDaemonIsReachedThroughItsProxy)
{
    // "initialized" comes as Codex's own clients send it, a notification without params.
    FakeCodexProxy proxy(QJsonDocument::fromJson(R"({"on": {
        "thread/loaded/list": [{"reply": {"data": ["a"]}}],
        "thread/read": [{"reply": {"thread": {"id": "a", "cwd": "/src/app", "name": "Fix login",
                                               "updatedAt": 1700000000, "status": {"type": "idle"}}}}]
      }})").object());
    // The empty joiner is what selects the route through the proxy command.
    const auto threads = runTask(CodexServer::loadedThreads(proxy.shellPath(), proxy.codexPath(), {}));
    ASSERT_TRUE(threads) << threads.error().message.toStdString();
    EXPECT_EQ(*threads, (QList<CodexLoadedThread>{{QStringLiteral("a"), QStringLiteral("Fix login"), "/src/app",
                                                    QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), false}}));
}

// The demo's stand-in, without a scenario of a test, holds one session to join.
TEST(CodexThreads, TheDemosDaemonListsItsSession)
{
    FakeCodexProxy proxy{QJsonObject()};
    const auto threads = runTask(CodexServer::loadedThreads(proxy.shellPath(), proxy.codexPath(), {}));
    ASSERT_TRUE(threads) << threads.error().message.toStdString();
    ASSERT_EQ(threads->size(), 1);
    EXPECT_EQ(threads->first().title, QStringLiteral("Tidy up the README"));
}

// The list used to fail with the sentence of a stop by Mirelo whenever the proxy ended.
TEST(CodexThreads, AProxyThatEndsIsToldInItsOwnWords)
{
    FakeCodexProxy proxy(QJsonDocument::fromJson(R"({"on": {
        "thread/loaded/list": [{"stderr": "error: the daemon refused this client"}, {"exit": 1}]
      }})").object());
    const auto threads = runTask(CodexServer::loadedThreads(proxy.shellPath(), proxy.codexPath(), {}));
    ASSERT_FALSE(threads);
    // The general sentence comes first, followed on a new line by what the proxy wrote to its
    // standard error, without that output's final line break.
    EXPECT_EQ(threads.error().message, QStringLiteral("The Codex proxy stopped.\nerror: the daemon refused this client"));
}

TEST(CodexWebSocketPipe, OnlyTheTokenHoldersConnectionIsAdmitted)
{
    FakeCodex codex;
    codex.setScript(R"({"steps": [{"await": "initialize", "result": {"ok": true}}]})");
    DaemonStandIn server(codex);

    // A fresh random token, whose digest does not match the one the server was started with.
    CodexWebSocket stranger(server.url, makeRandomToken());
    // The spy is connected before the event loop runs again, so the end of the connection cannot
    // be missed.
    QSignalSpy strangerEnded(&stranger, &CodexConnection::ended);
    ASSERT_TRUE(strangerEnded.wait(int(eventLimit.count())));
    // The signal carries an error when the connection was refused. A close by its owner, at the
    // end of the test, carries none.
    EXPECT_TRUE(strangerEnded.first().first().value<std::optional<AgentServerError>>().has_value());
    EXPECT_FALSE(runTask(stranger.send(QStringLiteral("{}"))));
    // The fake records a refusal as an entry. The count stays at 1 after the owner has connected,
    // which shows that the second connection was not refused for any reason.
    EXPECT_EQ(codex.entries(QStringLiteral("refused")).size(), 1);

    CodexWebSocket owner(server.url, server.token);
    QSignalSpy messages(&owner, &CodexConnection::messageReceived);
    QSignalSpy ownerEnded(&owner, &CodexConnection::ended);
    EXPECT_TRUE(runTask(owner.send(QStringLiteral(R"({"id":1,"method":"initialize","params":{}})"))));
    ASSERT_TRUE(messages.wait(int(eventLimit.count())));
    EXPECT_EQ(json(messages.first().first().toByteArray()), json(R"({"id": 1, "result": {"ok": true}})"));
    EXPECT_EQ(codex.entries(QStringLiteral("refused")).size(), 1) << "no Origin header was sent";

    owner.close();
    // The end is told from within close(), so no wait stands between them, and it is told once.
    ASSERT_EQ(ownerEnded.size(), 1);
    EXPECT_EQ(ownerEnded.first().first().value<std::optional<AgentServerError>>(), std::nullopt);
}

namespace {

// How a joined driver ends: the proxy ends, after the join (its daemon stopped, then a message) or
// during it; or its owner stops it (the tab closed) or deletes it (the session deleted at quit),
// during the join or after it.
struct JoinEnd {
    enum class By { daemonStop, proxyEnd, stop, deletion };
    const char *name;
    By by;
    // Whether the end comes while start() is still waiting for the thread's resume, or after it
    // has returned.
    bool duringJoin;
};

// Lives in the same unnamed namespace as JoinEnd, where gtest's lookup finds it. Without it a
// failing row would be printed as raw bytes.
void PrintTo(const JoinEnd &end, std::ostream *out)
{
    *out << end.name;
}

class CodexJoinEnds : public ::testing::TestWithParam<JoinEnd>
{
protected:
    // The proxy's daemon: it holds thread "t1" and reports its rate limits as it resumes it. The
    // join's own end answers the resume not at all, or with the proxy's end.
    static QJsonObject scenario(const JoinEnd &end)
    {
        // The rate limits are the signal that the resume has arrived: they show up as a usage
        // report, which the test waits for before it brings the end about. They come first in the
        // list, ahead of a reply or an exit.
        QJsonArray resume{QJsonObject{{QStringLiteral("send"), json(R"({"method": "account/rateLimits/updated",
                                                                        "params": {"rateLimits": {"primary": {}}}})")}}};
        if (end.by == JoinEnd::By::proxyEnd) {
            resume.append(QJsonObject{{QStringLiteral("stderr"), QStringLiteral("Error: thread t1 is <not> loaded")}});
            resume.append(QJsonObject{{QStringLiteral("exit"), 1}});
        } else if (!end.duringJoin) {
            // A stop or a deletion during the join gets no reply at all, so start() is certain to
            // be still waiting when it happens.
            resume.append(json(R"({"reply": {"thread": {"id": "t1", "status": {"type": "idle"}}}})"));
        }
        return QJsonObject{{QStringLiteral("on"), QJsonObject{{QStringLiteral("thread/resume"), resume}}}};
    }
};

} // namespace

// The exit action holds what lives on the heap, a QPointer and a QString: a closure that is
// destroyed once too often frees them while the proxy's end still holds a copy.
TEST_P(CodexJoinEnds, EachEndLeavesTheExitActionWholeAndTellsTheProxysWords)
{
    const JoinEnd &end = GetParam();
    FakeCodexProxy proxy(scenario(end));
    AgentConversation conversation;
    int usageReports = 0;
    conversation.onUsage = [&usageReports](const AgentUsage::Report &) { ++usageReports; };
    QObject owner;
    // The pointer turns null if the object goes away, and the exit action would then record
    // "gone", as it would record another text if its string had been freed.
    const QPointer<QObject> watched(&owner);
    const QString word = QStringLiteral("the session in %1").arg(QDir::homePath());
    QStringList exits;
    AgentServer::ExitAction onExit = [watched, word, &exits](std::optional<int>) {
        exits.append(watched ? word : QStringLiteral("gone"));
    };

    CodexServer::Setup setup;
    setup.joining = QStringLiteral("t1");
    auto driver = std::make_unique<CodexServer>(&conversation, std::move(setup));
    std::optional<AgentServer::Result> started;
    // Starts the join without waiting for it, as runTask would block until it was over and leave
    // no moment in which to end it. The closure has a name and lives to the end of the test,
    // because the coroutine reads its captures after it has been resumed.
    auto starting = [&]() -> QCoro::Task<> {
        started = co_await driver->start(proxy.shellPath(), proxy.codexPath(), QFile::encodeName(QDir::homePath()), onExit);
    };
    starting();
    ASSERT_TRUE(eventually([&] { return usageReports > 0; })) << "the join reached the thread's resume";
    // An end after the join needs a start that has returned with success. Without this wait the
    // row would slip into the case of an end during the join.
    if (!end.duringJoin) {
        ASSERT_TRUE(eventually([&] { return started.has_value(); }));
        ASSERT_EQ(*started, AgentServer::Result());
    }

    switch (end.by) {
    case JoinEnd::By::daemonStop: {
        proxy.stopDaemon();
        // The message is what runs into the stopped daemon. Its failure carries the proxy's words
        // instead of the sentence for a stop.
        const AgentServer::Result sent = runTask(driver->send(QStringLiteral("Are you there?")));
        ASSERT_FALSE(sent);
        // What follows "Error: " is the system's reason for the failed connection, so its text is
        // not fixed here.
        EXPECT_TRUE(sent.error().message.startsWith(QStringLiteral("The Codex proxy stopped.\nError: ")))
            << sent.error().message.toStdString();
        ASSERT_TRUE(eventually([&] { return !exits.isEmpty(); }));
        EXPECT_EQ(driver->endedWith(), sent.error().message);
        break;
    }
    case JoinEnd::By::proxyEnd:
        // The failed start and the exit action can come in either order, so both are waited for.
        ASSERT_TRUE(eventually([&] { return started.has_value() && !exits.isEmpty(); }));
        ASSERT_FALSE(*started);
        // The angle brackets must arrive unchanged: the proxy's text is passed on as plain text
        // and not as markup.
        EXPECT_EQ(started->error().message, QStringLiteral("The Codex proxy stopped.\nError: thread t1 is <not> loaded"));
        EXPECT_EQ(driver->endedWith(), started->error().message);
        break;
    case JoinEnd::By::stop:
        driver->stop();
        // The stop has to end a join that would get no reply. After a finished join the value is
        // already there and the wait is over at once.
        ASSERT_TRUE(eventually([&] { return started.has_value(); }));
        runTask(driver->waitForExit());
        EXPECT_EQ(driver->endedWith(), std::nullopt) << "a stop is no end of its own";
        driver.reset();
        break;
    case JoinEnd::By::deletion:
        // Deletes the driver while its start() may be suspended. The coroutine still has to finish
        // with a failure, or whoever waits for it would wait forever.
        driver.reset();
        ASSERT_TRUE(eventually([&] { return started.has_value(); }));
        break;
    }
    // However a join is cut short, its start fails. The rows that end after it have already seen
    // their success above.
    if (end.duringJoin) {
        ASSERT_FALSE(*started);
    }
    // The proxy's end, once it came, ran the exit action once, with its captures whole.
    driver.reset();
    // Delivers what is still queued, so that an exit action that runs late, or a second time, is
    // seen by the checks below.
    QCoreApplication::sendPostedEvents();
    // No run is accepted as well, because a driver that was stopped or deleted need not report an
    // exit.
    EXPECT_LE(exits.size(), 1);
    for (const QString &exit : std::as_const(exits))
        EXPECT_EQ(exit, word);
}

// The names become part of the test names, for which gtest requires distinct texts of letters and
// digits. The proxy's own end appears only during the join, since its scenario exits in place of
// answering the resume.
INSTANTIATE_TEST_SUITE_P(
    Joined, CodexJoinEnds,
    ::testing::Values(JoinEnd{"TheProxyAfterItsDaemonStopped", JoinEnd::By::daemonStop, false},
                      JoinEnd{"TheProxyDuringTheJoin", JoinEnd::By::proxyEnd, true},
                      JoinEnd{"AStopDuringTheJoin", JoinEnd::By::stop, true},
                      JoinEnd{"AStopAfterTheJoin", JoinEnd::By::stop, false},
                      JoinEnd{"DeletionDuringTheJoin", JoinEnd::By::deletion, true},
                      JoinEnd{"DeletionAfterTheJoin", JoinEnd::By::deletion, false}),
    [](const ::testing::TestParamInfo<JoinEnd> &info) { return std::string(info.param.name); });
