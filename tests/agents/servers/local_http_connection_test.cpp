#include "agents/servers/LocalHTTPConnection.h"
#include "agents/servers/LocalHTTPListener.h"

#include "RawHttpClient.h"
#include "support/Eventually.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>

using namespace std::chrono_literals;

namespace {

const QString token = QStringLiteral("0123456789abcdef");
const QByteArray authorization = bearer(token);

// Limits that never run out while a test runs, so that only the one a test shortens can end a
// connection.
constexpr LocalHTTP::Limits patient{.firstByteTime = 1h, .headTime = 1h, .requestTime = 1h};

// A listener whose owner keeps every request and every connection, and answers only when told.
class Owner {
public:
    explicit Owner(LocalHTTP::Limits limits = {})
        : listener(token, limits)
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
        return eventually([&] { return requests.size() >= count; });
    }
    bool waitForAccepted(qsizetype count)
    {
        return eventually([&] { return accepted.size() >= count; });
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
    client.send("st: 127.0.0.1\r\n" + authorization + "\r\nContent-Length: 5\r\n\r\nhe");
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
    {"the peer closes before the body is whole",
     "POST /mcp HTTP/1.1\r\n" + authorization + "\r\nContent-Length: 9\r\n\r\nabc", true},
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
        EXPECT_TRUE(eventually([&] { return connection.isNull(); }));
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
    slow.send("POST /hook HTTP/1.1\r\n" + authorization + "\r\nContent-Length: 4\r\n\r\nab");
    ASSERT_TRUE(slow.waitClosed());
    EXPECT_TRUE(slow.received().isEmpty());
    EXPECT_EQ(owner.requests.size(), 1);

    ASSERT_FALSE(owner.delivered.first().isNull());
    owner.delivered.first()->respond("200 OK", "{}");
    ASSERT_TRUE(held.waitClosed());
    EXPECT_TRUE(held.received().endsWith("\r\n\r\n{}"));
}

// Each wait ends a connection that has not got past it; the others are too long to matter here.
struct WaitCase {
    const char *name;
    LocalHTTP::Limits limits;
    QByteArray bytes;
};

const WaitCase waitCases[] = {
    {"nothing comes after connecting", {.firstByteTime = 50ms, .headTime = 1h, .requestTime = 1h}, {}},
    {"the head never ends", {.firstByteTime = 1h, .headTime = 50ms, .requestTime = 1h}, "POST /mcp HTTP/1.1\r\n"},
    {"an agent's body never ends",
     {.firstByteTime = 1h, .headTime = 1h, .requestTime = 50ms},
     "POST /mcp HTTP/1.1\r\n" + authorization + "\r\nContent-Length: 4\r\n\r\nab"},
};

TEST(LocalHttpConnection, EachWaitEndsAConnectionThatDoesNotGetPastIt)
{
    for (const WaitCase &each : waitCases) {
        SCOPED_TRACE(each.name);
        Owner owner(each.limits);
        RawHttpClient client(owner.port);
        ASSERT_TRUE(client.waitConnected());
        if (!each.bytes.isEmpty())
            client.send(each.bytes);
        ASSERT_TRUE(client.waitClosed());
        EXPECT_TRUE(client.received().isEmpty());
        EXPECT_TRUE(owner.requests.isEmpty());
    }
}

// A stranger's body would only be refused, so it is neither awaited nor kept.
TEST(LocalHttpConnection, HandsOverAHeadWithoutTheTokenAtOnceAndWithoutItsBody)
{
    Owner owner(patient);
    RawHttpClient client(owner.port);
    client.send("POST /mcp HTTP/1.1\r\nAuthorization: Bearer guess\r\nContent-Length: 100\r\n\r\nabc");
    ASSERT_TRUE(owner.waitForRequests(1));
    EXPECT_EQ(owner.requests.first().path, QStringLiteral("/mcp"));
    EXPECT_EQ(owner.requests.first().headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer guess"));
    EXPECT_TRUE(owner.requests.first().body.isEmpty());
}

TEST(LocalHttpConnection, DropsTheOldestStrangerForANewcomerButNeverAnAgent)
{
    LocalHTTP::Limits limits = patient;
    limits.waitingConnections = 3;
    Owner owner(limits);
    // An agent whose body is still on its way holds no stranger's slot.
    RawHttpClient agent(owner.port);
    agent.send("POST /mcp HTTP/1.1\r\n" + authorization + "\r\nContent-Length: 4\r\n\r\nab");
    ASSERT_TRUE(owner.waitForAccepted(1));
    std::vector<std::unique_ptr<RawHttpClient>> strangers;
    for (int index = 0; index < 3; ++index) {
        strangers.push_back(std::make_unique<RawHttpClient>(owner.port));
        strangers.back()->send("GET / HTTP/1.1\r\n");
        ASSERT_TRUE(owner.waitForAccepted(index + 2));
    }

    RawHttpClient newcomer(owner.port);
    newcomer.send("GET /next HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(owner.waitForRequests(1));
    EXPECT_EQ(owner.requests.last().path, QStringLiteral("/next"));
    ASSERT_TRUE(strangers.front()->waitClosed());
    EXPECT_TRUE(strangers.front()->received().isEmpty());
    EXPECT_FALSE(owner.accepted.at(0).isNull());
    EXPECT_FALSE(owner.accepted.at(2).isNull());
    EXPECT_FALSE(owner.accepted.at(3).isNull());

    agent.send("cd");
    ASSERT_TRUE(owner.waitForRequests(2));
    EXPECT_EQ(owner.requests.last().body, "abcd");
}

// Opening this many sockets in one process may need more than a default of 1,024 descriptors;
// the allowance is given back afterwards.
class DescriptorAllowance {
public:
    explicit DescriptorAllowance(rlim_t wanted)
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        rlimit raised = m_saved;
        if (raised.rlim_cur < wanted)
            raised.rlim_cur = std::min(wanted, raised.rlim_max);
        m_granted = ::setrlimit(RLIMIT_NOFILE, &raised) == 0 && raised.rlim_cur >= wanted;
    }
    ~DescriptorAllowance() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    explicit operator bool() const { return m_granted; }

private:
    rlimit m_saved{};
    bool m_granted = false;
};

// Peers that connect, send one byte and then nothing, and come back as soon as they are
// dropped: the cheapest way for any local process to fill a listener's slots. Fewer connect at
// once than the listener's backlog holds, so that no attempt waits for the system to try it
// again; they stop coming back once `attempts` connections have been opened in all.
class SlowCrowd {
public:
    SlowCrowd(quint16 port, int size, int attempts)
        : m_port(port)
        , m_size(size)
        , m_attempts(attempts)
    {
        fill();
    }

private:
    static constexpr int connectingAtOnce = 16;

    void fill()
    {
        while (m_members < m_size && m_connecting < connectingAtOnce && m_attempts > 0)
            join();
    }

    void join()
    {
        --m_attempts;
        ++m_members;
        ++m_connecting;
        auto *peer = new QTcpSocket(&m_peers);
        auto connecting = std::make_shared<bool>(true);
        QObject::connect(peer, &QTcpSocket::connected, &m_peers, [this, peer, connecting] {
            *connecting = false;
            --m_connecting;
            peer->write("P");
            fill();
        });
        QObject::connect(peer, &QTcpSocket::stateChanged, &m_peers,
                         [this, peer, connecting](QAbstractSocket::SocketState state) {
                             if (state != QAbstractSocket::UnconnectedState)
                                 return;
                             peer->disconnect(&m_peers);
                             peer->deleteLater();
                             m_connecting -= *connecting ? 1 : 0;
                             --m_members;
                             // Later rather than from within the failing attempt, which may fail again at once.
                             QTimer::singleShot(0, &m_peers, [this] { fill(); });
                         });
        peer->connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
    }

    quint16 m_port;
    int m_size;
    int m_attempts;
    int m_members = 0;
    int m_connecting = 0;
    // The peers' parent and the context of their connections, which go before the peers do.
    QObject m_peers;
};

TEST(LocalHttpConnection, AnAgentGetsThroughWhileAThousandSlowConnectionsAreHeld)
{
    constexpr int crowdSize = 1'000;
    // The crowd's sockets, the listener's side of up to 256 of them, and the test's own.
    const DescriptorAllowance allowance(2'048);
    if (!allowance)
        GTEST_SKIP() << "this process may not open 2,048 descriptors";
    Owner owner;
    QObject::connect(&owner.listener, &LocalHTTPListener::connectionAccepted, [](LocalHTTPConnection *connection) {
        QObject::connect(connection, &LocalHTTPConnection::requestReceived, connection,
                         [connection](const LocalHTTP::Request &) { connection->respond("200 OK", "{}"); });
    });
    const SlowCrowd crowd(owner.port, crowdSize, 40 * crowdSize);
    // A thousand connections are bulk work for a loaded machine: a longer safety net than one event's.
    ASSERT_TRUE(turnEventLoopUntil([&] { return owner.accepted.size() >= crowdSize; }, 5 * eventLimit));

    RawHttpClient agent(owner.port);
    agent.sendOnceConnected(httpRequest("POST", "/mcp", owner.port, "{}", {authorization}));
    ASSERT_TRUE(turnEventLoopUntil([&] { return agent.isClosed(); }));
    EXPECT_TRUE(agent.received().startsWith("HTTP/1.1 200 OK\r\n")) << agent.received().toStdString();
    EXPECT_TRUE(agent.received().endsWith("\r\n\r\n{}"));
    ASSERT_EQ(owner.requests.size(), 1);
    EXPECT_EQ(owner.requests.first().body, "{}");
}

// The descriptors this process holds now.
int descriptorsInUse()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// A soft limit of exactly `wanted` descriptors while it lives, as a program that never raised its
// own has.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t wanted)
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0 || m_saved.rlim_max < wanted)
            return;
        rlimit set = m_saved;
        set.rlim_cur = wanted;
        m_set = ::setrlimit(RLIMIT_NOFILE, &set) == 0;
    }
    ~DescriptorLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    explicit operator bool() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
};

// An agent, a process of its own, connects and writes its whole request at once, then reads the
// answer until the server closes; on a thread of its own, so that the event loop here goes on.
std::future<QByteArray> agentRequest(quint16 port, QByteArray request)
{
    return std::async(std::launch::async, [port, request] {
        QByteArray answer;
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            return answer;
        // A safety net, not a measure: the answer comes as soon as the server writes it.
        timeval patience{std::chrono::duration_cast<std::chrono::seconds>(eventLimit).count(), 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::write(descriptor, request.constData(), size_t(request.size())) == request.size()) {
            char buffer[4096];
            for (ssize_t got = 0; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
                answer.append(buffer, got);
        }
        ::close(descriptor);
        return answer;
    });
}

TEST(LocalHttpConnection, StrangersOfAllListenersShareTheirSlotsAndLeaveDescriptorsFree)
{
    // Many tabs, each with its listener, and a crowd at each that holds far more connections than
    // the process could answer with a descriptor of its own: there is room for the crowd's sockets,
    // the shared slots and the reserve, not for one listener's side of every crowd member.
    constexpr int listeners = 10;
    constexpr int crowdSize = 200;
    const DescriptorLimit limit(rlim_t(descriptorsInUse() + listeners * crowdSize + 700));
    if (!limit)
        GTEST_SKIP() << "this process may not open enough descriptors";
    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<std::unique_ptr<SlowCrowd>> crowds;
    for (int index = 0; index < listeners; ++index) {
        owners.push_back(std::make_unique<Owner>());
        ASSERT_NE(owners.back()->port, 0);
        QObject::connect(&owners.back()->listener, &LocalHTTPListener::connectionAccepted, [](LocalHTTPConnection *connection) {
            QObject::connect(connection, &LocalHTTPConnection::requestReceived, connection,
                             [connection](const LocalHTTP::Request &) { connection->respond("200 OK", "{}"); });
        });
        crowds.push_back(std::make_unique<SlowCrowd>(owners.back()->port, crowdSize, 4 * crowdSize));
    }
    ASSERT_TRUE(turnEventLoopUntil([&] {
        return std::all_of(owners.cbegin(), owners.cend(), [](const auto &owner) { return owner->accepted.size() >= crowdSize; });
    }));
    qsizetype strangers = 0;
    for (const auto &owner : owners)
        strangers += std::count_if(owner->accepted.cbegin(), owner->accepted.cend(),
                                   [](const QPointer<LocalHTTPConnection> &connection) { return connection && connection->isStranger(); });
    EXPECT_LE(strangers, LocalHTTP::Limits().waitingConnections);

    // A tab opened now still gets its listener, and agents get through to the old and the new.
    Owner late;
    ASSERT_NE(late.port, 0);
    QObject::connect(&late.listener, &LocalHTTPListener::connectionAccepted, [](LocalHTTPConnection *connection) {
        QObject::connect(connection, &LocalHTTPConnection::requestReceived, connection,
                         [connection](const LocalHTTP::Request &) { connection->respond("200 OK", "{}"); });
    });
    for (Owner *owner : {owners.front().get(), &late}) {
        std::future<QByteArray> answer = agentRequest(owner->port, httpRequest("POST", "/mcp", owner->port, "{}", {authorization}));
        ASSERT_TRUE(turnEventLoopUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
        const QByteArray received = answer.get();
        EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\n")) << received.toStdString();
    }
}

TEST(LocalHttpConnection, RaisesTheSoftDescriptorLimitToTheHardOne)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max < 64)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    const DescriptorLimit low(before.rlim_max / 2);
    ASSERT_TRUE(low);
    LocalHTTP::raiseDescriptorLimit();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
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
    ASSERT_TRUE(caught(peerClosed));
    EXPECT_TRUE(eventually([&] { return connection.isNull(); }));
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
