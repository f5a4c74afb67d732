/*
 * Shows a placeholder for a route: a header with the page's name and the item it was opened for,
 * and a note below it. The name comes from the route's kind and is fixed at construction, while
 * the detail comes from the route's item and can change through followRoute(). Header and heading
 * both carry name and detail, so they are updated together.
 */
#include "navigation/PendingPages.h"

#include "agents/AgentKind.h"
#include "shell/PageChrome.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Theming.h"

#include <QVBoxLayout>

QString pageName(PageKind kind)
{
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // kind that is not named here.
    switch (kind) {
    case PageKind::review:
        return QStringLiteral("Review");
    case PageKind::folder:
        return QStringLiteral("New review from a folder");
    case PageKind::connections:
        return QStringLiteral("Connections");
    case PageKind::repository:
        return QStringLiteral("Repository");
    case PageKind::allReviews:
        return QStringLiteral("All reviews");
    case PageKind::members:
        return QStringLiteral("Members");
    case PageKind::access:
        return QStringLiteral("Repository Access");
    case PageKind::addRepositories:
        return QStringLiteral("Add Repositories");
    case PageKind::repositories:
        return QStringLiteral("Repositories");
    case PageKind::workConnections:
        return QStringLiteral("Work Connections");
    case PageKind::knowledgeSettings:
        return QStringLiteral("Knowledge Base Settings");
    case PageKind::addKnowledge:
        return QStringLiteral("Add a Knowledge Base");
    case PageKind::knowledgeSource:
        return QStringLiteral("Knowledge source");
    case PageKind::workConnection:
        return QStringLiteral("Work connection");
    case PageKind::pinnedLinearTicket:
        return QStringLiteral("Linear issue");
    case PageKind::workSettings:
        return QStringLiteral("Ticket list settings");
    case PageKind::automations:
        return QStringLiteral("Automations");
    case PageKind::ticket:
        return QStringLiteral("Ticket");
    case PageKind::agent:
        return QStringLiteral("Agent session");
    case PageKind::localAgent:
        return QStringLiteral("Local agent");
    case PageKind::remoteAgent:
        return QStringLiteral("Remote agent");
    case PageKind::agentSettings:
        return QStringLiteral("Agent Settings");
    case PageKind::welcome:
        return QStringLiteral("Welcome");
    }
    return {};
}

namespace {

// The order of the tests matters, and a route without an item, or with one that has nothing to
// tell, gives an empty string.
QString itemDetail(const PageRoute &route)
{
    if (!route.item)
        return {};
    using I = SidebarItem;
    const SidebarItem &item = *route.item;
    // A connection set on the route itself goes first. A ticket whose connection is not usable is
    // routed to the work connection page this way, so the detail is the connection's id and not
    // the ticket's key.
    if (route.connectionID)
        return *route.connectionID;
    if (const auto *ticket = item.as<I::Ticket>())
        return ticket->key;
    if (const auto *connection = item.as<I::WorkConnection>())
        return connection->id;
    if (const auto *settings = item.as<I::WorkSettings>())
        return settings->connectionID;
    // The kind is tested as well: a pinned ticket without a usable connection lands on the list of
    // work connections, which is not about that ticket and gets no detail.
    if (const auto *linear = item.as<I::LinearTicket>(); linear && route.kind == PageKind::pinnedLinearTicket)
        return linear->id;
    if (const auto *folder = item.as<I::Folder>(); folder && route.kind == PageKind::folder)
        return folder->url.toLocalFile();
    if (const auto *repository = item.as<I::Repository>())
        return repository->key.repositoryID;
    if (const auto *installed = item.as<I::InstalledAgent>())
        return agentKindDisplayName(installed->kind);
    if (const auto *page = item.as<I::KnowledgePage>())
        return page->id;
    if (const auto *container = item.as<I::KnowledgeContainer>())
        return container->title;
    if (const auto *connection = item.as<I::KnowledgeConnection>())
        return connection->id;
    if (const auto *vault = item.as<I::KnowledgeVault>())
        return vault->folder.toLocalFile();
    return {};
}

} // namespace

PendingPage::PendingPage(const PageRoute &route, QWidget *parent)
    : QWidget(parent)
    , m_name(pageName(route.kind))
    , m_detail(itemDetail(route))
{
    setObjectName(QStringLiteral("pendingPage"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 0, 16, 16);
    stack->setSpacing(8);
    // This has to come before the note is added, because the first call appends the header to the
    // end of the layout.
    showHeader();
    auto *note = new ThemedLabel(QStringLiteral("The %1 page opens here.").arg(m_name), MireloFont::ui(13),
                                 &ChromeColors<QColor>::muted, true);
    note->setObjectName(QStringLiteral("pendingNote"));
    stack->addWidget(note);
    stack->addStretch(1);
    if (route.kind != PageKind::addRepositories)
        m_heading.setTitle(PageTitle{m_name, m_detail});
}

// The name is left alone, since the page host hands a new route only to a page whose kind and key
// still fit.
void PendingPage::followRoute(const PageRoute &route)
{
    const QString detail = itemDetail(route);
    if (detail == m_detail)
        return;
    m_detail = detail;
    showHeader();
    if (route.kind != PageKind::addRepositories)
        m_heading.setTitle(PageTitle{m_name, m_detail});
}

void PendingPage::showHeader()
{
    auto *header = new IslandHeader(m_name, m_detail.isEmpty() ? std::nullopt : std::optional(m_detail));
    auto *stack = static_cast<QVBoxLayout *>(layout());
    if (m_header) {
        // replaceWidget() puts the new header in the old one's place above the note and returns
        // the old layout item, which the caller must delete. The old widget is not deleted with
        // it, hence the second delete.
        delete stack->replaceWidget(m_header, header);
        delete m_header;
    } else {
        stack->addWidget(header);
    }
    m_header = header;
}

#include "moc_PendingPages.cpp"
