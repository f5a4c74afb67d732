/*
 * Holds the page's rules as plain functions: each gets its data as arguments and returns a new
 * value, so nothing is kept between calls. Folders are compared by URL, and the selection and
 * expansion sets hold URLs. Filtering comes first in the selection rules: the shown list it gives
 * is what the select-all functions take.
 */
#include "repositories/RepositoryList.h"

#include "account/Account.h"
#include "repositories/RepositoryFolderText.h"

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // The first loop may use up the whole text, and the second then stops at once, so a text of
    // blanks gives an empty one. For " a b ", start is 1 and end is 4, which leaves "a b".
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

} // namespace

QList<LocalFolder> shownFolders(const QList<LocalFolder> &folders, const QString &filter)
{
    const QString query = trimmedOfSpacesAndTabs(filter);
    if (query.isEmpty())
        return folders;
    QList<LocalFolder> shown;
    for (const LocalFolder &folder : folders) {
        // With the filter "src", a folder shown as "~/src" lets "web-app" through; "src/web" does
        // not, since neither text holds it whole.
        if (repositoryName(folder.url).contains(query, Qt::CaseInsensitive)
            || repositoryParentText(folder.url).contains(query, Qt::CaseInsensitive))
            shown.append(folder);
    }
    return shown;
}

bool allShownSelected(const QList<LocalFolder> &shown, const QSet<QUrl> &selected)
{
    // all_of is true for an empty list, so without the first test the box would read as ticked
    // when nothing is shown.
    return !shown.isEmpty()
        && std::ranges::all_of(shown, [&selected](const LocalFolder &folder) { return selected.contains(folder.url); });
}

QSet<QUrl> selectingShown(QSet<QUrl> selected, const QList<LocalFolder> &shown, bool on)
{
    for (const LocalFolder &folder : shown) {
        if (on)
            selected.insert(folder.url);
        else
            selected.remove(folder.url);
    }
    return selected;
}

QSet<QUrl> keptIn(const QSet<QUrl> &urls, const QList<LocalFolder> &folders)
{
    QSet<QUrl> kept;
    for (const LocalFolder &folder : folders) {
        if (urls.contains(folder.url))
            kept.insert(folder.url);
    }
    return kept;
}

WorktreeIndicator worktreeIndicator(const RowWorktrees &worktrees, bool folderExists)
{
    // A missing folder shows no reading mark.
    if (!worktrees.read)
        return folderExists ? WorktreeIndicator::reading : WorktreeIndicator::nothing;
    if (!worktrees.list)
        return WorktreeIndicator::nothing;
    return worktrees.list->isEmpty() ? WorktreeIndicator::noWorktrees : WorktreeIndicator::disclosure;
}

QString worktreeCountText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 worktree") : QStringLiteral("%1 worktrees").arg(count);
}

QString repositoryCountText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 repository") : QStringLiteral("%1 repositories").arg(count);
}

std::optional<std::vector<v1::Connection>> jiraConnections(const Account *account,
                                                           const std::optional<QString> &workWorkspace,
                                                           const std::vector<v1::Connection> &work)
{
    // No value means that the list cannot be matched to the account; an empty vector means that it
    // matches but holds no Jira connection.
    if (!account || !account->workspaceID || !workWorkspace || *account->workspaceID != *workWorkspace)
        return std::nullopt;
    std::vector<v1::Connection> jira;
    std::ranges::copy_if(work, std::back_inserter(jira),
                         [](const v1::Connection &connection) { return connection.provider() == v1::PROVIDER_JIRA; });
    return jira;
}

QStringList ticketLookupIdentity(const QSet<QUrl> &expanded, const std::optional<std::vector<v1::Connection>> &jira)
{
    QStringList paths;
    for (const QUrl &url : expanded)
        paths.append(url.path());
    // A QSet has no fixed order, so the paths are sorted to give equal sets equal identities.
    paths.sort();
    QStringList identity = paths;
    // A blank line keeps a path from passing for a connection.
    identity.append(QString());
    for (const v1::Connection &connection : jira.value_or(std::vector<v1::Connection>{})) {
        // A connected but unlinked "c1" adds "c1 false"; linking it gives "c1 true", which changes
        // the identity.
        const bool usable = connection.state() == v1::CONNECTION_STATE_CONNECTED
                         && connection.link_state() == v1::LINK_STATE_LINKED;
        identity.append(QString::fromStdString(connection.id()) + (usable ? QStringLiteral(" true") : QStringLiteral(" false")));
    }
    return identity;
}
