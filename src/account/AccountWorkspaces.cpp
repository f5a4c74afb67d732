// Workspaces, invitations, membership notices and sign-in methods: the account's side of the web JSON API.
#include "account/AccountStore.h"

#include "account/AccountRecords.h"
#include "core/UserDefaults.h"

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

std::optional<Workspace> firstOtherThan(const std::vector<Workspace> &workspaces, const QString &id)
{
    const auto other = std::ranges::find_if(workspaces, [&id](const Workspace &w) { return w.id != id; });
    if (other == workspaces.end())
        return std::nullopt;
    return *other;
}

} // namespace

void AccountStore::setWorkspace(std::optional<QString> id, std::optional<QString> name)
{
    const Account *current = account();
    if (!current)
        return;
    Account changed = *current;
    changed.workspaceName = id ? std::move(name) : std::nullopt;
    changed.workspaceID = std::move(id);
    storeAccount(changed);
    setJwt(std::nullopt);
    ++m_generation;
    setState(SignedIn{std::move(changed)});
}

QCoro::Task<> AccountStore::loadWorkspaces()
{
    if (!account())
        co_return;
    const QPointer<AccountStore> self(this);
    auto listing = webRequest(QStringLiteral("organization/list"), authPrefix);
    const std::expected<WebBody, ServerError> list = co_await std::move(listing);
    if (!self || !list)
        co_return;
    if (std::optional<std::vector<Workspace>> decoded = workspacesFromJson(list->bytes))
        setWorkspaces(std::move(*decoded));

    if (const Account *current = account(); current && current->workspaceID) {
        const auto found = std::ranges::find_if(m_workspaces, [current](const Workspace &w) {
            return w.id == *current->workspaceID;
        });
        if (found != m_workspaces.end() && current->workspaceName != found->name)
            setWorkspace(found->id, found->name);
    }

    auto inviting = webRequest(QStringLiteral("organization/list-user-invitations"), authPrefix);
    const std::expected<WebBody, ServerError> invitations = co_await std::move(inviting);
    if (!self || !invitations)
        co_return;
    std::vector<UserInvitation> pending = invitationsFromJson(invitations->bytes).value_or(std::vector<UserInvitation>{});
    std::erase_if(pending, [this](const UserInvitation &i) { return listed(m_workspaces, i.organizationId); });
    setInvitations(std::move(pending));
}

QCoro::Task<std::expected<void, ServerError>> AccountStore::setActiveWorkspace(QString id)
{
    auto posting = post(authPrefix, QStringLiteral("organization/set-active"), {{QStringLiteral("organizationId"), id}});
    co_return co_await std::move(posting);
}

QCoro::Task<std::expected<void, ServerError>> AccountStore::switchWorkspace(Workspace workspace)
{
    if (m_switching)
        co_return {};
    setSwitching(true);
    const QPointer<AccountStore> self(this);
    auto activating = setActiveWorkspace(workspace.id);
    const std::expected<void, ServerError> activated = co_await std::move(activating);
    if (!self)
        co_return activated;
    if (activated)
        setWorkspace(workspace.id, workspace.name);
    setSwitching(false);
    co_return activated;
}

QCoro::Task<std::expected<void, ServerError>> AccountStore::createWorkspace(QString typed)
{
    const std::expected<QString, ServerError> name = checkedWorkspaceName(typed);
    if (!name)
        co_return std::unexpected(name.error());
    const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces).left(4).toLower();
    const QJsonObject body{{QStringLiteral("name"), *name}, {QStringLiteral("slug"), workspaceSlug(*name, suffix)}};

    const QPointer<AccountStore> self(this);
    auto creating = webRequest(QStringLiteral("organization/create"), authPrefix, {}, body);
    const std::expected<WebBody, ServerError> answer = co_await std::move(creating);
    if (!answer)
        co_return std::unexpected(answer.error());
    const std::optional<Workspace> created = workspaceFromJson(QJsonDocument::fromJson(answer->bytes).object());
    if (!self || !created)
        co_return std::unexpected(ServerError::unknown());
    auto switching = switchWorkspace(*created);
    const std::expected<void, ServerError> switched = co_await std::move(switching);
    if (!self || !switched)
        co_return switched;
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    co_return {};
}

QCoro::Task<std::expected<void, ServerError>> AccountStore::renameWorkspace(QString typed)
{
    const Account *current = account();
    if (!current || !current->workspaceID)
        co_return {};
    const std::expected<QString, ServerError> name = checkedWorkspaceName(typed);
    if (!name)
        co_return std::unexpected(name.error());
    const QString id = *current->workspaceID;
    const quint64 generation = m_generation;

    const QPointer<AccountStore> self(this);
    const QJsonObject body{{QStringLiteral("organizationId"), id},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("name"), *name}}}};
    auto renaming = post(authPrefix, QStringLiteral("organization/update"), body);
    const std::expected<void, ServerError> renamed = co_await std::move(renaming);
    if (!self || !renamed)
        co_return renamed;
    // A late answer must not rename a workspace that is no longer the current one.
    if (generation == m_generation)
        setWorkspace(id, *name);
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    co_return {};
}

QCoro::Task<std::expected<void, ServerError>> AccountStore::deleteWorkspace()
{
    const Account *current = account();
    if (!current || !current->workspaceID)
        co_return {};
    const QString deleted = *current->workspaceID;

    const QPointer<AccountStore> self(this);
    auto deleting = post(authPrefix, QStringLiteral("organization/delete"), {{QStringLiteral("organizationId"), deleted}});
    const std::expected<void, ServerError> done = co_await std::move(deleting);
    if (!self || !done)
        co_return done;
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    if (!self)
        co_return {};

    const std::optional<Workspace> next = firstOtherThan(m_workspaces, deleted);
    if (!next) {
        setWorkspace(std::nullopt, std::nullopt);
        co_return {};
    }
    auto activating = setActiveWorkspace(next->id);
    const std::expected<void, ServerError> activated = co_await std::move(activating);
    if (!self)
        co_return {};
    if (activated)
        setWorkspace(next->id, next->name);
    else
        setWorkspace(std::nullopt, std::nullopt);
    co_return {};
}

QCoro::Task<std::expected<void, ServerError>> AccountStore::leaveWorkspace()
{
    const Account *current = account();
    if (!current || !current->workspaceID)
        co_return {};
    const QJsonObject body{{QStringLiteral("workspaceId"), *current->workspaceID}};

    const QPointer<AccountStore> self(this);
    auto leaving = webRequest(QStringLiteral("members/leave"), appPrefix, {}, body);
    const std::expected<WebBody, ServerError> answer = co_await std::move(leaving);
    if (!self || !answer)
        co_return answer ? std::expected<void, ServerError>() : std::unexpected(answer.error());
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

QCoro::Task<std::optional<QString>> AccountStore::loadInviter(UserInvitation invitation)
{
    const std::optional<QString> segment = pathSegment(invitation.id);
    if (!segment)
        co_return std::nullopt;
    auto reading = webRequest(QStringLiteral("invitations/") + *segment, appPrefix);
    const std::expected<WebBody, ServerError> answer = co_await std::move(reading);
    if (!answer)
        co_return std::nullopt;
    co_return inviterFromJson(answer->bytes);
}

QCoro::Task<std::expected<void, ServerError>> AccountStore::acceptInvitation(UserInvitation invitation)
{
    const QPointer<AccountStore> self(this);
    auto accepting = post(authPrefix, QStringLiteral("organization/accept-invitation"),
                          {{QStringLiteral("invitationId"), invitation.id}});
    const std::expected<void, ServerError> accepted = co_await std::move(accepting);
    if (!self || !accepted)
        co_return accepted;
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    if (!self)
        co_return {};
    auto switching = switchWorkspace(Workspace{invitation.organizationId, invitation.organizationName});
    co_return co_await std::move(switching);
}

QCoro::Task<std::expected<void, ServerError>> AccountStore::declineInvitation(UserInvitation invitation)
{
    const QPointer<AccountStore> self(this);
    auto declining = post(authPrefix, QStringLiteral("organization/reject-invitation"),
                          {{QStringLiteral("invitationId"), invitation.id}});
    const std::expected<void, ServerError> declined = co_await std::move(declining);
    if (!self || !declined)
        co_return declined;
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    co_return {};
}

QCoro::Task<> AccountStore::loadNotices()
{
    if (!account())
        co_return;
    const QPointer<AccountStore> self(this);
    auto loadingToken = m_sessionToken.load();
    const std::optional<QString> token = co_await std::move(loadingToken);
    if (!self || !token || !account())
        co_return;
    const quint64 load = ++m_noticeLoads;

    auto reading = webRequest(QStringLiteral("notices"), appPrefix);
    const std::expected<WebBody, ServerError> answer = co_await std::move(reading);
    if (!self || !answer)
        co_return;
    auto reloadingToken = m_sessionToken.load();
    const std::optional<QString> current = co_await std::move(reloadingToken);
    // A later load, a dismissal or another sign-in owns the notice now.
    if (!self || load != m_noticeLoads || current != token)
        co_return;
    setNotice(noticeFromAnswer(answer->bytes));
}

QCoro::Task<> AccountStore::markNoticeSeen()
{
    const QPointer<AccountStore> self(this);
    const quint64 generation = m_generation;
    if (m_notice) {
        const qint64 id = m_notice->id;
        ++m_noticeLoads;
        setNotice(std::nullopt);
        auto marking = post(appPrefix, QStringLiteral("notices/seen"), {{QStringLiteral("id"), id}});
        const std::expected<void, ServerError> marked = co_await std::move(marking);
        if (!self)
            co_return;
        if (marked) {
            auto loading = loadNotices();
            co_await std::move(loading);
            // The next notice is dismissed first; the lost workspace waits for that.
            if (!self || m_notice)
                co_return;
        }
    }
    const bool lost = m_removedFrom.has_value();
    auto loading = loadWorkspaces();
    co_await std::move(loading);
    if (!self)
        co_return;
    const Account *current = account();
    if (generation != m_generation || !current || !current->workspaceID
        || (!lost && listed(m_workspaces, *current->workspaceID))) {
        setRemovedFrom(std::nullopt);
        co_return;
    }
    auto moving = moveOffLostWorkspace(generation);
    co_await std::move(moving);
    if (self)
        setRemovedFrom(std::nullopt);
}

QCoro::Task<> AccountStore::moveOffLostWorkspace(quint64 generation)
{
    const std::optional<Workspace> next = firstOtherThan(m_workspaces, *account()->workspaceID);
    if (!next) {
        setWorkspace(std::nullopt, std::nullopt);
        co_return;
    }
    const QPointer<AccountStore> self(this);
    auto activating = setActiveWorkspace(next->id);
    const std::expected<void, ServerError> activated = co_await std::move(activating);
    if (!self || generation != m_generation)
        co_return;
    if (activated)
        setWorkspace(next->id, next->name);
    else
        setWorkspace(std::nullopt, std::nullopt);
}

QCoro::Task<std::expected<std::vector<SignInMethod>, ServerError>> AccountStore::loadSignInMethods()
{
    const QPointer<AccountStore> self(this);
    auto listing = webRequest(QStringLiteral("list-accounts"), authPrefix);
    const std::expected<WebBody, ServerError> answer = co_await std::move(listing);
    if (!answer)
        co_return std::unexpected(answer.error());
    const std::optional<std::vector<LinkedAccountRow>> rows = linkedAccountsFromJson(answer->bytes);
    if (!rows)
        co_return std::unexpected(ServerError::unknown());

    std::vector<SignInMethod> methods;
    for (const LinkedAccountRow &row : *rows) {
        if (!self)
            co_return std::unexpected(ServerError::unavailable());
        QString label;
        if (row.providerId == QLatin1StringView("credential")) {
            const Account *current = account();
            label = current ? current->email : QString();
        } else {
            const QueryItems query{{QStringLiteral("accountId"), row.id}};
            auto reading = webRequest(QStringLiteral("account-info"), authPrefix, query);
            const std::expected<WebBody, ServerError> info = co_await std::move(reading);
            if (info)
                label = linkedAccountLabel(info->bytes);
        }
        methods.push_back({row.id, row.providerId, label});
    }
    co_return methods;
}
