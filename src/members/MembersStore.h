// The current workspace's members and invitations (web JSON API), the members' provider links and their
// read access to the workspace's repositories (member service), and every change to members and
// invitations. One store for the application, main thread only; nothing is kept on disk.
#pragma once

#include "account/MemberInvites.h"
#include "core/Error.h"
#include "members/FullWorkspace.h"
#include "mirelo/v1/members.pb.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <expected>
#include <optional>
#include <utility>
#include <vector>

class AccountStore;

class MembersStore : public QObject
{
    Q_OBJECT

public:
    using Links = QHash<QString, std::vector<mirelo::v1::ProviderLink>>;

    // How many of a member's rows of one code host read, and how many rows there are.
    struct AccessCount
    {
        mirelo::v1::Provider provider = mirelo::v1::PROVIDER_UNSPECIFIED;
        int read = 0;
        int total = 0;
        bool operator==(const AccessCount &) const = default;
    };

    explicit MembersStore(AccountStore &account, QObject *parent = nullptr);

    AccountStore &account() const { return m_account; }

    const std::optional<FullWorkspace> &workspace() const { return m_workspace; }
    const Links &links() const { return m_links; }
    bool linksFailed() const { return m_linksFailed; }
    const std::optional<mirelo::v1::ListAccessResponse> &access() const { return m_access; }
    const std::optional<QString> &accessError() const { return m_accessError; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }

    // Loads the account's current workspace and then, for it, the links (managers only) and the access
    // matrix. A load for another workspace clears the old one's data first; answers that arrive after the
    // account moved to another workspace are dropped. Never fails: `error` and `accessError` say why.
    QCoro::Task<> load();
    QCoro::Task<> loadAccess();
    // Has the server check every member's access now, then loads again; fails with the text of what
    // failed, the load's own failure included.
    QCoro::Task<std::expected<void, Error>> checkAccessNow();

    // Owners, then administrators, then everyone else, each by name.
    std::vector<FullWorkspace::Member> members() const;
    // The first member, in the server's order, whose e-mail is the signed-in account's, exactly.
    std::optional<FullWorkspace::Member> me() const;
    bool isManager() const;
    // The open invitations, for a manager only.
    std::vector<FullWorkspace::Invitation> pendingInvitations() const;

    // What decides which repositories `member` can read, after "… the repositories that ".
    QString linksPhrase(const FullWorkspace::Member &member) const;
    // At most one count per code host, GitHub, GitLab and Bitbucket in this order.
    std::vector<AccessCount> accessCounts(const QString &userId) const;

    // Each distinct address of `text`, one request after the other, to the account's workspace, which is
    // loaded first when the store holds another or none, and again at the end. Without a workspace
    // nothing is sent and the list is empty.
    QCoro::Task<std::vector<InviteOutcome>> invite(QString text, WorkspaceRole role);
    // The note to show and the invitation it belongs to: the renewed one after a success, else the old one.
    QCoro::Task<std::pair<QString, QString>> resendInvitation(FullWorkspace::Invitation invitation);
    // The operations below load the workspace again after a success, and fail with the text to show.
    QCoro::Task<std::expected<void, Error>> revokeInvitation(FullWorkspace::Invitation invitation);
    QCoro::Task<std::expected<void, Error>> removeMember(FullWorkspace::Member member);
    // `confirmation` is sent exactly as typed.
    QCoro::Task<std::expected<void, Error>> transferOwnership(FullWorkspace::Member member, QString confirmation);
    QCoro::Task<std::expected<void, Error>> changeRole(FullWorkspace::Member member, WorkspaceRole role);

signals:
    void workspaceChanged();
    void linksChanged();
    void linksFailedChanged();
    void accessChanged();
    void accessErrorChanged();
    void loadingChanged();
    void errorChanged();

private:
    void followWorkspaceName();
    std::optional<QString> workspaceID() const;
    bool signedInWith(const QString &workspace) const;
    void setWorkspace(std::optional<FullWorkspace> workspace);
    void setLinks(Links links);
    void setLinksFailed(bool failed);
    void setAccess(std::optional<mirelo::v1::ListAccessResponse> access);
    void setAccessError(std::optional<QString> error);
    void setLoading(bool loading);
    void setError(std::optional<QString> error);
    QCoro::Task<> loadLinks(QString workspace);
    // Sends a change of the members and reads them again once it is done.
    QCoro::Task<std::expected<void, Error>> changeMembers(QString path, QJsonObject body);

    AccountStore &m_account;
    std::optional<FullWorkspace> m_workspace;
    Links m_links;
    bool m_linksFailed = false;
    std::optional<mirelo::v1::ListAccessResponse> m_access;
    std::optional<QString> m_accessError;
    bool m_loading = false;
    std::optional<QString> m_error;
};

namespace MemberTexts {
inline constexpr auto cannotFinish = "Mirelo could not finish the request. Try again.";
}
