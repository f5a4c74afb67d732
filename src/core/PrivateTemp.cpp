#include "core/PrivateTemp.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString unusableFolder = QStringLiteral(
    "Mirelo cannot use its private temporary folder %1. Remove it or fix its owner and permissions, then try again.");

// True when `path` is a real folder owned by us that only we can enter.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

std::expected<QString, QString> ensurePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(unusableFolder.arg(folder));
    if (!isPrivateFolder(path))
        return std::unexpected(unusableFolder.arg(folder));
    return folder;
}

// The runtime folder is made when it is named but does not exist yet, as Qt makes it (mode 0700) the
// first time anything asks for it. Taking it only once it exists would put the first launch's private
// folder elsewhere and every later launch's here: two single-instance sockets, two windows. A relative
// name would depend on where each launch started, so it is never used.
bool usableRuntimeDir(const QByteArray &dir)
{
    if (!dir.startsWith('/'))
        return false;
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(dir);
}

bool removeBelow(int parentFd, const char *name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Not a folder (or a link to one): remove the entry itself.
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent *entry = ::readdir(dir)) {
        const QByteArrayView child(entry->d_name);
        if (child == "." || child == "..")
            continue;
        ok = removeBelow(::dirfd(dir), entry->d_name) && ok;
    }
    ::closedir(dir);
    return (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

} // namespace

std::expected<QString, QString> privateTempRoot()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (usableRuntimeDir(runtime))
        return ensurePrivateFolder(QDir(QFile::decodeName(runtime)).filePath(QStringLiteral("mirelo")));
    // Another user can take our name in the shared temporary folder first; the cache folder in our own
    // home is slower and outlives a restart, but nobody else can make it unusable.
    const QString shared = QDir::temp().filePath(QStringLiteral("mirelo-%1").arg(::geteuid()));
    if (auto folder = ensurePrivateFolder(shared))
        return folder;
    const QString own = QDir(Paths::cacheDir()).filePath(QStringLiteral("private"));
    QDir().mkpath(Paths::cacheDir());
    if (auto folder = ensurePrivateFolder(own))
        return folder;
    return std::unexpected(QStringLiteral("Mirelo cannot use its private temporary folder %1, nor %2. Remove them or "
                                          "fix their owner and permissions, then try again.")
                               .arg(shared, own));
}

std::expected<QString, QString> createScratchDir(const QString &name)
{
    const auto root = privateTempRoot();
    if (!root)
        return root;
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return std::unexpected(QStringLiteral("Mirelo cannot create the temporary folder \"%1\".").arg(name));
    const QString folder = QDir(*root).filePath(name);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        return std::unexpected(QStringLiteral("Mirelo cannot create the temporary folder %1.").arg(folder));
    return folder;
}

std::expected<QString, QString> createUniqueScratchDir(const QString &prefix)
{
    return createScratchDir(prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

std::expected<QString, QString> createPrivateFifo(const QString &name)
{
    const auto root = privateTempRoot();
    if (!root)
        return root;
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::unexpected(QStringLiteral("Mirelo cannot create the pipe \"%1\".").arg(name));
    const QString path = QDir(*root).filePath(name);
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        return std::unexpected(QStringLiteral("Mirelo cannot create the pipe %1.").arg(path));
    return path;
}

bool removeTreeNoFollow(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(path));
    return removeBelow(AT_FDCWD, encoded.constData());
}
