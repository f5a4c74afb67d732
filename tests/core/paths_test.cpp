#include "core/Paths.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(Paths, FollowTheXdgBaseDirectories)
{
    const auto under = [](const char *variable) {
        return QDir(qEnvironmentVariable(variable)).filePath(QStringLiteral("mirelo"));
    };
    EXPECT_EQ(Paths::configDir(), under("XDG_CONFIG_HOME"));
    EXPECT_EQ(Paths::dataDir(), under("XDG_DATA_HOME"));
    EXPECT_EQ(Paths::cacheDir(), under("XDG_CACHE_HOME"));

    // Set aside, each folder falls back to its place in the home folder.
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(Paths::cacheDir(), QDir::home().filePath(QStringLiteral(".cache/mirelo")));
    qputenv("XDG_CACHE_HOME", cache);
}
