#include "support/Eventually.h"
#include "support/ProcessHandle.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The process id a child wrote into `path`, once the whole line is there.
std::optional<pid_t> writtenID(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    if (!line.endsWith('\n'))
        return std::nullopt;
    return pid_t(line.trimmed().toInt());
}

} // namespace

// An application that is killed cannot stop its children: the kernel ends each one that Process or
// LongProcess started, where they used to run on, adopted by init, for good.
TEST(ChildrenEndWithTheApplication, AKilledApplicationTakesItsChildrenWithIt)
{
    ScratchDir folder;
    QProcess application;
    application.setProgram(QStringLiteral(MIRELO_CHILD_STARTER));
    application.setArguments({folder.path()});
    application.setProcessChannelMode(QProcess::ForwardedChannels);
    application.start();
    ASSERT_TRUE(application.waitForStarted(int(eventLimit.count()))) << application.errorString().toStdString();

    std::vector<std::pair<pid_t, std::unique_ptr<ProcessHandle>>> children;
    for (const QString &name : {QStringLiteral("process"), QStringLiteral("long-process")}) {
        SCOPED_TRACE(name.toStdString());
        std::optional<pid_t> child;
        ASSERT_TRUE(eventually([&] { return (child = writtenID(QDir(folder.path()).filePath(name))).has_value(); }));
        children.emplace_back(*child, std::make_unique<ProcessHandle>(*child));
        ASSERT_TRUE(children.back().second->isValid()) << "the child runs";
    }

    ::kill(pid_t(application.processId()), SIGKILL);
    ASSERT_TRUE(application.waitForFinished(int(eventLimit.count())));
    for (const auto &[pid, child] : children) {
        const bool ended = child->waitForEnd();
        EXPECT_TRUE(ended) << "the child outlived the application";
        if (!ended)
            ::kill(pid, SIGKILL);
    }
}
