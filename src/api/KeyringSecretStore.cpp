#include "api/KeyringSecretStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <deque>
#include <optional>
#include <utility>

namespace {

// A job handed to the keyring thread, and the flag that it sets there once it begins.
struct QueuedJob
{
    QPointer<QKeychain::Job> job;
    std::shared_ptr<std::atomic_bool> begun;
};

// Runs the keyring's jobs on the keyring thread one after another, in the order they were handed over: a
// write ends before a read asked for after it begins. Each begins as soon as the one before it has ended
// there, so a queue of jobs never waits for the main thread between them.
class KeyringQueue : public QObject
{
public:
    // On the keyring thread.
    void add(QueuedJob queued)
    {
        m_waiting.push_back(std::move(queued));
        startNext();
    }

private:
    void startNext()
    {
        while (!m_running && !m_waiting.empty()) {
            const QueuedJob next = std::move(m_waiting.front());
            m_waiting.pop_front();
            // A job dropped before its turn, as the application ends, is skipped.
            if (!next.job)
                continue;
            m_running = true;
            QKeychain::Job *job = next.job;
            connect(job, &QKeychain::Job::finished, this, [this, job] { ended(job); });
            connect(job, &QObject::destroyed, this, [this, job] { ended(job); });
            next.begun->store(true, std::memory_order_release);
            job->start();
        }
    }

    void ended(QObject *job)
    {
        QObject::disconnect(job, nullptr, this, nullptr);
        m_running = false;
        startNext();
    }

    std::deque<QueuedJob> m_waiting;
    bool m_running = false;
};

// The thread that every keyring job runs on. The keyring library loads, opens its session with a key
// exchange and decrypts there, so that a read asked for while the window is built and drawn goes on
// meanwhile. One for the process: the library's own queue of jobs is, and it stays with the thread that
// first used it.
QThread *keyringThread();

// Stopped with the application, so that no job runs while the process tears down the libraries it
// uses; one that still waits for the person to unlock the keyring is not waited for long.
void stopKeyringThread()
{
    QThread *thread = keyringThread();
    thread->quit();
    thread->wait(QDeadlineTimer(std::chrono::seconds(2)));
}

QThread *keyringThread()
{
    static QThread *const thread = [] {
        auto *made = new QThread;
        made->setObjectName(QStringLiteral("keyring"));
        made->start();
        qAddPostRoutine(stopKeyringThread);
        return made;
    }();
    return thread;
}

KeyringQueue *keyringQueue()
{
    static KeyringQueue *const queue = [] {
        auto *made = new KeyringQueue;
        made->moveToThread(keyringThread());
        return made;
    }();
    return queue;
}

// A job lives on the keyring thread, so it is deleted there.
struct LaterDeletion
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

template<class Job>
using JobPtr = std::unique_ptr<Job, LaterDeletion>;

template<class Job>
JobPtr<Job> makeJob(const QString &service, const QString &key)
{
    JobPtr<Job> job(new Job(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// The end of a job handed to the keyring thread, awaited on this one. The awaiting coroutine resumes straight
// from the notice that the job ended, in the pass of the event loop that delivers it: awaiting a latch that
// the notice releases resumes it one pass later, and a frame drawn in between held the answer back for the
// frame's time. Made before the job can end, so that its end is not missed.
class JobEnd
{
public:
    explicit JobEnd(QKeychain::Job &job)
        : m_waiting(std::make_shared<Waiting>())
    {
        m_waiting->connection = QObject::connect(
            &job, &QKeychain::Job::finished, QCoreApplication::instance(),
            [waiting = std::weak_ptr(m_waiting)] {
                // Dropped when the awaiting coroutine is gone.
                if (const std::shared_ptr<Waiting> alive = waiting.lock()) {
                    alive->ended = true;
                    if (alive->coroutine)
                        std::exchange(alive->coroutine, {}).resume();
                }
            },
            Qt::QueuedConnection);
    }

    bool await_ready() const noexcept { return m_waiting->ended; }
    void await_suspend(std::coroutine_handle<> coroutine) const noexcept { m_waiting->coroutine = coroutine; }
    void await_resume() const noexcept {}

private:
    struct Waiting
    {
        ~Waiting() { QObject::disconnect(connection); }

        bool ended = false;
        std::coroutine_handle<> coroutine;
        QMetaObject::Connection connection;
    };

    // Shared by the copies that awaiting makes.
    std::shared_ptr<Waiting> m_waiting;
};

} // namespace

// A read of one key, which every read asked for before it begins shares.
struct KeyringSecretStore::SharedRead
{
    explicit SharedRead(JobPtr<QKeychain::ReadPasswordJob> made)
        : job(std::move(made))
    {
    }

    JobPtr<QKeychain::ReadPasswordJob> job;
    // Set on the keyring thread once the job begins: a read asked for from then on needs its own.
    std::shared_ptr<std::atomic_bool> begun = std::make_shared<std::atomic_bool>(false);
};

KeyringSecretStore::KeyringSecretStore(QString service)
    : m_service(std::move(service))
{
}

void KeyringSecretStore::handOver(QKeychain::Job &job, std::shared_ptr<std::atomic_bool> begun)
{
    job.moveToThread(keyringThread());
    KeyringQueue *queue = keyringQueue();
    QMetaObject::invokeMethod(
        queue, [queue, queued = QueuedJob{&job, std::move(begun)}] { queue->add(queued); }, Qt::QueuedConnection);
}

QCoro::Task<std::expected<StoredSecret, QString>> KeyringSecretStore::read(QString key)
{
    const std::weak_ptr<WaitingReads> waitingReads = m_waitingReads;
    std::shared_ptr<SharedRead> shared = m_waitingReads->value(key);
    std::optional<JobEnd> ended;
    if (shared) {
        // Waited for before the flag is read: a job that had not begun then cannot have ended unseen.
        ended.emplace(*shared->job);
        if (shared->begun->load(std::memory_order_acquire)) {
            ended.reset();
            shared.reset();
        }
    }
    if (!shared) {
        shared = std::make_shared<SharedRead>(makeJob<QKeychain::ReadPasswordJob>(m_service, key));
        m_waitingReads->insert(key, shared);
        ended.emplace(*shared->job);
        handOver(*shared->job, shared->begun);
    }
    // The job answers on the keyring thread, and its answer is taken up on this one. Waiting for it keeps
    // the window responsive while the keyring asks the user to unlock it.
    co_await *ended;
    if (const std::shared_ptr<WaitingReads> reads = waitingReads.lock(); reads && reads->value(key) == shared)
        reads->remove(key);
    switch (shared->job->error()) {
    case QKeychain::NoError:
        co_return StoredSecret{shared->job->binaryData()};
    case QKeychain::EntryNotFound:
        co_return StoredSecret{};
    default:
        co_return std::unexpected(QString::fromLatin1(KeyringText::unreadable));
    }
}

QCoro::Task<std::expected<void, QString>> KeyringSecretStore::write(QString key, QByteArray secret)
{
    // A read asked for after this write must see it, not join a read queued before it.
    m_waitingReads->remove(key);
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setBinaryData(secret);
    JobEnd ended(*job);
    handOver(*job);
    co_await ended;
    if (job->error() != QKeychain::NoError)
        co_return std::unexpected(QString::fromLatin1(KeyringText::unwritable));
    co_return {};
}

QCoro::Task<std::expected<void, QString>> KeyringSecretStore::remove(QString key)
{
    m_waitingReads->remove(key);
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    JobEnd ended(*job);
    handOver(*job);
    co_await ended;
    switch (job->error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        co_return {};
    default:
        co_return std::unexpected(QString::fromLatin1(KeyringText::unremovable));
    }
}
