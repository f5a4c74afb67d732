#include "account/AccountStore.h"

#include "account/ApiTokenClaims.h"
#include "api/ReplySettled.h"
#include "api/UrlPath.h"
#include "core/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

const auto signInSentence = QStringLiteral("Sign in to Mirelo to analyze a review.");

ServerError unauthenticated()
{
    return {QStringLiteral("unauthenticated"), signInSentence, std::nullopt};
}

// The user stays signed in: a locked keyring is not a lost session, and "unavailable" makes no caller
// drop the account.
ServerError keyringUnreadable(QString sentence)
{
    return {QStringLiteral("unavailable"), std::move(sentence), std::nullopt};
}

struct TokenAnswer
{
    enum Kind { issued, refused, unreachable } kind = unreachable;
    QString token;
};

// Only "token" is read: the endpoint may add members of any type.
std::optional<QString> tokenOf(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue token = document.object().value(QLatin1StringView("token"));
    if (!document.isObject() || !token.isString() || token.toString().isEmpty())
        return std::nullopt;
    return token.toString();
}

QCoro::Task<TokenAnswer> fetchApiToken(QPointer<QNetworkAccessManager> session, QUrl webURL, QString sessionToken)
{
    if (!session)
        co_return TokenAnswer{};
    QNetworkRequest request(urlUnder(webURL, QStringLiteral("api/auth/token")));
    request.setRawHeader("Authorization", "Bearer " + sessionToken.toUtf8());
    // The session token must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(ConnectClient::defaultTimeout.count()));

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(session->get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    if (!co_await replySettled(reply.get())) {
        reply.release(); // already deleted along with its session
        co_return TokenAnswer{};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return TokenAnswer{};
    if (status.toInt() == 401)
        co_return TokenAnswer{TokenAnswer::refused, {}};
    if (status.toInt() != 200 || reply->error() != QNetworkReply::NoError)
        co_return TokenAnswer{};
    const std::optional<QString> token = tokenOf(reply->readAll());
    if (!token)
        co_return TokenAnswer{};
    co_return TokenAnswer{TokenAnswer::issued, *token};
}

} // namespace

AccountStore::AccountStore(ServerURLs urls, SecretStore &secrets, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_urls(std::move(urls))
    , m_sessionToken(secrets)
    , m_defaults(defaults)
    , m_webSession(new QNetworkAccessManager(this))
    , m_apiSession(m_webSession)
{
}

AccountStore::~AccountStore() = default;

void AccountStore::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void AccountStore::setApiSession(QNetworkAccessManager *session)
{
    if (m_apiSession == session)
        return;
    m_apiSession = session;
    emit apiSessionChanged();
}

void AccountStore::setRemovedFrom(std::optional<QString> workspaceName)
{
    if (m_removedFrom == workspaceName)
        return;
    m_removedFrom = std::move(workspaceName);
    emit removedFromChanged();
}

// Always notifies: views that wait for a fresh token re-read even when none was cached.
void AccountStore::setJwt(std::optional<ApiToken> token)
{
    m_jwt = std::move(token);
    emit jwtChanged();
}

void AccountStore::setSessionExpired(bool expired)
{
    if (m_sessionExpired == expired)
        return;
    m_sessionExpired = expired;
    emit sessionExpiredChanged();
}

void AccountStore::recordLostWorkspace()
{
    const auto *signedIn = std::get_if<SignedIn>(&m_state);
    const bool named = signedIn && signedIn->account.workspaceName;
    setRemovedFrom(named ? *signedIn->account.workspaceName : QStringLiteral("the workspace"));
}

void AccountStore::recordFailedCall(const ServerError &error)
{
    if (error.code == QLatin1StringView("unauthenticated"))
        setJwt(std::nullopt);
    else if (error.reason == QStringLiteral("not_a_member"))
        recordLostWorkspace();
}

QCoro::Task<> AccountStore::signOutLocally()
{
    ++m_signInGeneration;
    setRemovedFrom(std::nullopt);
    m_defaults.remove(QStringLiteral("account"));
    setJwt(std::nullopt);
    setState(SignedOut{});
    co_await m_sessionToken.remove();
}

QCoro::Task<std::expected<QString, ServerError>> AccountStore::apiToken()
{
    // Tasks are named before they are awaited: g++ 12 destroys a temporary of a co_await expression twice.
    const QPointer<AccountStore> self(this);
    for (;;) {
        if (m_jwt && m_jwt->reusableUntil > QDateTime::currentDateTimeUtc()) {
            // Copied first: g++ 12 moves from a member named in co_return.
            QString cached = m_jwt->token;
            co_return cached;
        }

        auto loading = m_sessionToken.load();
        const std::expected<StoredToken, QString> stored = co_await std::move(loading);
        if (!self)
            co_return std::unexpected(ServerError::unavailable());
        if (!stored)
            co_return std::unexpected(keyringUnreadable(stored.error()));
        if (!stored->value)
            co_return std::unexpected(unauthenticated());
        const QString sessionToken = *stored->value;

        const quint64 generation = m_signInGeneration;
        auto fetching = fetchApiToken(m_webSession, m_urls.web, sessionToken);
        const TokenAnswer answer = co_await std::move(fetching);
        if (!self)
            co_return std::unexpected(ServerError::unavailable());
        // A sign-out or another sign-in while the token was on its way makes it the wrong account's token.
        auto reloading = m_sessionToken.load();
        const std::expected<StoredToken, QString> current = co_await std::move(reloading);
        if (!self)
            co_return std::unexpected(ServerError::unavailable());
        if (!current)
            co_return std::unexpected(keyringUnreadable(current.error()));
        if (current->value != sessionToken)
            co_return std::unexpected(unauthenticated());

        switch (answer.kind) {
        case TokenAnswer::unreachable:
            co_return std::unexpected(ServerError::unavailable());
        case TokenAnswer::refused:
            setSessionExpired(true);
            co_await signOutLocally();
            co_return std::unexpected(unauthenticated());
        case TokenAnswer::issued:
            break;
        }
        if (generation != m_signInGeneration)
            continue;

        const std::optional<ApiTokenClaims> claims = readApiTokenClaims(answer.token);
        const auto *signedIn = std::get_if<SignedIn>(&m_state);
        if (signedIn && signedIn->account.workspaceID && !(claims && claims->hasWorkspace))
            recordLostWorkspace();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        setJwt(ApiToken{answer.token, reuseMoment(claims ? claims->expiry : std::nullopt, now)});
        co_return answer.token;
    }
}
