// Adding a chosen folder: a repository is added at once; any other folder is searched three levels down and
// every repository found is opened and added one after another.
#include "app/FolderStore.h"

#include "app/SelectionStore.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/Paths.h"
#include "git/LocalRepository.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace {

LocalFolder topLevelOf(const RepositoryInfo &info)
{
    return LocalFolder::fromPath(PathText::decoded(info.root));
}

}

void FolderStore::chooseFolders(bool forReview)
{
    // The dialog is not offered during a search; importFolder tests again, since a search can
    // begin while the dialog is open.
    if (m_runningImport)
        return;
    emit folderChoiceRequested(forReview);
}

void FolderStore::startImport(QUrl folder, bool forReview)
{
    // A later job replaces the handle without cancelling the earlier one.
    const CancellationToken cancel;
    // The handle is stored and announced before the import starts, because a QCoro task runs at
    // once up to its first suspension.
    m_importTask = cancel;
    emit importTaskChanged();
    // The returned task is dropped; the coroutine goes on without it and holds its own copies of
    // the arguments.
    importFolder(std::move(folder), forReview, cancel);
}

QCoro::Task<> FolderStore::importFolder(QUrl folder, bool forReview, CancellationToken cancel)
{
    if (m_runningImport)
        co_return;
    // The workspace is fixed here and compared after each wait, so a result is not added to
    // whichever one is current by then.
    const std::optional<QString> workspace = currentWorkspace();
    if (!workspace)
        co_return;
    const QString shown = Paths::abbreviatedPath(PathText::shown(LocalFolder{folder}.path()));

    // The store may be destroyed while the coroutine is suspended. The pointer is null then and
    // has to be tested before a member is touched.
    const QPointer<FolderStore> self(this);
    const auto opened = co_await LocalRepository::open(PathBytes::ofLocalUrl(folder));
    if (!self)
        co_return;

    if (!opened) {
        // Just one kind of failure leads to the search: the folder is no repository. Others are
        // shown as they are, and nothing is searched.
        if (opened.error().kind() != GitError::Kind::notARepository) {
            if (isStillIn(workspace))
                m_selection.setErrorMessage(opened.error().message());
            co_return;
        }
        if (isStillIn(workspace))
            co_await searchFolder(std::move(folder), shown, *workspace, std::move(cancel));
        co_return;
    }

    if (!isStillIn(workspace))
        co_return;
    // What is listed is the root that the opened repository reports, not the chosen folder itself.
    const LocalFolder top = topLevelOf(opened->second);
    // For a review the folder is selected directly, and no outcome is recorded for the
    // add-repositories page.
    if (forReview) {
        addFolders({top}, *workspace);
        m_selection.setSelection(SidebarItem{SidebarItem::Folder{top.url}});
        co_return;
    }
    const QList<LocalFolder> added = addFolders({top}, *workspace);
    FolderAddition addition;
    addition.folder = shown;
    addition.isRepository = true;
    addition.added = added;
    // Nothing added means the repository was listed already, so the outcome names it as existing.
    if (added.isEmpty())
        addition.existing = {top};
    // The outcome survives the selection below because the constructor's handler clears it for
    // other pages and not for this one.
    setFolderAddition(std::move(addition));
    m_selection.setSelection(SidebarItem{SidebarItem::AddRepositories{}});
}

QCoro::Task<> FolderStore::searchFolder(QUrl folder, QString shown, QString workspace, CancellationToken cancel)
{
    setFolderAddition(std::nullopt);
    // An import without rows stands for the search itself. From here on it also turns away further
    // imports, so each way out below has to reset it.
    setRunningImport(FolderImport{shown, workspace, {}});
    m_selection.setSelection(SidebarItem{SidebarItem::AddRepositories{}});

    // The search reads the file system and can take long on a big tree; cancelling does not stop it.
    const QPointer<FolderStore> self(this);
    // The search runs on a pool thread, which keeps the main thread free.
    const QList<QUrl> found = co_await QtConcurrent::run(&LocalRepository::find, folder, int(importDepth));
    if (!self)
        co_return;

    if (m_runningImport) {
        // The rows are filled into a copy and set once, so the change is signalled once. They
        // follow the order of the found folders, and the loop below relies on that to use one
        // index for both.
        FolderImport withRows = *m_runningImport;
        for (const QUrl &url : found)
            withRows.rows.append({LocalFolder{url}, FolderImport::Step::waiting});
        setRunningImport(std::move(withRows));
    }

    QList<LocalFolder> openedFolders;
    QList<LocalFolder> added;
    for (int row = 0; row < found.size(); ++row) {
        // The test stands between repositories: one that is being opened is still added. What was
        // added before a cancel stays and is reported below.
        if (cancel.isCancelled() || !isStillIn(workspace))
            break;
        setImportStep(row, FolderImport::Step::opening);
        const auto opened = co_await LocalRepository::open(PathBytes::ofLocalUrl(found[row]));
        if (!self)
            co_return;
        if (!opened) {
            setImportStep(row, FolderImport::Step::skipped);
            continue;
        }
        // The repository goes to the import's workspace even when the user has switched meanwhile.
        const LocalFolder top = topLevelOf(opened->second);
        openedFolders.append(top);
        // Each repository is saved as it is added, so an import that stops early keeps the earlier
        // ones.
        if (addFolders({top}, workspace).contains(top)) {
            added.append(top);
            setImportStep(row, FolderImport::Step::added);
        } else {
            setImportStep(row, FolderImport::Step::existing);
        }
    }

    // After a switch of workspace the rows go and no outcome is shown, but the folders added so
    // far stay in the import's workspace.
    if (!isStillIn(workspace)) {
        setRunningImport(std::nullopt);
        co_return;
    }
    // Reached both when the search found nothing and when no row could be opened. A cancelled
    // import ends here without a message.
    if (openedFolders.isEmpty()) {
        if (!cancel.isCancelled()) {
            m_selection.setErrorMessage(QStringLiteral("“%1” holds no Git repository, three levels down. Choose a repository, "
                                           "or the folder that holds your repositories.")
                                .arg(PathBytes::shown(PathBytes::lastComponent(PathBytes::ofLocalUrl(folder)))));
        }
        setRunningImport(std::nullopt);
        co_return;
    }
    setRunningImport(std::nullopt);
    FolderAddition addition;
    addition.folder = shown;
    addition.isRepository = false;
    addition.added = added;
    for (const LocalFolder &opened : openedFolders) {
        // Two found folders can open to one root: the first is added and the second row reads
        // existing. The root then stands in openedFolders twice, and this test keeps it out of the
        // existing list since it was added just now.
        if (!added.contains(opened) && !addition.existing.contains(opened))
            addition.existing.append(opened);
    }
    setFolderAddition(std::move(addition));
    m_selection.setSelection(SidebarItem{SidebarItem::AddRepositories{}});
}

void FolderStore::setImportStep(int row, FolderImport::Step step)
{
    // A step for an import that has ended, or for a row it does not have, is ignored.
    if (!m_runningImport || row >= m_runningImport->rows.size())
        return;
    // The change is made on a copy, because setRunningImport compares it with the current value to
    // decide whether to signal.
    FolderImport changed = *m_runningImport;
    changed.rows[row].step = step;
    setRunningImport(std::move(changed));
}
