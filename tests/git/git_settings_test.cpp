// The user's git configuration and environment must not change what the
// parsers read, nor make a read run a program.
#include "git/LinkedWorktree.h"
#include "git/LocalRepository.h"
#include "git/ReviewRequest.h"

#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QFile>

#include <algorithm>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Everything the application reads from one repository and its linked worktree.
struct ParsedViews {
    // Stays empty when the comparison fails; read() reports that failure itself.
    QString diff;
    bool usedMergeBase = false;
    QList<LocalRepository::NumstatEntry> numstat;
    ChangePreview preview;
    // No value means that the listing gave no answer; an empty list means a repository without
    // linked worktrees.
    std::optional<QList<LinkedWorktree>> worktrees;
    // Filled in when exactly one linked worktree is listed, which is what the fixture sets up.
    std::optional<int> worktreeChanges;
    QList<FileChange> reviewedFiles;
    std::optional<QByteArray> reviewPatch;
    // The analysis request in its wire form: what leaves the machine.
    std::string sent;

    // The default comparison covers every member, so a view added to the struct is compared
    // without further work.
    bool operator==(const ParsedViews &) const = default;
};

// The texts a difference shows up in, rather than the bytes of the struct.
void PrintTo(const ParsedViews &views, std::ostream *out)
{
    *out << "diff:\n" << views.diff.toStdString() << "\nreview patch:\n" << views.reviewPatch.value_or(QByteArray()).toStdString();
}

// Sets environment variables for one scope and puts the old values back.
class EnvironmentOverride
{
public:
    // Keeps the pointer to the name and not a copy, so the name must outlive this object; string
    // literals do. The change holds for the whole process and is inherited by the programs it
    // starts.
    void set(const char *name, const QByteArray &value)
    {
        // A variable that was unset is stored as no value, apart from one set to an empty text, so
        // that the destructor can remove it again.
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        // Going backwards matters when a name is set twice. With A at 1, set to 2 and then 3, the
        // saved values are 1 and 2; restoring 2 and then 1 ends at the original, while the other
        // order would leave 2.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    QList<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

// Builds one repository with a base and a head commit, a moved submodule and a linked worktree
// with two changes. A test calls read() for a reference, then spoilTheConfiguration(), then read()
// again, and the two results must be equal.
class HostileSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repo.write("notes.txt", "one\n\ntwo\nthree\nfour\n\nfive\nsix\nseven\neight\n");
        // Five of the six lines return under "new name.txt", 10 of 12 bytes, which is above git's
        // default of 50 percent for a rename. The spaces test how names are read.
        repo.write("old name.txt", "a\nb\nc\nd\ne\nf\n");
        // With core.quotePath on, git would write this name as "caf\303\251.ts" in quotes.
        repo.write(QStringLiteral("caf\u00e9.ts"), "let x = 1;\n");
        // A submodule whose commit moves: its own history and files are not part of this change.
        inner.write("inner.ts", "a\n");
        inner.commit("inner a");
        // The clone puts a repository inside the repository, so the base commit records "sub" as a
        // commit id and not as files. It needs the inner commit made just before.
        GitRepoBuilder::runGit(repo.path(), {QStringLiteral("clone"), QStringLiteral("--quiet"), inner.path(),
                                             QStringLiteral("sub")});
        base = repo.commit("base");
        inner.write("inner.ts", "a\nb\n");
        inner.commit("inner b");
        // Moves the checkout in "sub" to "inner b", so the head commit records another id for it.
        GitRepoBuilder::runGit(repo.filePath(QStringLiteral("sub")), {QStringLiteral("pull"), QStringLiteral("--quiet")});
        repo.write("notes.txt", "one\n\ntwo\nTHREE\nfour\n\nfive\nsix\nseven\nEIGHT\n");
        repo.remove("old name.txt");
        repo.write("new name.txt", "a\nb\nc\nd\ne\nF\n");
        repo.write(QStringLiteral("caf\u00e9.ts"), "let x = 2;\n");
        head = repo.commit("head");
        worktree = worktrees.filePath(QStringLiteral("side"));
        repo.worktreeAdd(worktree, QStringLiteral("side"));
        // One deleted tracked file and one new untracked file make the two changes the test
        // expects. The worktree is added after the head commit and starts out clean.
        QFile::remove(worktree + QStringLiteral("/notes.txt"));
        QFile untracked(worktree + QStringLiteral("/untracked.txt"));
        ASSERT_TRUE(untracked.open(QIODevice::WriteOnly));
    }

    // Failures of the comparison and the request are reported without stopping, so the caller
    // still gets a value to compare and print.
    ParsedViews read() const
    {
        // Opened anew for each read, so nothing remembered from the plain read can hide an effect
        // of the settings.
        const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(repo.path()));
        ParsedViews views;
        const auto diff = runTask(repository.compareDiff(base, head));
        EXPECT_TRUE(diff) << diff.error().message().toStdString();
        views.diff = diff ? diff->text : QString();
        views.usedMergeBase = diff && diff->usedMergeBase;
        views.numstat = runTask(repository.numstat(base, head)).value_or(QList<LocalRepository::NumstatEntry>{});
        views.preview = runTask(repository.preview(base, head)).value_or(ChangePreview{});
        views.worktrees = runTask(LinkedWorktree::list(QFile::encodeName(repo.path())));
        if (views.worktrees && views.worktrees->size() == 1)
            views.worktreeChanges = runTask(views.worktrees->first().changeCount());
        RepositoryInfo info;
        info.name = QStringLiteral("repo");
        auto review = runTask(repository.review(ChosenRevision::typed(base), ChosenRevision::typed(head),
                                                QStringLiteral("Title"), info));
        EXPECT_TRUE(review) << review.error().message().toStdString();
        if (review) {
            views.reviewedFiles = review->files;
            views.reviewPatch = review->patch;
            const auto request = runTask(createReviewRequest(repository, *review));
            EXPECT_TRUE(request);
            if (request) {
                mirelo::v1::CreateReviewRequest comparable = *request;
                // The id is taken out of a copy, so that two requests are compared by the rest of
                // their content.
                comparable.clear_review_id();
                views.sent = comparable.SerializeAsString();
            }
        }
        return views;
    }

    // Configuration that changes diff, status and listing output, runs
    // programs on reads, or hangs them.
    void spoilTheConfiguration(const QString &submoduleFormat)
    {
        // The program must stay in place while read() runs; it belongs to the fixture's programs.
        // If it ran, its line would show up in the diff.
        const QString external = programs.add(QStringLiteral("external-diff"), "echo 'external diff ran'\n");
        const QList<QStringList> settings{
            {QStringLiteral("diff.noprefix"), QStringLiteral("true")},
            {QStringLiteral("diff.mnemonicPrefix"), QStringLiteral("true")},
            {QStringLiteral("diff.suppressBlankEmpty"), QStringLiteral("true")},
            {QStringLiteral("diff.context"), QStringLiteral("0")},
            {QStringLiteral("diff.interHunkContext"), QStringLiteral("20")},
            {QStringLiteral("diff.external"), external},
            {QStringLiteral("diff.shout.textconv"), QStringLiteral("tr a-z A-Z")},
            {QStringLiteral("color.ui"), QStringLiteral("always")},
            {QStringLiteral("color.diff"), QStringLiteral("always")},
            {QStringLiteral("color.status"), QStringLiteral("always")},
            {QStringLiteral("core.quotePath"), QStringLiteral("true")},
            {QStringLiteral("status.branch"), QStringLiteral("true")},
            {QStringLiteral("core.fsmonitor"), QStringLiteral("sleep 600")},
            {QStringLiteral("diff.submodule"), submoduleFormat},
        };
        // Without a scope option git config writes to the repository's own file, which its linked
        // worktrees share. A second call replaces the values.
        for (const QStringList &setting : settings)
            repo.git(QStringList{QStringLiteral("config")} + setting);
        QFile attributes(repo.path() + QStringLiteral("/.git/info/attributes"));
        ASSERT_TRUE(attributes.open(QIODevice::WriteOnly));
        // Ties every file to the "shout" driver; without this line diff.shout.textconv would apply
        // to nothing. The file lies in .git, so it does not count as a change.
        attributes.write("* diff=shout\n");
    }

    GitRepoBuilder repo;
    GitRepoBuilder inner;
    ScratchDir worktrees;
    FakePrograms programs;
    QString worktree;
    QString base;
    QString head;
};

} // namespace

TEST_F(HostileSettings, ReadTheSameAsWithoutThem)
{
    // Must be read before the first spoiling, as the settings stay in the repository from then on.
    const ParsedViews plain = read();
    // Equality alone would also hold for two reads that are wrong in the same way, so the
    // reference is checked first.
    ASSERT_TRUE(plain.diff.contains(QStringLiteral("--- a/notes.txt\n+++ b/notes.txt\n"))) << plain.diff.toStdString();
    ASSERT_EQ(plain.worktreeChanges, 2);
    const auto submodule = std::find_if(plain.reviewedFiles.cbegin(), plain.reviewedFiles.cend(),
                                        [](const FileChange &file) { return file.path == QLatin1String("sub"); });
    ASSERT_NE(submodule, plain.reviewedFiles.cend());
    ASSERT_EQ(submodule->blocks.size(), 1) << "the submodule's commit change is its block";

    // "log" lists the submodule's commits, "diff" its inner files: either would be read as lines of
    // this repository's own change.
    for (const QString &format : {QStringLiteral("log"), QStringLiteral("diff")}) {
        SCOPED_TRACE(format.toStdString());
        spoilTheConfiguration(format);
        // Declared after the configuration is written and destroyed at the end of each pass: the
        // git commands in spoilTheConfiguration() would fail with GIT_DIR pointing to nowhere.
        EnvironmentOverride environment;
        environment.set("LANGUAGE", "de");
        // GIT_DIR overrides the search for a repository, so a read that let it through would not
        // find this one.
        environment.set("GIT_DIR", "/nonexistent");
        environment.set("GIT_EXTERNAL_DIFF", QFile::encodeName(programs.binDir() + QStringLiteral("/external-diff")));
        environment.set("GIT_DIFF_OPTS", "--unified=0");
        EXPECT_EQ(read(), plain);
    }
}

TEST(GermanEnvironment, StillReadsGitsEnglishFailures)
{
    EnvironmentOverride environment;
    environment.set("LANGUAGE", "de");
    // The message lookup ignores LANGUAGE in the plain C locale, so LANG names another one. The
    // runner's LC_ALL=C outranks LANG and keeps git's messages in English.
    environment.set("LANG", "C.UTF-8");
    ScratchDir folder;
    const auto outside = runTask(LocalRepository::open(QFile::encodeName(folder.path())));
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), GitError::notARepository(folder.path()));
}
