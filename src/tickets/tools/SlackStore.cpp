/*
 * Lists the Slack destinations the server offers and sends one message to one of them, both as
 * coroutines that go through the account store's calls with the id of the workspace's Slack
 * connection. A listing turns the server's messages into destinations and merges them into a hash
 * by id. That hash is only added to or updated, so a lookup by id still works after later listings
 * with other queries. Sending reads nothing from the hash: the caller looks the destination up
 * first and passes it in.
 */
#include "tickets/tools/SlackStore.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "connections/ConnectionsStore.h"

namespace v1 = mirelo::v1;

QString SlackStore::Destination::kindName(Kind kind)
{
    switch (kind) {
    case Kind::thread:
        return QStringLiteral("thread");
    case Kind::channel:
        return QStringLiteral("channel");
    case Kind::person:
        return QStringLiteral("person");
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can still warn when a new kind has no name here.
    return QStringLiteral("channel");
}

QString SlackStore::Destination::label() const
{
    // A destination named "#ops" with the thread text "Deploy failed" reads: #ops › “Deploy
    // failed”. Without a thread text it is just "#ops".
    if (thread.isEmpty())
        return name;
    return name + QStringLiteral(" \u203A \u201C") + thread + QStringLiteral("\u201D");
}

size_t qHash(const SlackStore::Destination &destination, size_t seed)
{
    // The same four fields that the defaulted operator== compares, so equal destinations hash
    // alike. A field that equality ignored must not be hashed here.
    return qHashMulti(seed, destination.id, int(destination.kind), destination.name, destination.thread);
}

namespace {

SlackStore::Destination destinationOf(const v1::SlackDestination &message)
{
    using Kind = SlackStore::Destination::Kind;
    // Unspecified and kinds of a newer server are offered as channels: something the developer can
    // post to, without promising a thread's context or a person's privacy.
    Kind kind = Kind::channel;
    if (message.kind() == v1::SLACK_DESTINATION_KIND_THREAD)
        kind = Kind::thread;
    else if (message.kind() == v1::SLACK_DESTINATION_KIND_PERSON)
        kind = Kind::person;
    return SlackStore::Destination{
        .id = QString::fromStdString(message.id()),
        .kind = kind,
        .name = QString::fromStdString(message.name()),
        .thread = QString::fromStdString(message.text()),
    };
}

} // namespace

SlackStore::SlackStore(AccountStore &account, ConnectionsStore &connections, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_connections(connections)
{
}

bool SlackStore::isConnected() const
{
    return m_connections.slackLinked();
}

std::optional<SlackStore::Destination> SlackStore::destination(const QString &id) const
{
    const auto found = m_listed.constFind(id);
    if (found == m_listed.cend())
        return std::nullopt;
    return *found;
}

QString SlackStore::connectionID() const
{
    const std::optional<v1::Connection> &slack = m_connections.slack();
    return slack ? QString::fromStdString(slack->id()) : QString();
}

QCoro::Task<std::expected<QList<SlackStore::Destination>, ServerError>> SlackStore::list(QString query,
                                                                                      CancellationToken cancellation)
{
    // Taken before the first suspension, because the store may be destroyed while the server
    // answers.
    const OwnerGuard guard(this);
    v1::ListSlackDestinationsRequest request;
    request.set_connection_id(connectionID().toStdString());
    request.set_query(query.toStdString());
    auto listing = m_account.call(Rpc::SlackService::ListSlackDestinations, std::move(request), cancellation);
    const auto answer = co_await std::move(listing);
    if (!answer)
        co_return std::unexpected(answer.error());
    QList<Destination> destinations;
    for (const v1::SlackDestination &message : answer->destinations())
        destinations.append(destinationOf(message));
    // Without the store there is no cache to update and nobody to signal, but the caller still
    // gets the list it asked for.
    if (!guard)
        co_return destinations;
    bool changed = false;
    for (const Destination &destination : std::as_const(destinations)) {
        auto entry = m_listed.find(destination.id);
        if (entry == m_listed.end()) {
            m_listed.insert(destination.id, destination);
            changed = true;
        } else if (*entry != destination) {
            *entry = destination;
            changed = true;
        }
    }
    // One signal for the whole listing, and none when it brought nothing new: three known,
    // unchanged destinations emit nothing, one renamed among them emits once.
    if (changed)
        emit listedChanged();
    co_return destinations;
}

QCoro::Task<std::expected<QString, ServerError>> SlackStore::send(QString text, Destination to,
                                                                  CancellationToken cancellation)
{
    v1::SendSlackMessageRequest request;
    request.set_connection_id(connectionID().toStdString());
    request.set_destination_id(to.id.toStdString());
    request.set_text(text.toStdString());
    auto sending = m_account.call(Rpc::SlackService::SendSlackMessage, std::move(request), cancellation);
    const auto answer = co_await std::move(sending);
    if (!answer)
        co_return std::unexpected(answer.error());
    // Nothing of the store is touched after the await, so this method needs no owner guard, unlike
    // the listing.
    co_return QString::fromStdString(answer->permalink());
}

#include "moc_SlackStore.cpp"
