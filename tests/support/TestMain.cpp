// The main of every test program: an offscreen QApplication, and a private home for each test
// so that settings, data and scratch files never leak between tests or into the user's own.

#include "support/ScratchDir.h"

#include <QApplication>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

void pointHomeAt(const QString &home)
{
    QDir dir(home);
    for (const char *sub : {"config", "data", "cache", "runtime"})
        dir.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("runtime"))));
    // QSettings reads the configuration folder once per process; without this, Qt's own settings (a
    // file dialog's state) would go on into the first home and bring it back after its removal.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
}

// A fresh home folder. Without one, the tests' settings and files would land in the folder the program
// runs in, the build tree, so the program stops.
std::unique_ptr<ScratchDir> newHome()
{
    try {
        return std::make_unique<ScratchDir>(QDir::temp().filePath(QStringLiteral("mirelo-test-XXXXXX")));
    } catch (const std::exception &error) {
        std::fflush(stdout);
        std::fprintf(stderr, "The tests have no home folder of their own: %s\n", error.what());
        std::_Exit(EXIT_FAILURE);
    }
}

// Gives every test a fresh home folder, removed after the test.
class IsolatedHome : public testing::EmptyTestEventListener
{
public:
    void OnTestStart(const testing::TestInfo &) override
    {
        m_home = newHome();
        pointHomeAt(m_home->path());
    }
    void OnTestEnd(const testing::TestInfo &) override { m_home.reset(); }

private:
    std::unique_ptr<ScratchDir> m_home;
};

// A cancelled coroutine resumes from the event loop, through a queued event. A test that cancels
// its work on the way out (an owner destroyed, a token cancelled) gets that work finished here,
// before the next test, instead of leaving it suspended for ever.
class FinishCancelledWork : public testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const testing::TestInfo &) override
    {
        // Each pass delivers what the one before posted; a few cover the longest chain we have.
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Git must not read the machine's or the user's configuration in tests.
    qputenv("GIT_CONFIG_NOSYSTEM", "1");

    const std::unique_ptr<ScratchDir> startupHome = newHome();
    pointHomeAt(startupHome->path());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirelo"));
    testing::InitGoogleTest(&argc, argv);
    // Listeners end a test in reverse order: the work finishes while its home is still there.
    testing::UnitTest::GetInstance()->listeners().Append(new IsolatedHome);
    testing::UnitTest::GetInstance()->listeners().Append(new FinishCancelledWork);
    return RUN_ALL_TESTS();
}
