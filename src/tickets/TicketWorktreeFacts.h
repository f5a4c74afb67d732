// What has changed in one worktree of a ticket against the branch it started from: commits ahead,
// files and lines, what is not committed yet, and the diff itself. Gating, the step prompts and the
// advisor all read these; the lists and the diff are bounded because they are sent to the server
// and hashed on every change of the ticket page.
#pragma once

#include "core/Async.h"
#include "tickets/TicketWorktrees.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

struct TicketWorktreeFacts {
    static constexpr qsizetype maxSubjects = 20;
    static constexpr qsizetype maxPaths = 50;
    static constexpr qsizetype maxDiffBytes = 16'384;

    // The last component of the clone's folder.
    QString repository;
    QString path;
    // The base's name as it is shown; "HEAD" when no base is known.
    QString base;
    qint64 commitsAhead = 0;
    // Newest first.
    QStringList commitSubjects;
    // Tracked files that differ from the base, committed or not, plus untracked files.
    qint64 filesChanged = 0;
    qint64 linesAdded = 0;
    qint64 linesRemoved = 0;
    // Entries of the short status: staged, unstaged and untracked.
    qint64 uncommittedFiles = 0;
    // Relative to the worktree: the tracked changes in diff order, then the untracked files.
    QStringList changedPaths;
    // Against the base, cut at a character boundary.
    QString diff;

    // Lines alone do not count: a commit or a file is what a step can act on.
    bool hasChange() const { return commitsAhead > 0 || filesChanged > 0 || uncommittedFiles > 0; }

    bool operator==(const TicketWorktreeFacts &) const = default;

    // Reads the facts with git in the worktree's folder. Never fails: a command that fails leaves its
    // fields as they start (zero, empty) and the others still run. `storedBase` is the base the
    // preparation recorded for the worktree (TicketWorktrees::storedBase), read by the caller on the
    // main thread.
    static QCoro::Task<TicketWorktreeFacts> read(TicketWorktree worktree, std::optional<QString> storedBase,
                                                 CancellationToken cancellation = {});
};

namespace TicketWorktreeFactsParsing {

struct Numstat {
    qint64 files = 0;
    qint64 added = 0;
    qint64 removed = 0;
    QStringList paths;
};
// `git diff --numstat -z`: one record per file, "<added>\t<removed>\t<path>", or for a rename an
// empty path followed by the old and the new path as records of their own.
Numstat numstat(const QByteArray &output);

struct Status {
    qint64 entries = 0;
    QStringList untracked;
};
// `git status --porcelain -z`: "XY <path>" records; a rename or copy is followed by its old path.
Status status(const QByteArray &output);

} // namespace TicketWorktreeFactsParsing
