// The 28-point strip at the foot of the window: where the user is (the workspace's colour and the
// crumbs workspace › area › page), the page's status entries and meter, the sessions that run or
// wait, a button when a connection needs action, and the sentence that says the server cannot be reached.
#pragma once

#include "agents/AgentKind.h"
#include "agents/AgentUsage.h"
#include "navigation/SessionCounts.h"
#include "shell/PageChrome.h"
#include "shell/SidebarArea.h"

#include <QAbstractButton>
#include <QMap>
#include <QWidget>

#include <functional>

class AccountStore;
class AgentUsageItems;
class AppNavigation;
class ProgressBar;
class QHBoxLayout;

// The workspace's name ("Mirelo" without one), the area's title ("Workspace" without one), and the
// page's title when a page published one.
QStringList statusCrumbs(const std::optional<QString> &workspaceName, std::optional<SidebarArea> area,
                         const std::optional<PageTitle> &page);
// "1 session waits for you", "3 sessions run"...; empty when nothing runs.
QString sessionsText(const std::vector<SessionActivity> &sessions);

// A button of the status bar: its label padded 6 at each side, 22 high, with the hover tint.
class StatusBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit StatusBarButton(QWidget *parent = nullptr);
    QHBoxLayout *label() const { return m_label; }
    void addToLabel(QWidget *widget);
    bool hovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QHBoxLayout *m_label;
    bool m_hovering = false;
};

// The page's meter: a thin bar `width` wide with the part done in `good`, named "value of total".
ProgressBar *statusMeter(qint64 value, qint64 total, int width);

class StatusBarView : public QWidget
{
    Q_OBJECT
public:
    StatusBarView(AccountStore &account, AppNavigation &navigation, std::function<void(SidebarArea)> showArea,
                  QWidget *parent = nullptr);

    void setArea(std::optional<SidebarArea> area);
    void setPage(std::optional<PageTitle> page);
    void setStatus(std::optional<PageStatus> status);
    void setSessions(std::vector<SessionActivity> sessions);
    void setActionRequired(bool required);
    // The agents' usage gauges stand last, only while some agent reported usage.
    void setUsage(QMap<AgentKind, AgentUsage> usage);

    QStringList crumbs() const;
    // Null when nothing runs or no connection needs action.
    StatusBarButton *sessionsButton() const { return m_sessionsButton; }
    StatusBarButton *connectionButton() const { return m_connectionButton; }
    // Null while no agent reported usage.
    AgentUsageItems *usageItems() const { return m_usageItems; }
    // Null while the server answers.
    QWidget *serverProblem() const { return m_serverProblem; }

private:
    void rebuild();

    AccountStore &m_account;
    AppNavigation &m_navigation;
    std::function<void(SidebarArea)> m_showArea;
    std::optional<SidebarArea> m_area;
    std::optional<PageTitle> m_page;
    std::optional<PageStatus> m_status;
    std::vector<SessionActivity> m_sessions;
    bool m_actionRequired = false;
    QMap<AgentKind, AgentUsage> m_usage;
    QWidget *m_content = nullptr;
    StatusBarButton *m_sessionsButton = nullptr;
    StatusBarButton *m_connectionButton = nullptr;
    QWidget *m_serverProblem = nullptr;
    AgentUsageItems *m_usageItems = nullptr;
};
