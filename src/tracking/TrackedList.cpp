/*
 * Words the tracked repositories pane and finds out what else the user could track. The section
 * functions and status each turn a provider, a connection or a tracked entry into text without
 * keeping state. loadReadable asks the store for each linked host's repositories and returns their
 * identifiers, and summary subtracts the tracked ones from that result to count what is left.
 */
#include "tracking/TrackedList.h"

#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"
#include "tracking/TrackChoice.h"

namespace v1 = mirelo::v1;

namespace TrackedList {

namespace {

// Puts the provider's number before the identifier, as in "1/42", so that equal identifiers of two
// hosts stay distinct in one set. The identifier is filled in last, so a percent sign inside it is
// not taken for a placeholder.
QString keyText(v1::Provider provider, const std::string &id)
{
    return QStringLiteral("%1/%2").arg(int(provider)).arg(QString::fromStdString(id));
}

} // namespace

QString sectionTitle(v1::Provider provider, const std::optional<v1::Connection> &connection)
{
    const QString name = ConnectionLabels::provider(provider);
    if (!connection || connection->account().empty())
        return name;
    return name + QStringLiteral(" · ") + QString::fromStdString(connection->account());
}

std::optional<QString> sectionNote(v1::Provider provider, const std::optional<v1::Connection> &connection,
                                   bool hasRows, const std::optional<QString> &workspaceName)
{
    // The connection is judged before the rows, so a section that still lists rows gets this note
    // too when its host is not connected.
    if (!connection || connection->state() == v1::CONNECTION_STATE_UNAVAILABLE
        || connection->state() == v1::CONNECTION_STATE_NOT_CONNECTED) {
        const QString workspace = workspaceName ? *workspaceName : QStringLiteral("this workspace");
        return QStringLiteral("Not connected to %1.").arg(workspace);
    }
    if (!hasRows)
        return QStringLiteral("You track no %1 repository.").arg(ConnectionLabels::provider(provider));
    return std::nullopt;
}

std::vector<v1::TrackedRepository> rowsOf(v1::Provider provider, const std::vector<v1::TrackedRepository> &tracked)
{
    std::vector<v1::TrackedRepository> rows;
    for (const v1::TrackedRepository &entry : tracked) {
        if (entry.repository().provider() == provider)
            rows.push_back(entry);
    }
    return rows;
}

Status status(const v1::TrackedRepository &entry)
{
    switch (entry.state()) {
    case v1::TRACKED_STATE_NO_ACCESS: return {QStringLiteral("No access"), true};
    case v1::TRACKED_STATE_NOT_LINKED: return {QStringLiteral("Not linked"), true};
    case v1::TRACKED_STATE_NOT_CONNECTED: return {QStringLiteral("Not connected"), true};
    case v1::TRACKED_STATE_UNAVAILABLE: return {QStringLiteral("No answer"), true};
    // Every other state lands here, including a value this build does not know, and shows the
    // entry's count as plain text.
    default: return {QStringLiteral("%1 open").arg(entry.open_pull_requests()), false};
    }
}

QString summary(const std::vector<v1::TrackedRepository> &tracked, const Readable &readable)
{
    const qsizetype n = qsizetype(tracked.size());
    QString text = n == 1 ? QStringLiteral("1 repository tracked.") : QStringLiteral("%1 repositories tracked.").arg(n);
    // An empty map means that no host was asked or none answered, so nothing is said about further
    // repositories. A host that answered with an empty list has an entry and does lead to the
    // second sentence.
    if (readable.empty())
        return text;
    QSet<QString> trackedKeys;
    for (const v1::TrackedRepository &entry : tracked)
        trackedKeys.insert(keyText(entry.repository().provider(), entry.repository().id()));
    // With GitHub 1 and 2 tracked, and GitHub 1, 2, 3 and GitLab 1 readable, GitHub 3 and GitLab 1
    // remain: "2 repositories tracked. 2 more are available."
    QSet<QString> more;
    for (const auto &[provider, ids] : readable) {
        for (const QString &id : ids) {
            const QString key = keyText(provider, id.toStdString());
            if (!trackedKeys.contains(key))
                more.insert(key);
        }
    }
    const qsizetype m = more.size();
    text += m == 1 ? QStringLiteral(" 1 more is available.") : QStringLiteral(" %1 more are available.").arg(m);
    return text;
}

QCoro::Task<Readable> loadReadable(QPointer<ConnectionsStore> connections)
{
    Readable result;
    for (const v1::Provider provider : TrackChoice::codeHosts) {
        // Asked again in every round, since the store may have been destroyed during the previous
        // await. What was collected until then is still returned.
        if (!connections)
            break;
        const std::optional<v1::Connection> connection = connections->connection(provider);
        if (!connection || connection->link_state() != v1::LINK_STATE_LINKED)
            continue;
        const auto listed = co_await connections->readableRepositories(provider);
        if (!listed)
            continue;
        QSet<QString> ids;
        for (const v1::Repository &repository : *listed)
            ids.insert(QString::fromStdString(repository.id()));
        // Reached for an empty answer as well, which sets it apart from a failed one: the provider
        // gets an entry with an empty set.
        result[provider] = ids;
    }
    co_return result;
}

} // namespace TrackedList
