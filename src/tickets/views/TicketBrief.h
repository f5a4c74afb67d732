// The first words a ticket session's agent reads: who asks, the ticket, the repositories that the
// code hosts track for it, and, for an agent on this computer, the local repositories and the
// ticket's worktrees. Every text that comes from outside is framed as data, so that a ticket, a
// pull request title or a branch name cannot pass itself off as the developer's instruction.
#pragma once

#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/tickets.pb.h"
#include "tickets/TicketPageLinks.h"
#include "tickets/TicketWorktrees.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace TicketBrief {

// A page of a connected Confluence or Notion that the ticket links to.
struct Page {
    QString title;
    QUrl url;
    bool operator==(const Page &) const = default;
};

struct Inputs {
    mirelo::v1::TicketDetails details;
    // The code hosts' answer; none when it could not be read.
    std::optional<mirelo::v1::ListTicketRepositoriesResponse> tracked;
    // The workspace's local repositories that exist on disk, in their order.
    QStringList localRepositories;
    // None when they were not read.
    std::optional<QList<TicketWorktree>> worktrees;
    // An agent on another machine is told no folder of this computer.
    bool remote = false;
    QList<Page> pages = {};
};

// The tracked section: the repositories, their open pull requests and branches that name the ticket.
QStringList trackedLines(const QString &key, const mirelo::v1::ListTicketRepositoriesResponse &answer);

QString text(const Inputs &inputs);

// The pages of the workspace's Confluence sites and Notion that the description and the comments
// link to, each once, titled by its first link, in the order found.
QList<Page> pages(const mirelo::v1::TicketDetails &details, const std::vector<mirelo::v1::Connection> &knowledge);
// The https links of the HTML with their texts, in document order.
QList<std::pair<QString, QUrl>> links(const QString &html);
} // namespace TicketBrief
