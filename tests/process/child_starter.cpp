// Starts one child through Process and one through LongProcess, each writing its process id into
// the file named after it in <folder>, then runs until it is killed:
//
//     mirelo-child-starter <folder>
//
// The test of children that end with the application kills this program and watches its children.
#include "process/LongProcess.h"
#include "process/Process.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// Writes the shell's process id, which the program it becomes keeps, and sleeps for ten minutes.
QStringList writingItsID(const QString &file)
{
    return {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\"; exec sleep 600"), file};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: mirelo-child-starter <folder>\n");
        return 2;
    }
    const QDir folder(app.arguments().at(1));

    ProcessSetup run(QStringLiteral("/bin/sh"), writingItsID(folder.filePath(QStringLiteral("process"))), 600s);
    run.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    Process process;
    process.start(std::move(run));

    LongProcessSetup longRun(QStringLiteral("/bin/sh"), writingItsID(folder.filePath(QStringLiteral("long-process"))));
    longRun.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    LongProcess longProcess(std::move(longRun));
    longProcess.start();
    return app.exec();
}
