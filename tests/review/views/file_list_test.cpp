/*
 * Drives a FileListView over a ReviewSession with keys, clicks, menus and filter text, then reads
 * the outcome back from the session, the accessibility tree and the drawn pieces of text. A test
 * first opens a made-up review, which fills the session, and then builds the list on that session,
 * so marks and selections made through either side show in the other. Notes, block counts and mark
 * labels come from FileListRows and are checked without a list. Sizes are set by hand because row
 * rectangles, clicks and wrapping depend on them.
 */
#include "ReviewViewsFixture.h"

#include "review/views/FileListRows.h"
#include "review/views/FileListView.h"
#include "support/AccessibleList.h"
#include "support/FocusRings.h"
#include "support/Eventually.h"

#include <QAccessible>
#include <QClipboard>
#include <QLineEdit>
#include <QHelpEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace file_list_test {

using R = NotAnalyzedReason;

class FileList : public ReviewViewsFixture
{
protected:
    // Rows carry indexes into the review's files rather than paths, so the visible order and any
    // filtering are read through shownFiles() and turned into paths here.
    QStringList shownPaths(const FileListView &list) const
    {
        QStringList paths;
        for (int index : list.rows()->shownFiles())
            paths << session->review().files[index].path;
        return paths;
    }

    // Opens the row's context menu and chooses the item named `item`.
    void choose(FileListView &list, const QString &path, const QString &item)
    {
        // Queued before the event is sent: callers check the outcome right after this method
        // without turning the event loop, so the lambda has to run inside sendEvent, while the
        // menu is open. It holds its own copy of the name.
        QTimer::singleShot(0, [item] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // A failed ASSERT here leaves only the lambda; the test itself carries on.
            ASSERT_NE(menu, nullptr);
            for (QAction *action : menu->actions()) {
                if (action->text() == item) {
                    action->trigger();
                    // Triggering an action from code does not close its menu, and an open menu
                    // would keep sendEvent from returning.
                    menu->close();
                    return;
                }
            }
            // A missing item is recorded as a failure, and the menu is closed all the same so that
            // the test can end.
            ADD_FAILURE() << "no item " << item.toStdString();
            menu->close();
        });
        // The path must belong to a row that is shown, since the optional rectangle is used
        // unchecked. Its coordinates are the viewport's, which is why the event goes there and not
        // to the list.
        const QPoint at = list.rows()->rowRect(path)->center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list.rows()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list.rows()->viewport(), &event);
    }
};

// Four files in a fixed order that the tests rely on by index. Only src/App.ts has a block, and
// one path holds a space so that filters can tell "read me" from "README".
Review filesToFilter()
{
    FileChange readme = fileOf(QStringLiteral("README.md"), {});
    // A reason for not being analyzed leaves the file among the changed ones but takes it out of
    // the analyzed ones: four changed, three analyzed.
    readme.notAnalyzedReason = R{R::UnsupportedLanguage{Language::other}};
    return makeReview({fileOf(QStringLiteral("src/App.ts"), {codeBlock(QStringLiteral("src/App.ts"), 0, {{K::added, QStringLiteral("x")}})}),
                       fileOf(QStringLiteral("lib/util/format.ts"), {}), fileOf(QStringLiteral("docs/read me.ts"), {}),
                       readme});
}

TEST_F(FileList, AScreenReaderNamesEveryRowAndTheArrowsMoveTheFocusedRow)
{
    open(filesToFilter());
    // Starts without a selection, so that the first Down has to go from no row to row 0.
    session->select(std::nullopt, std::nullopt);
    FileListView list(session.get());
    list.resize(280, 500);
    list.show();
    list.activateWindow();
    // Qt gives keyboard focus only within the active window, so the Tab and focus checks below
    // would fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list, int(eventLimit.count())));
    FileRowsView *rows = list.rows();

    EXPECT_EQ(QAccessible::queryAccessibleInterface(rows)->role(), QAccessible::List);
    // Line counts are spoken only for the file that has a block; the two other analyzed files stop
    // after their mark, and the README gives "Not analyzed" in place of one.
    EXPECT_EQ(accessibleRowNames(rows),
              QStringList({"src/App.ts, Not read, 1 added, 0 removed", "lib/util/format.ts, Not read",
                           "docs/read me.ts, Not read", "README.md, Not analyzed"}));
    list.filterField()->setText(QStringLiteral("ts"));
    EXPECT_EQ(accessibleRowNames(rows).size(), 3) << "a filtered-out file is no row";
    // Brings back all four rows, which the End key below needs to land on row 3.
    list.filterField()->clear();

    list.filterField()->setFocus();
    // The baseline is measured while the filter field has the focus, so that pixels which merely
    // resemble the ring are not taken for it later.
    const int unfocused = focusRingPixels(rows);
    QTest::keyClick(list.filterField(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), rows);
    EXPECT_TRUE(drawsFocusRing(rows, unfocused)) << "round the list before a row is chosen";
    // Focus on the list alone makes no row current: -1 stands for none.
    EXPECT_EQ(accessibleCurrentRow(rows, true), -1);
    // Each step starts where the one before ended: none, 0, 1, 3, then Down stays on 3 instead of
    // wrapping, Up gives 2 and Home 0.
    const struct {
        Qt::Key key;
        int row;
        const char *path;
    } steps[] = {
        {Qt::Key_Down, 0, "src/App.ts"}, {Qt::Key_Down, 1, "lib/util/format.ts"}, {Qt::Key_End, 3, "README.md"},
        {Qt::Key_Down, 3, "README.md"},  {Qt::Key_Up, 2, "docs/read me.ts"},      {Qt::Key_Home, 0, "src/App.ts"},
    };
    for (const auto &step : steps) {
        QTest::keyClick(rows, step.key);
        EXPECT_EQ(accessibleCurrentRow(rows, true), step.row) << step.path;
        // Moving with the arrows also selects in the session, and the file's ID there is its path.
        EXPECT_EQ(session->selectedFileID(), QString::fromLatin1(step.path));
    }
    EXPECT_TRUE(drawsFocusRing(rows, unfocused)) << "round the chosen row";
    picture(&list, QStringLiteral("file-list-keyboard"));

    // Selected by a click elsewhere, the row is still the selected one, not a focused one.
    list.filterField()->setFocus();
    // Row 0 is left over from the Home step. It keeps its selected state when the focus moves to
    // the field, and only the focused state goes.
    EXPECT_EQ(accessibleCurrentRow(rows, false), 0);
    EXPECT_EQ(accessibleCurrentRow(rows, true), -1);
}

TEST_F(FileList, TheFilterKeepsPathsThatHoldItWhileTheSummaryCountsTheWholeReview)
{
    open(filesToFilter());
    FileListView list(session.get());
    list.resize(280, 500);
    list.show();
    // "APP" shows that case is ignored, "util/" that folders are searched too, and " " that the
    // filter is not trimmed. "readme" leaves out docs/read me.ts, whose space breaks the match.
    const struct {
        const char *filter;
        QStringList paths;
    } cases[] = {
        {"", {"src/App.ts", "lib/util/format.ts", "docs/read me.ts", "README.md"}},
        {"APP", {"src/App.ts"}},
        {"util/", {"lib/util/format.ts"}},
        {" ", {"docs/read me.ts"}},
        {"readme", {"README.md"}},
        {"nothing", {}},
    };
    for (const auto &test : cases) {
        list.filterField()->setText(QString::fromLatin1(test.filter));
        EXPECT_EQ(shownPaths(list), test.paths) << test.filter;
        // Checked under each filter, "nothing" included, since the totals must not shrink with the
        // rows.
        EXPECT_EQ(list.summaryText(), "4 changed · 3 analyzed") << test.filter;
    }
    list.filterField()->clear();

    // The progress counts the analysed files once the analysis settled, every file before.
    EXPECT_EQ(list.progressText(), "Read 0 of 3");
    // The README does become read, although the progress leaves it out for now; the count of 2
    // further down depends on this mark.
    session->toggleRead(session->review().files[3]);
    EXPECT_EQ(list.progressText(), "Read 0 of 3") << "the skipped README does not count";
    session->toggleRead(session->review().files[0]);
    EXPECT_EQ(list.progressText(), "Read 1 of 3");
    // Edits a copy and hands it back through replaceReview. The read marks outlive the
    // replacement.
    Review running = session->review();
    running.analysis = {AnalysisStatus::Running{}};
    session->replaceReview(running);
    EXPECT_EQ(list.summaryText(), "4 changed · none analyzed");
    // While the analysis runs, the README counts on both sides: it and src/App.ts are the 2 read,
    // out of all 4 files.
    EXPECT_EQ(list.progressText(), "Read 2 of 4");
    picture(&list, QStringLiteral("file-list"));

    open(makeReview({}));
    FileListView emptyList(session.get());
    // An empty review whose analysis has settled says "0 analyzed"; "none analyzed" is the wording
    // for one that still runs.
    EXPECT_EQ(emptyList.summaryText(), "0 changed · 0 analyzed");
    EXPECT_EQ(emptyList.progressText(), "Read 0 of 0");
}

TEST_F(FileList, NotesAndBlockCountsFollowTheClassificationOnly)
{
    Block removal = codeBlock(QStringLiteral("a.ts"), 1, {{K::removed, QStringLiteral("gone")}});
    // Takes over only the judgment, so this block's decision stays as codeBlock made it, unlike
    // the next block, where the decision is set and the judgment left alone.
    removal.judgment = mechanical(removal).judgment;
    Block serverCollapsed = codeBlock(QStringLiteral("a.ts"), 2, {{K::removed, QStringLiteral("gone")}});
    serverCollapsed.decision = VisibilityDecision{{DisplayCategory::Category{ChangeCategory::mechanicalOnly}}, true, {}};
    Block withoutCode = mechanical(codeBlock(QStringLiteral("a.ts"), 3, {}));
    // The block has no diff lines of its own, so its share of the collapsed total comes from this
    // number alone.
    withoutCode.linesWithoutCode = 7;
    withoutCode.decision = serverCollapsed.decision;
    const FileChange counted =
        fileOf(QStringLiteral("a.ts"),
               {mechanical(codeBlock(QStringLiteral("a.ts"), 0, {{K::added, QStringLiteral("x")}})), removal, serverCollapsed,
                withoutCode});
    FileChange renamed = fileOf(QStringLiteral("src/new/b.ts"), {});
    renamed.oldPath = QStringLiteral("src/old/b.ts");
    // Copied from the rename so that it has both an old path and a reason, which puts the two
    // possible notes in competition. Here the rename wins; for the binary copy below, the reason
    // does.
    FileChange unavailable = renamed;
    unavailable.path = QStringLiteral("src/new/c.ts");
    unavailable.notAnalyzedReason = R{R::AnalysisUnavailable{}};
    FileChange binaryRenamed = renamed;
    binaryRenamed.path = QStringLiteral("logo.png");
    binaryRenamed.notAnalyzedReason = R{R::Binary{}};
    // An old path is no proof of a rename: when it equals the path, there is no note.
    FileChange sameName = fileOf(QStringLiteral("d.ts"), {});
    sameName.oldPath = QStringLiteral("d.ts");
    FileChange large = fileOf(QStringLiteral("big.ts"), {});
    // The note names the limit of 1 MB and not this file's size.
    large.notAnalyzedReason = R{R::TooLarge{5'000'000}};
    open(makeReview({counted, renamed, unavailable, binaryRenamed, sameName, large}));
    const Review &review = session->review();

    const struct {
        const char *name;
        int file;
        std::optional<QString> note;
        std::optional<QString> counts;
    } cases[] = {
        {"a collapsible block with an added line, a removal, a server's collapse and a block without code", 0,
         std::nullopt, QStringLiteral("1 visible · 3 collapsed (9 lines)")},
        {"a rename", 1, QStringLiteral("Renamed from b.ts"), QStringLiteral("0 visible · 0 collapsed")},
        {"a rename the analysis could not classify", 2, QStringLiteral("Renamed from b.ts"), std::nullopt},
        {"a renamed binary file", 3, QStringLiteral("Binary file"), std::nullopt},
        {"an old path equal to the path", 4, std::nullopt, QStringLiteral("0 visible · 0 collapsed")},
        {"a file too large", 5, QStringLiteral("Larger than 1 MB — not analyzed"), std::nullopt},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(FileListRows::note(*session, review.files[test.file]), test.note) << test.name;
        // A file with a reason has no counts at all, whereas an analyzed file without blocks has
        // counts of zero.
        EXPECT_EQ(FileListRows::blockCounts(review, review.files[test.file]), test.counts) << test.name;
    }
    // This file is not part of the review passed along with it; the counts come from the file's
    // own blocks.
    FileChange single = fileOf(QStringLiteral("e.ts"), {mechanical(codeBlock(QStringLiteral("e.ts"), 0, {{K::added, QStringLiteral("x")}}))});
    EXPECT_EQ(FileListRows::blockCounts(review, single), "0 visible · 1 collapsed (1 lines)") << "lines stays plural";
    EXPECT_EQ(FileListRows::markLabel(*session, review.files[5]), "Not analyzed");
    session->toggleRead(review.files[5]);
    // Read takes precedence over "Not analyzed" in the label. The file is fetched from the session
    // again after the toggle.
    EXPECT_EQ(FileListRows::markLabel(*session, session->review().files[5]), "Read");
}

TEST_F(FileList, ARowSelectsItsFileAndItsMenuMarksAndCopies)
{
    open(filesToFilter());
    // A block is selected beforehand, or the check that the next click clears it would prove
    // nothing.
    session->select(QStringLiteral("src/App.ts"), QStringLiteral("src/App.ts#0"));
    FileListView list(session.get());
    list.resize(280, 500);
    list.show();

    QTest::mouseClick(list.rows()->viewport(), Qt::LeftButton, {}, list.rows()->rowRect(QStringLiteral("lib/util/format.ts"))->center());
    EXPECT_EQ(session->selectedFileID(), QStringLiteral("lib/util/format.ts"));
    EXPECT_EQ(session->selectedBlockID(), std::nullopt) << "a file without blocks clears the selected block";
    QTest::mouseClick(list.rows()->viewport(), Qt::LeftButton, {}, list.rows()->rowRect(QStringLiteral("src/App.ts"))->center());
    // Going back to a file that has blocks selects its first one again, without a click on the
    // block.
    EXPECT_EQ(session->selectedBlockID(), QStringLiteral("src/App.ts#0"));

    choose(list, QStringLiteral("docs/read me.ts"), QStringLiteral("Mark as Read"));
    EXPECT_TRUE(session->readFiles().contains(QStringLiteral("docs/read me.ts")));
    // The item's text follows the row's present state, so this choice finds its item only if the
    // one before took effect.
    choose(list, QStringLiteral("docs/read me.ts"), QStringLiteral("Mark as Not Read"));
    EXPECT_FALSE(session->readFiles().contains(QStringLiteral("docs/read me.ts")));

    // Known text goes in first, so that a path left on the clipboard earlier cannot pass for a
    // copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    choose(list, QStringLiteral("docs/read me.ts"), QStringLiteral("Copy Path"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "docs/read me.ts");
}

// A narrow list, down to one narrower than the page lets it be: the note wraps in its chip rather than
// being cut, the name and folder keep enough letters to be told apart with the counts moving under the
// name where need be, each text has the room it is drawn in, nothing lies over anything else and the
// tooltip gives the whole path and note. A review that changes under the list, with a longer note, is
// measured again.
TEST_F(FileList, EveryTextOfARowReadsAtEachWidthOfTheList)
{
    const QString controller = QStringLiteral("src/account/settings/AccountPageController.tsx");
    QList<std::pair<DiffLineKind, QString>> lines;
    // Of 128 lines, those at 0, 3, … 126 are removed: 43 removed and 85 added, which gives the row
    // two-digit counts to find room for.
    for (int i = 0; i < 128; ++i)
        lines.append({i % 3 == 0 ? K::removed : K::added, QStringLiteral("line %1").arg(i)});
    FileChange changed = fileOf(controller, {codeBlock(controller, 0, lines)});
    changed.oldPath = QStringLiteral("src/account/Account.tsx");
    FileChange large = fileOf(QStringLiteral("fixtures/billing/statements.json"), {});
    large.notAnalyzedReason = R{R::TooLarge{5'000'000}};
    FileChange binary = fileOf(QStringLiteral("assets/logo.png"), {});
    binary.notAnalyzedReason = R{R::Binary{}};
    open(makeReview({changed, large, binary}));
    FileListView list(session.get());
    list.show();
    FileRowsView *rows = list.rows();
    // A shortened text must hold an ellipsis and keep at least eight other characters, or as many
    // as the whole has if that is fewer. "AccountP…" passes with exactly eight, while "logo.p…"
    // keeps six and fails.
    const auto readable = [](const QString &shown, const QString &whole) {
        return shown == whole || (shown.contains(QChar(0x2026)) && shown.size() - 1 >= std::min<qsizetype>(8, whole.size()));
    };
    // Broken wherever a line must, the text needs no more room than it is drawn in, give or take the
    // pixel by which its glyphs' ink outruns their advance.
    const auto fits = [](const FileRowsView::Piece &piece) {
        const QRectF room = piece.rect.adjusted(0, 0, 2, 1);
        const QRectF needs = QFontMetricsF(piece.font).boundingRect(room, Qt::TextWordWrap | Qt::TextWrapAnywhere, piece.text);
        return needs.width() <= room.width() && needs.height() <= room.height();
    };
    // An ASSERT that fails in here ends the check for this width only, and the trace names the
    // width and the file.
    const auto expectReadable = [&](int width) {
        for (const FileChange &file : session->review().files) {
            SCOPED_TRACE(testing::Message() << width << " " << file.path.toString().toStdString());
            const std::vector<FileRowsView::Piece> pieces = rows->rowPieces(file.path);
            ASSERT_FALSE(pieces.empty());
            QStringList texts;
            for (const FileRowsView::Piece &piece : pieces)
                texts.append(piece.text);
            // The first piece is taken to be the file name; the folder and the note may stand
            // anywhere among the others.
            EXPECT_TRUE(readable(texts.first(), file.path.toString().section(u'/', -1))) << texts.first().toStdString();
            if (!file.folder().isEmpty()) {
                EXPECT_TRUE(std::ranges::any_of(texts, [&](const QString &text) { return readable(text, file.folder()); }))
                    << texts.join(u'|').toStdString();
            }
            const std::optional<QString> note = FileListRows::note(*session, file);
            // The three files are a rename, an oversized file and a binary one so that each has a
            // note, which is used unchecked from here on.
            ASSERT_TRUE(note.has_value());
            EXPECT_TRUE(texts.contains(*note)) << texts.join(u'|').toStdString();
            const QRectF row = QRectF(*rows->rowRect(file.path));
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                EXPECT_TRUE(row.contains(pieces[i].rect)) << texts[qsizetype(i)].toStdString() << " outside its row";
                EXPECT_TRUE(fits(pieces[i])) << texts[qsizetype(i)].toStdString() << " has too little room";
                // Starting at i + 1 compares each pair once and no piece with itself. Rectangles
                // that only share an edge do not intersect.
                for (std::size_t j = i + 1; j < pieces.size(); ++j)
                    EXPECT_FALSE(pieces[i].rect.intersects(pieces[j].rect))
                        << texts[qsizetype(i)].toStdString() << " over " << texts[qsizetype(j)].toStdString();
            }
            const QPoint at = pieces.front().rect.center().toPoint();
            // Sent directly, so the test does not wait for the hover delay. The point lies on the
            // name, yet the tooltip must give the note as well.
            QHelpEvent help(QEvent::ToolTip, at, rows->viewport()->mapToGlobal(at));
            QApplication::sendEvent(rows->viewport(), &help);
            EXPECT_EQ(QToolTip::text(), file.path.toString() + u'\n' + *note);
        }
    };
    for (const int width : {440, 270, 210, 160}) {
        list.resize(width, 700);
        // Lets the resize reach the rows before their pieces are measured.
        QCoreApplication::processEvents();
        expectReadable(width);
        // At the widest, each text stands on one line, as the rows keep their height where nothing wraps.
        for (const FileChange &file : width == 440 ? session->review().files : QList<FileChange>{}) {
            // Less than twice the font's height means a single line.
            for (const FileRowsView::Piece &piece : rows->rowPieces(file.path))
                EXPECT_LT(piece.rect.height(), 2 * QFontMetricsF(piece.font).height()) << piece.text.toStdString();
        }
    }
    Review renamed = session->review();
    renamed.files[0].oldPath = QStringLiteral("src/account/LegacyAccountPageController.tsx");
    // The width stays at 160, so no resize can trigger the new layout; it has to come from the
    // replaced review and its longer note.
    session->replaceReview(renamed);
    QCoreApplication::processEvents();
    expectReadable(160);
    picture(&list, QStringLiteral("file-list-narrow"));
    // The tooltip belongs to the application and not to this list, so it is taken down before the
    // test ends.
    QToolTip::hideText();
}

} // namespace file_list_test
