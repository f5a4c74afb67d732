#include "agents/servers/LocalHTTPConnection.h"
#include "agents/servers/LocalHTTPListener.h"

#include "RawHttpClient.h"
#include "support/QtPrinters.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A listener whose owner keeps every request and every connection, and answers only when told.
class Owner {
public:
    explicit Owner(LocalHTTP::Limits limits = {})
        : listener(limits)
    {
        QObject::connect(&listener, &LocalHTTPListener::connectionAccepted, [this](LocalHTTPConnection *connection) {
            accepted.append(connection);
            QObject::connect(connection, &LocalHTTPConnection::requestReceived,
                             [this, connection](const LocalHTTP::Request &request) {
                                 requests.append(request);
                                 delivered.append(connection);
                             });
        });
        port = listener.listen().value_or(0);
    }

    bool waitForRequests(qsizetype count)
    {
        return QTest::qWaitFor([&] { return requests.size() >= count; }, RawHttpClient::patienceMs);
    }
    bool waitForAccepted(qsizetype count)
    {
        return QTest::qWaitFor([&] { return accepted.size() >= count; }, RawHttpClient::patienceMs);
    }

    LocalHTTPListener listener;
    quint16 port = 0;
    QList<QPointer<LocalHTTPConnection>> accepted;
    QList<QPointer<LocalHTTPConnection>> delivered;
    QList<LocalHTTP::Request> requests;
};

TEST(LocalHttpConnection, ListensOnLoopbackAtAPortTheSystemChose)
{
    Owner owner;
    ASSERT_NE(owner.port, 0);

    RawHttpClient elsewhere(owner.port, QHostAddress(QStringLiteral("127.0.0.2")));
    EXPECT_TRUE(elsewhere.waitClosed());
    EXPECT_TRUE(owner.accepted.isEmpty());
}

TEST(LocalHttpConnection, DeliversARequestSentInPiecesAndAnswersWithJsonThatCloses)
{
    Owner owner;
    RawHttpClient client(owner.port);
    ASSERT_TRUE(client.waitConnected());
    client.send("POST /mcp?x=1 HTTP/1.1\r\nHo");
    ASSERT_TRUE(owner.waitForAccepted(1));
    client.send("st: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhe");
    client.send("llo");
    ASSERT_TRUE(owner.waitForRequests(1));
    EXPECT_EQ(owner.requests.first().path, QStringLiteral("/mcp?x=1"));
    EXPECT_EQ(owner.requests.first().body, "hello");

    owner.delivered.first()->respond("200 OK", "{\"ok\":true}");
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.received(), "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
                                 "Connection: close\r\n\r\n{\"ok\":true}");
}

TEST(LocalHttpConnection, AnEmptyAnswerStillSaysJsonWithLengthZero)
{
    Owner owner;
    RawHttpClient client(owner.port);
    client.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(owner.waitForRequests(1));
    owner.delivered.first()->respond("401 Unauthorized", {});
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.received(), "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 0\r\n"
                                 "Connection: close\r\n\r\n");
}

TEST(LocalHttpConnection, EventsKeepTheConnectionOpenUntilTheLastOne)
{
    Owner owner;
    RawHttpClient client(owner.port);
    client.send("POST /mcp HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(owner.waitForRequests(1));
    LocalHTTPConnection *connection = owner.delivered.first();
    connection->beginEventStream();
    connection->sendEvent("{\"n\":1}", false);
    ASSERT_TRUE(client.waitForBytes("{\"n\":1}\n\n"));
    EXPECT_FALSE(client.isClosed());

    connection->sendEvent("{\"n\":2}", true);
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.received(), "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                                 "Connection: close\r\n\r\n"
                                 "event: message\ndata: {\"n\":1}\n\nevent: message\ndata: {\"n\":2}\n\n");
}

// Each of these never makes a whole request; the connection goes without an answer.
struct UnfinishedCase {
    const char *name;
    QByteArray bytes;
    bool clientCloses;
};

const UnfinishedCase unfinishedCases[] = {
    {"the peer closes before the blank line", "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n", true},
    {"the peer closes before the body is whole", "POST /mcp HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", true},
    {"the head grows past its bound", "GET / HTTP/1.1\r\nX-Pad: " + QByteArray(2'000, 'a'), false},
    {"a head past its bound arrives whole", "GET / HTTP/1.1\r\nX-Pad: " + QByteArray(2'000, 'a') + "\r\n\r\n", false},
    {"bare line feeds never end the head", "GET / HTTP/1.1\n" + QByteArray(2'000, '\n'), false},
};

TEST(LocalHttpConnection, DropsConnectionsThatNeverMakeARequest)
{
    for (const UnfinishedCase &each : unfinishedCases) {
        SCOPED_TRACE(each.name);
        Owner owner({.headBytes = 1'024});
        RawHttpClient client(owner.port);
        client.send(each.bytes);
        ASSERT_TRUE(owner.waitForAccepted(1));
        QPointer<LocalHTTPConnection> connection = owner.accepted.first();
        if (each.clientCloses)
            client.close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return connection.isNull(); }, RawHttpClient::patienceMs));
        EXPECT_TRUE(client.waitClosed());
        EXPECT_TRUE(client.received().isEmpty());
        EXPECT_TRUE(owner.requests.isEmpty());
    }
}

TEST(LocalHttpConnection, ARequestMustBeWholeWithinItsTimeButAHeldOneIsNeverTimed)
{
    Owner owner({.requestTime = 1s});
    RawHttpClient held(owner.port);
    held.send("POST /hook HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(owner.waitForRequests(1));

    // Opened after the held request arrived, so its limit runs out after the held one's would have.
    RawHttpClient slow(owner.port);
    slow.send("POST /hook HTTP/1.1\r\nContent-Length: 4\r\n\r\nab");
    ASSERT_TRUE(slow.waitClosed());
    EXPECT_TRUE(slow.received().isEmpty());
    EXPECT_EQ(owner.requests.size(), 1);

    ASSERT_FALSE(owner.delivered.first().isNull());
    owner.delivered.first()->respond("200 OK", "{}");
    ASSERT_TRUE(held.waitClosed());
    EXPECT_TRUE(held.received().endsWith("\r\n\r\n{}"));
}

TEST(LocalHttpConnection, RefusesNewcomersWhileTooManyWaitForTheirRequest)
{
    Owner owner({.waitingConnections = 3});
    std::vector<std::unique_ptr<RawHttpClient>> silent;
    for (int index = 0; index < 3; ++index) {
        silent.push_back(std::make_unique<RawHttpClient>(owner.port));
        ASSERT_TRUE(owner.waitForAccepted(index + 1));
    }

    RawHttpClient refused(owner.port);
    refused.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(refused.waitClosed());
    EXPECT_TRUE(refused.received().isEmpty());
    EXPECT_EQ(owner.accepted.size(), 3);

    // A connection whose request is whole no longer counts, even while its owner holds it.
    silent.front()->send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(owner.waitForRequests(1));
    RawHttpClient served(owner.port);
    served.send("GET /next HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(owner.waitForRequests(2));
    EXPECT_EQ(owner.requests.last().path, QStringLiteral("/next"));
}

TEST(LocalHttpConnection, TellsTheOwnerWhenThePeerLeavesAHeldConnection)
{
    Owner owner;
    RawHttpClient client(owner.port);
    client.send("POST /hook HTTP/1.1\r\n\r\nand bytes after the request");
    ASSERT_TRUE(owner.waitForRequests(1));
    QPointer<LocalHTTPConnection> connection = owner.delivered.first();
    QSignalSpy peerClosed(connection.data(), &LocalHTTPConnection::peerClosed);

    client.close();
    ASSERT_TRUE(peerClosed.wait(RawHttpClient::patienceMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return connection.isNull(); }, RawHttpClient::patienceMs));
}

TEST(LocalHttpConnection, ClosingTheListenerKeepsConnectionsItAccepted)
{
    Owner owner;
    RawHttpClient early(owner.port);
    early.send("POST /hook HTTP/1.1\r\n");
    ASSERT_TRUE(owner.waitForAccepted(1));
    owner.listener.close();

    early.send("\r\n");
    ASSERT_TRUE(owner.waitForRequests(1));
    owner.delivered.first()->respond("200 OK", "{}");
    EXPECT_TRUE(early.waitClosed());
    EXPECT_TRUE(early.received().startsWith("HTTP/1.1 200 OK"));

    RawHttpClient late(owner.port);
    EXPECT_TRUE(late.waitClosed());
}

} // namespace
