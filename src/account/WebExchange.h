#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

// The answer of one request to the web server. `status` is 0 when the answer carried none.
struct WebAnswer
{
    int status = 0;
    QByteArray body;
};

// One HTTP exchange with the web server: GET without a body, POST with one. Never follows a redirect
// (the session token must not reach another host) and gives up after 60 seconds. Nothing when no answer
// arrived, or when the session went away with its owner.
struct WebExchange
{
    QUrl url;
    QByteArray bearer; // empty: no "Authorization"
    QByteArray origin; // empty: no "Origin"
    std::optional<QByteArray> jsonBody;

    QCoro::Task<std::optional<WebAnswer>> send(QPointer<QNetworkAccessManager> session) const;
};
