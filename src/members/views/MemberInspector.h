// The panel beside the members list for the selected member: the member's details, the three roles with
// the member's marked, their provider accounts and repository access, and the actions the signed-in user
// may take. It starts no work of its own: its actions open the sheets or ask for the access page.
#pragma once

#include "members/FullWorkspace.h"
#include "mirelo/v1/members.pb.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class ConnectionsStore;
class MembersStore;
class QVBoxLayout;


class MemberInspector : public QWidget
{
    Q_OBJECT
public:
    // `connections` gives a non-manager their own links; it may be null.
    MemberInspector(MembersStore &members, ConnectionsStore *connections, FullWorkspace::Member member,
                    QWidget *parent = nullptr);

    const FullWorkspace::Member &member() const { return m_member; }
    void setMember(FullWorkspace::Member member);

    // The member is the signed-in user.
    bool isSelf() const;
    // The provider accounts the inspector lists: the member's for a manager, the user's own otherwise.
    std::vector<mirelo::v1::ProviderLink> providerLinks() const;
    // The texts of the buttons on offer, in order, for tests and the accessibility tree.
    QStringList actions() const;
    QDialog *openSheet() const { return m_sheet; }

Q_SIGNALS:
    // Show the repository access page for this user.
    void accessRequested(const QString &userId);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    QWidget *roleBlock(bool self, bool manager, WorkspaceRole own);
    QWidget *providerBlock(bool self, bool manager);
    void openRoleChange();
    void openRemove();
    void openTransfer(bool self);

    MembersStore &m_members;
    QPointer<ConnectionsStore> m_connections;
    FullWorkspace::Member m_member;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
    QWidget *m_bottom = nullptr;
    QPointer<QDialog> m_sheet;
};
