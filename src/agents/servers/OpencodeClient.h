// Requests to one opencode server: JSON over HTTP, with the server's password as Basic
// authentication (user "opencode"). A copyable value; its coroutines take it by value.
#pragma once

#include "process/ProcessRunner.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

class OpencodeClient
{
public:
    using Query = QList<QPair<QString, QString>>;

    static constexpr std::chrono::seconds requestLimit{60};
    // An answer larger than this is refused while it arrives.
    static constexpr qint64 answerLimit = 64 * 1024 * 1024;

    // `directory`, when given, goes with every request as the "directory" query item.
    OpencodeClient(QNetworkAccessManager *network, QUrl address, QString password, std::optional<QString> directory);

    // Whether the password may travel to `address`: over https anywhere, over plain http only
    // to this computer, where nobody on the way can read it.
    static std::expected<void, AgentServerError> checkAddress(const QUrl &address);

    // The request for `path` below the address (segments already percent-encoded), without a time limit.
    QNetworkRequest request(const QString &path, const Query &query = {}) const;

    // A GET answered with 200: its JSON, or none when the body is no JSON.
    static QCoro::Task<std::expected<std::optional<QJsonValue>, AgentServerError>> get(OpencodeClient client, QString path,
                                                                                       Query query);
    // The same GET for the first request to a server that has just started, which may leave that
    // request unanswered: tried with `firstLimit`, and when no answer came, once more with
    // `secondLimit`. A server that answers neither did not start within the two.
    static QCoro::Task<std::expected<std::optional<QJsonValue>, AgentServerError>>
    getFirst(OpencodeClient client, QString path, std::chrono::milliseconds firstLimit,
             std::chrono::milliseconds secondLimit = requestLimit);
    // A POST of `body` answered with 2xx: the answer's object, empty when it is none.
    static QCoro::Task<std::expected<QJsonObject, AgentServerError>> post(OpencodeClient client, QString path,
                                                                         QJsonObject body);
    // The event stream, open until the server or the caller ends it; owned by the caller.
    QNetworkReply *openEvents() const;

    // A path segment as it goes into a URL.
    static QString segment(const QString &text);

private:
    QPointer<QNetworkAccessManager> m_network;
    QUrl m_address;
    QString m_password;
    std::optional<QString> m_directory;
};
