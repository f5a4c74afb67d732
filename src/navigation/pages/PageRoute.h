// The page a selection opens: its kind and the key that names the item it shows. Two routes name the
// same page when both agree; the window keeps the page on screen across such routes.
#pragma once

#include "app/SidebarItem.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// The kinds of page, in the order in which the router tries them.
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

// The identifiers that name the item a page shows; a page of the whole area leaves them all empty. A
// new key means a new page.
struct PageKey
{
    // An open review, an agent session or a remote agent.
    std::optional<QUuid> id = std::nullopt;
    // The folder a new review starts from.
    std::optional<QUrl> folder = std::nullopt;
    std::optional<RepoKey> repository = std::nullopt;
    // The workspace the page belongs to: a work connection's, a ticket's, the automations', an agent
    // program's. None when signed out or without one.
    std::optional<QString> workspaceID = std::nullopt;
    // A work connection or its settings; with `ticketKey`, one of its tickets.
    std::optional<QString> connectionID = std::nullopt;
    std::optional<QString> ticketKey = std::nullopt;
    // A pinned Linear issue: each pin is a page of its own.
    std::optional<QString> pinID = std::nullopt;
    // The agent program a local session starts with.
    std::optional<AgentKind> agentKind = std::nullopt;
    // Where the whole item names the page: a knowledge source, container or page; the agent settings,
    // opened plainly or to add an agent.
    std::optional<SidebarItem> item = std::nullopt;
    // The page stands in for an item that cannot be shown (a missing pin, a ticket whose connection is
    // not usable). It is not the page the item of its kind opens, and it stays on screen while the
    // selection moves from one such item to another.
    bool standIn = false;

    bool operator==(const PageKey &) const = default;
};

struct PageRoute
{
    PageKind kind = PageKind::welcome;
    PageKey key;
    // The selection the page was chosen for; its payload is the page's argument.
    std::optional<SidebarItem> item;
    // The knowledge page to open within a source; the agent settings opened to add an agent.
    std::optional<QString> pageID;
    bool focusAdd = false;
    // The connection whose page stands in for a ticket that cannot be shown.
    std::optional<QString> connectionID;

    // Whether moving from `other` to this route keeps the page on screen.
    bool samePageAs(const PageRoute &other) const { return kind == other.kind && key == other.key; }
};

// A page that stays on screen when its item changes (another missing pin, a ticket whose stand-in is
// another connection's page) and takes the new arguments here, keeping its own state.
class RoutedPage
{
public:
    virtual ~RoutedPage() = default;
    virtual void followRoute(const PageRoute &route) = 0;
};
