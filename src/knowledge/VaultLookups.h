// The reads of a vault that a note's page makes: the note itself as a page, and the file that a
// reference written in a note names (an image, a relative link). Both go through the listing that
// `listings` keeps of the vault, so that only the first read after a change walks it; a note that is
// on disk but not yet in the kept listing (written since, the watcher not having told yet) is looked
// for in a walk of its own. Without listings, each read walks the vault. Called on the main thread;
// the disk is read on the pool.
#pragma once

#include "core/Async.h"
#include "knowledge/VaultListings.h"
#include "knowledge/VaultReader.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <optional>

namespace VaultLookups {

// The note at `path`, relative to the vault folder `root`, made a page.
QCoro::Task<VaultResult<VaultPage>> page(QPointer<VaultListings> listings, QString root, QString path,
                                         CancellationToken cancel = {});

// The vault path of the file that `reference`, written in the note at `notePath`, names; nothing
// when it names none. See VaultReader::resolveReference.
QCoro::Task<VaultResult<std::optional<QString>>> reference(QPointer<VaultListings> listings, QString root,
                                                           QString notePath, QString reference,
                                                           CancellationToken cancel = {});

} // namespace VaultLookups
