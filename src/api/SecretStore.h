#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <expected>
#include <optional>

namespace KeyringText {
inline constexpr auto unreadable =
    "Mirelo could not read your sign-in from the system keyring. Unlock the keyring, then try again.";
inline constexpr auto unwritable =
    "Mirelo could not keep your sign-in in the system keyring. Unlock the keyring, then try again.";
inline constexpr auto unremovable =
    "Mirelo could not remove your sign-in from the system keyring. Unlock the keyring, then try again.";
} // namespace KeyringText

// What a read found: nothing when no secret is stored under the key. (A wrapper rather than a bare
// std::optional: libstdc++ 12 cannot await a std::expected of a std::optional.)
struct StoredSecret
{
    std::optional<QByteArray> value;
};

// Secrets of the application in the user's keyring, by key. A read tells "nothing stored" apart from a
// keyring that could not be read (locked, access refused, no keyring service): only the first means the
// user is signed out. Failures carry a sentence for the user.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<std::expected<StoredSecret, QString>> read(QString key) = 0;
    virtual QCoro::Task<std::expected<void, QString>> write(QString key, QByteArray secret) = 0;
    // Succeeds also when nothing is stored under the key.
    virtual QCoro::Task<std::expected<void, QString>> remove(QString key) = 0;
};
