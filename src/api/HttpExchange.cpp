#include "api/HttpExchange.h"

#include "core/Logging.h"

#include <QElapsedTimer>
#include <QSslSocket>

#include <algorithm>

namespace {

bool isWebScheme(const QUrl &url)
{
    return (url.scheme() == QLatin1StringView("http") || url.scheme() == QLatin1StringView("https"))
        && !url.host().isEmpty();
}

// A CR, LF or NUL in a value would end the field early and let the rest pass for fields of its own.
bool isSafeFieldValue(QByteArrayView value)
{
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

QByteArray requestTarget(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    return target;
}

// The address as a log names it: no query, which may carry a code or a key, and no user part.
QString loggedAddress(const QUrl &url)
{
    return forLog(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toDisplayString());
}

QByteArray hostField(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == QLatin1StringView("https") ? 443 : 80;
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());
    return host;
}

} // namespace

QCoro::Task<HttpExchange::Outcome> HttpExchange::post(QPointer<HttpConnectionPool> pool, Request request,
                                                      Limits limits, CancellationToken cancel)
{
    const bool safe = std::all_of(request.fields.cbegin(), request.fields.cend(),
                                  [](const auto &field) { return isSafeFieldValue(field.second); });
    const QString address = loggedAddress(request.url);
    if (!pool || cancel.isCancelled() || !isWebScheme(request.url) || !safe) {
        qCDebug(lcApi) << "POST" << address << "not sent";
        co_return std::unexpected(Failure::unavailable);
    }

    QElapsedTimer clock;
    clock.start();
    const qsizetype sentBytes = request.body.size();
    const auto outcome = std::make_shared<std::optional<Outcome>>();
    // A child of the pool, so that it ends with it; it deletes itself once settled.
    auto *exchange = new HttpExchange(pool, std::move(request), limits, outcome);
    // Used as a one-shot latch.
    const CancellationToken ended;
    QObject::connect(exchange, &QObject::destroyed, [ended] { ended.cancel(); });
    exchange->begin();
    cancel.onCancel(exchange, [exchange] { exchange->settle(std::unexpected(Failure::unavailable)); });
    co_await ended.cancelled();
    Outcome settled = outcome->value_or(std::unexpected(Failure::unavailable));
    if (settled)
        qCDebug(lcApi).nospace() << "POST " << address << " (" << sentBytes << " bytes): status " << settled->status
                                 << ", " << settled->body.size() << " bytes in " << clock.elapsed() << " ms";
    else
        qCDebug(lcApi).nospace() << "POST " << address << " (" << sentBytes << " bytes): "
                                 << (settled.error() == Failure::tooLarge ? "answer too large" : "no answer") << " after "
                                 << clock.elapsed() << " ms";
    co_return settled;
}

HttpExchange::HttpExchange(HttpConnectionPool *pool, Request request, Limits limits,
                           std::shared_ptr<std::optional<Outcome>> outcome)
    : QObject(pool)
    , m_pool(pool)
    , m_request(std::move(request))
    , m_limits(limits)
    , m_outcome(std::move(outcome))
    , m_reader(limits.answer)
{
    m_idleTimer.setSingleShot(true);
    m_wholeTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { settle(std::unexpected(Failure::unavailable)); });
    connect(&m_wholeTimer, &QTimer::timeout, this, [this] { settle(std::unexpected(Failure::unavailable)); });
}

void HttpExchange::begin()
{
    m_wholeTimer.start(m_limits.whole);
    attach(m_pool->acquire(m_request.url));
}

void HttpExchange::attach(HttpConnectionPool::Lease lease)
{
    m_socket = lease.socket;
    m_reused = lease.reused;
    m_received = 0;
    m_sent = 0;
    m_reader = HttpResponseReader(m_limits.answer);
    QTcpSocket *socket = lease.socket;
    connect(socket, &QTcpSocket::readyRead, this, &HttpExchange::readAnswer);
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) {
        m_sent += bytes;
        restartIdleTimer();
    });
    connect(socket, &QTcpSocket::connected, this, &HttpExchange::restartIdleTimer);
    connect(socket, &QTcpSocket::disconnected, this, &HttpExchange::connectionEnded);
    connect(socket, &QTcpSocket::errorOccurred, this, &HttpExchange::connectionEnded);
    restartIdleTimer();
    if (lease.reused) {
        // A kept connection that the server closed meanwhile (or that has something to say, which no
        // idle connection has) takes no request: it goes, before a byte of this one is sent.
        if (!HttpConnectionPool::isStillOpen(socket)) {
            replace();
            return;
        }
        send();
        return;
    }
    if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
        connect(tls, &QSslSocket::encrypted, this, [this, tls] {
            if (!HttpConnectionPool::certificateNamesHost(tls->peerCertificate(), m_request.url.host())) {
                settle(std::unexpected(Failure::unavailable));
                return;
            }
            send();
        });
    } else {
        connect(socket, &QTcpSocket::connected, this, &HttpExchange::send);
    }
    // Only now: a connection may fail at once, inside the call.
    HttpConnectionPool::startConnecting(socket, m_request.url);
}

void HttpExchange::send()
{
    restartIdleTimer();
    QByteArray head = "POST " + requestTarget(m_request.url) + " HTTP/1.1\r\nHost: " + hostField(m_request.url) + "\r\n";
    for (const auto &[name, value] : std::as_const(m_request.fields))
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n\r\n";
    m_socket->write(head + m_request.body);
}

void HttpExchange::readAnswer()
{
    if (m_outcome->has_value() || !m_socket)
        return;
    restartIdleTimer();
    const QByteArray bytes = m_socket->readAll();
    m_received += bytes.size();
    const qsizetype taken = m_reader.feed(bytes);
    conclude(taken == bytes.size());
}

void HttpExchange::connectionEnded()
{
    if (m_outcome->has_value() || !m_socket)
        return;
    // The last bytes may still wait in the socket's buffer.
    if (m_socket->bytesAvailable() > 0) {
        readAnswer();
        if (m_outcome->has_value())
            return;
    }
    // A kept connection that failed before any of the request went out: the server never saw it, and
    // one new connection gets it instead. Once a byte has gone the server may have read and acted on
    // it; a POST is not safe to repeat, so the exchange fails rather than send it twice.
    if (m_reused && m_sent == 0 && !m_replaced && m_pool) {
        replace();
        return;
    }
    m_reader.close();
    conclude(true);
}

void HttpExchange::replace()
{
    m_replaced = true;
    QTcpSocket *stale = m_socket;
    stale->disconnect(this);
    stale->abort();
    stale->deleteLater();
    attach(m_pool->acquire(m_request.url));
}

void HttpExchange::conclude(bool nothingLeft)
{
    switch (m_reader.state()) {
    case HttpResponseReader::State::reading:
        return;
    case HttpResponseReader::State::complete:
        settle(Answer{m_reader.status(), m_reader.fields(), m_reader.takeBody()}, m_reader.keepAlive() && nothingLeft);
        return;
    case HttpResponseReader::State::bodyTooLarge:
        settle(std::unexpected(Failure::tooLarge));
        return;
    case HttpResponseReader::State::malformed:
    case HttpResponseReader::State::headTooLarge:
    case HttpResponseReader::State::cutShort:
        settle(std::unexpected(Failure::unavailable));
        return;
    }
}

void HttpExchange::settle(Outcome outcome, bool keepConnection)
{
    if (m_outcome->has_value())
        return;
    *m_outcome = std::move(outcome);
    m_idleTimer.stop();
    m_wholeTimer.stop();
    if (QTcpSocket *socket = m_socket) {
        socket->disconnect(this);
        if (keepConnection && m_pool) {
            m_pool->keep(m_request.url, socket);
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    deleteLater();
}

void HttpExchange::restartIdleTimer()
{
    if (!m_outcome->has_value())
        m_idleTimer.start(m_limits.idle);
}

#include "moc_HttpExchange.cpp"
