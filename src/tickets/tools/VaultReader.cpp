#include "tickets/tools/VaultReader.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor it holds, whichever way the read leaves.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(-1); }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// A name the walk may step through: none that climbs, stands still or is hidden.
bool isOrdinaryName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.'));
}

VaultError::Kind failureOf(int error)
{
    // A link refused by O_NOFOLLOW, or a folder where a note was named, is no note; only a note
    // that is there and closed to this user is unreadable.
    return error == EACCES || error == EPERM ? VaultError::Kind::unreadable : VaultError::Kind::notFound;
}

} // namespace

QString VaultError::message() const
{
    switch (kind) {
    case Kind::missing:
        return QStringLiteral("The vault's folder is gone.");
    case Kind::notFound:
        return QStringLiteral("The vault has no note at this path.");
    case Kind::tooLarge:
        return QStringLiteral("The note is larger than 8 MiB, more than Mirelo reads.");
    case Kind::unreadable:
        return QStringLiteral("Mirelo cannot read the note.");
    }
    return QStringLiteral("Mirelo cannot read the note.");
}

std::expected<VaultPage, VaultError> VaultReader::page(const QString &relativePath) const
{
    using Kind = VaultError::Kind;
    const QStringList names = relativePath.split(QLatin1Char('/'));
    for (const QString &name : names) {
        if (!isOrdinaryName(name))
            return std::unexpected(VaultError{Kind::notFound});
    }

    // The vault's own folder is the one the developer chose, link or not; below it nothing is followed.
    Descriptor folder(::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        return std::unexpected(VaultError{Kind::missing});
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        const int next = ::openat(folder.get(), QFile::encodeName(names[i]).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return std::unexpected(VaultError{failureOf(errno)});
        folder.reset(next);
    }
    // Non-blocking, so that a pipe put where a note was expected cannot hold the read.
    Descriptor note(::openat(folder.get(), QFile::encodeName(names.last()).constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!note.isValid())
        return std::unexpected(VaultError{failureOf(errno)});
    struct stat status {};
    if (::fstat(note.get(), &status) != 0)
        return std::unexpected(VaultError{Kind::unreadable});
    if (!S_ISREG(status.st_mode))
        return std::unexpected(VaultError{Kind::notFound});
    if (status.st_size > maximumNoteSize)
        return std::unexpected(VaultError{Kind::tooLarge});

    // The file may grow while it is read: it is read to its end, but never past the limit.
    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size) + 1);
    char chunk[65536];
    while (true) {
        const ssize_t count = ::read(note.get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(VaultError{Kind::unreadable});
        }
        if (count == 0)
            break;
        bytes.append(chunk, count);
        if (bytes.size() > maximumNoteSize)
            return std::unexpected(VaultError{Kind::tooLarge});
    }

    return VaultPage{
        .note = VaultNote{.path = names.join(QLatin1Char('/'))},
        .markdown = QString::fromUtf8(bytes),
    };
}
