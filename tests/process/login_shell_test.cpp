/*
 * Checks both halves of running a program through a login shell: the arguments that carry the
 * program, its own arguments and an optional input file through the shell unchanged, and the
 * filter that takes the shell's notices out of the output. The first test starts a real shell
 * through runProcess, while the second only compares strings.
 */
#include "process/LoginShell.h"
#include "process/ProcessRunner.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(LoginShell, RunsTheProgramWithItsArgumentsAndInputUntouchedByTheShell)
{
    ScratchDir folder;
    // The quote would end a single-quoted word early if the path were pasted into the shell's
    // command line without escaping.
    const QString input = folder.filePath(QStringLiteral("it's input"));
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("from the file\n");
    file.close();

    // Each of these changes if a shell reads it again: the first would expand, the second would
    // split in two, and the third would close a quote and exit with 3.
    const QStringList arguments{QStringLiteral("$HOME"), QStringLiteral("a b"), QStringLiteral("'; exit 3")};
    struct Case {
        const char *name;
        std::optional<QString> input;
        QString want;
    };
    const Case cases[] = {
        {"without input", std::nullopt, QStringLiteral("[$HOME][a b]['; exit 3]")},
        {"with an input file whose name holds a quote", input, QStringLiteral("[$HOME][a b]['; exit 3]from the file\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The inner script puts each argument in brackets and then copies its input. "sh" fills
        // its $0, so the arguments start at $1. Without an input file, cat still has to meet the
        // end of its input, or the run would not finish.
        ProcessRun run(QStringLiteral("/bin/sh"),
                       loginShellArguments(QStringLiteral("/bin/sh"),
                                           QStringList{QStringLiteral("-c"), QStringLiteral("printf '[%s]' \"$@\"; cat"),
                                                       QStringLiteral("sh")}
                                               + arguments,
                                           c.input),
                       QStringLiteral("The shell"), 30s);
        run.environment = childEnvironment(QStringLiteral("/bin/sh"));
        const auto output = runTask(runProcess(std::move(run)));
        ASSERT_TRUE(output) << output.error().message.toStdString();
        // Only the end is compared, because a login shell reads the machine's profile files and
        // these may print something first.
        EXPECT_TRUE(output->endsWith(c.want)) << output->toStdString();
    }
}

TEST(LoginShell, LeavesOutTheShellsOwnNoticesAndKeepsWhatTheProgramSaid)
{
    struct Case {
        const char *name;
        QString output;
        QString want;
    };
    const Case cases[] = {
        {"bash without a terminal",
         QStringLiteral("bash: cannot set terminal process group (-1): Inappropriate ioctl for device\n"
                        "bash: no job control in this shell\nnpm ERR! missing script: dev\n"),
         QStringLiteral("npm ERR! missing script: dev\n")},
        {"a shell named by its path", QStringLiteral("/bin/bash: no job control in this shell\nfailed"), QStringLiteral("failed")},
        {"dash", QStringLiteral("sh: 0: can't access tty; job control turned off\nok"), QStringLiteral("ok")},
        // dash names itself by its $0, which is the program a login shell starts.
        {"dash naming the program", QStringLiteral("/home/ada/.opencode/bin/opencode: 0: can't access tty; job control turned off\nError: no provider"),
         QStringLiteral("Error: no provider")},
        {"job notices", QStringLiteral("[1] 13045\nserver up\n[1]+  Done                    npm run dev\n"),
         QStringLiteral("server up\n")},
        {"the program's own brackets and shells stay",
         QStringLiteral("[1] first\nbash: line 1: nope: command not found\n[12]"),
         QStringLiteral("[1] first\nbash: line 1: nope: command not found\n[12]")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(withoutShellNotices(c.output), c.want) << c.name;
}
