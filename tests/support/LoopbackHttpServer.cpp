/*
 * Serves prepared HTTP/1.1 answers on the loopback address, in plain text or over TLS. The
 * listener hands a new connection to acceptSocket, readFrom collects its bytes in a buffer per
 * socket and cuts whole requests out of it, answer picks a handler by method and path, and reply
 * and send write the result. A response can also ask for no answer, a held one, a dropped
 * connection, raw bytes or a slow trickle. Requests arrive through Qt signals, so an event loop
 * must be running.
 */
#include "support/LoopbackHttpServer.h"

#include "support/SelfSignedCertificate.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

// Makes the socket itself instead of leaving it to QTcpServer, so that one listener can serve
// plain and TLS connections. The sockets are direct children of the owner, which is where
// stopListening looks for them.
class LoopbackHttpServer::Listener : public QTcpServer
{
public:
    explicit Listener(LoopbackHttpServer *owner)
        : QTcpServer(owner)
        , m_owner(owner)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!m_owner->m_tls) {
            auto *socket = new QTcpSocket(m_owner);
            socket->setSocketDescriptor(descriptor);
            m_owner->acceptSocket(socket);
            return;
        }
        auto *socket = new QSslSocket(m_owner);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_owner->m_certificate);
        socket->setPrivateKey(m_owner->m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        m_owner->acceptSocket(socket);
        // Comes last, so that the key and certificate are set and the signals connected before the
        // handshake begins.
        socket->startServerEncryption();
    }

private:
    LoopbackHttpServer *m_owner;
};

HttpResponse HttpResponse::json(const QByteArray &body, int status)
{
    HttpResponse response;
    response.status = status;
    response.addHeader("Content-Type", "application/json");
    response.body = body;
    return response;
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent)
    , m_listener(new Listener(this))
{
    // Port 0 lets the system pick a free port, so servers in tests that run side by side do not
    // collide.
    if (!m_listener->listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "The loopback server could not listen: " << m_listener->errorString().toStdString();
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

bool LoopbackHttpServer::listenOn(quint16 port, QString *error)
{
    // A QTcpServer that is already listening refuses to listen again, and the constructor has
    // started it.
    m_listener->close();
    if (m_listener->listen(QHostAddress::LocalHost, port))
        return true;
    *error = m_listener->errorString();
    return false;
}

void LoopbackHttpServer::enableTls(CertificateNames names)
{
    const SelfSignedCertificate made = makeLoopbackCertificate(names);
    m_certificate = made.certificate;
    m_key = made.key;
    // Read for each new connection and by url(), so TLS applies to connections accepted from now
    // on, and a URL taken earlier still says http.
    m_tls = true;
}

QUrl LoopbackHttpServer::url() const
{
    QUrl url;
    url.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

void LoopbackHttpServer::stopListening()
{
    // Must be read before close(), after which serverPort() gives 0. With it port() and url() go
    // on naming the address where the server was.
    m_stoppedPort = m_listener->serverPort();
    m_listener->close();
    // A client would otherwise go on sending over the connections it keeps alive.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        socket->abort();
}

quint16 LoopbackHttpServer::port() const
{
    return m_listener->isListening() ? m_listener->serverPort() : m_stoppedPort;
}

void LoopbackHttpServer::handle(const QByteArray &method, const QByteArray &path, Handler handler)
{
    // The lookup in answer uses upper case too, so "get" and "GET" meet. The path must be given
    // without a query, because answer cuts that off before it looks.
    m_handlers.insert({method.toUpper(), path}, std::move(handler));
}

void LoopbackHttpServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

void LoopbackHttpServer::acceptSocket(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        // The socket is still emitting this signal, so it may not be deleted on the spot.
        socket->deleteLater();
    });
}

void LoopbackHttpServer::readFrom(QTcpSocket *socket)
{
    // The buffer outlives this call: a request may arrive in pieces, and the rest is added at the
    // next readyRead.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A client may send several requests on one kept-alive connection.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return at the end of each line, which the
        // trimming below takes off.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        HttpRequest request;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() < 2) {
            socket->abort();
            return;
        }
        request.method = requestLine.at(0);
        request.path = requestLine.at(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's own bytes. With headerEnd 60 and a length of 10, the request
        // is whole once 74 bytes are there; until then it stays in the buffer.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        answer(socket, request);
        // Answering may have dropped the connection and its buffer entry, and then the reference
        // above must not be used again.
        if (!m_buffers.contains(socket))
            return;
    }
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const HttpRequest &request)
{
    // Recorded before a handler is chosen, so requests that get a 404 or no answer are listed too.
    m_requests.append(request);
    Q_EMIT requestReceived(request);

    QByteArray path = request.path;
    if (const qsizetype query = path.indexOf('?'); query >= 0)
        path.truncate(query);
    HttpResponse response;
    if (const auto handler = m_handlers.constFind({request.method.toUpper(), path}); handler != m_handlers.cend())
        response = (*handler)(request);
    else if (m_fallback)
        response = m_fallback(request);
    else
        response.status = 404;

    if (response.neverAnswer)
        return;
    if (response.held) {
        // The release may come long after this call, when the client or the server is gone; the
        // guarded pointers then turn it into nothing.
        const QPointer<QTcpSocket> target(socket);
        const std::shared_ptr<HeldAnswer> held = response.held;
        held->m_send = [server = QPointer<LoopbackHttpServer>(this), target](const HttpResponse &later) {
            if (server && target)
                server->reply(target, later);
        };
        // The answer may be released before or after this point. If before, release() found no
        // m_send and the answer goes out here; if after, release() sends it through m_send.
        if (held->m_released)
            reply(socket, held->m_response);
        return;
    }
    reply(socket, response);
}

void HeldAnswer::release()
{
    if (m_released)
        return;
    m_released = true;
    if (m_send)
        m_send(m_response);
}

void LoopbackHttpServer::reply(QTcpSocket *socket, const HttpResponse &response)
{
    if (response.closeWithoutAnswer) {
        m_buffers.remove(socket);
        socket->abort();
        return;
    }
    if (!response.rawAnswer.isEmpty()) {
        send(socket, response.rawAnswer, response);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : std::as_const(response.headers)) {
        // A length set by the handler is kept even if it does not match the body; otherwise the
        // real size is added.
        hasLength = hasLength || name.toLower() == "content-length";
        head += name + ": " + value + "\r\n";
    }
    if (!hasLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    send(socket, head + "\r\n" + response.body, response);
}

void LoopbackHttpServer::send(QTcpSocket *socket, const QByteArray &bytes, const HttpResponse &response)
{
    const bool close = response.closeAfterAnswer;
    if (!response.bytePace) {
        socket->write(bytes);
        if (close)
            socket->disconnectFromHost();
        return;
    }
    // The timer belongs to the socket, so it stops when the client goes.
    auto *timer = new QTimer(socket);
    // Shared, because the count must last from one tick to the next. Three bytes take three ticks,
    // and the third stops the timer. There must be at least one byte to send, which reply ensures.
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, bytes, sent, close] {
        socket->write(bytes.sliced((*sent)++, 1));
        if (*sent < bytes.size())
            return;
        timer->stop();
        if (close)
            socket->disconnectFromHost();
    });
    timer->start(*response.bytePace);
}

#include "support/moc_LoopbackHttpServer.cpp"
