#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <expected>
#include <optional>

// Secrets of the application in the user's keyring, by key. Reads fail silently (nothing to read);
// writes report failure in a sentence for the user.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    virtual QCoro::Task<std::expected<void, QString>> write(QString key, QByteArray secret) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};
