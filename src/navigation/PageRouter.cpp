#include "navigation/PageRouter.h"

#include "agents/AgentKind.h"

#include <QVBoxLayout>

namespace {

template<class T>
bool selected(const RouteFacts &facts)
{
    return facts.selection && facts.selection->is<T>();
}

template<class T>
const T *selectedAs(const RouteFacts &facts)
{
    return facts.selection ? facts.selection->as<T>() : nullptr;
}

template<typename F, typename... Args>
auto ask(const F &lookup, const Args &...args) -> decltype(lookup(args...))
{
    if (!lookup)
        return {};
    return lookup(args...);
}

// The kind of a row's own page; rows 15 and 18 show another kind's page when they fall back.
PageKind kindOfRow(int row)
{
    return PageKind(row - 1);
}

PageRoute make(int row, const RouteFacts &facts, PageIdentity identity = {}, std::optional<PageKind> kind = {})
{
    PageRoute route;
    route.kind = kind.value_or(kindOfRow(row));
    route.row = row;
    route.identity = std::move(identity);
    route.item = facts.selection;
    return route;
}

bool workConnectionUsable(const RouteFacts &facts, const QString &id)
{
    const std::optional<WorkConnectionStatus> status = ask(facts.workConnection, id);
    return status && status->usable();
}

} // namespace

PageRoute routePage(const RouteFacts &facts)
{
    using I = SidebarItem;
    const QString workspace = facts.workspaceID.value_or(QString());

    if (const auto *review = selectedAs<I::Review>(facts); review && ask(facts.reviewOpen, review->id))
        return make(1, facts, review->id);
    if (const auto *folder = selectedAs<I::Folder>(facts); folder && ask(facts.folderOfWorkspace, folder->url))
        return make(2, facts, folder->url);
    if (selected<I::Connections>(facts))
        return make(3, facts);
    if (const auto *repository = selectedAs<I::Repository>(facts))
        return make(4, facts, repository->key);
    if (selected<I::AllReviews>(facts))
        return make(5, facts);
    if (selected<I::Members>(facts))
        return make(6, facts);
    if (selected<I::Access>(facts))
        return make(7, facts);
    if (selected<I::AddRepositories>(facts))
        return make(8, facts);
    if (selected<I::Repositories>(facts))
        return make(9, facts);
    if (selected<I::WorkConnections>(facts))
        return make(10, facts);
    if (selected<I::Knowledge>(facts))
        return make(11, facts);
    if (selected<I::AddKnowledge>(facts))
        return make(12, facts);
    if (selected<I::KnowledgeConnection>(facts) || selected<I::KnowledgeVault>(facts) ||
        selected<I::KnowledgeContainer>(facts) || selected<I::KnowledgePage>(facts)) {
        PageRoute route = make(13, facts, facts.selection);
        if (const auto *page = selectedAs<I::KnowledgePage>(facts))
            route.pageID = page->id;
        return route;
    }
    if (const auto *connection = selectedAs<I::WorkConnection>(facts))
        return make(14, facts, QStringList{workspace, connection->id});
    if (const auto *linear = selectedAs<I::LinearTicket>(facts)) {
        const std::optional<QString> pinConnection = ask(facts.pinConnection, linear->id);
        // Each pin is a page of its own: its status list and messages belong to that issue.
        if (pinConnection && workConnectionUsable(facts, *pinConnection))
            return make(15, facts, linear->id);
        return make(15, facts, {}, PageKind::workConnections);
    }
    if (const auto *settings = selectedAs<I::WorkSettings>(facts))
        return make(16, facts, settings->connectionID);
    if (selected<I::Automations>(facts))
        return make(17, facts, facts.workspaceID);
    if (const auto *ticket = selectedAs<I::Ticket>(facts)) {
        if (workConnectionUsable(facts, ticket->connection))
            return make(18, facts, QStringList{workspace, ticket->connection, ticket->key});
        PageRoute route = make(18, facts, {}, PageKind::workConnection);
        route.connectionID = ticket->connection;
        return route;
    }
    if (const auto *agent = selectedAs<I::Agent>(facts); agent && ask(facts.agentSession, agent->id))
        return make(19, facts, agent->id);
    if (const auto *installed = selectedAs<I::InstalledAgent>(facts))
        return make(20, facts, QStringList{workspace, agentKindRawValue(installed->kind)});
    if (const auto *remote = selectedAs<I::RemoteAgent>(facts); remote && ask(facts.remoteAgent, remote->id))
        return make(21, facts, remote->id);
    if (selected<I::AgentSettings>(facts) || selected<I::AddAgent>(facts)) {
        PageRoute route = make(22, facts, facts.selection);
        route.focusAdd = selected<I::AddAgent>(facts);
        return route;
    }
    return make(23, facts);
}

PageHost::PageHost(Factory factory, QWidget *parent)
    : QWidget(parent)
    , m_factory(std::move(factory))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void PageHost::show(const PageRoute &route)
{
    const bool keep = m_page && m_route && route.samePageAs(*m_route);
    const bool argumentsChanged = m_route && (route.item != m_route->item || route.connectionID != m_route->connectionID);
    m_route = route;
    if (keep) {
        if (auto *routed = dynamic_cast<RoutedPage *>(m_page); routed && argumentsChanged)
            routed->followRoute(route);
        return;
    }
    QWidget *page = m_factory(route);
    ++m_builds;
    if (m_page) {
        layout()->removeWidget(m_page);
        // Deleted later: the old page may be the sender of the click that led here.
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = page;
    layout()->addWidget(m_page);
    Q_EMIT pageReplaced();
}

#include "moc_PageRouter.cpp"
