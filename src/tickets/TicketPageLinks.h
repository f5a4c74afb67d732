// What the address of a Confluence or Notion page says, read without the window: the ticket's brief
// lists the pages a ticket links to, and the agents' tools read a page an agent names.
#pragma once

#include "mirelo/v1/connections.pb.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace TicketBrief {

// A page that one knowledge connection can read.
struct PageRef {
    QString connectionID;
    // "page:" and the id that the page's address carries.
    QString pageID;
    bool operator==(const PageRef &) const = default;
};

// None unless the address is a Notion page's; else the title its address carries, maybe empty.
std::optional<QString> notionTitle(const QUrl &url);
// None unless the path is a Confluence page's; else the title the path carries, maybe empty.
std::optional<QString> confluenceTitle(const QString &path, const QUrl &url);
// Whether the link is a page of the Confluence site (a lower-cased host with an optional path).
bool isConfluencePage(const QString &site, const QString &host, const QUrl &url);
// The link's own text, or else what the address says of the page.
QString title(const QString &text, const QUrl &url);
// The pages that an https address can name among the knowledge connections, in their order: a
// Notion page on each Notion connection, a Confluence page on each connection of its site. An older
// Confluence address that names its page by title alone names none.
std::vector<PageRef> pageRefs(const QUrl &url, const std::vector<mirelo::v1::Connection> &knowledge);

} // namespace TicketBrief
