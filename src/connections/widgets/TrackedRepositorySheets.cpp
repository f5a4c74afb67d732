/*
 * Supplies the wording and the action of the untrack confirmation, and leaves the dialog's
 * behaviour to ConfirmSheet. The constructor builds the whole request first and hands it to the
 * base, so this class keeps no state of its own.
 */
#include "connections/widgets/TrackedRepositorySheets.h"

#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"

// `request` has to be static: it runs before the base is constructed, when no member of this
// object may be used yet.
UntrackSheet::UntrackSheet(ConnectionsStore &connections, const UntrackChoice &choice, QWidget *parent)
    : ConfirmSheet(request(connections, choice), parent)
{
    setObjectName(QStringLiteral("untrackSheet"));
}

ConfirmRequest UntrackSheet::request(ConnectionsStore &connections, const UntrackChoice &choice)
{
    ConfirmRequest request;
    request.title = QStringLiteral("Stop tracking %1?").arg(choice.name);
    request.changes = {
        QStringLiteral("The repository leaves your sidebar, and its %1 leave your review list")
            .arg(ConnectionLabels::changeRequests(choice.key.provider)),
        QStringLiteral("Reviews you started stay under All Reviews, with your read marks"),
        QStringLiteral("Other members keep tracking it if they chose it"),
    };
    request.note = QStringLiteral("Your access at %1 does not change. You can track the repository again at any time.")
                       .arg(ConnectionLabels::provider(choice.key.provider));
    request.confirm = QStringLiteral("Untrack");
    request.destructive = true;
    request.width = 460;
    // The store lives for the whole run; the sheet may go while the call runs.
    ConnectionsStore *store = &connections;
    // Copied because `choice` is the caller's object and may be gone when the closure runs.
    const RepoKey key = choice.key;
    request.perform = [store, key] { return store->untrack(key); };
    return request;
}

#include "moc_TrackedRepositorySheets.cpp"
