/*
 * Finds Obsidian vaults and plain folders of Markdown, lists their files in natural order, reads
 * single files, searches the notes and resolves link targets. Listing and reading start from the
 * root's canonical path and go down one folder at a time through open descriptors, so that links
 * below the root are not entered. Paths travel as strings relative to the root; nameOf and bytesOf
 * carry file names that are not valid UTF-8 through those strings. Searching, building a page and
 * resolving a reference all rest on a listing, which is indexed once and can be shared between
 * calls. Failures come back as VaultError values, and a cancelled token is reported as a failure
 * of its own.
 */
#include "knowledge/VaultReader.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor it holds, whichever way a walk or a read leaves.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    // A copy would close the same descriptor a second time, perhaps after the system had given its
    // number to another file.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(-1); }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    // The old descriptor is closed before the new one is taken, so `fd` must not be the one
    // already held. Passing -1 only closes.
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// A folder deeper than this is not entered: no vault is, and it keeps the descriptors that a walk
// holds open (one a level) bounded.
constexpr int maximumFolderDepth = 128;

VaultError failure(VaultError::Kind kind, QString detail = {})
{
    return VaultError{kind, std::move(detail)};
}

// The error number is passed in rather than read from errno here, because a close made while
// cleaning up can change errno first. The system's text comes in the locale's encoding.
VaultError systemFailure(int error)
{
    return failure(VaultError::Kind::failed, QString::fromLocal8Bit(std::strerror(error)));
}

bool isHiddenName(const QByteArray &name)
{
    return name.startsWith('.');
}

// The lower-cased extension, or an empty string when there is none. The dot must lie beyond the
// first character of the last piece: "Notes/A.MD" gives "md", while "a.b/c" (dot before the slash)
// and "a/.md" (dot at 2, slash at 1) give nothing.
QString extensionOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash + 1 ? path.mid(dot + 1).toLower() : QString();
}

// One entry of a folder, read without following it.
struct FolderEntry {
    QByteArray name;
    // Only `st_mode` is certain to be filled; see readFolder for when the rest is.
    struct stat status {};
};

// Decides on the raw bytes which entries need their time read. It must agree with the extension
// test in walk, or a listed note would carry a zeroed time and so no modification date.
bool isNoteName(const QByteArray &name)
{
    return name.size() > 3 && name.right(3).toLower() == ".md";
}

// The kind of entry that the folder's listing tells, as a file mode; 0 when it does not tell.
mode_t modeOfType(unsigned char type)
{
    switch (type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    default: return 0;
    }
}

// The entries of the folder open at `fd`, hidden ones left out. The descriptor stays open. A note's
// status is read in full, for its time; other entries whose kind the listing tells carry the kind alone.
VaultResult<QList<FolderEntry>> readFolder(int fd)
{
    // The directory stream takes over the descriptor it is given and closedir closes it, so a
    // duplicate is handed over. Both share one read position, which is why the stream is rewound
    // before the first entry is read.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::unexpected(systemFailure(errno));
    DIR *folder = ::fdopendir(copy);
    if (!folder) {
        const int error = errno;
        ::close(copy);
        return std::unexpected(systemFailure(error));
    }
    ::rewinddir(folder);
    QList<FolderEntry> entries;
    // A null from readdir means either the end or a failure, and errno alone tells them apart. It
    // is cleared here and again after an entry is handled, since the calls made for that entry can
    // set it.
    errno = 0;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (isHiddenName(name))
            continue;
        FolderEntry item{name, {}};
        item.status.st_mode = modeOfType(entry->d_type);
        // A file "a.png" listed as regular needs no further call. "a.md" does, for its time, and
        // so does an entry whose kind the listing left open.
        const bool known = item.status.st_mode != 0 && !(S_ISREG(item.status.st_mode) && isNoteName(name));
        // The status is that of a link itself, not of what it points to, so a link counts neither
        // as a file nor as a folder further on.
        if (!known && ::fstatat(fd, entry->d_name, &item.status, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            ::closedir(folder);
            return std::unexpected(systemFailure(error));
        }
        entries.append(std::move(item));
        errno = 0;
    }
    // Taken before closedir, which may overwrite errno.
    const int error = errno;
    ::closedir(folder);
    if (error != 0)
        return std::unexpected(systemFailure(error));
    return entries;
}

// Whole milliseconds since the epoch: 12 s and 345,678,901 ns give 12345. Zero or less counts as
// no known time, which also covers a status whose time was never filled.
std::optional<QDateTime> modificationOf(const struct stat &status)
{
    const qint64 milliseconds = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
    if (milliseconds <= 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

// Every regular file below the folder open at `fd`, entering folders but never links.
std::optional<VaultError> walk(int fd, const QString &prefix, int depth, const CancellationToken *token,
                               VaultListing &listing)
{
    // The entries are held in memory and the directory stream is closed before any subfolder is
    // entered, so that one descriptor a level is all that the recursion keeps open.
    auto entries = readFolder(fd);
    if (!entries)
        return entries.error();
    for (const FolderEntry &entry : *entries) {
        if (token && token->isCancelled())
            return failure(VaultError::Kind::cancelled);
        // The prefix is empty at the root and otherwise ends in a slash, so the path is relative
        // to the folder where the walk began.
        const QString path = prefix + VaultReader::nameOf(entry.name);
        if (S_ISREG(entry.status.st_mode)) {
            listing.files.append(path);
            if (extensionOf(path) == QLatin1String("md"))
                listing.notes.append(VaultNote{path, modificationOf(entry.status)});
        } else if (S_ISDIR(entry.status.st_mode) && depth < maximumFolderDepth) {
            // The listing called this a folder, but it may have been replaced since. With these
            // flags the open fails if a link or a file now stands there, and the walk ends with
            // that error.
            Descriptor child(::openat(fd, entry.name.constData(),
                                      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
            if (!child.isValid())
                return systemFailure(errno);
            // An error below ends the whole walk and leaves `listing` partly filled, so the caller
            // must discard it.
            if (auto error = walk(child.get(), path + QLatin1Char('/'), depth + 1, token, listing))
                return error;
        }
    }
    return std::nullopt;
}

// A character that ends a line.
bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The first line of `text` that holds `wanted` (which holds no line break), ignoring case: the line of
// its first occurrence, found without splitting the text.
std::optional<QString> lineHolding(const QString &text, const QString &wanted)
{
    // In "one\nTwo words\nthree", "two" is found at 4. The start stays at 4, after the break at 3,
    // and the end moves from 7 to the break at 13, which gives "Two words".
    const qsizetype found = text.indexOf(wanted, 0, Qt::CaseInsensitive);
    if (found < 0)
        return std::nullopt;
    qsizetype start = found;
    while (start > 0 && !isLineBreak(text.at(start - 1).unicode()))
        --start;
    qsizetype end = found + wanted.size();
    while (end < text.size() && !isLineBreak(text.at(end).unicode()))
        ++end;
    return text.mid(start, end - start);
}

// Counts graphemes rather than code units, so that a cut does not split a letter from its accent
// or an emoji in two. Running past the end leaves the finder at -1, which means that the text is
// shorter than `count` and is returned whole.
QString firstCharacters(const QString &text, int count)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (taken < count && graphemes.toNextBoundary() != -1)
        ++taken;
    return graphemes.position() == -1 ? text : text.left(graphemes.position());
}

std::optional<QString> decodedUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error, instead of one kept for
    // a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is assigned to the QString, so hasError tells something
    // only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QCollator makeNaturalCollator()
{
    // Under the "C" locale the collator would compare code units, so that "Note 10" came before
    // "Note 2"; a file manager sorts by the language's rules whatever the locale is called.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    // Runs of digits compare as numbers, and case is ignored below. Names can therefore tie
    // without being equal, and both users of the collator break such ties themselves.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

namespace {

// A collator is not safe to share between threads; each thread keeps its own.
const QCollator &naturalCollator()
{
    // Built at a thread's first use and kept for that thread's life, with the locale found at that
    // moment.
    thread_local const QCollator collator = makeNaturalCollator();
    return collator;
}

// Sorts as compareNaturally does, making each name's collation key once rather than at every comparison.
template<typename T, typename Name>
void sortNaturally(QList<T> &items, Name name)
{
    const QCollator &collator = naturalCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(items.size()));
    for (const T &item : std::as_const(items))
        keys.push_back(collator.sortKey(name(item)));
    // Indexes are sorted instead of the items, so that each key stays beside the item it was made
    // from.
    std::vector<qsizetype> order(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        order[size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int compared = keys[size_t(a)].compare(keys[size_t(b)]);
        // Names that the collator holds equal, such as "a.md" and "A.md", fall back to a plain
        // comparison. Without it their order would depend on the order in which the file system
        // listed them.
        return (compared != 0 ? compared : QString::compare(name(items[a]), name(items[b]))) < 0;
    });
    QList<T> sorted;
    sorted.reserve(items.size());
    // Each index occurs once in `order`, so no item is moved from twice.
    for (const qsizetype index : order)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

} // namespace

// Zero comes back only for identical strings, because ties of the collator are settled by a plain
// comparison.
int compareNaturally(const QString &left, const QString &right)
{
    const int order = naturalCollator().compare(left, right);
    return order != 0 ? order : QString::compare(left, right);
}

QString VaultError::message() const
{
    switch (kind) {
    case Kind::missing:
        return QStringLiteral("This vault was moved or deleted.");
    case Kind::notFound:
        return QStringLiteral("This note or attachment no longer exists in the vault.");
    case Kind::tooLarge:
        return QStringLiteral("This file is too large for the reader. Open it in Obsidian.");
    case Kind::unreadable:
        return QStringLiteral("Mirelo cannot read this Markdown file.");
    case Kind::noVaults:
        return QStringLiteral("This folder holds no Obsidian vault or Markdown files. Choose a vault, or a folder "
                              "that holds vaults up to three levels down.");
    case Kind::failed:
        // The detail is the system's own text from systemFailure and completes the sentence. The
        // other kinds ignore it.
        return detail.isEmpty() ? QStringLiteral("Mirelo cannot read this vault.")
                                : QStringLiteral("Mirelo cannot read this vault: %1.").arg(detail);
    case Kind::cancelled:
        return QStringLiteral("The vault was not read to the end.");
    }
    return QStringLiteral("Mirelo cannot read this vault.");
}

// The token is kept as a pointer and polled during later calls, so it must outlive the reader.
VaultReader::VaultReader(QString root, const CancellationToken *token)
    : m_root(std::move(root))
    , m_token(token)
{
}

QUrl VaultReader::folderURL(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    // cleanPath drops a trailing slash except from the file system's root, so one is added only
    // where it lacks. "/a/b" and "/a//b/" thus give the same URL.
    return QUrl::fromLocalFile(clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/'));
}

// Both checks follow links, so a link to a folder counts as present. A path that names a file
// counts as missing.
KnowledgeVault VaultReader::inspect(const QString &folder)
{
    return KnowledgeVault{
        .url = folderURL(folder),
        .isObsidian = QFileInfo(folder + QStringLiteral("/.obsidian")).isDir(),
        .isMissing = !QFileInfo(folder).isDir(),
    };
}

VaultResult<QList<KnowledgeVault>> VaultReader::discoverVaults() const
{
    // The canonical path is empty when nothing exists there, and otherwise has its links resolved.
    const QString folder = QFileInfo(m_root).canonicalFilePath();
    if (folder.isEmpty() || inspect(folder).isMissing)
        return std::unexpected(failure(VaultError::Kind::missing));
    auto vaults = findVaults(folder, discoveryDepth);
    // An error or at least one vault is the final answer. Only a search that succeeded and found
    // nothing goes on to try the folder as a plain one.
    if (!vaults || !vaults->isEmpty())
        return vaults;
    // The folder itself is offered when any note lies below it. Errors, cancellation included, are
    // passed on, so noVaults means that a complete listing held no note.
    const auto listing = VaultReader(folder, m_token).notes();
    if (!listing)
        return std::unexpected(listing.error());
    if (listing->notes.isEmpty())
        return std::unexpected(failure(VaultError::Kind::noVaults));
    KnowledgeVault plain = inspect(folder);
    return QList<KnowledgeVault>{plain};
}

// Searches depth first and does not look inside a vault for others. The folder is tested before
// the depth, so with a depth of 1 its direct subfolders are still tested, but not opened.
VaultResult<QList<KnowledgeVault>> VaultReader::findVaults(const QString &folder, int depth) const
{
    if (cancelled())
        return std::unexpected(failure(VaultError::Kind::cancelled));
    const QString standardized = QDir::cleanPath(folder);
    const KnowledgeVault vault = inspect(standardized);
    if (vault.isObsidian)
        return QList<KnowledgeVault>{vault};
    if (depth <= 0)
        return QList<KnowledgeVault>{};

    Descriptor fd(::open(bytesOf(standardized).constData(),
                         O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid())
        return std::unexpected(systemFailure(errno));
    auto entries = readFolder(fd.get());
    if (!entries)
        return std::unexpected(entries.error());
    // Sorting each level before going down puts the found vaults in natural order without a sort
    // at the end.
    std::sort(entries->begin(), entries->end(), [](const FolderEntry &a, const FolderEntry &b) {
        return compareNaturally(VaultReader::nameOf(a.name), VaultReader::nameOf(b.name)) < 0;
    });
    QList<KnowledgeVault> found;
    for (const FolderEntry &entry : *entries) {
        // Hidden folders never reach this loop, and links are not folders here, so the descent
        // cannot run in a circle.
        if (!S_ISDIR(entry.status.st_mode) || entry.name == "node_modules")
            continue;
        // Below the file system's root this makes a doubled slash, which cleanPath removes in the
        // next call. An error in one subfolder ends the whole search.
        auto below = findVaults(standardized + QLatin1Char('/') + nameOf(entry.name), depth - 1);
        if (!below)
            return below;
        found.append(*below);
    }
    return found;
}

// Resolved anew at each call, so a root that is a link is followed to wherever it points at that
// time. Empty when the root does not exist.
QString VaultReader::resolvedRoot() const
{
    return QFileInfo(m_root).canonicalFilePath();
}

VaultResult<VaultListing> VaultReader::notes() const
{
    const QString folder = resolvedRoot();
    if (folder.isEmpty() || inspect(folder).isMissing)
        return std::unexpected(failure(VaultError::Kind::missing));
    Descriptor fd(::open(bytesOf(folder).constData(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid())
        return std::unexpected(failure(VaultError::Kind::unreadable));
    VaultListing listing;
    if (auto error = walk(fd.get(), QString(), 0, m_token, listing))
        return std::unexpected(*error);
    // The walk appends in the file system's order. Both lists are sorted by whole path here, and
    // search relies on that order for which results come first.
    sortNaturally(listing.files, [](const QString &file) -> const QString & { return file; });
    sortNaturally(listing.notes, [](const VaultNote &note) -> const QString & { return note.path; });
    return listing;
}

VaultResult<QByteArray> VaultReader::read(const QString &relativePath) const
{
    using Kind = VaultError::Kind;
    const QStringList pieces = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Refusing pieces that start with a dot rules out "..", so the path cannot climb above the
    // root, and also hidden files, which no listing holds. A null character would end the name
    // early in the system call. All of these answer as if the file did not exist.
    const bool refused = pieces.isEmpty() || relativePath.startsWith(QLatin1Char('/'))
        || relativePath.contains(QChar(0)) || std::ranges::any_of(pieces, [](const QString &piece) {
               return piece.startsWith(QLatin1Char('.'));
           });
    if (refused)
        return std::unexpected(failure(Kind::notFound));
    if (cancelled())
        return std::unexpected(failure(Kind::cancelled));

    // The root is opened as the listing resolved it, so that a vault whose folder became a link
    // reads the notes it lists; no link below the root is followed.
    const QString root = resolvedRoot();
    if (root.isEmpty())
        return std::unexpected(failure(Kind::missing));
    Descriptor current(::open(bytesOf(root).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!current.isValid())
        return std::unexpected(failure(Kind::missing));
    // O_NOFOLLOW guards only the last piece of the path given to an open. Opening one piece at a
    // time, each relative to the folder opened before, extends it to the folders in between.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (cancelled())
            return std::unexpected(failure(Kind::cancelled));
        const bool last = i + 1 == pieces.size();
        // Non-blocking, so that a pipe put where a note was expected cannot hold the read.
        const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
        const int next = ::openat(current.get(), bytesOf(pieces[i]).constData(), flags);
        if (next < 0)
            return std::unexpected(failure(Kind::notFound));
        // Closes the parent only now that the child has been opened relative to it.
        current.reset(next);
        struct stat status {};
        if (::fstat(current.get(), &status) != 0)
            return std::unexpected(failure(Kind::notFound));
        // The kind is checked on the open descriptor, not on the name, so what was checked is what
        // gets read, even if the name is given to another file meanwhile.
        if (last && !S_ISREG(status.st_mode))
            return std::unexpected(failure(Kind::notFound));
    }

    // The file may grow while it is read: it is read to its end, but never past the limit.
    QByteArray bytes;
    while (true) {
        if (cancelled())
            return std::unexpected(failure(Kind::cancelled));
        // One byte past the limit may be read, which tells a full file from a larger one. With a
        // limit of 10 and chunks of 4, a file of 11 bytes is read as 4, 4 and 3 and refused; one
        // of 10 is read as 4, 4 and 2, and a last request for 1 byte finds the end. The request is
        // never 0, so a count of 0 does mean the end.
        const qint64 wanted = std::min(sizeLimit + 1 - bytes.size(), chunkSize);
        const qsizetype held = bytes.size();
        bytes.resize(held + wanted);
        const ssize_t count = ::read(current.get(), bytes.data() + held, size_t(wanted));
        if (count < 0) {
            const int error = errno;
            if (error == EINTR) {
                // An interrupted read delivered nothing, so the growth is undone before the next
                // try, which checks for cancellation first.
                bytes.resize(held);
                continue;
            }
            return std::unexpected(systemFailure(error));
        }
        // Cuts off the part of the chunk that the read did not fill.
        bytes.resize(held + count);
        if (count == 0)
            break;
        if (bytes.size() > sizeLimit)
            return std::unexpected(failure(Kind::tooLarge));
    }
    return bytes;
}

VaultResult<QList<VaultSearchResult>> VaultReader::search(const QString &query) const
{
    const QString wanted = query.trimmed();
    if (wanted.isEmpty())
        return QList<VaultSearchResult>{};
    const auto listing = notes();
    if (!listing)
        return std::unexpected(listing.error());
    // A query that spans lines is in no single line: only names can match it.
    const bool canHoldALine = std::ranges::none_of(wanted, [](QChar c) { return isLineBreak(c.unicode()); });
    // Runs on several pool threads at once, so it only reads what it captures. A cancelled call
    // returns the same empty value as a note without a match; the check after the batch tells the
    // two apart.
    const auto matchOf = [this, &wanted, canHoldALine](const VaultNote &note) -> std::optional<VaultSearchResult> {
        if (cancelled())
            return std::nullopt;
        QString name = note.path.section(QLatin1Char('/'), -1);
        // Cuts the extension alone: "Plan.v2.md" has 10 characters and its last dot at 7, so 3 go
        // and "Plan.v2" is left. Listed notes have such a dot.
        name.chop(name.size() - name.lastIndexOf(QLatin1Char('.')));
        const bool nameMatches = name.contains(wanted, Qt::CaseInsensitive);
        std::optional<QString> hit;
        if (canHoldALine) {
            // A note that is too large, gone or not valid UTF-8 does not fail the search; it can
            // still match by its name.
            if (const auto bytes = read(note.path)) {
                if (const auto text = decodedUtf8(*bytes))
                    hit = lineHolding(*text, wanted);
            }
        }
        if (!hit && !nameMatches)
            return std::nullopt;
        // The snippet stays empty when only the name matched.
        return VaultSearchResult{note, hit ? firstCharacters(hit->trimmed(), snippetLength) : QString()};
    };
    // The notes are read a batch at a time on the thread pool and taken in listing order, so that a
    // search stops soon after its fiftieth result.
    constexpr qsizetype batch = 256;
    QList<VaultSearchResult> results;
    for (qsizetype from = 0; from < listing->notes.size(); from += batch) {
        if (cancelled())
            return std::unexpected(failure(VaultError::Kind::cancelled));
        // The results keep the order of the input whichever thread finishes first. With 600 notes
        // the batches start at 0, 256 and 512, and the last holds 88.
        const QList<std::optional<VaultSearchResult>> matched =
            QtConcurrent::blockingMapped<QList<std::optional<VaultSearchResult>>>(listing->notes.mid(from, batch), matchOf);
        // Must come before the results are used, since a cancelled batch looks like one with fewer
        // matches.
        if (cancelled())
            return std::unexpected(failure(VaultError::Kind::cancelled));
        for (const std::optional<VaultSearchResult> &match : matched) {
            if (!match)
                continue;
            results.append(*match);
            if (results.size() == searchLimit)
                return results;
        }
    }
    return results;
}

// Tries the exact path, then the path with ".md", then both ignoring case, and last, for targets
// not tied to a place, files whose path ends in the target. A target that fits several files
// equally stays unresolved.
std::optional<QString> VaultReader::resolveTarget(const QString &target, const QString &notePath,
                                                  const VaultFileIndex &files)
{
    // An empty target means the note itself.
    if (target.isEmpty())
        return files.contains(notePath) ? std::optional(notePath) : std::nullopt;

    QString candidate = target;
    bool isExplicit = target.startsWith(QLatin1Char('/'));
    if (target.startsWith(QStringLiteral("./")) || target.startsWith(QStringLiteral("../"))) {
        const qsizetype slash = notePath.lastIndexOf(QLatin1Char('/'));
        // From the note "a/b/n.md", "../x" becomes "a/b/../x", which the loop below reduces to
        // "a/x". A target that starts with a slash needs no prefix, as paths are relative to the
        // root.
        candidate = (slash >= 0 ? notePath.left(slash + 1) : QString()) + target;
        isExplicit = true;
    }
    QStringList kept;
    for (const QString &piece : candidate.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            // The target climbs above the vault.
            if (kept.isEmpty())
                return std::nullopt;
            kept.removeLast();
            continue;
        }
        if (piece.startsWith(QLatin1Char('.')))
            return std::nullopt;
        kept.append(piece);
    }
    const QString base = kept.join(QLatin1Char('/'));
    // Nothing is left of targets such as "/", which name the root and no file.
    if (base.isEmpty())
        return std::nullopt;
    // Added to the whole name instead of replacing an ending, because a dot may belong to the
    // title: "v1.2" is tried as it stands and then as "v1.2.md".
    const QString withExtension = base + QStringLiteral(".md");
    if (files.contains(base))
        return base;
    if (files.contains(withExtension))
        return withExtension;
    if (auto found = files.equalIgnoringCase(base, withExtension))
        return found;
    if (isExplicit)
        return std::nullopt;
    // The whole-path keys are looked up again in there, so a target that was ambiguous a step
    // earlier stays unresolved and does not fall to a file deeper down.
    return files.endingIn(base, withExtension);
}

// The index maps keys to positions in `m_list`. For "a/B/c.md" the whole path goes into `m_folded`
// as "a/b/c.md", and the parts after each slash, "b/c.md" and "c.md", go into `m_endings`.
VaultFileIndex::VaultFileIndex(const QStringList &files)
    : m_list(files)
{
    m_files.reserve(files.size());
    m_folded.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &file = files[i];
        m_files.insert(file);
        add(m_folded, file.toCaseFolded(), i);
        const QString lower = file.toLower();
        for (qsizetype slash = lower.indexOf(QLatin1Char('/')); slash >= 0; slash = lower.indexOf(QLatin1Char('/'), slash + 1))
            add(m_endings, lower.mid(slash + 1), i);
    }
}

// Two files that share a key turn its value into `several`, so a lookup reports the ambiguity
// instead of picking whichever file came first.
void VaultFileIndex::add(QHash<QString, qsizetype> &keys, const QString &key, qsizetype file)
{
    const auto entry = keys.find(key);
    if (entry == keys.end())
        keys.insert(key, file);
    else if (*entry != file)
        *entry = several;
}

// Gives a file only when all the keys that were found agree. With -2 for a key that is absent, {3,
// -2, 3} gives file 3, while {3, 5} gives nothing. The lookups below must pass the same -2 as
// their default.
std::optional<QString> VaultFileIndex::theOne(std::initializer_list<qsizetype> found) const
{
    constexpr qsizetype none = -2;
    qsizetype one = none;
    for (const qsizetype file : found) {
        if (file == none)
            continue;
        if (file == several || (one != none && one != file))
            return std::nullopt;
        one = file;
    }
    return one == none ? std::nullopt : std::optional(m_list[one]);
}

std::optional<QString> VaultFileIndex::equalIgnoringCase(const QString &name, const QString &other) const
{
    return theOne({m_folded.value(name.toCaseFolded(), -2), m_folded.value(other.toCaseFolded(), -2)});
}

// With "x/Plan.md" as the only file, "plan" is found through the ending "plan.md"; adding
// "y/plan.md" makes it ambiguous. Whole paths are case-folded and endings lower-cased, and each
// lookup must use the same conversion as the constructor did.
std::optional<QString> VaultFileIndex::endingIn(const QString &name, const QString &other) const
{
    return theOne({m_folded.value(name.toCaseFolded(), -2), m_folded.value(other.toCaseFolded(), -2),
                   m_endings.value(name.toLower(), -2), m_endings.value(other.toLower(), -2)});
}

// Lists and indexes the whole vault for this one reference. A caller with several should build one
// IndexedVaultListing and use the other overload.
VaultResult<std::optional<QString>> VaultReader::resolveReference(const QString &notePath,
                                                                  const QString &reference) const
{
    auto listing = notes();
    if (!listing)
        return std::unexpected(listing.error());
    return resolveReference(notePath, reference, IndexedVaultListing(std::move(*listing)));
}

VaultResult<std::optional<QString>> VaultReader::resolveReference(const QString &notePath, const QString &reference,
                                                                  const IndexedVaultListing &listing)
{
    // The notes are the listed files that end in ".md".
    if (!isNotePath(notePath) || !listing.files.contains(notePath))
        return std::unexpected(failure(VaultError::Kind::notFound));
    // The added "./" ties the reference to the note's own folder, so resolveTarget does not search
    // the rest of the vault for it. An empty reference stays empty and gives the note itself.
    QString target;
    if (reference.startsWith(QLatin1Char('/')))
        target = reference;
    else if (!reference.isEmpty())
        target = QStringLiteral("./") + reference;
    return resolveTarget(target, notePath, listing.files);
}

namespace {

// The length of the UTF-8 sequence at the start of `bytes`, or 0 when it is none (a stray or
// missing continuation, an overlong form, a surrogate, or past U+10FFFF).
qsizetype utf8SequenceAt(QByteArrayView bytes)
{
    // The caller must pass at least one byte, since the lead is read without a check.
    const auto byte = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // These bounds apply to the second byte alone, where some leads narrow the range: E0 80 would
    // begin an overlong form, ED A0 a surrogate, and F4 90 a value past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is compared first, so that a sequence cut off at the end is not read past.
    if (bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

// Turns each byte that is not part of valid UTF-8 into a lone low surrogate, U+DC00 plus the byte.
// The bytes 61 FF 62 become "a", U+DCFF, "b", and bytesOf turns them back. Decoding with a
// replacement character instead would lose the byte, and the file could not be opened by its name.
QString VaultReader::nameOf(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype run = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = utf8SequenceAt(bytes.sliced(at));
        if (length > 0) {
            at += length;
            continue;
        }
        name += QString::fromUtf8(bytes.sliced(run, at - run));
        name += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[at])));
        // Only one byte is given up, and the next is tried afresh: in E2 41 the E2 is escaped and
        // the "A" is kept.
        run = ++at;
    }
    name += QString::fromUtf8(bytes.sliced(run));
    return name;
}

namespace {

// Lone surrogates from nameOf are not valid UTF-16, so such a path is written as percent-encoded
// bytes with its slashes kept: the bytes "a", FF, ".md" give "note-bytes:a%FF.md".
QString pathID(QLatin1StringView kind, const QString &path)
{
    if (path.isValidUtf16())
        return kind + QLatin1Char(':') + path;
    return kind + QLatin1String("-bytes:") + QString::fromLatin1(VaultReader::bytesOf(path).toPercentEncoding("/"));
}

// The inverse of pathID. What follows the kind must be exactly one of the two separators, so
// "notes:x" is no ID of the kind "note".
std::optional<QString> pathOfID(QLatin1StringView kind, QStringView id)
{
    if (!id.startsWith(kind))
        return std::nullopt;
    const QStringView rest = id.sliced(kind.size());
    if (rest.startsWith(QLatin1Char(':')))
        return rest.sliced(1).toString();
    if (rest.startsWith(QLatin1String("-bytes:")))
        return VaultReader::nameOf(QByteArray::fromPercentEncoding(rest.sliced(7).toLatin1()));
    return std::nullopt;
}

} // namespace

QString vaultNoteID(const QString &path)
{
    return pathID(QLatin1StringView("note"), path);
}

QString vaultFolderID(const QString &path)
{
    return pathID(QLatin1StringView("folder"), path);
}

std::optional<QString> vaultNotePath(QStringView id)
{
    return pathOfID(QLatin1StringView("note"), id);
}

std::optional<QString> vaultFolderPath(QStringView id)
{
    return pathOfID(QLatin1StringView("folder"), id);
}

// The inverse of nameOf: lone surrogates from U+DC80 to U+DCFF become single bytes again, and the
// text between them becomes UTF-8.
QByteArray VaultReader::bytesOf(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype run = 0;
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t c = name[at].unicode();
        // A low surrogate after a high one is half of a real character. U+1F4DD is stored as D83D
        // DCDD, and its second unit would otherwise be taken for the byte DD.
        const bool afterHigh = at > 0 && QChar::isHighSurrogate(name[at - 1].unicode());
        if (c < 0xDC80 || c > 0xDCFF || afterHigh)
            continue;
        bytes += name.sliced(run, at - run).toUtf8();
        bytes += char(c - 0xDC00);
        run = at + 1;
    }
    bytes += name.sliced(run).toUtf8();
    return bytes;
}

bool VaultReader::isImagePath(const QString &path)
{
    static const QStringList extensions{
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("tiff"), QStringLiteral("bmp"),
    };
    return extensions.contains(extensionOf(path));
}

bool VaultReader::isNotePath(const QString &path)
{
    // The same test that walk uses to put a file among the notes; the two must change together.
    return extensionOf(path) == QLatin1String("md");
}

// Judges by the extension alone, before the file system is touched; the bytes are not checked to
// be an image.
VaultResult<QByteArray> VaultReader::imageData(const QString &relativePath) const
{
    if (!isImagePath(relativePath))
        return std::unexpected(failure(VaultError::Kind::notFound));
    return read(relativePath);
}

VaultResult<VaultPage> VaultReader::page(const QString &relativePath) const
{
    auto listing = notes();
    if (!listing)
        return std::unexpected(listing.error());
    return page(relativePath, IndexedVaultListing(std::move(*listing)));
}

VaultResult<VaultPage> VaultReader::page(const QString &relativePath, const IndexedVaultListing &listing) const
{
    const QList<VaultNote> &notes = listing.listing.notes;
    // The path must match a listed note exactly, case included, so attachments are refused here
    // even though read would accept them.
    const auto note = std::ranges::find_if(notes, [&](const VaultNote &each) { return each.path == relativePath; });
    if (note == notes.end())
        return std::unexpected(failure(VaultError::Kind::notFound));
    // The listing may be older than the file, so a note that it still holds can fail here as
    // notFound.
    const auto bytes = read(relativePath);
    if (!bytes)
        return std::unexpected(bytes.error());
    const auto text = decodedUtf8(*bytes);
    if (!text)
        return std::unexpected(failure(VaultError::Kind::unreadable));
    std::optional<VaultRendering> rendering = render(*text, relativePath, listing.files, m_token);
    // An empty rendering is reported as a cancellation.
    if (!rendering)
        return std::unexpected(failure(VaultError::Kind::cancelled));
    // Uses the root as it was given, not its resolved path, so the link names the vault folder the
    // way the caller did.
    const QString root = m_root.endsWith(QLatin1Char('/')) ? m_root : m_root + QLatin1Char('/');
    return VaultPage{
        .note = *note,
        .markdown = std::move(rendering->markdown),
        .properties = std::move(rendering->properties),
        .tags = std::move(rendering->tags),
        .originalURL = obsidianLink(root + relativePath),
    };
}
