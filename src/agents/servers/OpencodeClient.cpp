/*
 * Sends requests to an opencode server and turns each outcome into a value or a sentence for the
 * person. get, getFirst and post build on request(), let settle wait for the reply and tell a real
 * HTTP answer from a failure to get one, and then judge the status themselves. They work on their
 * own copy of the client, so the caller's may go meanwhile, and they test m_network before each
 * use. openEvents bypasses settle and hands out the running reply.
 */
#include "agents/servers/OpencodeClient.h"

#include "api/ReplySettled.h"
#include "api/UrlPath.h"
#include "core/DurationText.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace {

using ReplyPointer = std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)>;

// Deletion is put off to the event loop because the coroutine may resume from within one of the
// reply's own signals.
ReplyPointer owned(QNetworkReply *reply)
{
    return ReplyPointer(reply, [](QNetworkReply *r) { r->deleteLater(); });
}

// Quotes at most 300 bytes of the body: 40 bytes are shown whole, 1000 are cut. The minimum
// matters, as first() must not be asked for more than there is.
AgentServerError refusedRequest(const QByteArray &body)
{
    // A cut through a character shows as a replacement character, never as broken text.
    return AgentServerError{QStringLiteral("opencode refused the request: ") + QString::fromUtf8(body.first(std::min<qsizetype>(body.size(), 300)))};
}

// How a request went: the server's status and body, or why there is none.
struct Answer {
    // Any HTTP status counts as an answer, 404 and 500 included; the callers decide what it means.
    int status = 0;
    QByteArray body;
};

// A request that ends at its time limit says so; Qt's own words for it ("Operation canceled") tell
// the person nothing.
QCoro::Task<std::expected<Answer, AgentServerError>> settle(ReplyPointer reply, QString late)
{
    // Shared, because the reply and its callback can outlast this coroutine's frame.
    const auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [watched = reply.get(), tooLarge](qint64 received, qint64) {
                         if (received > OpencodeClient::answerLimit && !*tooLarge) {
                             *tooLarge = true;
                             // abort can report the end before it returns, so the flag is already
                             // set by then; it also keeps further progress signals from aborting
                             // again.
                             watched->abort();
                         }
                     });
    if (!co_await replySettled(reply.get())) {
        // Without the release, the pointer would call deleteLater on an object that no longer
        // exists.
        reply.release(); // deleted along with its network session
        co_return std::unexpected(AgentServerError{QStringLiteral("Mirelo stopped talking to opencode.")});
    }
    // Tested before the status, which is usually valid here: the head had arrived, and only the
    // body was cut off.
    if (*tooLarge)
        co_return std::unexpected(AgentServerError{QStringLiteral("opencode sent an answer larger than 64 MB.")});
    // Invalid when no response head came. error() alone would not do, since Qt reports an error
    // for a plain 404 as well.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Nothing else aborts a request: its transfer time-out ends it so.
    if (!status.isValid() && reply->error() == QNetworkReply::OperationCanceledError)
        co_return std::unexpected(AgentServerError{late});
    if (!status.isValid()) {
        co_return std::unexpected(
            AgentServerError{QStringLiteral("Mirelo cannot reach opencode: %1.").arg(reply->errorString())});
    }
    co_return Answer{status.toInt(), reply->readAll()};
}

// Has three outcomes: an error for any status but 200, an empty optional for a 200 whose body is
// not JSON, such as an HTML page, and otherwise the array or object. Redirects are not followed,
// so a 302 shows up here as a refusal.
std::expected<std::optional<QJsonValue>, AgentServerError> readGetAnswer(const Answer &answer)
{
    if (answer.status == 401)
        return std::unexpected(AgentServerError{QStringLiteral("opencode refused the password.")});
    if (answer.status != 200)
        return std::unexpected(refusedRequest(answer.body));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::optional<QJsonValue>();
    return std::optional<QJsonValue>(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
}

} // namespace

OpencodeClient::OpencodeClient(QNetworkAccessManager *network, QUrl address, QString password,
                               std::optional<QString> directory)
    : m_network(network)
    , m_address(std::move(address))
    , m_password(std::move(password))
    , m_directory(std::move(directory))
{
}

// Basic authentication merely encodes the password, so plain http is accepted for this computer
// alone. The constructor does not call this; it takes the address as given.
std::expected<void, AgentServerError> OpencodeClient::checkAddress(const QUrl &address)
{
    const QString scheme = address.scheme();
    const QString host = address.host();
    if (scheme == u"https" && !host.isEmpty())
        return {};
    if (scheme == u"http") {
        const QHostAddress ip(host);
        if (host == u"localhost" || (!ip.isNull() && ip.isLoopback()))
            return {};
        return std::unexpected(AgentServerError{
            QStringLiteral("Mirelo sends the opencode password over plain http only to this computer; use an https "
                           "address for %1.")
                .arg(host)});
    }
    return std::unexpected(AgentServerError{QStringLiteral("opencode gave the address %1.").arg(address.toString())});
}

// Escapes the slash too, so "a/b" becomes "a%2Fb" and stays a single path segment.
QString OpencodeClient::segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QNetworkRequest OpencodeClient::request(const QString &path, const Query &query) const
{
    QUrl url = urlUnder(m_address, path);
    Query items = query;
    // Goes along with every request of a client that has a directory, the event stream included.
    if (m_directory)
        items.append({QStringLiteral("directory"), *m_directory});
    // Encoded fully, so a "+" or "&" in a folder's name reaches the server as itself.
    QString encoded;
    for (const auto &[name, value] : items) {
        if (!encoded.isEmpty())
            encoded += u'&';
        // A folder named "a+b" becomes "directory=a%2Bb"; a bare "+" is read as a space by many
        // servers.
        encoded += segment(name) + u'=' + segment(value);
    }
    // A null string leaves the address without a query, where an empty one would add a lone "?".
    url.setQuery(encoded.isEmpty() ? QString() : encoded, QUrl::StrictMode);

    QNetworkRequest request(url);
    if (!m_password.isEmpty())
        request.setRawHeader("Authorization", "Basic " + (QStringLiteral("opencode:") + m_password).toUtf8().toBase64());
    // The password must never follow a redirect elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Zero means no limit, which openEvents relies on; the other callers set their own.
    request.setTransferTimeout(0);
    return request;
}

QCoro::Task<std::expected<std::optional<QJsonValue>, AgentServerError>> OpencodeClient::get(OpencodeClient client,
                                                                                            QString path, Query query)
{
    if (!client.m_network)
        co_return std::unexpected(AgentServerError{QStringLiteral("Mirelo stopped talking to opencode.")});
    QNetworkRequest request = client.request(path, query);
    // Qt restarts this time-out whenever bytes move, so it limits silence and not the length of a
    // steady download.
    request.setTransferTimeout(int(std::chrono::milliseconds(requestLimit).count()));
    const QString late = QStringLiteral("opencode did not answer within %1.").arg(durationText(requestLimit));
    const std::expected<Answer, AgentServerError> answer = co_await settle(owned(client.m_network->get(request)), late);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return readGetAnswer(*answer);
}

// Makes up to two attempts, for a server that may still be starting. With limits of 10 and 20
// seconds, a time-out of the second attempt is reported as 30 seconds in all.
QCoro::Task<std::expected<std::optional<QJsonValue>, AgentServerError>>
OpencodeClient::getFirst(OpencodeClient client, QString path, std::chrono::milliseconds firstLimit,
                         std::chrono::milliseconds secondLimit)
{
    if (!client.m_network)
        co_return std::unexpected(AgentServerError{QStringLiteral("Mirelo stopped talking to opencode.")});
    // The server's first answer is the end of its start.
    const QString late = QStringLiteral("opencode did not start within %1.").arg(durationText(firstLimit + secondLimit));
    QNetworkRequest request = client.request(path);
    request.setTransferTimeout(int(firstLimit.count()));
    const std::expected<Answer, AgentServerError> first = co_await settle(owned(client.m_network->get(request)), late);
    // Even a 401 ends here without a second try, because a server that refuses is one that has
    // started.
    if (first)
        co_return readGetAnswer(*first);
    // No answer at all, a time-out or a refused connection, is worth one more try; any answer
    // of the server stands.
    if (!client.m_network)
        co_return std::unexpected(AgentServerError{QStringLiteral("Mirelo stopped talking to opencode.")});
    request.setTransferTimeout(int(secondLimit.count()));
    // The first attempt's error has been dropped; the person sees only what went wrong this time.
    const std::expected<Answer, AgentServerError> again = co_await settle(owned(client.m_network->get(request)), late);
    if (!again)
        co_return std::unexpected(again.error());
    co_return readGetAnswer(*again);
}

// Accepts any status from 200 to 299, where get insists on 200.
QCoro::Task<std::expected<QJsonObject, AgentServerError>> OpencodeClient::post(OpencodeClient client, QString path,
                                                                              QJsonObject body)
{
    if (!client.m_network)
        co_return std::unexpected(AgentServerError{QStringLiteral("Mirelo stopped talking to opencode.")});
    QNetworkRequest request = client.request(path);
    request.setTransferTimeout(int(std::chrono::milliseconds(requestLimit).count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QString late = QStringLiteral("opencode did not answer within %1.").arg(durationText(requestLimit));
    const std::expected<Answer, AgentServerError> answer =
        co_await settle(owned(client.m_network->post(request, bytes)), late);
    if (!answer)
        co_return std::unexpected(answer.error());
    if (answer->status < 200 || answer->status > 299)
        co_return std::unexpected(refusedRequest(answer->body));
    // An empty body, as with a 204, or one that is not a JSON object gives an empty object and no
    // error.
    co_return QJsonDocument::fromJson(answer->body).object();
}

// The caller has to delete the reply, and gets null when the network manager is gone. Neither a
// time limit nor answerLimit applies, since an event stream may be silent for long and has no
// natural end.
QNetworkReply *OpencodeClient::openEvents() const
{
    if (!m_network)
        return nullptr;
    QNetworkRequest request = this->request(QStringLiteral("event"));
    request.setRawHeader("Accept", "text/event-stream");
    return m_network->get(request);
}
