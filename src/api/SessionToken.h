#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <expected>
#include <optional>

class SecretStore;

struct StoredToken
{
    std::optional<QString> value;
};

// The session token that a completed sign-in yields, kept in the keyring across launches. The account
// store is its only user.
class SessionToken
{
public:
    static constexpr auto account = "mirelo-session";

    explicit SessionToken(SecretStore &store);

    // The keyring service of the token: the application id followed by ".session".
    static QString keyringService();

    // The stored token; nothing in it when no token is stored or it is not UTF-8. A sentence for the user
    // when the keyring could not be read, which must not pass for being signed out.
    QCoro::Task<std::expected<StoredToken, QString>> load();
    // Replaces any stored token. A failed write leaves no token behind and says so.
    QCoro::Task<std::expected<void, QString>> save(QString token);
    // Succeeds also when no token is stored; a keyring that refused says so.
    QCoro::Task<std::expected<void, QString>> remove();

private:
    SecretStore &m_store;
};
