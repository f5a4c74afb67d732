// Deleting one linked worktree: the repository's teardown command first, in the user's login shell
// inside the worktree, then git's removal. Git deletes the folder itself and does not follow the
// symbolic links in it, so nothing outside the worktree goes; the branch stays.
#pragma once

#include "core/Async.h"
#include "core/Error.h"
#include "git/LinkedWorktree.h"
#include "git/WorktreeSetup.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <optional>

struct WorktreeDeletion {
    static inline const QString teardownName = QStringLiteral("The teardown command");
    static constexpr qsizetype failureOutputLines = 5;

    // The repository folder, as the file system's bytes.
    QByteArray repository;
    LinkedWorktree worktree;
    // Trimmed; none runs no command.
    std::optional<QString> teardown;
    QString shell;
    // Git deletes the worktree's uncommitted changes too.
    bool force = false;
    std::chrono::seconds teardownTimeLimit = WorktreeSetup::teardownTimeLimit;

    // None once git removed the worktree; otherwise the sentences to show. Cancelling stops the
    // teardown command, which then counts as failed.
    QCoro::Task<std::expected<void, Error>> run(CancellationToken cancellation = {}) const;

    // What a failed teardown shows: how it ended, the last lines it printed, and that the worktree stays.
    static QString teardownFailure(const WorktreeSetup::Outcome &outcome);
};
