#include "api/KeyringSecretStore.h"

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

namespace {

template<class Job>
std::unique_ptr<Job> makeJob(const QString &service, const QString &key)
{
    auto job = std::make_unique<Job>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

template<class Job>
QCoro::Task<> run(Job &job)
{
    // The job answers from the event loop; waiting for its signal keeps the window responsive while the
    // keyring asks the user to unlock it.
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
}

} // namespace

KeyringSecretStore::KeyringSecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<std::expected<StoredSecret, QString>> KeyringSecretStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(*job);
    switch (job->error()) {
    case QKeychain::NoError:
        co_return StoredSecret{job->binaryData()};
    case QKeychain::EntryNotFound:
        co_return StoredSecret{};
    default:
        co_return std::unexpected(QString::fromLatin1(KeyringText::unreadable));
    }
}

QCoro::Task<std::expected<void, QString>> KeyringSecretStore::write(QString key, QByteArray secret)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setBinaryData(secret);
    co_await run(*job);
    if (job->error() != QKeychain::NoError)
        co_return std::unexpected(QString::fromLatin1(KeyringText::unwritable));
    co_return {};
}

QCoro::Task<std::expected<void, QString>> KeyringSecretStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(*job);
    switch (job->error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        co_return {};
    default:
        co_return std::unexpected(QString::fromLatin1(KeyringText::unremovable));
    }
}
