#pragma once

#include "api/HttpConnectionPool.h"
#include "api/HttpResponseReader.h"
#include "core/Async.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

class QTcpSocket;

// One HTTP/1.1 POST and its answer over a connection of a pool. The answer is read whole and framed
// exactly (HttpResponseReader), or there is none: the connection goes back to the pool only after an
// answer read to its last byte. A POST is not safe to repeat, so a request is sent again only where the
// server cannot have seen it: a reused connection that the server had closed meanwhile, or that failed
// before a byte of the request went out, is replaced by a new one once.
class HttpExchange : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QUrl url; // http or https
        HttpResponseReader::Fields fields; // besides Host and Content-Length, which the exchange sets
        QByteArray body;
    };

    struct Limits
    {
        // How long the exchange may go without a byte moving either way, connecting included.
        std::chrono::milliseconds idle;
        // How long it may take in all: a server that sends a byte now and then never lets `idle` pass.
        std::chrono::milliseconds whole;
        HttpResponseReader::Limits answer = {};
    };

    struct Answer
    {
        int status = 0;
        HttpResponseReader::Fields fields;
        QByteArray body;

        QByteArray field(QByteArrayView name) const { return HttpResponseReader::fieldIn(fields, name); }
    };

    enum class Failure {
        unavailable, // no whole answer: no connection, TLS refused, a limit passed, cancelled, the pool
                     // gone, or an answer cut short or framed wrongly
        tooLarge,    // the answer announced or sent a body over the limit
    };

    using Outcome = std::expected<Answer, Failure>;

    // Sends `request` and yields its answer, whatever its status.
    static QCoro::Task<Outcome> post(QPointer<HttpConnectionPool> pool, Request request, Limits limits,
                                     CancellationToken cancel = {});

private:
    HttpExchange(HttpConnectionPool *pool, Request request, Limits limits,
                 std::shared_ptr<std::optional<Outcome>> outcome);

    void begin();
    void attach(HttpConnectionPool::Lease lease);
    void send();
    void readAnswer();
    void connectionEnded();
    // Gives up the current connection, which took nothing of the request, for a new one.
    void replace();
    // Settles on what the reader has, once it knows; `nothingLeft`: no bytes came after the answer.
    void conclude(bool nothingLeft);
    void settle(Outcome outcome, bool keepConnection = false);
    void restartIdleTimer();

    QPointer<HttpConnectionPool> m_pool;
    Request m_request;
    Limits m_limits;
    std::shared_ptr<std::optional<Outcome>> m_outcome;
    QPointer<QTcpSocket> m_socket;
    bool m_reused = false;
    bool m_replaced = false;
    qint64 m_received = 0;
    qint64 m_sent = 0; // of the request, handed to the connection's system buffers
    HttpResponseReader m_reader;
    QTimer m_idleTimer;
    QTimer m_wholeTimer;
};
