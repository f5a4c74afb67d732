#include "api/ConnectClient.h"

#include "api/MessageCodec.h"
#include "api/ReplySettled.h"
#include "api/UrlPath.h"

#include <QCoro/QCoroFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrentRun>

#include <google/protobuf/message_lite.h>

namespace {

// Qt turns 4xx and 5xx statuses into errors of their own, yet those carry the server's answer. Errors below
// the content range are failures of the transfer itself: no connection, TLS, time-out, cancellation, proxy.
bool answered(const QNetworkReply &reply)
{
    const bool transferFailed = reply.error() != QNetworkReply::NoError && reply.error() < QNetworkReply::ContentAccessDenied;
    return !transferFailed && reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

} // namespace

ConnectClient::ConnectClient(QUrl baseURL, QNetworkAccessManager *session, std::chrono::milliseconds timeout)
    : m_baseURL(std::move(baseURL))
    , m_session(session)
    , m_timeout(timeout)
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

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(client.m_session->post(httpRequest, *body),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    abortReplyOnCancel(reply.get(), cancel);
    if (!co_await replySettled(reply.get())) {
        reply.release(); // already deleted along with its session
        co_return failed(ServerError::unavailable());
    }
    if (!answered(*reply))
        co_return failed(ServerError::unavailable());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray answer = reply->readAll();
    reply.reset();
    if (status != 200)
        co_return failed(ServerError::decode(answer));

    QFuture<MessagePtr> decoding = QtConcurrent::run(
        [bytes = std::move(answer), message = std::move(response)]() -> MessagePtr {
            return decodeMessage(bytes, *message) ? message : nullptr;
        });
    MessagePtr decoded = co_await decoding;
    if (!decoded)
        co_return failed(ServerError::unknown());
    co_return Answer{std::move(decoded), {}};
}
