#pragma once

#include "api/SecretStore.h"

#include <QHash>

#include <memory>

class Latch;

namespace QKeychain {
class Job;
}

// The desktop's keyring (Secret Service or KWallet) under one service name. Never falls back to a
// plain-text file.
//
// The keyring's jobs run one at a time on a thread of their own, so that nothing of them waits for the main
// thread. Each read costs the keyring a search and a decryption: a read of a key asked for while an earlier
// read of it still waits for its turn shares that read's answer, which is as recent as its own would be.
// The calls that a start sends at once each read the session token twice, and their reads one after
// another held back every request. A write or removal of the key in between gives the reads asked for
// after it a read of their own.
class KeyringSecretStore final : public SecretStore
{
public:
    explicit KeyringSecretStore(QString service);

    QCoro::Task<std::expected<StoredSecret, QString>> read(QString key) override;
    QCoro::Task<std::expected<void, QString>> write(QString key, QByteArray secret) override;
    QCoro::Task<std::expected<void, QString>> remove(QString key) override;

private:
    struct SharedRead;

    // Waits until every job asked for earlier has ended; the returned latch is released once this one has.
    QCoro::Task<std::shared_ptr<Latch>> awaitTurn();
    // Starts `job` on the keyring thread and waits for it to end.
    QCoro::Task<> run(QKeychain::Job &job);

    QString m_service;
    std::shared_ptr<Latch> m_lastTurn;
    QHash<QString, std::shared_ptr<SharedRead>> m_waitingReads;
};
