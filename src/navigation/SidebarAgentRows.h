// The sidebar's views of agent work: the line of an agent tab working a ticket, and the agents
// area's list of the agents found on this computer and the remote agents.
#pragma once

#include <QPointer>
#include <QWidget>

class AgentStatusDot;
class AgentsStore;
class TicketTabs;
class AppNavigation;
class ConnectionsStore;
class TicketSession;
class WorkPinsStore;
struct TicketRef;
class QVBoxLayout;

// The ticket's key and the agent's status, above the ticket's title.
class TicketSessionRow : public QWidget
{
    Q_OBJECT
public:
    // `pins` and `connections` may be null: the ticket is then not looked up there.
    TicketSessionRow(const TicketTabs &tabs, TicketSession &session, const WorkPinsStore *pins,
                     const ConnectionsStore *connections, QWidget *parent = nullptr);

    QString ticketTitle() const;
    // The title of the ticket's pin, else the title of the work connection the ticket belongs to,
    // else the ticket's key.
    static QString ticketTitleOf(const TicketRef &ref, const WorkPinsStore *pins, const ConnectionsStore *connections);
    // Null for a remote agent or an agent without a conversation driver.
    AgentStatusDot *statusDot() const { return m_dot; }

private:
    AgentStatusDot *m_dot = nullptr;
    QString m_ticketTitle;
};

// The agents found by discovery, what discovery is doing, a retry after a failure, and the remote agents.
class AgentsSection : public QWidget
{
    Q_OBJECT
public:
    AgentsSection(AgentsStore &agents, AppNavigation &navigation, QWidget *parent = nullptr);

private:
    void fill();

    QPointer<AgentsStore> m_agents;
    AppNavigation &m_navigation;
    QVBoxLayout *m_rows;
};
