#pragma once

#include "api/HttpConnectionPool.h"
#include "api/ServerError.h"
#include "core/Async.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <expected>
#include <memory>

namespace google::protobuf {
class MessageLite;
}

// One Connect unary call: POST <baseURL>/<service>/<method> with a binary protobuf body. Built afresh for
// every call; copies share the session.
class ConnectClient
{
public:
    // How long the transfer may go without a byte moving.
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::seconds(60)};
    // How long one call may take in all: a server that sends a byte now and then never lets the idle
    // limit fire. Room for the largest request (a review's diff) on a slow line.
    static constexpr std::chrono::milliseconds defaultCallLimit{std::chrono::minutes(5)};

    ConnectClient(QUrl baseURL, HttpConnectionPool *session, std::chrono::milliseconds timeout = defaultTimeout,
                  std::chrono::milliseconds callLimit = defaultCallLimit);

    // Yields the response, or the server's error, or "unavailable" when the transfer fails (also when
    // `cancel` fires, when either limit passes, when a gzip body does not unpack, and when the answer does
    // not end as its framing says: a body short of its Content-Length, a chunk framed wrongly), or
    // "unknown" when a status-200 body is not a valid response, the answer is larger than
    // ResponseBody::maxSize or it comes in an encoding that was not asked for.
    template<class Response, class Request>
    QCoro::Task<std::expected<Response, ServerError>> call(QString method, Request request, QString token,
                                                           QString service, CancellationToken cancel = {}) const
    {
        return typedCall<Response>(*this, std::move(service), std::move(method),
                                   std::make_shared<const Request>(std::move(request)), std::move(token),
                                   std::move(cancel));
    }

    using MessagePtr = std::shared_ptr<google::protobuf::MessageLite>;

    // The decoded response, or the error when there is none. Not a std::expected: libstdc++ 12 cannot
    // compare a coroutine handle of one whose value converts from nullptr.
    struct Answer
    {
        MessagePtr message;
        ServerError error;
    };

    // The call without its types: `response` is the empty message to decode into, and the answer holds
    // it once decoded. A typed call awaits this once, so that each response type adds one small
    // coroutine rather than a copy of the whole exchange.
    static QCoro::Task<Answer> exchange(ConnectClient client, QString service, QString method,
                                        std::shared_ptr<const google::protobuf::MessageLite> request,
                                        MessagePtr response, QString token, CancellationToken cancel);

    // The answer as the typed result of the response type it was decoded into.
    template<class Response>
    static std::expected<Response, ServerError> typed(Answer answer)
    {
        if (!answer.message)
            return std::unexpected(std::move(answer.error));
        return std::move(static_cast<Response &>(*answer.message));
    }

    // The request URL: exactly one "/" between the base URL's own path and the service.
    static QUrl methodURL(const QUrl &baseURL, const QString &service, const QString &method);

private:
    static Answer failed(ServerError error) { return {nullptr, std::move(error)}; }

    template<class Response>
    static QCoro::Task<std::expected<Response, ServerError>>
    typedCall(ConnectClient client, QString service, QString method,
              std::shared_ptr<const google::protobuf::MessageLite> request, QString token, CancellationToken cancel)
    {
        // Named before it is awaited: g++ 12 destroys a temporary of a co_await expression twice.
        auto exchanging = exchange(std::move(client), std::move(service), std::move(method), std::move(request),
                                   std::make_shared<Response>(), std::move(token), std::move(cancel));
        Answer answer = co_await std::move(exchanging);
        co_return typed<Response>(std::move(answer));
    }

    QUrl m_baseURL;
    QPointer<HttpConnectionPool> m_session;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_callLimit;
};
