// The sheet in which the user answers one invitation to a workspace: join it, decline it, or, once it
// has expired, only read that it no longer works.
#pragma once

#include "account/Account.h"
#include "ui/BoardChoices.h"
#include "ui/Sheet.h"

#include <QCoro/QCoroTask>

#include <optional>

class AccountStore;
class QAbstractButton;
class QVBoxLayout;
class StyledButton;

// What an invitation grants and withholds, in the words the sheet uses.
struct InvitedRole
{
    bool administrator;

    // Only the exact role "admin" grants administration; every other role text reads as a member.
    static InvitedRole of(const QString &role) { return {role == QLatin1StringView("admin")}; }
    QString article() const;
    QString permissions() const;
    QString limits() const;
};

class JoinSheet : public Sheet
{
    Q_OBJECT
public:
    // Dates and relative times read in `locale`, an ICU locale name.
    JoinSheet(AccountStore &account, UserInvitation invitation, QWidget *parent = nullptr,
              QString locale = userLocaleName());

    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &inviter() const { return m_inviter; }
    bool showsExpired() const { return m_shownExpired; }
    // "Join <workspace>" or "Close": the button bound to Return.
    StyledButton *defaultButton() const override { return m_default; }
    // Null for an expired invitation.
    QAbstractButton *declineButton() const { return m_decline; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void buildValid(QVBoxLayout *stack);
    void buildExpired(QVBoxLayout *stack);
    void addButtons(QVBoxLayout *stack);
    void setBusy(bool busy);
    QCoro::Task<> loadInviter();
    QCoro::Task<> answer(bool join);

    AccountStore &m_account;
    UserInvitation m_invitation;
    QString m_locale;
    std::optional<QString> m_inviter;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_shownExpired = false;
    QWidget *m_content = nullptr;
    StyledButton *m_default = nullptr;
    QAbstractButton *m_decline = nullptr;
};
