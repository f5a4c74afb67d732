#include "account/WebExchange.h"

#include "api/ConnectClient.h"
#include "api/ReplySettled.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

QCoro::Task<std::optional<WebAnswer>> WebExchange::send(QPointer<QNetworkAccessManager> session) const
{
    if (!session)
        co_return std::nullopt;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(ConnectClient::defaultTimeout.count()));
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer);
    if (jsonBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!origin.isEmpty())
        request.setRawHeader("Origin", origin);

    QNetworkReply *sent = jsonBody ? session->post(request, *jsonBody) : session->get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(sent, [](QNetworkReply *r) { r->deleteLater(); });
    // Named before it is awaited: g++ 12 destroys a temporary of a co_await expression twice.
    auto settling = replySettled(reply.get());
    if (!co_await std::move(settling)) {
        reply.release(); // already deleted along with its session
        co_return std::nullopt;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return std::nullopt;
    co_return WebAnswer{status.toInt(), reply->readAll()};
}
