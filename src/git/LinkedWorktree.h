#pragma once

#include "git/GitError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <expected>
#include <optional>

// One linked worktree of a clone, as git's porcelain listing describes it.
struct LinkedWorktree {
    // The folder's bytes as git gave them: a name that is not UTF-8, or that
    // holds a line feed, must name this worktree and no other when it is removed.
    QByteArray path;
    std::optional<QString> branch;
    QString head;
    bool isLocked = false;
    bool isMissing = false;

    // The worktree as the user reads its name: its branch, or "detached " and the head's first 7 characters.
    QString title() const;

    // The linked worktrees of the repository that holds `folder`; none when the
    // folder does not exist or git fails.
    static QCoro::Task<std::optional<QList<LinkedWorktree>>> list(QByteArray folder);
    // Lists many folders with at most `width` git listings at a time.
    static QCoro::Task<QHash<QByteArray, std::optional<QList<LinkedWorktree>>>> listAll(QList<QByteArray> folders,
                                                                                       int width);

    // Whether the folder at `folder` still is a linked worktree of the repository that holds
    // `repository`: its .git must lead to an administrative folder of that repository whose record
    // names this very folder. A folder replaced by a link to another clone, or removed and reused by
    // another clone, still shows in git's listing; no command may run there. False too when git
    // cannot tell.
    static QCoro::Task<bool> leadsBack(QByteArray folder, QByteArray repository);
    // What ties such a folder to its repository, as git printed its administrative folder and as
    // that folder's record reads; none where leadsBack is false. A command in the folder checks it
    // again in its own shell, so that a folder replaced meanwhile is caught where the command runs.
    struct Link {
        QByteArray gitFolder;
        QByteArray record;

        bool operator==(const Link &) const = default;
    };
    static QCoro::Task<std::optional<Link>> link(QByteArray folder, QByteArray repository);
    // What a folder that does not lead back says, as a whole sentence naming the folder as shown.
    static QString strayFolderText(const QString &folder);

    // Changed and untracked entries; none when the worktree is missing or git fails.
    QCoro::Task<std::optional<int>> changeCount() const;
    static QCoro::Task<std::expected<void, GitError>> remove(LinkedWorktree worktree, QByteArray repository, bool force);

    // `worktree list --porcelain -z`: fields end in a zero byte, records in an empty field.
    static QList<LinkedWorktree> parseList(QByteArrayView output);
    // One record: its fields, each ended by a zero byte.
    static std::optional<LinkedWorktree> parseRecord(QByteArrayView record);

    bool operator==(const LinkedWorktree &) const = default;
};
