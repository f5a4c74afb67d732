#include "api/ConnectClient.h"

#include "api/MessageCodec.h"
#include "api/UrlPath.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrentRun>

#include <google/protobuf/message_lite.h>

namespace {

// A status-based error (4xx, 5xx) still carries the server's answer; anything else means no answer.
bool answered(const QNetworkReply &reply)
{
    const int error = reply.error();
    const bool httpStatusError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
                                 || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return (error == QNetworkReply::NoError || httpStatusError)
           && reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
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
                        std::shared_ptr<const google::protobuf::MessageLite> request, MessagePtr response,
                        QString token, CancellationToken cancel)
{
    // Large requests (a review's whole diff) are encoded away from the main thread.
    const std::optional<QByteArray> body = co_await QtConcurrent::run([request]() -> std::optional<QByteArray> {
        QByteArray bytes;
        if (!encodeMessage(*request, bytes))
            return std::nullopt;
        return bytes;
    });
    if (!body)
        co_return Answer{nullptr, ServerError::unknown()};
    if (!client.m_session || cancel.isCancelled())
        co_return Answer{nullptr, ServerError::unavailable()};

    QNetworkRequest httpRequest(methodURL(client.m_baseURL, service, method));
    httpRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/proto"));
    httpRequest.setRawHeader("Connect-Protocol-Version", "1");
    httpRequest.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // The bearer token must never follow a redirect to another host; a 3xx is just an unsuccessful answer.
    httpRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    httpRequest.setTransferTimeout(int(client.m_timeout.count()));

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(client.m_session->post(httpRequest, *body),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    cancelReplyOn(reply.get(), cancel);
    co_await reply.get();

    if (!answered(*reply))
        co_return Answer{nullptr, ServerError::unavailable()};
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray answer = reply->readAll();
    reply.reset();
    if (status != 200)
        co_return Answer{nullptr, ServerError::decode(answer)};

    MessagePtr decoded = co_await QtConcurrent::run(
        [bytes = std::move(answer), message = std::move(response)]() -> MessagePtr {
            return decodeMessage(bytes, *message) ? message : nullptr;
        });
    if (!decoded)
        co_return Answer{nullptr, ServerError::unknown()};
    co_return Answer{std::move(decoded), {}};
}
