#pragma once

#include "api/SecretStore.h"
#include "core/Async.h"

#include <QMap>
#include <QPointer>

// The keyring for tests: items in memory, reads, writes and removals that fail on demand as a locked
// keyring does, and reads that answer only once a latch is released, as a slow keyring does.
class MemorySecretStore final : public SecretStore
{
public:
    QMap<QString, QByteArray> items;
    bool failReads = false;
    bool failWrites = false;
    bool failRemovals = false;
    QPointer<Latch> readsWaitFor;
    // Reads asked for, answered or not.
    int reads = 0;

    QCoro::Task<std::expected<StoredSecret, QString>> read(QString key) override
    {
        ++reads;
        if (const QPointer<Latch> latch = readsWaitFor; latch && !latch->isReleased())
            co_await latch->wait();
        if (failReads)
            co_return std::unexpected(QString::fromLatin1(KeyringText::unreadable));
        if (!items.contains(key))
            co_return StoredSecret{};
        co_return StoredSecret{items.value(key)};
    }

    QCoro::Task<std::expected<void, QString>> write(QString key, QByteArray secret) override
    {
        if (failWrites)
            co_return std::unexpected(QStringLiteral("The keyring is locked."));
        items.insert(key, secret);
        co_return {};
    }

    QCoro::Task<std::expected<void, QString>> remove(QString key) override
    {
        if (failRemovals)
            co_return std::unexpected(QString::fromLatin1(KeyringText::unremovable));
        items.remove(key);
        co_return {};
    }
};
