// The state behind a folder's review page, over real repositories: the first choice and the
// remembered one, the title that follows the head, the references merged into the base, and
// previews that a newer choice replaced.
#include "review/FolderReview.h"

#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

namespace {

// main: a.ts; done: merged into main; feature: one TypeScript change and a picture; the tag v1 and
// the remote branch origin/main on main. The checkout is on feature.
class FolderReviewTest : public ::testing::Test
{
protected:
    // The order of the steps shapes the history. repo.branch names the current commit without
    // switching to it, so "done" stays on the first commit while main moves on to the second,
    // which makes it an ancestor of main. "feature" starts at main's second commit, so b.ts is in
    // both and does not count as a change between them.
    FolderReviewTest()
    {
        repo.write("a.ts", "export const a = 1;\n");
        repo.commit("start");
        repo.branch("done");
        repo.write("b.ts", "export const b = 2;\n");
        mainSHA = repo.commit("second");
        repo.git({QStringLiteral("tag"), QStringLiteral("v1")});
        // Writing the reference directly gives the clone a remote branch without a remote to fetch
        // from.
        repo.git({QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/main"), mainSHA});
        repo.branch("feature");
        repo.checkout("feature");
        repo.write("a.ts", "export const a = 3;\n");
        // The length is given because the bytes hold a NUL, at which a plain C string would end.
        // Four bytes up to the G and three after it make 7, and the NUL is what makes git treat
        // the file as binary.
        repo.write("logo.png", QByteArray("\x89PNG\0\1\2", 7));
        featureSHA = repo.commit("feature");
    }

    // Builds a page that has not loaded yet. Its two callbacks meet in memory: the lookup reads
    // the folder's choice and the remembered signal writes it, so a second page for the same
    // folder starts from what the first one left. Both capture the fixture, so the page must not
    // outlive it.
    std::unique_ptr<FolderReview> page(const QString &folder)
    {
        auto model = std::make_unique<FolderReview>(
            QFile::encodeName(folder), [this, folder]() -> std::optional<FolderComparison> {
                // A missing entry has to be told apart from a stored one. QMap::value alone would
                // hand back an empty comparison, which would look like a remembered choice.
                if (!memory.contains(folder))
                    return std::nullopt;
                return memory.value(folder);
            });
        // The model is also the context object, so the connection ends with it.
        QObject::connect(model.get(), &FolderReview::remembered, model.get(),
                         [this, folder](const FolderComparison &choice) { memory.insert(folder, choice); });
        return model;
    }

    // Loaded, with the preview of the current choice computed.
    std::unique_ptr<FolderReview> loaded(const QString &folder)
    {
        auto model = page(folder);
        model->load();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method has
        // one to return. After a timeout the test goes on with an unfinished page. The wait also
        // ends when there is no preview to compute, so a test that needs one checks for it itself.
        EXPECT_TRUE(eventually([&] { return model->info() && !model->loadingPreview(); }));
        return model;
    }

    // Tells that no preview is being computed, not that one was found: an unknown reference
    // settles too, with an empty preview.
    static bool settled(const FolderReview &model) { return !model.loadingPreview(); }

    GitRepoBuilder repo;
    QString mainSHA;
    QString featureSHA;
    // Keyed by the folder exactly as it was given to page. Tests also write to it or clear it to
    // decide what the next page remembers.
    QMap<QString, FolderComparison> memory;
};

TEST_F(FolderReviewTest, StartsFromTheDefaultBaseAndTheCheckedOutBranch)
{
    auto model = loaded(repo.path());
    EXPECT_EQ(model->base(), QStringLiteral("main"));
    EXPECT_EQ(model->head(), QStringLiteral("feature"));
    EXPECT_EQ(model->title(), QStringLiteral("feature"));
    // The page gives short commits, the first seven characters of the full one.
    EXPECT_EQ(model->baseSHA(), mainSHA.left(7));
    EXPECT_EQ(model->headSHA(), featureSHA.left(7));
    ASSERT_TRUE(model->preview());
    // a.ts and logo.png differ between main and feature. Taking off the one binary file leaves 2 -
    // 1 = 1 to analyse.
    EXPECT_EQ(model->preview()->changedFiles, 2);
    EXPECT_EQ(model->preview()->binary, QStringList{QStringLiteral("logo.png")});
    EXPECT_EQ(analysableFiles(*model->preview()), 1);
    EXPECT_TRUE(model->canOpen());
    // Loading alone stores the default choice; no setter has been called yet.
    EXPECT_EQ(memory.value(repo.path()),
              (FolderComparison{QStringLiteral("main"), QStringLiteral("feature"), QStringLiteral("feature")}));
}

TEST_F(FolderReviewTest, ATitleThatNamesAReferenceFollowsTheHead)
{
    auto model = loaded(repo.path());
    struct Step {
        const char *name;
        QString title;
        QString head;
        QString want;
    };
    // The steps share one model, so each starts from the head the step before it left. In the
    // second, the title "v1" equals a tag's name, so choosing feature replaces it with "feature".
    // In the first, "Login fix" names no reference and outlives the change to done.
    const Step steps[] = {
        {"typed words survive", QStringLiteral("Login fix"), QStringLiteral("done"), QStringLiteral("Login fix")},
        {"a tag's name is replaced", QStringLiteral("v1"), QStringLiteral("feature"), QStringLiteral("feature")},
        {"a remote branch's name is replaced", QStringLiteral("origin/main"), QStringLiteral("done"),
         QStringLiteral("done")},
        {"a local branch's name is replaced", QStringLiteral("main"), QStringLiteral("feature"), QStringLiteral("feature")},
        {"a cleared title becomes the head", QString(), QStringLiteral("done"), QStringLiteral("done")},
        {"words with spaces are kept as typed", QStringLiteral("  two words "), QStringLiteral("feature"),
         QStringLiteral("  two words ")},
    };
    for (const Step &step : steps) {
        model->setTitle(step.title);
        // A title equal to a reference's name is kept as typed until the head changes; the
        // replacing belongs to setHead.
        EXPECT_EQ(model->title(), step.title) << step.name << ": the title alone changes nothing";
        model->setHead(step.head);
        // Checked before any waiting: the title and the remembered choice must be right as soon as
        // setHead returns, whatever git is still doing.
        EXPECT_EQ(model->title(), step.want) << step.name;
        EXPECT_EQ(memory.value(repo.path()).title, step.want) << step.name;
        // Lets the preview finish, so that the next step does not start on top of a running one.
        ASSERT_TRUE(eventually([&] { return settled(*model); })) << step.name;
    }
    // The last step left feature against main, a pair that can be opened, so the blank title is
    // the one thing that stands in the way.
    model->setTitle(QStringLiteral(" \t "));
    EXPECT_FALSE(model->canOpen()) << "a title of blanks opens nothing";
}

TEST_F(FolderReviewTest, RemembersTheChoiceOfTheFolderForTheRun)
{
    // Gives the subfolder a file, so that it exists in the checkout and a page can be opened for
    // it.
    repo.write("sub/c.ts", "export const c = 1;\n");
    repo.commit("sub");
    const QString subfolder = repo.filePath(QStringLiteral("sub"));
    {
        // The inner scope destroys this page before the next is made, so the choice can reach the
        // second page through memory alone.
        auto model = loaded(subfolder);
        ASSERT_TRUE(model->info());
        // git reports the root with symbolic links resolved, and a temporary folder may lie behind
        // one, so the expected path is made canonical too.
        EXPECT_EQ(model->info()->root, QFile::encodeName(QFileInfo(repo.path()).canonicalFilePath()))
            << "a subfolder reads its whole clone";
        model->setBase(QStringLiteral("v1"));
        model->setTitle(QStringLiteral("Subfolder work"));
        // The full name is kept as it was given, not shortened to "feature". The title set just
        // before names no reference, so this change of head leaves it alone.
        model->setHead(QStringLiteral("refs/heads/feature"));
        ASSERT_TRUE(eventually([&] { return settled(*model); }));
    }
    // The page reads the whole clone, yet its choice belongs to the subfolder. Storing it under
    // the root would make two pages of one clone overwrite each other.
    ASSERT_TRUE(memory.contains(subfolder)) << "kept under the folder the page was opened for";
    EXPECT_FALSE(memory.contains(repo.path()));

    auto again = loaded(subfolder);
    EXPECT_EQ(again->base(), QStringLiteral("v1"));
    EXPECT_EQ(again->head(), QStringLiteral("refs/heads/feature"));
    EXPECT_EQ(again->title(), QStringLiteral("Subfolder work"));
    // The tag v1 sits on main's second commit, so the tag as base gives that commit's short form.
    EXPECT_EQ(again->baseSHA(), mainSHA.left(7));

    // A remembered reference that is gone resolves to nothing, and says nothing.
    memory.insert(subfolder, {QStringLiteral("main"), QStringLiteral("gone"), QStringLiteral("Gone")});
    auto gone = loaded(subfolder);
    EXPECT_EQ(gone->head(), QStringLiteral("gone"));
    EXPECT_EQ(gone->headSHA(), std::nullopt);
    EXPECT_EQ(gone->preview(), std::nullopt);
    EXPECT_EQ(gone->error(), std::nullopt);
    EXPECT_FALSE(gone->canOpen());
}

TEST_F(FolderReviewTest, ADetachedCheckoutReviewsTheFirstBranchOrNothing)
{
    // The commit stays the same, but no branch is checked out any more, so the usual default for
    // the head is missing. Of done, feature and main, done sorts first.
    repo.git({QStringLiteral("checkout"), QStringLiteral("--detach")});
    auto model = loaded(repo.path());
    EXPECT_EQ(model->head(), QStringLiteral("done")) << "the first local branch in git's order";

    // git refuses to delete a branch that is checked out, so this works because the checkout is
    // detached. The capital D is needed since feature is not merged.
    for (const char *branch : {"done", "feature", "main"})
        repo.git({QStringLiteral("branch"), QStringLiteral("-D"), QString::fromLatin1(branch)});
    // The first page stored "done" as this folder's choice; left in place, it would be the new
    // page's head instead of the default.
    memory.clear();
    auto bare = page(repo.path());
    bare->load();
    // Waits for the info alone. The helper loaded would also wait for the preview to end, and then
    // the check below that none is running would prove nothing.
    ASSERT_TRUE(eventually([&] { return bare->info().has_value(); }));
    EXPECT_EQ(bare->head(), QString());
    EXPECT_FALSE(bare->loadingPreview()) << "no head, no preview";
    EXPECT_EQ(bare->preview(), std::nullopt);
}

TEST_F(FolderReviewTest, HidesTheReferencesMergedIntoTheBase)
{
    auto model = loaded(repo.path());
    const QSet<QString> intoMain{QStringLiteral("refs/heads/main"), QStringLiteral("refs/heads/done"),
                                 QStringLiteral("refs/tags/v1"), QStringLiteral("refs/remotes/origin/main")};
    // The set holds full names and includes the base itself. It is awaited separately, because a
    // finished preview does not mean that this set has arrived.
    ASSERT_TRUE(eventually([&] { return model->mergedIntoBase() == intoMain; }));
    // Five references exist and four are hidden, which leaves feature. The empty text filters
    // nothing further.
    const QList<RefOption> heads = refOptions(model->info()->refs, model->mergedIntoBase(), QString());
    ASSERT_EQ(heads.size(), 1);
    EXPECT_EQ(heads.first().value, QStringLiteral("feature"));

    model->setBase(QStringLiteral("feature"));
    // Once feature is the base it counts as merged into itself, which shows that the set follows
    // the new base.
    ASSERT_TRUE(eventually([&] { return model->mergedIntoBase().contains(QStringLiteral("refs/heads/feature")); }));

    model->setBase(QStringLiteral("nope"));
    // Both conditions are needed: the set of the previous base must have been dropped and the
    // preview must have ended before the short commit is read.
    ASSERT_TRUE(eventually([&] { return model->mergedIntoBase().isEmpty() && settled(*model); }));
    EXPECT_EQ(model->baseSHA(), std::nullopt);
}

// A pasted revision that git refuses is an unknown one: no short commit, no preview, nothing merged,
// and git never reads it as an option.
TEST_F(FolderReviewTest, ARefusedRevisionResolvesToNothing)
{
    auto model = loaded(repo.path());
    ScratchDir scratch;
    // Nothing in the test creates this path. If it exists at the end, git took the first typed
    // text as its option to write output to a file.
    const QString written = scratch.filePath(QStringLiteral("written"));
    // Four kinds of refused text: an option with a visible effect, a range where one commit is
    // wanted, a short option, and well-formed digits that name no commit here.
    for (const QString &typed : {QStringLiteral("--output=") + written, QStringLiteral("main..feature"),
                                 QStringLiteral("-p"), QStringLiteral("deadbeef")}) {
        model->setHead(typed);
        ASSERT_TRUE(eventually([&] { return settled(*model); })) << typed.toStdString();
        EXPECT_EQ(model->headSHA(), std::nullopt) << typed.toStdString();
        EXPECT_EQ(model->preview(), std::nullopt) << typed.toStdString();
        EXPECT_FALSE(model->canOpen()) << typed.toStdString();
        // The same text is now tried as the base, which takes its own way through resolving and
        // through the search for merged references.
        model->setBase(typed);
        ASSERT_TRUE(eventually([&] { return settled(*model) && model->mergedIntoBase().isEmpty(); }))
            << typed.toStdString();
        // Puts a known base back, so that in the next round the head alone is the unknown side.
        model->setBase(QStringLiteral("main"));
    }
    EXPECT_FALSE(QFileInfo::exists(written));
}

// The first change's git answers last: its preview must never show, not even for a moment.
TEST_F(FolderReviewTest, TwoQuickHeadChangesShowOnlyTheSecondPreview)
{
    // Returning to main before each new branch keeps slow and third apart: neither contains the
    // other's commit, and all the heads have different short commits. The last checkout makes
    // feature the page's first head.
    repo.checkout("main");
    repo.branch("slow");
    repo.checkout("slow");
    repo.write("slow.ts", "export const slow = true;\n");
    const QString slowSHA = repo.commit("slow");
    repo.checkout("main");
    repo.branch("third");
    repo.checkout("third");
    repo.write("third.ts", "export const third = 3;\n");
    const QString thirdSHA = repo.commit("third");
    repo.checkout("feature");

    // Three empty files in this folder are the signals between script and test: "asked" when the
    // held call starts, "release" when it may go on, "answered" when git is done.
    ScratchDir marks;
    const QByteArray markFolder = QFile::encodeName(marks.path());
    // The script needs the real program's path, so it is found before the fake one is added;
    // otherwise the script could end up calling itself.
    const QByteArray realGit = QFile::encodeName(Git::defaultExecutable());
    FakePrograms programs;
    // Holds the resolving of "slow" until the test lets it go, and says when it has answered.
    programs.add(QStringLiteral("git"),
        "for argument in \"$@\"; do\n"
        "  if [ \"$argument\" = 'slow^{commit}' ]; then\n"
        "    touch '" + markFolder + "/asked'\n"
        "    while [ ! -e '" + markFolder + "/release' ]; do sleep 0.01; done\n"
        "    '" + realGit + "' \"$@\"; status=$?; touch '" + markFolder + "/answered'; exit $status\n"
        "  fi\n"
        "done\n"
        "exec '" + realGit + "' \"$@\"\n");

    auto model = loaded(repo.path());
    // Records each head that is shown, the page's and the preview's, both cut to seven characters.
    // A wrong one that is replaced a moment later still stays in the list.
    QStringList shownHeads;
    QObject::connect(model.get(), &FolderReview::previewChanged, model.get(), [&] {
        shownHeads.append(model->headSHA().value_or(QString()));
        if (model->preview())
            shownHeads.append(model->preview()->headSHA.left(7));
    });

    model->setHead(QStringLiteral("slow"));
    // Without this wait the second change could come before git was even asked about slow, and
    // there would be no late answer to test.
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(marks.filePath(QStringLiteral("asked"))); }));
    model->setHead(QStringLiteral("feature"));
    // Settles while the first call is still held, so a newer choice does not wait for the one it
    // replaced.
    ASSERT_TRUE(eventually([&] { return settled(*model); }));
    EXPECT_EQ(model->headSHA(), featureSHA.left(7));
    ASSERT_TRUE(model->preview());
    EXPECT_EQ(model->preview()->headSHA, featureSHA);

    // Opening for writing creates the file, which ends the script's waiting loop.
    QFile(marks.filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly);
    // The mark tells that git has finished, not that the page has taken in its answer; the run for
    // third gives that answer time to arrive.
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(marks.filePath(QStringLiteral("answered"))); }));
    // A whole later run takes many git processes; the old answer is long in by its end.
    model->setHead(QStringLiteral("third"));
    ASSERT_TRUE(eventually([&] { return settled(*model); }));
    EXPECT_EQ(model->headSHA(), thirdSHA.left(7));
    EXPECT_FALSE(shownHeads.contains(slowSHA.left(7))) << shownHeads.join(QLatin1Char(' ')).toStdString();
}

TEST(RefOptions, GroupsFiltersAndOffersACommit)
{
    // Cuts the short name out of the full one. The search starts at 5 to skip the slash of
    // "refs/": in refs/heads/main the next slash is at 10, so the name starts at 11 and is "main".
    // A remote's name keeps its first part, as in origin/main.
    const auto ref = [](const char *full, GitRef::Kind kind) {
        const QString fullName = QString::fromLatin1(full);
        const qsizetype cut = fullName.indexOf(QLatin1Char('/'), 5) + 1;
        return GitRef{fullName.mid(cut), kind, QStringLiteral("abc1234"), fullName};
    };
    // The tag comes first here and the remote stands between branches, so the expected order shows
    // the grouping, while branches keep their order within the group. v1 is both a tag and a
    // branch, so choosing one needs its full name.
    const QList<GitRef> refs{
        ref("refs/tags/v1", GitRef::Kind::tag),
        ref("refs/heads/main", GitRef::Kind::branch),
        ref("refs/heads/feature/login", GitRef::Kind::branch),
        ref("refs/remotes/origin/main", GitRef::Kind::remote),
        ref("refs/heads/my-feat", GitRef::Kind::branch),
        ref("refs/heads/v1", GitRef::Kind::branch),
        ref("refs/heads/cafe-menu", GitRef::Kind::branch),
    };
    using Options = QList<RefOption>;
    const QString branches = QStringLiteral("Branches");
    const QString remotes = QStringLiteral("Remote branches");
    const QString tags = QStringLiteral("Tags");
    const QString commit = QStringLiteral("Commit");
    struct Case {
        const char *name;
        QString query;
        QSet<QString> hidden;
        Options want;
    };
    // A commit is offered for 4 to 40 hexadecimal digits once the outer blanks are trimmed: "cafe"
    // passes, while "abc" and 41 digits do not. It is spelled as typed, and "FEAT" gives none
    // because T is no such digit.
    const Case cases[] = {
        {"everything, grouped, a shared name written in full", QStringLiteral(" \t "), {},
         Options{{QStringLiteral("main"), QStringLiteral("main"), branches},
                 {QStringLiteral("feature/login"), QStringLiteral("feature/login"), branches},
                 {QStringLiteral("my-feat"), QStringLiteral("my-feat"), branches},
                 {QStringLiteral("refs/heads/v1"), QStringLiteral("v1"), branches},
                 {QStringLiteral("cafe-menu"), QStringLiteral("cafe-menu"), branches},
                 {QStringLiteral("origin/main"), QStringLiteral("origin/main"), remotes},
                 {QStringLiteral("refs/tags/v1"), QStringLiteral("v1"), tags}}},
        {"any case, anywhere in the name", QStringLiteral("FEAT"), {},
         Options{{QStringLiteral("feature/login"), QStringLiteral("feature/login"), branches},
                 {QStringLiteral("my-feat"), QStringLiteral("my-feat"), branches}}},
        {"hidden by full name", QStringLiteral("main"), {QStringLiteral("refs/heads/main")},
         Options{{QStringLiteral("origin/main"), QStringLiteral("origin/main"), remotes}}},
        {"a commit after the names that match", QStringLiteral("cafe"), {},
         Options{{QStringLiteral("cafe-menu"), QStringLiteral("cafe-menu"), branches},
                 {QStringLiteral("cafe"), QStringLiteral("cafe"), commit}}},
        {"seven digits, trimmed", QStringLiteral(" 1a2B3c4 "), {},
         Options{{QStringLiteral("1a2B3c4"), QStringLiteral("1a2B3c4"), commit}}},
        {"forty digits", QString(40, QLatin1Char('f')), {},
         Options{{QString(40, QLatin1Char('f')), QString(40, QLatin1Char('f')), commit}}},
        {"three digits are no commit", QStringLiteral("abc"), {}, Options{}},
        {"forty-one digits are no commit", QString(41, QLatin1Char('f')), {}, Options{}},
        {"a space inside is no commit", QStringLiteral("abcd ef12"), {}, Options{}},
        {"a line break is no commit", QStringLiteral("abcd\nef12"), {}, Options{}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(refOptions(refs, c.hidden, c.query), c.want) << c.name;
}

TEST(ChangeSummary, CountsTheAnalysableFiles)
{
    // One preview is changed step by step, so earlier values stay unless they are reset. First 5 -
    // 1 binary = 4, then 201 - 1 over the limit = 200.
    ChangePreview preview;
    preview.changedFiles = 5;
    preview.binary = {QStringLiteral("a.png")};
    EXPECT_EQ(analysableFiles(preview), 4);
    preview.changedFiles = 201;
    preview.binary.clear();
    preview.overFileLimit = 1;
    EXPECT_EQ(analysableFiles(preview), 200);
    preview.changedFiles = 1;
    // The one file over the limit still counts here, so the sum is 1 - 1 - 2 = -2, which must come
    // out as 0.
    preview.unsupported = {QStringLiteral("a.py"), QStringLiteral("b.py")};
    EXPECT_EQ(analysableFiles(preview), 0) << "never below nothing";
}

} // namespace
