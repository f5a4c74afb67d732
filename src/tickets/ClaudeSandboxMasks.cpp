#include "tickets/ClaudeSandboxMasks.h"

#include "git/Git.h"
#include "git/LocalExcludes.h"

#include <QFile>
#include <QMap>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ClaudeSandboxMasks {

QStringList knownPatterns()
{
    // As measured on Claude Code 2.1.358 in a worktree with no such names.
    return {
        QStringLiteral("/.bashrc"),   QStringLiteral("/.bash_profile"), QStringLiteral("/.gitconfig"),
        QStringLiteral("/.gitmodules"), QStringLiteral("/.profile"),    QStringLiteral("/.ripgreprc"),
        QStringLiteral("/.zprofile"), QStringLiteral("/.zshrc"),        QStringLiteral("/.mcp.json"),
        QStringLiteral("/.vscode"),   QStringLiteral("/.idea"),         QStringLiteral("/.claude/"),
    };
}

QStringList foundPatterns(const QByteArray &folder)
{
    QStringList patterns;
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return patterns;
    DIR *directory = ::fdopendir(descriptor);
    if (!directory) {
        ::close(descriptor);
        return patterns;
    }
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || name == ".git")
            continue;
        struct stat status {};
        if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool special = S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISFIFO(status.st_mode)
                             || S_ISSOCK(status.st_mode);
        const bool emptyReadOnly = S_ISREG(status.st_mode) && status.st_size == 0 && (status.st_mode & 0222) == 0;
        if (!special && !emptyReadOnly)
            continue;
        // A pattern is written as text; a name that does not survive the trip would exclude another.
        const QString text = QFile::decodeName(name);
        if (QFile::encodeName(text) != name || text.contains(QLatin1Char('\n')))
            continue;
        // Git reads these characters as a pattern's own; a mask's name never holds them.
        static const QString wildcards = QStringLiteral("*?[\\!#");
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return wildcards.contains(c); }))
            continue;
        patterns.append(QLatin1Char('/') + text);
    }
    ::closedir(directory);
    patterns.sort();
    return patterns;
}

QCoro::Task<std::expected<void, QString>> exclude(QList<QByteArray> worktrees, CancellationToken cancellation)
{
    // Every worktree's masks go to its clone's list; worktrees of one clone share it.
    QMap<QByteArray, QStringList> byClone;
    for (const QByteArray &worktree : worktrees) {
        Git git;
        git.directory = worktree;
        git.cancellation = cancellation;
        auto reading = git.runData({QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                                    QStringLiteral("--git-common-dir")});
        const std::expected<GitOutput, GitError> folder = co_await std::move(reading);
        if (cancellation.isCancelled())
            co_return std::unexpected(QStringLiteral("Claude Code did not start."));
        if (!folder)
            co_return std::unexpected(QStringLiteral("Mirelo cannot read the Git folder of a worktree, so Claude Code "
                                                     "does not start: ")
                                      + folder.error().message());
        // The line end is git's; the folder's own name may end in any byte but a newline.
        QByteArray common = folder->bytes;
        if (common.endsWith('\n'))
            common.chop(1);
        QStringList &patterns = byClone[common];
        if (patterns.isEmpty())
            patterns = knownPatterns();
        patterns.append(foundPatterns(worktree));
    }
    for (auto it = byClone.cbegin(); it != byClone.cend(); ++it) {
        const std::expected<void, QString> added = LocalExcludes::add(
            it.key(), QStringLiteral("What Claude Code's sandbox masks, never committed"), it.value());
        if (!added)
            co_return std::unexpected(added.error());
    }
    co_return {};
}

} // namespace ClaudeSandboxMasks
