#include "api/ConnectClient.h"
#include "api/HttpExchange.h"
#include "api/RemoteMethods.h"
#include "support/RunTask.h"
#include "support/ServerErrors.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using mirelo::v1::ListRepositoriesRequest;
using mirelo::v1::ListRepositoriesResponse;
using Listed = std::expected<ListRepositoriesResponse, ServerError>;

// A loopback server that answers each request with the next answer a test wrote by hand, byte for byte.
class ScriptedServer
{
public:
    struct Answer
    {
        QByteArray bytes;
        bool close = false; // close the connection after the answer
    };

    ScriptedServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void answer(QList<Answer> answers) { m_answers += answers; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/rpc").arg(m_server.serverPort())); }
    int connections() const { return m_connections; }
    // Closes every connection at once, as a server does with those it stops keeping.
    void closeConnections()
    {
        for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
            socket->disconnectFromHost();
    }
    int requests() const { return m_requests; }
    // Called once each request is in, before its answer.
    std::function<void()> onRequest;

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const qsizetype lengthAt = buffer.toLower().indexOf("content-length:");
        const qsizetype length = lengthAt < 0 ? 0 : buffer.mid(lengthAt + 15, buffer.indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        buffer.remove(0, headEnd + 4 + length);
        ++m_requests;
        if (onRequest)
            onRequest();
        if (m_answers.isEmpty())
            return;
        const Answer next = m_answers.takeFirst();
        socket->write(next.bytes);
        if (next.close)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QList<Answer> m_answers;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    int m_connections = 0;
    int m_requests = 0;
};

ListRepositoriesResponse repositories(int count)
{
    ListRepositoriesResponse response;
    for (int i = 0; i < count; ++i)
        response.add_repositories()->set_id("repo-" + std::to_string(i));
    return response;
}

QByteArray bytesOf(const ListRepositoriesResponse &response)
{
    return QByteArray::fromStdString(response.SerializeAsString());
}

QByteArray chunk(QByteArrayView data, QByteArrayView extension = {})
{
    return QByteArray::number(data.size(), 16) + extension.toByteArray() + "\r\n" + data.toByteArray() + "\r\n";
}

const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: application/proto\r\nTransfer-Encoding: chunked\r\n\r\n";

class AnswerFramingTest : public ::testing::Test
{
protected:
    Listed call(HttpConnectionPool *pool = nullptr)
    {
        const ConnectClient client(server.url(), pool ? pool : &session);
        auto calling = client.call<ListRepositoriesResponse>(QStringLiteral("ListRepositories"), ListRepositoriesRequest(),
                                                             QStringLiteral("t"), QStringLiteral("mirelo.v1.ConnectionService"));
        return runTask(std::move(calling));
    }

    ScriptedServer server;
    HttpConnectionPool session;
};

// Qt's own reader took a chunk-size line it could not read for the last chunk, and a message cut at a
// chunk boundary for the whole answer.
TEST_F(AnswerFramingTest, AGarbledChunkSizeIsUnavailableNeverAPartialMessage)
{
    const QByteArray whole = bytesOf(repositories(60));
    const QByteArray half = bytesOf(repositories(30));
    ASSERT_TRUE(whole.startsWith(half));
    server.answer({{chunkedHead + chunk(half) + "zz\r\n\r\n" + chunk(whole.sliced(half.size())) + "0\r\n\r\n"}});
    EXPECT_EQ(errorOf(call()), ServerError::unavailable());
}

TEST_F(AnswerFramingTest, OnlyAnAnswerThatEndsAsItsFramingSaysIsTaken)
{
    const QByteArray whole = bytesOf(repositories(60));
    const QByteArray half = bytesOf(repositories(30));
    const QByteArray rest = whole.sliced(half.size());
    const QByteArray sizedHead = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(whole.size()) + "\r\n\r\n";
    struct Case
    {
        const char *name;
        ScriptedServer::Answer answer;
        bool taken;
    };
    const Case cases[] = {
        {"chunks with extensions and trailers",
         {chunkedHead + chunk(half, ";part=1") + chunk(rest, " ; part=2") + "0;done\r\nChecksum: 1\r\n\r\n"}, true},
        {"a whole Content-Length, then the close", {sizedHead + whole, true}, true},
        {"a body cut short of its Content-Length", {sizedHead + half, true}, false},
        {"no last chunk before the close", {chunkedHead + chunk(half) + chunk(rest), true}, false},
        {"trailers cut short", {chunkedHead + chunk(whole) + "0\r\nChecksum: 1\r\n", true}, false},
        {"no CRLF after a chunk", {chunkedHead + chunk(half).chopped(2) + chunk(rest) + "0\r\n\r\n"}, false},
        {"a body that ends with the close", {"HTTP/1.1 200 OK\r\n\r\n" + whole, true}, false},
        {"a head over its bound", {"HTTP/1.1 200 OK\r\nX-Padding: " + QByteArray(100 * 1024, 'a') + "\r\n" + sizedHead.sliced(17) + whole}, false},
    };
    for (const Case &c : cases) {
        server.answer({c.answer});
        const Listed listed = call();
        if (c.taken) {
            ASSERT_TRUE(listed.has_value()) << c.name;
            EXPECT_EQ(listed->repositories_size(), 60) << c.name;
        } else {
            EXPECT_EQ(errorOf(listed), ServerError::unavailable()) << c.name;
        }
    }
}

TEST_F(AnswerFramingTest, ReusesAConnectionOnlyAfterAnAnswerReadWhole)
{
    const QByteArray whole = bytesOf(repositories(2));
    const QByteArray sized = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(whole.size()) + "\r\n\r\n" + whole;
    server.answer({{sized}, {sized}});
    EXPECT_TRUE(call().has_value());
    EXPECT_TRUE(call().has_value());
    EXPECT_EQ(server.requests(), 2);
    EXPECT_EQ(server.connections(), 1) << "the second call went over the first one's connection";

    // The connection stays open after the broken answer; the next call must not read on from there.
    server.answer({{chunkedHead + chunk(whole) + "zz\r\n"}, {sized}});
    EXPECT_EQ(errorOf(call()), ServerError::unavailable());
    EXPECT_TRUE(call().has_value());
    EXPECT_EQ(server.connections(), 2);

    const QByteArray closing = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(whole.size()) + "\r\n\r\n" + whole;
    server.answer({{closing}, {sized}});
    EXPECT_TRUE(call().has_value());
    EXPECT_TRUE(call().has_value());
    EXPECT_EQ(server.connections(), 3) << "not after the server said it would close";
    EXPECT_EQ(session.idleCount(), 1);
}

// A kept connection that the server closed before the request went out on it: the request goes on a
// new connection instead, and the server gets it once.
TEST_F(AnswerFramingTest, ARequestGoesOnANewConnectionWhenTheKeptOneClosedBeforeIt)
{
    const QByteArray whole = bytesOf(repositories(2));
    const QByteArray sized = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(whole.size()) + "\r\n\r\n" + whole;
    server.answer({{sized}, {sized}});
    EXPECT_TRUE(call().has_value());
    ASSERT_EQ(session.idleCount(), 1);
    // Closed before the pool could hear of it: the exchange starts on the kept connection at once.
    server.closeConnections();
    const HttpExchange::Outcome posted = runTask(HttpExchange::post(&session, {server.url(), {}, "request"},
                                                                    {.idle = std::chrono::seconds(60), .whole = std::chrono::seconds(60)}));
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(posted->body, whole);
    EXPECT_EQ(server.requests(), 2);
    EXPECT_EQ(server.connections(), 2);
}

// A server that closes a kept connection after it read the request may have acted on it: a call is not
// safe to repeat, so it ends unavailable rather than reach the server twice.
TEST_F(AnswerFramingTest, ARequestTheServerReadIsNeverSentAgain)
{
    const QByteArray whole = bytesOf(repositories(2));
    const QByteArray sized = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(whole.size()) + "\r\n\r\n" + whole;
    server.answer({{sized}, {{}, true}, {sized}});
    EXPECT_TRUE(call().has_value());
    EXPECT_EQ(errorOf(call()), ServerError::unavailable());
    EXPECT_EQ(server.requests(), 2) << "the request went out once";
    EXPECT_TRUE(call().has_value()) << "the next call takes a new connection";
    EXPECT_EQ(server.requests(), 3);
    EXPECT_EQ(server.connections(), 2);

    HttpConnectionPool fresh;
    server.answer({{{}, true}, {sized}});
    EXPECT_EQ(errorOf(call(&fresh)), ServerError::unavailable());
    EXPECT_EQ(server.requests(), 4);
}

TEST_F(AnswerFramingTest, ACallEndsUnavailableWhenItsSessionGoes)
{
    auto owned = std::make_unique<HttpConnectionPool>();
    const ConnectClient client(server.url(), owned.get());
    auto calling = client.call<ListRepositoriesResponse>(QStringLiteral("ListRepositories"), ListRepositoriesRequest(),
                                                         QStringLiteral("t"), QStringLiteral("mirelo.v1.ConnectionService"));
    // The server takes the request and never answers; the session goes meanwhile.
    server.onRequest = [&owned] { owned.reset(); };
    EXPECT_EQ(errorOf(runTask(std::move(calling))), ServerError::unavailable());
    EXPECT_FALSE(owned);
}

} // namespace
