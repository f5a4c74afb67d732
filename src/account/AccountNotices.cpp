/*
 * Loads the server's membership notice, keeps the mark of a lost workspace, and clears both once
 * the user dismisses them. Every coroutine here can outlive the object or the session it began in,
 * so after each wait it tests a guarded pointer before it touches a member. A load number and the
 * session token decide whether an answer may still be applied, and the store's generation does the
 * same for leaving a workspace. A dismissal handles the notice first and the lost workspace
 * second.
 */
#include "account/AccountNotices.h"

#include "account/AccountRecords.h"
#include "account/AccountStore.h"

#include <QPointer>

AccountNotices::AccountNotices(AccountStore &store)
    : m_store(store)
{
}

void AccountNotices::setRemovedFrom(std::optional<QString> workspaceName)
{
    if (m_removedFrom == workspaceName)
        return;
    m_removedFrom = std::move(workspaceName);
    emit removedFromChanged();
}

void AccountNotices::setNotice(std::optional<MembershipNotice> notice)
{
    if (m_notice == notice)
        return;
    m_notice = std::move(notice);
    emit noticeChanged();
}

void AccountNotices::recordLostWorkspace()
{
    const Account *current = m_store.account();
    // Tests only that a name is present: an empty name is kept as it is and does not become the
    // fallback text.
    const bool named = current && current->workspaceName;
    setRemovedFrom(named ? *current->workspaceName : QStringLiteral("the workspace"));
}

QCoro::Task<> AccountNotices::loadNotices()
{
    if (!m_store.account())
        co_return;
    const QPointer<AccountNotices> self(this);
    auto loadingToken = m_store.sessionToken().load();
    const std::expected<StoredToken, QString> token = co_await std::move(loadingToken);
    // `self` has to be tested first, because m_store is a member and is gone with the object.
    if (!self || !token || !token->value || !m_store.account())
        co_return;
    // With the count at 3, one load takes 4 and a second takes 5; when the first answer arrives, 4
    // no longer equals 5 and it is dropped.
    const quint64 load = ++m_noticeLoads;

    auto reading = m_store.webRequest(QStringLiteral("notices"), QStringLiteral("api/app"));
    const std::expected<WebBody, ServerError> answer = co_await std::move(reading);
    if (!self || !answer)
        co_return;
    // The token is read again because the user may have signed in anew while the request was out,
    // and the answer would then belong to the earlier session.
    auto reloadingToken = m_store.sessionToken().load();
    const std::expected<StoredToken, QString> current = co_await std::move(reloadingToken);
    // A later load, a dismissal or another sign-in owns the notice now.
    if (!self || load != m_noticeLoads || !current || current->value != token->value)
        co_return;
    // An answer without a notice, or one that does not decode, clears the notice shown before.
    setNotice(noticeFromAnswer(answer->bytes));
}

QCoro::Task<> AccountNotices::markNoticeSeen()
{
    const QPointer<AccountNotices> self(this);
    const quint64 generation = m_store.generation();
    if (m_notice) {
        // Copied out before setNotice empties the optional that holds it.
        const qint64 id = m_notice->id;
        // Makes a load already under way stale, so it cannot bring back the notice being
        // dismissed.
        ++m_noticeLoads;
        setNotice(std::nullopt);
        auto marking =
            m_store.post(QStringLiteral("api/app"), QStringLiteral("notices/seen"), {{QStringLiteral("id"), id}});
        const std::expected<void, ServerError> marked = co_await std::move(marking);
        if (!self)
            co_return;
        // When the post fails the notice stays dismissed here without a reload, and the workspace
        // check still runs.
        if (marked) {
            auto loading = loadNotices();
            co_await std::move(loading);
            // The next notice is dismissed first; the lost workspace waits for that.
            if (!self || m_notice)
                co_return;
        }
    }
    // Read before the list is loaded, so a mark set during that wait does not count for this
    // dismissal.
    const bool lost = m_removedFrom.has_value();
    AccountWorkspaces &workspaces = m_store.workspaces();
    auto loading = workspaces.loadWorkspaces();
    co_await std::move(loading);
    if (!self)
        co_return;
    const Account *current = m_store.account();
    // The message is just cleared when the session changed, when there is no current workspace, or
    // when the list still holds it and no loss was recorded. A recorded loss moves the user off
    // even if the list still names the workspace.
    if (generation != m_store.generation() || !current || !current->workspaceID
        || (!lost && workspaces.lists(*current->workspaceID))) {
        setRemovedFrom(std::nullopt);
        co_return;
    }
    auto moving = workspaces.moveOffCurrent(generation);
    co_await std::move(moving);
    if (self)
        setRemovedFrom(std::nullopt);
}

#include "moc_AccountNotices.cpp"
