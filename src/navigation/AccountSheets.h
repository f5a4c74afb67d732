// The sheets the stores raise over the whole window, signed in or not: the user lost a workspace, the
// session ended, a sign-in failed, a review the server no longer has, a review cannot start for the
// plan's limit. Each sheet shows exactly
// while its store field says so; the stores never present anything themselves.
#pragma once

#include "account/Account.h"
#include "navigation/ReviewNotFoundSheet.h"
#include "ui/Sheet.h"
#include "account/views/SignInViews.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

class AccountStore;
class AppNavigation;
class QLabel;
struct WindowServices;

// The workspace the removal sheet names: the notice's, else the recorded one, else "the workspace".
QString removedWorkspaceName(const std::optional<MembershipNotice> &notice, const std::optional<QString> &removedFrom);
// The sentence under the removal sheet's title: who removed or deleted it, when the notice says so.
QString removedExplanation(const std::optional<MembershipNotice> &notice, const QString &workspaceName);

// The user no longer belongs to a workspace. Only the store closes it: "OK" marks the notice seen.
class RemovedSheet : public Sheet
{
    Q_OBJECT
public:
    RemovedSheet(AccountStore &account, QWidget *parent = nullptr);
    bool busy() const { return m_busy; }
    QString titleText() const;
    QString explanationText() const;

public Q_SLOTS:
    void reject() override {}

private:
    QCoro::Task<> markSeen();
    void follow();

    AccountStore &m_account;
    QLabel *m_title;
    QLabel *m_explanation;
    QWidget *m_spinner;
    bool m_busy = false;
};

// The session ended on the server: sign in again, or not now.
class SessionExpiredSheet : public Sheet
{
    Q_OBJECT
public:
    SessionExpiredSheet(AccountStore &account, QWidget *parent = nullptr);
    bool signingIn() const { return m_signingIn; }

public Q_SLOTS:
    void reject() override;

private:
    void signIn();

    AccountStore &m_account;
    QWidget *m_question;
    bool m_signingIn = false;
};

// The plan's limit stops a review from starting.
class LimitNotice : public Sheet
{
    Q_OBJECT
public:
    LimitNotice(AppNavigation &navigation, QWidget *parent = nullptr);
    QString message() const;

public Q_SLOTS:
    void reject() override;

private:
    void follow();

    AppNavigation &m_navigation;
    QLabel *m_message;
};

class AccountSheets : public QObject
{
    Q_OBJECT
public:
    // The sheets attach to `window`.
    AccountSheets(AccountStore &account, AppNavigation &navigation, const WindowServices &services,
                  QWidget *window);

    RemovedSheet *removedSheet() const { return m_removed; }
    SessionExpiredSheet *sessionExpiredSheet() const { return m_expired; }
    SignInSheet *signInSheet() const { return m_signIn; }
    ReviewNotFoundSheet *reviewNotFoundSheet() const { return m_notFound; }
    LimitNotice *limitNotice() const { return m_limit; }

private:
    void followRemoval();
    void followSessionExpired();
    void followSignIn();
    void followReviewNotFound();
    void followLimit();
    void followWorkspace();
    // When a new removal is recorded: the server's reviews of that workspace go, and the notice that
    // explains it is asked for.
    void removalRecorded();

    AccountStore &m_account;
    AppNavigation &m_navigation;
    const WindowServices &m_services;
    QWidget *m_window;
    std::optional<QString> m_removedFrom;
    std::optional<QString> m_workspaceID;
    QPointer<RemovedSheet> m_removed;
    QPointer<SessionExpiredSheet> m_expired;
    QPointer<SignInSheet> m_signIn;
    QPointer<ReviewNotFoundSheet> m_notFound;
    QPointer<LimitNotice> m_limit;
};
