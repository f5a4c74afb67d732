#pragma once

#include "account/Account.h"
#include "api/ServerError.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AccountStore;
class BrowserOpener;

// The browser sign-in of an account store: the page it opens, the callback that hands the session back,
// the sentences the sign-in views show, and the ways the signed-in user can sign in. Main thread only.
class AccountSignIn : public QObject
{
    Q_OBJECT

public:
    // The sign-in panel offers to start again once the browser has been gone this long.
    static constexpr int browserWaitLimitSeconds = 600;

    // A part of `store`, which outlives it.
    explicit AccountSignIn(AccountStore &store);
    ~AccountSignIn() override;

    // Tests replace the browser; the default is the desktop's.
    void setBrowserOpener(std::unique_ptr<BrowserOpener> opener);

    const std::optional<QString> &message() const { return m_message; }
    bool sessionExpired() const { return m_sessionExpired; }
    bool signInPresented() const { return m_signInPresented; }
    const std::optional<QDateTime> &waitingSince() const { return m_waitingSince; }
    const std::optional<QString> &pendingState() const { return m_pendingState; }

    // Opens the authorisation page (or the sign-up page) and waits for its callback.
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

    // The ways the signed-in user can sign in (the password, linked providers), in the server's order.
    QCoro::Task<std::expected<std::vector<SignInMethod>, ServerError>> loadSignInMethods();

signals:
    void messageChanged();
    void sessionExpiredChanged();
    void signInPresentedChanged();
    void waitingSinceChanged();
    void pendingStateChanged();
    // The application should come to the front: a sign-in callback arrived.
    void activationRequested();

private:
    // The store ends the session when the server refuses it, and says so when the keyring keeps it.
    friend class AccountStore;

    void setMessage(std::optional<QString> message);
    void setSessionExpired(bool expired);
    void setSignInPresented(bool presented);
    void setWaitingSince(std::optional<QDateTime> since);
    void setPendingState(std::optional<QString> state);
    // Signed out with `message`, shown on the sign-in sheet unless the session-expired sheet is up.
    void failSignIn(const QString &message);
    QCoro::Task<> exchangeCode(QString code);

    AccountStore &m_store;
    std::unique_ptr<BrowserOpener> m_browser;
    std::optional<QString> m_message;
    bool m_sessionExpired = false;
    bool m_signInPresented = false;
    std::optional<QDateTime> m_waitingSince;
    std::optional<QString> m_pendingState;
};
