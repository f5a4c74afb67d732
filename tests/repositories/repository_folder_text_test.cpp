/*
 * Checks how a repository's file URL becomes a display name and the text of the folder that holds
 * it, using paths that need not exist.
 */
#include "repositories/RepositoryFolderText.h"

#include <QDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(RepositoryFolderText, NamesTheRepositoryAndTheFolderThatHoldsIt)
{
    struct Case
    {
        const char *name;
        QString path;
        QString repository;
        QString parent;
    };
    const QString home = QDir::homePath();
    // A trailing slash must change nothing, a space stays a space rather than turning into %20,
    // and a repository at the root has "/" as its parent, not an empty text. Paths under home are
    // built from the real home folder, so the tilde is expected on any machine.
    const Case cases[] = {
        {"in the home folder", home + QStringLiteral("/src/web-app"), QStringLiteral("web-app"), QStringLiteral("~/src")},
        {"with a trailing slash", home + QStringLiteral("/src/web-app/"), QStringLiteral("web-app"),
         QStringLiteral("~/src")},
        {"right in the home folder", home + QStringLiteral("/api"), QStringLiteral("api"), QStringLiteral("~")},
        {"elsewhere", QStringLiteral("/srv/git/a b"), QStringLiteral("a b"), QStringLiteral("/srv/git")},
        {"at the root", QStringLiteral("/repo"), QStringLiteral("repo"), QStringLiteral("/")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl folder = QUrl::fromLocalFile(c.path);
        EXPECT_EQ(repositoryName(folder), c.repository);
        EXPECT_EQ(repositoryParentText(folder), c.parent);
    }
}
