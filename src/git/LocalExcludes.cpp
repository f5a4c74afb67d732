#include "git/LocalExcludes.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The whole file, an empty one where git would find none, or the errno of the failed read.
std::expected<QByteArray, int> readList(const QByteArray &path)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return QByteArray();
        return std::unexpected(errno);
    }
    QByteArray contents;
    char buffer[8192];
    while (true) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(descriptor);
            return std::unexpected(error);
        }
        if (got == 0)
            break;
        contents.append(buffer, got);
    }
    ::close(descriptor);
    return contents;
}

// The file that a write of `path` replaces: the end of a link that leads to one, else `path` itself,
// so a link to nothing gives way to the list as git would have read it.
QByteArray writtenFile(const QByteArray &path)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved))
        return path;
    return QByteArray(resolved);
}

// Written beside the file and renamed over it, so git never reads half a list; the mode is the
// old file's, or the one git gives the list it makes.
std::expected<void, int> replaceFile(const QByteArray &file, const QByteArray &contents)
{
    struct stat status {};
    const mode_t mode = ::stat(file.constData(), &status) == 0 ? (status.st_mode & 07777) : 0644;
    QByteArray temporary = file + ".mirelo-XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return std::unexpected(errno);
    const auto fail = [&](int error) {
        ::close(descriptor);
        ::unlink(temporary.constData());
        return std::unexpected(error);
    };
    for (qsizetype written = 0; written < contents.size();) {
        const ssize_t wrote = ::write(descriptor, contents.constData() + written, size_t(contents.size() - written));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return fail(errno);
        written += wrote;
    }
    if (::fchmod(descriptor, mode) != 0 || ::fsync(descriptor) != 0)
        return fail(errno);
    if (::close(descriptor) != 0 || ::rename(temporary.constData(), file.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return std::unexpected(error);
    }
    return {};
}

} // namespace

namespace LocalExcludes {

std::expected<void, QString> add(const QByteArray &commonGitFolder, const QString &heading, const QStringList &patterns)
{
    const QByteArray info = commonGitFolder + "/info";
    const QByteArray path = info + "/exclude";
    const QString shownPath = QFile::decodeName(path);
    const std::expected<QByteArray, int> read = readList(path);
    if (!read)
        return std::unexpected(QStringLiteral("Mirelo cannot read %1: %2").arg(shownPath, systemError(read.error())));
    QByteArray contents = *read;
    // Compared line by line as git reads them: a pattern ends at its line end.
    const QList<QByteArray> lines = contents.split('\n');
    QByteArray missing;
    for (const QString &pattern : patterns) {
        const QByteArray line = QFile::encodeName(pattern);
        if (!lines.contains(line) && !missing.split('\n').contains(line))
            missing += line + '\n';
    }
    if (missing.isEmpty())
        return {};
    if (!contents.isEmpty() && !contents.endsWith('\n'))
        contents += '\n';
    contents += "# " + heading.toUtf8() + '\n' + missing;
    if (::mkdir(info.constData(), 0755) != 0 && errno != EEXIST)
        return std::unexpected(QStringLiteral("Mirelo cannot write %1: %2").arg(shownPath, systemError(errno)));
    if (const std::expected<void, int> written = replaceFile(writtenFile(path), contents); !written)
        return std::unexpected(QStringLiteral("Mirelo cannot write %1: %2").arg(shownPath, systemError(written.error())));
    return {};
}

} // namespace LocalExcludes
