/*
 * Hashes a source and converts it to and from its stored JSON, each time by the alternative its
 * variant holds.
 */
#include "knowledge/KnowledgeSource.h"

#include <QHash>

size_t qHash(const KnowledgeSource &source, size_t seed)
{
    // The 0 or 1 mixed in separates the two kinds. Hash only what operator== compares, so that
    // equal sources keep equal hashes.
    if (const auto *connection = std::get_if<KnowledgeSource::Connection>(&source.value))
        return qHashMulti(seed, 0, connection->id);
    return qHashMulti(seed, 1, std::get<KnowledgeSource::Vault>(source.value).folder);
}

std::optional<KnowledgeSource> KnowledgeSource::decode(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const bool isConnection = object.contains(QStringLiteral("connection"));
    const bool isVault = object.contains(QStringLiteral("vault"));
    // Equal flags mean both keys or neither, and both cases are refused.
    if (isConnection == isVault)
        return std::nullopt;
    const QJsonValue payload =
        object.value(isConnection ? QStringLiteral("connection") : QStringLiteral("vault")).toObject().value(QStringLiteral("_0"));
    if (!payload.isString())
        return std::nullopt;
    if (isConnection)
        return ofConnection(payload.toString());
    // Reads back the fully encoded form that encode() writes. An empty or invalid address gives
    // nothing, while a connection's id is taken as it stands.
    const QUrl url(payload.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return ofVault(url);
}

QJsonObject KnowledgeSource::encode() const
{
    const auto *connection = std::get_if<Connection>(&value);
    const QString payload = connection ? connection->id : std::get<Vault>(value).folder.toString(QUrl::FullyEncoded);
    return QJsonObject{{connection ? QStringLiteral("connection") : QStringLiteral("vault"),
                        QJsonObject{{QStringLiteral("_0"), payload}}}};
}

