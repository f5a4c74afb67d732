// The clone's own exclude list: what is there stays, what is added goes in once, and git then leaves
// the patterns out, whatever form the list had (none, a read-only file, a link).
#include "git/LocalExcludes.h"

#include "support/GitRepoBuilder.h"
#include "support/ScratchDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t modeOf(const QString &path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode;
}

const QString heading = QStringLiteral("Mirelo's own");
const QStringList patterns{QStringLiteral("/.masked"), QStringLiteral("/.claude/")};

} // namespace

TEST(LocalExcludes, AddsWhatIsMissingOnceAndGitLeavesItOut)
{
    struct Case {
        const char *name;
        // What info/exclude holds first; none removes it.
        std::optional<QByteArray> before;
        QByteArray after;
    };
    const Case cases[] = {
        {"no list", std::nullopt, "# Mirelo's own\n/.masked\n/.claude/\n"},
        {"a list without its last line end", QByteArray("*.log"), "*.log\n# Mirelo's own\n/.masked\n/.claude/\n"},
        {"one pattern there already", QByteArray("# git's own\n/.masked\n"), "# git's own\n/.masked\n# Mirelo's own\n/.claude/\n"},
        {"all there", QByteArray("/.claude/\n/.masked\n"), "/.claude/\n/.masked\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GitRepoBuilder repo;
        const QString list = repo.path() + QStringLiteral("/.git/info/exclude");
        QFile::remove(list);
        if (c.before) {
            QFile file(list);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.before);
        }
        ASSERT_EQ(LocalExcludes::add(QFile::encodeName(repo.path() + QStringLiteral("/.git")), heading, patterns),
                  (std::expected<void, QString>{}));
        EXPECT_EQ(readAll(list), c.after);

        // Added a second time, nothing changes.
        ASSERT_TRUE(LocalExcludes::add(QFile::encodeName(repo.path() + QStringLiteral("/.git")), heading, patterns));
        EXPECT_EQ(readAll(list), c.after);
        repo.write(QStringLiteral(".masked"), "");
        repo.write(QStringLiteral(".claude/settings.local.json"), "{}");
        repo.write(QStringLiteral("work.txt"), "work");
        EXPECT_EQ(repo.git({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=all")}),
                  QStringLiteral("?? work.txt\n"));
    }
}

// A read-only list stays read-only, a link to a list elsewhere stays a link and that list grows, and
// a link to nothing reads as no list, as git reads it, and gives way to the list.
TEST(LocalExcludes, KeepsTheModeAndFollowsLinksAsGitReadsThem)
{
    GitRepoBuilder repo;
    const QString list = repo.path() + QStringLiteral("/.git/info/exclude");
    const QByteArray git = QFile::encodeName(repo.path() + QStringLiteral("/.git"));

    QFile::remove(list);
    {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("*.log\n");
    }
    ASSERT_TRUE(QFile::setPermissions(list, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_EQ(LocalExcludes::add(git, heading, patterns), (std::expected<void, QString>{}));
    EXPECT_EQ(readAll(list), "*.log\n# Mirelo's own\n/.masked\n/.claude/\n");
    EXPECT_EQ(modeOf(list) & 07777, mode_t(0444));

    ScratchDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/exclude");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("*.tmp\n");
    }
    QFile::remove(list);
    ASSERT_TRUE(QFile::link(target, list));
    ASSERT_EQ(LocalExcludes::add(git, heading, patterns), (std::expected<void, QString>{}));
    EXPECT_TRUE(S_ISLNK(modeOf(list)));
    EXPECT_EQ(readAll(target), "*.tmp\n# Mirelo's own\n/.masked\n/.claude/\n");

    QFile::remove(list);
    ASSERT_TRUE(QFile::link(elsewhere.path() + QStringLiteral("/gone/exclude"), list));
    ASSERT_EQ(LocalExcludes::add(git, heading, patterns), (std::expected<void, QString>{}));
    EXPECT_TRUE(S_ISREG(modeOf(list)));
    EXPECT_EQ(readAll(list), "# Mirelo's own\n/.masked\n/.claude/\n");
    repo.write(QStringLiteral(".masked"), "");
    EXPECT_EQ(repo.git({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=all")}),
              QString());
}

TEST(LocalExcludes, AListThatCannotBeWrittenIsASentence)
{
    GitRepoBuilder repo;
    const QString info = repo.path() + QStringLiteral("/.git/info");
    QDir(info).removeRecursively();
    {
        // A file where the folder of the list should be.
        QFile file(info);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const std::expected<void, QString> added =
        LocalExcludes::add(QFile::encodeName(repo.path() + QStringLiteral("/.git")), heading, patterns);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), QStringLiteral("Mirelo cannot read %1/exclude: Not a directory").arg(info));
}
