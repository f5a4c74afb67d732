/*
 * Keeps the list of workspaces and open invitations of the signed-in account and moves the account
 * between workspaces. Requests go through the store's web API; switching, renaming, deleting and
 * leaving change the local account only after the server has agreed, and they do it through
 * setWorkspace, which makes the store save the account, drop the API token and raise its
 * generation. Creating, renaming, deleting, leaving and answering an invitation end in
 * loadWorkspaces when they succeed, or run it on the way. The object can be destroyed during a
 * wait, so coroutines that use members afterwards check a QPointer to it first.
 */
#include "account/AccountWorkspaces.h"

#include "account/AccountRecords.h"
#include "account/AccountStore.h"

#include <QPointer>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

namespace {

const auto authPrefix = QStringLiteral("api/auth");
const auto appPrefix = QStringLiteral("api/app");

bool listed(const std::vector<Workspace> &workspaces, const QString &id)
{
    return std::ranges::any_of(workspaces, [&id](const Workspace &w) { return w.id == id; });
}

// Takes the first match in list order: from A, B, C, leaving A gives B, while leaving B or C gives
// A. Nothing when the list is empty or holds only `id`.
std::optional<Workspace> firstOtherThan(const std::vector<Workspace> &workspaces, const QString &id)
{
    const auto other = std::ranges::find_if(workspaces, [&id](const Workspace &w) { return w.id != id; });
    if (other == workspaces.end())
        return std::nullopt;
    return *other;
}

} // namespace

AccountWorkspaces::AccountWorkspaces(AccountStore &store)
    : m_store(store)
{
}

bool AccountWorkspaces::lists(const QString &workspaceID) const
{
    return listed(m_list, workspaceID);
}

// An equal list is dropped without a signal, so a reload that brings nothing new does not make the
// views rebuild. The setters below follow the same rule.
void AccountWorkspaces::setList(std::vector<Workspace> workspaces)
{
    if (m_list == workspaces)
        return;
    m_list = std::move(workspaces);
    emit listChanged();
}

void AccountWorkspaces::setInvitations(std::vector<UserInvitation> invitations)
{
    if (m_invitations == invitations)
        return;
    m_invitations = std::move(invitations);
    emit invitationsChanged();
}

void AccountWorkspaces::setSwitching(bool switching)
{
    if (m_switching == switching)
        return;
    m_switching = switching;
    emit switchingChanged();
}

// Changes the local account only; telling the server is setActiveWorkspace's part. Does nothing
// when signed out, so an answer that arrives after a sign-out cannot sign the account in again.
void AccountWorkspaces::setWorkspace(std::optional<QString> id, std::optional<QString> name)
{
    const Account *current = m_store.account();
    if (!current)
        return;
    // Works on a copy, because changeWorkspace replaces the state that `current` points into.
    Account changed = *current;
    // An account without a workspace keeps no workspace name either.
    changed.workspaceName = id ? std::move(name) : std::nullopt;
    changed.workspaceID = std::move(id);
    m_store.changeWorkspace(std::move(changed));
}

// Two requests in a fixed order: the workspaces first, then the invitations, which are filtered
// against the new list. A failed request ends the load silently and leaves what was known before.
QCoro::Task<> AccountWorkspaces::loadWorkspaces()
{
    if (!m_store.account())
        co_return;
    const QPointer<AccountWorkspaces> self(this);
    auto listing = m_store.webRequest(QStringLiteral("organization/list"), authPrefix);
    const std::expected<WebBody, ServerError> list = co_await std::move(listing);
    if (!self || !list)
        co_return;
    // An answer that does not decode keeps the old list, and the load goes on with it.
    if (std::optional<std::vector<Workspace>> decoded = workspacesFromJson(list->bytes))
        setList(std::move(*decoded));

    // Picks up a rename made elsewhere, and fills in the empty name that leaveWorkspace leaves
    // behind. A changed name goes through setWorkspace and so raises the store's generation,
    // although the workspace is the same; an equal name must not get that far.
    if (const Account *current = m_store.account(); current && current->workspaceID) {
        const auto found = std::ranges::find_if(m_list, [current](const Workspace &w) {
            return w.id == *current->workspaceID;
        });
        if (found != m_list.end() && current->workspaceName != found->name)
            setWorkspace(found->id, found->name);
    }

    auto inviting = m_store.webRequest(QStringLiteral("organization/list-user-invitations"), authPrefix);
    const std::expected<WebBody, ServerError> invitations = co_await std::move(inviting);
    if (!self || !invitations)
        co_return;
    // Unlike the workspace list, invitations that do not decode count as none and clear the old
    // ones.
    std::vector<UserInvitation> pending = invitationsFromJson(invitations->bytes).value_or(std::vector<UserInvitation>{});
    // An invitation to a workspace the user already belongs to has nothing left to accept.
    std::erase_if(pending, [this](const UserInvitation &i) { return listed(m_list, i.organizationId); });
    setInvitations(std::move(pending));
}

// Only tells the server which workspace is active. Callers follow a success with setWorkspace, so
// that both sides agree.
QCoro::Task<std::expected<void, ServerError>> AccountWorkspaces::setActiveWorkspace(QString id)
{
    auto posting =
        m_store.post(authPrefix, QStringLiteral("organization/set-active"), {{QStringLiteral("organizationId"), id}});
    co_return co_await std::move(posting);
}

QCoro::Task<std::expected<void, ServerError>> AccountWorkspaces::switchWorkspace(Workspace workspace)
{
    // One switch at a time: a second call during the wait sends nothing and reports success
    // without having switched.
    if (m_switching)
        co_return {};
    setSwitching(true);
    const QPointer<AccountWorkspaces> self(this);
    auto activating = setActiveWorkspace(workspace.id);
    const std::expected<void, ServerError> activated = co_await std::move(activating);
    if (!self)
        co_return activated;
    // The account moves before the flag falls, so whoever reacts to switchingChanged already finds
    // the new workspace. The flag is cleared after a refusal too, otherwise no later switch could
    // start.
    if (activated)
        setWorkspace(workspace.id, workspace.name);
    setSwitching(false);
    co_return activated;
}

QCoro::Task<std::expected<void, ServerError>> AccountWorkspaces::createWorkspace(QString typed)
{
    const std::expected<QString, ServerError> name = checkedWorkspaceName(typed);
    if (!name)
        co_return std::unexpected(name.error());
    // Four hex digits of a random UUID, such as "3f2a", are handed to the slug along with the
    // name.
    const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces).left(4).toLower();
    const QJsonObject body{{QStringLiteral("name"), *name}, {QStringLiteral("slug"), workspaceSlug(*name, suffix)}};

    const QPointer<AccountWorkspaces> self(this);
    auto creating = m_store.webRequest(QStringLiteral("organization/create"), authPrefix, {}, body);
    const std::expected<WebBody, ServerError> answer = co_await std::move(creating);
    if (!answer)
        co_return std::unexpected(answer.error());
    const std::optional<Workspace> created = workspaceFromJson(QJsonDocument::fromJson(answer->bytes).object());
    if (!self || !created)
        co_return std::unexpected(ServerError::unknown());
    auto switching = switchWorkspace(*created);
    const std::expected<void, ServerError> switched = co_await std::move(switching);
    // A failed switch is returned as the error of the whole call, although the server has created
    // the workspace by then.
    if (!self || !switched)
        co_return switched;
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    co_return {};
}

QCoro::Task<std::expected<void, ServerError>> AccountWorkspaces::renameWorkspace(QString typed)
{
    const Account *current = m_store.account();
    if (!current || !current->workspaceID)
        co_return {};
    const std::expected<QString, ServerError> name = checkedWorkspaceName(typed);
    if (!name)
        co_return std::unexpected(name.error());
    // The id and the generation are taken before the wait, since `current` may no longer be valid
    // after it. If the generation is 7 here and a switch meanwhile makes it 8, the new name is not
    // written to the account, but the list is still reloaded.
    const QString id = *current->workspaceID;
    const quint64 generation = m_store.generation();

    const QPointer<AccountWorkspaces> self(this);
    const QJsonObject body{{QStringLiteral("organizationId"), id},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("name"), *name}}}};
    auto renaming = m_store.post(authPrefix, QStringLiteral("organization/update"), body);
    const std::expected<void, ServerError> renamed = co_await std::move(renaming);
    if (!self || !renamed)
        co_return renamed;
    // A late answer must not rename a workspace that is no longer the current one.
    if (generation == m_store.generation())
        setWorkspace(id, *name);
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    co_return {};
}

QCoro::Task<std::expected<void, ServerError>> AccountWorkspaces::deleteWorkspace()
{
    const Account *current = m_store.account();
    if (!current || !current->workspaceID)
        co_return {};
    const QString deleted = *current->workspaceID;

    const QPointer<AccountWorkspaces> self(this);
    auto deleting =
        m_store.post(authPrefix, QStringLiteral("organization/delete"), {{QStringLiteral("organizationId"), deleted}});
    const std::expected<void, ServerError> done = co_await std::move(deleting);
    if (!self || !done)
        co_return done;
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    if (!self)
        co_return {};

    // The deleted id is excluded explicitly, because a failed reload leaves it in the list.
    const std::optional<Workspace> next = firstOtherThan(m_list, deleted);
    if (!next) {
        setWorkspace(std::nullopt, std::nullopt);
        co_return {};
    }
    auto activating = setActiveWorkspace(next->id);
    const std::expected<void, ServerError> activated = co_await std::move(activating);
    if (!self)
        co_return {};
    // The deletion has succeeded either way, so a refused activation is not reported; the account
    // then stands without a workspace rather than in the deleted one.
    if (activated)
        setWorkspace(next->id, next->name);
    else
        setWorkspace(std::nullopt, std::nullopt);
    co_return {};
}

// Here the server picks the workspace that follows and names it in its answer, so no activation
// request is sent. That is why this uses webRequest: post would drop the body.
QCoro::Task<std::expected<void, ServerError>> AccountWorkspaces::leaveWorkspace()
{
    const Account *current = m_store.account();
    if (!current || !current->workspaceID)
        co_return {};
    const QJsonObject body{{QStringLiteral("workspaceId"), *current->workspaceID}};

    const QPointer<AccountWorkspaces> self(this);
    auto leaving = m_store.webRequest(QStringLiteral("members/leave"), appPrefix, {}, body);
    const std::expected<WebBody, ServerError> answer = co_await std::move(leaving);
    if (!self || !answer)
        co_return answer ? std::expected<void, ServerError>() : std::unexpected(answer.error());
    // A body that is not a JSON object yields an undefined value here, which is handled like a
    // missing "next": no current workspace.
    const QJsonValue next = QJsonDocument::fromJson(answer->bytes).object().value(QLatin1StringView("next"));
    // The name comes with the list load below.
    if (next.isString())
        setWorkspace(next.toString(), QString());
    else
        setWorkspace(std::nullopt, std::nullopt);
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    co_return {};
}

// The inviter is optional detail: an id that gives no path segment, a failed request and an
// unreadable answer all yield nothing. No member is used after the wait, so no QPointer is needed.
QCoro::Task<std::optional<QString>> AccountWorkspaces::loadInviter(UserInvitation invitation)
{
    const std::optional<QString> segment = pathSegment(invitation.id);
    if (!segment)
        co_return std::nullopt;
    auto reading = m_store.webRequest(QStringLiteral("invitations/") + *segment, appPrefix);
    const std::expected<WebBody, ServerError> answer = co_await std::move(reading);
    if (!answer)
        co_return std::nullopt;
    co_return inviterFromJson(answer->bytes);
}

QCoro::Task<std::expected<void, ServerError>> AccountWorkspaces::acceptInvitation(UserInvitation invitation)
{
    const QPointer<AccountWorkspaces> self(this);
    auto accepting = m_store.post(authPrefix, QStringLiteral("organization/accept-invitation"),
                          {{QStringLiteral("invitationId"), invitation.id}});
    const std::expected<void, ServerError> accepted = co_await std::move(accepting);
    if (!self || !accepted)
        co_return accepted;
    // Reloading first puts the joined workspace in the list and takes its invitation away before
    // the switch is announced. The switch uses the invitation's own id and name, so it goes ahead
    // even if the reload failed.
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    if (!self)
        co_return {};
    auto switching = switchWorkspace(Workspace{invitation.organizationId, invitation.organizationName});
    co_return co_await std::move(switching);
}

QCoro::Task<std::expected<void, ServerError>> AccountWorkspaces::declineInvitation(UserInvitation invitation)
{
    const QPointer<AccountWorkspaces> self(this);
    auto declining = m_store.post(authPrefix, QStringLiteral("organization/reject-invitation"),
                          {{QStringLiteral("invitationId"), invitation.id}});
    const std::expected<void, ServerError> declined = co_await std::move(declining);
    if (!self || !declined)
        co_return declined;
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    co_return {};
}

// Needs a signed-in account with a current workspace, as both are dereferenced unchecked.
// `generation` is the store's value from the caller's point of view; if it has moved by the time
// the server answers, another change has decided and this one stops.
QCoro::Task<> AccountWorkspaces::moveOffCurrent(quint64 generation)
{
    const std::optional<Workspace> next = firstOtherThan(m_list, *m_store.account()->workspaceID);
    if (!next) {
        setWorkspace(std::nullopt, std::nullopt);
        co_return;
    }
    const QPointer<AccountWorkspaces> self(this);
    auto activating = setActiveWorkspace(next->id);
    const std::expected<void, ServerError> activated = co_await std::move(activating);
    if (!self || generation != m_store.generation())
        co_return;
    if (activated)
        setWorkspace(next->id, next->name);
    else
        setWorkspace(std::nullopt, std::nullopt);
}

#include "moc_AccountWorkspaces.cpp"
