/*
 * Builds pins from tickets and issues, converts them to and from JSON, and brings the current
 * owner's stored pins in line with fresh data. Both update and reconcile start from owner(), build
 * a separate list and pass it to setOwnerPins only when something changed. The pin's id links the
 * two: update finds stored pins by it, and reconcile changes it by giving an older pin its
 * connection. Until then such a pin has an empty connection and, for Jira, needs its old site to
 * be matched.
 */
#include "work/WorkPins.h"

#include "connections/ConnectionsStore.h"

#include <QJsonObject>
#include <QSet>

namespace v1 = mirelo::v1;

QString WorkPin::id() const
{
    // The connection is part of the id, so the same ticket key reached through two connections
    // makes two pins. An older pin has nothing between its two colons, so a fresh copy that names
    // a connection does not match it in update.
    return QString::number(int(provider)) + u':' + connection + u':' + identifier;
}

// A Jira pin uses the ticket key both as identifier and as the key to show. Team and url stay
// empty because nothing here fills them.
WorkPin WorkPin::fromTicket(const v1::Ticket &ticket, const QString &connection)
{
    WorkPin pin;
    pin.provider = v1::PROVIDER_JIRA;
    pin.identifier = QString::fromStdString(ticket.key());
    pin.key = pin.identifier;
    pin.title = QString::fromStdString(ticket.summary());
    pin.status = QString::fromStdString(ticket.status());
    pin.statusKind = QString::fromStdString(ticket.status_category());
    pin.assignee = ticket.has_assignee() ? QString::fromStdString(ticket.assignee().name()) : QString();
    pin.priority = QString::fromStdString(ticket.priority());
    pin.connection = connection;
    return pin;
}

WorkPin WorkPin::fromIssue(const v1::LinearIssue &issue, const QString &connection)
{
    WorkPin pin;
    pin.provider = v1::PROVIDER_LINEAR;
    pin.identifier = QString::fromStdString(issue.id());
    pin.key = QString::fromStdString(issue.key());
    pin.title = QString::fromStdString(issue.title());
    pin.status = QString::fromStdString(issue.status());
    pin.statusKind = QString::fromStdString(issue.status_type());
    pin.assignee = QString::fromStdString(issue.assignee());
    pin.priority = QString::fromStdString(issue.priority());
    pin.team = QString::fromStdString(issue.team());
    pin.url = QString::fromStdString(issue.url());
    pin.connection = connection;
    return pin;
}

// Checks types, not content: an empty string passes, but one required field that is missing or not
// a string rejects the whole pin.
std::optional<WorkPin> WorkPinFormat::decodePin(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto required = [&object](const char *key) -> std::optional<QString> {
        const QJsonValue field = object.value(QLatin1StringView(key));
        if (!field.isString())
            return std::nullopt;
        return field.toString();
    };
    // The two layers tell apart what the caller must treat differently: an empty outer value means
    // a wrong type and rejects the pin, while an empty inner value means the field is missing or
    // null, which is allowed.
    const auto optional = [&object](const char *key) -> std::optional<std::optional<QString>> {
        const QJsonValue field = object.value(QLatin1StringView(key));
        if (field.isUndefined() || field.isNull())
            return std::optional<QString>();
        if (!field.isString())
            return std::nullopt;
        return std::optional<QString>(field.toString());
    };
    const auto provider = required("provider");
    const auto identifier = required("identifier");
    const auto key = required("key");
    const auto title = required("title");
    const auto status = required("status");
    const auto statusKind = optional("statusKind");
    const auto assignee = required("assignee");
    const auto priority = required("priority");
    const auto team = required("team");
    const auto url = required("url");
    const auto connection = optional("connection");
    const auto site = optional("jiraSite");
    if (!provider || !identifier || !key || !title || !status || !statusKind || !assignee || !priority || !team
        || !url || !connection || !site)
        return std::nullopt;
    WorkPin pin;
    // Anything but "linear" was written by a build that knew only Jira pins.
    pin.provider = *provider == QLatin1StringView("linear") ? v1::PROVIDER_LINEAR : v1::PROVIDER_JIRA;
    pin.identifier = *identifier;
    pin.key = *key;
    pin.title = *title;
    pin.status = *status;
    pin.statusKind = statusKind->value_or(QString());
    pin.assignee = *assignee;
    pin.priority = *priority;
    pin.team = *team;
    pin.url = *url;
    pin.connection = connection->value_or(QString());
    // Kept as an optional, unlike statusKind and connection, so that reconcile can tell a pin with
    // no site from one with an empty site.
    pin.legacySite = *site;
    return pin;
}

QJsonObject WorkPinFormat::encodePin(const WorkPin &pin)
{
    QJsonObject object{
        {QStringLiteral("provider"), pin.provider == v1::PROVIDER_LINEAR ? QStringLiteral("linear") : QStringLiteral("jira")},
        {QStringLiteral("identifier"), pin.identifier},
        {QStringLiteral("key"), pin.key},
        {QStringLiteral("title"), pin.title},
        {QStringLiteral("status"), pin.status},
        {QStringLiteral("statusKind"), pin.statusKind},
        {QStringLiteral("assignee"), pin.assignee},
        {QStringLiteral("priority"), pin.priority},
        {QStringLiteral("team"), pin.team},
        {QStringLiteral("url"), pin.url},
        {QStringLiteral("connection"), pin.connection},
    };
    // Written only while the pin still has its old site; after reconcile has reset it, the key
    // disappears from the stored form.
    if (pin.legacySite)
        object.insert(QStringLiteral("jiraSite"), *pin.legacySite);
    return object;
}

QList<WorkPin> WorkPinsStore::pinsOfConnection(const QString &connection) const
{
    QList<WorkPin> matching;
    for (const WorkPin &pin : pins()) {
        if (pin.connection == connection)
            matching.append(pin);
    }
    return matching;
}

void WorkPinsStore::update(const QList<WorkPin> &fresh)
{
    const std::optional<Owner> current = owner();
    const QList<WorkPin> *owned = current ? ownerPins(*current) : nullptr;
    if (!owned)
        return;
    // Changes go to a copy, so the stored list stays as it is until setOwnerPins gets the result.
    QList<WorkPin> list = *owned;
    bool replaced = false;
    for (const WorkPin &pin : fresh) {
        const QString id = pin.id();
        for (WorkPin &stored : list) {
            if (stored.id() != id)
                continue;
            // An equal copy does not count as a change, so a refresh that brings nothing new
            // causes no write.
            if (stored != pin) {
                stored = pin;
                replaced = true;
            }
            break;
        }
    }
    if (replaced)
        setOwnerPins(*current, std::move(list));
}

void WorkPinsStore::reconcile(const std::vector<v1::Connection> &connections, const QString &workspace)
{
    const std::optional<Owner> current = owner();
    const QList<WorkPin> *stored = current && current->workspace == workspace ? ownerPins(*current) : nullptr;
    if (!stored)
        return;
    // Collected once so that each pin with a connection needs one lookup instead of a walk over
    // all connections.
    QSet<QString> ids;
    for (const v1::Connection &connection : connections)
        ids.insert(QString::fromStdString(connection.id()));
    QList<WorkPin> kept;
    for (WorkPin pin : *stored) {
        // A pin that names its connection is kept or dropped by that id alone; the matching below
        // is for older pins.
        if (!pin.connection.isEmpty()) {
            if (ids.contains(pin.connection))
                kept.append(pin);
            continue;
        }
        // An older Linear pin names no site, so it takes the first Linear connection in the list.
        // An older Jira pin needs a Jira connection whose account equals its site exactly, and
        // without a stored site it matches none.
        const v1::Connection *match = nullptr;
        for (const v1::Connection &connection : connections) {
            if (pin.provider == v1::PROVIDER_LINEAR) {
                if (connection.provider() == v1::PROVIDER_LINEAR) {
                    match = &connection;
                    break;
                }
            } else if (connection.provider() == v1::PROVIDER_JIRA && pin.legacySite
                       && QString::fromStdString(connection.account()) == *pin.legacySite) {
                match = &connection;
                break;
            }
        }
        // An older pin without a match is dropped for good, not kept for a later try.
        if (!match)
            continue;
        pin.connection = QString::fromStdString(match->id());
        pin.legacySite.reset();
        kept.append(std::move(pin));
    }
    if (kept != *stored)
        setOwnerPins(*current, std::move(kept));
}

void WorkPinsStore::reconcile(const ConnectionsStore &connections)
{
    // This check must come before the other overload runs: that one takes its list as complete, so
    // an empty list would drop every pin of the workspace. It also makes the dereference below
    // valid.
    if (connections.workError() || !connections.workWorkspace())
        return;
    reconcile(connections.work(), *connections.workWorkspace());
}

#include "moc_WorkPins.cpp"
