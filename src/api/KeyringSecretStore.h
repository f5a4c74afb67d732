#pragma once

#include "api/SecretStore.h"

#include <QHash>

#include <atomic>
#include <memory>

namespace QKeychain {
class Job;
}

// The desktop's keyring (Secret Service or KWallet) under one service name. Never falls back to a
// plain-text file.
//
// The keyring's jobs run one at a time on a thread of their own, in the order they were asked for, each as
// soon as the one before it has ended there, so that nothing of them waits for the main thread. Each read
// costs the keyring a search and a decryption: a read of a key asked for while an earlier read of it has
// not begun yet shares that read's answer, which is as recent as its own would be. The calls that a start
// sends at once each read the session token twice, and their reads one after another held back every
// request. A write or removal of the key in between gives the reads asked for after it a read of their own.
class KeyringSecretStore final : public SecretStore
{
public:
    explicit KeyringSecretStore(QString service);

    QCoro::Task<std::expected<StoredSecret, QString>> read(QString key) override;
    QCoro::Task<std::expected<void, QString>> write(QString key, QByteArray secret) override;
    QCoro::Task<std::expected<void, QString>> remove(QString key) override;

private:
    struct SharedRead;
    using WaitingReads = QHash<QString, std::shared_ptr<SharedRead>>;

    // Hands `job` to the keyring thread, behind every job handed over earlier; `begun` is set there once the
    // job begins.
    static void handOver(QKeychain::Job &job, std::shared_ptr<std::atomic_bool> begun = std::make_shared<std::atomic_bool>());

    QString m_service;
    // Shared with the reads that wait, which find it gone when the store went first.
    std::shared_ptr<WaitingReads> m_waitingReads = std::make_shared<WaitingReads>();
};
