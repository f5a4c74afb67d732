#pragma once

#include "account/Account.h"
#include "api/ConnectClient.h"
#include "api/RemoteMethod.h"
#include "api/ServerError.h"
#include "api/ServerURLs.h"
#include "api/SessionToken.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <variant>

class QNetworkAccessManager;
class SecretStore;
class UserDefaults;

// The signed-in account and the road of every server request. Main thread only.
class AccountStore : public QObject
{
    Q_OBJECT

public:
    struct SignedOut
    {
        bool operator==(const SignedOut &) const = default;
    };
    struct WaitingForBrowser
    {
        bool operator==(const WaitingForBrowser &) const = default;
    };
    struct SignedIn
    {
        Account account;
        bool operator==(const SignedIn &) const = default;
    };
    using State = std::variant<SignedOut, WaitingForBrowser, SignedIn>;

    // A short-lived API token and the moment until which it may be reused.
    struct ApiToken
    {
        QString token;
        QDateTime reusableUntil;
    };

    AccountStore(ServerURLs urls, SecretStore &secrets, UserDefaults &defaults, QObject *parent = nullptr);
    ~AccountStore() override;

    const State &state() const { return m_state; }
    void setState(State state);

    const std::optional<ApiToken> &jwt() const { return m_jwt; }

    QNetworkAccessManager *apiSession() const { return m_apiSession; }
    void setApiSession(QNetworkAccessManager *session);

    const std::optional<QString> &removedFrom() const { return m_removedFrom; }
    void setRemovedFrom(std::optional<QString> workspaceName);

    bool sessionExpired() const { return m_sessionExpired; }

    const ServerURLs &urls() const { return m_urls; }
    SessionToken &sessionToken() { return m_sessionToken; }

    // The API token to send, reused while it is fresh, otherwise minted at the web API with the session
    // token. Concurrent callers each fetch their own. A keyring that cannot be read gives "unavailable" with
    // the keyring's sentence and leaves the account signed in.
    QCoro::Task<std::expected<QString, ServerError>> apiToken();

    // One call of a server method with a fresh API token. Before the error reaches the caller, "unauthenticated"
    // drops the cached token and the reason "not_a_member" records the lost workspace.
    template<RemoteMethodDescriptor Method>
    QCoro::Task<std::expected<typename Method::Response, ServerError>>
    call(Method method, typename Method::Request request, CancellationToken cancel = {});

    // Forgets the session on this machine after the server refused it.
    QCoro::Task<> signOutLocally();

signals:
    void stateChanged();
    void jwtChanged();
    void apiSessionChanged();
    void removedFromChanged();
    void sessionExpiredChanged();

private:
    void setJwt(std::optional<ApiToken> token);
    void setSessionExpired(bool expired);
    void recordFailedCall(const ServerError &error);
    void recordLostWorkspace();

    ServerURLs m_urls;
    SessionToken m_sessionToken;
    UserDefaults &m_defaults;
    QNetworkAccessManager *m_webSession;
    QPointer<QNetworkAccessManager> m_apiSession;

    State m_state = SignedOut{};
    std::optional<ApiToken> m_jwt;
    std::optional<QString> m_removedFrom;
    bool m_sessionExpired = false;
    quint64 m_signInGeneration = 0;
};

template<RemoteMethodDescriptor Method>
QCoro::Task<std::expected<typename Method::Response, ServerError>>
AccountStore::call(Method method, typename Method::Request request, CancellationToken cancel)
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
        co_return std::unexpected(token.error());
    }
    auto exchanging = client.call<typename Method::Response>(QString::fromLatin1(method.name), std::move(request),
                                                             *token, QString::fromLatin1(method.service),
                                                             std::move(cancel));
    std::expected<typename Method::Response, ServerError> response = co_await std::move(exchanging);
    if (!response && self)
        self->recordFailedCall(response.error());
    co_return response;
}
