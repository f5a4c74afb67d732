#pragma once

#include "api/SecretStore.h"

#include <QMap>

// The keyring for tests: items in memory, reads, writes and removals that fail on demand as a locked
// keyring does.
class MemorySecretStore final : public SecretStore
{
public:
    QMap<QString, QByteArray> items;
    bool failReads = false;
    bool failWrites = false;
    bool failRemovals = false;

    QCoro::Task<std::expected<StoredSecret, QString>> read(QString key) override
    {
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
