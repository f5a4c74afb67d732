/*
 * Runs CodexProxyConnection against a scripted fake proxy and checks what it delivers, how it ends
 * and what it reports. Each scenario is a JSON object that tells the fake how to answer the
 * opening handshake and what to do when a given method arrives. Most tests go through Joined,
 * which records the signals for messages, the end and the proxy's exit before the connection is
 * opened. The end of the messages and the exit of the proxy are separate events, so tests wait for
 * both before they check that the end was signalled once.
 */
#include "agents/servers/CodexProxyConnection.h"

#include "support/Eventually.h"
#include "support/FakeCodexProxy.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString refusedSentence = QStringLiteral("The Codex daemon refused the connection.");
const QString proxyStopped = QStringLiteral("The Codex proxy stopped.");

QJsonObject objectOf(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// One proxy connection to a fake daemon, with its signals recorded from the start.
struct Joined {
    // The spies are attached here, before open() can be called, so even a message sent right after
    // the handshake is recorded.
    explicit Joined(const QJsonObject &scenario, std::chrono::milliseconds handshakeLimit = eventLimit)
        : fake(scenario)
        , connection(fake.shellPath(), fake.codexPath(), nullptr, handshakeLimit)
        , messages(&connection, &CodexConnection::messageReceived)
        , ends(&connection, &CodexConnection::ended)
        , exits(&connection, &CodexProxyConnection::proxyExited)
    {
    }

    std::expected<void, AgentServerError> open() { return runTask(connection.open()); }

    std::expected<void, AgentServerError> send(const char *json)
    {
        return runTask(connection.send(QString::fromUtf8(json)));
    }

    // The incoming messages as JSON objects, once `count` have come.
    QList<QJsonObject> received(qsizetype count)
    {
        // The count covers all messages since the start, not just new ones. Each wait runs the
        // event loop until another message or the time limit, so the limit applies per message. On
        // a timeout the list comes back short, which is why callers check its size before
        // indexing.
        while (messages.size() < count && messages.wait(int(eventLimit.count()))) {
        }
        QList<QJsonObject> objects;
        for (const QList<QVariant> &signal : messages)
            objects.append(QJsonDocument::fromJson(signal.first().toByteArray()).object());
        return objects;
    }

    // How the messages ended: none for a normal end.
    std::optional<QString> endReason()
    {
        // The spy is checked first because wait() only notices a new emission; an end already
        // recorded would otherwise cost the full time limit and a false failure.
        if (ends.isEmpty() && !ends.wait(int(eventLimit.count())))
            ADD_FAILURE() << "The messages never ended.";
        // ADD_FAILURE does not leave the function, so this return keeps first() from being called
        // on an empty list.
        if (ends.isEmpty())
            return QStringLiteral("(still open)");
        const auto error = ends.first().first().value<std::optional<AgentServerError>>();
        return error ? std::optional<QString>(error->message) : std::nullopt;
    }

    void waitForExit()
    {
        if (exits.isEmpty() && !exits.wait(int(eventLimit.count())))
            ADD_FAILURE() << "The proxy never ended.";
    }

    // The order of the members matters: the connection takes its paths from the fake, and the
    // spies need a connection to attach to. Destruction runs the other way, so the fake outlives
    // the connection.
    FakeCodexProxy fake;
    CodexProxyConnection connection;
    QSignalSpy messages;
    QSignalSpy ends;
    QSignalSpy exits;
};

QString errorOf(const std::expected<void, AgentServerError> &result)
{
    return result ? QStringLiteral("(success)") : result.error().message;
}

} // namespace

TEST(CodexProxyConnection, CarriesMessagesBothWaysAndAnswersPings)
{
    Joined joined(objectOf(R"({
        "afterSwitch": [{"send": {"method": "thread/started", "params": {"id": "t1"}}}],
        "on": {
            "thread/list": [{"reply": {"data": [{"id": "t1"}]}}],
            "pieces": [{"sendInPieces": {"method": "fake/pieces", "params": {"text": "one two three"}}}],
            "ping": [{"ping": "hello"}, {"pong": "unasked"}, {"frame": {"opcode": 3, "payload": "odd"}}]
        }
    })"));
    ASSERT_EQ(errorOf(joined.open()), QStringLiteral("(success)"));

    ASSERT_EQ(errorOf(joined.send(R"({"id":1,"method":"thread/list"})")), QStringLiteral("(success)"));
    ASSERT_TRUE(joined.send(R"({"id":2,"method":"pieces"})"));
    ASSERT_TRUE(joined.send(R"({"id":3,"method":"ping"})"));
    // The four are the message sent after the switch, the reply to request 1, the message sent in
    // pieces, which must arrive as one, and the fake's report of the pong it got.
    const QList<QJsonObject> first = joined.received(4);
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first[0], objectOf(R"({"method": "thread/started", "params": {"id": "t1"}})"));
    EXPECT_EQ(first[1], objectOf(R"({"id": 1, "result": {"data": [{"id": "t1"}]}})"));
    EXPECT_EQ(first[2], objectOf(R"({"method": "fake/pieces", "params": {"text": "one two three"}})"));
    EXPECT_EQ(first[3], objectOf(R"({"method": "fake/pong", "params": {"payload": "hello"}})"))
        << "the pong carries the ping's payload, and the unasked pong and odd frame change nothing";

    // Every length form reaches the daemon whole; it echoes each message's params.
    const qsizetype overhead = QByteArray(R"({"id":9,"method":"echo","params":{"pad":""}})").size();
    // These are the edges of the WebSocket length forms: 125 is the last that fits the 7-bit
    // field, 126 and 65,535 bound the 16-bit form, and 65,536 is the first to need 64 bits.
    for (const qsizetype length : {qsizetype(125), qsizetype(126), qsizetype(65'535), qsizetype(65'536)}) {
        const QByteArray pad(length - overhead, 'x');
        const QByteArray json = R"({"id":9,"method":"echo","params":{"pad":")" + pad + R"("}})";
        ASSERT_EQ(json.size(), length);
        // The spy still holds the earlier messages, so the echo is found at the size noted before
        // sending.
        const qsizetype index = joined.messages.size();
        ASSERT_TRUE(joined.send(json.constData())) << length;
        const QList<QJsonObject> echoed = joined.received(index + 1);
        ASSERT_EQ(echoed.size(), index + 1) << length;
        EXPECT_EQ(echoed[index].value(QStringLiteral("result")).toObject().value(QStringLiteral("pad")).toString().size(),
                  pad.size())
            << length;
    }

    joined.connection.close();
    EXPECT_EQ(joined.endReason(), std::nullopt);
    // Waiting for the exit first gives a second end signal the chance to arrive before the count
    // is checked.
    joined.waitForExit();
    EXPECT_EQ(joined.ends.size(), 1) << "the proxy's end after close ends nothing twice";
    EXPECT_EQ(errorOf(joined.send("{}")), QStringLiteral("The connection to the Codex daemon is not open."));
}

TEST(CodexProxyConnection, ARefusalCarriesTheLastThreeLinesOfStandardError)
{
    struct Case {
        const char *name;
        QJsonObject scenario;
        QString want;
    };
    // Empty lines don't count towards the three: "first", "" and "second" give two lines. Of five
    // lines the last three remain, in their order. A wrong accept key is reported just like an
    // open refusal.
    const Case cases[] = {
        {"nothing on standard error", objectOf(R"({"answer": "refuse"})"), refusedSentence},
        {"two lines", objectOf(R"({"answer": "refuse", "stderr": ["first", "", "second"]})"),
         refusedSentence + QStringLiteral("\nfirst\nsecond")},
        {"five lines", objectOf(R"({"answer": "refuse", "stderr": ["1", "2", "3", "4", "5"]})"),
         refusedSentence + QStringLiteral("\n3\n4\n5")},
        {"a wrong accept key", objectOf(R"({"answer": "wrongAccept"})"), refusedSentence},
    };
    for (const Case &c : cases) {
        Joined joined(c.scenario);
        EXPECT_EQ(errorOf(joined.open()), c.want) << c.name;
        // The failed open() and the end signal must carry the same text.
        EXPECT_EQ(joined.endReason(), c.want) << c.name;
        joined.waitForExit();
        EXPECT_FALSE(joined.connection.isRunning()) << c.name;
    }
}

TEST(CodexProxyConnection, TheDaemonOrTheProxyEndingEndsTheMessagesWithWhy)
{
    const QString sixtyFourMiB = QString::number(64 * 1024 * 1024 + 1);
    struct Case {
        const char *name;
        QJsonObject scenario;
        QString want;
    };
    // 67108865 is one byte more than 64 MiB (67108864), and 126 is one byte more than a WebSocket
    // control frame may carry. Opcode 9 is a ping. The close code 1001 does not show in the
    // reported reason.
    const Case cases[] = {
        {"the proxy exits", objectOf(R"({"on": {"quit": [{"stderr": "daemon went away"}, {"exit": 3}]}})"),
         proxyStopped + QStringLiteral("\ndaemon went away")},
        {"a close frame", objectOf(R"({"on": {"quit": [{"close": 1001}]}})"),
         QStringLiteral("The Codex daemon closed the connection.")},
        {"a message past 64 MiB", objectOf(R"({"on": {"quit": [{"big": 67108865}]}})"),
         QStringLiteral("The Codex daemon sent a message of more than 64 MB.")},
        {"a ping of 126 bytes",
         QJsonObject{{QStringLiteral("on"),
                      QJsonObject{{QStringLiteral("quit"),
                                   QJsonArray{QJsonObject{
                                       {QStringLiteral("frame"), QJsonObject{{QStringLiteral("opcode"), 9},
                                                                             {QStringLiteral("payload"),
                                                                              QString(126, u'p')}}}}}}}}},
         QStringLiteral("The Codex daemon sent a control frame of more than 125 bytes.")},
    };
    for (const Case &c : cases) {
        Joined joined(c.scenario);
        ASSERT_EQ(errorOf(joined.open()), QStringLiteral("(success)")) << c.name;
        // The send itself succeeds; the failure comes afterwards, through the end signal.
        ASSERT_TRUE(joined.send(R"({"id":1,"method":"quit"})")) << c.name;
        EXPECT_EQ(joined.endReason(), c.want) << c.name;
        joined.waitForExit();
        EXPECT_EQ(joined.ends.size(), 1) << c.name;
        EXPECT_TRUE(joined.messages.isEmpty()) << c.name;
        EXPECT_FALSE(joined.send("{}")) << c.name;
    }
}

TEST(CodexProxyConnection, ADaemonThatNeverAnswersTimesOut)
{
    // The short limit replaces the default one and also appears in the expected sentence, so the
    // two must change together.
    Joined joined(objectOf(R"({"answer": "none", "stderr": ["connecting to the daemon"]})"), 1s);
    const QString want = QStringLiteral("The Codex daemon did not answer within 1 second.\nconnecting to the daemon");
    EXPECT_EQ(errorOf(joined.open()), want);
    EXPECT_EQ(joined.endReason(), want);
    joined.waitForExit();
}

TEST(CodexProxyConnection, ClosingBeforeTheAnswerEndsNormallyAndFailsTheOpen)
{
    Joined joined(objectOf(R"({"answer": "none"})"));
    // The task is kept and its result read only after close(). The two outcomes differ on purpose:
    // the end signal carries no error because the close was asked for, while the pending open()
    // still has to fail.
    auto opening = joined.connection.open();
    joined.connection.close();
    EXPECT_EQ(joined.endReason(), std::nullopt);
    EXPECT_EQ(errorOf(runTask(std::move(opening))), proxyStopped);
    joined.waitForExit();
    EXPECT_EQ(joined.ends.size(), 1);
}

TEST(CodexProxyConnection, AShellThatCannotStartSaysWhy)
{
    FakeCodexProxy fake;
    // Joined always uses the fake's valid shell path, so this test builds its own connection with
    // a path that does not exist.
    CodexProxyConnection connection(fake.shellPath() + QStringLiteral(".missing"), fake.codexPath());
    QSignalSpy ends(&connection, &CodexConnection::ended);
    const auto opened = runTask(connection.open());
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().message.isEmpty());
    // There is no wait here: the end must have been signalled by the time open() has given its
    // result.
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.first().first().value<std::optional<AgentServerError>>(), opened.error());
}
