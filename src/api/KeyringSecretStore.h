#pragma once

#include "api/SecretStore.h"

// The desktop's keyring (Secret Service or KWallet) under one service name. Never falls back to a
// plain-text file.
class KeyringSecretStore final : public SecretStore
{
public:
    explicit KeyringSecretStore(QString service);

    QCoro::Task<std::expected<StoredSecret, QString>> read(QString key) override;
    QCoro::Task<std::expected<void, QString>> write(QString key, QByteArray secret) override;
    QCoro::Task<std::expected<void, QString>> remove(QString key) override;

private:
    QString m_service;
};
