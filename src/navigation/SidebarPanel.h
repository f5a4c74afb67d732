// The column beside the tool strip that lists what belongs to the chosen area, under a header with the
// area's title, the buttons that open its pages and the button that hides the panel.
#pragma once

#include "app/SidebarItem.h"
#include "shell/SidebarArea.h"

#include <QWidget>

#include <functional>

class AgentsStore;
class AppNavigation;
class AppStore;
class ConnectionsStore;
class QVBoxLayout;
class SidebarIconButton;
class SidebarRow;
struct WindowServices;

class SidebarPanel : public QWidget
{
    Q_OBJECT
public:
    SidebarPanel(SidebarArea area, AppNavigation &navigation, const WindowServices &services,
                 std::function<void()> hide, QWidget *parent = nullptr);

    SidebarArea area() const { return m_area; }
    // The header's buttons in order, the hide button last.
    QList<SidebarIconButton *> headerButtons() const { return m_headerButtons; }
    QList<SidebarRow *> rows() const;
    QWidget *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void addHeaderButton(const QString &symbol, const QString &help, SidebarItem item);
    // Rebuilds the list from the stores; the header stays.
    void fillList();
    // Ticket tabs whose agent runs, then the agent sessions; whether any was added.
    bool addAgentRows(QVBoxLayout *list, AgentsStore &agents);
    // Open reviews, then the server's reviews in progress that none of them shows; whether any was added.
    bool addReviewRows(QVBoxLayout *list, AppStore &store);
    void addFolderRows(QVBoxLayout *list, AppStore &store);
    // The repositories the user tracks at the code hosts, each opening its page.
    void addTrackedRows(QVBoxLayout *list, const ConnectionsStore &connections);
    void followStore();
    void followSelection();

    SidebarArea m_area;
    AppNavigation &m_navigation;
    const WindowServices &m_services;
    QList<SidebarIconButton *> m_headerButtons;
    QList<std::optional<SidebarItem>> m_headerItems;
    QWidget *m_list;
};
