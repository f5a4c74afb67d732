#pragma once

#include "api/SecretStore.h"

#include <QMap>

// The keyring for tests: items in memory, writes that fail on demand.
class MemorySecretStore final : public SecretStore
{
public:
    QMap<QString, QByteArray> items;
    bool failWrites = false;

    QCoro::Task<std::optional<QByteArray>> read(QString key) override
    {
        if (!items.contains(key))
            co_return std::nullopt;
        co_return items.value(key);
    }

    QCoro::Task<std::expected<void, QString>> write(QString key, QByteArray secret) override
    {
        if (failWrites)
            co_return std::unexpected(QStringLiteral("The keyring is locked."));
        items.insert(key, secret);
        co_return {};
    }

    QCoro::Task<> remove(QString key) override
    {
        items.remove(key);
        co_return;
    }
};
