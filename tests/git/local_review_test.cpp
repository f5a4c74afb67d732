#include "git/LocalRepository.h"

#include "git/DiffParser.h"

#include "support/FakePrograms.h"
#include "support/GitRepoBuilder.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const FileChange *fileAt(const Review &review, const QString &path)
{
    for (const FileChange &file : review.files) {
        if (file.path == path)
            return &file;
    }
    return nullptr;
}

NotAnalyzedReason reason(auto value)
{
    return NotAnalyzedReason{value};
}

// The lines are ranges of the review's own diff text, each just past its prefix, so the review holds
// that text once.
void expectLinesInPatch(const Review &review)
{
    ASSERT_TRUE(review.patch);
    const QByteArray &patch = *review.patch;
    int lines = 0;
    for (const FileChange &file : review.files) {
        for (const Block &block : file.blocks) {
            for (const DiffLine &line : block.lines) {
                SCOPED_TRACE(file.path.toString().toStdString() + " line " + std::to_string(line.id));
                const QByteArrayView bytes = line.text.bytes();
                ASSERT_GE(bytes.data() - patch.constData(), 1);
                ASSERT_LE(bytes.data() + bytes.size(), patch.constData() + patch.size());
                EXPECT_EQ(bytes.data()[-1], line.kind == DiffLineKind::added     ? '+'
                                            : line.kind == DiffLineKind::removed ? '-'
                                                                                 : ' ');
                ++lines;
            }
        }
    }
    EXPECT_GT(lines, 0);
}

} // namespace

TEST(BlockLabels, TakeTheTextAfterTheLastMarker)
{
    EXPECT_EQ(LocalRepository::blockLabel(QStringLiteral("@@ -1,2 +1,3 @@ export function f()\t")), QStringLiteral("export function f()"));
    EXPECT_EQ(LocalRepository::blockLabel(QStringLiteral("@@ -1,2 +1,3 @@")), QStringLiteral("Changed lines"));
    EXPECT_EQ(LocalRepository::blockLabel(QStringLiteral("@@ -1 +1 @@  \t ")), QStringLiteral("Changed lines"));
    EXPECT_EQ(LocalRepository::blockLabel(QStringLiteral("@@")), QStringLiteral("Changed lines"));
    EXPECT_EQ(LocalRepository::blockLabel(QStringLiteral("no marker")), QStringLiteral("Changed lines"));
}

class LocalReview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QByteArray twoHunks;
        for (int i = 1; i <= 40; ++i)
            twoHunks += "line " + QByteArray::number(i) + "\n";
        repo.write("src/two.ts", twoHunks);
        repo.write("gone.js", "export default 1;\n");
        repo.write("gone.py", "print('bye')\n");
        repo.write("stay.ts", "a\nb\nc\nd\ne\nf\ng\n");
        base = repo.commit("base");

        repo.branch(QStringLiteral("feature"));
        repo.checkout(QStringLiteral("feature"));
        repo.write("src/two.ts", twoHunks.replace("line 2\n", "line two\n").replace("line 38\n", "line thirty-eight\n"));
        repo.git({"rm", "-q", "gone.js", "gone.py"});
        repo.git({"mv", "stay.ts", "moved.ts"});
        repo.write("pic.png", QByteArray("\x89PNG\0\0\1", 7));
        repo.write("exact.js", QByteArray(1'000'000, 'a'));
        repo.write("over.ts", QByteArray(1'000'001, 'b'));
        head = repo.commit("head");

        // The base moves on, so the review must start at the merge base.
        repo.checkout(QStringLiteral("main"));
        repo.write("only-on-main.ts", "main\n");
        repo.commit("main moves");
    }

    Review build(ChosenRevision baseRef = ChosenRevision::branch(QStringLiteral("main")),
                 ChosenRevision headRef = ChosenRevision::branch(QStringLiteral("feature")))
    {
        auto opened = runTask(LocalRepository::open(QFile::encodeName(repo.path())));
        EXPECT_TRUE(opened);
        auto review = runTask(opened->first.review(baseRef, headRef, QStringLiteral("Title"), opened->second));
        EXPECT_TRUE(review) << review.error().message().toStdString();
        return *review;
    }

    GitRepoBuilder repo;
    QString base;
    QString head;
};

TEST_F(LocalReview, DescribesEveryChangedFile)
{
    const Review review = build();
    EXPECT_EQ(review.title, QStringLiteral("Title"));
    EXPECT_EQ(review.baseRef, QStringLiteral("main"));
    EXPECT_EQ(review.headRef, QStringLiteral("feature"));
    EXPECT_EQ(review.baseSHA, base);
    EXPECT_EQ(review.headSHA, head);
    EXPECT_EQ(review.repository, review.workspace);
    EXPECT_TRUE(review.source.is<ReviewSource::LocalFolder>());
    EXPECT_TRUE(review.analysis.is<AnalysisStatus::Unavailable>());
    ASSERT_TRUE(review.patch);
    EXPECT_TRUE(review.patch->startsWith("diff --git"));
    EXPECT_FALSE(fileAt(review, QStringLiteral("only-on-main.ts")));

    const FileChange *two = fileAt(review, QStringLiteral("src/two.ts"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->additions, 2);
    EXPECT_EQ(two->deletions, 2);
    EXPECT_EQ(two->notAnalyzedReason, reason(NotAnalyzedReason::AnalysisUnavailable{}));
    ASSERT_EQ(two->blocks.size(), 2);
    EXPECT_EQ(two->blocks[0].id, QStringLiteral("src/two.ts#0"));
    EXPECT_EQ(two->blocks[1].id, QStringLiteral("src/two.ts#1"));
    EXPECT_EQ(two->blocks[0].label, QStringLiteral("Changed lines"));
    EXPECT_EQ(two->blocks[1].label, QStringLiteral("line 34"));
    EXPECT_FALSE(two->blocks[0].judgment);

    const FileChange *pic = fileAt(review, QStringLiteral("pic.png"));
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->notAnalyzedReason, reason(NotAnalyzedReason::Binary{}));
    EXPECT_EQ(pic->additions, 0);
    EXPECT_TRUE(pic->blocks.isEmpty());

    EXPECT_EQ(fileAt(review, QStringLiteral("exact.js"))->notAnalyzedReason, reason(NotAnalyzedReason::AnalysisUnavailable{}));
    EXPECT_EQ(fileAt(review, QStringLiteral("over.ts"))->notAnalyzedReason, reason(NotAnalyzedReason::TooLarge{1'000'001}));
    EXPECT_EQ(fileAt(review, QStringLiteral("gone.js"))->notAnalyzedReason, reason(NotAnalyzedReason::AnalysisUnavailable{}));
    EXPECT_EQ(fileAt(review, QStringLiteral("gone.py"))->notAnalyzedReason,
              reason(NotAnalyzedReason::UnsupportedLanguage{Language::python}));

    const FileChange *moved = fileAt(review, QStringLiteral("moved.ts"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->oldPath, QStringLiteral("stay.ts"));
    EXPECT_EQ(moved->additions, 0);
    EXPECT_TRUE(moved->blocks.isEmpty());
}

TEST_F(LocalReview, MarksFilesPastTheLimitButKeepsTheirBlocks)
{
    repo.checkout(QStringLiteral("feature"));
    for (int i = 0; i < 200; ++i)
        repo.write(QStringLiteral("z/f%1.ts").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("export const n = %1;\n").arg(i).toUtf8());
    repo.write("zz.bin", QByteArray("\0\1", 2));
    repo.commit("many");

    const Review review = build();
    ASSERT_EQ(review.files.size(), 208);
    EXPECT_EQ(review.files[199].notAnalyzedReason, reason(NotAnalyzedReason::AnalysisUnavailable{}));
    const FileChange &past = review.files[200];
    EXPECT_EQ(past.notAnalyzedReason, reason(NotAnalyzedReason::OverLimit{NotAnalyzedReason::OverLimit::files}));
    EXPECT_EQ(past.blocks.size(), 1);
    EXPECT_EQ(review.files.last().path, QStringLiteral("zz.bin"));
    EXPECT_EQ(review.files.last().notAnalyzedReason, reason(NotAnalyzedReason::OverLimit{NotAnalyzedReason::OverLimit::files}));

    // Past the limit a size changes no reason, and asking for each one of a huge change costs more
    // than its diff: only the first 200 files are measured, binary ones not at all.
    ScratchDir record;
    const QByteArray asked = QFile::encodeName(record.filePath(QStringLiteral("asked")));
    const QByteArray realGit = QFile::encodeName(Git::defaultExecutable());
    FakePrograms programs;
    LocalRepository recorded = LocalRepository::onFolder(QFile::encodeName(repo.path()));
    recorded.git.executable = programs.add(QStringLiteral("recording-git"),
        "for argument in \"$@\"; do\n"
        "  [ \"$argument\" = cat-file ] && { tee -a '" + asked + "' | '" + realGit + "' \"$@\"; exit $?; }\n"
        "done\n"
        "exec '" + realGit + "' \"$@\"\n");
    RepositoryInfo info;
    info.name = QStringLiteral("repo");
    const auto again = runTask(recorded.review(ChosenRevision::branch(QStringLiteral("main")),
                                               ChosenRevision::branch(QStringLiteral("feature")), QStringLiteral("Title"), info));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->files, review.files);
    QFile names(QString::fromUtf8(asked));
    ASSERT_TRUE(names.open(QIODevice::ReadOnly));
    EXPECT_EQ(names.readAll().count('\0'), 199) << "the first 200 files hold one binary file";
}

TEST_F(LocalReview, FailsOnUnknownRevisions)
{
    auto opened = runTask(LocalRepository::open(QFile::encodeName(repo.path())));
    ASSERT_TRUE(opened);
    const auto review = runTask(opened->first.review(ChosenRevision::branch(QStringLiteral("main")),
                                                     ChosenRevision::typed(QStringLiteral("nope")), QString(), opened->second));
    ASSERT_FALSE(review);
    EXPECT_EQ(review.error().kind(), GitError::Kind::commandFailed);
}

// After git's diff has ended, the review still measures files and parses the diff; a cancellation
// then must end it as cancelled, never as a full review later. The fake git holds the size query
// until the test has cancelled, so the moment is the same on every run.
TEST_F(LocalReview, EndsCancelledWhenCancelledAfterGitsDiff)
{
    ScratchDir marks;
    const QByteArray folder = QFile::encodeName(marks.path());
    const QByteArray realGit = QFile::encodeName(Git::defaultExecutable());
    FakePrograms programs;
    const QString holdingGit = programs.add(QStringLiteral("holding-git"),
        "signals='" + folder + "'\n"
        "for argument in \"$@\"; do\n"
        "  case \"$argument\" in\n"
        "  --no-color) '" + realGit + "' \"$@\"; status=$?; touch \"$signals/diff-done\"; exit $status ;;\n"
        "  cat-file)\n"
        "    while [ ! -e \"$signals/diff-done\" ]; do sleep 0.01; done\n"
        "    touch \"$signals/sizes-asked\"\n"
        "    while [ ! -e \"$signals/cancelled\" ]; do sleep 0.01; done\n"
        "    break ;;\n"
        "  esac\n"
        "done\n"
        "exec '" + realGit + "' \"$@\"\n");

    LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(repo.path()));
    repository.git.executable = holdingGit;
    QFileSystemWatcher watcher({marks.path()});
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] {
        if (!QFileInfo::exists(marks.filePath(QStringLiteral("sizes-asked"))) || repository.git.cancellation.isCancelled())
            return;
        repository.git.cancellation.cancel();
        QFile(marks.filePath(QStringLiteral("cancelled"))).open(QIODevice::WriteOnly);
    });
    RepositoryInfo info;
    info.name = QStringLiteral("repo");
    const auto review = runTask(repository.review(ChosenRevision::branch(QStringLiteral("main")),
                                                  ChosenRevision::branch(QStringLiteral("feature")), QStringLiteral("Title"), info));
    ASSERT_FALSE(review);
    EXPECT_EQ(review.error(), GitError::cancelled());
}

// Names git quotes, that are not UTF-8 or that its first header line splits wrong,
// a file that turns into a link, and a file too large to review: each must still
// meet its line counts.
class AwkwardFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repo.write("t\tab.ts", "a\n");
        repo.write("q\"uote.ts", "a\n");
        repo.write("back\\slash.ts", "a\n");
        repo.write("line\nfeed.ts", "a\n");
        repo.write("sp b/ace.ts", "a\n");
        repo.write("becomes-link", "text\n");
        base = repo.commit("base");
        for (const char *name : {"t\tab.ts", "q\"uote.ts", "back\\slash.ts", "line\nfeed.ts", "sp b/ace.ts"})
            repo.write(QString::fromUtf8(name), "b\n");
        repo.remove("becomes-link");
        ASSERT_TRUE(QFile::link(QStringLiteral("target"), repo.filePath(QStringLiteral("becomes-link"))));
        repo.writeBytesPath("caf\xe9-large.txt", QByteArray(1'100'000, 'x'));
        repo.writeBytesPath("caf\xe9-small.ts", "export const x = 1;\n");
        QByteArray manyLines;
        for (int i = 0; i < 1000; ++i)
            manyLines += QByteArray(1000, 'y') + '\n';
        repo.write("huge.ts", manyLines);
        head = repo.commit("head");
    }

    Review build()
    {
        const LocalRepository repository = LocalRepository::onFolder(QFile::encodeName(repo.path()));
        RepositoryInfo info;
        info.name = QStringLiteral("repo");
        auto review = runTask(repository.review(ChosenRevision::typed(base), ChosenRevision::typed(head),
                                                QStringLiteral("Title"), info));
        EXPECT_TRUE(review) << review.error().message().toStdString();
        return review.value_or(Review{});
    }

    GitRepoBuilder repo;
    QString base;
    QString head;
};

TEST_F(AwkwardFiles, JoinsQuotedNamesToTheirBlocks)
{
    const Review review = build();
    for (const char *name : {"t\tab.ts", "q\"uote.ts", "back\\slash.ts", "line\nfeed.ts", "sp b/ace.ts"}) {
        SCOPED_TRACE(name);
        const FileChange *file = fileAt(review, QString::fromUtf8(name));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->path.bytes().toByteArray(), QByteArray(name));
        ASSERT_EQ(file->blocks.size(), 1);
        EXPECT_EQ(file->blocks[0].lines.size(), 2);
    }
}

TEST_F(AwkwardFiles, GivesATypeChangeTheBlocksOfBothItsSections)
{
    const Review review = build();
    const FileChange *link = fileAt(review, QStringLiteral("becomes-link"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->additions, 1);
    EXPECT_EQ(link->deletions, 1);
    ASSERT_EQ(link->blocks.size(), 2);
    EXPECT_EQ(link->blocks[0].lines[0].text, QStringLiteral("text"));
    EXPECT_EQ(link->blocks[1].lines[0].text, QStringLiteral("target"));
    EXPECT_EQ(link->blocks[1].id, QStringLiteral("becomes-link#1"));
}

TEST_F(AwkwardFiles, MeasuresFilesWhoseNamesAreNotUtf8)
{
    const Review review = build();
    // Shown with a replacement character; measured by the bytes git gave.
    const FileChange *large = fileAt(review, QString::fromUtf8("caf\xe9-large.txt"));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->notAnalyzedReason, reason(NotAnalyzedReason::TooLarge{1'100'000}));
    const FileChange *small = fileAt(review, QString::fromUtf8("caf\xe9-small.ts"));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->notAnalyzedReason, reason(NotAnalyzedReason::AnalysisUnavailable{}));
    EXPECT_EQ(small->blocks.size(), 1);
    // The path keeps those bytes, and its blocks name it as it is shown.
    EXPECT_EQ(small->path.bytes().toByteArray(), QByteArray("caf\xe9-small.ts"));
    EXPECT_EQ(small->blocks[0].id, QString::fromUtf8("caf\xe9-small.ts#0"));
}

TEST_F(AwkwardFiles, BuildsNoBlocksForAFileTooLargeToReview)
{
    const Review review = build();
    const FileChange *huge = fileAt(review, QStringLiteral("huge.ts"));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->notAnalyzedReason, reason(NotAnalyzedReason::TooLarge{1'001'000}));
    EXPECT_EQ(huge->additions, 1000);
    EXPECT_TRUE(huge->blocks.isEmpty());
    // The review's diff names the file but leaves its lines out; the others keep theirs.
    EXPECT_TRUE(review.patch->contains("+++ b/huge.ts\ndiff --git"));
    EXPECT_FALSE(review.patch->contains("+yyy"));
    EXPECT_TRUE(review.patch->contains("+target"));
    // Files before and after the one left out keep their texts.
    expectLinesInPatch(review);
    EXPECT_EQ(fileAt(review, QStringLiteral("t\tab.ts"))->blocks[0].lines[1].text, QStringLiteral("b"));
    // Its hunks went while the headers were read, as its new text passed the limit: the text and the
    // lines, ids included, are those of a read told to pass over the file from the start.
    const auto diff = runTask(LocalRepository::onFolder(QFile::encodeName(repo.path()))
                                  .git.runData({QStringLiteral("diff"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
                                                QStringLiteral("-M"), QStringLiteral("-U3"), base, head}));
    ASSERT_TRUE(diff);
    QByteArray kept;
    const QList<ParsedFileDiff> told = ParsedFileDiff::parse(diff->bytes, {"huge.ts", "caf\xe9-large.txt"}, &kept);
    EXPECT_EQ(*review.patch, kept);
    QList<DiffLine> reviewed;
    for (const FileChange &file : review.files) {
        for (const Block &block : file.blocks)
            reviewed += block.lines.toList();
    }
    QList<DiffLine> parsed;
    for (const ParsedFileDiff &section : told) {
        for (const ParsedHunk &hunk : section.hunks)
            parsed += hunk.lines.toList();
    }
    EXPECT_EQ(reviewed, parsed);
}

// A change of more files than are measured is parsed while git still writes its diff: the sizes are
// asked for once the first files' headers are in, and a file too large to review is passed over in
// the middle of the stream. The fake git holds its diff after the first 410 files until the sizes
// have been asked for, so the parse always meets git's output unfinished.
TEST(LocalReviewWhileGitWrites, GivesTheReviewOfTheWholeDiff)
{
    GitRepoBuilder repo;
    for (int i = 0; i < 450; ++i)
        repo.write(QStringLiteral("m/f%1.ts").arg(i, 3, 10, QLatin1Char('0')), "export const n = 0;\n");
    const QString base = repo.commit("base");
    QByteArray manyLines;
    for (int i = 0; i < 1000; ++i)
        manyLines += QByteArray(1000, 'y') + '\n';
    repo.write("a-huge.ts", manyLines);
    for (int i = 0; i < 450; ++i)
        repo.write(QStringLiteral("m/f%1.ts").arg(i, 3, 10, QLatin1Char('0')),
                   QStringLiteral("export const n = %1;\n").arg(i + 1).toUtf8());
    const QString head = repo.commit("head");

    ScratchDir marks;
    const QByteArray folder = QFile::encodeName(marks.path());
    const QByteArray realGit = QFile::encodeName(Git::defaultExecutable());
    FakePrograms programs;
    LocalRepository holding = LocalRepository::onFolder(QFile::encodeName(repo.path()));
    holding.git.executable = programs.add(QStringLiteral("holding-git"),
        "for argument in \"$@\"; do\n"
        "  case \"$argument\" in\n"
        "  --no-color) '" + realGit + "' \"$@\" | awk '/^diff --git / && ++files == 411 {\n"
        "      fflush(); while (system(\"test -e " + folder + "/sizes-asked\") != 0) system(\"sleep 0.01\") }\n"
        "    { print }'; exit ;;\n"
        "  cat-file) touch '" + folder + "/sizes-asked'; break ;;\n"
        "  esac\n"
        "done\n"
        "exec '" + realGit + "' \"$@\"\n");
    const LocalRepository plain = LocalRepository::onFolder(QFile::encodeName(repo.path()));
    RepositoryInfo info;
    info.name = QStringLiteral("repo");
    const auto reviewBy = [&](const LocalRepository &repository) {
        auto review = runTask(repository.review(ChosenRevision::typed(base), ChosenRevision::typed(head),
                                                QStringLiteral("Title"), info));
        EXPECT_TRUE(review) << review.error().message().toStdString();
        return review.value_or(Review{});
    };
    const Review streamed = reviewBy(holding);
    ASSERT_TRUE(QFileInfo::exists(marks.filePath(QStringLiteral("sizes-asked"))));

    ASSERT_EQ(streamed.files.size(), 451);
    const FileChange &huge = streamed.files.first();
    EXPECT_EQ(huge.path, QStringLiteral("a-huge.ts"));
    EXPECT_EQ(huge.notAnalyzedReason, reason(NotAnalyzedReason::TooLarge{1'001'000}));
    EXPECT_EQ(huge.additions, 1000);
    EXPECT_TRUE(huge.blocks.isEmpty());
    EXPECT_FALSE(streamed.patch->contains("+yyy"));
    const FileChange &last = streamed.files.last();
    EXPECT_EQ(last.path, QStringLiteral("m/f449.ts"));
    EXPECT_EQ(last.notAnalyzedReason, reason(NotAnalyzedReason::OverLimit{NotAnalyzedReason::OverLimit::files}));
    ASSERT_EQ(last.blocks.size(), 1);
    EXPECT_EQ(last.blocks[0].lines[1].text, QStringLiteral("export const n = 450;"));
    expectLinesInPatch(streamed);
    // The paths are ranges of the diff too, after the bytes passed over: each still names its file.
    for (qsizetype i = 1; i < streamed.files.size(); ++i) {
        const QString name = QStringLiteral("m/f%1.ts").arg(i - 1, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(streamed.files[i].path, name);
        ASSERT_EQ(streamed.files[i].blocks.size(), 1);
        EXPECT_EQ(streamed.files[i].blocks[0].id, name + QStringLiteral("#0"));
    }

    const Review whole = reviewBy(plain);
    EXPECT_EQ(streamed.files, whole.files);
    EXPECT_EQ(streamed.patch, whole.patch);
}
