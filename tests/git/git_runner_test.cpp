#include "git/Git.h"

#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"

#include <QDir>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

Git gitIn(const QString &folder, QString executable = Git::defaultExecutable())
{
    return Git{folder.toUtf8(), std::move(executable), {}};
}

} // namespace

TEST(GitRunner, ReportsAFolderOutsideAnyRepository)
{
    QTemporaryDir folder;
    const auto result = runTask(gitIn(folder.path()).run({QStringLiteral("status")}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GitError::notARepository(folder.path()));
    EXPECT_EQ(result.error().message(), folder.path() + QStringLiteral(" is not a Git repository."));
}

TEST(GitRunner, ReportsMissingGitWithoutStartingAnything)
{
    QTemporaryDir folder;
    const QString notExecutable = folder.filePath(QStringLiteral("git"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    for (const QString &executable : {folder.filePath(QStringLiteral("absent")), notExecutable, folder.path()}) {
        const auto result = runTask(gitIn(folder.path(), executable).run({QStringLiteral("status")}));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), GitError::Kind::gitMissing);
        EXPECT_EQ(result.error().message(),
                  QStringLiteral("Git is not installed. Install git with your package manager, then try again."));
    }
}

TEST(GitRunner, TrimsErrorOutputAndNamesAnEmptyFailure)
{
    FakePrograms programs;
    const QString noisy = programs.add(QStringLiteral("noisy-git"),
                                       QByteArray("#!/bin/sh\nprintf '  fatal: bad thing  \\n' >&2\nexit 1\n"));
    const QString silent = programs.add(QStringLiteral("silent-git"), QByteArray("#!/bin/sh\necho ' ' >&2\nexit 3\n"));
    QTemporaryDir folder;

    const auto loud = runTask(gitIn(folder.path(), noisy).run({}));
    ASSERT_FALSE(loud);
    EXPECT_EQ(loud.error(), GitError::commandFailed(QStringLiteral("fatal: bad thing")));

    const auto quiet = runTask(gitIn(folder.path(), silent).run({}));
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error(), GitError::commandFailed(QString()));
    EXPECT_EQ(quiet.error().message(), QStringLiteral("Git could not finish the command."));
}

TEST(GitRunner, PassesItsFixedArgumentsAndEnvironment)
{
    FakePrograms programs;
    const QString echo = programs.add(
        QStringLiteral("echo-git"),
        QByteArray("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
                       "printf '\\n%s %s %s\\n' \"$GIT_TERMINAL_PROMPT\" \"$GIT_OPTIONAL_LOCKS\" \"$EXTRA\"\n"
                       "echo 'a warning' >&2\n"));
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("a folder é"));
    QDir().mkpath(folder);

    Git git = gitIn(folder, echo);
    git.environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("1"));
    git.environment.insert(QStringLiteral("EXTRA"), QStringLiteral("x"));
    const auto output = runTask(git.run({QStringLiteral("log"), QStringLiteral("--end-of-options"), QStringLiteral("-x")}));
    ASSERT_TRUE(output) << output.error().message().toStdString();
    EXPECT_EQ(*output, QStringLiteral("[-C][") + folder + QStringLiteral("][-c][core.quotepath=off][log][--end-of-options][-x]\n0 1 x\n"));
}

TEST(GitRunner, KeepsBytesThatAreNotUtf8)
{
    FakePrograms programs;
    const QString bytes = programs.add(QStringLiteral("bytes-git"), QByteArray("#!/bin/sh\nprintf 'a\\377b\\n'\n"));
    QTemporaryDir folder;
    const auto data = runTask(gitIn(folder.path(), bytes).runData({}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes, QByteArray("a\xff" "b\n"));
    const auto text = runTask(gitIn(folder.path(), bytes).run({}));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("a\uFFFDb\n"));
}

TEST(GitRunner, DrainsLargeOutputOnBothStreams)
{
    FakePrograms programs;
    const QString chatty = programs.add(
        QStringLiteral("chatty-git"),
        QByteArray("#!/bin/sh\nhead -c 4000000 /dev/zero | tr '\\0' e >&2\nhead -c 4000000 /dev/zero | tr '\\0' o\n"));
    QTemporaryDir folder;
    const auto data = runTask(gitIn(folder.path(), chatty).runData({}), 20s);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes.size(), 4000000);
}

TEST(GitRunner, FeedsStandardInput)
{
    GitRepoBuilder repo;
    repo.write("a.txt", "hello\n");
    repo.commit("one");
    const auto data = runTask(gitIn(repo.path()).runData({QStringLiteral("cat-file"), QStringLiteral("--batch-check=%(objectsize)")},
                                                         QByteArray("HEAD:a.txt\nHEAD:none\n")));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes, QByteArray("6\nHEAD:none missing\n"));
}
