#pragma once

#include "account/Account.h"
#include "account/AccountNotices.h"
#include "account/AccountOnboarding.h"
#include "account/AccountSignIn.h"
#include "account/AccountWorkspaces.h"
#include "account/WebAddresses.h"
#include "api/ConnectClient.h"
#include "api/RemoteMethod.h"
#include "api/ServerError.h"
#include "api/ServerURLs.h"
#include "api/SessionToken.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

class QNetworkAccessManager;
class SecretStore;
class UserDefaults;

// The body of a web JSON API answer. Not a bare QByteArray: libstdc++ 12 cannot await an expected of a
// type that converts from nullptr.
struct WebBody
{
    QByteArray bytes;
};

// The signed-in account and the road of every server request: the session token, the API token, the web
// JSON API and the server's methods. Its parts keep the sign-in, the workspaces, the membership notices and
// the onboarding record; they live and die with it. Main thread only.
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

    using Clock = std::function<QDateTime()>;

    static constexpr auto accountKey = "account";

    AccountStore(ServerURLs urls, SecretStore &secrets, UserDefaults &defaults, QObject *parent = nullptr);
    ~AccountStore() override;

    // Tests replace the clock; the default is the system's.
    void setClock(Clock clock);
    // The store's clock, which views read too, so that a test's clock moves them alike.
    QDateTime now() const { return m_clock(); }

    // The parts, which views and other stores bind to for the state each keeps.
    AccountSignIn &signInFlow() const { return *m_signIn; }
    AccountWorkspaces &workspaces() const { return *m_workspaces; }
    AccountNotices &notices() const { return *m_notices; }
    AccountOnboarding &onboarding() const { return *m_onboarding; }

    // Signs in with the stored account when the keyring still holds a session token. Nothing is sent.
    // The two steps of it, for a start that shows the window between them.
    QCoro::Task<> restore();
    // Signs in with the account stored in the settings at once, before the keyring is asked, so that a
    // returning user's window opens on its work. False when no account is stored or it does not decode.
    bool restoreStoredAccount();
    // Asks the keyring for the session token of the account restored from the settings, and signs out
    // when the keyring no longer holds one. A keyring that cannot be read keeps the account.
    QCoro::Task<> confirmStoredSession();

    const State &state() const { return m_state; }
    void setState(State state);
    // The signed-in account, or nothing.
    const Account *account() const;

    // Raised at every sign-out and every change of the current workspace: an answer that arrives after it
    // moved belongs to another account or workspace.
    quint64 generation() const { return m_generation; }
    const std::optional<QDateTime> &lastCheck() const { return m_lastCheck; }
    const std::optional<ApiToken> &jwt() const { return m_jwt; }
    // The last exchange with the server got no answer; the next answer clears it. The window says so
    // rather than showing pages that can no longer be refreshed.
    bool serverUnreachable() const { return m_serverUnreachable; }

    const ServerURLs &urls() const { return m_urls; }
    SessionToken &sessionToken() { return m_sessionToken; }

    // One call of the web JSON API with the session token: GET without a body, POST with one. Yields the
    // answer's body; "not_a_member" records the lost workspace before the error reaches the caller.
    QCoro::Task<std::expected<WebBody, ServerError>> webRequest(QString path, QString prefix, QueryItems query = {},
                                                                   std::optional<QJsonObject> body = {});

    // The API token to send, reused while it is fresh, otherwise minted at the web API with the session
    // token. Concurrent callers each fetch their own. A keyring that cannot be read gives "unavailable" with
    // the keyring's sentence and leaves the account signed in.
    QCoro::Task<std::expected<QString, ServerError>> apiToken();

    // One call of a server method with a fresh API token. Before the error reaches the caller, "unauthenticated"
    // drops the cached token and the reason "not_a_member" records the lost workspace.
    template<RemoteMethodDescriptor Method>
    QCoro::Task<std::expected<typename Method::Response, ServerError>>
    call(Method method, typename Method::Request request, CancellationToken cancel = {});

    // Forgets the session on this machine at once; nothing is sent. Ends once the keyring has answered
    // the removal of the session token. When it refused, the user stays signed out, the message says
    // that the token is still in the keyring, and the sign-in is presented to show it.
    QCoro::Task<> signOut();
    // Asks the web API whether the session still lives, at most once per `minimumInterval`.
    QCoro::Task<> checkSession(std::chrono::seconds minimumInterval);

signals:
    void stateChanged();
    void lastCheckChanged();
    void jwtChanged();
    void serverUnreachableChanged();

private:
    // The parts move the account and the road's state as their operations end.
    friend class AccountSignIn;
    friend class AccountWorkspaces;
    friend class AccountNotices;
    friend class AccountOnboarding;

    void setLastCheck(QDateTime when);
    void setJwt(std::optional<ApiToken> token);
    void storeAccount(const Account &account);
    void setServerUnreachable(bool unreachable);
    // The account moved to another workspace (or to none): stored, its API token dropped, and the
    // generation raised before the new state is told.
    void changeWorkspace(Account changed);

    void recordFailedCall(const ServerError &error);
    // What call() does for every method: the API token, the exchange and what the store learns of it.
    QCoro::Task<ConnectClient::Answer> exchange(QString service, QString method,
                                                std::shared_ptr<const google::protobuf::MessageLite> request,
                                                ConnectClient::MessagePtr response, CancellationToken cancel);
    // Sends a POST of the web JSON API with `body` and drops the answer.
    QCoro::Task<std::expected<void, ServerError>> post(QString prefix, QString path, QJsonObject body);

    ServerURLs m_urls;
    SessionToken m_sessionToken;
    UserDefaults &m_defaults;
    QNetworkAccessManager *m_webSession;
    QPointer<HttpConnectionPool> m_apiSession;
    Clock m_clock;

    State m_state = SignedOut{};
    // Counts the changes of state, so that a late keyring answer knows whether anything decided meanwhile.
    quint64 m_stateChanges = 0;
    std::optional<QDateTime> m_lastCheck;
    quint64 m_generation = 0;
    std::optional<ApiToken> m_jwt;
    bool m_serverUnreachable = false;

    // Declared last, so that they go first: nothing of theirs runs on a store that is half gone.
    std::unique_ptr<AccountSignIn> m_signIn;
    std::unique_ptr<AccountWorkspaces> m_workspaces;
    std::unique_ptr<AccountNotices> m_notices;
    std::unique_ptr<AccountOnboarding> m_onboarding;
};

template<RemoteMethodDescriptor Method>
QCoro::Task<std::expected<typename Method::Response, ServerError>>
AccountStore::call(Method method, typename Method::Request request, CancellationToken cancel)
{
    // Tasks are named before they are awaited: g++ 12 destroys a temporary of a co_await expression twice.
    auto exchanging = exchange(QString::fromLatin1(method.service), QString::fromLatin1(method.name),
                               std::make_shared<const typename Method::Request>(std::move(request)),
                               std::make_shared<typename Method::Response>(), std::move(cancel));
    ConnectClient::Answer answer = co_await std::move(exchanging);
    co_return ConnectClient::typed<typename Method::Response>(std::move(answer));
}
