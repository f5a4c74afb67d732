// The rules of the repositories page that need no widget: which folders the filter lets through, how
// the select-all box reads and acts, what the worktree indicator of a row shows, and which Jira
// connections the worktree tickets are looked up in.
#pragma once

#include "app/AppRecords.h"
#include "git/LinkedWorktree.h"
#include "mirelo/v1/connections.pb.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

struct Account;

// The linked worktrees a row is given: not read yet; read, but without a list (the folder is missing
// or git failed); or the list, possibly empty.
struct RowWorktrees
{
    bool read = false;
    std::optional<QList<LinkedWorktree>> list;

    bool operator==(const RowWorktrees &) const = default;
};

enum class WorktreeIndicator { nothing, reading, noWorktrees, disclosure };

// The filter is trimmed of spaces and tabs; what is left is looked for, ignoring case, in the
// repository's name and in the folder that holds it as shown ("~/src"), never across the two.
QList<LocalFolder> shownFolders(const QList<LocalFolder> &folders, const QString &filter);

// True when something is shown and every shown folder is selected.
bool allShownSelected(const QList<LocalFolder> &shown, const QSet<QUrl> &selected);
// Ticking adds the shown folders, unticking removes them; folders the filter hides keep their state.
QSet<QUrl> selectingShown(QSet<QUrl> selected, const QList<LocalFolder> &shown, bool on);
// The URLs of `urls` that still name one of `folders`.
QSet<QUrl> keptIn(const QSet<QUrl> &urls, const QList<LocalFolder> &folders);

WorktreeIndicator worktreeIndicator(const RowWorktrees &worktrees, bool folderExists);

// "1 worktree", "<n> worktrees".
QString worktreeCountText(qsizetype count);
// "1 repository", "<n> repositories".
QString repositoryCountText(qsizetype count);

// The Jira connections of the signed-in workspace; none while the work list belongs to no workspace or
// another one than the account's.
std::optional<std::vector<mirelo::v1::Connection>> jiraConnections(const Account *account,
                                                                   const std::optional<QString> &workWorkspace,
                                                                   const std::vector<mirelo::v1::Connection> &work);

// What the tickets are looked up for: the expanded folders, and each Jira connection with whether it
// can be asked. A lookup starts again whenever this changes.
QStringList ticketLookupIdentity(const QSet<QUrl> &expanded,
                                 const std::optional<std::vector<mirelo::v1::Connection>> &jira);
