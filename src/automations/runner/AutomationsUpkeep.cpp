/*
 * Runs the runner's periodic check as a detached coroutine under a cancellation token. Each
 * account or discovery signal leads to follow, which compares the present identity with the stored
 * one and, only on a difference, cancels the old loop and starts another with its own token.
 */
#include "automations/runner/AutomationsUpkeep.h"

#include "account/AccountStore.h"
#include "agents/store/AgentsStore.h"

AutomationsUpkeep::AutomationsUpkeep(AutomationRunner runner, AccountStore &account, AgentsStore &agents,
                                     std::function<QDateTime()> now, Sleep sleep, QObject *parent)
    : QObject(parent)
    , m_runner(std::move(runner))
    , m_account(&account)
    , m_agents(&agents)
    , m_now(std::move(now))
    , m_sleep(std::move(sleep))
{
    connect(&account, &AccountStore::stateChanged, this, &AutomationsUpkeep::follow);
    connect(&agents, &AgentsStore::discoveryChanged, this, &AutomationsUpkeep::follow);
    // The signals tell only of later changes, so a workspace that is already there needs this
    // first call. m_identity is still unset, so it differs from whatever identity gives.
    follow();
}

AutomationsUpkeep::~AutomationsUpkeep()
{
    m_loop.cancel();
}

QStringList AutomationsUpkeep::identity() const
{
    const Account *account = m_account ? m_account->account() : nullptr;
    const QString workspace = account && account->workspaceID ? *account->workspaceID : QString();
    const bool found = m_agents && m_agents->installed().has_value();
    // Both entries are present even when empty, because loop reads them by position.
    return {workspace, found ? QStringLiteral("found") : QString()};
}

void AutomationsUpkeep::follow()
{
    const QStringList now = identity();
    if (now == m_identity)
        return;
    m_identity = now;
    m_loop.cancel();
    // The old loop keeps the cancelled token it was given, so the new one needs a fresh token or
    // it would end at once.
    m_loop = CancellationToken();
    loop(m_loop);
}

QCoro::Task<> AutomationsUpkeep::loop(CancellationToken cancellation)
{
    // Tested once per loop; the check tests the account again every time.
    const QStringList identity = *m_identity;
    if (identity.at(0).isEmpty() || identity.at(1).isEmpty())
        co_return;
    const QPointer<AutomationsUpkeep> self(this);
    // The runner and the clock are copied, so the loop outlives nothing it uses.
    const AutomationRunner runner = m_runner;
    const std::function<QDateTime()> now = m_now;
    const Sleep sleep = m_sleep;
    while (!cancellation.isCancelled()) {
        co_await runner.check(now());
        // The token may be cancelled while the check is suspended.
        if (cancellation.isCancelled())
            co_return;
        const bool slept = co_await sleep(std::chrono::duration_cast<std::chrono::milliseconds>(interval), cancellation);
        if (!slept)
            co_return;
    }
}

#include "moc_AutomationsUpkeep.cpp"
