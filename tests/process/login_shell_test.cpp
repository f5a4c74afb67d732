#include "process/LoginShell.h"
#include "process/ProcessRunner.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(LoginShell, RunsTheProgramWithItsArgumentsAndInputUntouchedByTheShell)
{
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("it's input"));
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("from the file\n");
    file.close();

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
        ProcessRun run(QStringLiteral("/bin/sh"),
                       loginShellArguments(QStringLiteral("/bin/sh"),
                                           QStringList{QStringLiteral("-c"), QStringLiteral("printf '[%s]' \"$@\"; cat"),
                                                       QStringLiteral("sh")}
                                               + arguments,
                                           c.input),
                       QStringLiteral("The shell"), 30s);
        run.environment = childEnvironment(QStringLiteral("/bin/sh"));
        const auto output = runTask(runProcess(std::move(run)), 30s);
        ASSERT_TRUE(output) << output.error().message.toStdString();
        EXPECT_TRUE(output->endsWith(c.want)) << output->toStdString();
    }
}
