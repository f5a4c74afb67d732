// The confirmations of the members page and its inspector: revoking an invitation, changing a role,
// removing a member, transferring ownership and leaving the workspace. Each is the shared ConfirmSheet
// filled from the member and the workspace; its change is one operation of the members store.
#pragma once

#include "members/FullWorkspace.h"
#include "ui/ConfirmSheet.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class MembersStore;
class QLineEdit;
class QButtonGroup;

namespace MemberSheets {

// `busy` marks the invitation while its request runs; it is called with true, then false.
ConfirmRequest revokeRequest(MembersStore &members, FullWorkspace::Invitation invitation,
                             std::function<void(const QString &id, bool busy)> busy);
ConfirmRequest roleChangeRequest(MembersStore &members, const FullWorkspace::Member &member);
ConfirmRequest removeRequest(MembersStore &members, const FullWorkspace::Member &member);

// The administrators that can receive ownership, in the members' order.
std::vector<FullWorkspace::Member> transferCandidates(const MembersStore &members);
// "GitHub and GitLab", or "the provider" when the member linked nothing.
QString providersOf(const MembersStore &members, const FullWorkspace::Member &member);

} // namespace MemberSheets

// Transfers ownership to an administrator, picked or given, once the workspace's name is typed.
class TransferSheet : public ConfirmSheet
{
    Q_OBJECT
public:
    TransferSheet(MembersStore &members, std::optional<FullWorkspace::Member> target, QWidget *parent = nullptr);

    const std::optional<QString> &chosen() const { return m_chosen->value; }
    void choose(const QString &memberId);
    QLineEdit *confirmationField() const { return m_field; }

private:
    struct Choice
    {
        std::optional<QString> value;
    };
    TransferSheet(MembersStore &members, std::optional<FullWorkspace::Member> target, std::shared_ptr<Choice> chosen,
                  std::shared_ptr<QString> typed, QWidget *content, QWidget *parent);
    void updateConfirm();

    MembersStore &m_members;
    std::shared_ptr<Choice> m_chosen;
    std::shared_ptr<QString> m_typed;
    QLineEdit *m_field = nullptr;
    QButtonGroup *m_group = nullptr;
};

// Leaving the workspace; for the only owner, the panel that asks to transfer ownership first.
class LeaveSheet : public QDialog
{
    Q_OBJECT
public:
    LeaveSheet(MembersStore &members, QWidget *parent = nullptr);

    // Whether the panel that asks to transfer first is shown in place of the confirmation.
    bool showsTransferFirst() const;
    ConfirmSheet *confirmation() const { return m_confirm; }
    TransferSheet *transfer() const { return m_transfer; }
    // "Transfer Ownership…" on the panel.
    void startTransfer();

private:
    void showFace();

    MembersStore &m_members;
    bool m_ownerMustTransfer = false;
    QPointer<ConfirmSheet> m_confirm;
    QWidget *m_panel = nullptr;
    QPointer<TransferSheet> m_transfer;
};
