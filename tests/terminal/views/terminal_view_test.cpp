/*
 * Drives a terminal view with keys, mouse, wheel, input method and clipboard, and checks what the
 * child program receives, what the screen text says and which pixels are painted. Tests that need
 * a live child mostly go through a fixture that shows and focuses the view, starts a shell at the
 * view's size and then polls the screen text, since the child answers in its own time. Others feed
 * escape sequences straight into the emulator and can check the result at once. The row drawing
 * tests need no view: they build a row of cells by hand and inspect the glyph runs, backgrounds
 * and lines made from it. Frame tests set a frame interval of an hour, so that a paint seen within
 * the test cannot come from the frame timer.
 */
#include "terminal/views/TerminalView.h"

#include "terminal/ProgramTerminal.h"

#include "support/Eventually.h"
#include "support/Pictures.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A fixed environment keeps the results independent of the machine's own settings: PS1 gives the
// "$" the tests wait for before typing, and the UTF-8 locale suits the non-ASCII text they print.
const QMap<QString, QString> kShellEnvironment{
    {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
    {QStringLiteral("PS1"), QStringLiteral("$ ")},
    {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
};

// Starts `arguments` on `terminal` at the size of `view`.
std::expected<void, TerminalStartError> startAtViewSize(ProgramTerminal &terminal, TerminalView &view,
                                                        const QStringList &arguments)
{
    // The grid has to be fitted before windowSize() is read in the next statement. A hidden view
    // has not yet had its resize event, so without this call the child could start with a size
    // other than the view's.
    view.fitTerminal();
    return terminal.start({QStringLiteral("/bin/sh"), arguments, kShellEnvironment, QDir::tempPath(), view.windowSize()});
}

// A shown and focused terminal view of a program running one shell command.
struct ViewFixture
{
    // The signals are connected before the program starts, so that a command that ends or sets its
    // title quickly is not missed. Without a command an interactive shell runs; with one, the
    // shell runs it and ends with it. The checks are EXPECT, because the ASSERT macros return from
    // the function and cannot be used in a constructor.
    explicit ViewFixture(const QString &command = {})
    {
        view.setDefaultColors(QColor(0xd8, 0xde, 0xe9), QColor(0x1e, 0x22, 0x2a));
        QObject::connect(&program, &ProgramTerminal::exited, [this](std::optional<int> status) {
            exited = true;
            exitStatus = status;
        });
        QObject::connect(&view, &TerminalView::titleChanged, [this](const QString &title) { titles.push_back(title); });
        view.show();
        view.activateWindow();
        view.setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view, int(eventLimit.count())));
        const QStringList arguments = command.isEmpty() ? QStringList{"sh"} : QStringList{"sh", "-c", command};
        EXPECT_TRUE(startAtViewSize(program, view, arguments).has_value());
    }

    QString screenText() { return view.emulator().copyText(std::nullopt); }

    // Polls until the text is on screen or the time limit passes. A miss records a failure with
    // the whole screen in it and also returns false, so a caller can wrap the call in ASSERT_TRUE
    // to stop there. The match is a plain substring search: an echoed command line satisfies it as
    // well as output does, so wait for text that the typed command does not contain.
    bool waitForText(const QString &text)
    {
        const bool found = eventually([&] { return screenText().contains(text); });
        if (!found)
            ADD_FAILURE() << "not on screen: " << text.toStdString() << "\nscreen:\n" << screenText().toStdString();
        return found;
    }

    // Sends real key events to the view, one press and release per character, so the text takes
    // the same way as a person's typing; program.write() would bypass the view.
    void type(const QString &text)
    {
        QTest::keyClicks(&view, text);
        QTest::keyClick(&view, Qt::Key_Return);
    }

    // Declared before the view, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the view is gone before the terminal it refers to.
    ProgramTerminal program;
    TerminalView view{program};
    // Kept apart from the status because the signal may carry none: an empty exitStatus alone
    // could not tell a running program from one that ended without a status.
    bool exited = false;
    std::optional<int> exitStatus;
    QStringList titles;
};

TEST(TerminalView, NewViewFillsItsSizeWithWholeCells)
{
    ProgramTerminal terminal;
    TerminalView view(terminal);
    // The view is not shown yet, so nothing but this call gives the emulator a grid that matches
    // the view's 800 by 500.
    view.fitTerminal();
    const auto &metrics = view.metrics();
    EXPECT_EQ(view.size(), QSize(800, 500));
    // The division is truncated, leaving a partial cell at the edge unused: were a cell 9.6 wide,
    // 800 / 9.6 = 83.3 would give 83 columns.
    EXPECT_EQ(view.emulator().columns(), static_cast<int>(800 / metrics.cellWidth));
    EXPECT_EQ(view.emulator().rows(), static_cast<int>(500 / metrics.cellHeight));
    // The emulator is told the cell size in device pixels, rounded to the nearest: a width of 9.6
    // at scale 2 is 19.2 and becomes 19.
    EXPECT_EQ(view.emulator().cellSize().cellWidth, static_cast<uint32_t>(std::lround(metrics.cellWidth * metrics.scale)));
    EXPECT_GT(metrics.cellWidth, 5);
    EXPECT_GT(metrics.cellHeight, metrics.cellWidth);
    EXPECT_GT(metrics.baseline, 0);
    EXPECT_LT(metrics.baseline, metrics.cellHeight);
    EXPECT_TRUE(QFontInfo(metrics.regular).fixedPitch());
    EXPECT_EQ(metrics.regular.pixelSize(), 16);

    view.show();
    // Smaller than one cell both ways, as the width of more than 5 checked above shows. The
    // division would give 0 columns and 0 rows, but the grid must keep at least one of each. The
    // view is shown by now, so the resize reaches the grid without fitTerminal().
    view.resize(3, 0);
    EXPECT_EQ(view.emulator().columns(), 1);
    EXPECT_EQ(view.emulator().rows(), 1);
    const struct winsize size = view.windowSize();
    EXPECT_EQ(size.ws_col, 1);
    // With a single column the pixel width reported to the child is one cell's, not the 3 points
    // of the view: it describes the grid.
    EXPECT_EQ(size.ws_xpixel, view.emulator().cellSize().cellWidth);
}

TEST(TerminalView, ShellTakesTypingAndShowsItsAnswer)
{
    ViewFixture terminal;
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("$")));
    // The sum keeps the echo of the typed line from passing the check: the command holds "$((6 *
    // 7))", and "answer: 42" appears only once the shell has run it. The title is printed after
    // that text, so it may arrive in a later read and is polled for separately.
    terminal.type(QStringLiteral("echo \"answer: $((6 * 7))\"; printf '\\033]2;%s\\007' 'shell title'"));
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("answer: 42")));
    EXPECT_TRUE(eventually([&] { return terminal.titles.contains(QStringLiteral("shell title")); }));
    // The octal bytes are the UTF-8 of 中文. Each character covers two cells, and the text read back
    // must have no extra blank for the second one.
    terminal.type(QStringLiteral("printf '\\033[1;31mred\\033[0m \\344\\270\\255\\346\\226\\207 wide\\n'"));
    ASSERT_TRUE(terminal.waitForText(QStringLiteral(u"red 中文 wide")));
    terminal.view.repaint();
    savePicture(&terminal.view, QStringLiteral("terminal-view-shell"));

    // The status has to come through unchanged, and the emulator must keep its contents after the
    // child is gone.
    terminal.type(QStringLiteral("exit 5"));
    ASSERT_TRUE(eventually([&] { return terminal.exited; }));
    EXPECT_EQ(terminal.exitStatus, 5);
    EXPECT_FALSE(terminal.program.isRunning());
    EXPECT_TRUE(terminal.screenText().contains(QStringLiteral("answer: 42"))) << "the last screen stays";
}

TEST(TerminalView, OwnerMayCloseTheViewAndItsTerminalWhenItsProgramEnds)
{
    auto *terminal = new ProgramTerminal;
    auto *view = new TerminalView(*terminal);
    // Guarded pointers turn null when their objects are destroyed, which the raw pointers cannot
    // show; the test ends by waiting for both.
    const QPointer<ProgramTerminal> terminalGuard(terminal);
    const QPointer<TerminalView> viewGuard(view);
    QObject::connect(terminal, &ProgramTerminal::exited, [terminal, view](std::optional<int>) {
        // The view goes first because it refers to the terminal. The terminal is then destroyed
        // inside its own signal, so code that emits exited must not touch the object's members
        // once the handlers have run.
        delete view;
        delete terminal;
    });
    ASSERT_TRUE(startAtViewSize(*terminal, *view, {"sh", "-c", "echo bye"}).has_value());
    EXPECT_TRUE(eventually([&] { return terminalGuard.isNull() && viewGuard.isNull(); }));
}

TEST(TerminalView, ResizingTheViewResizesTheChildsWindow)
{
    ViewFixture terminal;
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("$")));
    const auto &metrics = terminal.view.metrics();
    // Rounding up keeps the last cell whole. With a cell 9.6 wide, 57 cells take 547.2: a width of
    // 548 still divides into 57, while 547 would give 56.
    terminal.view.resize(static_cast<int>(std::ceil(metrics.cellWidth * 57)),
                         static_cast<int>(std::ceil(metrics.cellHeight * 13)));
    EXPECT_EQ(terminal.view.emulator().columns(), 57);
    EXPECT_EQ(terminal.view.emulator().rows(), 13);
    // stty reads the size from the pseudo-terminal, so this checks what the child sees, not the
    // emulator's own idea. It prints rows before columns.
    terminal.type(QStringLiteral("stty size"));
    EXPECT_TRUE(terminal.waitForText(QStringLiteral("13 57")));
}

TEST(TerminalView, ProgramStartsAtTheSizeTheViewWasGivenBeforeItIsShown)
{
    ProgramTerminal terminal;
    TerminalView view(terminal);
    const auto &metrics = view.metrics();
    // Qt holds back the resize event of a hidden widget until it is shown, so the grid does not
    // follow here by itself; startAtViewSize() fits it before the child starts.
    view.resize(static_cast<int>(std::ceil(metrics.cellWidth * 57)), static_cast<int>(std::ceil(metrics.cellHeight * 13)));
    ASSERT_TRUE(startAtViewSize(terminal, view, {"sh", "-c", "stty size; exec cat"}).has_value());
    EXPECT_TRUE(eventually([&] { return view.emulator().copyText(std::nullopt).contains(QStringLiteral("13 57")); }))
        << view.emulator().copyText(std::nullopt).toStdString();
}

TEST(TerminalView, SelectingWithTheMouseAndCopying)
{
    ViewFixture terminal(QStringLiteral("echo 'alpha beta gamma'; exec cat"));
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("gamma")));
    const auto &metrics = terminal.view.metrics();
    // Aims at the middle of a cell, half a cell from each edge, so that rounding to whole points
    // cannot move the mouse into a neighbour.
    auto cellCentre = [&](int column, int row) {
        return QPoint(static_cast<int>((column + 0.5) * metrics.cellWidth),
                      static_cast<int>((row + 0.5) * metrics.cellHeight));
    };
    // In "alpha beta gamma" column 6 is the b of beta and column 15 the last a of gamma. The cell
    // where the drag ends belongs to the selection, so the copy is "beta gamma".
    QTest::mousePress(&terminal.view, Qt::LeftButton, {}, cellCentre(6, 0));
    QTest::mouseMove(&terminal.view, cellCentre(15, 0));
    // Built by hand so that the left button is among the buttons held during the move, which is
    // what makes it a drag.
    QMouseEvent drag(QEvent::MouseMove, cellCentre(15, 0), terminal.view.mapToGlobal(cellCentre(15, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&terminal.view, &drag);
    QTest::mouseRelease(&terminal.view, Qt::LeftButton, {}, cellCentre(15, 0));
    terminal.view.repaint();
    savePicture(&terminal.view, QStringLiteral("terminal-view-selection"));

    terminal.view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("beta gamma"));

    // Typing clears the selection; copy then leaves the clipboard alone.
    QTest::keyClick(&terminal.view, Qt::Key_X);
    EXPECT_FALSE(terminal.view.emulator().selection().has_value());
    // A known text goes in first: if copying without a selection wrote anything, even an empty
    // string, the check below would see it.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    terminal.view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));

    QTest::mouseDClick(&terminal.view, Qt::LeftButton, {}, cellCentre(1, 0));
    // Replaces whatever the double click selected. The check compares the beginning only, since
    // selecting everything also takes in the rows below, where the typed x may be.
    terminal.view.selectAll();
    terminal.view.copy();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("alpha beta gamma")));
}

TEST(TerminalView, ControlKeysReachTheChildAndCtrlShiftKeysDoNot)
{
    // Without echo the screen shows only what the child read, however the reads split it.
    ViewFixture terminal(QStringLiteral("stty -icanon -isig -echo; echo ready; exec cat -v"));
    // The shell prints "ready" after stty has run, so from here on Ctrl+C arrives as a byte
    // instead of interrupting, and keys are delivered without waiting for a newline.
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("ready")));
    QTest::keyClick(&terminal.view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&terminal.view, Qt::Key_Up);
    QTest::keyClick(&terminal.view, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&terminal.view, Qt::Key_F, Qt::AltModifier);
    // The keys are checked as one unbroken string: ^C for Ctrl+C, ^[[A for Up, ^[f for Alt+F. Had
    // Ctrl+Shift+X sent anything, it would stand between the last two and break the match.
    EXPECT_TRUE(terminal.waitForText(QStringLiteral("ready\n^C^[[A^[f")));
}

TEST(TerminalView, KeyRepeatsAndReleasesReachAProgramThatAsksForThem)
{
    // The program pushes the kitty keyboard flags for disambiguation and event types.
    ViewFixture terminal(QStringLiteral("printf '\\033[>3u'; stty -icanon -isig -echo; echo ready; exec cat -v"));
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("ready")));
    QTest::keyClick(&terminal.view, Qt::Key_X);
    // The last argument marks the press as an auto-repeat, which keyClick cannot express.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), true);
    QApplication::sendEvent(&terminal.view, &repeat);
    QTest::keyClick(&terminal.view, Qt::Key_Escape);
    // In order: x is the first press, sent as plain text; 120;1:3 is its release, with 120 the
    // code of x, 1 for no modifiers and 3 for a release; the next x is the repeat; then come the
    // press and the release of Escape, code 27.
    EXPECT_TRUE(terminal.waitForText(QStringLiteral("ready\nx^[[120;1:3ux^[[27u^[[27;1:3u")));
}

TEST(TerminalView, InputMethodCompositionIsSentOnlyWhenCommitted)
{
    ViewFixture terminal(QStringLiteral("stty -icanon; echo ready; exec cat -v"));
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("ready")));
    // Carries preedit text and no commit string, so a composition is open and nothing may be sent
    // to the child yet.
    QInputMethodEvent composing(QStringLiteral(u"にほ"), {});
    QApplication::sendEvent(&terminal.view, &composing);
    // Pressed while the composition is open, so it must be swallowed; the b typed after the commit
    // must get through.
    QTest::keyClick(&terminal.view, Qt::Key_A);
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral(u"日本"));
    QApplication::sendEvent(&terminal.view, &committed);
    QTest::keyClick(&terminal.view, Qt::Key_B);
    EXPECT_TRUE(terminal.waitForText(QStringLiteral("M-fM-^WM-%M-fM-^\\M-,b")));
    // The search starts behind the word "ready", which has an a of its own.
    EXPECT_FALSE(terminal.screenText().section(QStringLiteral("ready"), 1).contains(QLatin1Char('a')))
        << "keys during a composition belong to it";
    // Asked through the base class, where the method is public. The input method places its window
    // by this rectangle, one cell wide on an ordinary line.
    const QRectF cursor = static_cast<QWidget &>(terminal.view).inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_DOUBLE_EQ(cursor.width(), terminal.view.metrics().cellWidth);
}

TEST(TerminalView, ClicksGoToAMouseApplicationUnlessShiftIsHeld)
{
    ViewFixture terminal(
        QStringLiteral("printf '\\033[?1000h\\033[?1006h'; stty -icanon -echo; echo ready; exec cat -v"));
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("ready")));
    const auto &metrics = terminal.view.metrics();
    // The middle of column 2 and row 3, counted from 0. Mouse reports count from 1, so the child
    // sees 3;4.
    const QPoint cell(static_cast<int>(2.5 * metrics.cellWidth), static_cast<int>(3.5 * metrics.cellHeight));
    QTest::mouseClick(&terminal.view, Qt::LeftButton, {}, cell);
    QTest::mousePress(&terminal.view, Qt::LeftButton, Qt::ShiftModifier, cell);
    QTest::mouseRelease(&terminal.view, Qt::LeftButton, Qt::ShiftModifier, cell);
    // The child reads in order, so once the key is shown everything sent before it is too.
    QTest::keyClick(&terminal.view, Qt::Key_Z);
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("z")));
    // The plain click gives a press, ending in M, and a release, ending in m. The z comes straight
    // after them, which shows that the Shift click between sent no bytes.
    EXPECT_TRUE(terminal.screenText().contains(QStringLiteral("ready\n^[[<0;3;4M^[[<0;3;4mz")))
        << "a Shift click is the user's";
}

TEST(TerminalView, PasteIsBracketedWhenTheChildAsks)
{
    ViewFixture terminal(QStringLiteral("printf '\\033[?2004h'; stty -icanon; echo ready; exec cat -v"));
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("ready")));
    // The text contains the sequence that ends a bracketed paste. Its escape character is replaced
    // by a space, as the expected text shows, so the child meets the end marker once, after "two".
    QGuiApplication::clipboard()->setText(QStringLiteral("one\x1b[201~two"));
    terminal.view.paste();
    EXPECT_TRUE(terminal.waitForText(QStringLiteral("^[[200~one [201~two^[[201~")));
}

TEST(TerminalView, FocusChangesAreReportedWhenTheChildAsks)
{
    ViewFixture terminal(QStringLiteral("printf '\\033[?1004h'; stty -icanon; echo ready; exec cat -v"));
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("ready")));
    EXPECT_TRUE(terminal.view.isFocused());
    // Losing the focus must send ^[[O and regaining it ^[[I. The program asked for reports after
    // the fixture had focused the view, so the pair comes from these two changes.
    terminal.view.clearFocus();
    EXPECT_FALSE(terminal.view.isFocused());
    terminal.view.setFocus();
    EXPECT_TRUE(terminal.waitForText(QStringLiteral("^[[O^[[I")));
}

TEST(TerminalView, WheelScrollsHistoryOrBecomesArrowsOrMouseReports)
{
    ViewFixture terminal(QStringLiteral("seq 1 200; stty -icanon; echo ready; exec cat -v"));
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("ready")));
    // Sends whole wheel notches, positive for up. Qt counts the angle in eighths of a degree, 120
    // to a notch.
    auto wheel = [&](int notches) {
        QWheelEvent event(QPointF(20, 20), terminal.view.mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&terminal.view, &event);
    };
    wheel(1);
    // One notch moves the viewport three rows. With 202 rows in all and 25 shown, the offset at
    // the bottom is 177, and it becomes 174.
    EXPECT_EQ(terminal.view.emulator().scrollbar()->offset,
              terminal.view.emulator().scrollbar()->total - terminal.view.emulator().rows() - 3);
    QTest::keyClick(&terminal.view, Qt::Key_Z);
    EXPECT_EQ(terminal.view.emulator().scrollbar()->offset + terminal.view.emulator().rows(),
              terminal.view.emulator().scrollbar()->total)
        << "typing goes back to the bottom";

    // Fed to the emulator directly, so the view is on the alternate screen while the child still
    // runs cat. The wheel has no history to move there, and a notch becomes three Up keys that cat
    // prints back.
    terminal.view.emulator().feed("\x1b[?1049h");
    wheel(1);
    EXPECT_TRUE(terminal.waitForText(QStringLiteral("^[[A^[[A^[[A")));

    // Once mouse reporting is on, it takes precedence over the arrows. 65 is the button code of a
    // notch down, and the point 20,20 lies in the third column of the second row.
    terminal.view.emulator().feed("\x1b[?1000h\x1b[?1006h");
    wheel(-1);
    EXPECT_TRUE(terminal.waitForText(QStringLiteral("^[[<65;3;2M")));
}

// ---- Row drawings --------------------------------------------------------------------------

TerminalEmulator::Cell cell(QString text, uint16_t flags = 0, TerminalRgb foreground = {200, 200, 200})
{
    // Leaves the width at its default; a test that places a wide character must set width to 0 on
    // the cell after it.
    TerminalEmulator::Cell result;
    result.text = text;
    result.flags = flags;
    result.foreground = foreground;
    return result;
}

TEST(RowDrawing, RunsSplitOnStyleAndColour)
{
    const auto metrics = TerminalView::Metrics::make(1.0);
    TerminalEmulator::Row row;
    // Bold a and b make one run, plain c and d the next. The columns kept with a run tell which
    // cell each of its glyphs belongs to.
    row.cells = {cell("a", CellFlag::Bold), cell("b", CellFlag::Bold), cell("c"), cell("d")};
    TerminalView::ClusterGlyphs clusters;
    auto drawing = TerminalView::buildRow(row, metrics, clusters, Qt::blue);
    ASSERT_EQ(drawing.glyphs.size(), 2u);
    EXPECT_EQ(drawing.glyphs[0].run.rawFont().weight(), metrics.rawFont(true, false).weight());
    EXPECT_EQ(drawing.glyphs[0].columns, (std::vector<int>{0, 1}));
    EXPECT_EQ(drawing.glyphs[1].columns, (std::vector<int>{2, 3}));

    // A colour of its own splits c from d although their style is the same, so the two runs become
    // three.
    row.cells[2].foreground = {255, 0, 0};
    drawing = TerminalView::buildRow(row, metrics, clusters, Qt::blue);
    ASSERT_EQ(drawing.glyphs.size(), 3u);
    EXPECT_EQ(drawing.glyphs[1].color, QColor(255, 0, 0));
}

// Clusters the face lacks are shaped once and then reused at every cell and row where they
// appear again: each copy must still start at its own cell, and a row drawn from the cache must
// look exactly like one shaped afresh.
TEST(RowDrawing, GlyphsStartAtTheirCellsAndWideSpacersDrawNothing)
{
    const auto metrics = TerminalView::Metrics::make(1.0);
    TerminalEmulator::Row row;
    // Wide characters stand at columns 0, 4 and 7, with their spacers at 1, 5 and 8. The 中 and the
    // accented e both come twice in the regular style, so the second of each is placed from the
    // cache within this very row; the bold 中 needs an entry of its own.
    row.cells = {cell(QStringLiteral(u"中")), cell({}), cell("x"), cell(QStringLiteral(u"e\u0301")),
                 cell(QStringLiteral(u"中")), cell({}), cell(QStringLiteral(u"e\u0301")),
                 cell(QStringLiteral(u"中"), CellFlag::Bold), cell({})};
    row.cells[1].width = 0;
    row.cells[5].width = 0;
    row.cells[8].width = 0;
    TerminalView::ClusterGlyphs clusters;
    // Reduces a drawing to sorted triples of column, x and glyph index, so that two drawings
    // compare by which glyph stands where, regardless of how the glyphs are divided into runs.
    auto glyphsOf = [&](const TerminalView::RowDrawing &drawing) {
        std::vector<std::tuple<int, double, quint32>> glyphs;
        for (const auto &run : drawing.glyphs) {
            const auto positions = run.run.positions();
            const auto indexes = run.run.glyphIndexes();
            for (qsizetype i = 0; i < positions.size(); ++i)
                glyphs.emplace_back(run.columns[static_cast<size_t>(i)], positions[i].x(), indexes[i]);
        }
        std::sort(glyphs.begin(), glyphs.end());
        return glyphs;
    };
    const auto first = glyphsOf(TerminalView::buildRow(row, metrics, clusters, Qt::blue));
    EXPECT_TRUE(clusters.contains(QStringLiteral(u"中"), 0));
    EXPECT_TRUE(clusters.contains(QStringLiteral(u"中"), 1)) << "bold is shaped with the bold face";
    // The clusters were cached by the first build. The comparison is exact, so a cached copy may
    // not be off even by a rounding error.
    const auto cached = glyphsOf(TerminalView::buildRow(row, metrics, clusters, Qt::blue));
    EXPECT_EQ(cached, first);

    for (const auto &[column, x, index] : first)
        EXPECT_TRUE(column != 1 && column != 5 && column != 8) << "the spacers draw no glyph";
    // A cluster such as e with its accent may be more than one glyph, so the leftmost counts as
    // its start. A column without glyphs yields 1e9 and fails the check below.
    auto firstXOf = [&](int column) {
        double x = 1e9;
        for (const auto &[c, position, index] : first)
            if (c == column)
                x = std::min(x, position);
        return x;
    };
    for (int column : {0, 2, 3, 4, 6, 7})
        EXPECT_DOUBLE_EQ(firstXOf(column), column * metrics.cellWidth) << column;
}

// A row of one script is a few glyph runs however long it is: painting does not pay one call
// per fallback character.
TEST(RowDrawing, FallbackGlyphsShareOneRunPerFontAndStyle)
{
    const auto metrics = TerminalView::Metrics::make(1.0);
    TerminalEmulator::Row row;
    for (int i = 0; i < 40; ++i) {
        // Cycles through seven characters, so 40 wide cells need seven shapings: the cache must
        // end with 7 entries while the row still has 40 glyphs.
        row.cells.push_back(cell(QString(QChar(0x4e00 + i % 7))));
        row.cells.push_back(cell({}));
        row.cells.back().width = 0;
    }
    TerminalView::ClusterGlyphs clusters;
    const auto drawing = TerminalView::buildRow(row, metrics, clusters, Qt::blue);
    size_t glyphs = 0;
    for (const auto &run : drawing.glyphs)
        glyphs += static_cast<size_t>(run.run.glyphIndexes().size());
    EXPECT_EQ(glyphs, 40u);
    // Two runs rather than one leave room for the characters to come from two fallback fonts.
    EXPECT_LE(drawing.glyphs.size(), 2u);
    EXPECT_EQ(clusters.size(), 7u);
}

TEST(RowDrawing, ClusterCacheDropsTheClusterUsedLongestAgo)
{
    const auto metrics = TerminalView::Metrics::make(1.0);
    // Room for two clusters, so that the third one has to push one out.
    TerminalView::ClusterGlyphs clusters(2);
    const QString a = QStringLiteral(u"中"), b = QStringLiteral(u"日"), c = QStringLiteral(u"e\u0301");
    const auto shaped = clusters.shape(a, 0, metrics);
    ASSERT_FALSE(shaped.empty());
    clusters.shape(b, 0, metrics);
    clusters.shape(a, 0, metrics); // used again: now b is the oldest
    clusters.shape(c, 0, metrics);
    // Uses ran a, b, a, c. When c came, b was the one unused for longest; dropping by order of
    // insertion would have removed a instead.
    EXPECT_EQ(clusters.size(), 2u);
    EXPECT_TRUE(clusters.contains(a, 0));
    EXPECT_FALSE(clusters.contains(b, 0));
    EXPECT_TRUE(clusters.contains(c, 0));
    // a stayed in the cache, so this is the stored result, and it must match the first shaping
    // glyph for glyph.
    const auto again = clusters.shape(a, 0, metrics);
    ASSERT_EQ(again.size(), shaped.size());
    EXPECT_EQ(again.front().indexes, shaped.front().indexes);
    EXPECT_EQ(again.front().positions, shaped.front().positions);
}

TEST(RowDrawing, SelectionBackgroundsAndLines)
{
    const auto metrics = TerminalView::Metrics::make(1.0);
    TerminalEmulator::Row row;
    row.cells = {cell("a"), cell("b"), cell("c"), cell("d"),
                 cell("u", CellFlag::Faint | CellFlag::underline(2), {255, 0, 0})};
    row.cells[1].background = TerminalRgb{0, 80, 0};
    row.cells[2].background = TerminalRgb{0, 80, 0};
    row.cells[3].background = TerminalRgb{0, 80, 0};
    // Both ends are included: columns 2 and 3 are selected, column 1 is not.
    row.selection = std::pair{2, 3};
    TerminalView::ClusterGlyphs clusters;
    const auto drawing = TerminalView::buildRow(row, metrics, clusters, Qt::blue);
    // Columns 1 to 3 have the same green, but the selection covers it on 2 and 3. What remains is
    // one green cell and one blue rectangle two cells wide; columns 0 and 4 get no rectangle.
    ASSERT_EQ(drawing.backgrounds.size(), 2u); // the default background shows through
    EXPECT_EQ(drawing.backgrounds[0].color, QColor(0, 80, 0));
    EXPECT_DOUBLE_EQ(drawing.backgrounds[0].rect.left(), metrics.cellWidth);
    EXPECT_DOUBLE_EQ(drawing.backgrounds[0].rect.width(), metrics.cellWidth);
    EXPECT_EQ(drawing.backgrounds[1].color, QColor(Qt::blue));
    EXPECT_DOUBLE_EQ(drawing.backgrounds[1].rect.left(), 2 * metrics.cellWidth);
    EXPECT_DOUBLE_EQ(drawing.backgrounds[1].rect.width(), 2 * metrics.cellWidth);

    ASSERT_EQ(drawing.lines.size(), 2u);
    // Faint halves the opacity of the text colour, and the underline takes that colour too. A
    // double underline is two lines whose tops are two line widths apart, which leaves a gap as
    // thick as a line.
    EXPECT_EQ(drawing.lines[0].color, QColor::fromRgbF(1, 0, 0, 0.5));
    EXPECT_DOUBLE_EQ(drawing.lines[1].rect.top() - drawing.lines[0].rect.top(), 2 * metrics.lineWidth);
}

// Output that follows within a frame interval waits for the frame: however many reads arrive,
// the view paints at most once per interval.
TEST(TerminalView, StreamingOutputIsPaintedOncePerFrame)
{
    // The child stops at read after each line, so it prints the next one only when told to, and
    // the lines cannot merge into a single read.
    ViewFixture fixture(QStringLiteral("for i in 1 2 3 4 5 6; do echo out$i; read x; done; echo done; read x"));
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            // False lets the event go on to the view; true would swallow the paint that is being
            // counted.
            return false;
        }
    } counter;
    TerminalView &view = fixture.view;
    ASSERT_TRUE(fixture.waitForText(QStringLiteral("out1")));
    // A frame interval far longer than the test: only the first output may paint at once.
    view.setFrameInterval(std::chrono::hours(1));
    view.installEventFilter(&counter);
    // The newlines are written to the program, not typed: a key would have its echo painted ahead
    // of the frame and spoil the count.
    for (int line = 2; line <= 6; ++line) {
        // Each line is a read of its own: the child prints it only after this answer.
        fixture.program.write("\n");
        ASSERT_TRUE(fixture.waitForText(QStringLiteral("out%1").arg(line)));
    }
    fixture.program.write("\n");
    ASSERT_TRUE(fixture.waitForText(QStringLiteral("done")));
    QCoreApplication::processEvents();
    const int paints = counter.paints;
    // Five more lines and "done" have arrived. At most the first of these updates may have been
    // painted at once; the others share the frame that is still pending.
    EXPECT_LE(paints, 1);

    // The frame that was due is painted when the interval ends, not dropped.
    view.setFrameInterval(std::chrono::milliseconds(1));
    // No output arrives any more, so a further paint can come only from the frame that was held
    // back, which the shorter interval must reschedule.
    EXPECT_TRUE(eventually([&] { return counter.paints > paints; }));
    view.removeEventFilter(&counter);
}

// Paint events: the area each one asked for, and its region.
struct PaintRecorder : QObject
{
    // A paint adds one entry to both lists. The area is the bounding box, which also spans the gap
    // between two distant rows painted together; the region holds just the parts painted.
    QList<QRect> areas;
    QList<QRegion> regions;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            areas.append(static_cast<QPaintEvent *>(event)->rect());
            regions.append(static_cast<QPaintEvent *>(event)->region());
        }
        return false;
    }
};

// While output streams and a frame is due, a key's echo does not wait for the frame: the rows of
// the cursor are painted at once, and the rest of what changed follows without the frame timer.
TEST(TerminalView, WhileOutputStreamsAnEchoIsPaintedAtOnceAndBeforeTheRest)
{
    ViewFixture fixture(QStringLiteral("echo ready; read x; echo one; read x; seq 1 10; read x"));
    TerminalView &view = fixture.view;
    view.resize(800, 600);
    ASSERT_TRUE(fixture.waitForText(QStringLiteral("ready")));
    // A frame interval far longer than the test: once a frame was painted, output waits for the next.
    view.setFrameInterval(std::chrono::hours(1));
    // The first line may still be painted at once. With an hour to the next frame, the numbers
    // that follow stay unpainted until the key comes.
    fixture.program.write("\n");
    ASSERT_TRUE(fixture.waitForText(QStringLiteral("one")));
    fixture.program.write("\n");
    ASSERT_TRUE(fixture.waitForText(QStringLiteral("\n10")));

    PaintRecorder paints;
    // The recorder sees paint events and nothing else, so the echo has to come as one. Pending
    // events are then processed before the filter goes in, so that the first paint recorded
    // belongs to the key.
    view.setPaintsEchoesItself(false);
    QCoreApplication::processEvents();
    view.installEventFilter(&paints);
    QTest::keyClick(&view, Qt::Key_Z);
    const double rowHeight = view.metrics().cellHeight;
    const auto rowOf = [&](int row) {
        return QRect(0, static_cast<int>(std::floor(row * rowHeight)), view.width(), static_cast<int>(rowHeight));
    };
    // Rows: ready, the echo of a newline, one, another, 1 to 10 on rows 4 to 13, and the echo on 14.
    const auto numberOn = [&](int row) {
        return QRect(0, rowOf(row).top(), static_cast<int>(std::floor(view.metrics().cellWidth)), rowOf(row).height());
    };
    // Samples of the streamed rows: the numbers 1, 5 and 10, that is the first, one in the middle
    // and the last.
    const QRegion streamed = QRegion(numberOn(4)) + numberOn(8) + numberOn(13);
    // Adds up the paints until they cover the echo and the three samples. The frame timer is an
    // hour away, so the rest must follow the echo by another way.
    ASSERT_TRUE(eventually([&] {
        QRegion painted;
        for (const QRegion &region : std::as_const(paints.regions))
            painted += region;
        return painted.contains(numberOn(14).center()) && (painted & streamed) == streamed;
    }));
    view.removeEventFilter(&paints);
    EXPECT_TRUE(fixture.screenText().contains(QStringLiteral("\n10\nz")));
    // The rows the cursor left and entered, not the ten streamed ones.
    const QRegion first = paints.regions.first();
    EXPECT_TRUE(first.contains(numberOn(14).center()));
    // The rectangles of a region do not overlap, so their sum is the painted area. The limit is
    // two full rows, each a point taller because a row may begin between two points.
    double firstArea = 0;
    for (const QRect &rect : first)
        firstArea += double(rect.width()) * rect.height();
    EXPECT_LE(firstArea, 2 * view.width() * (std::ceil(rowHeight) + 1))
        << "the first paint after the key is the echo's, not the whole stream's";
}

// Typing repaints the row of the echo, not the whole view; a screen that changes its background
// is painted everywhere.
TEST(TerminalView, AnEchoRepaintsItsRowAndANewBackgroundTheWholeView)
{
    ViewFixture fixture(QStringLiteral("echo ready; read x; printf '\\033[?5h'; read x"));
    TerminalView &view = fixture.view;
    view.resize(800, 600);
    ASSERT_TRUE(fixture.waitForText(QStringLiteral("ready")));
    PaintRecorder paints;
    view.setPaintsEchoesItself(false);
    // Paints at once whatever is pending, so that the recorder starts with a view that is up to
    // date.
    view.repaint();
    view.installEventFilter(&paints);

    QTest::keyClick(&view, Qt::Key_Z);
    ASSERT_TRUE(fixture.waitForText(QStringLiteral("ready\nz")));
    ASSERT_TRUE(eventually([&] { return !paints.areas.isEmpty(); }));
    const double rowHeight = view.metrics().cellHeight;
    // The height limits a paint to one row plus rounding. The bottom edge must reach the second
    // row, which begins one row height down, so a paint of the first row alone would fail.
    for (const QRect &area : std::as_const(paints.areas)) {
        EXPECT_LE(area.height(), std::ceil(rowHeight) + 1) << "a paint of " << area.height() << " pixels at " << area.x() << "," << area.y() << " " << area.width();
        EXPECT_GE(area.bottom(), std::floor(rowHeight)) << "the echo is on the second row";
    }

    paints.areas.clear();
    // Ends the child's read, and the child then reverses the screen. The echo of the newline may
    // be painted first as a single row, so one paint of the full view among those recorded is
    // enough.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(eventually([&] {
        return std::any_of(paints.areas.begin(), paints.areas.end(), [&](const QRect &area) { return area == view.rect(); });
    }));
    view.removeEventFilter(&paints);
}

TEST(TerminalView, ScrollbarThumbFollowsTheViewport)
{
    const QSizeF size(800, 500);
    // The three numbers are the rows in all, the first row shown and the rows shown. The thumb is
    // 4 wide and ends 2 short of the right edge: 794 + 4 = 798 of 800.
    const QRectF top = TerminalView::scrollbarThumb({1025, 0, 25}, size);
    EXPECT_DOUBLE_EQ(top.top(), 0);
    EXPECT_DOUBLE_EQ(top.height(), 24); // 25 * 500 / 1025 is below the smallest thumb
    EXPECT_DOUBLE_EQ(top.left(), 794);
    EXPECT_DOUBLE_EQ(top.width(), 4);
    // 1000 is the last offset, 1025 - 25. The thumb has its smallest height of 24, so its top must
    // be at 476 for it to end exactly at the foot.
    EXPECT_DOUBLE_EQ(TerminalView::scrollbarThumb({1025, 1000, 25}, size).bottom(), 500);
    // Half the rows are shown, so the thumb takes half the height: 50 * 500 / 100 = 250.
    EXPECT_DOUBLE_EQ(TerminalView::scrollbarThumb({100, 50, 50}, size).height(), 250);
    // With every row in view there is nothing to scroll and no thumb.
    EXPECT_TRUE(TerminalView::scrollbarThumb({25, 0, 25}, size).isEmpty());
}

TEST(TerminalView, BlockCursorTurnsHollowWithoutFocus)
{
    ProgramTerminal terminal;
    TerminalView view(terminal);
    const QColor foreground(0xf0, 0xf0, 0xf0);
    const QColor background(0x10, 0x10, 0x40);
    view.setDefaultColors(foreground, background);
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, int(eventLimit.count())));
    // Five letters leave the cursor on the blank cell at column 5, where the cell, centre and edge
    // points below are taken.
    view.emulator().feed("abcde");
    const auto &metrics = view.metrics();
    const QPointF cell(5 * metrics.cellWidth, 0);
    const QPoint centre = (cell + QPointF(metrics.cellWidth / 2, metrics.cellHeight / 2)).toPoint();
    // Within the outline of a hollow cursor, a device pixel wide at any scale.
    const QPointF edge = cell + QPointF(0.5, metrics.cellHeight / 2);

    // The grabs are in device pixels, the points and cells in the view's.
    auto pixelAt = [](const QImage &image, QPointF point) {
        return image.pixelColor((point * image.devicePixelRatio()).toPoint());
    };
    QImage focused = view.grab().toImage();
    EXPECT_EQ(pixelAt(focused, centre), foreground);
    savePicture(&view, QStringLiteral("terminal-view-cursor-focused"));

    // The character under a block cursor shows in the background colour; a blank cell under it
    // shows the cursor alone.
    auto backgroundPixels = [&](const QImage &image, int column) {
        // Counts the pixels of one cell in the first row that have exactly the background colour;
        // pixels blended at the edge of a glyph do not count.
        int pixels = 0;
        const double ratio = image.devicePixelRatio();
        const QRect cellPixels = QRectF(column * metrics.cellWidth * ratio, 0, metrics.cellWidth * ratio,
                                        metrics.cellHeight * ratio).toRect();
        for (int y = cellPixels.top(); y <= cellPixels.bottom(); ++y)
            for (int x = cellPixels.left(); x <= cellPixels.right(); ++x)
                pixels += image.pixelColor(x, y) == background ? 1 : 0;
        return pixels;
    };
    EXPECT_EQ(backgroundPixels(focused, 5), 0);
    // Moves the cursor back onto the e without erasing it, while centre still points at column 5.
    view.emulator().feed("\b");
    const QImage overGlyph = view.grab().toImage();
    EXPECT_GT(backgroundPixels(overGlyph, 4), 0) << "the e under the cursor";
    EXPECT_EQ(pixelAt(overGlyph, centre), background) << "the cell the cursor left";
    // Returns the cursor to column 5, so that the same centre and edge points serve for the hollow
    // form.
    view.emulator().feed("\x1b[C");

    view.clearFocus();
    ASSERT_FALSE(view.isFocused());
    QImage unfocused = view.grab().toImage();
    // A hollow cursor shows the background in its middle and the cursor's colour on its outline.
    EXPECT_EQ(pixelAt(unfocused, centre), background);
    EXPECT_EQ(pixelAt(unfocused, edge), foreground);

    // Under a reversed screen the cursor takes the reversed colours: it stands out of the screen's
    // background, now the foreground colour, in either form.
    view.emulator().feed("\x1b[?5h");
    unfocused = view.grab().toImage();
    EXPECT_EQ(pixelAt(unfocused, centre), foreground);
    EXPECT_EQ(pixelAt(unfocused, edge), background);
    view.setFocus();
    ASSERT_TRUE(view.isFocused());
    focused = view.grab().toImage();
    EXPECT_EQ(pixelAt(focused, centre), background);
    savePicture(&view, QStringLiteral("terminal-view-cursor-reverse-screen"));
}

TEST(TerminalView, SameDefaultColoursTwiceRedrawOnce)
{
    ProgramTerminal terminal;
    TerminalView view(terminal);
    view.setDefaultColors(Qt::white, Qt::black);
    // Taking the frame also uses up the rows marked as changed. The next frame can therefore have
    // rows only if setting the same colours again marked them.
    EXPECT_FALSE(view.emulator().frame(false).rows.empty());
    view.setDefaultColors(Qt::white, Qt::black);
    EXPECT_TRUE(view.emulator().frame(false).rows.empty());
    EXPECT_EQ(view.emulator().defaultBackground(), (TerminalRgb{0, 0, 0}));
}

// A program that allowed the switch (mode 40) gets 132 columns and back 80 as in xterm, except
// that the view keeps its size: the grid scrolls sideways to the cursor instead. The program
// waits for a line before it asks for its size, since the new size reaches the pseudo-terminal
// only once the view has read the switch; typed keys follow the resize there.
TEST(TerminalView, ColumnModeResizesTheGridAndTellsTheProgram)
{
    // The child prints "before" and switches to 132 columns, then stops at read three times:
    // before the first stty, before switching back and before the second stty. The Return keys
    // below release these one by one.
    ViewFixture terminal(QStringLiteral("printf 'before\\033[?40h\\033[?3h'; read -r line; stty size; read -r line;"
                                        " printf '\\033[?3l'; read -r line; stty size; exec cat"));
    const QSize viewSize = terminal.view.size();
    const int rows = terminal.view.emulator().rows();
    // Repaints first, so that the rectangle is the one for the current grid and sideways scroll.
    auto cursorRect = [&] {
        terminal.view.repaint();
        return static_cast<QWidget &>(terminal.view).inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    };
    ASSERT_TRUE(eventually([&] { return terminal.view.emulator().columns() == 132; }));
    EXPECT_EQ(terminal.view.size(), viewSize);
    // The child must be told the width of the grid, although the view itself has fewer columns to
    // show.
    EXPECT_EQ(terminal.view.windowSize().ws_col, 132);
    EXPECT_FALSE(terminal.screenText().contains(QStringLiteral("before"))) << "the screen was cleared";
    EXPECT_EQ(cursorRect().topLeft(), QPointF(0, 0)) << "and the cursor homed";
    QTest::keyClick(&terminal.view, Qt::Key_Return);
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("%1 132").arg(rows)));

    // The echo of a long line takes the cursor past the view's right edge; the view follows it.
    const QString typed(125, QLatin1Char('x'));
    // The line starts at column 0, so 125 letters stay within the 132 columns without wrapping and
    // leave the cursor beyond the right edge of the unscrolled view.
    QTest::keyClicks(&terminal.view, typed);
    ASSERT_TRUE(terminal.waitForText(typed));
    const QRectF cursor = cursorRect();
    EXPECT_TRUE(QRectF(terminal.view.rect()).contains(cursor)) << cursor.x() << " in " << terminal.view.width();
    savePicture(&terminal.view, QStringLiteral("terminal-view-132-columns"));
    // The wheel's sideways motion scrolls back towards the start; the cursor stays where it was.
    const QPointF middle(terminal.view.width() / 2.0, terminal.view.height() / 2.0);
    QWheelEvent sideways(middle, terminal.view.mapToGlobal(middle), {}, QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QApplication::sendEvent(&terminal.view, &sideways);
    // A notch moves as many columns as Qt's setting has lines, 3 by default. Scrolling towards the
    // start shifts the drawing to the right, so the cursor's x grows by that distance while its
    // place in the grid is unchanged.
    const double step = QApplication::wheelScrollLines() * terminal.view.metrics().cellWidth;
    EXPECT_DOUBLE_EQ(cursorRect().x(), cursor.x() + step);

    QTest::keyClick(&terminal.view, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return terminal.view.emulator().columns() == 80; }));
    // The switch homes the cursor, and 80 columns fit into the view, so the sideways scroll must
    // have gone back to zero.
    EXPECT_EQ(cursorRect().topLeft(), QPointF(0, 0)) << "a grid the view holds is not scrolled";
    QTest::keyClick(&terminal.view, Qt::Key_Return);
    ASSERT_TRUE(terminal.waitForText(QStringLiteral("%1 80").arg(rows)));

    // A person's resize gives the width back to the view.
    const auto &metrics = terminal.view.metrics();
    // The program's choice of columns holds only until the view is resized; from then on the width
    // is divided into cells again, here 57.
    terminal.view.resize(static_cast<int>(std::ceil(metrics.cellWidth * 57)), viewSize.height());
    EXPECT_EQ(terminal.view.emulator().columns(), 57);
    EXPECT_EQ(terminal.view.windowSize().ws_col, 57);
}

// The rightmost column of the rows [first, last) that shows anything but the background.
int inkRight(const QImage &image, int top, int bottom, QRgb background)
{
    // Stays -1 when nothing but background is found, which a caller can tell from ink in column 0.
    int right = -1;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
        // Reading the line as QRgb needs a 32-bit format, and the background must be opaque as
        // qRgb() makes it, or no pixel would compare equal.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // Stops at the best column so far, since a pixel further left cannot change the result.
        for (int x = image.width() - 1; x > right; --x) {
            if (line[x] != background) {
                right = x;
                break;
            }
        }
    }
    return right;
}

TEST(TerminalView, DoubledLinesAreDrawnTwiceAsWide)
{
    ProgramTerminal terminal;
    TerminalView view(terminal);
    view.setDefaultColors(QColor(0xd8, 0xde, 0xe9), QColor(0x1e, 0x22, 0x2a));
    view.show();
    // Row 0 is double width, rows 1 and 2 are the upper and lower halves of a double-height line,
    // and row 3 repeats row 0's text at normal size as the measure. The last sequence puts the
    // cursor on the fifth row, third column, which is a doubled line.
    view.emulator().feed("\x1b#6Double width\r\n"
                         "\x1b#3Double height\r\n"
                         "\x1b#4Double height\r\n"
                         "Double width\r\n"
                         "\x1b#6\x1b[7mInverse\x1b[0m, \x1b[4munderlined\x1b[0m and \xe4\xb8\xad\xe6\x96\x87\r\n"
                         "\x1b#3\x1b[32mgreen\x1b[0m\r\n\x1b#4\x1b[32mgreen\x1b[0m\x1b[5;3H");
    savePicture(&view, QStringLiteral("terminal-view-double-lines"));

    // Rendered into an image of the view's own size, so that its pixels are the view's points at
    // any screen scale.
    QImage image(view.size(), QImage::Format_RGB32);
    view.render(&image);
    const QRgb background = qRgb(0x1e, 0x22, 0x2a);
    const double cell = view.metrics().cellHeight;
    auto rowInk = [&](int row) {
        // The top is rounded up and the bottom down, which leaves out pixel lines shared with a
        // neighbouring row.
        return inkRight(image, static_cast<int>(std::ceil(row * cell)), static_cast<int>(std::floor((row + 1) * cell)),
                        background);
    };
    const double width = view.metrics().cellWidth;
    const int single = rowInk(3);
    ASSERT_GT(single, 0);
    // Glyphs do not fill their cells to the edge, and doubling enlarges that margin too, so the
    // match is allowed to be off by two cells.
    EXPECT_NEAR(rowInk(0), 2 * single, 2 * width) << "the same text on a double-width line";
    EXPECT_NEAR(rowInk(1), rowInk(2), width) << "both halves of a double-height line";
    EXPECT_GT(rowInk(1), 2 * single) << "\"Double height\" is two letters longer";
    // The cursor on a doubled line is a doubled cell.
    const QRectF cursor = static_cast<QWidget &>(view).inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_DOUBLE_EQ(cursor.width(), 2 * width);
    // The cursor is in column 2, and each column before it is drawn two cells wide: 2 * 2 = 4.
    EXPECT_DOUBLE_EQ(cursor.x(), 4 * width);

    // The mouse picks a doubled line's cells where they are drawn.
    auto at = [&](int column, int row) { return QPoint(static_cast<int>((column + 0.5) * width), static_cast<int>((row + 0.5) * cell)); };
    // On the doubled first row, cell n is drawn over columns 2n and 2n + 1. Column 14 is therefore
    // the w, cell 7, and column 23 the last h, cell 11, so the drag selects "width".
    QTest::mousePress(&view, Qt::LeftButton, {}, at(14, 0));
    QMouseEvent drag(QEvent::MouseMove, at(23, 0), view.mapToGlobal(at(23, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &drag);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at(23, 0));
    EXPECT_EQ(view.emulator().copyText(view.emulator().selection().value()), QStringLiteral("width"));
}

} // namespace
