// The folders and pins of each workspace: reading them for the current workspace, pinning, saving, the
// one-time move of an older version's lists, and removal.
#include "app/FolderStore.h"

#include "account/AccountStore.h"
#include "app/SelectionStore.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/UserDefaults.h"

#include <QDir>

FolderStore::FolderStore(AccountStore &account, UserDefaults &defaults, SelectionStore &selection, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_defaults(defaults)
    , m_selection(selection)
{
    // Both maps are read before the move of the older lists, because saving writes the maps whole.
    m_workspaceFolders = WorkspaceFolderRecords::decodeFolders(m_defaults.json(QString::fromLatin1(foldersKey)));
    m_workspacePins = WorkspaceFolderRecords::decodePins(m_defaults.json(QString::fromLatin1(pinsKey)));
    migrateLegacyFolders();
    // The outcome of adding a folder belongs to the add-repositories page and goes when the user leaves it.
    connect(&selection, &SelectionStore::selectionSet, this, [this] {
        const std::optional<SidebarItem> &shown = m_selection.selection();
        if (!shown || !shown->is<SidebarItem::AddRepositories>())
            setFolderAddition(std::nullopt);
    });
}

FolderStore::~FolderStore() = default;

std::optional<QString> FolderStore::currentWorkspace() const
{
    if (const Account *signedIn = m_account.account())
        return signedIn->workspaceID;
    return std::nullopt;
}

// Used after a suspension, when the user may have signed out or switched workspace. No workspace
// before and none now also count as the same.
bool FolderStore::isStillIn(const std::optional<QString> &workspace) const
{
    return currentWorkspace() == workspace;
}

QList<LocalFolder> FolderStore::folders() const
{
    const std::optional<QString> workspace = currentWorkspace();
    // value() gives an empty list for a workspace without an entry and, unlike operator[], adds
    // none to the map.
    return workspace ? m_workspaceFolders.value(*workspace) : QList<LocalFolder>();
}

QStringList FolderStore::existingFolderPaths() const
{
    QStringList paths;
    for (const LocalFolder &folder : folders()) {
        // The check needs the name as the file system has it, so the path is encoded back to its
        // bytes first.
        if (PathBytes::isDirectory(PathText::encoded(folder.path())))
            paths.append(QDir::cleanPath(folder.path()));
    }
    return paths;
}

QSet<QString> FolderStore::pins() const
{
    const std::optional<QString> workspace = currentWorkspace();
    return workspace ? m_workspacePins.value(*workspace) : QSet<QString>();
}

// The selection holds just a URL. It is looked up among the current workspace's folders, so a
// selected folder that is not listed there gives none.
std::optional<LocalFolder> FolderStore::selectedFolder() const
{
    const std::optional<SidebarItem> &selection = m_selection.selection();
    const SidebarItem::Folder *selected = selection ? selection->as<SidebarItem::Folder>() : nullptr;
    if (!selected)
        return std::nullopt;
    for (const LocalFolder &folder : folders()) {
        if (folder.url == selected->url)
            return folder;
    }
    return std::nullopt;
}

// Keeps the order of the folder list. A pin whose folder is no longer listed shows nothing.
QList<LocalFolder> FolderStore::sidebarFolders() const
{
    const QSet<QString> pinned = pins();
    QList<LocalFolder> shown;
    for (const LocalFolder &folder : folders()) {
        // A selected folder stays in the sidebar while it is on screen, pinned or not.
        if (pinned.contains(folder.path()) || m_selection.selection() == SidebarItem{SidebarItem::Folder{folder.url}})
            shown.append(folder);
    }
    return shown;
}

void FolderStore::togglePin(const QUrl &folder)
{
    const std::optional<QString> workspace = currentWorkspace();
    if (!workspace)
        return;
    const QString path = LocalFolder{folder}.path();
    // operator[] makes an empty set for a workspace without pins. The limit of five is not applied
    // here: it bounds what is pinned automatically, not what the user pins.
    QSet<QString> &pinned = m_workspacePins[*workspace];
    if (pinned.contains(path))
        pinned.remove(path);
    else
        pinned.insert(path);
    emit workspacePinsChanged();
    savePins();
}

void FolderStore::saveFolders()
{
    m_defaults.setJson(QString::fromLatin1(foldersKey), WorkspaceFolderRecords::encodeFolders(m_workspaceFolders));
}

void FolderStore::savePins()
{
    m_defaults.setJson(QString::fromLatin1(pinsKey), WorkspaceFolderRecords::encodePins(m_workspacePins));
}

void FolderStore::migrateLegacyFolders()
{
    const std::optional<QString> workspace = currentWorkspace();
    // The presence of the folders key marks the move as done. The save at the end writes that key
    // even for an empty list, so the move happens once; without a signed-in account nothing is
    // written and a later call can still do it.
    if (!workspace || m_defaults.contains(QString::fromLatin1(foldersKey)))
        return;

    const QStringList paths = WorkspaceFolderRecords::decodePaths(m_defaults.json(QString::fromLatin1(legacyFoldersKey)));
    QList<LocalFolder> moved;
    for (const QString &path : paths)
        moved.append(LocalFolder::fromPath(path));
    m_workspaceFolders.insert(*workspace, moved);

    // Without a stored pin list the older version showed its first five folders.
    const QJsonValue storedPins = m_defaults.json(QString::fromLatin1(legacyPinsKey));
    // Testing for an array, not for content, keeps an empty stored pin list empty. Without an
    // array, eight folders give the first five as pins and three folders give all three.
    const QStringList pinned = storedPins.isArray() ? WorkspaceFolderRecords::decodePaths(storedPins)
                                                    : paths.first(std::min<qsizetype>(paths.size(), pinLimit));
    m_workspacePins.insert(*workspace, QSet<QString>(pinned.begin(), pinned.end()));

    emit workspaceFoldersChanged();
    emit workspacePinsChanged();
    saveFolders();
    savePins();
}

// Returns the folders that were new to the list, which is how callers tell an added folder from
// one already there. The workspace is a parameter because an import can finish a folder after the
// user has switched to another one.
QList<LocalFolder> FolderStore::addFolders(const QList<LocalFolder> &folders, const QString &workspace)
{
    QList<LocalFolder> &listed = m_workspaceFolders[workspace];
    QList<LocalFolder> added;
    for (const LocalFolder &folder : folders) {
        // The second test drops repeats within the given folders, which are not in the list until
        // the loop is over.
        if (!listed.contains(folder) && !added.contains(folder))
            added.append(folder);
    }
    listed.append(added);

    QSet<QString> &pinned = m_workspacePins[workspace];
    for (const LocalFolder &folder : added) {
        // With four folders pinned and three added, the first of the three takes the last place
        // and the other two stay unpinned.
        if (pinned.size() < pinLimit)
            pinned.insert(folder.path());
    }

    // Both maps are complete before either signal, so a listener that reads folders and pins
    // together sees them match. The signals and the saves also happen when nothing was new.
    emit workspaceFoldersChanged();
    emit workspacePinsChanged();
    saveFolders();
    savePins();
    return added;
}

void FolderStore::removeFolders(const QList<LocalFolder> &removed)
{
    const std::optional<QString> workspace = currentWorkspace();
    if (!workspace)
        return;
    const QSet<QUrl> urls = [&removed] {
        QSet<QUrl> set;
        for (const LocalFolder &folder : removed)
            set.insert(folder.url);
        return set;
    }();

    // find() leaves a workspace without an entry as it is, where operator[] would create an empty
    // one.
    if (auto listed = m_workspaceFolders.find(*workspace); listed != m_workspaceFolders.end()) {
        listed->removeIf([&urls](const LocalFolder &folder) { return urls.contains(folder.url); });
        emit workspaceFoldersChanged();
    }
    if (auto pinned = m_workspacePins.find(*workspace); pinned != m_workspacePins.end()) {
        // Pins are keyed by path and not by URL, so they are removed with the text that path()
        // gives.
        for (const LocalFolder &folder : removed)
            pinned->remove(folder.path());
        emit workspacePinsChanged();
    }
    if (m_folderAddition) {
        const auto named = [&urls](const LocalFolder &folder) { return urls.contains(folder.url); };
        // An outcome that names even one removed folder is dropped whole, rather than shown with a
        // folder that is no longer listed.
        if (std::ranges::any_of(m_folderAddition->added, named) || std::ranges::any_of(m_folderAddition->existing, named))
            setFolderAddition(std::nullopt);
    }
    saveFolders();
    savePins();
    // The selection goes last, once the lists no longer hold the folder it pointed to.
    const std::optional<SidebarItem> &selection = m_selection.selection();
    if (const SidebarItem::Folder *selected = selection ? selection->as<SidebarItem::Folder>() : nullptr;
        selected && urls.contains(selected->url))
        m_selection.setSelection(std::nullopt);
}

void FolderStore::setFolderAddition(std::optional<FolderAddition> addition)
{
    // The comparison includes the outcome's id, which is fresh for each new one, so adding the
    // same folder twice still signals.
    if (m_folderAddition == addition)
        return;
    m_folderAddition = std::move(addition);
    emit folderAdditionChanged();
}

void FolderStore::setRunningImport(std::optional<FolderImport> import)
{
    // An import has no id: setting equal rows and texts again emits nothing.
    if (m_runningImport == import)
        return;
    m_runningImport = std::move(import);
    emit runningImportChanged();
}

// An import of another workspace is hidden but still running, and it keeps a new one from
// starting.
std::optional<FolderImport> FolderStore::currentImport() const
{
    if (m_runningImport && currentWorkspace() == m_runningImport->workspace)
        return m_runningImport;
    return std::nullopt;
}

#include "moc_FolderStore.cpp"
