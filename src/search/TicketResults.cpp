/*
 * Builds the candidates of the tickets scope by passing one TicketList through five sources in
 * turn. Each source turns its entries into results with a common form of id, and the list refuses
 * an id it already holds, so the order of the sources decides which row stands for a ticket. The
 * results hold finished texts and an action to run later. That action navigates to the ticket or
 * connection, and for a running session also opens its tab.
 */
#include "search/TicketResults.h"

#include "agents/sessions/AgentSession.h"
#include "agents/store/TicketTabs.h"
#include "connections/ConnectionsStore.h"
#include "connections/ConnectionTitle.h"
#include "search/ResultTexts.h"
#include "shell/AppNavigation.h"
#include "tickets/TicketSession.h"
#include "work/TicketSearch.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"

#include <QSet>

namespace v1 = mirelo::v1;

namespace {

// Keeps the first result of each id.
class TicketList
{
public:
    void add(SearchResult result)
    {
        // A refused result is dropped whole; nothing of it is merged into the row that came first.
        if (claim(result.id))
            m_results.push_back(std::move(result));
    }
    // Later results of `id` are dropped.
    bool claim(const QString &id)
    {
        if (m_ids.contains(id))
            return false;
        m_ids.insert(id);
        return true;
    }
    std::vector<SearchResult> take() { return std::move(m_results); }

private:
    std::vector<SearchResult> m_results;
    QSet<QString> m_ids;
};

QString ticketID(const QString &connection, const QString &key)
{
    // Connection c1 and key AB-7 give "ticket:c1:AB-7". The connection is part of the id, so the
    // same key on two connections stays two tickets. Each source has to use this form, or the list
    // cannot tell that two rows mean one ticket.
    return QStringLiteral("ticket:") + connection + u':' + key;
}

QString workConnectionTitle(const ConnectionsStore &connections, const QString &id)
{
    const std::optional<v1::Connection> connection = connections.workConnection(id);
    // Empty when the connection is no longer known, which leaves the row without a hint.
    return connection ? connectionTitle(*connection) : QString();
}

QString heldNoun(v1::Provider provider)
{
    switch (provider) {
    case v1::PROVIDER_CONFLUENCE:
    case v1::PROVIDER_NOTION:
        return QStringLiteral("Pages list");
    case v1::PROVIDER_LINEAR:
        return QStringLiteral("Issues list");
    default:
        return QStringLiteral("Tickets list");
    }
}

void addFoundTickets(TicketList &list, const SearchStores &stores, const QString &query, const FoundTickets &found)
{
    // Reads the key by the same call as TicketKeyLookup::setQuery. The last find is kept after the
    // query moves on, so this comparison is what hides it: a find for AB-7 adds nothing once the
    // query reads as AB-71 or as no key.
    const std::optional<QString> key = ticketKeyOf(query, QString());
    if (!key || *key != found.key)
        return;
    // The map's order is the plain order of its keys.
    for (const auto &[entry, ticket] : found.tickets) {
        // The entry "c1|AB-7" splits into c1 and AB-7. Only the connection is taken from it; the
        // key comes from the ticket itself.
        const QStringList pieces = entry.split(u'|', Qt::SkipEmptyParts);
        const QString connection = pieces.isEmpty() ? QString() : pieces.first();
        const QString ticketKey = QString::fromStdString(ticket.key());
        // The query goes along as the keywords, so the row carries the typed text even where the
        // title writes the key differently. The mark can be fixed to Jira because the lookup asks
        // no other provider.
        list.add({
            .id = ticketID(connection, ticketKey),
            .mark = {SearchResult::Mark::Provider{v1::PROVIDER_JIRA}},
            .title = ticketKey,
            .detail = QString::fromStdString(ticket.summary()),
            .chip = QString::fromStdString(ticket.status()),
            .hint = workConnectionTitle(stores.connections, connection),
            .keywords = query,
            .open = selecting(stores.navigation, SidebarItem{SidebarItem::Ticket{connection, ticketKey}}),
        });
    }
}

void addRunningSessions(TicketList &list, const SearchStores &stores, const QList<WorkPin> &pins)
{
    for (TicketSession *session : stores.tabs.allTicketSessions()) {
        const AgentSession *runner = session->runner();
        // A session at rest gets no row here, and its ticket is not claimed, so the pins or the
        // work list can still show it.
        if (!runner || !runner->isRunning())
            continue;
        const TicketRef ref = session->ref();
        // The pin supplies the ticket's title and status. For a ticket that is not pinned the
        // detail stays empty and there is no chip.
        const auto pin = std::ranges::find_if(pins, [&ref](const WorkPin &pin) {
            return pin.connection == ref.connection && pin.key == ref.key;
        });
        const bool pinned = pin != pins.end();
        // The session's id is appended to the ticket's, so two sessions that run on one ticket get
        // a row each. The action holds the tabs and the session through QPointer, as either may be
        // gone by the time the row is opened.
        list.add({
            .id = ticketID(ref.connection, ref.key) + u':' + ResultTexts::uuid(session->id()),
            .mark = {SearchResult::Mark::Agent{session->kind()}},
            .title = ref.key,
            .detail = pinned ? pin->title : QString(),
            .chip = pinned ? std::optional(pin->status) : std::nullopt,
            .hint = stores.tabs.ticketSessionTitle(session) + QStringLiteral(" runs"),
            .keywords = {},
            .open =
                [tabs = QPointer<TicketTabs>(&stores.tabs), session = QPointer<TicketSession>(session),
                 show = selecting(stores.navigation, SidebarItem{SidebarItem::Ticket{ref.connection, ref.key}})] {
                    if (tabs && session)
                        tabs->openTab(session);
                    // Runs even when the session is gone, so that the row still leads to its
                    // ticket.
                    show();
                },
        });
        // The session row stands for its ticket: its pinned and work-list rows are dropped.
        list.claim(ticketID(ref.connection, ref.key));
    }
}

void addPins(TicketList &list, const SearchStores &stores, const QList<WorkPin> &pins)
{
    for (const WorkPin &pin : pins) {
        // A Linear ticket is opened by the pin's id, others by connection and key. The row's own
        // id keeps the common form in both cases, so that a running session's claim also covers a
        // Linear pin.
        const SidebarItem target = pin.provider == v1::PROVIDER_LINEAR
                                       ? SidebarItem{SidebarItem::LinearTicket{pin.id()}}
                                       : SidebarItem{SidebarItem::Ticket{pin.connection, pin.key}};
        list.add({
            .id = ticketID(pin.connection, pin.key),
            .mark = {SearchResult::Mark::Provider{pin.provider}},
            .title = pin.key,
            .detail = pin.title,
            .chip = pin.status,
            .hint = QStringLiteral("Pinned"),
            .keywords = {},
            .open = selecting(stores.navigation, target),
        });
    }
}

void addWorkList(TicketList &list, const SearchStores &stores)
{
    // The work list belongs to one connection at a time; with none chosen there is nothing to add.
    const std::optional<QString> &connection = stores.work.connectionID();
    if (!connection)
        return;
    // Looked up once, since the tickets below all come from this connection.
    const QString hint = workConnectionTitle(stores.connections, *connection);
    for (const v1::Ticket &ticket : stores.work.tickets()) {
        const QString key = QString::fromStdString(ticket.key());
        list.add({
            .id = ticketID(*connection, key),
            .mark = {SearchResult::Mark::Provider{v1::PROVIDER_JIRA}},
            .title = key,
            .detail = QString::fromStdString(ticket.summary()),
            .chip = QString::fromStdString(ticket.status()),
            .hint = hint,
            .keywords = {},
            .open = selecting(stores.navigation, SidebarItem{SidebarItem::Ticket{*connection, key}}),
        });
    }
}

void addWorkConnections(TicketList &list, const SearchStores &stores)
{
    for (const v1::Connection &connection : stores.connections.work()) {
        const QString id = QString::fromStdString(connection.id());
        // A connection that is not ready keeps its row and says so in the hint, so that the user
        // can still reach it from the search.
        const bool ready = connection.state() == v1::CONNECTION_STATE_CONNECTED
                           && connection.link_state() == v1::LINK_STATE_LINKED;
        // The "connection:" prefix keeps these ids apart from those of tickets, so the list cannot
        // take one for the other.
        list.add({
            .id = QStringLiteral("connection:") + id,
            .mark = {SearchResult::Mark::Provider{connection.provider()}},
            .title = connectionTitle(connection),
            .detail = heldNoun(connection.provider()),
            .chip = std::nullopt,
            .hint = ready ? QString() : QStringLiteral("Needs action"),
            .keywords = {},
            .open = selecting(stores.navigation, SidebarItem{SidebarItem::WorkConnection{id}}),
        });
    }
}

} // namespace

std::vector<SearchResult> ticketResults(const SearchStores &stores, const QString &query, const FoundTickets &found)
{
    TicketList list;
    // Read once, so that the running sessions and the pinned rows work from the same pins.
    const QList<WorkPin> pins = stores.pins.pins();
    // The first to add an id wins. A ticket that is both pinned and in the work list shows as
    // pinned, and one found by its key keeps that row over both.
    addFoundTickets(list, stores, query, found);
    addRunningSessions(list, stores, pins);
    addPins(list, stores, pins);
    addWorkList(list, stores);
    addWorkConnections(list, stores);
    return list.take();
}
