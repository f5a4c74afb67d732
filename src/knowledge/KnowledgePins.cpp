/*
 * Converts pins to and from JSON and edits the lists that PinsStore keeps. update() and prune()
 * share one pattern: take the current owner's list, change a copy, and call setOwnerPins() only
 * when the result differs. removePins() instead goes through the lists of all owners.
 */
#include "knowledge/KnowledgePins.h"

#include "account/AccountStore.h"

#include <QSet>

#include <algorithm>

std::optional<KnowledgePin> KnowledgePinFormat::decodePin(const QJsonValue &value)
{
    // toObject() gives an empty object for any other kind of value, so that fails the checks below
    // just as a missing field does. Empty strings pass.
    const QJsonObject object = value.toObject();
    const auto source = KnowledgeSource::decode(object.value(QStringLiteral("source")));
    const QJsonValue pageID = object.value(QStringLiteral("pageID"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue originalURL = object.value(QStringLiteral("originalURL"));
    if (!source || !pageID.isString() || !title.isString() || !originalURL.isString())
        return std::nullopt;
    return KnowledgePin{*source, pageID.toString(), title.toString(), originalURL.toString()};
}

QJsonObject KnowledgePinFormat::encodePin(const KnowledgePin &pin)
{
    return QJsonObject{
        {QStringLiteral("source"), pin.source.encode()},
        {QStringLiteral("pageID"), pin.pageID},
        {QStringLiteral("title"), pin.title},
        {QStringLiteral("originalURL"), pin.originalURL},
    };
}

KnowledgePinsStore::KnowledgePinsStore(AccountStore &account, UserDefaults &defaults, QObject *parent)
    : PinsStore(account, defaults, parent)
{
    // Another account or workspace has other pins.
    connect(&account, &AccountStore::stateChanged, this, &KnowledgePinsStore::savedChanged);
}

QList<KnowledgePin> KnowledgePinsStore::pinsOfSource(const KnowledgeSource &source) const
{
    QList<KnowledgePin> matching = pins();
    matching.removeIf([&source](const KnowledgePin &pin) { return !(pin.source == source); });
    return matching;
}

void KnowledgePinsStore::update(const KnowledgePin &pin)
{
    const std::optional<Owner> current = owner();
    const QList<KnowledgePin> *stored = current ? ownerPins(*current) : nullptr;
    if (!stored)
        return;
    QList<KnowledgePin> list = *stored;
    // Found by source and page, then compared in full: a pin titled "Plan" gives way to the same
    // page titled "Plan B" at the same position, while an identical copy changes nothing.
    const auto found = std::ranges::find_if(list, [&pin](const KnowledgePin &other) { return other.isSamePage(pin); });
    if (found == list.end() || *found == pin)
        return;
    *found = pin;
    setOwnerPins(*current, std::move(list));
}

void KnowledgePinsStore::removePins(const QUrl &vault)
{
    const KnowledgeSource source = KnowledgeSource::ofVault(vault);
    removeFromEveryOwner([&source](const KnowledgePin &pin) { return pin.source == source; });
}

void KnowledgePinsStore::prune(const std::vector<mirelo::v1::Connection> &connections,
                               const std::optional<QString> &workspace, const QList<KnowledgeVault> &vaults)
{
    const std::optional<Owner> current = owner();
    const QList<KnowledgePin> *stored = current ? ownerPins(*current) : nullptr;
    if (!stored)
        return;
    QSet<QString> connectionIDs;
    for (const auto &connection : connections)
        connectionIDs.insert(QString::fromStdString(connection.id()));
    QSet<QUrl> vaultURLs;
    for (const KnowledgeVault &vault : vaults)
        vaultURLs.insert(vault.url);
    // With a list read for "w1" while the owner is in "w2", a pin of a connection absent from it
    // stays; with a list read for "w2" it goes.
    const bool judgesConnections = workspace && *workspace == current->workspace;

    QList<KnowledgePin> kept;
    for (const KnowledgePin &pin : *stored) {
        const auto *vault = std::get_if<KnowledgeSource::Vault>(&pin.source.value);
        // Vault pins have no such guard, so an empty `vaults` drops them all: callers must pass
        // the complete list.
        const bool keep = vault ? vaultURLs.contains(vault->folder)
                                : !judgesConnections
                || connectionIDs.contains(std::get<KnowledgeSource::Connection>(pin.source.value).id);
        if (keep)
            kept.append(pin);
    }
    // Order is preserved, so the lists differ only when a pin was dropped.
    if (kept != *stored)
        setOwnerPins(*current, std::move(kept));
}

#include "moc_KnowledgePins.cpp"
