// Which page fills the page area for the selected item. The choice is a pure rule over the selection
// and a few looked-up facts, so it tests as a table; the page host turns it into a widget and builds
// the page anew only when the choice or its identity changes.
#pragma once

#include "app/SidebarItem.h"

#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

// The 23 alternatives, in the order in which they are tried.
enum class PageKind {
    review,
    folder,
    connections,
    repository,
    allReviews,
    members,
    access,
    addRepositories,
    repositories,
    workConnections,
    knowledgeSettings,
    addKnowledge,
    knowledgeSource,
    workConnection,
    pinnedLinearTicket,
    workSettings,
    automations,
    ticket,
    agent,
    localAgent,
    remoteAgent,
    agentSettings,
    welcome,
};

// A page that shows one item carries a value naming it; a new value means a new page.
using PageIdentity = std::variant<std::monostate, QUuid, QUrl, RepoKey, QString, QStringList,
                                  std::optional<QString>, std::optional<SidebarItem>>;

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

struct PageRoute
{
    PageKind kind = PageKind::welcome;
    // The alternative, 1 to 23, that chose the page. A fallback page belongs to the row that fell back,
    // so the work connections page of a missing pin is not the one of the work connections item.
    int row = 23;
    PageIdentity identity;
    // The selection the page was chosen for; its payload is the page's argument.
    std::optional<SidebarItem> item;
    // The knowledge page to open within a source; the agent settings opened to add an agent.
    std::optional<QString> pageID;
    bool focusAdd = false;
    // The connection whose page stands in for a ticket that cannot be shown.
    std::optional<QString> connectionID;

    // Whether moving from `other` to this route keeps the page on screen.
    bool samePageAs(const PageRoute &other) const
    {
        return row == other.row && kind == other.kind && identity == other.identity;
    }
};

PageRoute routePage(const RouteFacts &facts);

// A page without an identity value stays on screen when its item changes (another missing pin, a ticket
// whose stand-in is another connection's page) and takes the new arguments here, keeping its own state.
class RoutedPage
{
public:
    virtual ~RoutedPage() = default;
    virtual void followRoute(const PageRoute &route) = 0;
};

// Holds the page of the current route and replaces it only when the route names another page; a kept
// page that is a RoutedPage is handed a changed item.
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
    std::optional<PageRoute> m_route;
    QWidget *m_page = nullptr;
    int m_builds = 0;
};
