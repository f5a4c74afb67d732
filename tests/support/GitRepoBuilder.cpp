/*
 * Builds git repositories for tests by running the real git program and writing files into the
 * work tree. The member methods act on the object's own folder, where the constructor has already
 * made a repository on branch main, and those that return the builder can be chained. Git commands
 * go through runGit, which sets a fixed identity and reports a failure to the running test rather
 * than to the caller. A file that was written or removed enters the history only with the next
 * commit.
 */
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

GitRepoBuilder::GitRepoBuilder()
{
    git({QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--initial-branch=main")});
}

QString GitRepoBuilder::filePath(const QString &relativePath) const
{
    return QDir(path()).filePath(relativePath);
}

// Missing parent folders are made first, so a path such as a/b.txt works in a new repository. An
// existing file is replaced, and a short write counts as a failure.
GitRepoBuilder &GitRepoBuilder::write(const QString &relativePath, const QByteArray &contents)
{
    const QString target = filePath(relativePath);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        ADD_FAILURE() << "Could not write " << target.toStdString();
    return *this;
}

// Takes the name as bytes and goes through std::filesystem, because a name that is not valid text
// in the local encoding would not survive the way through QString.
GitRepoBuilder &GitRepoBuilder::writeBytesPath(const QByteArray &relativePath, const QByteArray &contents)
{
    const std::filesystem::path target = std::filesystem::path(QFile::encodeName(path()).toStdString())
                                         / std::filesystem::path(relativePath.toStdString());
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file.write(contents.constData(), contents.size());
    if (error || !file)
        ADD_FAILURE() << "Could not write " << target;
    return *this;
}

GitRepoBuilder &GitRepoBuilder::remove(const QString &relativePath)
{
    // Only the work tree changes here; the add in commit stages the deletion. A file that was not
    // there is not reported.
    QFile::remove(filePath(relativePath));
    return *this;
}

QString GitRepoBuilder::commit(const QString &message)
{
    git({QStringLiteral("add"), QStringLiteral("--all")});
    // With --allow-empty a commit is made even when nothing changed since the last one.
    git({QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("--allow-empty"), QStringLiteral("-m"), message});
    return git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
}

GitRepoBuilder &GitRepoBuilder::branch(const QString &name)
{
    // The new branch starts at HEAD and is not checked out, so there must be a commit first.
    git({QStringLiteral("branch"), name});
    return *this;
}

GitRepoBuilder &GitRepoBuilder::checkout(const QString &name)
{
    git({QStringLiteral("checkout"), QStringLiteral("--quiet"), name});
    return *this;
}

GitRepoBuilder &GitRepoBuilder::worktreeAdd(const QString &worktreePath, const QString &branchName)
{
    // -b makes the branch as well, so the name must not be taken yet.
    git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"), QStringLiteral("-b"), branchName, worktreePath});
    return *this;
}

QString GitRepoBuilder::git(const QStringList &arguments) const
{
    return runGit(path(), arguments);
}

void GitRepoBuilder::initWithCommit(const QString &directory)
{
    QDir().mkpath(directory);
    runGit(directory, {"init", "-q", "-b", "main"});
    QFile file(directory + QStringLiteral("/README"));
    if (!file.open(QIODevice::WriteOnly) || file.write("hello\n") != 6)
        ADD_FAILURE() << "cannot write a README in " << directory.toStdString();
    // Closing flushes the text to disk; git add would otherwise read a file that may still be
    // empty.
    file.close();
    runGit(directory, {"add", "README"});
    runGit(directory, {"commit", "-q", "-m", "First"});
}

QString GitRepoBuilder::runGit(const QString &directory, const QStringList &arguments)
{
    // A temporary folder that could not be made (a full disk) has an empty path, and git would run
    // wherever the test stands: in the checkout that holds the build.
    if (!QDir::isAbsolutePath(directory)) {
        ADD_FAILURE() << "git " << arguments.join(QLatin1Char(' ')).toStdString()
                      << " was not run: the test has no folder of its own to run it in";
        return {};
    }
    QProcess process;
    process.setWorkingDirectory(directory);
    // Starts from the real environment so that git still finds PATH and HOME. The identity on top
    // lets commits work on a machine where no user is configured.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Test Author"));
    environment.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("author@example.com"));
    environment.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Test Author"));
    environment.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("author@example.com"));
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("git"), arguments);
    // waitForFinished is false both when git did not start and when it ran out of time. The exit
    // status and code count only after it returned true.
    if (!process.waitForFinished(int(eventLimit.count())) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "git " << arguments.join(QLatin1Char(' ')).toStdString() << " failed: "
                      << process.readAllStandardError().toStdString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}
