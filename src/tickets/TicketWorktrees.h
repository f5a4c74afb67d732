// A ticket's worktrees: one per repository, on the branch feature/<KEY>, in the folder
// "worktrees" beside the clone. The prompts that ask an agent to choose and create them, the
// readers of its answers, and the git checks of what it made.
#pragma once

#include "core/Async.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <expected>
#include <optional>

class UserDefaults;

// The paths carry the bytes of a name that is not UTF-8 (core/PathText).
struct TicketWorktree {
    // The clone's folder.
    QString repository;
    QString path;

    bool operator==(const TicketWorktree &) const = default;
};

namespace TicketWorktrees {

inline const QString basesKey = QStringLiteral("worktreeBases");

// The whole key is letters and digits, a hyphen and a number, so that it names a branch as it stands.
bool canNameBranch(const QString &key);
QString branch(const QString &key);

// Absolute and without ".", ".." or a trailing slash; the form paths are compared in.
QString standardized(const QString &path);
// The deepest folder that holds all of them; "/" when they share nothing more.
QString commonFolder(const QStringList &folders);
// <parent of the clone>/worktrees/<clone's name>-<KEY>.
QString folder(const QString &repository, const QString &key);

// The linked worktrees of the clones that hold the ticket's branch and still exist, clone by clone.
QCoro::Task<QList<TicketWorktree>> find(QString key, QStringList repositories);

// Outside text between <tag> and </tag>, with any closing tag of that name inside it written
// harmless, so that the text cannot end its own frame.
QString framed(const QString &tag, const QString &text);
// The ticket text between <ticket> and </ticket>.
QString framedTicket(const QString &ticketText);

QString choosePrompt(const QString &key, const QString &ticketText, const QStringList &candidates);
QString createPrompt(const QString &key, const QStringList &chosen);

// The candidates the answer's last {"repositories": [...]} names, in the candidates' order; none when
// the answer holds no such object. The answer names a path that is not UTF-8 as the prompt shows it.
std::optional<QStringList> readChoice(const QString &answer, const QStringList &candidates);
// Clone to base branch, from the answer's last {"worktrees": [...]}; empty without one.
QMap<QString, QString> readBases(const QString &answer, const QStringList &chosen);

// The name as git shows it when it names a commit in the worktree; none otherwise.
QCoro::Task<std::optional<QString>> verifyBase(QString name, QString worktree);
// Fetches origin, then adds the ticket's worktree in its folder: on the ticket's branch when the
// clone or its origin has it, else on a new branch from `base` (its origin/ form first), falling
// back to the default branch. Returns the base a new branch started from, none for a branch that
// existed, or git's sentence.
QCoro::Task<std::expected<std::optional<QString>, QString>> addWorktree(QString repository, QString key,
                                                                       std::optional<QString> base,
                                                                       CancellationToken cancellation = {});
// What the branch's reflog says it was created from; none for HEAD, for the branch itself, or when
// git cannot tell.
QCoro::Task<std::optional<QString>> createdFrom(QString worktree, QString branch);
void saveBase(const QString &base, const QString &worktree, UserDefaults &defaults);
// The base recorded for the worktree folder, when the preparation recorded one.
std::optional<QString> storedBase(const QString &worktree, const UserDefaults &defaults);

struct BaseBranch {
    // How the base is shown: "main", not "origin/main".
    QString name;
    // What the worktree is compared with; "HEAD" when no base is known.
    QString commit;

    bool operator==(const BaseBranch &) const = default;
};
// The branch the worktree started from: the stored base, else origin/HEAD, main or master, the
// first that git knows and shares history with HEAD. Never fails: with none, ("HEAD", "HEAD").
QCoro::Task<BaseBranch> baseBranch(QString worktree, std::optional<QString> stored, CancellationToken cancellation = {});

} // namespace TicketWorktrees
