// Which local clone a listed repository matches: real repositories with real origins, read through git.
#include "tracking/CloneMap.h"

#include "support/GitRepoBuilder.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <string>

namespace v1 = mirelo::v1;

namespace {

v1::Repository listed(const char *url, const char *fullName = "Acme/Widget")
{
    v1::Repository repository;
    repository.set_provider(v1::PROVIDER_GITHUB);
    repository.set_url(url);
    repository.set_full_name(fullName);
    return repository;
}

TEST(CloneMapTest, OriginsAreKeyedAsTheCodeHostsAddressesRead)
{
    struct Case
    {
        const char *origin;
        const char *key;
    };
    const Case cases[] = {
        {"git@github.com:Acme/Widget.git", "github.com/acme/widget"},
        {"https://github.com/Acme/Widget.git", "github.com/acme/widget"},
        {"http://github.com/Acme/Widget", "github.com/acme/widget"},
        {"ssh://git@github.com/Acme/Widget.git", "github.com/acme/widget"},
        // What the rule does not name stays: a port, another user, a trailing slash.
        {"ssh://git@gitlab.example.com:2222/Team/Tool.git", "gitlab.example.com:2222/team/tool"},
        {"ssh://deploy@host.example/team/tool", "deploy@host.example/team/tool"},
        {"https://github.com/Acme/Widget/", "github.com/acme/widget/"},
        // The scp form's colons all become slashes, the port's too.
        {"git@host.example:2222:team/tool.git", "host.example/2222/team/tool"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CloneMap::originKey(QString::fromLatin1(c.origin)), QString::fromLatin1(c.key)) << c.origin;
}

TEST(CloneMapTest, ARepositoryMatchesByItsAddressOrElseItsFullName)
{
    EXPECT_EQ(CloneMap::matchKey(listed("https://github.com/Acme/Widget")), QStringLiteral("github.com/acme/widget"));
    EXPECT_EQ(CloneMap::matchKey(listed("https://gitlab.example.com/Team/Sub%20Group/Tool")),
              QStringLiteral("gitlab.example.com/team/sub%20group/tool"));
    // No host: the full name, which carries no host and so matches no clone.
    EXPECT_EQ(CloneMap::matchKey(listed("not an address", "Acme/Gadget")), QStringLiteral("acme/gadget"));
    EXPECT_EQ(CloneMap::matchKey(listed("", "Acme/Gadget")), QStringLiteral("acme/gadget"));
    // A server's address or name of megabytes names no clone, and is not read.
    const std::string huge = "https://github.com/Acme/" + std::string(4 << 20, 'w');
    EXPECT_EQ(CloneMap::matchKey(listed(huge.c_str())), QString());
    EXPECT_EQ(CloneMap::matchKey(listed("", huge.c_str())), QString());
}

TEST(CloneMapTest, PathsAreShownFromHomeAndShortenedFromThirtyThreeCharacters)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(CloneMap::shownPath(home + QStringLiteral("/src/widget")), QStringLiteral("~/src/widget"));
    // 32 characters once abbreviated: shown whole.
    EXPECT_EQ(CloneMap::shownPath(home + QStringLiteral("/src/abcdefghijklmnopqrstuvwxyz")),
              QStringLiteral("~/src/abcdefghijklmnopqrstuvwxyz"));
    // 33: the parent and the folder's own name.
    EXPECT_EQ(CloneMap::shownPath(home + QStringLiteral("/src/abcdefghijklmnopqrstuvwxyz0")),
              QStringLiteral("…/src/abcdefghijklmnopqrstuvwxyz0"));
    EXPECT_EQ(CloneMap::shownPath(QStringLiteral("/srv/checkouts/team/projects/widget-service")),
              QStringLiteral("…/projects/widget-service"));
}

// The workspace's folders in order: clones by their origins, a later folder on the same origin in
// place of the earlier one, and every folder that is no clone with an origin left out.
TEST(CloneMapTest, TheMapHoldsEachReadableCloneWithAnOriginAndTheLaterFolderWins)
{
    ScratchDir root;
    ASSERT_TRUE(root.isValid());
    const auto clone = [&](const QString &name, const QString &origin) {
        const QString path = root.filePath(name);
        GitRepoBuilder::initWithCommit(path);
        if (!origin.isEmpty())
            GitRepoBuilder::runGit(path, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), origin});
        return path;
    };
    const QString scp = clone(QStringLiteral("widget"), QStringLiteral("git@github.com:Acme/Widget.git"));
    const QString port = clone(QStringLiteral("tool"), QStringLiteral("ssh://git@gitlab.example.com:2222/Team/Tool.git"));
    const QString noOrigin = clone(QStringLiteral("scratch"), QString());
    const QString again = clone(QStringLiteral("widget-again"), QStringLiteral("https://github.com/acme/widget.git"));
    const QString plain = root.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(QDir().mkpath(plain));
    const QString deleted = clone(QStringLiteral("gone"), QStringLiteral("git@github.com:Acme/Gone.git"));
    ASSERT_TRUE(QDir(deleted).removeRecursively());

    const QHash<QString, QString> clones = runTask(CloneMap::build({scp, port, noOrigin, deleted, plain, again}));

    const QHash<QString, QString> want{
        {QStringLiteral("github.com/acme/widget"), CloneMap::shownPath(again)},
        {QStringLiteral("gitlab.example.com:2222/team/tool"), CloneMap::shownPath(port)},
    };
    EXPECT_EQ(clones, want);
    EXPECT_EQ(clones.value(CloneMap::matchKey(listed("https://github.com/Acme/Widget"))), CloneMap::shownPath(again));
}

} // namespace
