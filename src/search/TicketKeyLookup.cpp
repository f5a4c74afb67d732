#include "search/TicketKeyLookup.h"

#include "connections/ConnectionsStore.h"
#include "work/TicketSearch.h"
#include "work/WorkStore.h"

namespace v1 = mirelo::v1;

namespace {

// Only Jira finds tickets by key, and only through the user's own linked account.
bool findsByKey(const v1::Connection &connection)
{
    return connection.provider() == v1::PROVIDER_JIRA && connection.state() == v1::CONNECTION_STATE_CONNECTED
           && connection.link_state() == v1::LINK_STATE_LINKED;
}

} // namespace

TicketKeyLookup::TicketKeyLookup(ConnectionsStore &connections, WorkStore &work, Sleep sleep, QObject *parent)
    : QObject(parent)
    , m_connections(&connections)
    , m_work(&work)
    , m_sleep(std::move(sleep))
{
}

TicketKeyLookup::~TicketKeyLookup()
{
    m_cancel.cancel();
}

void TicketKeyLookup::setQuery(const QString &query)
{
    m_cancel.cancel();
    m_cancel = CancellationToken();
    // Without a key what was found stays: the results show it only while the query reads as its key.
    if (const std::optional<QString> key = ticketKeyOf(query, QString()))
        lookUp(*key, m_cancel);
}

QCoro::Task<> TicketKeyLookup::lookUp(QString key, CancellationToken cancel)
{
    const OwnerGuard guard(this);
    if (!co_await m_sleep(quietTime, cancel) || !guard || cancel.isCancelled() || !m_connections)
        co_return;
    std::map<QString, v1::Ticket> tickets;
    const std::vector<v1::Connection> connections = m_connections->work();
    for (const v1::Connection &connection : connections) {
        if (!findsByKey(connection) || !m_work)
            continue;
        const QString id = QString::fromStdString(connection.id());
        setLooking(id, true);
        // One connection after the other; a failed one is passed over in silence.
        auto answer = co_await m_work->findTickets(key, id);
        if (!guard)
            co_return;
        if (answer && *answer)
            tickets.emplace(id + u'|' + QString::fromStdString((*answer)->key()), std::move(**answer));
        setLooking(id, false);
        if (cancel.isCancelled())
            co_return;
    }
    m_found = {std::move(key), std::move(tickets)};
    emit foundChanged();
}

void TicketKeyLookup::setLooking(const QString &connection, bool looking)
{
    if (looking)
        m_looking.insert(connection);
    else
        m_looking.remove(connection);
    emit lookingChanged();
}

#include "moc_TicketKeyLookup.cpp"
