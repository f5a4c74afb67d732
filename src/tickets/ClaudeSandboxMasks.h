// What Claude Code's sandbox masks in the folders it opens for writing, kept out of `git add`.
//
// For each protected name that is missing from a folder, the sandbox mounts /dev/null over an empty
// read-only file it makes there for the time of one command: inside, git sees a device it refuses
// to add ("can only add regular files"), so `git add -A` fails on the first one; outside, the empty
// files stand while the command runs, and older versions leave them behind. The protected names
// change between versions, so the known ones come with whatever the folder shows of a mask now.
#pragma once

#include "core/Async.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <expected>

namespace ClaudeSandboxMasks {

// The patterns of info/exclude for what Claude Code 2.1 masks at the top of a worktree: its shell,
// git and editor settings, and the whole `.claude` folder, whose protected entries grow with each
// version and into which the sandbox lets no command write.
QStringList knownPatterns();

// The top-level entries of `folder` that are a mask as seen from outside: a device, pipe or socket,
// which git can never add, or an empty file that nobody may write. `.git` is never one. Patterns
// anchored at the top ("/name"); names that are no text of the file system's encoding are left out.
QStringList foundPatterns(const QByteArray &folder);

// Excludes the known and found masks of every worktree in its clone's info/exclude, which git reads
// for the clone and all its worktrees. Fails with the user's sentence.
QCoro::Task<std::expected<void, QString>> exclude(QList<QByteArray> worktrees, CancellationToken cancellation);

} // namespace ClaudeSandboxMasks
