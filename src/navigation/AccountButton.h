// The round avatar at the foot of the tool strip, shown while someone is signed in. Its menu names the
// user, chooses the appearance, invites people to the workspace, opens the settings and signs out.
#pragma once

#include "account/Account.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>

class AccountStore;
class InviteSheet;
class QMenu;
class UserDefaults;
struct WindowServices;

// The first character of each of the first two words of `name`, upper-cased; words are split at
// spaces and empty ones do not count.
QString accountInitials(const QString &name);

class AccountButton : public QAbstractButton
{
    Q_OBJECT
public:
    AccountButton(Account account, AccountStore &store, UserDefaults &defaults, const WindowServices &services,
                  QWidget *parent = nullptr);

    const Account &account() const { return m_account; }
    QString initials() const { return accountInitials(m_account.name); }
    // Built on first use and kept; a test opens it without showing it.
    QMenu *menu();
    // Tells the server, forgets the session here and closes the reviews that the server holds. The
    // local steps run also when the server cannot be told.
    QCoro::Task<> signOut();
    // The sheet that invites people by e-mail to the current workspace, over the window; none when the
    // window was given no way to invite.
    InviteSheet *openInviteSheet();

    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showMenu();

    Account m_account;
    AccountStore &m_store;
    UserDefaults &m_defaults;
    const WindowServices &m_services;
    QMenu *m_menu = nullptr;
};
