/*
 * Keeps an inotify watch on each folder of a tree it may watch, and turns the kernel's events into
 * one delayed signal per burst. A thread owned by FolderWatcher first walks the tree, then sleeps
 * in poll until inotify or the eventfd has something. It hands raw events to WatchedTree, which
 * updates its two maps, watch to folder and folder to watch, under a mutex so that other threads
 * can list the folders. A relevant change travels back to the watcher's own thread as a queued
 * call that starts the timer.
 */
#include "core/FolderWatcher.h"

#include "core/Async.h"

#include <QMetaObject>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// IN_DONT_FOLLOW keeps a symbolic link from leading the walk out of the tree or round in a circle,
// and IN_EXCL_UNLINK silences files that are deleted but still held open.
constexpr uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM
                                   | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW
                                   | IN_EXCL_UNLINK;

QByteArray joined(const QByteArray &folder, const char *name)
{
    return folder.isEmpty() ? QByteArray(name) : folder + '/' + name;
}

// Some file systems leave d_type unknown, and only then is a stat paid for. lstat keeps a link to
// a folder from counting as one.
bool isFolderEntry(const QByteArray &absoluteFolder, const dirent *entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat status {};
    return ::lstat((absoluteFolder + '/' + entry->d_name).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::create(const QByteArray &folder, std::chrono::milliseconds latency,
                                                     FolderSkipping skipping, qsizetype folderLimit)
{
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0)
        return nullptr;
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        ::close(inotify);
        return nullptr;
    }
    return std::unique_ptr<FolderWatcher>(new FolderWatcher(inotify, wake, folder, latency, skipping, folderLimit));
}

FolderWatcher::FolderWatcher(int inotify, int wake, QByteArray folder, std::chrono::milliseconds latency,
                             FolderSkipping skipping, qsizetype folderLimit)
    : m_inotify(inotify)
    , m_wake(wake)
    , m_tree(inotify, std::move(folder), skipping, folderLimit)
    , m_ready(std::make_shared<Latch>())
{
    m_latency.setSingleShot(true);
    m_latency.setInterval(latency);
    connect(&m_latency, &QTimer::timeout, this, &FolderWatcher::changed);
    // Started last, once the timer is connected and every member the loop reads is initialised.
    m_thread = std::thread([this] { watchLoop(); });
}

// The flag is set before the eventfd is written, so the woken loop finds it; a walk in progress
// sees it between folders. The descriptors are closed only after the join, as the thread uses them
// until then.
FolderWatcher::~FolderWatcher()
{
    m_stopping = true;
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    m_thread.join();
    ::close(m_inotify);
    ::close(m_wake);
}

QCoro::Task<> FolderWatcher::ready() const
{
    // The coroutine holds its own reference, so the latch outlives a watcher destroyed during the
    // wait.
    const auto latch = m_ready;
    co_await latch->wait();
}

bool FolderWatcher::isInsideGit(QByteArrayView relativePath)
{
    return relativePath == ".git" || relativePath.startsWith(".git/") || relativePath.endsWith("/.git")
           || relativePath.contains("/.git/");
}

void FolderWatcher::watchLoop()
{
    // Events that arrive during this first walk wait in the kernel's queue and are read
    // afterwards.
    m_tree.watchAll(m_stopping);
    QMetaObject::invokeMethod(m_ready.get(), &Latch::release, Qt::QueuedConnection);

    // Room for many events at once; the kernel keeps the rest queued until the next read.
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd waits[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
    while (!m_stopping) {
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[1].revents != 0)
            return;
        // Reads until the non-blocking descriptor has nothing left, then goes back to poll.
        while (!m_stopping) {
            const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
            if (length <= 0)
                break;
            if (m_tree.apply(buffer, length, m_stopping))
                noteChange();
        }
    }
}

WatchedTree::WatchedTree(int inotify, QByteArray folder, FolderSkipping skipping, qsizetype folderLimit)
    : m_inotify(inotify)
    , m_folder(std::move(folder))
    , m_skipping(skipping)
    , m_folderLimit(folderLimit)
{
}

bool WatchedTree::skips(QByteArrayView relativePath) const
{
    if (m_skipping == FolderSkipping::gitFolders)
        return FolderWatcher::isInsideGit(relativePath);
    return relativePath.startsWith('.') || relativePath.contains("/.");
}

void WatchedTree::watchAll(const std::atomic<bool> &stopping)
{
    {
        const std::lock_guard lock(m_mutex);
        for (const int watch : std::as_const(m_watchOfFolder))
            ::inotify_rm_watch(m_inotify, watch);
        // Events still queued for the old watches find no entry here afterwards, and apply passes
        // over them.
        m_watchOfFolder.clear();
        m_folderOfWatch.clear();
    }
    m_incomplete = false;
    watchTree({}, stopping);
}

QList<QByteArray> WatchedTree::folders() const
{
    const std::lock_guard lock(m_mutex);
    return m_watchOfFolder.keys();
}

bool WatchedTree::apply(const char *buffer, qsizetype length, const std::atomic<bool> &stopping)
{
    bool changed = false;
    for (qsizetype offset = 0; offset < length;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
        // Advanced before any continue below; len counts the name with its padding, so this lands
        // on the next event.
        offset += qsizetype(sizeof(inotify_event)) + event->len;

        if (event->mask & IN_Q_OVERFLOW) {
            // Events were lost: watch the tree again from scratch, and let the owner look.
            watchAll(stopping);
            changed = true;
            continue;
        }
        QByteArray folder;
        {
            const std::lock_guard lock(m_mutex);
            const auto known = m_folderOfWatch.constFind(event->wd);
            if (known == m_folderOfWatch.cend())
                continue;
            folder = *known;
            if (event->mask & IN_IGNORED) {
                m_folderOfWatch.erase(known);
                // The folder may already have a newer watch. If "a" went from watch 3 to watch 7,
                // the late IN_IGNORED for 3 must not remove the entry for 7.
                if (m_watchOfFolder.value(folder, -1) == event->wd)
                    m_watchOfFolder.remove(folder);
                continue;
            }
        }
        if (event->len == 0) {
            // The folder itself went away or moved; its parent reports that, unless it is the root.
            if (folder.isEmpty() && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)))
                changed = true;
            continue;
        }
        const QByteArray path = joined(folder, event->name);
        if (skips(path))
            continue;
        // Masking with IN_ALL_EVENTS strips flag bits, leaving the bare event to compare.
        // Attribute changes of folders still count.
        if (m_skipping == FolderSkipping::hiddenItems && (event->mask & IN_ALL_EVENTS) == IN_ATTRIB && !(event->mask & IN_ISDIR))
            continue;
        if (event->mask & IN_ISDIR) {
            // A kernel watch follows the folder itself, not its name. When "a" becomes "b", the
            // entries for "a" and "a/x" are dropped here and the IN_MOVED_TO event walks "b"
            // afresh, so later events carry the new paths.
            if (event->mask & (IN_MOVED_FROM | IN_DELETE))
                unwatchTree(path);
            if (event->mask & (IN_CREATE | IN_MOVED_TO))
                watchTree(path, stopping);
        }
        changed = true;
    }
    return changed;
}

// Walks depth first with a list instead of recursion. The mutex is held only around the maps, so
// folders() never waits for the disk.
void WatchedTree::watchTree(const QByteArray &relative, const std::atomic<bool> &stopping)
{
    QList<QByteArray> pending{relative};
    while (!pending.isEmpty() && !stopping) {
        const QByteArray folder = pending.takeLast();
        const QByteArray absolute = folder.isEmpty() ? m_folder : m_folder + '/' + folder;
        {
            const std::lock_guard lock(m_mutex);
            // A folder already in the map may pass at the limit, since watching it again adds no
            // entry. With a limit of 2, the root and "a" fit, and "b" ends the walk.
            if (m_watchOfFolder.size() >= m_folderLimit && !m_watchOfFolder.contains(folder)) {
                m_incomplete = true;
                return;
            }
        }
        // Watch first, list second: a subfolder made in between shows up in the listing, as an
        // event, or both. Seeing it twice does no harm, because inotify returns the same
        // descriptor for a folder it already watches.
        const int watch = ::inotify_add_watch(m_inotify, absolute.constData(), watchedEvents);
        if (watch < 0) {
            // A folder gone already is its parent's change; any other refusal (the user's watch limit
            // reached) leaves it unwatched, while the rest is still watched.
            if (errno != ENOENT && errno != ENOTDIR)
                m_incomplete = true;
            continue;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_folderOfWatch.insert(watch, folder);
            m_watchOfFolder.insert(folder, watch);
        }
        DIR *listing = ::opendir(absolute.constData());
        if (!listing)
            continue;
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArrayView name(entry->d_name);
            if (name == "." || name == ".." || skips(joined(folder, entry->d_name)) || !isFolderEntry(absolute, entry))
                continue;
            pending.append(joined(folder, entry->d_name));
        }
        ::closedir(listing);
    }
}

void WatchedTree::unwatchTree(const QByteArray &relative)
{
    // The slash keeps siblings apart: removing "src" takes "src/core" along but leaves "srcgen".
    const QByteArray below = relative + '/';
    const std::lock_guard lock(m_mutex);
    for (auto it = m_watchOfFolder.begin(); it != m_watchOfFolder.end();) {
        if (it.key() == relative || it.key().startsWith(below)) {
            ::inotify_rm_watch(m_inotify, it.value());
            m_folderOfWatch.remove(it.value());
            it = m_watchOfFolder.erase(it);
        } else {
            ++it;
        }
    }
}

void FolderWatcher::noteChange()
{
    // Runs on the watching thread. If the flag was already set, a notice is on its way and covers
    // this change too.
    if (m_noticeQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the timer is looked at, so a later change can queue its own notice.
            m_noticeQueued = false;
            // A running timer is not restarted, or a steady flow of changes would put the signal
            // off forever. At 1000 ms latency, changes at 0, 400 and 900 ms give one signal at
            // about 1000 ms.
            if (!m_latency.isActive())
                m_latency.start();
        },
        Qt::QueuedConnection);
}

#include "moc_FolderWatcher.cpp"
