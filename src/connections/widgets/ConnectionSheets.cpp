/*
 * Builds the text and the action of the two confirmations without running anything. Each function
 * turns the provider into its display name, fills a ConfirmRequest with wording chosen by
 * provider, and stores a closure in `perform` that calls the connections store. The store is
 * touched only when that closure runs, so a request that is dropped changes nothing.
 */
#include "connections/widgets/ConnectionSheets.h"

#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"

namespace v1 = mirelo::v1;

// `login` goes into the message alone; the unlink call is keyed by the provider.
ConfirmRequest unlinkConfirmation(ConnectionsStore &connections, v1::Provider provider, const QString &login)
{
    const QString name = ConnectionLabels::provider(provider);
    ConfirmRequest request;
    request.title = QStringLiteral("Unlink your %1 account?").arg(name);
    // Linear logins are names, not handles: they take no at sign.
    request.message = int(provider) == v1::PROVIDER_LINEAR
                          ? QStringLiteral("Mirelo stops reading Linear as %1. You no longer see its issues until you "
                                           "link an account again.")
                                .arg(login)
                          : QStringLiteral("Mirelo stops reading %1 as @%2. You no longer see its repositories or start "
                                           "reviews from them until you link an account again.")
                                .arg(name, login);
    request.stays = {QStringLiteral("Your Mirelo sign-in"), QStringLiteral("Your tracked repositories and read marks")};
    request.confirm = QStringLiteral("Unlink");
    request.destructive = true;
    request.width = 460;
    ConnectionsStore *store = &connections;
    // The closure holds a plain pointer and does not own the store, so the store must outlive the
    // request and its copies.
    request.perform = [store, provider] { return store->unlink(provider, QString()); };
    return request;
}

ConfirmRequest disconnectConfirmation(ConnectionsStore &connections, v1::Provider provider,
                                      const std::optional<QString> &workspace)
{
    const QString name = ConnectionLabels::provider(provider);
    const bool slack = int(provider) == v1::PROVIDER_SLACK;
    ConfirmRequest request;
    // Passing both values to one arg() call fills the places in a single pass, so a workspace
    // named "%1" is shown literally. Chained calls would replace it. The fallback wording covers
    // an absent name only; an empty string that is present would be shown as it is.
    request.title =
        QStringLiteral("Disconnect %1 from %2?").arg(name, workspace.value_or(QStringLiteral("this workspace")));
    if (slack) {
        request.changes = {QStringLiteral("Notify cannot send Slack messages"),
                           QStringLiteral("The Slack link of each member goes too")};
        request.note = QStringLiteral("Disconnect removes access only. Messages that Mirelo sent stay in Slack.");
    } else {
        request.changes = {QStringLiteral("No member can start a review from %1").arg(name),
                           QStringLiteral("Existing %1 reviews keep their classifications. Their code shows as not "
                                          "available.")
                               .arg(name)};
        // Appended after the two shared lines, so GitHub lists three changes and the other
        // providers of this branch two.
        if (int(provider) == v1::PROVIDER_GITHUB)
            request.changes.append(
                QStringLiteral("The Mirelo app stays installed at GitHub until an owner removes it there"));
        request.note = QStringLiteral("Disconnect removes access only. It does not delete classifications or corrected "
                                      "blocks.");
    }
    request.confirm = QStringLiteral("Disconnect");
    request.destructive = true;
    request.width = 460;
    ConnectionsStore *store = &connections;
    request.perform = [store, provider] { return store->disconnectProvider(provider, QString()); };
    return request;
}
