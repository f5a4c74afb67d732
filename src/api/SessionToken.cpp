#include "api/SessionToken.h"

#include "core/BuildConfig.h"
#include "api/SecretStore.h"

#include <QStringDecoder>

SessionToken::SessionToken(SecretStore &store)
    : m_store(store)
{
}

QString SessionToken::keyringService()
{
    return QString::fromLatin1(BuildConfig::applicationId) + QLatin1StringView(".session");
}

QCoro::Task<std::expected<StoredToken, QString>> SessionToken::load()
{
    // Tasks are named before they are awaited: g++ 12 destroys a temporary of a co_await expression twice.
    auto reading = m_store.read(QString::fromLatin1(account));
    const std::expected<StoredSecret, QString> stored = co_await std::move(reading);
    if (!stored)
        co_return std::unexpected(stored.error());
    if (!stored->value)
        co_return StoredToken{};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString token = utf8.decode(*stored->value);
    if (utf8.hasError())
        co_return StoredToken{};
    co_return StoredToken{std::move(token)};
}

QCoro::Task<std::expected<void, QString>> SessionToken::save(QString token)
{
    SecretStore &store = m_store;
    // A removal that failed matters only when the write fails too, and that failure is reported.
    auto removing = store.remove(QString::fromLatin1(account));
    co_await std::move(removing);
    auto writing = store.write(QString::fromLatin1(account), token.toUtf8());
    co_return co_await std::move(writing);
}

QCoro::Task<std::expected<void, QString>> SessionToken::remove()
{
    auto removing = m_store.remove(QString::fromLatin1(account));
    co_return co_await std::move(removing);
}
