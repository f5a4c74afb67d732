#include "api/KeyringSecretStore.h"

#include "core/Async.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <utility>

namespace {

// The thread that every keyring job runs on. The keyring library loads, opens its session with a key
// exchange and decrypts there, so that a read asked for while the window is built and drawn goes on
// meanwhile. One for the process: the jobs' queue is, and it stays with the thread that first used it.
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
};

KeyringSecretStore::KeyringSecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<std::shared_ptr<Latch>> KeyringSecretStore::awaitTurn()
{
    const std::shared_ptr<Latch> previous = std::exchange(m_lastTurn, std::make_shared<Latch>());
    const std::shared_ptr<Latch> mine = m_lastTurn;
    if (previous) {
        // Tasks are named before they are awaited: g++ 12 destroys a temporary of a co_await expression twice.
        auto ending = previous->wait();
        co_await std::move(ending);
    }
    co_return mine;
}

QCoro::Task<> KeyringSecretStore::run(QKeychain::Job &job)
{
    // The job answers on the keyring thread, and its answer is taken up on this one. Waiting for it keeps
    // the window responsive while the keyring asks the user to unlock it.
    Latch ended;
    QObject::connect(&job, &QKeychain::Job::finished, &ended, &Latch::release, Qt::QueuedConnection);
    job.moveToThread(keyringThread());
    QMetaObject::invokeMethod(&job, [&job] { job.start(); }, Qt::QueuedConnection);
    auto ending = ended.wait();
    co_await std::move(ending);
}

QCoro::Task<std::expected<StoredSecret, QString>> KeyringSecretStore::read(QString key)
{
    if (const auto waiting = m_waitingReads.find(key); waiting != m_waitingReads.end()) {
        const std::shared_ptr<SharedRead> shared = *waiting;
        auto answering = shared->answered.wait();
        co_await std::move(answering);
        // Copied first: g++ 12 moves from a member named in co_return, and the answer is shared.
        std::expected<StoredSecret, QString> answer = shared->answer;
        co_return answer;
    }
    const auto shared = std::make_shared<SharedRead>();
    m_waitingReads.insert(key, shared);
    auto waiting = awaitTurn();
    const std::shared_ptr<Latch> turn = co_await std::move(waiting);
    // Begun: a read asked for from now on needs a read of its own.
    if (m_waitingReads.value(key) == shared)
        m_waitingReads.remove(key);
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    auto running = run(*job);
    co_await std::move(running);
    turn->release();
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
    auto waiting = awaitTurn();
    const std::shared_ptr<Latch> turn = co_await std::move(waiting);
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setBinaryData(secret);
    auto running = run(*job);
    co_await std::move(running);
    turn->release();
    if (job->error() != QKeychain::NoError)
        co_return std::unexpected(QString::fromLatin1(KeyringText::unwritable));
    co_return {};
}

QCoro::Task<std::expected<void, QString>> KeyringSecretStore::remove(QString key)
{
    m_waitingReads.remove(key);
    auto waiting = awaitTurn();
    const std::shared_ptr<Latch> turn = co_await std::move(waiting);
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    auto running = run(*job);
    co_await std::move(running);
    turn->release();
    switch (job->error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        co_return {};
    default:
        co_return std::unexpected(QString::fromLatin1(KeyringText::unremovable));
    }
}
