/*
 * Runs one request as a coroutine and turns its end into an optional answer: a status and body
 * when the server replied, nothing when it did not. The request is built and sent before the wait,
 * and what is used after it lives in locals, so the later steps do not rely on the members. HTTP
 * errors such as 404 come back as ordinary answers for the caller to judge.
 */
#include "account/WebExchange.h"

#include "api/ConnectClient.h"
#include "api/ReplySettled.h"
#include "core/Logging.h"

#include <QElapsedTimer>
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

    // No query and no user part in the log: either may carry a code or a key.
    const QString address =
        forLog(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toDisplayString());
    const char *verb = jsonBody ? "POST" : "GET";
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *sent = jsonBody ? session->post(request, *jsonBody) : session->get(request);
    // deleteLater() rather than delete, because the coroutine may resume inside one of the reply's
    // own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(sent, [](QNetworkReply *r) { r->deleteLater(); });
    // Named before it is awaited: g++ 12 destroys a temporary of a co_await expression twice.
    auto settling = replySettled(reply.get());
    if (!co_await std::move(settling)) {
        reply.release(); // already deleted along with its session
        qCDebug(lcApi).nospace() << verb << ' ' << address << ": ended with its session";
        co_return std::nullopt;
    }
    // Tested instead of error(): a 404 also sets error() but has a status, so it counts as an
    // answer, as does a 302, which the manual policy leaves unfollowed.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        qCDebug(lcApi).nospace() << verb << ' ' << address << ": no answer (" << reply->error() << ") after "
                                 << clock.elapsed() << " ms";
        co_return std::nullopt;
    }
    WebAnswer answer{status.toInt(), reply->readAll()};
    qCDebug(lcApi).nospace() << verb << ' ' << address << ": status " << answer.status << ", " << answer.body.size()
                             << " bytes in " << clock.elapsed() << " ms";
    co_return answer;
}
