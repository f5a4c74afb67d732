/*
 * Runs fake and real git programs through Git and checks what comes back: decoded text from run(),
 * raw bytes from runData(), or a GitError with the sentence the user reads. gitIn() builds a
 * runner for a folder, runTask() waits for its task, and each test checks for success or failure
 * before it looks at the value or the error. Shell scripts take git's place where a test needs
 * exact output, a hang or proof that nothing started. The later tests bring real repositories into
 * a bad state and check which GitError git's failure becomes.
 */
#include "git/Git.h"
#include "git/LocalRepository.h"

#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QScopeGuard>
#include <QStandardPaths>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// The default executable is looked up anew at each call, so a PATH changed earlier in the test
// counts. A test that needs its own environment or time limit sets it on the returned object
// before calling run().
Git gitIn(const QString &folder, QString executable = Git::defaultExecutable())
{
    return Git{QFile::encodeName(folder), std::move(executable), {}};
}

} // namespace

TEST(GitRunner, ReportsAFolderOutsideAnyRepository)
{
    // Git also searches the parent folders, so the test relies on no folder above the scratch
    // folder being a repository.
    ScratchDir folder;
    const auto result = runTask(gitIn(folder.path()).run({QStringLiteral("status")}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GitError::notARepository(folder.path()));
    EXPECT_EQ(result.error().message(), folder.path() + QStringLiteral(" is not a Git repository."));
}

TEST(GitRunner, ReportsMissingGitWithoutStartingAnything)
{
    ScratchDir folder;
    // Qt creates the file without execute permission, so it exists under the right name but cannot
    // be run.
    const QString notExecutable = folder.filePath(QStringLiteral("git"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Four ways to have no program: a path that does not exist, a file without execute permission,
    // a folder (which has execute permission but is no program), and the empty string that
    // defaultExecutable() gives when PATH holds no git. All must end in the same error.
    for (const QString &executable : {folder.filePath(QStringLiteral("absent")), notExecutable, folder.path(), QString()}) {
        const auto result = runTask(gitIn(folder.path(), executable).run({QStringLiteral("status")}));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), GitError::Kind::gitMissing);
        EXPECT_EQ(result.error().message(),
                  QStringLiteral("Git is not installed. Install git with your package manager, then try again."));
    }
}

// The program would see each argument only up to its NUL: "x\0 --output=f" as "x".
TEST(GitRunner, RefusesAnArgumentHoldingANulWithoutStartingGit)
{
    FakePrograms programs;
    ScratchDir folder;
    const QString marker = folder.filePath(QStringLiteral("started"));
    // The script leaves a file behind as soon as it runs. The marker's path stands in single
    // quotes for the shell, so it must not contain one itself.
    const QString git = programs.add(QStringLiteral("git"), "touch '" + QFile::encodeName(marker) + "'\n");
    // Cut at the NUL, the last argument would reach git as "HEAD:README". The "^{commit}" that
    // demands a commit would be gone, and git would answer a different question.
    const auto result = runTask(gitIn(folder.path(), git).run(
        {QStringLiteral("rev-parse"), QStringLiteral("--end-of-options"), QStringLiteral("HEAD:README") + QChar(0) + QStringLiteral("^{commit}")}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GitError::nulInArgument());
    EXPECT_EQ(result.error().message(),
              QStringLiteral("A name given to Git holds a NUL character, which Git cannot take. Remove it, then try again."));
    // The error alone does not show when the refusal came; the absent marker shows that it came
    // before the program was started.
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(GitRunner, UsesTheGitOnThePath)
{
    FakePrograms programs;
    // Creating FakePrograms and adding a "git" is enough for the lookup to find it ahead of an
    // installed one.
    const QString own = programs.add(QStringLiteral("git"), "echo mine\n");
    EXPECT_EQ(Git::defaultExecutable(), own);
    ScratchDir folder;
    // Git is built from the folder alone here, so the program it runs is its own default and not
    // one passed in by gitIn().
    EXPECT_EQ(runTask(Git{QFile::encodeName(folder.path())}.run({})), QStringLiteral("mine\n"));

    const QByteArray path = qgetenv("PATH");
    // The guard puts PATH back even when an ASSERT below leaves the test early. It is declared
    // after programs and therefore runs before that object is destroyed.
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    // PATH is replaced, not extended, by a folder holding no programs; with any other entry left
    // in place an installed git could still be found.
    qputenv("PATH", QFile::encodeName(folder.path()));
    EXPECT_EQ(Git::defaultExecutable(), QString());
    const auto missing = runTask(Git{QFile::encodeName(folder.path())}.run({}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), GitError::gitMissing());
}

TEST(GitRunner, TrimsErrorOutputAndNamesAnEmptyFailure)
{
    FakePrograms programs;
    // The error text has two spaces on either side and a line feed at the end; "fatal: bad thing"
    // must be all that is left of it.
    const QString noisy = programs.add(QStringLiteral("noisy-git"),
                                       QByteArray("#!/bin/sh\nprintf '  fatal: bad thing  \\n' >&2\nexit 1\n"));
    // The output is a space and a line feed, so trimming leaves nothing and the message falls back
    // to a general sentence. Exit code 3 shows that failure is not tied to code 1.
    const QString silent = programs.add(QStringLiteral("silent-git"), QByteArray("#!/bin/sh\necho ' ' >&2\nexit 3\n"));
    ScratchDir folder;

    const auto loud = runTask(gitIn(folder.path(), noisy).run({}));
    ASSERT_FALSE(loud);
    EXPECT_EQ(loud.error(), GitError::commandFailed(QStringLiteral("fatal: bad thing")));

    const auto quiet = runTask(gitIn(folder.path(), silent).run({}));
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error(), GitError::commandFailed(QString()));
    EXPECT_EQ(quiet.error().message(), QStringLiteral("Git could not finish the command."));
}

TEST(GitRunner, RunsInItsFolderWithTheCallersArgumentsLastAndItsEnvironment)
{
    FakePrograms programs;
    // The script prints its folder, then its arguments in brackets on one line, then five
    // environment values. The brackets keep the argument borders visible. The warning on standard
    // error comes with exit code 0, so the run must count as a success and the warning must stay
    // out of the output.
    const QString echo = programs.add(
        QStringLiteral("echo-git"),
        QByteArray("#!/bin/sh\npwd\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
                   "printf '\\n%s %s %s %s %s\\n' \"$GIT_TERMINAL_PROMPT\" \"$GIT_OPTIONAL_LOCKS\" \"$LC_ALL\" "
                   "\"$GIT_PAGER\" \"$EXTRA\"\n"
                   "echo 'a warning' >&2\n"));
    ScratchDir parent;
    // pwd prints the resolved path, so a temporary folder reached through a symbolic link would
    // not compare equal without canonicalFilePath(). The space and the accent check that the name
    // arrives unsplit and correctly encoded.
    const QString folder = QFileInfo(parent.path()).canonicalFilePath() + QStringLiteral("/a folder é");
    QDir().mkpath(folder);

    Git git = gitIn(folder, echo);
    git.environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("1"));
    git.environment.insert(QStringLiteral("EXTRA"), QStringLiteral("x"));
    // After --end-of-options git takes "-x" for a revision and not for an option. That works only
    // if the runner adds none of its own options behind the marker.
    const auto output = runTask(git.run({QStringLiteral("log"), QStringLiteral("--end-of-options"), QStringLiteral("-x")}));
    ASSERT_TRUE(output) << output.error().message().toStdString();
    const QStringList lines = output->split(QLatin1Char('\n'));
    // Three printed lines each end in a line feed, so the split yields them and an empty fourth
    // entry. A fifth would mean that the warning had slipped in.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0), folder);
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("[--no-pager][-c][core.quotePath=false]"))) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("[-c][core.fsmonitor=false]")));
    // The patch options go right after the command, so the caller's revisions stay last.
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("[log][--no-ext-diff][--no-textconv][--src-prefix=a/][--dst-prefix=b/]"
                                                    "[--end-of-options][-x]")))
        << lines.at(1).toStdString();
    // In the script's order: no terminal prompt (0), the caller's value for optional locks (1),
    // the C locale, cat as pager, and the caller's extra variable.
    EXPECT_EQ(lines.at(2), QStringLiteral("0 1 C cat x"));
}

TEST(GitRunner, WorksInAFolderWhoseNameIsNotUtf8)
{
    ScratchDir parent;
    // The bytes e9 and f4 are not valid UTF-8 where they stand, so a QString cannot carry this
    // name without loss. That is why the folder is made with mkdir() and given to Git as bytes,
    // past gitIn().
    const QByteArray folder = QFile::encodeName(QFileInfo(parent.path()).canonicalFilePath()) + "/d\xe9p\xf4t";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const Git git{folder};
    ASSERT_TRUE(runTask(git.runData({QStringLiteral("init"), QStringLiteral("--quiet")})));
    const auto topLevel = runTask(git.runData({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}));
    ASSERT_TRUE(topLevel);
    // Git prints the resolved path followed by a line feed, hence the canonical parent above. The
    // comparison is on bytes; run() would have decoded them.
    EXPECT_EQ(topLevel->bytes, folder + '\n');
}

TEST(GitRunner, KeepsBytesThatAreNotUtf8)
{
    FakePrograms programs;
    const QString bytes = programs.add(QStringLiteral("bytes-git"), QByteArray("#!/bin/sh\nprintf 'a\\377b\\n'\n"));
    ScratchDir folder;
    const auto data = runTask(gitIn(folder.path(), bytes).runData({}));
    ASSERT_TRUE(data);
    // The literal is split because "\xffb" would be read as a single hexadecimal escape that
    // swallows the b.
    EXPECT_EQ(data->bytes, QByteArray("a\xff" "b\n"));
    const auto text = runTask(gitIn(folder.path(), bytes).run({}));
    ASSERT_TRUE(text);
    // The same output read as text: the one invalid byte becomes one replacement character and its
    // neighbours survive.
    EXPECT_EQ(*text, QStringLiteral("a\uFFFDb\n"));
}

TEST(GitRunner, DrainsLargeOutputOnBothStreams)
{
    FakePrograms programs;
    // Standard error gets its four million bytes before standard output gets its first. That is
    // far more than a pipe holds, so a reader that waited for one stream without emptying the
    // other would hang together with the script.
    const QString chatty = programs.add(
        QStringLiteral("chatty-git"),
        QByteArray("#!/bin/sh\nhead -c 4000000 /dev/zero | tr '\\0' e >&2\nhead -c 4000000 /dev/zero | tr '\\0' o\n"));
    ScratchDir folder;
    const auto data = runTask(gitIn(folder.path(), chatty).runData({}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes, QByteArray(4'000'000, 'o'));
}

TEST(GitRunner, FeedsStandardInput)
{
    GitRepoBuilder repo;
    repo.write("a.txt", "hello\n");
    repo.commit("one");
    // In this mode cat-file reads names until its input ends, so the runner has to close the input
    // after writing it. "hello" and its line feed make the 6; an unknown name is answered with a
    // line and does not fail the command.
    const auto data = runTask(gitIn(repo.path()).runData({QStringLiteral("cat-file"), QStringLiteral("--batch-check=%(objectsize)")},
                                                         QByteArray("HEAD:a.txt\nHEAD:none\n")));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes, QByteArray("6\nHEAD:none missing\n"));
}

TEST(GitRunner, StopsAtItsTimeLimitOrWhenCancelled)
{
    FakePrograms programs;
    // exec replaces the shell with sleep, so the process that gets stopped is the sleeping one. A
    // child left behind by the shell could keep the output open for 1000 seconds.
    const QString stuck = programs.add(QStringLiteral("stuck-git"), "echo started\nexec sleep 1000\n");
    ScratchDir folder;

    Git limited = gitIn(folder.path(), stuck);
    limited.timeLimit = 1ms;
    const auto timedOut = runTask(limited.run({}));
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error().kind(), GitError::Kind::timedOut);
    // One millisecond is worded as "1 second": the sentence does not go down to zero, and it uses
    // the singular here and the plural for 60.
    EXPECT_EQ(timedOut.error().message(), QStringLiteral("Git did not finish within 1 second, so Mirelo stopped it. Try again."));
    EXPECT_EQ(GitError::timedOut(Git::readTimeLimit).message(),
              QStringLiteral("Git did not finish within 60 seconds, so Mirelo stopped it. Try again."));

    Git cancellable = gitIn(folder.path(), stuck);
    // The cancellation comes between run() and the wait, so a task must notice one made after it
    // was created. A separate Git is used because the one above would run into its time limit.
    auto running = cancellable.run({});
    cancellable.cancellation.cancel();
    const auto cancelled = runTask(std::move(running));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), GitError::cancelled());
}

TEST(GitRunnerFailures, ExplainsUnrelatedHistories)
{
    GitRepoBuilder repo;
    repo.write("a.txt", "a\n");
    repo.commit("first");
    // An orphan branch starts without a parent, so "main" and "other" share no commit and have no
    // merge base.
    repo.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("--orphan"), QStringLiteral("other")});
    repo.write("b.txt", "b\n");
    repo.commit("unrelated");

    const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(repo.path()));
    const auto compared = runTask(repository.compareDiff(QStringLiteral("main"), QStringLiteral("other")));
    ASSERT_FALSE(compared);
    EXPECT_EQ(compared.error(), GitError::unrelatedHistories());
    EXPECT_EQ(compared.error().message(),
              QStringLiteral("These revisions have no history in common, so Git cannot tell what changed between them. "
                             "Choose revisions from the same history, then try again."));
    // A plain diff of the two says the same in git's words.
    const auto threeDots = runTask(repository.git.run({QStringLiteral("diff"), QStringLiteral("main...other")}));
    ASSERT_FALSE(threeDots);
    EXPECT_EQ(threeDots.error(), GitError::unrelatedHistories());
}

TEST(GitRunnerFailures, ExplainsAShallowClone)
{
    GitRepoBuilder origin;
    origin.write("f.txt", "1\n");
    origin.commit("one");
    origin.branch(QStringLiteral("old"));
    origin.write("f.txt", "2\n");
    origin.commit("two");
    origin.write("f.txt", "3\n");
    origin.commit("three");
    ScratchDir parent;
    const QString clone = parent.filePath(QStringLiteral("shallow"));
    GitRepoBuilder::runGit(parent.path(), {QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--depth=1"),
                                           QStringLiteral("--no-single-branch"), QStringLiteral("file://") + origin.path(), clone});

    const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(clone));
    // The merge base would be commit "one", but the clone holds "three" without its parents and
    // cannot reach it. Git finds no merge base, just as with unrelated histories, yet the user
    // needs other advice.
    const auto compared = runTask(repository.compareDiff(QStringLiteral("origin/old"), QStringLiteral("origin/main")));
    ASSERT_FALSE(compared);
    EXPECT_EQ(compared.error(), GitError::shallowHistory());
    EXPECT_EQ(compared.error().message(),
              QStringLiteral("This repository is a shallow clone without the history Git needs here. Fetch the full "
                             "history with \"git fetch --unshallow\", then try again."));
    // HEAD is "three" and its parent "two" was not fetched, so the name cannot be resolved.
    const auto parentCommit = runTask(repository.git.run({QStringLiteral("show"), QStringLiteral("HEAD~1")}));
    ASSERT_FALSE(parentCommit);
    EXPECT_EQ(parentCommit.error(), GitError::shallowHistory());
}

// git's "fatal: Needed a single revision" and its words about unreadable objects leave the user guessing.
TEST(GitRunnerFailures, SaysWhatIsWrongWithTheRepository)
{
    const ChosenRevision main = ChosenRevision::branch(QStringLiteral("main"));
    const ChosenRevision head = ChosenRevision::typed(QStringLiteral("HEAD"));
    // Opens the repository anew for each case; the head parameter hides the outer constant of the
    // same name.
    const auto review = [](const GitRepoBuilder &repo, ChosenRevision base, ChosenRevision head) {
        const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(repo.path()));
        return runTask(repository.review(std::move(base), std::move(head), QStringLiteral("Title"), RepositoryInfo{}));
    };

    // Nothing is committed, so neither main nor HEAD names a commit. This must not be reported as
    // an unknown revision.
    GitRepoBuilder empty;
    const auto ofEmpty = review(empty, main, head);
    ASSERT_FALSE(ofEmpty);
    EXPECT_EQ(ofEmpty.error(), GitError::emptyRepository());
    EXPECT_EQ(ofEmpty.error().message(), QStringLiteral("This repository has no commits yet, so there is nothing to "
                                                        "compare. Make a first commit, then try again."));

    GitRepoBuilder repo;
    repo.write("a.txt", "a\n");
    repo.commit("first");
    repo.write("a.txt", "b\n");
    // The changed text gives this commit a tree of its own, so damaging that tree leaves the first
    // commit readable.
    const QString second = repo.commit("second");
    const auto ofUnknown = review(repo, main, ChosenRevision::typed(QStringLiteral("no-such-branch")));
    ASSERT_FALSE(ofUnknown);
    EXPECT_EQ(ofUnknown.error(), GitError::unknownRevision());

    // The newer commit's tree becomes unreadable; the commits themselves still resolve.
    const QString tree = repo.git({QStringLiteral("rev-parse"), second + QStringLiteral("^{tree}")}).trimmed();
    // A loose object lies under the first two digits of its id, with the rest as its file name:
    // "ab12..." is .git/objects/ab/12.... The id was trimmed because git ends it with a line feed.
    QFile object(repo.filePath(QStringLiteral(".git/objects/%1/%2").arg(tree.left(2), tree.mid(2))));
    // Git writes objects read-only, so the file needs write permission before it can be opened.
    // The check also fails if the object is not stored at this path.
    ASSERT_TRUE(object.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(object.open(QIODevice::WriteOnly | QIODevice::Truncate));
    object.write("not an object");
    object.close();
    // Both names resolve to intact commits, so the failure arises when the newer tree is read and
    // not when the revisions are looked up.
    const auto ofDamaged = review(repo, ChosenRevision::typed(second + QStringLiteral("~1")), ChosenRevision::typed(second));
    ASSERT_FALSE(ofDamaged);
    EXPECT_EQ(ofDamaged.error(), GitError::damagedRepository());
}

// Git's own check of who owns a repository stays in force: the user reads a sentence, not git's advice
// on how to switch the check off.
TEST(GitRunnerFailures, SaysThatTheRepositoryBelongsToAnotherUser)
{
    GitRepoBuilder repo;
    repo.write("a.txt", "a\n");
    repo.commit("first");
    // The variable below is set on this object, after the builder has made its commit without it.
    Git git = gitIn(repo.path());
    // git's own test switch: it takes every repository for another user's.
    git.environment.insert(QStringLiteral("GIT_TEST_ASSUME_DIFFERENT_OWNER"), QStringLiteral("1"));

    const auto status = runTask(git.run({QStringLiteral("status")}));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), GitError::foreignOwner(repo.path()));
    EXPECT_EQ(status.error().message(), QStringLiteral("Git refuses to work in ") + repo.path()
                                            + QStringLiteral(" because it belongs to another user. Make yourself the "
                                                             "owner of the folder, then try again."));
    // Nothing was trusted on the way: the next run is refused the same.
    const auto again = runTask(git.run({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), GitError::foreignOwner(repo.path()));
}
