#pragma once

#include "git/GitError.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <expected>
#include <optional>

// One linked worktree of a clone, as git's porcelain listing describes it.
struct LinkedWorktree {
    QUrl path;
    std::optional<QString> branch;
    QString head;
    bool isLocked = false;
    bool isMissing = false;

    // The linked worktrees of the repository that holds `folder`; none when the
    // folder does not exist or git fails.
    static QCoro::Task<std::optional<QList<LinkedWorktree>>> list(QUrl folder);
    // Lists many folders with at most `width` git listings at a time.
    static QCoro::Task<QHash<QUrl, std::optional<QList<LinkedWorktree>>>> listAll(QList<QUrl> folders, int width);

    // Changed and untracked entries; none when the worktree is missing or git fails.
    QCoro::Task<std::optional<int>> changeCount() const;
    static QCoro::Task<std::expected<void, GitError>> remove(LinkedWorktree worktree, QUrl repository, bool force);

    static QList<LinkedWorktree> parseList(QStringView output);
    static std::optional<LinkedWorktree> parseRecord(QStringView record);

    bool operator==(const LinkedWorktree &) const = default;
};
