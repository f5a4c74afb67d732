// Where knowledge pages come from: a cloud connection, or a vault (a Markdown folder) on disk.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

struct KnowledgeSource {
    struct Connection {
        QString id;
        bool operator==(const Connection &) const = default;
    };
    struct Vault {
        QUrl folder;
        bool operator==(const Vault &) const = default;
    };

    std::variant<Connection, Vault> value;

    template<class T>
    bool is() const { return std::holds_alternative<T>(value); }

    static KnowledgeSource ofConnection(const QString &id) { return {Connection{id}}; }
    static KnowledgeSource ofVault(const QUrl &folder) { return {Vault{folder}}; }

    // Stored as {"connection": {"_0": id}} or {"vault": {"_0": url}}; nothing for any other shape.
    static std::optional<KnowledgeSource> decode(const QJsonValue &value);
    QJsonObject encode() const;

    bool operator==(const KnowledgeSource &) const = default;
};

size_t qHash(const KnowledgeSource &source, size_t seed = 0);
