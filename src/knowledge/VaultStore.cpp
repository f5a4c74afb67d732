/*
 * Keeps the list of added vault folders in step with the settings, the kept listings and the
 * listeners. Disk work runs on pool threads through VaultReader; after the wait the coroutines
 * check that the store still exists, then merge into the list as it stands by then. Once loaded,
 * the list changes through setVaults() and the outcome through setAddition(), which signal only
 * real changes. m_additionVersion ties an outcome to its search, so a cleared one stays hidden.
 */
#include "knowledge/VaultStore.h"

#include "core/UserDefaults.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QtConcurrent>

#include <algorithm>

namespace {

// Matches by address alone, so a vault whose flags have changed since still counts as listed.
bool holds(const QList<KnowledgeVault> &vaults, const QUrl &url)
{
    return std::ranges::any_of(vaults, [&url](const KnowledgeVault &vault) { return vault.url == url; });
}

// Drops the "/" that folderURL() puts at the end: "/home/me/Notes/" gives "/home/me/Notes", while
// the root "/" stays as it is.
QString pathOf(const QUrl &folder)
{
    QString path = folder.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

VaultStore::VaultStore(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // Each folder is read on its own: a damaged entry costs only itself.
    for (const QJsonValue &entry : m_defaults.json(QLatin1StringView(storageKey)).toArray()) {
        if (entry.isString() && !entry.toString().isEmpty())
            m_vaults.append(KnowledgeVault{VaultReader::folderURL(entry.toString()), false, false});
    }
}

// Only the paths are written: both flags load as false, and refresh() finds them anew.
void VaultStore::save()
{
    QJsonArray paths;
    for (const KnowledgeVault &vault : std::as_const(m_vaults))
        paths.append(pathOf(vault.url));
    m_defaults.setJson(QLatin1StringView(storageKey), paths);
}

void VaultStore::setVaults(QList<KnowledgeVault> vaults)
{
    // Vaults compare by all their fields, so a changed flag alone also passes this test and is
    // signalled.
    if (vaults == m_vaults)
        return;
    m_vaults = std::move(vaults);
    QStringList roots;
    for (const KnowledgeVault &vault : std::as_const(m_vaults))
        roots.append(vault.url.toLocalFile());
    m_listings.keepOnly(roots);
    Q_EMIT vaultsChanged();
}

void VaultStore::setAddition(std::optional<VaultAddition> addition, std::optional<QString> error)
{
    if (addition == m_addition && error == m_additionError)
        return;
    m_addition = std::move(addition);
    m_additionError = std::move(error);
    Q_EMIT additionChanged();
}

void VaultStore::setAdding(bool adding)
{
    if (adding == m_isAdding)
        return;
    m_isAdding = adding;
    Q_EMIT additionChanged();
}

void VaultStore::clearAddition()
{
    ++m_additionVersion;
    setAddition(std::nullopt, std::nullopt);
}

QCoro::Task<> VaultStore::add(QUrl folder, CancellationToken cancel)
{
    if (m_isAdding)
        co_return;
    clearAddition();
    // Read after the clearing, which raises it, say from 4 to 5. A clearAddition() during the
    // search makes it 6, and a late failure is then not shown.
    const quint64 version = m_additionVersion;
    setAdding(true);
    QPointer<VaultStore> self(this);
    const VaultResult<VaultAddition> result = co_await addFolder(folder, cancel);
    if (!self)
        co_return;
    if (!result && m_additionVersion == version && result.error().kind != VaultError::Kind::cancelled)
        setAddition(std::nullopt, result.error().message());
    // Needed on each path on which the store lives on, or later additions would be ignored.
    setAdding(false);
}

QCoro::Task<VaultResult<VaultAddition>> VaultStore::addFolder(QUrl folder, CancellationToken cancel)
{
    const quint64 version = m_additionVersion;
    if (cancel.isCancelled())
        co_return std::unexpected(VaultError{VaultError::Kind::cancelled, {}});
    QPointer<VaultStore> self(this);
    // Named before it is awaited: g++ 12 destroys a temporary of a co_await expression twice.
    QFuture<VaultResult<QList<KnowledgeVault>>> discovery = QtConcurrent::run(
        [path = folder.toLocalFile(), token = &cancel] { return VaultReader(path, token).discoverVaults(); });
    const VaultResult<QList<KnowledgeVault>> found = co_await discovery;
    if (!self || cancel.isCancelled())
        co_return std::unexpected(VaultError{VaultError::Kind::cancelled, {}});
    if (!found)
        co_return std::unexpected(found.error());

    // Sorted against the list as it is after the wait, so vaults added or removed during the
    // search are taken into account.
    VaultAddition addition{folder, {}, {}};
    for (const KnowledgeVault &vault : *found)
        (holds(m_vaults, vault.url) ? addition.existing : addition.added).append(vault);
    QList<KnowledgeVault> vaults = m_vaults;
    vaults.append(addition.added);
    setVaults(std::move(vaults));
    save();
    // An outcome cleared during the search stays hidden, though its vaults are already listed and
    // saved.
    if (m_additionVersion == version)
        setAddition(addition, m_additionError);
    co_return addition;
}

void VaultStore::remove(const QUrl &folder)
{
    QList<KnowledgeVault> vaults = m_vaults;
    vaults.removeIf([&folder](const KnowledgeVault &vault) { return vault.url == folder; });
    setVaults(std::move(vaults));
    // An outcome that names the removed folder goes with it; a failure text stays.
    if (m_addition && (holds(m_addition->added, folder) || holds(m_addition->existing, folder)))
        setAddition(std::nullopt, m_additionError);
    save();
}

QCoro::Task<> VaultStore::refresh(CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return;
    QPointer<VaultStore> self(this);
    QFuture<QList<KnowledgeVault>> check = QtConcurrent::run([copy = m_vaults, token = &cancel] {
        QList<KnowledgeVault> result;
        for (const KnowledgeVault &vault : copy) {
            if (token->isCancelled())
                return QList<KnowledgeVault>();
            const KnowledgeVault seen = VaultReader::inspect(pathOf(vault.url));
            result.append({vault.url, seen.isObsidian, seen.isMissing});
        }
        return result;
    });
    const QList<KnowledgeVault> checked = co_await check;
    if (!self || cancel.isCancelled())
        co_return;
    // Merged by address into the present list: a vault removed during the check stays removed, and
    // one added keeps its flags. Nothing is saved, as flags are not stored.
    QList<KnowledgeVault> vaults = m_vaults;
    for (const KnowledgeVault &fresh : checked) {
        const auto at = std::ranges::find_if(vaults, [&fresh](const KnowledgeVault &v) { return v.url == fresh.url; });
        if (at != vaults.end())
            *at = fresh;
    }
    setVaults(std::move(vaults));
}

#include "moc_VaultStore.cpp"
