// An HTTP/1.1 server on 127.0.0.1 for tests: it records every request and answers from the
// handlers a test registers. Plain TCP by default, TLS with a self-signed certificate on request.
#pragma once

#include "support/SelfSignedCertificate.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

struct HttpRequest {
    QByteArray method;
    QByteArray path; // with the query, as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

class HeldAnswer;

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool closeWithoutAnswer = false; // drop the connection instead of answering
    bool neverAnswer = false; // keep the connection open and silent
    // Written as it stands in place of the formatted answer, for a head and body framed by the test
    // (wrongly, on purpose); the connection then stays open unless `closeAfterAnswer`.
    QByteArray rawAnswer;
    bool closeAfterAnswer = false;
    // Sends the answer one byte at a time, one each period, as a server that trickles.
    std::optional<std::chrono::milliseconds> bytePace;
    // Keeps the connection open and silent until the test releases the held answer, so that a test
    // decides the order in which answers arrive.
    std::shared_ptr<HeldAnswer> held;

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append(qMakePair(name, value)); }
    static HttpResponse json(const QByteArray &body, int status = 200);
};

// An answer made when its request arrives and sent when the test says. Released before its request
// arrived, it is sent at once on arrival.
class HeldAnswer
{
public:
    explicit HeldAnswer(HttpResponse response)
        : m_response(std::move(response))
    {
    }
    // Whether its request has arrived and waits for the answer.
    bool waiting() const { return bool(m_send) && !m_released; }
    void release();

private:
    friend class LoopbackHttpServer;
    HttpResponse m_response;
    std::function<void(const HttpResponse &)> m_send;
    bool m_released = false;
};

class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Serves TLS from now on, with a certificate made for 127.0.0.1. Call before the first request.
    void enableTls(CertificateNames names = CertificateNames::alternativeNames);
    QSslCertificate certificate() const { return m_certificate; }

    // Moves to a port chosen by the caller (0: any free one); false when it is taken, with the reason.
    bool listenOn(quint16 port, QString *error);

    // Stops taking connections, as a server that went down: connecting is refused. The address stays,
    // so listenOn(port()) brings the server back where it was.
    void stopListening();

    // http(s)://127.0.0.1:<port>
    QUrl url() const;
    quint16 port() const;

    // Answers `method` requests for `path` (the query is ignored when matching). Unmatched requests get 404.
    void handle(const QByteArray &method, const QByteArray &path, Handler handler);
    // Answers every request that no handler matches.
    void setFallback(Handler handler);

    QList<HttpRequest> requests() const { return m_requests; }
    int requestCount() const { return m_requests.size(); }

Q_SIGNALS:
    void requestReceived(const HttpRequest &request);

private:
    class Listener;
    struct Connection;

    void acceptSocket(QTcpSocket *socket);
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const HttpRequest &request);
    void reply(QTcpSocket *socket, const HttpResponse &response);
    void send(QTcpSocket *socket, const QByteArray &bytes, const HttpResponse &response);

    Listener *m_listener;
    bool m_tls = false;
    quint16 m_stoppedPort = 0;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QMap<QPair<QByteArray, QByteArray>, Handler> m_handlers;
    Handler m_fallback;
    QList<HttpRequest> m_requests;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};
