// Read access to one vault: an Obsidian vault or any folder of Markdown notes on this computer.
// The reader is a plain value made on the vault's folder; it keeps nothing between calls and walks
// the disk afresh each time, unless it is handed a listing kept from before (see VaultListings). Every read stays inside the folder, follows no symbolic link, shows no
// hidden item (a name that starts with ".") and takes no file of more than 8 MiB.
//
// Every operation but the pure ones blocks on the disk: run it off the main thread. Each checks
// the token it was given between folders, files, notes and 64 KiB chunks. The reader only points at
// the token, which its caller keeps (in the awaiting coroutine's frame), so that no copy of it is
// ever dropped on a pool thread.
#pragma once

#include "core/Async.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <optional>

// One vault folder that the user added.
struct KnowledgeVault {
    QUrl url;
    // The folder holds a ".obsidian" folder.
    bool isObsidian = false;
    // The folder was gone, or was no folder, when it was last looked at.
    bool isMissing = false;

    bool operator==(const KnowledgeVault &) const = default;
};

// The page identifiers of a vault's notes ("note:" and the path) and folders ("folder:" and the
// path). An identifier travels through text that cannot hold a lone surrogate (protobuf strings,
// JSON, addresses), so a path that holds bytes outside UTF-8 is spelled in its bytes, percent-encoded,
// after "note-bytes:" or "folder-bytes:". Every other path keeps its plain identifier.
QString vaultNoteID(const QString &path);
QString vaultFolderID(const QString &path);
// The path an identifier of that kind names; none for another kind of identifier.
std::optional<QString> vaultNotePath(QStringView id);
std::optional<QString> vaultFolderPath(QStringView id);

struct VaultNote {
    // Relative to the vault's folder, pieces joined by "/", without a leading "/".
    QString path;
    std::optional<QDateTime> modifiedAt;

    // The page identifier of the note.
    QString id() const { return vaultNoteID(path); }
    bool operator==(const VaultNote &) const = default;
};

struct VaultProperty {
    QString name;
    // Several lines are joined by "\n".
    QString value;

    bool operator==(const VaultProperty &) const = default;
};

// One note made ready for display.
struct VaultPage {
    VaultNote note;
    // The body without its front matter, its wiki links rewritten into knowledge links.
    QString markdown;
    QList<VaultProperty> properties;
    // Without "#", each at most once ignoring case.
    QStringList tags;
    // The "obsidian://open" address that opens the note in Obsidian.
    QUrl originalURL;

    bool operator==(const VaultPage &) const = default;
};

struct VaultSearchResult {
    VaultNote note;
    // At most 240 characters; empty when only the note's name matched.
    QString snippet;

    bool operator==(const VaultSearchResult &) const = default;
};

struct VaultError {
    enum class Kind {
        missing,
        notFound,
        tooLarge,
        unreadable,
        noVaults,
        // The file system refused a listing or a read; `detail` says how.
        failed,
        cancelled,
    };
    VaultError(Kind kind = Kind::notFound, QString detail = {})
        : kind(kind)
        , detail(std::move(detail))
    {
    }

    Kind kind;
    QString detail;

    QString message() const;
    bool operator==(const VaultError &) const = default;
};

template<typename T>
using VaultResult = std::expected<T, VaultError>;

// A vault's notes and every regular file in it, both sorted as a file manager sorts names.
struct VaultListing {
    QList<VaultNote> notes;
    QStringList files;
};

// The body and the properties of a note whose front matter was taken apart.
struct VaultFrontMatter {
    QString body;
    QList<VaultProperty> properties;
};

// What rendering a note's text yields: the Markdown to show, its properties and its tags.
struct VaultRendering {
    QString markdown;
    QList<VaultProperty> properties;
    QStringList tags;
};

// A vault's file list made ready for resolving link targets: each lookup costs the same whatever the
// vault's size, where a scan of the list cost its length for every link of a note. Built once for
// each listing.
class VaultFileIndex
{
public:
    explicit VaultFileIndex(const QStringList &files = {});

    bool contains(const QString &path) const { return m_files.contains(path); }
    // The one file equal to either name ignoring case; nothing when no file is, or several are.
    std::optional<QString> equalIgnoringCase(const QString &name, const QString &other) const;
    // The one file equal to either name ignoring case or ending in "/" and either name, lower-cased.
    std::optional<QString> endingIn(const QString &name, const QString &other) const;

private:
    // The file of each key, or `several` when more than one file has that key.
    static constexpr qsizetype several = -1;
    static void add(QHash<QString, qsizetype> &keys, const QString &key, qsizetype file);
    // The one file that all of `found` name, given as indices or `several`, with -2 for none.
    std::optional<QString> theOne(std::initializer_list<qsizetype> found) const;

    QStringList m_list;
    QSet<QString> m_files;
    QHash<QString, qsizetype> m_folded;
    QHash<QString, qsizetype> m_endings;
};

// A listing with the index of its files: what pages are made from. It never changes once made, so
// that one walk can serve any thread.
struct IndexedVaultListing {
    explicit IndexedVaultListing(VaultListing walked)
        : listing(std::move(walked))
        , files(listing.files)
    {
    }

    VaultListing listing;
    VaultFileIndex files;
};

class VaultReader
{
public:
    static constexpr qint64 sizeLimit = 8'388'608;
    static constexpr qint64 chunkSize = 65'536;
    static constexpr int discoveryDepth = 3;
    static constexpr int searchLimit = 50;
    static constexpr int snippetLength = 240;

    // `root` is a folder path, as the user chose it.
    explicit VaultReader(QString root, const CancellationToken *token = nullptr);

    QString root() const { return m_root; }

    // Whether the folder is there and is an Obsidian vault. Never fails.
    static KnowledgeVault inspect(const QString &folder);
    // A vault folder's address: the directory URL of its path, ending in "/".
    static QUrl folderURL(const QString &path);

    // The vaults at or up to three levels below the root; the root itself when it holds none
    // but holds a note somewhere below.
    VaultResult<QList<KnowledgeVault>> discoverVaults() const;

    VaultResult<VaultListing> notes() const;

    // The bytes of the file at `relativePath`, under the rules above.
    VaultResult<QByteArray> read(const QString &relativePath) const;

    // Notes whose name or one of whose lines holds the query, at most 50, in listing order.
    VaultResult<QList<VaultSearchResult>> search(const QString &query) const;

    // The path of the file of `files` that a link target written in the note `notePath` names.
    static std::optional<QString> resolveTarget(const QString &target, const QString &notePath,
                                                const VaultFileIndex &files);

    // The file that a reference written in the note `notePath` names (images, relative links): in a
    // listing walked now, or in `listing`, walked before. Fails when the note is not listed.
    VaultResult<std::optional<QString>> resolveReference(const QString &notePath, const QString &reference) const;
    static VaultResult<std::optional<QString>> resolveReference(const QString &notePath, const QString &reference,
                                                                const IndexedVaultListing &listing);

    VaultResult<QByteArray> imageData(const QString &relativePath) const;

    // The note at `relativePath` as a page: of a listing walked now, or of `listing`, walked before.
    VaultResult<VaultPage> page(const QString &relativePath) const;
    VaultResult<VaultPage> page(const QString &relativePath, const IndexedVaultListing &listing) const;

    // The pure steps of making a page, open for the tools and tests that work on text. Rendering
    // gives nothing once the token is cancelled.
    static std::optional<VaultRendering> render(const QString &text, const QString &notePath,
                                                const VaultFileIndex &files, const CancellationToken *token = nullptr);
    static VaultFrontMatter frontMatter(const QString &text);
    static QStringList tagList(const QString &value);
    static bool isTag(const QString &text);
    static QUrl obsidianLink(const QString &filePath);
    static bool isImagePath(const QString &path);
    static bool isNotePath(const QString &path);

    // A file name's bytes as text and back, losing nothing: UTF-8 is decoded, and each byte that is
    // not part of UTF-8 stands as the lone surrogate U+DC80 to U+DCFF, which no decoded name holds.
    // Two names that differ in their bytes so differ as texts, and each opens as listed.
    static QString nameOf(QByteArrayView bytes);
    static QByteArray bytesOf(QStringView name);
    // Such a name as it is shown, decoded from its bytes as every listing of files decodes a name:
    // each byte that is not part of UTF-8 becomes U+FFFD.
    static QString shownName(QStringView name) { return QString::fromUtf8(bytesOf(name)); }

private:
    bool cancelled() const { return m_token && m_token->isCancelled(); }
    // The root with its symbolic links resolved, which listing and reading both go through; empty
    // when it is gone.
    QString resolvedRoot() const;
    VaultResult<QList<KnowledgeVault>> findVaults(const QString &folder, int depth) const;

    QString m_root;
    const CancellationToken *m_token;
};

// Compares names as a file manager sorts them: ignoring case, runs of digits by their value, and
// under the user's language, or English where the user's locale is "C".
int compareNaturally(const QString &left, const QString &right);
