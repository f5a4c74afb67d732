#include "api/KeyringSecretStore.h"

#include "core/Async.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <chrono>
#include <deque>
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

} // namespace

struct KeyringSecretStore::SharedRead
{
    Latch answered;
    std::expected<StoredSecret, QString> answer;
    // Set on the keyring thread once the read's job begins: a read asked for from then on needs its own.
    std::shared_ptr<std::atomic_bool> begun = std::make_shared<std::atomic_bool>(false);
};

KeyringSecretStore::KeyringSecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<> KeyringSecretStore::run(QKeychain::Job &job, std::shared_ptr<std::atomic_bool> begun)
{
    // The job answers on the keyring thread, and its answer is taken up on this one. Waiting for it keeps
    // the window responsive while the keyring asks the user to unlock it.
    Latch ended;
    QObject::connect(&job, &QKeychain::Job::finished, &ended, &Latch::release, Qt::QueuedConnection);
    job.moveToThread(keyringThread());
    KeyringQueue *queue = keyringQueue();
    QMetaObject::invokeMethod(
        queue, [queue, queued = QueuedJob{&job, std::move(begun)}] { queue->add(queued); }, Qt::QueuedConnection);
    auto ending = ended.wait();
    co_await std::move(ending);
}

QCoro::Task<std::expected<StoredSecret, QString>> KeyringSecretStore::read(QString key)
{
    if (const auto waiting = m_waitingReads.find(key);
        waiting != m_waitingReads.end() && !(*waiting)->begun->load(std::memory_order_acquire)) {
        const std::shared_ptr<SharedRead> shared = *waiting;
        auto answering = shared->answered.wait();
        co_await std::move(answering);
        // Copied first: g++ 12 moves from a member named in co_return, and the answer is shared.
        std::expected<StoredSecret, QString> answer = shared->answer;
        co_return answer;
    }
    const auto shared = std::make_shared<SharedRead>();
    m_waitingReads.insert(key, shared);
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    auto running = run(*job, shared->begun);
    co_await std::move(running);
    if (m_waitingReads.value(key) == shared)
        m_waitingReads.remove(key);
    switch (job->error()) {
    case QKeychain::NoError:
        shared->answer = StoredSecret{job->binaryData()};
        break;
    case QKeychain::EntryNotFound:
        shared->answer = StoredSecret{};
        break;
    default:
        shared->answer = std::unexpected(QString::fromLatin1(KeyringText::unreadable));
    }
    shared->answered.release();
    std::expected<StoredSecret, QString> answer = shared->answer;
    co_return answer;
}

QCoro::Task<std::expected<void, QString>> KeyringSecretStore::write(QString key, QByteArray secret)
{
    // A read asked for after this write must see it, not join a read queued before it.
    m_waitingReads.remove(key);
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setBinaryData(secret);
    auto running = run(*job);
    co_await std::move(running);
    if (job->error() != QKeychain::NoError)
        co_return std::unexpected(QString::fromLatin1(KeyringText::unwritable));
    co_return {};
}

QCoro::Task<std::expected<void, QString>> KeyringSecretStore::remove(QString key)
{
    m_waitingReads.remove(key);
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    auto running = run(*job);
    co_await std::move(running);
    switch (job->error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        co_return {};
    default:
        co_return std::unexpected(QString::fromLatin1(KeyringText::unremovable));
    }
}
