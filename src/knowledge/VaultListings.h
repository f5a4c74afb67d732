// The listings of the vaults whose pages were opened, kept between openings. Each vault is walked
// once, then followed through a watcher on its folder, and its listing dropped as soon as anything
// shown in it changes, so that the next opening walks again. A vault that cannot be watched whole
// (more folders than `folderLimit`, or the system's limit of watches reached) is walked at each
// opening, as if nothing were kept. Main thread only; the listings it hands out never change, so
// that any thread may read them.
#pragma once

#include "core/Async.h"
#include "knowledge/VaultReader.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class VaultListings : public QObject
{
    Q_OBJECT
public:
    // A listing that the openings of its vault share until it is dropped.
    struct Kept {
        std::shared_ptr<const IndexedVaultListing> shared;

        explicit operator bool() const { return bool(shared); }
        const IndexedVaultListing &operator*() const { return *shared; }
        const IndexedVaultListing *operator->() const { return shared.get(); }
    };
    // Lists the vault at `root` (blocks: it runs on a pool thread); a seam for the tests.
    using Walk = std::function<VaultResult<VaultListing>(const QString &root, const CancellationToken *token)>;

    static constexpr int defaultFolderLimit = 4096;
    static constexpr std::chrono::milliseconds defaultLatency{100};

    explicit VaultListings(QObject *parent = nullptr);
    VaultListings(Walk walk, int folderLimit, std::chrono::milliseconds latency, QObject *parent = nullptr);
    ~VaultListings() override;

    // The listing of the vault at `root`, as the reader would walk it now: the kept one, or else a
    // walk on a pool thread.
    QCoro::Task<VaultResult<Kept>> listing(QString root, CancellationToken cancel = {});
    // Lets go of every vault but those at `roots`.
    void keepOnly(const QStringList &roots);

private:
    struct Identity;
    struct Followed;

    std::shared_ptr<Followed> follow(const Identity &identity);
    static void letGo(Followed &followed);
    QCoro::Task<VaultResult<Kept>> walked(QString root, CancellationToken cancel) const;

    Walk m_walk;
    int m_folderLimit;
    std::chrono::milliseconds m_latency;
    QHash<QString, std::shared_ptr<Followed>> m_followed;
};
