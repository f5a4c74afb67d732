#include "knowledge/VaultListings.h"

#include "core/FolderWatcher.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent>

#include <sys/stat.h>

// Which folder a root names: its resolved path and the folder there, so that a folder moved away
// and another put in its place, or a link turned to another folder, is a vault of its own.
struct VaultListings::Identity {
    QString resolved;
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const Identity &) const = default;

    // None when the root is gone or is no folder. Blocks on the disk.
    static std::optional<Identity> of(const QString &root)
    {
        const QString resolved = QFileInfo(root).canonicalFilePath();
        if (resolved.isEmpty())
            return std::nullopt;
        struct stat status {};
        if (::stat(VaultReader::bytesOf(resolved).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return std::nullopt;
        return Identity{resolved, status.st_dev, status.st_ino};
    }
};

struct VaultListings::Followed {
    Identity identity;
    // None once the vault could not be watched whole: then nothing is kept.
    std::unique_ptr<FolderWatcher> watcher;
    Kept kept;
    // How many changes were reported; a walk that saw one begin under it is not kept.
    quint64 changes = 0;
};

VaultListings::VaultListings(QObject *parent)
    : VaultListings([](const QString &root, const CancellationToken *token) { return VaultReader(root, token).notes(); },
                    defaultFolderLimit, defaultLatency, parent)
{
}

VaultListings::VaultListings(Walk walk, int folderLimit, std::chrono::milliseconds latency, QObject *parent)
    : QObject(parent)
    , m_walk(std::move(walk))
    , m_folderLimit(folderLimit)
    , m_latency(latency)
{
}

VaultListings::~VaultListings() = default;

QCoro::Task<VaultResult<VaultListings::Kept>> VaultListings::listing(QString root, CancellationToken cancel)
{
    const OwnerGuard guard(this);
    QFuture<std::optional<Identity>> identifying = QtConcurrent::run([root] { return Identity::of(root); });
    const std::optional<Identity> identity = co_await identifying;
    if (!guard)
        co_return std::unexpected(VaultError(VaultError::Kind::cancelled));
    if (!identity) {
        // Gone or no folder: the walk says which, and there is nothing to follow.
        m_followed.remove(root);
        QCoro::Task<VaultResult<Kept>> walking = walked(root, cancel);
        co_return co_await std::move(walking);
    }
    std::shared_ptr<Followed> &slot = m_followed[root];
    if (!slot || slot->identity != *identity)
        slot = follow(*identity);
    const std::shared_ptr<Followed> followed = slot;
    if (followed->kept) {
        // A copy: g++ 12 moves from a member named in a co_return.
        const Kept kept = followed->kept;
        co_return kept;
    }
    if (followed->watcher) {
        // Only a walk that starts once every folder is watched misses no change.
        QCoro::Task<> ready = followed->watcher->ready();
        co_await std::move(ready);
        if (!guard)
            co_return std::unexpected(VaultError(VaultError::Kind::cancelled));
        if (followed->watcher && !followed->watcher->watchesEverything())
            letGo(*followed);
    }
    const quint64 changes = followed->changes;
    QCoro::Task<VaultResult<Kept>> walking = walked(root, cancel);
    VaultResult<Kept> walk = co_await std::move(walking);
    if (walk && guard && followed->watcher && followed->changes == changes && m_followed.value(root) == followed)
        followed->kept = *walk;
    co_return walk;
}

void VaultListings::keepOnly(const QStringList &roots)
{
    m_followed.removeIf([&roots](const auto &entry) { return !roots.contains(entry.key()); });
}

std::shared_ptr<VaultListings::Followed> VaultListings::follow(const Identity &identity)
{
    auto followed = std::make_shared<Followed>();
    followed->identity = identity;
    followed->watcher = FolderWatcher::create(VaultReader::bytesOf(identity.resolved), m_latency,
                                              FolderSkipping::hiddenItems, m_folderLimit);
    if (followed->watcher) {
        connect(followed->watcher.get(), &FolderWatcher::changed, this, [weak = std::weak_ptr(followed)] {
            const std::shared_ptr<Followed> changed = weak.lock();
            if (!changed)
                return;
            changed->kept = {};
            ++changed->changes;
            // New folders can take the watcher past what it may watch.
            if (changed->watcher && !changed->watcher->watchesEverything())
                letGo(*changed);
        });
    }
    return followed;
}

void VaultListings::letGo(Followed &followed)
{
    // It may be the one whose notice is being delivered.
    followed.kept = {};
    followed.watcher.release()->deleteLater();
}

QCoro::Task<VaultResult<VaultListings::Kept>> VaultListings::walked(QString root, CancellationToken cancel) const
{
    // The walk only points at the token, which this frame keeps until the pool thread is done.
    QFuture<VaultResult<Kept>> walking = QtConcurrent::run([walk = m_walk, root, token = &cancel]() -> VaultResult<Kept> {
        VaultResult<VaultListing> listing = walk(root, token);
        if (!listing)
            return std::unexpected(listing.error());
        return Kept{std::make_shared<const IndexedVaultListing>(std::move(*listing))};
    });
    co_return co_await walking;
}

#include "moc_VaultListings.cpp"
