#pragma once

#include "api/HttpConnectionPool.h"
#include "api/RemoteMethod.h"
#include "api/ServerURLs.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

#include <google/protobuf/message_lite.h>

// A Connect error as the server sends it: a JSON body with an optional ErrorReason detail.
struct ConnectErrorReply
{
    QString code;
    QString message;
    std::optional<QString> reason;
    int status = 400;
};

// One request that reached a method of the fake server.
struct RecordedCall
{
    QString service;
    QString method;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;

    template<class Message>
    Message request() const
    {
        Message message;
        message.ParseFromArray(body.constData(), int(body.size()));
        return message;
    }
};

// The server API and the web API's token endpoint on loopback, speaking the real protocols. The API lives
// under "<url>/rpc", the web API under "<url>/web/". A store test typically reads:
//
//     FakeConnectServer server;
//     server.issueApiTokens({{"workspaceId", "ws-1"}});
//     server.respond(Rpc::ConnectionService::ListConnections, connections);
//     server.fail(Rpc::ReviewService::GetJob, {"not_found", "No such job.", {}, 404});
//     AccountStore account(server.urls(), keyring, defaults);
//     ... run the store ...
//     server.requestsTo(Rpc::ReviewService::GetJob)  // what the store sent
class FakeConnectServer
{
public:
    enum class Transport { plain, tls };

    template<class Response>
    using Reply = std::expected<Response, ConnectErrorReply>;

    explicit FakeConnectServer(Transport transport = Transport::plain);

    QUrl url() const;
    // Lets `session` accept the server's self-signed certificate besides the system's trusted ones.
    void trust(HttpConnectionPool &session) const;
    ServerURLs urls() const;
    LoopbackHttpServer &http() { return m_http; }

    // Answers every call of `method` through `handler`, which sees the decoded request.
    template<RemoteMethodDescriptor Method>
    void handle(Method method,
                std::function<Reply<typename Method::Response>(const typename Method::Request &)> handler)
    {
        handleBytes(QString::fromLatin1(method.service), QString::fromLatin1(method.name), [handler](const QByteArray &body) -> HttpResponse {
            typename Method::Request request;
            if (!request.ParseFromArray(body.constData(), int(body.size())))
                return errorResponse({QStringLiteral("invalid_argument"), QStringLiteral("Bad request body."), {}});
            const Reply<typename Method::Response> reply = handler(request);
            return reply ? messageResponse(*reply) : errorResponse(reply.error());
        });
    }

    // As handle, for a server whose answer depends on who calls: the handler also sees the claims of
    // the API token that the call carried, empty for a call without one.
    template<RemoteMethodDescriptor Method>
    void handleAs(Method method,
                  std::function<Reply<typename Method::Response>(const typename Method::Request &, const QJsonObject &claims)> handler)
    {
        handleCall(QString::fromLatin1(method.service), QString::fromLatin1(method.name), [handler](const HttpRequest &call) -> HttpResponse {
            typename Method::Request request;
            if (!request.ParseFromArray(call.body.constData(), int(call.body.size())))
                return errorResponse({QStringLiteral("invalid_argument"), QStringLiteral("Bad request body."), {}});
            const Reply<typename Method::Response> reply = handler(request, claimsOf(call));
            return reply ? messageResponse(*reply) : errorResponse(reply.error());
        });
    }

    template<RemoteMethodDescriptor Method>
    void respond(Method method, typename Method::Response response)
    {
        handle(method, [response](const typename Method::Request &) { return Reply<typename Method::Response>(response); });
    }

    template<RemoteMethodDescriptor Method>
    void fail(Method method, ConnectErrorReply error)
    {
        handle(method, [error](const typename Method::Request &) {
            return Reply<typename Method::Response>(std::unexpect, error);
        });
    }

    // Answers every call of `method` with the HTTP response that `handler` makes of the decoded
    // request, for answers that a test holds back or shapes itself.
    template<RemoteMethodDescriptor Method>
    void handleHttp(Method method, std::function<HttpResponse(const typename Method::Request &)> handler)
    {
        handleBytes(QString::fromLatin1(method.service), QString::fromLatin1(method.name), [handler](const QByteArray &body) {
            typename Method::Request request;
            if (!request.ParseFromArray(body.constData(), int(body.size())))
                return errorResponse({QStringLiteral("invalid_argument"), QStringLiteral("Bad request body."), {}});
            return handler(request);
        });
    }

    // Answers a method with a raw HTTP response, for answers that no handler of messages can give.
    void handleRaw(const QString &service, const QString &method, HttpResponse response);

    // Calls to the fake API, in order of arrival.
    QList<RecordedCall> calls() const;

    // The decoded requests that reached `method`, in order of arrival.
    template<RemoteMethodDescriptor Method>
    QList<typename Method::Request> requestsTo(Method method) const
    {
        QList<typename Method::Request> requests;
        for (const RecordedCall &call : calls()) {
            if (call.service == QLatin1StringView(method.service) && call.method == QLatin1StringView(method.name))
                requests.append(call.request<typename Method::Request>());
        }
        return requests;
    }

    // The token endpoint answers each request with a fresh token carrying `claims`.
    void issueApiTokens(QJsonObject claims);
    void answerTokenRequests(HttpResponse response);
    // Bearer tokens that the token endpoint received, in order.
    QList<QByteArray> tokenRequests() const;

    static QString makeJwt(const QJsonObject &claims);
    // The claims of the bearer token in the call's "Authorization" header; empty without a readable one.
    static QJsonObject claimsOf(const HttpRequest &call);
    static QByteArray errorBody(const ConnectErrorReply &error);
    static HttpResponse errorResponse(const ConnectErrorReply &error);
    static HttpResponse messageResponse(const google::protobuf::MessageLite &message);

private:
    void handleBytes(const QString &service, const QString &method, std::function<HttpResponse(const QByteArray &)> handler);
    void handleCall(const QString &service, const QString &method, std::function<HttpResponse(const HttpRequest &)> handler);

    LoopbackHttpServer m_http;
};
