/*
 * Checks how a new worktree is made ready: copy patterns are read, matching files are brought over
 * from the clone, and a command runs in a login shell with its output trimmed and reported as
 * notes. CopyIntoWorktree covers the copying with real repositories, SetupRun runs commands
 * through a fake shell, and SetupStoreRun adds the store that keeps setups and holds one run per
 * ticket. Runs advance through the Qt event loop, so tests that wait for one in progress must
 * process events, up to eventLimit.
 */
#include "git/WorktreeSetup.h"

#include "core/Async.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/UserDefaults.h"
#include "git/Git.h"
#include "git/LinkedWorktree.h"
#include "git/WorktreeSetupStore.h"

#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QStandardPaths>

#include "support/Eventually.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A file that cannot be opened gives "<missing>", which keeps it apart from an empty one. Loops
// that wait for a file have to allow for both.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first. A failed assertion here leaves this helper but not the calling
// test, which goes on with the file missing.
void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(WorktreeSetupRecord, ReadsCopyPatterns)
{
    // Mixes several line ends: \n, \r\n, the line separator U+2028 and the next-line character
    // U+0085. Each piece is trimmed, and blank ones and those starting with # are dropped, so "#x"
    // at the end yields no pattern.
    const WorktreeSetup setup{QStringLiteral("\n  # comment\n.env\r\n  config/local.yml  \u2028\tother\u0085#x"), {}, {}};
    EXPECT_EQ(setup.copyPatterns(), (QStringList{".env", "config/local.yml", "other"}));
}

TEST(WorktreeSetupRecord, KnowsWhenItHasWorkOrIsEmpty)
{
    // hasWork asks about copying and the setup command, isEmpty about the teardown as well. A
    // record with just a teardown therefore has no work but is not empty and must be kept.
    const WorktreeSetup teardownOnly{QString(), QStringLiteral("  "), QStringLiteral("make clean")};
    EXPECT_FALSE(teardownOnly.hasWork());
    EXPECT_FALSE(teardownOnly.isEmpty());
    // A pattern text of comments and commands of white space count as nothing.
    const WorktreeSetup blank{QStringLiteral("# only a comment\n"), QStringLiteral(" \n"), QStringLiteral("\t")};
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_TRUE((WorktreeSetup{{}, QStringLiteral("npm ci"), {}}).hasWork());
    EXPECT_EQ(WorktreeSetup::trimmedCommand(QStringLiteral("\n npm ci \n")), QStringLiteral("npm ci"));
    EXPECT_EQ(WorktreeSetup::trimmedCommand(QStringLiteral(" \n")), std::nullopt);
}

TEST(WorktreeSetupRecord, RoundTripsThroughJson)
{
    const WorktreeSetup setup{QStringLiteral(".env"), QStringLiteral("npm ci"), QStringLiteral("rm -rf x")};
    EXPECT_EQ(WorktreeSetup::fromJson(setup.toJson()), setup);
    // A missing key or a value of the wrong type rejects the whole record; no field is filled in
    // with a default.
    EXPECT_EQ(WorktreeSetup::fromJson(QJsonObject{{"copy", ".env"}, {"setup", ""}}), std::nullopt);
    EXPECT_EQ(WorktreeSetup::fromJson(QJsonObject{{"copy", 1}, {"setup", ""}, {"teardown", ""}}), std::nullopt);
}

class CopyIntoWorktree : public ::testing::Test
{
protected:
    // A new worktree has just the tracked files. The files written after worktreeAdd exist in the
    // clone alone, so whatever of them turns up in the worktree was put there by the copy.
    void SetUp() override
    {
        repo.write(".gitignore", ".env\nnode_modules/\nsecrets/\n");
        repo.write("tracked.txt", "t\n");
        repo.commit("first");
        worktree = worktrees.filePath(QStringLiteral("wt"));
        repo.worktreeAdd(worktree, QStringLiteral("side"));

        writeFile(repo.path() + QStringLiteral("/.env"), "SECRET=clone\n");
        writeFile(repo.path() + QStringLiteral("/node_modules/a/index.js"), "a\n");
        writeFile(repo.path() + QStringLiteral("/node_modules/b.js"), "b\n");
        writeFile(repo.path() + QStringLiteral("/untracked-not-ignored.txt"), "u\n");
    }

    std::expected<QStringList, QString> copy(QStringList patterns)
    {
        return runTask(WorktreeSetup::copyFiles(patterns, QFile::encodeName(repo.path()), QFile::encodeName(worktree)));
    }

    GitRepoBuilder repo;
    ScratchDir worktrees;
    QString worktree;
};

TEST_F(CopyIntoWorktree, CopiesIgnoredFilesAndWholeFolders)
{
    const auto copied = copy({QStringLiteral(".env"), QStringLiteral("node_modules/")});
    ASSERT_TRUE(copied) << copied.error().toStdString();
    // The worktree had no node_modules, so the folder is copied and reported as one entry, without
    // the slash of the pattern.
    EXPECT_EQ(*copied, (QStringList{".env", "node_modules"}));
    EXPECT_EQ(readFile(worktree + QStringLiteral("/.env")), "SECRET=clone\n");
    EXPECT_EQ(readFile(worktree + QStringLiteral("/node_modules/a/index.js")), "a\n");
    // No pattern names this file, so it stays in the clone.
    EXPECT_FALSE(QFile::exists(worktree + QStringLiteral("/untracked-not-ignored.txt")));
    // An empty pattern list is a success that copies nothing, not an error.
    EXPECT_EQ(copy({}), QStringList{});
}

TEST_F(CopyIntoWorktree, NeverOverwritesAndMergesMissingEntries)
{
    writeFile(worktree + QStringLiteral("/.env"), "SECRET=worktree\n");
    // With node_modules already present, the folder cannot be taken as one entry. The copy goes
    // into it and brings over what is missing, here "a"; b.js and .env exist and keep the
    // worktree's contents. The result names "node_modules/a" alone.
    writeFile(worktree + QStringLiteral("/node_modules/b.js"), "mine\n");
    const auto copied = copy({QStringLiteral(".env"), QStringLiteral("node_modules/")});
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, QStringList{"node_modules/a"});
    EXPECT_EQ(readFile(worktree + QStringLiteral("/.env")), "SECRET=worktree\n");
    EXPECT_EQ(readFile(worktree + QStringLiteral("/node_modules/b.js")), "mine\n");
    EXPECT_EQ(readFile(worktree + QStringLiteral("/node_modules/a/index.js")), "a\n");
}

TEST_F(CopyIntoWorktree, RefusesToWriteThroughALinkOutOfTheWorktree)
{
    ScratchDir outside;
    writeFile(repo.path() + QStringLiteral("/secrets/key"), "k\n");
    writeFile(outside.filePath(QStringLiteral("node_modules/keep.js")), "outside\n");
    // Both targets in the worktree are links to folders elsewhere. Copying "secrets/key" or
    // merging into node_modules would follow them and write outside the worktree.
    ASSERT_TRUE(QFile::link(outside.path(), worktree + QStringLiteral("/secrets")));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("node_modules")), worktree + QStringLiteral("/node_modules")));

    const auto copied = copy({QStringLiteral("secrets/"), QStringLiteral("node_modules/")});
    ASSERT_TRUE(copied);
    // Refused entries are left out of the result without making the copy fail, so a caller learns
    // of them just by their absence.
    EXPECT_TRUE(copied->isEmpty());
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"node_modules"});
    EXPECT_EQ(QDir(outside.filePath(QStringLiteral("node_modules"))).entryList(QDir::Files), QStringList{"keep.js"});
}

TEST_F(CopyIntoWorktree, CopiesNamesThatAreNotUtf8)
{
    // The bytes E9, FF and FE are not valid UTF-8 where they stand here, so these names survive
    // only if they are handled as bytes all the way from git's listing to the copy.
    repo.writeBytesPath("caf\xe9.env", "latin-1 name\n");
    repo.writeBytesPath("data\xff/inner\xfe", "inside\n");
    const auto copied = copy({QStringLiteral("*.env"), QStringLiteral("data*/")});
    ASSERT_TRUE(copied) << copied.error().toStdString();
    EXPECT_EQ(copied->size(), 3);
    const QByteArray target = QFile::encodeName(worktree);
    for (const QByteArray &name : {QByteArray("/caf\xe9.env"), QByteArray("/data\xff/inner\xfe"), QByteArray("/.env")})
        EXPECT_TRUE(PathBytes::exists(target + name)) << name.toStdString();
}

TEST_F(CopyIntoWorktree, GoesOnPastAnEntryItCannotCopy)
{
    // A named pipe inside a folder cannot be copied; the folder fails, not the copy step.
    writeFile(repo.path() + QStringLiteral("/node_modules/plain.js"), "p\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(repo.path() + QStringLiteral("/node_modules/pipe")).constData(), 0600), 0);
    writeFile(repo.path() + QStringLiteral("/secrets/key"), "k\n");
    // The folder that fails comes first, so finding secrets/key afterwards shows that later
    // entries were still handled. The result as a whole is an error naming the failed folder.
    const auto copied = copy({QStringLiteral("node_modules/"), QStringLiteral("secrets/")});
    ASSERT_FALSE(copied);
    EXPECT_TRUE(copied.error().contains(QStringLiteral("node_modules"))) << copied.error().toStdString();
    EXPECT_EQ(readFile(worktree + QStringLiteral("/secrets/key")), "k\n");
}

// A worktree kept inside the clone is matched by a pattern such as ".*"; it is
// never copied, into itself or into another worktree.
TEST(CopyIntoInnerWorktree, NeverCopiesAWorktree)
{
    GitRepoBuilder repo;
    repo.write("tracked.txt", "t\n");
    repo.commit("first");
    // This clone has no .gitignore, so the files are chosen by the pattern alone. Both worktrees
    // lie under .worktrees, next to an ordinary file that should be copied.
    repo.worktreeAdd(repo.filePath(QStringLiteral(".worktrees/wt")), QStringLiteral("wt"));
    repo.worktreeAdd(repo.filePath(QStringLiteral(".worktrees/other")), QStringLiteral("other"));
    writeFile(repo.filePath(QStringLiteral(".env")), "E=1\n");
    writeFile(repo.filePath(QStringLiteral(".worktrees/notes.txt")), "beside the worktrees\n");

    const QString worktree = repo.filePath(QStringLiteral(".worktrees/wt"));
    const auto copied = runTask(WorktreeSetup::copyFiles({QStringLiteral(".*")}, QFile::encodeName(repo.path()),
                                                         QFile::encodeName(worktree)));
    ASSERT_TRUE(copied) << copied.error().toStdString();
    // .worktrees cannot be copied as one entry because it holds worktrees, so its other contents
    // are taken one by one. The clone's own .git starts with a dot too and is not in the list
    // either.
    EXPECT_EQ(*copied, (QStringList{".env", ".worktrees/notes.txt"}));
    EXPECT_EQ(readFile(worktree + QStringLiteral("/.env")), "E=1\n");
    // Hidden entries are listed too, so a copied worktree could not go unnoticed.
    EXPECT_EQ(QDir(worktree + QStringLiteral("/.worktrees")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"notes.txt"});
}

TEST_F(CopyIntoWorktree, ReportsAGitFailure)
{
    ScratchDir plain;
    const auto copied = runTask(WorktreeSetup::copyFiles({QStringLiteral(".env")}, QFile::encodeName(plain.path()),
                                                         QFile::encodeName(worktree)));
    // A source that is no repository fails the whole copy, unlike an entry that is refused or
    // already present.
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), plain.path() + QStringLiteral(" is not a Git repository."));
}

TEST(SetupCommand, QuotesTheFolderAndPrintsTheMarker)
{
    const QString script = WorktreeSetup::commandScript(QStringLiteral("npm ci"), QStringLiteral("/tmp/it's"),
                                                        QStringLiteral("MIRELO-COMMAND-X"));
    // An apostrophe closes the quotes, is written escaped and opens them again. If cd fails, the
    // script exits before the command could run in some other folder. The marker starts with a
    // line break so that it gets its own line even after start-up output that ended without one.
    // The closing bracket stands on its own line, where a comment at the end of the command cannot
    // swallow it, and the brackets confine an "exit" to the subshell.
    EXPECT_TRUE(script.endsWith(QStringLiteral("; cd -- '/tmp/it'\\''s' || exit 1\nprintf '\\n%s\\n' MIRELO-COMMAND-X\n(\nnpm ci\n)")));
    // The extra folders come after the existing PATH, so programs the user's shell already finds
    // keep precedence.
    EXPECT_TRUE(script.startsWith(QStringLiteral("export PATH=\"$PATH:$HOME/.local/bin:")));
}

TEST(SetupCommand, KeepsTheLastLinesAfterTheMarker)
{
    // Text up to and including the marker line is dropped, which removes the greeting of the
    // shell.
    CommandOutputKeeper keeper(QStringLiteral("M"));
    keeper.take(QStringLiteral("Welcome to the shell\nM\n"));
    QString many;
    for (int i = 1; i <= 100; ++i)
        many += QStringLiteral("\x1B[31mline %1\x1B[0m\n").arg(i);
    keeper.take(many);
    const QStringList lines = keeper.text().split(QLatin1Char('\n'));
    // The last 40 lines are kept: of 100 these are 61 to 100. The colour codes around each line
    // are removed, so the comparisons see plain text.
    ASSERT_EQ(lines.size(), 40);
    EXPECT_EQ(lines.first(), QStringLiteral("line 61"));
    EXPECT_EQ(lines.last(), QStringLiteral("line 100"));
}

TEST(SetupCommand, KeepsNothingOfTheShellWithoutTheMarkerAndNoJobNotices)
{
    CommandOutputKeeper unmarked(QStringLiteral("M"));
    // With no marker seen, the command never began, and what the shell printed, even its cd error,
    // is not passed off as output of the command.
    unmarked.take(QStringLiteral("bash: cannot set terminal process group (-1): Inappropriate ioctl for device\n"
                                 "bash: no job control in this shell\nbash: cd: /gone: No such file or directory\n"));
    EXPECT_EQ(unmarked.text(), QString());

    CommandOutputKeeper marked(QStringLiteral("M"));
    // The line "[1] 13045", which an interactive shell prints for a background job, comes after
    // the marker and so has to be recognized and dropped separately.
    marked.take(QStringLiteral("bash: no job control in this shell\nM\n[1] 13045\nlistening on 5173\n"));
    EXPECT_EQ(marked.text(), QStringLiteral("listening on 5173"));
}

class SetupRun : public ::testing::Test
{
protected:
    // The fake shell exits with 99 unless its first three arguments are -l, -i and -c, so a change
    // in how the login shell is started fails these tests. The fourth argument is the script,
    // which a plain sh then runs in the same process.
    void SetUp() override
    {
        // A stand-in login shell: it greets like a start-up file would, then runs the script.
        shell = programs.add(QStringLiteral("fake-shell"),
                             QByteArray("#!/bin/sh\necho 'greeting from start-up files'\n"
                                            "[ \"$1$2$3\" = '-l-i-c' ] || exit 99\nexec /bin/sh -c \"$4\"\n"));
    }

    // The limit is in whole seconds, so eventLimit is rounded down. The last argument becomes the
    // start of a failure text, as in "The setup of app failed (status 2)."
    WorktreeSetup::Outcome run(const QString &command, const QString &folder, std::chrono::seconds limit = std::chrono::duration_cast<std::chrono::seconds>(eventLimit))
    {
        return runTask(WorktreeSetup::runCommand(command, QUrl::fromLocalFile(folder), shell, limit, QStringLiteral("The setup of app")));
    }

    FakePrograms programs;
    QString shell;
    ScratchDir folder;
};

TEST_F(SetupRun, RunsInTheWorktreeWithoutTheGreeting)
{
    // The apostrophe in the folder name puts the quoting of the cd line to the test in a real
    // shell.
    const QString quoted = folder.filePath(QStringLiteral("it's here"));
    QDir().mkpath(quoted);
    const auto outcome = run(QStringLiteral("pwd; printf '\\033[1mbold\\033[0m\\n'"), quoted);
    // The greeting, the codes for bold text and the final line break are all gone from the output,
    // and a success has no failure text.
    EXPECT_EQ(outcome, (WorktreeSetup::Outcome{std::nullopt, QFileInfo(quoted).canonicalFilePath() + QStringLiteral("\nbold")}));
}

// bash, started as an interactive login shell, says "logout" when a command's "exit" ends it.
TEST_F(SetupRun, AnExitInTheCommandLeavesNoWordOfTheShell)
{
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    ASSERT_FALSE(bash.isEmpty());
    // The command ends in a comment, which would take in anything the script appended to the same
    // line, and a comment line also stands in its middle. Real bash is used because the fake shell
    // hands the script to a shell that is not interactive.
    const auto outcome = runTask(WorktreeSetup::runCommand(QStringLiteral("echo stopping\n# the end\nexit 4 # done"),
                                                           QUrl::fromLocalFile(folder.path()), bash, 10s,
                                                           QStringLiteral("The teardown command")));
    EXPECT_EQ(outcome, (WorktreeSetup::Outcome{QStringLiteral("The teardown command failed (status 4)."),
                                               QStringLiteral("stopping")}));
    // An exit without a number passes on the status of echo, 0, so ending the command early this
    // way is still a success.
    const auto fine = runTask(WorktreeSetup::runCommand(QStringLiteral("echo fine; exit"), QUrl::fromLocalFile(folder.path()),
                                                        bash, 10s, QStringLiteral("The teardown command")));
    EXPECT_EQ(fine, (WorktreeSetup::Outcome{std::nullopt, QStringLiteral("fine")}));
}

TEST_F(SetupRun, ReportsAFailureWithTheLastLines)
{
    const auto outcome = run(QStringLiteral("i=1; while [ $i -le 100 ]; do echo \"line $i\"; i=$((i+1)); done; exit 2"), folder.path());
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(*outcome.failure, QStringLiteral("The setup of app failed (status 2)."));
    EXPECT_TRUE(outcome.output.startsWith(QStringLiteral("line 61\n")));
    EXPECT_TRUE(outcome.output.endsWith(QStringLiteral("line 100")));

    const auto missing = run(QStringLiteral("echo never"), folder.filePath(QStringLiteral("absent")));
    // A folder that is gone stops the run before the shell starts.
    EXPECT_TRUE(missing.failure);
    EXPECT_FALSE(missing.output.contains(QStringLiteral("never")));
}

TEST_F(SetupRun, SetsUpEachWorktreeAndNotesWhatHappened)
{
    // Three repositories cover the possible outcomes: app copies a file and succeeds, broken has a
    // command that fails, and idle has a teardown alone and so nothing to do now.
    GitRepoBuilder app;
    app.write(".gitignore", ".env\n");
    app.commit("first");
    app.write(".env", "A=1\n");
    const QString worktree = folder.filePath(QStringLiteral("app-wt"));
    app.worktreeAdd(worktree, QStringLiteral("side"));

    GitRepoBuilder broken;
    broken.commit("first");

    GitRepoBuilder idle;
    const QString appName = QFileInfo(app.path()).fileName();
    const QString brokenName = QFileInfo(broken.path()).fileName();

    QHash<QString, WorktreeSetup> setups;
    const QUrl appURL = QUrl::fromLocalFile(app.path());
    const QUrl brokenURL = QUrl::fromLocalFile(broken.path());
    const QUrl idleURL = QUrl::fromLocalFile(idle.path());
    // The setups are looked up by the key of the clone, not of the worktree, so the first URL of a
    // target has to give the same key as the one used here.
    setups.insert(WorktreeSetup::key(appURL), {QStringLiteral(".env"), QStringLiteral("cat .env"), {}});
    setups.insert(WorktreeSetup::key(brokenURL), {{}, QStringLiteral("exit 3"), {}});
    setups.insert(WorktreeSetup::key(idleURL), {{}, {}, QStringLiteral("teardown only")});

    QStringList steps;
    QList<SetupNote> notes;
    QObject receiver;
    // The first callback gets the title when work on a worktree begins, the second gets the notes
    // in order. Both belong to the receiver and fall silent once it is destroyed.
    const SetupTranscript transcript(&receiver, [&](const QString &step) { steps.append(step); },
                                     [&](const SetupNote &note) { notes.append(note); });
    const QList<SetupTarget> targets{{appURL, QUrl::fromLocalFile(worktree)},
                                     {brokenURL, QUrl::fromLocalFile(broken.path())},
                                     {idleURL, QUrl::fromLocalFile(idle.path())}};
    const QStringList failures = runTask(runWorktreeSetups(targets, setups, shell, transcript));

    // A failure is returned as the name of the clone's folder. idle is neither a failure nor a
    // step, since its setup has no work.
    EXPECT_EQ(failures, QStringList{brokenName});
    EXPECT_EQ(steps, (QStringList{"Set up the worktree of " + appName, "Set up the worktree of " + brokenName}));
    using Kind = SetupNote::Kind;
    // A worktree with work gives three notes: the copy, the command and the outcome. The copy note
    // appears even without patterns, as for broken. The output of "cat .env" is not repeated after
    // a success, and "exit 3" printed nothing that could follow its failure text.
    const QList<SetupNote> want{
        {Kind::tool, QStringLiteral("Copied .env")},
        {Kind::tool, QStringLiteral("$ cat .env")},
        {Kind::message, "The setup of " + appName + " finished."},
        {Kind::tool, QStringLiteral("No file to copy")},
        {Kind::tool, QStringLiteral("$ exit 3")},
        {Kind::message, "The setup of " + brokenName + " failed (status 3)."},
    };
    EXPECT_EQ(notes, want);
    EXPECT_EQ(readFile(worktree + QStringLiteral("/.env")), "A=1\n");
}

// The folder's bytes reach the shell as they are: the checks that the folder is still the worktree, and
// the command, run in a folder whose name is not UTF-8.
TEST_F(SetupRun, SetsUpAWorktreeWhoseFolderNameIsNotUtf8)
{
    GitRepoBuilder app;
    app.write(".gitignore", ".env\n");
    app.commit("first");
    app.write(".env", "A=1\n");
    // The canonical path is used because the output of pwd is compared with it byte for byte; a
    // link in the temporary path could otherwise make the two differ.
    const QByteArray worktree = QFile::encodeName(QDir(folder.path()).canonicalPath()) + "/caf\xe9";
    Git git;
    git.directory = QFile::encodeName(app.path());
    // Git::run takes its arguments as QString, so the path passes through PathText::decoded and
    // must still reach git with its original bytes.
    const auto added = runTask(git.run({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"),
                                        QStringLiteral("-b"), QStringLiteral("side"), PathText::decoded(worktree)}));
    ASSERT_TRUE(added) << added.error().message().toStdString();

    QHash<QString, WorktreeSetup> setups;
    const QUrl appURL = QUrl::fromLocalFile(app.path());
    // The command tests two things at once: where the file appears shows the folder the command
    // ran in, and its content shows the name the shell saw there.
    setups.insert(WorktreeSetup::key(appURL), {QStringLiteral(".env"), QStringLiteral("pwd > setup-ran"), {}});
    QList<SetupNote> notes;
    QObject receiver;
    const SetupTranscript transcript(&receiver, [](const QString &) {}, [&](const SetupNote &note) { notes.append(note); });
    const QStringList failures =
        runTask(runWorktreeSetups({{appURL, PathBytes::localUrl(worktree)}}, setups, shell, transcript));

    EXPECT_EQ(failures, QStringList{});
    EXPECT_EQ(notes.last(), (SetupNote{SetupNote::Kind::message, "The setup of " + QFileInfo(app.path()).fileName() + " finished."}));
    // Opened through the native byte path, since the name of the folder is not valid UTF-8.
    std::ifstream ran(PathBytes::native(worktree + "/setup-ran"), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(ran)), std::istreambuf_iterator<char>());
    EXPECT_EQ(QByteArray::fromStdString(written), worktree + '\n');
    EXPECT_TRUE(PathBytes::exists(worktree + "/.env"));
}

// git still lists a worktree whose folder became a link to another clone; nothing of the setup goes there.
TEST_F(SetupRun, LeavesAFolderThatNoLongerHoldsTheWorktreeAlone)
{
    GitRepoBuilder app;
    app.write(".gitignore", ".env\n");
    app.commit("first");
    app.write(".env", "A=1\n");
    const QString worktree = folder.filePath(QStringLiteral("app-wt"));
    app.worktreeAdd(worktree, QStringLiteral("side"));
    GitRepoBuilder other;
    other.write("README.md", "other\n");
    other.commit("first");
    // The folder is removed behind git's back, so app still has the worktree on record while its
    // path now leads into another repository.
    ASSERT_TRUE(QDir(worktree).removeRecursively());
    ASSERT_TRUE(QFile::link(other.path(), worktree));
    // Confirms the starting point: the folder exists through the link, but does not lead back to
    // app.
    EXPECT_FALSE(runTask(LinkedWorktree::leadsBack(QFile::encodeName(worktree), QFile::encodeName(app.path()))));

    QHash<QString, WorktreeSetup> setups;
    const QUrl appURL = QUrl::fromLocalFile(app.path());
    setups.insert(WorktreeSetup::key(appURL), {QStringLiteral(".env"), QStringLiteral("touch setup-ran"), {}});
    QList<SetupNote> notes;
    QObject receiver;
    const SetupTranscript transcript(&receiver, [](const QString &) {}, [&](const SetupNote &note) { notes.append(note); });
    const QStringList failures =
        runTask(runWorktreeSetups({{appURL, QUrl::fromLocalFile(worktree)}}, setups, shell, transcript));

    EXPECT_EQ(failures, QStringList{QFileInfo(app.path()).fileName()});
    // The stray folder is noticed before anything else is noted: there is no copy note and no
    // command note, just the explanation. The clone still counts as failed.
    EXPECT_EQ(notes, (QList<SetupNote>{{SetupNote::Kind::message, LinkedWorktree::strayFolderText(worktree)}}));
    // Looked up through the other repository itself, where a copy or command that followed the
    // link would have left its files.
    EXPECT_FALSE(QFileInfo::exists(other.filePath(QStringLiteral(".env"))));
    EXPECT_FALSE(QFileInfo::exists(other.filePath(QStringLiteral("setup-ran"))));
}

TEST_F(SetupRun, SkipsEverythingOnceCancelled)
{
    CancellationToken cancellation;
    // Cancelled before the start, so the target is passed over without a step or a note and is not
    // listed as failed. A run cancelled midway is listed, as FallsSilentOnceItsReceiverIsGone
    // shows.
    cancellation.cancel();
    QHash<QString, WorktreeSetup> setups;
    setups.insert(WorktreeSetup::key(QUrl::fromLocalFile(folder.path())), {{}, QStringLiteral("true"), {}});
    int calls = 0;
    QObject receiver;
    const SetupTranscript transcript(&receiver, [&](const QString &) { ++calls; }, [&](const SetupNote &) { ++calls; });
    const QList<SetupTarget> targets{{QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(folder.path())}};
    EXPECT_TRUE(runTask(runWorktreeSetups(targets, setups, shell, transcript, cancellation)).isEmpty());
    EXPECT_EQ(calls, 0);
}

TEST(WorktreeSetupStoreTest, KeepsSetupsAcrossRestartsAndSkipsDamagedRecords)
{
    ScratchDir folder;
    const QString settings = folder.filePath(QStringLiteral("settings.conf"));
    const QUrl repository = QUrl::fromLocalFile(folder.filePath(QStringLiteral("repo/")));
    {
        // This scope ends before the settings are opened again, so the second store has to find
        // its setups in the file and not in the first store's memory.
        UserDefaults defaults(settings);
        WorktreeSetupStore store(&defaults);
        int changes = 0;
        QObject::connect(&store, &WorktreeSetupStore::setupsChanged, [&] { ++changes; });
        // The spaces around the command are stored as typed; the check after the restart expects
        // them back unchanged.
        store.setSetup({QStringLiteral(".env"), QStringLiteral(" npm ci "), {}}, repository);
        store.setSetup({{}, {}, QStringLiteral("make clean")}, QUrl::fromLocalFile(folder.filePath(QStringLiteral("other"))));
        EXPECT_EQ(changes, 2);
        QJsonObject stored = defaults.json(WorktreeSetupStore::defaultsKey).toObject();
        // Written past the store, which would not produce such a record: copy is a number and the
        // other fields are missing.
        stored.insert(QStringLiteral("/damaged"), QJsonObject{{QStringLiteral("copy"), 3}});
        defaults.setJson(WorktreeSetupStore::defaultsKey, stored);
    }
    UserDefaults defaults(settings);
    WorktreeSetupStore store(&defaults);
    // The damaged record is skipped by itself; the two valid ones beside it still load.
    EXPECT_EQ(store.setups().size(), 2);
    EXPECT_EQ(store.setup(repository), (WorktreeSetup{QStringLiteral(".env"), QStringLiteral(" npm ci "), {}}));

    // A setup of nothing but a comment and white space is empty, and storing it removes the entry.
    store.setSetup({QStringLiteral("# nothing"), QStringLiteral(" "), {}}, repository);
    EXPECT_EQ(store.setup(repository), std::nullopt);
    // A further store on the same defaults sees one setup, so the removal reached the saved
    // settings too.
    EXPECT_EQ(WorktreeSetupStore(&defaults).setups().size(), 1);
}

TEST_F(SetupRun, FallsSilentOnceItsReceiverIsGone)
{
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    QHash<QString, WorktreeSetup> setups;
    const QUrl repository = QUrl::fromLocalFile(folder.path());
    // The file with the process id tells the test that the command has begun. The long sleep then
    // keeps it going until it is cancelled.
    setups.insert(WorktreeSetup::key(repository), {{}, QStringLiteral("echo $$ > '%1'; exec sleep 1000").arg(pidFile), {}});
    int calls = 0;
    // Held by pointer so that it can be destroyed in the middle of the run.
    auto receiver = std::make_unique<QObject>();
    const SetupTranscript transcript(receiver.get(), [&](const QString &) { ++calls; }, [&](const SetupNote &) { ++calls; });
    CancellationToken cancellation;
    auto running = runWorktreeSetups({{repository, repository}}, setups, shell, transcript, cancellation);

    const QDeadlineTimer failSafe(eventLimit);
    // The shell creates the file before echo writes to it, so it may be found empty for a moment.
    while (readFile(pidFile).isEmpty() || readFile(pidFile) == "<missing>") {
        ASSERT_FALSE(failSafe.hasExpired());
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // The step, "No file to copy" and the command.
    EXPECT_EQ(calls, 3);
    // The order matters: with the receiver destroyed first, the note about the cancellation finds
    // nobody to call, and the count stays at 3. The other way round, that note could still be
    // delivered.
    receiver.reset();
    cancellation.cancel();
    // The task itself still runs to its end and returns the name of the clone as failed, so losing
    // the receiver silences a run but does not drop its result.
    EXPECT_EQ(runTask(std::move(running)), QStringList{QFileInfo(folder.path()).fileName()});
    EXPECT_EQ(calls, 3);
}

class SetupStoreRun : public SetupRun
{
protected:
    // The base SetUp must run first, as it creates the shell. The notes are collected for all
    // tests of this fixture, which must therefore use the ticket "PROJ-1".
    void SetUp() override
    {
        SetupRun::SetUp();
        store = std::make_unique<WorktreeSetupStore>(&defaults);
        QObject::connect(store.get(), &WorktreeSetupStore::setupNoted, store.get(),
                         [this](const QString &ticket, const SetupNote &note) {
                             EXPECT_EQ(ticket, QStringLiteral("PROJ-1"));
                             notes.append(note);
                         });
    }

    // Processes events until enough notes are there or the time is up. The false result on a
    // timeout has to be checked, or the test would go on to read notes that do not exist.
    bool waitForNotes(qsizetype count)
    {
        const QDeadlineTimer failSafe(eventLimit);
        while (notes.size() < count && !failSafe.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return notes.size() >= count;
    }

    // The order of these members counts. folder belongs to the base class and exists before they
    // use its path; store comes after defaults, to which it holds a pointer, and so is destroyed
    // first; targets is built from repository.
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.conf"))};
    std::unique_ptr<WorktreeSetupStore> store;
    QList<SetupNote> notes;
    const QUrl repository = QUrl::fromLocalFile(folder.path());
    const QList<SetupTarget> targets{{repository, repository}};
};

TEST_F(SetupStoreRun, StartsOneRunPerTicketAtATime)
{
    const QString marker = folder.filePath(QStringLiteral("runs"));
    const QString gate = folder.filePath(QStringLiteral("gate"));
    // The command's read waits at this named pipe until the test writes to it, which keeps the
    // first run going for as long as the test needs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    store->setSetup({{}, QStringLiteral("echo run >> '%1'; read line < '%2'").arg(marker, gate), {}}, repository);

    QStringList steps;
    QObject::connect(store.get(), &WorktreeSetupStore::setupStepStarted, store.get(),
                     [&](const QString &, const QString &title) { steps.append(title); });
    EXPECT_TRUE(store->startRun(QStringLiteral("PROJ-1"), targets, shell));
    // Refused because the ticket already has a run. The marker file checked at the end has a
    // single "run", so the refused call started no command.
    EXPECT_FALSE(store->startRun(QStringLiteral("PROJ-1"), targets, shell));
    EXPECT_TRUE(store->isRunning(QStringLiteral("PROJ-1")));

    // Two notes, "No file to copy" and the command line, show that the run has come as far as the
    // command.
    ASSERT_TRUE(waitForNotes(2));
    QFile opener(gate);
    // Opening the pipe for writing waits until the command opens it for reading, so the line
    // cannot be sent too early.
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("go\n");
    opener.close();
    // No events are processed between opening the gate and creating this spy, so the end of the
    // run cannot be announced before the spy listens.
    QSignalSpy finished(store.get(), &WorktreeSetupStore::runsChanged);
    ASSERT_TRUE(finished.wait(int(eventLimit.count())));
    EXPECT_FALSE(store->isRunning(QStringLiteral("PROJ-1")));
    EXPECT_EQ(readFile(marker), "run\n");
    const QString name = QFileInfo(folder.path()).fileName();
    EXPECT_EQ(steps, QStringList{QStringLiteral("Set up the worktree of ") + name});
    EXPECT_EQ(notes.last().text, QStringLiteral("The setup of ") + name + QStringLiteral(" finished."));
}

TEST_F(SetupStoreRun, CancellingStopsTheCommandAndReportsIt)
{
    const QString ready = folder.filePath(QStringLiteral("ready"));
    // "started" is printed before the file is created. Once the file exists, the output that the
    // final note must contain has been written.
    store->setSetup({{}, QStringLiteral("echo started; touch '%1'; exec sleep 1000").arg(ready), {}}, repository);
    EXPECT_TRUE(store->startRun(QStringLiteral("PROJ-1"), targets, shell));
    const QDeadlineTimer failSafe(eventLimit);
    while (!QFile::exists(ready)) {
        ASSERT_FALSE(failSafe.hasExpired());
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    store->cancelRun(QStringLiteral("PROJ-1"));
    // The third note is the outcome, after the copy and command notes.
    ASSERT_TRUE(waitForNotes(3));
    // Output from before the cancellation is kept and follows the outcome after a blank line.
    EXPECT_EQ(notes.last(), (SetupNote{SetupNote::Kind::message, QStringLiteral("The setup of ") + QFileInfo(folder.path()).fileName()
                                                                   + QStringLiteral(" was canceled.\n\nstarted")}));
}

TEST_F(SetupStoreRun, StopsItsRunsWhenItGoes)
{
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    store->setSetup({{}, QStringLiteral("echo $$ > '%1'; exec sleep 1000").arg(pidFile), {}}, repository);
    EXPECT_TRUE(store->startRun(QStringLiteral("PROJ-1"), targets, shell));
    const QDeadlineTimer failSafe(eventLimit);
    // Missing, empty and unreadable contents all convert to 0, so the loop ends just when a real
    // process id is there.
    while (readFile(pidFile).trimmed().toInt() <= 0) {
        ASSERT_FALSE(failSafe.hasExpired());
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // A pidfd stays tied to this very process, even if its number were later given to another one.
    // It is opened while the command still runs and called through syscall directly.
    const int command = int(::syscall(SYS_pidfd_open, readFile(pidFile).trimmed().toInt(), 0));
    ASSERT_GE(command, 0);
    // Closes the handle on the early returns of the assertions below as well.
    const auto closeHandle = qScopeGuard([&] { ::close(command); });

    store.reset();
    // The handle becomes readable when the process ends. poll does not run the Qt event loop, so
    // destroying the store must stop the command without relying on later events.
    pollfd ended{command, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 20'000), 1);

    // Let the event loop reap the child, which ends the cancelled run and frees what it held.
    const QDeadlineTimer reapLimit(eventLimit);
    const auto byPidfd = idtype_t(3); // P_PIDFD, which this glibc does not name
    siginfo_t info{};
    // WNOWAIT looks at the ended child without reaping it, and WNOHANG does not wait. The call
    // returns 0 while the child is still there to be waited for and fails once Qt has reaped it,
    // which ends the loop.
    while (::waitid(byPidfd, id_t(command), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        ASSERT_FALSE(reapLimit.hasExpired());
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Objects released with deleteLater are not freed by processEvents called from outside a
    // running event loop, so their deletion is delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
