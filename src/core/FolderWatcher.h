// Tells when anything changes below a folder, however deep, with inotify: one watch on every
// folder but the skipped ones, new folders watched as they appear, moved and removed ones let go.
// Skipped are ".git" folders (an agent's own commits), or every hidden item (a vault's settings,
// an editor's swap files), and nothing that changes inside them is reported.
//
// The watches are kept by a thread of the watcher's own, so that walking a large tree never
// holds up the main thread. `changed` comes on the thread the watcher was made on, `latency`
// after the first change of a burst, once for the whole burst.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

class Latch;

// What a watcher leaves out: ".git" folders and what is in them; or every item whose name starts
// with ".", what is in those, and the attribute changes of files, which the first read of a file
// after a write makes (its access time) and which change no listing of names.
enum class FolderSkipping { gitFolders, hiddenItems };

// The watches of one folder tree on an inotify descriptor, by folder. Used from one thread at
// a time, except `folders` and `watchesEverything`, which any thread may call.
class WatchedTree
{
public:
    static constexpr qsizetype noFolderLimit = std::numeric_limits<qsizetype>::max();

    WatchedTree(int inotify, QByteArray folder, FolderSkipping skipping = FolderSkipping::gitFolders,
                qsizetype folderLimit = noFolderLimit);

    // Watches the folder and every folder below it but ".git" ones; stops early on `stopping`.
    void watchAll(const std::atomic<bool> &stopping);
    // Applies events read from the descriptor: new folders are watched, moved and removed ones
    // let go, and lost events answered by watching the whole tree again. Returns whether
    // anything outside ".git" changed.
    bool apply(const char *events, qsizetype length, const std::atomic<bool> &stopping);
    // The folders watched now, relative to the watched one (which is the empty path).
    QList<QByteArray> folders() const;
    // False once a folder that is not skipped could not be watched: the folder limit was reached,
    // or the system refused another watch. Changes there go unreported.
    bool watchesEverything() const { return !m_incomplete; }

    bool skips(QByteArrayView relativePath) const;

private:
    void watchTree(const QByteArray &relative, const std::atomic<bool> &stopping);
    void unwatchTree(const QByteArray &relative);

    const int m_inotify;
    const QByteArray m_folder;
    const FolderSkipping m_skipping;
    const qsizetype m_folderLimit;
    std::atomic<bool> m_incomplete = false;
    mutable std::mutex m_mutex;
    QHash<int, QByteArray> m_folderOfWatch;
    QHash<QByteArray, int> m_watchOfFolder;
};

class FolderWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultLatency{1000};

    // None when the system refuses an inotify instance. `folder` is the file system's bytes. At
    // most `folderLimit` folders are watched.
    static std::unique_ptr<FolderWatcher> create(const QByteArray &folder,
                                                 std::chrono::milliseconds latency = defaultLatency,
                                                 FolderSkipping skipping = FolderSkipping::gitFolders,
                                                 qsizetype folderLimit = WatchedTree::noFolderLimit);
    ~FolderWatcher() override;

    // Completes once every folder that was there at the start is watched.
    QCoro::Task<> ready() const;
    QList<QByteArray> watchedFolders() const { return m_tree.folders(); }
    // See WatchedTree::watchesEverything; meaningful once ready.
    bool watchesEverything() const { return m_tree.watchesEverything(); }

    // Whether a path relative to the watched folder is ".git" or inside one.
    static bool isInsideGit(QByteArrayView relativePath);

Q_SIGNALS:
    void changed();

private:
    FolderWatcher(int inotify, int wake, QByteArray folder, std::chrono::milliseconds latency, FolderSkipping skipping,
                  qsizetype folderLimit);

    void watchLoop();
    void noteChange();

    const int m_inotify;
    const int m_wake;
    WatchedTree m_tree;
    QTimer m_latency;
    std::shared_ptr<Latch> m_ready;

    std::atomic<bool> m_stopping = false;
    // At most one change notice travels to the watcher's thread at a time.
    std::atomic<bool> m_noticeQueued = false;
    std::thread m_thread;
};
