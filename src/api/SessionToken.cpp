#include "api/SessionToken.h"

#include "api/BuildConfig.h"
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

QCoro::Task<std::optional<QString>> SessionToken::load()
{
    const std::optional<QByteArray> bytes = co_await m_store.read(QString::fromLatin1(account));
    if (!bytes)
        co_return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString token = utf8.decode(*bytes);
    if (utf8.hasError())
        co_return std::nullopt;
    co_return token;
}

QCoro::Task<std::expected<void, QString>> SessionToken::save(QString token)
{
    SecretStore &store = m_store;
    co_await store.remove(QString::fromLatin1(account));
    co_return co_await store.write(QString::fromLatin1(account), token.toUtf8());
}

QCoro::Task<> SessionToken::remove()
{
    co_await m_store.remove(QString::fromLatin1(account));
}
