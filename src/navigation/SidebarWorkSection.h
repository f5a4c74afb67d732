// The sidebar's Work area: the workspace's work connections, each followed by the tickets the user
// pinned from it, a field that filters those tickets, and the way to the work connections page when
// the workspace has none. It keeps nothing but the filter's text and rebuilds its rows from the
// connections, the pins and the running ticket sessions whenever one of them changes.
#pragma once

#include "app/SidebarItem.h"
#include "work/WorkPins.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class AccountStore;
class TicketTabs;
class AutomationsCard;
class AutomationsStore;
class AppNavigation;
class ConnectionsStore;
class QHBoxLayout;
class QVBoxLayout;
class SheetField;
class SidebarNote;
struct WindowServices;

namespace WorkSectionRules {

// The pins whose key or title holds the filter, trimmed of spaces and tabs, in any case; every pin
// when the trimmed filter is empty. The pins keep their order.
QList<WorkPin> filtered(const QList<WorkPin> &pins, const QString &filter);
// A Jira pin opens its ticket's page; any other pin the page of the pinned issue.
SidebarItem itemOf(const WorkPin &pin);
// Whether the Work area shows the automations card: for a workspace with automations, or with a Jira
// connection to make one from.
bool showsAutomations(qsizetype workspaceAutomations, const std::vector<mirelo::v1::Connection> &work);
// The key, status and title that are not empty, joined by " · ".
QString toolTipOf(const WorkPin &pin);

} // namespace WorkSectionRules

class WorkSection : public QWidget
{
    Q_OBJECT
public:
    WorkSection(AppNavigation &navigation, const WindowServices &services, QWidget *parent = nullptr);

    // The field that filters the pins, made with the first pin; null before.
    SheetField *filterField() const { return m_filter; }
    AutomationsCard *automationsCard() const { return m_card; }

private:
    void fill();
    void makeFilter();
    void followAutomations();
    void addConnection(const mirelo::v1::Connection &connection, const QString &filter);
    QWidget *pinRow(const WorkPin &pin);
    void unpin(const WorkPin &pin);

    AppNavigation &m_navigation;
    QPointer<ConnectionsStore> m_connections;
    QPointer<WorkPinsStore> m_pins;
    QPointer<TicketTabs> m_tabs;
    QPointer<AccountStore> m_account;
    QPointer<AutomationsStore> m_automations;
    AutomationsCard *m_card;
    SidebarNote *m_noProvider;
    QHBoxLayout *m_filterRow;
    SheetField *m_filter = nullptr;
    QWidget *m_rowsHolder;
    QVBoxLayout *m_rows;
};
