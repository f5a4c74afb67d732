// Where knowledge pages come from: a cloud connection, or a vault (a Markdown folder) on disk.
#pragma once

#include <QString>
#include <QUrl>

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

    bool operator==(const KnowledgeSource &) const = default;
};

size_t qHash(const KnowledgeSource &source, size_t seed = 0);
