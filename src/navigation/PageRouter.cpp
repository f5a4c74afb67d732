#include "navigation/PageRouter.h"

#include "ui/PageFrame.h"

#include <QApplication>
#include <QScrollArea>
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

PageRoute make(PageKind kind, const RouteFacts &facts, PageKey key = {})
{
    PageRoute route;
    route.kind = kind;
    route.key = std::move(key);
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
    using K = PageKind;
    const std::optional<QString> &workspace = facts.workspaceID;

    if (const auto *review = selectedAs<I::Review>(facts); review && ask(facts.reviewOpen, review->id))
        return make(K::review, facts, {.id = review->id});
    if (const auto *folder = selectedAs<I::Folder>(facts); folder && ask(facts.folderOfWorkspace, folder->url))
        return make(K::folder, facts, {.folder = folder->url});
    if (selected<I::Connections>(facts))
        return make(K::connections, facts);
    if (const auto *repository = selectedAs<I::Repository>(facts))
        return make(K::repository, facts, {.repository = repository->key});
    if (selected<I::AllReviews>(facts))
        return make(K::allReviews, facts);
    if (selected<I::Members>(facts))
        return make(K::members, facts);
    if (selected<I::Access>(facts))
        return make(K::access, facts);
    if (selected<I::AddRepositories>(facts))
        return make(K::addRepositories, facts);
    if (selected<I::Repositories>(facts))
        return make(K::repositories, facts);
    if (selected<I::WorkConnections>(facts))
        return make(K::workConnections, facts);
    if (selected<I::Knowledge>(facts))
        return make(K::knowledgeSettings, facts);
    if (selected<I::AddKnowledge>(facts))
        return make(K::addKnowledge, facts);
    if (selected<I::KnowledgeConnection>(facts) || selected<I::KnowledgeVault>(facts) ||
        selected<I::KnowledgeContainer>(facts) || selected<I::KnowledgePage>(facts)) {
        PageRoute route = make(K::knowledgeSource, facts, {.item = facts.selection});
        if (const auto *page = selectedAs<I::KnowledgePage>(facts))
            route.pageID = page->id;
        return route;
    }
    if (const auto *connection = selectedAs<I::WorkConnection>(facts))
        return make(K::workConnection, facts, {.workspaceID = workspace, .connectionID = connection->id});
    if (const auto *linear = selectedAs<I::LinearTicket>(facts)) {
        const std::optional<QString> pinConnection = ask(facts.pinConnection, linear->id);
        // Each pin is a page of its own: its status list and messages belong to that issue.
        if (pinConnection && workConnectionUsable(facts, *pinConnection))
            return make(K::pinnedLinearTicket, facts, {.pinID = linear->id});
        return make(K::workConnections, facts, {.standIn = true});
    }
    if (const auto *settings = selectedAs<I::WorkSettings>(facts))
        return make(K::workSettings, facts, {.connectionID = settings->connectionID});
    if (selected<I::Automations>(facts))
        return make(K::automations, facts, {.workspaceID = workspace});
    if (const auto *ticket = selectedAs<I::Ticket>(facts)) {
        if (workConnectionUsable(facts, ticket->connection))
            return make(K::ticket, facts,
                        {.workspaceID = workspace, .connectionID = ticket->connection, .ticketKey = ticket->key});
        PageRoute route = make(K::workConnection, facts, {.standIn = true});
        route.connectionID = ticket->connection;
        return route;
    }
    if (const auto *agent = selectedAs<I::Agent>(facts); agent && ask(facts.agentSession, agent->id))
        return make(K::agent, facts, {.id = agent->id});
    if (const auto *installed = selectedAs<I::InstalledAgent>(facts))
        return make(K::localAgent, facts, {.workspaceID = workspace, .agentKind = installed->kind});
    if (const auto *remote = selectedAs<I::RemoteAgent>(facts); remote && ask(facts.remoteAgent, remote->id))
        return make(K::remoteAgent, facts, {.id = remote->id});
    if (selected<I::AgentSettings>(facts) || selected<I::AddAgent>(facts)) {
        PageRoute route = make(K::agentSettings, facts, {.item = facts.selection});
        route.focusAdd = selected<I::AddAgent>(facts);
        return route;
    }
    return make(K::welcome, facts);
}

PageHost::PageHost(Factory factory, QWidget *parent)
    : QWidget(parent)
    , m_factory(std::move(factory))
    , m_scroll(new QScrollArea(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A page fills the area and lays itself out to fit; only one that cannot get as narrow or as low
    // as the area scrolls, so that no page raises the window's least size past the screen.
    m_scroll->setObjectName(QStringLiteral("pageScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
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
    // The focus in the page that goes would fall to the next control of the window, the toolbar: a
    // page that names where its focus goes (its focus proxy, a page that scrolls) takes it instead,
    // so that the keys that opened it go on to read it.
    QWidget *focused = QApplication::focusWidget();
    const bool handOver = m_page && focused && m_page->isAncestorOf(focused) && page->focusProxy();
    if (handOver)
        focused->clearFocus();
    if (m_page) {
        QWidget *frame = m_scroll->takeWidget();
        // Deleted later: the old page may be the sender of the click that led here.
        m_page->hide();
        m_page->setParent(this);
        m_page->deleteLater();
        frame->deleteLater();
    }
    m_page = page;
    m_scroll->setWidget(new PageFrame(page));
    // The scroll area would paint the page's ground; the page paints its own, or shows what lies behind.
    m_scroll->widget()->setAutoFillBackground(false);
    if (handOver)
        page->setFocus(Qt::OtherFocusReason);
    Q_EMIT pageReplaced();
}

#include "moc_PageRouter.cpp"
