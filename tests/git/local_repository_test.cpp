#include "git/LocalRepository.h"

#include "core/PathBytes.h"
#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "support/Eventually.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

std::pair<LocalRepository, RepositoryInfo> openFolder(const QString &folder)
{
    auto opened = runTask(LocalRepository::open(QFile::encodeName(folder)));
    EXPECT_TRUE(opened) << opened.error().message().toStdString();
    return *opened;
}

} // namespace

TEST(RepositoryFacts, ProposesABaseBranch)
{
    struct Case {
        QStringList branches;
        QString current;
        QString want;
    };
    const Case cases[] = {
        {{}, QStringLiteral("HEAD"), QStringLiteral("HEAD")},
        {{QStringLiteral("main")}, QStringLiteral("main"), QStringLiteral("main")},
        {{QStringLiteral("develop"), QStringLiteral("main")}, QStringLiteral("main"), QStringLiteral("develop")},
        {{QStringLiteral("feature"), QStringLiteral("main")}, QStringLiteral("main"), QStringLiteral("feature")},
        {{QStringLiteral("main"), QStringLiteral("master")}, QStringLiteral("HEAD"), QStringLiteral("main")},
        {{QStringLiteral("a"), QStringLiteral("trunk")}, QStringLiteral("a"), QStringLiteral("trunk")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RepositoryInfo::proposedBase(c.branches, c.current), c.want) << c.branches.join(',').toStdString();
}

TEST(RepositoryFacts, LabelsARepositoryByItsOrigin)
{
    struct Case {
        std::optional<QString> origin;
        QString want;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("folder")},
        {QStringLiteral("https://github.com/team/app.git"), QStringLiteral("github.com/team/app")},
        {QStringLiteral("git@github.com:team/app.git"), QStringLiteral("github.com/team/app")},
        {QStringLiteral("ssh://git@github.com/team/app.git"), QStringLiteral("github.com/team/app")},
        {QStringLiteral("http://host/app"), QStringLiteral("host/app")},
        {QStringLiteral("https://user@host:8443/team/app.git"), QStringLiteral("host:8443/team/app")},
        {QStringLiteral("https://user:token@host/o/n.git"), QStringLiteral("host/o/n")},
        {QStringLiteral("ssh://deploy@host:2222/o/n"), QStringLiteral("host:2222/o/n")},
        {QStringLiteral("ssh://git@host:2222/o/n"), QStringLiteral("host:2222/o/n")},
        {QStringLiteral("https://user:p@ss@host/o/n"), QStringLiteral("host/o/n")},
        {QStringLiteral("file:///srv/git/app"), QStringLiteral("file:///srv/git/app")},
    };
    for (const Case &c : cases) {
        RepositoryInfo info;
        info.name = QStringLiteral("folder");
        info.origin = c.origin;
        EXPECT_EQ(info.repositoryLabel(), c.want);
    }
}

TEST(RepositoryFacts, ParsesReferenceLines)
{
    EXPECT_EQ(GitRef::parse(u"refs/heads/main\tabc1234"),
              (GitRef{QStringLiteral("main"), GitRef::Kind::branch, QStringLiteral("abc1234"), QStringLiteral("refs/heads/main")}));
    EXPECT_EQ(GitRef::parse(u"refs/remotes/origin/x\t1")->kind, GitRef::Kind::remote);
    EXPECT_EQ(GitRef::parse(u"refs/tags/v1\t1")->name, QStringLiteral("v1"));
    EXPECT_FALSE(GitRef::parse(u"refs/remotes/origin/HEAD\t1"));
    EXPECT_FALSE(GitRef::parse(u"refs/heads/odd/HEAD\t1"));
    EXPECT_FALSE(GitRef::parse(u"refs/notes/x\t1"));
    EXPECT_FALSE(GitRef::parse(u"refs/heads/main"));
    EXPECT_FALSE(GitRef::parse(u"refs/heads/main\t1\t2"));
}

class OpenedRepository : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repo.write("src/a.ts", "a\n");
        first = repo.commit("first");
        repo.git({"tag", "-a", "-m", "release", "v1"});
        repo.branch(QStringLiteral("develop"));
        repo.write("src/a.ts", "b\n");
        second = repo.commit("second");
    }

    GitRepoBuilder repo;
    QString first;
    QString second;
};

TEST_F(OpenedRepository, OpensFromASubfolder)
{
    const auto [repository, info] = openFolder(repo.path() + QStringLiteral("/src"));
    const QString root = QFileInfo(repo.path()).canonicalFilePath();
    EXPECT_EQ(info.root, QFile::encodeName(root));
    EXPECT_EQ(repository.git.directory, QFile::encodeName(root));
    EXPECT_EQ(info.name, QFileInfo(root).fileName());
    EXPECT_EQ(info.origin, std::nullopt);
    EXPECT_EQ(info.branches, (QStringList{QStringLiteral("develop"), QStringLiteral("main")}));
    EXPECT_EQ(info.currentBranch, QStringLiteral("main"));
    EXPECT_EQ(info.defaultBase, QStringLiteral("develop"));
    EXPECT_EQ(info.repositoryLabel(), info.name);

    ASSERT_EQ(info.refs.size(), 3);
    EXPECT_EQ(info.refs[2].name, QStringLiteral("v1"));
    EXPECT_EQ(info.refs[2].kind, GitRef::Kind::tag);
    // An annotated tag names its commit, not the tag object.
    EXPECT_TRUE(first.startsWith(info.refs[2].shortSHA));
}

TEST_F(OpenedRepository, ReadsOriginAndDetachedHead)
{
    repo.git({"remote", "add", "origin", "git@example.com:team/app.git"});
    repo.git({"checkout", "-q", "--detach", first});
    const auto [repository, info] = openFolder(repo.path());
    EXPECT_EQ(info.origin, QStringLiteral("git@example.com:team/app.git"));
    EXPECT_EQ(info.repositoryLabel(), QStringLiteral("example.com/team/app"));
    EXPECT_EQ(info.currentBranch, QStringLiteral("HEAD"));
    EXPECT_EQ(info.defaultBase, QStringLiteral("main"));
}

TEST(EmptyRepository, HasNoBranchesAndAHeadBase)
{
    GitRepoBuilder repo;
    const auto [repository, info] = openFolder(repo.path());
    EXPECT_TRUE(info.branches.isEmpty());
    EXPECT_TRUE(info.refs.isEmpty());
    EXPECT_EQ(info.defaultBase, info.currentBranch);
}

TEST(OpeningFails, OutsideARepositoryAndWithoutGit)
{
    ScratchDir folder;
    const auto outside = runTask(LocalRepository::open(QFile::encodeName(folder.path())));
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), GitError::notARepository(folder.path()));
}

TEST_F(OpenedRepository, ResolvesCountsAndMergedReferences)
{
    const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(repo.path()));
    EXPECT_EQ(runTask(repository.resolve(QStringLiteral("main"))), second);
    EXPECT_EQ(runTask(repository.resolve(QStringLiteral("v1"))), first);
    EXPECT_EQ(runTask(repository.resolve(first.left(8))), first);
    EXPECT_FALSE(runTask(repository.resolve(QStringLiteral("nope"))));

    EXPECT_EQ(runTask(repository.commitCount(first, second)), 1);
    EXPECT_EQ(runTask(repository.commitCount(second, second)), 0);

    const auto merged = runTask(repository.mergedRefs(QStringLiteral("develop")));
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, (QSet<QString>{QStringLiteral("refs/heads/develop"), QStringLiteral("refs/tags/v1")}));

    EXPECT_EQ(runTask(repository.fileSize("src/a.ts", second)), 2);
    EXPECT_EQ(runTask(repository.fileSize("absent.ts", second)), std::nullopt);
}

// Values from outside (the server, stored reviews) reach git as revisions; none
// of them may turn into an option such as --output=<file>.
TEST_F(OpenedRepository, NeverTakesARevisionForAnOption)
{
    const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(repo.path()));
    ScratchDir scratch;
    const QString target = scratch.filePath(QStringLiteral("written"));
    const QString hostile = QStringLiteral("--output=") + target;

    EXPECT_FALSE(runTask(repository.resolve(hostile)));
    EXPECT_FALSE(runTask(repository.mergeBase(hostile, QStringLiteral("main"))));
    EXPECT_FALSE(runTask(repository.compareDiff(hostile, QStringLiteral("main"))));
    EXPECT_FALSE(runTask(repository.compareDiff(QStringLiteral("main"), hostile)));
    EXPECT_FALSE(runTask(repository.mergedRefs(hostile)));
    EXPECT_FALSE(runTask(repository.commitCount(hostile, QStringLiteral("main"))));
    EXPECT_FALSE(runTask(repository.numstat(hostile, QStringLiteral("main"))));
    EXPECT_EQ(runTask(repository.fileSize("src/a.ts", hostile)), std::nullopt);
    const QList<LocalRepository::SizeQuery> queries{{"src/a.ts", hostile}};
    EXPECT_EQ(runTask(repository.fileSizes(queries)), QList<std::optional<qint64>>{std::nullopt});
    EXPECT_FALSE(runTask(repository.preview(hostile, QStringLiteral("main"))));
    EXPECT_FALSE(runTask(repository.review(ChosenRevision::branch(QStringLiteral("main")), ChosenRevision::typed(hostile),
                                           QStringLiteral("t"), RepositoryInfo{})));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(OpenedRepository, ComparesHeadsThroughTheMergeBaseAfterAForcePush)
{
    repo.branch(QStringLiteral("before"));
    repo.git({"reset", "-q", "--hard", first});
    repo.write("src/b.ts", "rewritten\n");
    const QString rewritten = repo.commit("rewritten");
    const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(repo.path()));

    const auto forward = runTask(repository.compareDiff(first, rewritten));
    ASSERT_TRUE(forward);
    EXPECT_FALSE(forward->usedMergeBase);
    EXPECT_TRUE(forward->text.contains(QStringLiteral("+rewritten")));

    const auto forced = runTask(repository.compareDiff(second, rewritten));
    ASSERT_TRUE(forced);
    EXPECT_TRUE(forced->usedMergeBase);
    EXPECT_TRUE(forced->text.contains(QStringLiteral("src/b.ts")));
    EXPECT_FALSE(forced->text.contains(QStringLiteral("src/a.ts")));
}

TEST(NumstatOutput, ReadsPlainRenamedAndBinaryRecords)
{
    static const char raw[] = "3\t1\tsrc/a.ts\0-\t-\timg.png\0" "0\t0\t\0old name.js\0new name.js\0"
                              "1\t2\ttab\there\0" "1\t0\tcaf\xe9\nnl.ts\0bad\0";
    const QByteArray output(raw, sizeof(raw) - 1);
    const QList<LocalRepository::NumstatEntry> want{
        {"src/a.ts", std::nullopt, 3, 1},
        {"img.png", std::nullopt, std::nullopt, std::nullopt},
        {"new name.js", "old name.js", 0, 0},
        {"tab\there", std::nullopt, 1, 2},
        {"caf\xe9\nnl.ts", std::nullopt, 1, 0},
    };
    EXPECT_EQ(LocalRepository::parseNumstat(output), want);
    EXPECT_TRUE(LocalRepository::parseNumstat(QByteArray()).isEmpty());
}

TEST(NumstatOutput, ReadsOnlyDigitsAsCountsAndSkipsRecordsWithoutAPath)
{
    static const char raw[] = "-5\t+3\tsigned\0 7\t8 \tspaced\0" "1\t1\t\0\0\0" "2\t0\t\0old\0";
    const QList<LocalRepository::NumstatEntry> want{
        {"signed", std::nullopt, std::nullopt, std::nullopt},
        {"spaced", std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(LocalRepository::parseNumstat(QByteArray(raw, sizeof(raw) - 1)), want);
}

class PreviewLimits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repo.write("gone.ts", "export const gone = 1;\n");
        repo.write("gone.py", "gone = True\n");
        repo.write("renamed.ts", "a\nb\nc\nd\n");
        base = repo.commit("base");
        repo.git({"rm", "-q", "gone.ts", "gone.py"});
        repo.git({"mv", "renamed.ts", "moved.ts"});
        repo.write("exact.ts", QByteArray(1'000'000, 'a'));
        repo.write("over.ts", QByteArray(1'000'001, 'a'));
        repo.write("pic.bin", QByteArray("\0\1\2", 3));
        repo.write("script.py", "print()\n");
    }

    GitRepoBuilder repo;
    QString base;
};

TEST_F(PreviewLimits, SortsTheFirstFilesByWhyTheyAreNotAnalysed)
{
    const QString head = repo.commit("head");
    const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(repo.path()));
    const auto preview = runTask(repository.preview(base, QStringLiteral("main")));
    ASSERT_TRUE(preview) << preview.error().message().toStdString();
    EXPECT_EQ(preview->baseSHA, base);
    EXPECT_EQ(preview->headSHA, head);
    EXPECT_EQ(preview->changedFiles, 7);
    EXPECT_EQ(preview->tooLarge, QStringList{QStringLiteral("over.ts")});
    EXPECT_EQ(preview->binary, QStringList{QStringLiteral("pic.bin")});
    EXPECT_EQ(preview->unsupported, (QStringList{QStringLiteral("gone.py"), QStringLiteral("script.py")}));
    EXPECT_EQ(preview->overFileLimit, 0);
}

TEST_F(PreviewLimits, OnlyCountsFilesPastTheFileLimit)
{
    for (int i = 0; i < 195; ++i)
        repo.write(QStringLiteral("many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("file number %1\n").arg(i).toUtf8());
    repo.commit("head");
    const auto preview = runTask(LocalRepository::onFolder(QFile::encodeName(repo.path())).preview(base, QStringLiteral("main")));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->changedFiles, 202);
    EXPECT_EQ(preview->overFileLimit, 2);
    // git sorts paths; the last two of many/ and the rest beyond 200 are not examined.
    EXPECT_EQ(preview->unsupported.size() + preview->tooLarge.size() + preview->binary.size(), 197);
    EXPECT_FALSE(preview->unsupported.contains(QStringLiteral("script.py")));
}

// A folder name is taken as git prints it: never trimmed, so a folder is not
// opened as its sibling.
TEST(OpeningFolders, OpensTheFolderNamedAndNotItsSibling)
{
    struct Case {
        const char *name;
        QByteArray folder;
        QByteArray sibling;
    };
    const Case cases[] = {
        {"trailing space", "trailing ", "trailing"},
        {"trailing line feed", "nl\n", "nl"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir parent;
        const QByteArray parentPath = QFile::encodeName(QFileInfo(parent.path()).canonicalFilePath());
        for (const QByteArray &name : {c.sibling, c.folder})
            GitRepoBuilder::runGit(parent.path(), {"init", "-q", QString::fromUtf8(name)});

        const auto opened = runTask(LocalRepository::open(parentPath + '/' + c.folder));
        ASSERT_TRUE(opened) << opened.error().message().toStdString();
        EXPECT_EQ(opened->second.root, parentPath + '/' + c.folder);
        EXPECT_EQ(opened->first.git.directory, parentPath + '/' + c.folder);
        EXPECT_EQ(opened->second.name, QString::fromUtf8(c.folder));
    }
}

// A folder's address becomes the bytes the file system names it by, its name never trimmed.
TEST(OpeningFolders, TakesAFolderAddressAsItsPathBytes)
{
    struct Case {
        const char *name;
        QByteArray path;
        QByteArray want;
    };
    const Case cases[] = {
        {"plain", "/work/app", "/work/app"},
        {"trailing slash", "/work/app/", "/work/app"},
        {"root", "/", "/"},
        {"trailing space", "/work/app ", "/work/app "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PathBytes::ofLocalUrl(QUrl::fromLocalFile(QFile::decodeName(c.path))), c.want) << c.name;
}

TEST(OpeningFolders, RefusesAnEmptyFolder)
{
    // The tests run inside a clone, which an empty folder would open.
    const auto opened = runTask(LocalRepository::open(QByteArray()));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), GitError::Kind::commandFailed);
}

// A branch and a tag of one name: the review asked of the branch is of the branch.
TEST_F(OpenedRepository, ResolvesABranchAndATagOfOneNameApart)
{
    repo.git({"tag", "develop", second});
    const auto [repository, info] = openFolder(repo.path());
    EXPECT_EQ(info.branches, (QStringList{QStringLiteral("develop"), QStringLiteral("main")}));

    std::optional<GitRef> branch;
    std::optional<GitRef> tag;
    for (const GitRef &ref : info.refs) {
        if (ref.name == QLatin1String("develop"))
            (ref.kind == GitRef::Kind::branch ? branch : tag) = ref;
    }
    ASSERT_TRUE(branch && tag);
    EXPECT_EQ(runTask(repository.resolve(branch->fullName)), first);
    EXPECT_EQ(runTask(repository.resolve(tag->fullName)), second);

    const auto review = runTask(repository.review(ChosenRevision::of(*branch), ChosenRevision::branch(QStringLiteral("main")),
                                                  QStringLiteral("t"), info));
    ASSERT_TRUE(review);
    EXPECT_EQ(review->baseRef, QStringLiteral("develop"));
    EXPECT_EQ(review->baseSHA, first);
    ASSERT_EQ(review->files.size(), 1);

    const auto preview = runTask(repository.preview(branch->fullName, ChosenRevision::branch(QStringLiteral("main")).revision));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->baseSHA, first);
}

TEST(OpeningFolders, OpensAFolderWhoseNameIsNotUtf8)
{
    ScratchDir parent;
    const QByteArray folder = QFile::encodeName(QFileInfo(parent.path()).canonicalFilePath()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    // Made through the shell: the test's own arguments are text too.
    QProcess git;
    git.setWorkingDirectory(parent.path());
    git.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("cd \"$(printf 'caf\\351')\" && git init -q")});
    ASSERT_TRUE(git.waitForFinished(int(eventLimit.count())));
    ASSERT_EQ(git.exitCode(), 0);

    const auto opened = runTask(LocalRepository::open(folder));
    ASSERT_TRUE(opened) << opened.error().message().toStdString();
    EXPECT_EQ(opened->second.root, folder);
    EXPECT_EQ(opened->first.git.directory, folder);
}
