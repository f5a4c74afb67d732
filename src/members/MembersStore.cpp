/*
 * Loads the signed-in account's workspace, its provider links and its access rows, and answers the
 * pages' questions from that state. A load first clears what belongs to another workspace, then
 * fetches the workspace, the links if the account is a manager, and the access rows, one after the
 * other. Each answer is checked against the account's workspace at that moment, because the
 * account can change during a wait. State is written through small setters that assign first and
 * signal afterwards, so a slot reads the new value. The reading methods compute their result anew
 * from the stored answers on each call.
 */
#include "members/MembersStore.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "api/schema/ConnectionLabels.h"

#include <QPointer>

namespace {

// Equal sizes, together with every key of one found in the other, mean the same set of people.
// Links are compared by their serialized bytes and by position, so the same links in another order
// count as a change. That costs no more than an extra signal.
bool sameLinks(const MembersStore::Links &a, const MembersStore::Links &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend() || other->size() != it->size())
            return false;
        for (size_t i = 0; i < it->size(); ++i) {
            if ((*it)[i].SerializeAsString() != (*other)[i].SerializeAsString())
                return false;
        }
    }
    return true;
}

} // namespace

MembersStore::MembersStore(AccountStore &account, QObject *parent)
    : QObject(parent)
    , m_account(account)
{
    // With this store as the receiver, Qt drops the connection when the store is destroyed.
    connect(&account, &AccountStore::stateChanged, this, &MembersStore::followWorkspaceName);
}

void MembersStore::followWorkspaceName()
{
    // A rename here changes the account's name of the workspace at once; the loaded workspace takes
    // it too, so that an open page does not show the old one until it loads again.
    const Account *signedIn = m_account.account();
    // Acts only when the account is in the loaded workspace and has a name for it that differs.
    // The last test keeps account changes that don't touch the name from redrawing the pages.
    if (!m_workspace || !signedIn || signedIn->workspaceID != m_workspace->id || !signedIn->workspaceName
        || *signedIn->workspaceName == m_workspace->name)
        return;
    m_workspace->name = *signedIn->workspaceName;
    emit workspaceChanged();
}

// Empty both when nobody is signed in and when the account has no workspace.
std::optional<QString> MembersStore::workspaceID() const
{
    const Account *signedIn = m_account.account();
    return signedIn ? signedIn->workspaceID : std::nullopt;
}

bool MembersStore::signedInWith(const QString &workspace) const
{
    // An empty optional equals no text, so this is false when there is no current workspace.
    return workspaceID() == workspace;
}

void MembersStore::setWorkspace(std::optional<FullWorkspace> workspace)
{
    // Always announced: a reload of the same answer still redraws the pages that wait for it.
    m_workspace = std::move(workspace);
    emit workspaceChanged();
}

void MembersStore::setLinks(Links links)
{
    if (sameLinks(m_links, links))
        return;
    m_links = std::move(links);
    emit linksChanged();
}

void MembersStore::setLinksFailed(bool failed)
{
    if (m_linksFailed == failed)
        return;
    m_linksFailed = failed;
    emit linksFailedChanged();
}

void MembersStore::setAccess(std::optional<mirelo::v1::ListAccessResponse> access)
{
    // Unchanged means both empty, or both present with the same bytes. The first comparison must
    // come first: it ensures that m_access holds a value when the bytes are read.
    if (m_access.has_value() == access.has_value() && (!access || m_access->SerializeAsString() == access->SerializeAsString()))
        return;
    m_access = std::move(access);
    emit accessChanged();
}

void MembersStore::setAccessError(std::optional<QString> error)
{
    if (m_accessError == error)
        return;
    m_accessError = std::move(error);
    emit accessErrorChanged();
}

void MembersStore::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void MembersStore::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

QCoro::Task<> MembersStore::load()
{
    // The workspace this load is for. It is remembered because workspaceID() may give another one
    // after each wait.
    const std::optional<QString> wanted = workspaceID();
    const bool sameWorkspace = m_workspace && wanted && m_workspace->id == *wanted;
    if (!sameWorkspace) {
        // Nothing is held and nothing is wanted, so there is nothing to clear or announce.
        if (!m_workspace && !wanted)
            co_return;
        // setWorkspace signals on every call, so it is left out when there was no workspace. The
        // setters below stay silent by themselves when nothing changes.
        if (m_workspace)
            setWorkspace(std::nullopt);
        setLinks({});
        setAccess(std::nullopt);
        setLinksFailed(false);
        setAccessError(std::nullopt);
        if (!wanted)
            co_return;
    }
    // From here on wanted has a value, which the later uses of *wanted rely on. Each exit below
    // that finds the store alive must set loading back to false, or the pages would wait forever.
    setLoading(true);

    const QPointer<MembersStore> self(this);
    auto asking = m_account.webRequest(QStringLiteral("organization/get-full-organization"), QStringLiteral("api/auth"));
    const std::expected<WebBody, ServerError> answer = co_await std::move(asking);
    if (!self)
        co_return;
    // Joins both kinds of failure, a refused request and an unreadable answer, so that one branch
    // handles them.
    const std::expected<FullWorkspace, ServerError> decoded =
        answer ? MemberRules::decodeWorkspace(answer->bytes) : std::unexpected(answer.error());
    if (!decoded) {
        // A failure is shown only if the account is still in the workspace that was asked for.
        // Otherwise it would clear or blame the one it has moved to.
        if (signedInWith(*wanted)) {
            setWorkspace(std::nullopt);
            setError(decoded.error().message);
        }
        setLoading(false);
        co_return;
    }
    // The request names no workspace, so the answer's own id is compared too. An answer about
    // another workspace is dropped without an error.
    if (!signedInWith(*wanted) || decoded->id != *wanted) {
        setLoading(false);
        co_return;
    }
    // Must come before isManager(), which finds the account's own role among the members of
    // m_workspace.
    setWorkspace(*decoded);
    setError(std::nullopt);
    if (isManager()) {
        auto linking = loadLinks(*wanted);
        co_await std::move(linking);
        if (!self)
            co_return;
    }
    auto reading = loadAccess();
    co_await std::move(reading);
    if (self)
        setLoading(false);
}

// Runs inside load, after the workspace is stored, and takes the id by value to recognise a late
// answer.
QCoro::Task<> MembersStore::loadLinks(QString workspace)
{
    const QPointer<MembersStore> self(this);
    auto asking = m_account.call(Rpc::MemberService::ListMemberLinks, mirelo::v1::ListMemberLinksRequest());
    const auto answer = co_await std::move(asking);
    // A late answer belongs to a workspace whose data the next load clears; it must not land in another's.
    if (!self || !signedInWith(workspace))
        co_return;
    if (!answer) {
        // The old links are cleared along with setting the flag, so linksPhrase can tell "not
        // known" from "none linked".
        setLinks({});
        setLinksFailed(true);
        co_return;
    }
    Links links;
    for (const mirelo::v1::MemberLinks &entry : answer->members()) {
        const QString user = QString::fromStdString(entry.user_id());
        // insert would replace an existing value, so the test makes the first entry win when a
        // person appears twice.
        if (!links.contains(user))
            links.insert(user, std::vector<mirelo::v1::ProviderLink>(entry.links().begin(), entry.links().end()));
    }
    setLinks(std::move(links));
    setLinksFailed(false);
}

// Also callable on its own, without the rest of a load, so it remembers the workspace itself.
QCoro::Task<> MembersStore::loadAccess()
{
    const std::optional<QString> wanted = workspaceID();
    const QPointer<MembersStore> self(this);
    auto asking = m_account.call(Rpc::MemberService::ListAccess, mirelo::v1::ListAccessRequest());
    auto answer = co_await std::move(asking);
    if (!self || workspaceID() != wanted)
        co_return;
    if (!answer) {
        // The access rows stored earlier stay in place, and only the error text is set beside
        // them.
        setAccessError(answer.error().message);
        co_return;
    }
    setAccess(std::move(*answer));
    setAccessError(std::nullopt);
}

// The check's answer is used only for its failure. The new rows arrive through the load that
// follows.
QCoro::Task<std::expected<void, Error>> MembersStore::checkAccessNow()
{
    const QPointer<MembersStore> self(this);
    auto asking = m_account.call(Rpc::MemberService::CheckAccessNow, mirelo::v1::CheckAccessNowRequest());
    const auto answer = co_await std::move(asking);
    if (!answer)
        co_return std::unexpected(Error{answer.error().message});
    if (!self)
        co_return {};
    auto loading = load();
    co_await std::move(loading);
    if (!self)
        co_return {};
    // load returns nothing, so its failure is read from the stored errors. The workspace's error
    // comes first, and the access error is used only when there is none.
    if (const std::optional<QString> &failed = m_error ? m_error : m_accessError)
        co_return std::unexpected(Error{*failed});
    co_return {};
}

std::vector<FullWorkspace::Member> MembersStore::members() const
{
    if (!m_workspace)
        return {};
    return MemberRules::sortedMembers(m_workspace->members);
}

// Finds the account's membership by comparing e-mail texts, letter case included. Without a match
// there is no membership, and isManager() is false.
std::optional<FullWorkspace::Member> MembersStore::me() const
{
    const Account *signedIn = m_account.account();
    if (!signedIn || !m_workspace)
        return std::nullopt;
    for (const FullWorkspace::Member &member : m_workspace->members) {
        if (member.user.email == signedIn->email)
            return member;
    }
    return std::nullopt;
}

bool MembersStore::isManager() const
{
    const std::optional<FullWorkspace::Member> own = me();
    return own && MemberRules::isManagerRole(own->role);
}

// Keeps the server's order. An empty result can also mean that the account is no manager or that
// no workspace is loaded.
std::vector<FullWorkspace::Invitation> MembersStore::pendingInvitations() const
{
    std::vector<FullWorkspace::Invitation> pending;
    if (!m_workspace || !isManager())
        return pending;
    for (const FullWorkspace::Invitation &invitation : m_workspace->invitations) {
        if (invitation.status == QLatin1StringView("pending"))
            pending.push_back(invitation);
    }
    return pending;
}

QString MembersStore::linksPhrase(const FullWorkspace::Member &member) const
{
    QStringList parts;
    // A person without an entry gives an empty list here, and so no parts.
    for (const mirelo::v1::ProviderLink &link : m_links.value(member.userId)) {
        const bool renew = link.state() == mirelo::v1::LINK_STATE_ACTION_REQUIRED;
        // Only a named account that is linked, or needs renewal, is mentioned. For a linked "ana"
        // and a "bo" to be renewed, the phrase has two parts joined by " and ", of which only the
        // second ends in "once the link is renewed".
        if (link.login().empty() || (link.state() != mirelo::v1::LINK_STATE_LINKED && !renew))
            continue;
        parts.append(u'@' + QString::fromStdString(link.login()) + QStringLiteral(" can read at ")
                     + ConnectionLabels::provider(link.provider()) + (renew ? QStringLiteral(" once the link is renewed") : QString()));
    }
    if (!parts.isEmpty())
        return parts.join(QStringLiteral(" and "));
    // After a failed request nothing is known about links, so the phrase leaves out the claim that
    // no account is linked.
    return m_linksFailed ? QStringLiteral("their provider accounts can read")
                         : QStringLiteral("their provider accounts can read. No account is linked yet");
}

// Goes through the rows once per code host, which fixes the order of the result whatever the order
// of the rows. With three GitHub rows for the person, two of them in the read state, and no
// others, the result is one entry with read 2 and total 3.
std::vector<MembersStore::AccessCount> MembersStore::accessCounts(const QString &userId) const
{
    std::vector<AccessCount> counts;
    if (!m_access)
        return counts;
    for (const mirelo::v1::Provider provider :
         {mirelo::v1::PROVIDER_GITHUB, mirelo::v1::PROVIDER_GITLAB, mirelo::v1::PROVIDER_BITBUCKET}) {
        AccessCount count{provider, 0, 0};
        for (const mirelo::v1::AccessRow &row : m_access->rows()) {
            if (row.provider() != provider || QString::fromStdString(row.user_id()) != userId)
                continue;
            ++count.total;
            if (row.state() == mirelo::v1::ACCESS_STATE_READ)
                ++count.read;
        }
        // A host without rows for this person is left out. A host with rows but no read access
        // stays, with read 0.
        if (count.total > 0)
            counts.push_back(count);
    }
    return counts;
}

#include "moc_MembersStore.cpp"
