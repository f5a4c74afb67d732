#include "knowledge/KnowledgePins.h"

#include "account/AccountStore.h"
#include "core/UserDefaults.h"

#include <QJsonObject>
#include <QSet>

namespace {

std::optional<KnowledgePin> decodePin(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const auto source = KnowledgeSource::decode(object.value(QStringLiteral("source")));
    const QJsonValue pageID = object.value(QStringLiteral("pageID"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue originalURL = object.value(QStringLiteral("originalURL"));
    if (!source || !pageID.isString() || !title.isString() || !originalURL.isString())
        return std::nullopt;
    return KnowledgePin{*source, pageID.toString(), title.toString(), originalURL.toString()};
}

QJsonObject encodePin(const KnowledgePin &pin)
{
    return QJsonObject{
        {QStringLiteral("source"), pin.source.encode()},
        {QStringLiteral("pageID"), pin.pageID},
        {QStringLiteral("title"), pin.title},
        {QStringLiteral("originalURL"), pin.originalURL},
    };
}

} // namespace

std::optional<KnowledgePinsStore::Saved> KnowledgePinsStore::decode(const QByteArray &json)
{
    return decodeOwnedRecords<KnowledgePin>(json, decodePin);
}

QByteArray KnowledgePinsStore::encode(const Saved &saved)
{
    return encodeOwnedRecords(saved, encodePin);
}

KnowledgePinsStore::KnowledgePinsStore(AccountStore &account, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_defaults(defaults)
{
    const QVariant stored = m_defaults.value(QLatin1StringView(storageKey));
    if (stored.isValid())
        m_saved = decode(stored.toByteArray()).value_or(Saved());
    connect(&m_account, &AccountStore::stateChanged, this, &KnowledgePinsStore::savedChanged);
}

std::optional<KnowledgePinsStore::Owner> KnowledgePinsStore::owner() const
{
    const Account *account = m_account.account();
    if (!account || !account->workspaceID)
        return std::nullopt;
    return Owner{account->email, *account->workspaceID};
}

QList<KnowledgePin> KnowledgePinsStore::pins() const
{
    const std::optional<Owner> current = owner();
    if (!current)
        return {};
    const auto found = m_saved.find(*current);
    return found == m_saved.end() ? QList<KnowledgePin>() : found->second;
}

QList<KnowledgePin> KnowledgePinsStore::pinsOfSource(const KnowledgeSource &source) const
{
    QList<KnowledgePin> matching = pins();
    matching.removeIf([&source](const KnowledgePin &pin) { return !(pin.source == source); });
    return matching;
}

bool KnowledgePinsStore::isPinned(const KnowledgePin &pin) const
{
    const QList<KnowledgePin> current = pins();
    return std::ranges::any_of(current, [&pin](const KnowledgePin &stored) { return stored.isSamePage(pin); });
}

void KnowledgePinsStore::setOwnerPins(const Owner &owner, QList<KnowledgePin> pins)
{
    m_saved[owner] = std::move(pins);
    Q_EMIT savedChanged();
    save();
}

void KnowledgePinsStore::save()
{
    m_defaults.setValue(QLatin1StringView(storageKey), encode(m_saved));
}

void KnowledgePinsStore::toggle(const KnowledgePin &pin)
{
    const std::optional<Owner> current = owner();
    if (!current)
        return;
    QList<KnowledgePin> list = pins();
    if (isPinned(pin))
        list.removeIf([&pin](const KnowledgePin &stored) { return stored.isSamePage(pin); });
    else
        list.append(pin);
    setOwnerPins(*current, std::move(list));
}

void KnowledgePinsStore::update(const KnowledgePin &pin)
{
    const std::optional<Owner> current = owner();
    if (!current || !m_saved.contains(*current))
        return;
    QList<KnowledgePin> list = m_saved.at(*current);
    const auto found = std::ranges::find_if(list, [&pin](const KnowledgePin &stored) { return stored.isSamePage(pin); });
    if (found == list.end() || *found == pin)
        return;
    *found = pin;
    setOwnerPins(*current, std::move(list));
}

void KnowledgePinsStore::removePins(const QUrl &vault)
{
    const KnowledgeSource source = KnowledgeSource::ofVault(vault);
    for (auto &[owner, pins] : m_saved)
        pins.removeIf([&source](const KnowledgePin &pin) { return pin.source == source; });
    Q_EMIT savedChanged();
    save();
}

void KnowledgePinsStore::prune(const std::vector<mirelo::v1::Connection> &connections,
                               const std::optional<QString> &workspace, const QList<KnowledgeVault> &vaults)
{
    const std::optional<Owner> current = owner();
    if (!current || !m_saved.contains(*current))
        return;
    QSet<QString> connectionIDs;
    for (const auto &connection : connections)
        connectionIDs.insert(QString::fromStdString(connection.id()));
    QSet<QUrl> vaultURLs;
    for (const KnowledgeVault &vault : vaults)
        vaultURLs.insert(vault.url);
    const bool judgesConnections = workspace && *workspace == current->workspace;

    const QList<KnowledgePin> &stored = m_saved.at(*current);
    QList<KnowledgePin> kept;
    for (const KnowledgePin &pin : stored) {
        const auto *vault = std::get_if<KnowledgeSource::Vault>(&pin.source.value);
        const bool keep = vault ? vaultURLs.contains(vault->folder)
                                : !judgesConnections
                || connectionIDs.contains(std::get<KnowledgeSource::Connection>(pin.source.value).id);
        if (keep)
            kept.append(pin);
    }
    if (kept != stored)
        setOwnerPins(*current, std::move(kept));
}

#include "moc_KnowledgePins.cpp"
