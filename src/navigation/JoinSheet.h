// The sheet that answers an invitation to a workspace: join it, decline it, or leave it for later.
#pragma once

#include "account/Account.h"
#include "navigation/Sheet.h"

#include <QCoro/QCoroTask>

class AccountStore;
class QLabel;

class JoinSheet : public Sheet
{
    Q_OBJECT
public:
    JoinSheet(UserInvitation invitation, AccountStore &account, QWidget *parent = nullptr);
    StyledButton *declineButton() const { return m_decline; }
    bool busy() const { return m_busy; }

private:
    QCoro::Task<> answer(bool join);
    void setBusy(bool busy);

    UserInvitation m_invitation;
    AccountStore &m_account;
    StyledButton *m_decline;
    QLabel *m_errorLabel;
    bool m_busy = false;
};
