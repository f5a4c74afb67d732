#include "api/ConnectClient.h"

#include "api/MessageCodec.h"
#include "api/ReplySettled.h"
#include "api/ResponseBody.h"
#include "api/UrlPath.h"

#include <QCoro/QCoroFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtConcurrentRun>

#include <google/protobuf/message_lite.h>

namespace {

// Whether the server answered. Qt turns 4xx and 5xx statuses into errors of their own (400 among the protocol
// errors), yet those carry the server's answer. Any other error is a failure of the transfer itself (no
// connection, TLS, time-out, cancellation, proxy, a body cut short or undecodable), whatever status came
// before it: Qt may report status 200 next to an empty body.
bool answered(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return true;
    const bool transferError = error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ContentReSendError
        || error == QNetworkReply::ProtocolFailure;
    return status.toInt() >= 400 && !transferError;
}

// Refuses an answer that grows past the limit while it arrives, instead of holding all of it, and one
// whose head announces more before a byte of its body is read.
void abortWhenTooLarge(QNetworkReply *reply, std::shared_ptr<bool> tooLarge)
{
    const auto refuse = [reply, tooLarge] {
        if (*tooLarge)
            return;
        *tooLarge = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > ResponseBody::maxSize)
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [refuse](qint64 received, qint64) {
        if (received > ResponseBody::maxSize)
            refuse();
    });
}

} // namespace

ConnectClient::ConnectClient(QUrl baseURL, QNetworkAccessManager *session, std::chrono::milliseconds timeout,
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
    if (!body)
        co_return failed(ServerError::unknown());
    if (!client.m_session || cancel.isCancelled())
        co_return failed(ServerError::unavailable());

    QNetworkRequest httpRequest(methodURL(client.m_baseURL, service, method));
    httpRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/proto"));
    httpRequest.setRawHeader("Connect-Protocol-Version", "1");
    httpRequest.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // The bearer token must never follow a redirect to another host; a 3xx is just an unsuccessful answer.
    httpRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    httpRequest.setTransferTimeout(int(client.m_timeout.count()));
    // Set by hand, Qt neither adds encodings of its own nor decodes the answer (see ResponseBody).
    httpRequest.setRawHeader("Accept-Encoding", ResponseBody::acceptedEncoding);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(client.m_session->post(httpRequest, *body),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    abortReplyOnCancel(reply.get(), cancel);
    // Owned by the reply, so it goes with it; an abort ends the call as a failed transfer.
    QTimer::singleShot(client.m_callLimit, reply.get(), &QNetworkReply::abort);
    const auto tooLarge = std::make_shared<bool>(false);
    abortWhenTooLarge(reply.get(), tooLarge);
    if (!co_await replySettled(reply.get())) {
        reply.release(); // already deleted along with its session
        co_return failed(ServerError::unavailable());
    }
    if (*tooLarge)
        co_return failed(ServerError::answerTooLarge());
    if (!answered(*reply))
        co_return failed(ServerError::unavailable());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray contentEncoding = reply->rawHeader("Content-Encoding");
    QByteArray answer = reply->readAll();
    reply.reset();

    // Unpacking and decoding a large answer stays off the calling thread.
    QFuture<Answer> decoding = QtConcurrent::run(
        [status, contentEncoding, bytes = std::move(answer), message = std::move(response)]() -> Answer {
            const std::expected<QByteArray, ResponseBody::Problem> body = ResponseBody::decode(contentEncoding, bytes);
            if (!body) {
                switch (body.error()) {
                case ResponseBody::Problem::tooLarge:
                    return failed(ServerError::answerTooLarge());
                case ResponseBody::Problem::unrequestedEncoding:
                    return failed(ServerError::unreadableAnswer());
                case ResponseBody::Problem::corrupt:
                    break;
                }
                return failed(ServerError::unavailable());
            }
            if (status != 200)
                return failed(ServerError::decode(*body));
            if (!decodeMessage(*body, *message))
                return failed(ServerError::unknown());
            return Answer{message, {}};
        });
    co_return co_await decoding;
}
