// Keeps the data behind the sidebar fresh while the window shows a signed-in account, whether or not
// the panel is open: agent discovery and the vault check once per appearance, the connections on
// every change of account, the reviews in progress at once and then 30 seconds after each reload has
// ended, the chosen area following the selected page, and the pinned tickets and the open page in step
// with each list of work connections read. It lives as long as that content does.
#pragma once

#include "account/Account.h"
#include "core/Async.h"
#include "core/Timetable.h"
#include "shell/WindowServices.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class AccountStore;
class AppNavigation;
class LayoutSettings;

class SidebarUpkeep : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds inProgressInterval{30};

    // How the loop waits: true when the time passed, false when the token was cancelled first.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;

    SidebarUpkeep(AccountStore &account, AppNavigation &navigation, LayoutSettings &layout,
                  const WindowServices &services, Sleep sleep = &sleepOnTimetable, QObject *parent = nullptr);
    ~SidebarUpkeep() override;

private:
    void followAccount();
    void restartInProgressLoop();
    QCoro::Task<> inProgressLoop(CancellationToken cancel);
    void followSelection();
    // Drops the pins of connections missing from a list that was read for `workspace`, and leaves the
    // page of such a connection, of its settings or of one of its tickets for the work connections page.
    void followWorkList(const QString &workspace);

    AccountStore &m_account;
    AppNavigation &m_navigation;
    LayoutSettings &m_layout;
    const WindowServices &m_services;
    Sleep m_sleep;
    std::optional<Account> m_accountKey;
    std::optional<QString> m_workspaceKey;
    CancellationToken m_loop;
};
