// The column at the window's leading edge: one button per sidebar area, and at its foot the workspace
// menu button and, while someone is signed in, the account button.
#pragma once

#include "navigation/ToolButtons.h"
#include "shell/SidebarArea.h"

#include <QWidget>

#include <map>

class AccountButton;
class AccountStore;
class AppNavigation;
class LayoutSettings;
class QVBoxLayout;
class WorkspaceMenuButton;
struct WindowServices;

// One area's button: 32 points, its symbol at 18, and the count of sessions that wait, which its
// accessibility label reads and the strip draws over its corner.
class StripButton : public ToolButton
{
    Q_OBJECT
public:
    explicit StripButton(SidebarArea area, QWidget *parent = nullptr);
    SidebarArea area() const { return m_area; }
    int badge() const { return m_badge; }
    void setBadge(int badge);

private:
    void describe();

    SidebarArea m_area;
    int m_badge = 0;
};

class ToolStrip : public QWidget
{
    Q_OBJECT
public:
    ToolStrip(LayoutSettings &layout, AccountStore &account, AppNavigation &navigation,
              const WindowServices &services, QWidget *parent = nullptr);

    StripButton *button(SidebarArea area) const { return m_buttons.at(area); }
    WorkspaceMenuButton *workspaceMenuButton() const { return m_workspaceMenu; }
    // Null while nobody is signed in.
    AccountButton *accountButton() const { return m_accountButton; }
    // The strip's controls in the order Tab visits them: the areas from the top, then the workspace
    // menu and the account below them.
    QList<QWidget *> tabOrder() const;
    // The number of sessions that wait for the user, shown on the "In progress" button.
    void setWaitingCount(int count);
    // What a click on an area's button does: the chosen area toggles the panel, another one is chosen
    // and shows the panel.
    void select(SidebarArea area);
    // The count badge of the "In progress" button, hidden while no session waits.
    QWidget *badgeView() const { return m_badge; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followLayout();
    void followAccount();
    void placeBadge();

    LayoutSettings &m_layout;
    AccountStore &m_account;
    AppNavigation &m_navigation;
    const WindowServices &m_services;
    QVBoxLayout *m_stack;
    std::map<SidebarArea, StripButton *> m_buttons;
    WorkspaceMenuButton *m_workspaceMenu;
    AccountButton *m_accountButton = nullptr;
    QVBoxLayout *m_accountHolder = nullptr;
    QWidget *m_badge;
};
