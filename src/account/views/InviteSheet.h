// The sheet in which the user invites people to the current workspace by e-mail, with one role for all.
#pragma once

#include "account/MemberInvites.h"
#include "ui/Sheet.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class StyledButton;

class InviteSheet : public Sheet
{
    Q_OBJECT
public:
    // The members store's invite operation: the raw text and the role in, one outcome per distinct address out.
    // Pass a plain lambda that returns the store's task, never a coroutine lambda: the sheet, and the
    // function with it, may close while the invitations are still going out.
    using Invite = std::function<QCoro::Task<std::vector<InviteOutcome>>(QString emails, WorkspaceRole role)>;

    explicit InviteSheet(Invite invite, QWidget *parent = nullptr);

    // The members store's loaded workspace; the presenter calls these again whenever its stores change.
    void setWorkspaceName(std::optional<QString> name);
    void setConnections(std::vector<mirelo::v1::Connection> connections);

    QString title() const;
    QPlainTextEdit *addressField() const { return m_addresses; }
    StyledButton *sendButton() const { return m_send; }
    WorkspaceRole role() const;
    void setRole(WorkspaceRole role);
    bool sending() const { return m_sending; }
    // The lines of the last sending scroll beyond this height, so that the sheet stays on the screen.
    static constexpr int resultsHeight = 120;
    const std::optional<std::vector<InviteOutcome>> &results() const { return m_results; }

private:
    void refreshSendButton();
    void showResults();
    void showAfterJoin();
    QCoro::Task<> send();

    Invite m_invite;
    std::optional<QString> m_workspaceName;
    std::vector<mirelo::v1::Connection> m_connections;
    std::optional<std::vector<InviteOutcome>> m_results;
    bool m_sending = false;

    QLabel *m_title;
    QScrollArea *m_resultScroll;
    QWidget *m_resultLines;
    QPlainTextEdit *m_addresses;
    QButtonGroup *m_roles;
    QVBoxLayout *m_afterJoin;
    StyledButton *m_cancel;
    StyledButton *m_send;
};
