#pragma once

#include "account/Account.h"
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

class BrowserOpener;
class QNetworkAccessManager;
class SecretStore;
class UserDefaults;

// The body of a web JSON API answer. Not a bare QByteArray: libstdc++ 12 cannot await an expected of a
// type that converts from nullptr.
struct WebBody
{
    QByteArray bytes;
};

// The signed-in account, its workspaces and the road of every server request. Main thread only.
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
    static constexpr auto firstCollapseSeenKey = "firstCollapseSeen";
    // The sign-in panel offers to start again once the browser has been gone this long.
    static constexpr int browserWaitLimitSeconds = 600;

    AccountStore(ServerURLs urls, SecretStore &secrets, UserDefaults &defaults, QObject *parent = nullptr);
    ~AccountStore() override;

    // Tests replace the clock and the browser; the defaults are the system's.
    void setClock(Clock clock);
    void setBrowserOpener(std::unique_ptr<BrowserOpener> opener);
    // The store's clock, which views read too, so that a test's clock moves them alike.
    QDateTime now() const { return m_clock(); }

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

    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &removedFrom() const { return m_removedFrom; }
    void setRemovedFrom(std::optional<QString> workspaceName);
    const std::optional<MembershipNotice> &notice() const { return m_notice; }
    quint64 noticeLoads() const { return m_noticeLoads; }
    bool sessionExpired() const { return m_sessionExpired; }
    bool signInPresented() const { return m_signInPresented; }
    const std::optional<QDateTime> &waitingSince() const { return m_waitingSince; }
    const std::optional<QDateTime> &lastCheck() const { return m_lastCheck; }
    const std::vector<Workspace> &workspaces() const { return m_workspaces; }
    const std::vector<UserInvitation> &invitations() const { return m_invitations; }
    bool switching() const { return m_switching; }
    quint64 generation() const { return m_generation; }
    bool firstCollapseSeenHere() const { return m_firstCollapseSeenHere; }
    const std::optional<OnboardingRecord> &onboarding() const { return m_onboarding; }
    const std::optional<QString> &pendingState() const { return m_pendingState; }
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

    // Browser sign-in: opens the authorisation page (or the sign-up page) and waits for its callback.
    void signIn(bool signUp);
    // Opens a page in the browser that sign-in uses, so that the connect flows meet the same browser (and
    // tests play it once). False when no browser took the page; `failedLater` as BrowserOpener::open says.
    bool openInBrowser(const QUrl &page, std::function<void()> failedLater = {});
    // Every mirelo:// address that is not a connect flow's; anything but a sign-in callback is ignored.
    QCoro::Task<> handleCallback(QUrl url);
    // The same, for a signal from the application's router.
    void handleURL(const QUrl &url);
    // The user gave up waiting for the browser: a late callback is refused.
    void cancelSignIn();
    // The sign-in sheet closed.
    void dismissSignInMessage();
    // The user left the session-expired sheet without signing in; the account stays signed out.
    void dismissSessionExpired();
    // Whether the browser has been gone long enough to offer starting again.
    bool browserWaitTimedOut() const;

    QCoro::Task<std::expected<void, ServerError>> loadOnboarding();
    bool needsFirstCollapseNote() const;
    void markFirstCollapseSeen();

    // The API token to send, reused while it is fresh, otherwise minted at the web API with the session
    // token. Concurrent callers each fetch their own. A keyring that cannot be read gives "unavailable" with
    // the keyring's sentence and leaves the account signed in.
    QCoro::Task<std::expected<QString, ServerError>> apiToken();

    // One call of a server method with a fresh API token. Before the error reaches the caller, "unauthenticated"
    // drops the cached token and the reason "not_a_member" records the lost workspace.
    template<RemoteMethodDescriptor Method>
    QCoro::Task<std::expected<typename Method::Response, ServerError>>
    call(Method method, typename Method::Request request, CancellationToken cancel = {});

    QCoro::Task<> loadWorkspaces();
    // Makes `id` the account's current workspace; no id means none. Drops the API token.
    void setWorkspace(std::optional<QString> id, std::optional<QString> name);
    QCoro::Task<std::expected<void, ServerError>> switchWorkspace(Workspace workspace);
    QCoro::Task<std::expected<void, ServerError>> createWorkspace(QString name);
    QCoro::Task<std::expected<void, ServerError>> renameWorkspace(QString name);
    QCoro::Task<std::expected<void, ServerError>> deleteWorkspace();
    QCoro::Task<std::expected<void, ServerError>> leaveWorkspace();

    // Who sent the invitation ("name · email"), or nothing when the server does not say.
    QCoro::Task<std::optional<QString>> loadInviter(UserInvitation invitation);
    QCoro::Task<std::expected<void, ServerError>> acceptInvitation(UserInvitation invitation);
    QCoro::Task<std::expected<void, ServerError>> declineInvitation(UserInvitation invitation);

    QCoro::Task<> loadNotices();
    // The user dismissed the notice or the lost-workspace message.
    QCoro::Task<> markNoticeSeen();

    // Forgets the session on this machine at once; nothing is sent. Ends once the keyring has answered
    // the removal of the session token. When it refused, the user stays signed out, the message says
    // that the token is still in the keyring, and the sign-in is presented to show it.
    QCoro::Task<> signOut();
    // Asks the web API whether the session still lives, at most once per `minimumInterval`.
    QCoro::Task<> checkSession(std::chrono::seconds minimumInterval);

    QCoro::Task<std::expected<std::vector<SignInMethod>, ServerError>> loadSignInMethods();

signals:
    void stateChanged();
    void messageChanged();
    void removedFromChanged();
    void noticeChanged();
    void sessionExpiredChanged();
    void signInPresentedChanged();
    void waitingSinceChanged();
    void lastCheckChanged();
    void workspacesChanged();
    void invitationsChanged();
    void switchingChanged();
    void onboardingChanged();
    void pendingStateChanged();
    void jwtChanged();
    void serverUnreachableChanged();
    // The application should come to the front: a sign-in callback arrived.
    void activationRequested();

private:
    void setMessage(std::optional<QString> message);
    void setNotice(std::optional<MembershipNotice> notice);
    void setSessionExpired(bool expired);
    void setSignInPresented(bool presented);
    void setWaitingSince(std::optional<QDateTime> since);
    void setLastCheck(QDateTime when);
    void setWorkspaces(std::vector<Workspace> workspaces);
    void setInvitations(std::vector<UserInvitation> invitations);
    void setSwitching(bool switching);
    void setOnboarding(std::optional<OnboardingRecord> record);
    void setFirstCollapseSeenHere(bool seen);
    void setPendingState(std::optional<QString> state);
    void setJwt(std::optional<ApiToken> token);
    void storeAccount(const Account &account);
    void setServerUnreachable(bool unreachable);

    void recordFailedCall(const ServerError &error);
    // What call() does for every method: the API token, the exchange and what the store learns of it.
    QCoro::Task<ConnectClient::Answer> exchange(QString service, QString method,
                                                std::shared_ptr<const google::protobuf::MessageLite> request,
                                                ConnectClient::MessagePtr response, CancellationToken cancel);
    void recordLostWorkspace();
    void failSignIn(const QString &message);
    QCoro::Task<> exchangeCode(QString code);
    // Sends a POST of the web JSON API with `body` and drops the answer.
    QCoro::Task<std::expected<void, ServerError>> post(QString prefix, QString path, QJsonObject body);
    QCoro::Task<std::expected<void, ServerError>> setActiveWorkspace(QString id);
    QCoro::Task<> moveOffLostWorkspace(quint64 generation);

    ServerURLs m_urls;
    SessionToken m_sessionToken;
    UserDefaults &m_defaults;
    QNetworkAccessManager *m_webSession;
    QPointer<HttpConnectionPool> m_apiSession;
    Clock m_clock;
    std::unique_ptr<BrowserOpener> m_browser;

    State m_state = SignedOut{};
    // Counts the changes of state, so that a late keyring answer knows whether anything decided meanwhile.
    quint64 m_stateChanges = 0;
    std::optional<QString> m_message;
    std::optional<QString> m_removedFrom;
    std::optional<MembershipNotice> m_notice;
    quint64 m_noticeLoads = 0;
    bool m_sessionExpired = false;
    bool m_signInPresented = false;
    std::optional<QDateTime> m_waitingSince;
    std::optional<QDateTime> m_lastCheck;
    std::vector<Workspace> m_workspaces;
    std::vector<UserInvitation> m_invitations;
    bool m_switching = false;
    quint64 m_generation = 0;
    bool m_firstCollapseSeenHere = false;
    std::optional<OnboardingRecord> m_onboarding;
    std::optional<QString> m_pendingState;
    std::optional<ApiToken> m_jwt;
    bool m_serverUnreachable = false;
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
