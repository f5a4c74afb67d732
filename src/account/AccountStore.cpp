#include "account/AccountStore.h"

#include "account/AccountRecords.h"
#include "account/ApiTokenClaims.h"
#include "account/WebExchange.h"
#include "api/UrlPath.h"
#include "core/UserDefaults.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>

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

} // namespace

AccountStore::AccountStore(ServerURLs urls, SecretStore &secrets, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_urls(std::move(urls))
    , m_sessionToken(secrets)
    , m_defaults(defaults)
    , m_webSession(new QNetworkAccessManager(this))
    , m_apiSession(new HttpConnectionPool(this))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
    , m_signIn(std::make_unique<AccountSignIn>(*this))
    , m_workspaces(std::make_unique<AccountWorkspaces>(*this))
    , m_notices(std::make_unique<AccountNotices>(*this))
    , m_onboarding(std::make_unique<AccountOnboarding>(*this, defaults))
{
}

AccountStore::~AccountStore() = default;

void AccountStore::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QCoro::Task<> AccountStore::restore()
{
    if (!restoreStoredAccount())
        co_return;
    co_await confirmStoredSession();
}

bool AccountStore::restoreStoredAccount()
{
    // A stored account that does not decode leaves the store signed out; it is not deleted.
    std::optional<Account> stored = accountFromJson(m_defaults.json(QString::fromLatin1(accountKey)));
    if (!stored || !std::holds_alternative<SignedOut>(m_state))
        return false;
    setState(SignedIn{std::move(*stored)});
    return true;
}

QCoro::Task<> AccountStore::confirmStoredSession()
{
    const QPointer<AccountStore> self(this);
    const quint64 changes = m_stateChanges;
    auto loading = m_sessionToken.load();
    const std::expected<StoredToken, QString> token = co_await std::move(loading);
    // A keyring that cannot be read now still holds the session: the account stays, and calls say what is
    // wrong with the keyring until it opens.
    if (!self || !token || token->value)
        co_return;
    // A sign-out, a sign-in or another workspace meanwhile has decided already.
    if (changes != m_stateChanges || !account())
        co_return;
    setState(SignedOut{});
}

void AccountStore::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    ++m_stateChanges;
    emit stateChanged();
}

const Account *AccountStore::account() const
{
    const auto *signedIn = std::get_if<SignedIn>(&m_state);
    return signedIn ? &signedIn->account : nullptr;
}

void AccountStore::setLastCheck(QDateTime when)
{
    if (m_lastCheck == when)
        return;
    m_lastCheck = std::move(when);
    emit lastCheckChanged();
}

// Always notifies: views that wait for a fresh token re-read even when none was cached.
void AccountStore::setJwt(std::optional<ApiToken> token)
{
    m_jwt = std::move(token);
    emit jwtChanged();
}

void AccountStore::setServerUnreachable(bool unreachable)
{
    if (m_serverUnreachable == unreachable)
        return;
    m_serverUnreachable = unreachable;
    emit serverUnreachableChanged();
}

void AccountStore::storeAccount(const Account &account)
{
    m_defaults.setJson(QString::fromLatin1(accountKey), accountToJson(account));
}

void AccountStore::changeWorkspace(Account changed)
{
    storeAccount(changed);
    setJwt(std::nullopt);
    ++m_generation;
    setState(SignedIn{std::move(changed)});
}

void AccountStore::recordFailedCall(const ServerError &error)
{
    if (error.code == QLatin1StringView("unauthenticated"))
        setJwt(std::nullopt);
    else if (error.reason == QStringLiteral("not_a_member"))
        m_notices->recordLostWorkspace();
}

QCoro::Task<ConnectClient::Answer> AccountStore::exchange(QString service, QString method,
                                                         std::shared_ptr<const google::protobuf::MessageLite> request,
                                                         ConnectClient::MessagePtr response, CancellationToken cancel)
{
    // Base URL and session are taken before the first wait: a later change of session does not affect the call.
    const ConnectClient client(m_urls.api, m_apiSession);
    const QPointer<AccountStore> self(this);

    // Tasks are named before they are awaited: g++ 12 destroys a temporary of a co_await expression twice.
    auto fetching = apiToken();
    const std::expected<QString, ServerError> token = co_await std::move(fetching);
    if (!token) {
        if (self)
            self->recordFailedCall(token.error());
        co_return ConnectClient::Answer{nullptr, token.error()};
    }
    auto exchanging = ConnectClient::exchange(client, std::move(service), std::move(method), std::move(request),
                                              std::move(response), *token, std::move(cancel));
    ConnectClient::Answer answer = co_await std::move(exchanging);
    if (self)
        self->setServerUnreachable(!answer.message && answer.error.code == QLatin1StringView("unavailable"));
    if (!answer.message && self)
        self->recordFailedCall(answer.error);
    co_return answer;
}

QCoro::Task<std::expected<WebBody, ServerError>>
AccountStore::webRequest(QString path, QString prefix, QueryItems query, std::optional<QJsonObject> body)
{
    const QPointer<AccountStore> self(this);
    auto loading = m_sessionToken.load();
    const std::expected<StoredToken, QString> token = co_await std::move(loading);
    if (!self)
        co_return std::unexpected(ServerError::unavailable());
    if (!token)
        co_return std::unexpected(keyringUnreadable(token.error()));
    if (!token->value)
        co_return std::unexpected(unauthenticated());

    WebExchange exchange{webURL(m_urls.web, prefix + u'/' + path, query), token->value->toUtf8(), {}, std::nullopt};
    if (body) {
        exchange.origin = originOf(m_urls.web).toUtf8();
        exchange.jsonBody = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    auto sending = exchange.send(m_webSession);
    const std::optional<WebAnswer> answer = co_await std::move(sending);
    if (!self)
        co_return std::unexpected(ServerError::unavailable());
    setServerUnreachable(!answer);
    if (!answer)
        co_return std::unexpected(ServerError::unavailable());
    if (answer->status >= 200 && answer->status <= 299)
        co_return WebBody{answer->body};

    ServerError error = webAnswerError(answer->status, answer->body);
    if (error.code == QLatin1StringView("not_a_member"))
        m_notices->recordLostWorkspace();
    co_return std::unexpected(std::move(error));
}

QCoro::Task<std::expected<void, ServerError>> AccountStore::post(QString prefix, QString path, QJsonObject body)
{
    auto sending = webRequest(std::move(path), std::move(prefix), {}, std::move(body));
    const std::expected<WebBody, ServerError> answer = co_await std::move(sending);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return {};
}

QCoro::Task<std::expected<QString, ServerError>> AccountStore::apiToken()
{
    // Tasks are named before they are awaited: g++ 12 destroys a temporary of a co_await expression twice.
    const QPointer<AccountStore> self(this);
    for (;;) {
        if (m_jwt && m_jwt->reusableUntil > now()) {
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

        const quint64 generation = m_generation;
        const WebExchange exchange{urlUnder(m_urls.web, QStringLiteral("api/auth/token")), sessionToken.toUtf8(), {},
                                   std::nullopt};
        auto fetching = exchange.send(m_webSession);
        const std::optional<WebAnswer> answer = co_await std::move(fetching);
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

        setServerUnreachable(!answer);
        if (!answer)
            co_return std::unexpected(ServerError::unavailable());
        if (answer->status == 401) {
            signOut();
            m_signIn->setSessionExpired(true);
            co_return std::unexpected(unauthenticated());
        }
        const std::optional<QString> token = answer->status == 200 ? tokenFromJson(answer->body) : std::nullopt;
        if (!token)
            co_return std::unexpected(ServerError::unavailable());
        if (generation != m_generation)
            continue;

        const std::optional<ApiTokenClaims> claims = readApiTokenClaims(*token);
        const Account *signedIn = account();
        if (signedIn && signedIn->workspaceID && !(claims && claims->hasWorkspace))
            m_notices->recordLostWorkspace();
        setJwt(ApiToken{*token, reuseMoment(claims ? claims->expiry : std::nullopt, now())});
        co_return *token;
    }
}

QCoro::Task<> AccountStore::signOut()
{
    const quint64 generation = ++m_generation;
    m_notices->setRemovedFrom(std::nullopt);
    m_notices->setNotice(std::nullopt);
    // Started before the rest, which does not wait for the keyring: the user is signed out at once.
    auto removing = m_sessionToken.remove();
    m_defaults.remove(QString::fromLatin1(accountKey));
    setJwt(std::nullopt);
    setState(SignedOut{});

    const QPointer<AccountStore> self(this);
    const std::expected<void, QString> removed = co_await std::move(removing);
    // A sign-in that began meanwhile has replaced the token, or is about to.
    if (removed || !self || generation != m_generation || !std::holds_alternative<SignedOut>(m_state))
        co_return;
    // Signed out already, so this only says why and presents the sign-in.
    m_signIn->failSignIn(QStringLiteral("You are signed out, but Mirelo could not remove your session from the "
                                        "system keyring. Unlock the keyring, then sign in and sign out again to "
                                        "remove it."));
}

QCoro::Task<> AccountStore::checkSession(std::chrono::seconds minimumInterval)
{
    if (!account())
        co_return;
    if (m_lastCheck && m_lastCheck->msecsTo(now()) < std::chrono::milliseconds(minimumInterval).count())
        co_return;
    setLastCheck(now());
    setJwt(std::nullopt);
    const QPointer<AccountStore> self(this);
    auto fetching = apiToken();
    co_await std::move(fetching);
    if (!self)
        co_return;
    auto loading = m_notices->loadNotices();
    co_await std::move(loading);
}

#include "moc_AccountStore.cpp"
