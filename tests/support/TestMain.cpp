// The main of every test program: an offscreen QApplication, and a private home for each test
// so that settings, data and scratch files never leak between tests or into the user's own.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
}

// Gives every test a fresh home folder, removed after the test.
class IsolatedHome : public testing::EmptyTestEventListener
{
public:
    void OnTestStart(const testing::TestInfo &) override
    {
        m_home = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("mirelo-test-XXXXXX")));
        pointHomeAt(m_home->path());
    }
    void OnTestEnd(const testing::TestInfo &) override { m_home.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Git must not read the machine's or the user's configuration in tests.
    qputenv("GIT_CONFIG_NOSYSTEM", "1");

    QTemporaryDir startupHome(QDir::temp().filePath(QStringLiteral("mirelo-test-XXXXXX")));
    pointHomeAt(startupHome.path());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirelo"));
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new IsolatedHome);
    return RUN_ALL_TESTS();
}
