#include "agents/widgets/StreamView.h"

#include "account/AccountFixture.h"
#include "agents/sessions/AgentStream.h"
#include "api/RemoteMethods.h"
#include "review/api/Classifiers.h"
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"
#include "ui/Buttons.h"
#include "ui/CodeTextView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Rpc::ReviewService::ClassifyChanges;
namespace v1 = mirelo::v1;

namespace {

const QString emptyMessage = QStringLiteral("This view shows what the agent changes in demo since 10:42.");

QStringList listedFiles(const StreamView &view)
{
    QStringList paths;
    for (int i = 0; i < view.fileList()->count(); ++i)
        paths.append(view.fileList()->item(i)->text());
    return paths;
}

class StreamViewTest : public AccountFixture
{
protected:
    StreamViewTest()
    {
        repo.write(QStringLiteral("src/app.ts"), "export const a = 1;\nexport const b = 2;\n")
            .write(QStringLiteral("README.md"), "# Demo\n");
        repo.commit(QStringLiteral("Start"));
    }

    std::unique_ptr<AgentStream> makeStream(const QString &folder = {})
    {
        return std::make_unique<AgentStream>(QFile::encodeName(folder.isEmpty() ? repo.path() : folder),
                                             QStringLiteral("Codex in demo"), changeClassifier(ReviewAPI(&account)),
                                             std::nullopt);
    }

    // Edits two files and waits until the stream's review lists them.
    void editAndWait(AgentStream &stream)
    {
        repo.write(QStringLiteral("src/app.ts"), "export const a = 1;\nexport const b = 3;\n")
            .write(QStringLiteral("src/<b>odd</b>.ts"), "export {};\n");
        ASSERT_TRUE(eventually([&] { return stream.review() && stream.review()->files.size() == 2; }));
    }

    // Puts the view on screen and waits until it lists the stream's first changes.
    void showChanges(StreamView &view, AgentStream &stream)
    {
        view.resize(1000, 600);
        view.show();
        runTask(stream.start());
        editAndWait(stream);
    }

    qsizetype classifyCalls() const { return server.requestsTo(ClassifyChanges).size(); }

    GitRepoBuilder repo;
};

} // namespace

TEST_F(StreamViewTest, FollowsTheStreamFromNoReviewToChangedFilesAndTheirDiffs)
{
    const auto stream = makeStream();
    StreamView view(*stream, emptyMessage);
    view.resize(1200, 700);
    view.show();
    EXPECT_EQ(view.shown(), StreamView::Shown::progress);
    EXPECT_FALSE(view.barMessage());

    runTask(stream->start());
    ASSERT_FALSE(stream->error()) << stream->error()->toStdString();
    EXPECT_EQ(view.shown(), StreamView::Shown::noChanges);
    EXPECT_EQ(view.emptyState(), std::pair(QStringLiteral("No changes yet"), emptyMessage));

    editAndWait(*stream);
    EXPECT_EQ(view.shown(), StreamView::Shown::files);
    EXPECT_FALSE(view.emptyState());
    // Paths show as they are, markup included.
    EXPECT_EQ(listedFiles(view), (QStringList{QStringLiteral("src/<b>odd</b>.ts"), QStringLiteral("src/app.ts")}));
    EXPECT_EQ(view.fileList()->parentWidget()->width(), StreamView::fileListWidth);
    EXPECT_FALSE(view.selectedFile());
    EXPECT_FALSE(view.diff());

    view.fileList()->setCurrentRow(1);
    EXPECT_EQ(view.selectedFile(), QStringLiteral("src/app.ts"));
    ASSERT_TRUE(view.diff());
    EXPECT_TRUE(view.diff()->shownText().contains(QStringLiteral("export const b = 3;")));

    // The filter narrows the list and keeps the chosen file.
    view.filterField()->setText(QStringLiteral("APP"));
    EXPECT_EQ(listedFiles(view), QStringList{QStringLiteral("src/app.ts")});
    EXPECT_EQ(view.selectedFile(), QStringLiteral("src/app.ts"));
    view.filterField()->clear();

    // A new edit of the shown file updates its diff in place; another file gets a diff of its own.
    const CodeTextView *shownDiff = view.diff();
    repo.write(QStringLiteral("src/app.ts"), "export const a = 1;\nexport const b = 4;\n");
    ASSERT_TRUE(eventually([&] { return view.diff() && view.diff()->shownText().contains(QStringLiteral("b = 4")); }));
    EXPECT_EQ(view.diff(), shownDiff);
    view.selectFile(QStringLiteral("src/<b>odd</b>.ts"));
    EXPECT_NE(view.diff(), shownDiff);

    // A selection that names no file of the review asks for a choice.
    view.selectFile(QStringLiteral("gone.ts"));
    EXPECT_FALSE(view.diff());

    // The agent undoes everything: no changes again.
    repo.write(QStringLiteral("src/app.ts"), "export const a = 1;\nexport const b = 2;\n").remove(QStringLiteral("src/<b>odd</b>.ts"));
    ASSERT_TRUE(eventually([&] { return view.shown() == StreamView::Shown::noChanges; }));
    stream->close();
}

TEST_F(StreamViewTest, AFolderTheStreamCannotReadShowsWhy)
{
    ScratchDir plain;
    const auto stream = makeStream(plain.path());
    StreamView view(*stream, emptyMessage);
    runTask(stream->start());
    ASSERT_TRUE(stream->error());
    EXPECT_EQ(view.shown(), StreamView::Shown::cannotRead);
    EXPECT_EQ(view.emptyState(), std::pair(QStringLiteral("Mirelo cannot read the changes"), *stream->error()));
}

TEST_F(StreamViewTest, TheBarTellsWhileTheClassifierReadsAndOffersToClassifyAgainAfterAFailure)
{
    server.fail(ClassifyChanges, {QStringLiteral("unavailable"), QStringLiteral("The classifier is busy."), {}, 503});
    const auto stream = makeStream();
    StreamView view(*stream, emptyMessage);
    showChanges(view, *stream);

    // While the classifier runs the bar says so, with progress and no button, whatever the note.
    struct Seen {
        std::optional<QString> message;
        bool progress;
        bool button;
    };
    std::vector<Seen> whileClassifying;
    QObject::connect(stream.get(), &AgentStream::classifyingChanged, &view, [&] {
        if (stream->isClassifying())
            whileClassifying.push_back({view.barMessage(), view.barShowsProgress(), view.classifyAgainButton()->isVisibleTo(&view)});
    });
    runTask(stream->classify());
    ASSERT_EQ(whileClassifying.size(), 1);
    EXPECT_EQ(whileClassifying[0].message, QStringLiteral("The classifier reads the changes of the last turn."));
    EXPECT_TRUE(whileClassifying[0].progress);
    EXPECT_FALSE(whileClassifying[0].button);

    ASSERT_TRUE(stream->classificationFailed());
    EXPECT_EQ(view.barMessage(), QStringLiteral("The classifier is busy."));
    EXPECT_FALSE(view.barShowsProgress());
    ASSERT_TRUE(view.classifyAgainButton()->isVisibleTo(&view));
    view.fileList()->setCurrentRow(1);
    savePicture(&view, QStringLiteral("stream-view"));

    // A second failure with a note showing, then the button starts one more classification.
    view.classifyAgainButton()->click();
    ASSERT_TRUE(eventually([&] { return classifyCalls() == 2 && !stream->isClassifying(); }));
    EXPECT_EQ(whileClassifying.size(), 2);
    EXPECT_EQ(whileClassifying[1].message, QStringLiteral("The classifier reads the changes of the last turn."));
    stream->close();
}

// The server's note may be of any size: the bar shows its first lines with its size, and the whole
// note on demand.
TEST_F(StreamViewTest, AHugeNoteShowsItsFirstLinesInTheBar)
{
    QString note;
    for (int i = 0; i < 40000; ++i)
        note += QStringLiteral("The classifier could not read block %1 of the changes.\n").arg(i);
    v1::ClassifyChangesResponse answer;
    answer.set_message(note.toStdString());
    server.respond(ClassifyChanges, answer);
    const auto stream = makeStream();
    StreamView view(*stream, emptyMessage);
    showChanges(view, *stream);
    runTask(stream->classify());

    ASSERT_TRUE(view.barMessage());
    EXPECT_EQ(view.barMessage(), QStringLiteral("The classifier could not read block 0 of the changes.\n"
                                                "The classifier could not read block 1 of the changes.\n"
                                                "The classifier could not read block 2 of the changes."));
    const QLabel *size = view.findChild<QLabel *>(QStringLiteral("boundedTextSize"));
    ASSERT_TRUE(size);
    EXPECT_TRUE(size->isVisibleTo(&view));
    EXPECT_EQ(size->text(), QStringLiteral("The first lines of 2.3 MB in 40,000 lines"));
    view.findChild<QAbstractButton *>(QStringLiteral("boundedTextShowAll"))->click();
    const QPlainTextEdit *whole = view.findChild<QPlainTextEdit *>(QStringLiteral("boundedTextWhole"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->toPlainText(), note);
    stream->close();
}

// An agent's change may hold a line of megabytes (a minified bundle, a data dump): its row in the diff
// lays out the line's first characters with a mark that it is cut, and copying takes the whole line.
TEST_F(StreamViewTest, ADiffLineOfMegabytesShowsItsFirstCharacters)
{
    const QByteArray line = QByteArray("[") + QByteArray("1,").repeated(1024 * 1024) + "2]";
    const auto stream = makeStream();
    StreamView view(*stream, emptyMessage);
    showChanges(view, *stream);
    repo.write(QStringLiteral("data/dump.json"), line + "\n");
    ASSERT_TRUE(eventually([&] { return stream->review() && stream->review()->files.size() == 3; }));
    view.selectFile(QStringLiteral("data/dump.json"));
    ASSERT_TRUE(view.diff());
    view.diff()->repaint();
    EXPECT_EQ(view.diff()->laidOutText(0),
              QString::fromLatin1(line.first(4000)) + QStringLiteral(" \u2026 the first 4,000 characters of 2.1 MB"));
    view.diff()->selectAll();
    EXPECT_EQ(view.diff()->selectedText(), QString::fromLatin1(line));
    view.diff()->clearSelection();
    view.diff()->horizontalScrollBar()->setValue(view.diff()->horizontalScrollBar()->maximum());
    savePicture(&view, QStringLiteral("stream-view-huge-line"));
    stream->close();
}
