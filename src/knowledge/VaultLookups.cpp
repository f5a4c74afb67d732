#include "knowledge/VaultLookups.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QtConcurrent>

#include <sys/stat.h>

namespace {

// A note on disk that a kept listing lacks was written after the walk, and the watcher has not told
// yet: it is looked for in a walk of its own. Only a hint: the walk decides.
bool listedLate(const VaultError &error, const QString &root, const QString &notePath)
{
    struct stat status {};
    return error.kind == VaultError::Kind::notFound
           && ::stat(VaultReader::bytesOf(QDir(root).filePath(notePath)).constData(), &status) == 0
           && S_ISREG(status.st_mode);
}

// The kept listing of the vault, or an empty one where there are no listings to ask.
QCoro::Task<VaultResult<VaultListings::Kept>> keptListing(QPointer<VaultListings> listings, QString root,
                                                          CancellationToken cancel)
{
    if (!listings)
        co_return VaultListings::Kept{};
    QCoro::Task<VaultResult<VaultListings::Kept>> listing = listings->listing(std::move(root), std::move(cancel));
    co_return co_await std::move(listing);
}

} // namespace

namespace VaultLookups {

QCoro::Task<VaultResult<VaultPage>> page(QPointer<VaultListings> listings, QString root, QString path,
                                         CancellationToken cancel)
{
    QCoro::Task<VaultResult<VaultListings::Kept>> listing = keptListing(std::move(listings), root, cancel);
    const VaultResult<VaultListings::Kept> kept = co_await std::move(listing);
    if (!kept)
        co_return std::unexpected(kept.error());
    // The reader only points at the token, which this frame keeps until the pool thread is done.
    QFuture<VaultResult<VaultPage>> reading = QtConcurrent::run([root, path, kept = *kept, token = &cancel] {
        const VaultReader reader(root, token);
        if (!kept)
            return reader.page(path);
        VaultResult<VaultPage> page = reader.page(path, *kept);
        return !page && listedLate(page.error(), root, path) ? reader.page(path) : page;
    });
    co_return co_await reading;
}

QCoro::Task<VaultResult<std::optional<QString>>> reference(QPointer<VaultListings> listings, QString root,
                                                           QString notePath, QString reference,
                                                           CancellationToken cancel)
{
    QCoro::Task<VaultResult<VaultListings::Kept>> listing = keptListing(std::move(listings), root, cancel);
    const VaultResult<VaultListings::Kept> kept = co_await std::move(listing);
    if (!kept)
        co_return std::unexpected(kept.error());
    QFuture<VaultResult<std::optional<QString>>> resolving =
        QtConcurrent::run([root, notePath, reference, kept = *kept, token = &cancel] {
            if (kept) {
                VaultResult<std::optional<QString>> resolved = VaultReader::resolveReference(notePath, reference, *kept);
                if (resolved || !listedLate(resolved.error(), root, notePath))
                    return resolved;
            }
            return VaultReader(root, token).resolveReference(notePath, reference);
        });
    co_return co_await resolving;
}

} // namespace VaultLookups
