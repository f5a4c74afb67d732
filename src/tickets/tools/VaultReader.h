// Reads one note of a local vault (a folder of Markdown notes) for an agent, which names it by a path
// it may have made up: the read never leaves the vault's folder, follows no symbolic link on the way,
// shows no hidden file or folder, and takes only a regular file of at most 8 MiB.
#pragma once

#include <QString>
#include <QUrl>

#include <expected>

// A folder of notes the developer keeps on this computer.
struct KnowledgeVault {
    QUrl url;
    bool isObsidian = false;
    // The folder is gone.
    bool isMissing = false;

    bool operator==(const KnowledgeVault &) const = default;
};

struct VaultNote {
    // Relative to the vault's folder.
    QString path;

    bool operator==(const VaultNote &) const = default;
};

struct VaultPage {
    VaultNote note;
    QString markdown;

    bool operator==(const VaultPage &) const = default;
};

struct VaultError {
    enum class Kind {
        // The vault's folder cannot be opened.
        missing,
        // No readable note there: nothing, a folder, a link, a hidden item or a path leaving the vault.
        notFound,
        tooLarge,
        unreadable,
    };
    Kind kind = Kind::notFound;

    QString message() const;
    bool operator==(const VaultError &) const = default;
};

class VaultReader
{
public:
    static constexpr qint64 maximumNoteSize = 8 * 1024 * 1024;

    explicit VaultReader(QString root)
        : m_root(std::move(root))
    {
    }

    // Blocks on the file system: call it off the main thread.
    std::expected<VaultPage, VaultError> page(const QString &relativePath) const;

private:
    QString m_root;
};
