// The user's git configuration and environment must not change what the
// parsers read, nor make a read run a program.
#include "git/LinkedWorktree.h"
#include "git/LocalRepository.h"

#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"

#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Everything the application reads from one repository and its linked worktree.
struct ParsedViews {
    QString diff;
    bool usedMergeBase = false;
    QList<LocalRepository::NumstatEntry> numstat;
    ChangePreview preview;
    std::optional<QList<LinkedWorktree>> worktrees;
    std::optional<int> worktreeChanges;

    bool operator==(const ParsedViews &) const = default;
};

// Sets environment variables for one scope and puts the old values back.
class EnvironmentOverride
{
public:
    void set(const char *name, const QByteArray &value)
    {
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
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

class HostileSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repo.write("notes.txt", "one\n\ntwo\nthree\nfour\n\nfive\nsix\nseven\neight\n");
        repo.write("old name.txt", "a\nb\nc\nd\ne\nf\n");
        repo.write(QStringLiteral("caf\u00e9.ts"), "let x = 1;\n");
        base = repo.commit("base");
        repo.write("notes.txt", "one\n\ntwo\nTHREE\nfour\n\nfive\nsix\nseven\nEIGHT\n");
        repo.remove("old name.txt");
        repo.write("new name.txt", "a\nb\nc\nd\ne\nF\n");
        repo.write(QStringLiteral("caf\u00e9.ts"), "let x = 2;\n");
        head = repo.commit("head");
        worktree = worktrees.filePath(QStringLiteral("side"));
        repo.worktreeAdd(worktree, QStringLiteral("side"));
        QFile::remove(worktree + QStringLiteral("/notes.txt"));
        QFile untracked(worktree + QStringLiteral("/untracked.txt"));
        ASSERT_TRUE(untracked.open(QIODevice::WriteOnly));
    }

    ParsedViews read() const
    {
        const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(repo.path()));
        ParsedViews views;
        const auto diff = runTask(repository.compareDiff(base, head), 30s);
        EXPECT_TRUE(diff) << diff.error().message().toStdString();
        views.diff = diff ? diff->text : QString();
        views.usedMergeBase = diff && diff->usedMergeBase;
        views.numstat = runTask(repository.numstat(base, head), 30s).value_or(QList<LocalRepository::NumstatEntry>{});
        views.preview = runTask(repository.preview(base, head), 30s).value_or(ChangePreview{});
        views.worktrees = runTask(LinkedWorktree::list(QFile::encodeName(repo.path())), 30s);
        if (views.worktrees && views.worktrees->size() == 1)
            views.worktreeChanges = runTask(views.worktrees->first().changeCount(), 30s);
        return views;
    }

    // Configuration that changes diff, status and listing output, runs
    // programs on reads, or hangs them.
    void spoilTheConfiguration()
    {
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
        };
        for (const QStringList &setting : settings)
            repo.git(QStringList{QStringLiteral("config")} + setting);
        QFile attributes(repo.path() + QStringLiteral("/.git/info/attributes"));
        ASSERT_TRUE(attributes.open(QIODevice::WriteOnly));
        attributes.write("* diff=shout\n");
    }

    GitRepoBuilder repo;
    QTemporaryDir worktrees;
    FakePrograms programs;
    QString worktree;
    QString base;
    QString head;
};

} // namespace

TEST_F(HostileSettings, ReadTheSameAsWithoutThem)
{
    const ParsedViews plain = read();
    ASSERT_TRUE(plain.diff.contains(QStringLiteral("--- a/notes.txt\n+++ b/notes.txt\n"))) << plain.diff.toStdString();
    ASSERT_EQ(plain.worktreeChanges, 2);

    spoilTheConfiguration();
    EnvironmentOverride environment;
    environment.set("LANGUAGE", "de");
    environment.set("GIT_DIR", "/nonexistent");
    environment.set("GIT_EXTERNAL_DIFF", QFile::encodeName(programs.binDir() + QStringLiteral("/external-diff")));
    environment.set("GIT_DIFF_OPTS", "--unified=0");
    EXPECT_EQ(read(), plain);
}

TEST(GermanEnvironment, StillReadsGitsEnglishFailures)
{
    EnvironmentOverride environment;
    environment.set("LANGUAGE", "de");
    environment.set("LANG", "C.UTF-8");
    QTemporaryDir folder;
    const auto outside = runTask(LocalRepository::open(QFile::encodeName(folder.path())));
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), GitError::notARepository(folder.path()));
}
