// The members page: the current workspace's members by role with their linked accounts, the open
// invitations, and the actions each user may take; the selected member's inspector beside the list.
// It loads the members store when it appears and whenever the account's workspace changes.
#pragma once

#include "members/FullWorkspace.h"
#include "ui/PageHeading.h"

#include <QHash>
#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QWidget>

class ConnectionsStore;
class MemberInspector;
class MembersStore;

class QHBoxLayout;
class QVBoxLayout;

class MembersView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    // `connections` names the connected providers in the invite sheet and the inspector; it may be null.
    MembersView(MembersStore &members, ConnectionsStore *connections, QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }

    // Which of the four faces the list pane shows.
    enum class Face { noWorkspace, loaded, failed, loading };
    Face face() const { return m_face; }

    const std::optional<QString> &selected() const { return m_selected; }
    void select(std::optional<QString> memberId);
    MemberInspector *inspector() const { return m_inspector; }
    // The texts of a member row's context menu; empty when it offers nothing.
    QStringList menuFor(const FullWorkspace::Member &member) const;
    // The count line under the header, such as "3 members · 1 invitation".
    QString countLine() const;
    QString footnote() const;
    // The status line of an invitation row at `now`.
    QString invitationStatus(const FullWorkspace::Invitation &invitation, const QDateTime &now) const;
    const QHash<QString, QString> &notes() const { return m_notes; }
    const QSet<QString> &busy() const { return m_busy; }
    QDialog *openSheet() const { return m_sheet; }

    void resend(const FullWorkspace::Invitation &invitation);
    void revoke(const FullWorkspace::Invitation &invitation);
    void openInvite();
    void openLeave();
    void openRoleChange(const FullWorkspace::Member &member);
    void openRemove(const FullWorkspace::Member &member);

Q_SIGNALS:
    // Show the repository access page for this user (none: the user is not among the members).
    void accessRequested(const std::optional<QString> &userId);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followAccount();
    void rebuild();
    QWidget *loadedContent();
    QWidget *memberRow(const FullWorkspace::Member &member, bool manager, const std::optional<FullWorkspace::Member> &me);
    QWidget *invitationRow(const FullWorkspace::Invitation &invitation, bool manager);
    void present(QDialog *sheet);

    MembersStore &m_members;
    QPointer<ConnectionsStore> m_connections;
    PageHeading m_heading;
    QHBoxLayout *m_frame;
    QWidget *m_pane = nullptr;
    MemberInspector *m_inspector = nullptr;
    Face m_face = Face::loading;
    std::optional<std::optional<QString>> m_loadedFor;
    std::optional<QString> m_selected;
    QHash<QString, QString> m_notes;
    QSet<QString> m_busy;
    QPointer<QDialog> m_sheet;
};
