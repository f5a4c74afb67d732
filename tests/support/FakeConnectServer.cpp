/*
 * Answers Connect calls and API token requests in memory of what was asked, on top of one HTTP
 * server. Calls are registered as POST routes under the RPC prefix, token requests as one GET
 * route, and whatever has no route falls to the "unimplemented" reply. The HTTP server's recorded
 * requests are the one source for both calls() and tokenRequests(), which tell them apart by path.
 * Replies are built by the static helpers, which also make and read the unsigned tokens.
 */
#include "support/FakeConnectServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>

#include "mirelo/v1/errors.pb.h"

#include <memory>

namespace {

// calls() cuts this prefix off before it splits the path, so the closing slash matters: "/rpc/S/M"
// leaves "S/M", which gives service "S" and method "M".
const auto rpcPrefix = QByteArrayLiteral("/rpc/");
const auto tokenPath = QByteArrayLiteral("/web/api/auth/token");

// The URL alphabet without "=" padding is what JWT parts use, and errorBody() writes its detail
// value the same way.
QByteArray base64URL(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

FakeConnectServer::FakeConnectServer(Transport transport)
{
    if (transport == Transport::tls)
        m_http.enableTls();
    // Like a Connect server, answer a method nobody registered with "unimplemented".
    m_http.setFallback([](const HttpRequest &request) {
        // The empty reason leaves "details" out of the body; 404 is the HTTP status.
        return errorResponse({QStringLiteral("unimplemented"),
                              QStringLiteral("No handler for %1.").arg(QString::fromUtf8(request.path)), {}, 404});
    });
}

QUrl FakeConnectServer::url() const
{
    return m_http.url();
}

// Without a certificate the session keeps its configuration. Otherwise the server's certificate
// joins the system's authorities instead of replacing them, so other hosts still verify.
void FakeConnectServer::trust(HttpConnectionPool &session) const
{
    if (m_http.certificate().isNull())
        return;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + QList{m_http.certificate()});
    session.setTlsConfiguration(tls);
}

// The API address has no closing slash and equals the RPC prefix without its last character, so
// "/Service/Method" appended to it meets a registered route.
ServerURLs FakeConnectServer::urls() const
{
    QUrl api = url();
    api.setPath(QStringLiteral("/rpc"));
    QUrl web = url();
    web.setPath(QStringLiteral("/web/"));
    return {api, web};
}

// Passes on the body alone; a handler that needs the headers, for example for claimsOf(), goes
// through handleCall().
void FakeConnectServer::handleBytes(const QString &service, const QString &method,
                                    std::function<HttpResponse(const QByteArray &)> handler)
{
    m_http.handle("POST", rpcPrefix + service.toUtf8() + '/' + method.toUtf8(),
                  [handler](const HttpRequest &request) { return handler(request.body); });
}

void FakeConnectServer::handleCall(const QString &service, const QString &method,
                                   std::function<HttpResponse(const HttpRequest &)> handler)
{
    m_http.handle("POST", rpcPrefix + service.toUtf8() + '/' + method.toUtf8(), std::move(handler));
}

// Reads the middle part of a "Bearer a.b.c" header. Another scheme, a token without exactly three
// parts or a payload that is no JSON object gives an empty object. The signature part is not
// looked at.
QJsonObject FakeConnectServer::claimsOf(const HttpRequest &call)
{
    const QByteArray authorization = call.headers.value("authorization");
    if (!authorization.startsWith("Bearer "))
        return {};
    const QList<QByteArray> parts = authorization.mid(7).split('.');
    if (parts.size() != 3)
        return {};
    const QByteArray payload = QByteArray::fromBase64(parts.at(1), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QJsonDocument::fromJson(payload).object();
}

void FakeConnectServer::handleRaw(const QString &service, const QString &method, HttpResponse response)
{
    handleBytes(service, method, [response](const QByteArray &) { return response; });
}

QList<RecordedCall> FakeConnectServer::calls() const
{
    QList<RecordedCall> calls;
    for (const HttpRequest &request : m_http.requests()) {
        if (!request.path.startsWith(rpcPrefix))
            continue;
        const QList<QByteArray> parts = request.path.mid(rpcPrefix.size()).split('/');
        calls.append({QString::fromUtf8(parts.value(0)), QString::fromUtf8(parts.value(1)), request.headers,
                      request.body});
    }
    return calls;
}

// Overwrites any "jti" in the claims with a running number, so the first token carries 1 and the
// second 2, and two tokens differ even when their other claims are equal.
void FakeConnectServer::issueApiTokens(QJsonObject claims)
{
    // Held by shared pointer so that copies of the handler go on counting together.
    auto issued = std::make_shared<int>(0);
    m_http.handle("GET", tokenPath, [claims, issued](const HttpRequest &) mutable {
        claims[QStringLiteral("jti")] = ++*issued;
        const QJsonObject body{{QStringLiteral("token"), makeJwt(claims)}};
        HttpResponse response;
        response.addHeader("Content-Type", "application/json");
        response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        return response;
    });
}

// Takes the same route as issueApiTokens(), but gives one fixed reply, such as an error, to each
// request.
void FakeConnectServer::answerTokenRequests(HttpResponse response)
{
    m_http.handle("GET", tokenPath, [response](const HttpRequest &) { return response; });
}

// Lists the whole header value, scheme included, in the order of the recorded requests.
QList<QByteArray> FakeConnectServer::tokenRequests() const
{
    QList<QByteArray> bearers;
    for (const HttpRequest &request : m_http.requests()) {
        if (request.path == tokenPath)
            bearers.append(request.headers.value("authorization"));
    }
    return bearers;
}

// The third part is a fixed text, not a signature; it is there to give the token the three parts
// that claimsOf() expects.
QString FakeConnectServer::makeJwt(const QJsonObject &claims)
{
    const QByteArray header = QJsonDocument(QJsonObject{{QStringLiteral("alg"), QStringLiteral("none")}}).toJson(QJsonDocument::Compact);
    const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(base64URL(header) + '.' + base64URL(payload) + ".c2ln");
}

// A reason travels as a serialized protobuf message inside the JSON, in base64; without one,
// "details" is absent rather than empty.
QByteArray FakeConnectServer::errorBody(const ConnectErrorReply &error)
{
    QJsonObject body{{QStringLiteral("code"), error.code}, {QStringLiteral("message"), error.message}};
    if (error.reason) {
        mirelo::v1::ErrorReason reason;
        reason.set_reason(error.reason->toStdString());
        const std::string bytes = reason.SerializeAsString();
        const QJsonObject detail{
            {QStringLiteral("type"), QStringLiteral("mirelo.v1.ErrorReason")},
            {QStringLiteral("value"), QString::fromLatin1(base64URL(QByteArray::fromStdString(bytes)))}};
        body[QStringLiteral("details")] = QJsonArray{detail};
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

HttpResponse FakeConnectServer::errorResponse(const ConnectErrorReply &error)
{
    HttpResponse response;
    response.status = error.status;
    response.addHeader("Content-Type", "application/json");
    response.body = errorBody(error);
    return response;
}

// A message with only default values serializes to no bytes, so an empty body is a valid reply
// here.
HttpResponse FakeConnectServer::messageResponse(const google::protobuf::MessageLite &message)
{
    HttpResponse response;
    response.addHeader("Content-Type", "application/proto");
    response.body = QByteArray::fromStdString(message.SerializeAsString());
    return response;
}
