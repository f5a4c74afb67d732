// Which page fills the page area for the selected item. The choice is a pure rule over the selection
// and a few looked-up facts, so it tests as a table; the page host turns it into a widget and builds
// the page anew only when the kind or the key of the route changes.
#pragma once

#include "app/SidebarItem.h"
#include "navigation/pages/PageRoute.h"

#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

// A work connection as the router tests it: the numbers of its connection and link states.
struct WorkConnectionStatus
{
    int state = 0;
    int linkState = 0;
    // Connected (3) and linked (2); an unknown case with the same number passes as well.
    bool usable() const { return state == 3 && linkState == 2; }
};

// What the router looks up in the stores. A look-up left empty finds nothing.
struct RouteFacts
{
    std::optional<SidebarItem> selection;
    // The signed-in account's workspace; none when signed out or without one.
    std::optional<QString> workspaceID;
    std::function<bool(const QUuid &)> reviewOpen;
    std::function<bool(const QUrl &)> folderOfWorkspace;
    // The work connection of the pinned ticket with this id, when it is pinned.
    std::function<std::optional<QString>(const QString &)> pinConnection;
    std::function<std::optional<WorkConnectionStatus>(const QString &)> workConnection;
    std::function<bool(const QUuid &)> agentSession;
    std::function<bool(const QUuid &)> remoteAgent;
};

PageRoute routePage(const RouteFacts &facts);

// Holds the page of the current route and replaces it only when the route names another page; a kept
// page that is a RoutedPage is handed a changed item.
class QScrollArea;

class PageHost : public QWidget
{
    Q_OBJECT
public:
    using Factory = std::function<QWidget *(const PageRoute &)>;

    PageHost(Factory factory, QWidget *parent = nullptr);

    void show(const PageRoute &route);
    QWidget *page() const { return m_page; }
    const std::optional<PageRoute> &route() const { return m_route; }
    // How many pages were built so far; a test reads it to tell a rebuild from a kept page.
    int builds() const { return m_builds; }

Q_SIGNALS:
    void pageReplaced();

private:
    Factory m_factory;
    QScrollArea *m_scroll;
    std::optional<PageRoute> m_route;
    QWidget *m_page = nullptr;
    int m_builds = 0;
};
