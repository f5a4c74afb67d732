#pragma once

#include "account/Account.h"
#include "api/ServerError.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <expected>
#include <optional>
#include <vector>

class AccountStore;

// The signed-in account's workspaces and the invitations waiting for it, and the changes of its current
// workspace. Main thread only.
class AccountWorkspaces : public QObject
{
    Q_OBJECT

public:
    // A part of `store`, which outlives it.
    explicit AccountWorkspaces(AccountStore &store);

    const std::vector<Workspace> &list() const { return m_list; }
    bool lists(const QString &workspaceID) const;
    const std::vector<UserInvitation> &invitations() const { return m_invitations; }
    // A change of workspace is running; another one does nothing meanwhile.
    bool switching() const { return m_switching; }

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

    // Moves the account to the first workspace other than the current one, or to none when there is
    // no other or it cannot be made active. Nothing moves once `generation` is no longer the store's.
    QCoro::Task<> moveOffCurrent(quint64 generation);

signals:
    void listChanged();
    void invitationsChanged();
    void switchingChanged();

private:
    void setList(std::vector<Workspace> workspaces);
    void setInvitations(std::vector<UserInvitation> invitations);
    void setSwitching(bool switching);
    QCoro::Task<std::expected<void, ServerError>> setActiveWorkspace(QString id);

    AccountStore &m_store;
    std::vector<Workspace> m_list;
    std::vector<UserInvitation> m_invitations;
    bool m_switching = false;
};
