// Keeps the automations working while a window shows signed-in content: as long as it lives, and
// while the account has a workspace and agent discovery has found the agents, it calls the runner's
// check at once and then 30 seconds after each check has ended. A change of workspace, or the end of
// the first discovery, starts the loop again with an immediate check; signing out ends it. Readings
// and runs already under way go on by themselves when it goes. Main thread only.
#pragma once

#include "automations/runner/AutomationRunner.h"
#include "core/Async.h"
#include "core/Timetable.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>

class AccountStore;
class AgentsStore;

class AutomationsUpkeep : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds interval{30};

    // How the loop waits: true when the time passed, false when the token was cancelled first.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;

    AutomationsUpkeep(AutomationRunner runner, AccountStore &account, AgentsStore &agents,
                      std::function<QDateTime()> now = &QDateTime::currentDateTime, Sleep sleep = &sleepOnTimetable,
                      QObject *parent = nullptr);
    ~AutomationsUpkeep() override;

private:
    // The loop's identity: the workspace, and whether discovery has found the agents.
    QStringList identity() const;
    void follow();
    QCoro::Task<> loop(CancellationToken cancellation);

    AutomationRunner m_runner;
    QPointer<AccountStore> m_account;
    QPointer<AgentsStore> m_agents;
    std::function<QDateTime()> m_now;
    Sleep m_sleep;
    std::optional<QStringList> m_identity;
    CancellationToken m_loop;
};
