// The built application, asked to end as the desktop asks it: it runs its quit step and exits by itself.
#include "app/InstanceChannel.h"
#include "support/Eventually.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

constexpr int eventTimeoutMs = int(eventLimit.count());

class QuitProcess : public testing::TestWithParam<int>
{
protected:
    ~QuitProcess() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(eventTimeoutMs);
        }
    }

    QProcess app;
};

TEST_P(QuitProcess, ASignalEndsTheApplicationThroughItsQuitStep)
{
    const std::expected<QString, QString> socketPath = InstanceChannel::defaultSocketPath();
    ASSERT_TRUE(socketPath.has_value());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(MIRELO_EXECUTABLE), {});
    ASSERT_TRUE(app.waitForStarted(eventTimeoutMs));
    // Once it answers a later launch, its window and its signal handling are in place.
    ASSERT_TRUE(InstanceChannel::forward(*socketPath, {}, std::chrono::milliseconds(eventTimeoutMs)).has_value())
        << app.readAllStandardError().toStdString();

    ASSERT_EQ(::kill(pid_t(app.processId()), GetParam()), 0);
    ASSERT_TRUE(app.waitForFinished(eventTimeoutMs)) << "the application did not end";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "ended by the signal instead of quitting";
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(DesktopSignals, QuitProcess, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM ? "term" : info.param == SIGINT ? "int" : "hup");
                         });

} // namespace
