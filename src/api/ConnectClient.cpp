/*
 * Runs a call as three awaited steps: encode the request on a pool thread, post it through
 * HttpExchange, then unpack and decode the reply on a pool thread. A failure at any step ends the
 * call with an Answer whose message is null, which is what typed() tests. The coroutine takes its
 * arguments by value, so its frame holds what it needs across suspensions even if the caller's
 * ConnectClient is gone.
 */
#include "api/ConnectClient.h"

#include "api/HttpExchange.h"
#include "api/MessageCodec.h"
#include "api/ResponseBody.h"
#include "api/UrlPath.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrentRun>

#include <google/protobuf/message_lite.h>

ConnectClient::ConnectClient(QUrl baseURL, HttpConnectionPool *session, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds callLimit)
    : m_baseURL(std::move(baseURL))
    , m_session(session)
    , m_timeout(timeout)
    , m_callLimit(callLimit)
{
}

QUrl ConnectClient::methodURL(const QUrl &baseURL, const QString &service, const QString &method)
{
    return urlUnder(baseURL, service + u'/' + method);
}

QCoro::Task<ConnectClient::Answer> ConnectClient::exchange(ConnectClient client, QString service, QString method,
                                                          std::shared_ptr<const google::protobuf::MessageLite> request,
                                                          MessagePtr response, QString token, CancellationToken cancel)
{
    // Large requests (a review's whole diff) are encoded away from the main thread.
    // The futures are named first: g++ 12 destroys a temporary of a co_await expression twice.
    QFuture<std::optional<QByteArray>> encoding = QtConcurrent::run([request]() -> std::optional<QByteArray> {
        QByteArray bytes;
        if (!encodeMessage(*request, bytes))
            return std::nullopt;
        return bytes;
    });
    const std::optional<QByteArray> body = co_await encoding;
    // A request that cannot be encoded ends here, before a connection is taken.
    if (!body)
        co_return failed(ServerError::unknown());

    // The bearer token must never follow a redirect to another host: the exchange follows none, and a 3xx
    // is just an unsuccessful answer. The client undoes gzip itself (see ResponseBody).
    HttpExchange::Request httpRequest{
        methodURL(client.m_baseURL, service, method),
        {{"Content-Type", "application/proto"},
         {"Connect-Protocol-Version", "1"},
         {"Authorization", "Bearer " + token.toUtf8()},
         {"Accept-Encoding", ResponseBody::acceptedEncoding}},
        *body,
    };
    // The session is a QPointer: if the pool was destroyed while the request was being encoded, it
    // is null by now and post answers unavailable without sending. The idle limit restarts as
    // bytes move, the whole limit does not.
    auto posting = HttpExchange::post(client.m_session, std::move(httpRequest),
                                      {.idle = client.m_timeout, .whole = client.m_callLimit}, std::move(cancel));
    HttpExchange::Outcome reply = co_await std::move(posting);
    if (!reply) {
        co_return failed(reply.error() == HttpExchange::Failure::tooLarge ? ServerError::answerTooLarge()
                                                                          : ServerError::unavailable());
    }
    const int status = reply->status;
    const QByteArray contentEncoding = reply->field("content-encoding");
    QByteArray answer = std::move(reply->body);

    // Unpacking and decoding a large answer stays off the calling thread.
    QFuture<Answer> decoding = QtConcurrent::run(
        [status, contentEncoding, bytes = std::move(answer), message = std::move(response)]() -> Answer {
            // Unpacked before the status is looked at, because an error body may be compressed too
            // and ServerError::decode gets the unpacked bytes.
            const std::expected<QByteArray, ResponseBody::Problem> body = ResponseBody::decode(contentEncoding, bytes);
            if (!body) {
                switch (body.error()) {
                case ResponseBody::Problem::tooLarge:
                    return failed(ServerError::answerTooLarge());
                case ResponseBody::Problem::unrequestedEncoding:
                    return failed(ServerError::unreadableAnswer());
                // Leaves the switch for the return below, so a corrupt body reports the same error
                // as a failed transfer.
                case ResponseBody::Problem::corrupt:
                    break;
                }
                return failed(ServerError::unavailable());
            }
            // Even another 2xx, such as 204, is read as an error.
            if (status != 200)
                return failed(ServerError::decode(*body));
            if (!decodeMessage(*body, *message))
                return failed(ServerError::unknown());
            // This is the object typedCall created as a Response, which is why typed() can cast it
            // back with a plain static_cast.
            return Answer{message, {}};
        });
    co_return co_await decoding;
}
