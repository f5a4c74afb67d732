// Output that scrolls moves the pixels already painted and paints only the rows scrolled in, and
// output that rewrites part of a row paints only the columns that changed: what the window shows
// must be what a view drawing the same screen from scratch shows.
#include "terminal/views/TerminalView.h"

#include "support/Eventually.h"
#include "support/PrintedChannel.h"

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Output printed at once, after the view was resized, the selection made and the viewport moved.
struct Step
{
    Step(std::vector<QByteArray> pieces, std::optional<TerminalSelection> selection, int scrolledBack = 0,
         std::optional<int> rows = std::nullopt)
        : pieces(std::move(pieces))
        , selection(selection)
        , scrolledBack(scrolledBack)
        , rows(rows)
    {
    }

    std::vector<QByteArray> pieces; // printed one after another, without painting in between
    std::optional<TerminalSelection> selection;
    int scrolledBack = 0;    // rows the viewport moves into the scrollback, or back when negative
    std::optional<int> rows; // the view's new height in rows
};

struct ScrollCase
{
    const char *name;
    std::vector<Step> steps;
};

QByteArray numberedLines(int first, int count, const char *text = "line")
{
    QByteArray lines;
    for (int line = first; line < first + count; ++line)
        lines += "\r\n" + QByteArray(text) + ' ' + QByteArray::number(line);
    return lines;
}

constexpr int kViewColumns = 40;
constexpr int kViewRows = 10;
const QColor kDefaultForeground(0xd8, 0xde, 0xe9);
const QColor kDefaultBackground(0x1e, 0x22, 0x2a);

void resizeView(TerminalView &view, int rows)
{
    view.resize(static_cast<int>(std::ceil(kViewColumns * view.metrics().cellWidth)),
                static_cast<int>(std::ceil(rows * view.metrics().cellHeight)));
}

void sizeView(TerminalView &view)
{
    resizeView(view, kViewRows);
    view.setDefaultColors(kDefaultForeground, kDefaultBackground);
    // An unfocused cursor in both views: a hollow block.
    view.setFocusPolicy(Qt::NoFocus);
}

void prepare(TerminalView &view, const Step &step)
{
    if (step.rows)
        resizeView(view, *step.rows);
    if (step.selection)
        view.emulator().setSelection(step.selection);
    view.emulator().scrollBy(-step.scrolledBack);
}

// Shows the view sized for the tests, each frame following the output without waiting.
bool showPaintingEveryFrame(TerminalView &view)
{
    sizeView(view);
    view.setFrameInterval(std::chrono::milliseconds(0));
    view.show();
    return QTest::qWaitForWindowExposed(&view, int(eventLimit.count()));
}

// The pixels the view's window shows.
QImage shownPixels(const TerminalView &view)
{
    return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// What a view shows of the steps so far when it draws the whole screen at once.
QImage drawnWhole(const std::vector<Step> &steps, size_t through)
{
    PrintedChannel channel;
    TerminalView view(channel);
    sizeView(view);
    // Shown, so that it takes its size before the output, but not on the screen.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    for (size_t step = 0; step <= through; ++step) {
        prepare(view, steps[step]);
        for (const QByteArray &piece : steps[step].pieces)
            view.emulator().feed(piece);
    }
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The part of an image of the view, in device pixels, that shows `area` of the view, in points.
QImage part(const QImage &image, const QRect &area)
{
    const double ratio = image.devicePixelRatio();
    return image.copy(QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toRect());
}

// The pixel of an image of the view that shows the point `point` of the view.
QColor pixelAt(const QImage &image, QPoint point)
{
    return image.pixelColor((QPointF(point) * image.devicePixelRatio()).toPoint());
}

int paintedPixels(const QRegion &painted)
{
    int pixels = 0;
    for (const QRect &rect : painted)
        pixels += rect.width() * rect.height();
    return pixels;
}

struct PaintedArea : QObject
{
    QRegion painted;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// The selection of columns [from, to] of the line `row` rows below the screen's first, when
// `pushed` lines have gone into the scrollback.
TerminalSelection selectionOn(int pushed, int row, int from, int to)
{
    return {{pushed + row, from}, {pushed + row, to}, false};
}

const ScrollCase kCases[] = {
    {"LinesScrollTheWholeScreenUnderASelection",
     {{{"\x1b[?25l" + numberedLines(1, 12)}, {}},
      {{numberedLines(13, 1)}, selectionOn(3, 4, 2, 9)},
      {{numberedLines(14, 1)}, {}},
      {{numberedLines(15, 3)}, {}},
      {{numberedLines(18, 1), numberedLines(19, 1)}, {}}}},
    {"WideCharactersScroll",
     {{{"\x1b[?25l" + numberedLines(1, 10, "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 wide")}, {}},
      {{numberedLines(11, 1, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")}, {}},
      {{numberedLines(12, 1, "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4"), numberedLines(13, 1)}, {}}}},
    {"AScrollRegionMovesTextUnderASelectionThatStays",
     {{{"\x1b[?25l\x1b[H\x1b[2Jtitle\x1b[3;8r\x1b[8;1H" + numberedLines(1, 6) + "\x1b[10;1Hstatus"}, {}},
      {{"\x1b[8;1H" + numberedLines(7, 1)}, selectionOn(0, 4, 0, 5)},
      {{"\x1b[8;1H" + numberedLines(8, 2)}, {}},
      // Down from the region's top, then the whole screen, then the region again.
      {{"\x1b[3;1H\x1bM\x1bMback", "\x1b[r\x1b[10;1H" + numberedLines(10, 2), "\x1b[3;8r\x1b[8;1H" + numberedLines(12, 1)},
       {}},
      {{"\x1b[8;1H" + numberedLines(13, 1)}, {}}}},
    // The cursor shows: its cell is painted where it leaves and where it goes.
    {"RowsRewrittenInPart",
     {{{"\x1b[H\x1b[2J" + numberedLines(1, 9, "a row of text that fills most of it")}, {}},
      {{"\x1b[3;10Hxyz"}, {}},
      {{"\x1b[4;5H\x1b[3;31mitalic\x1b[m", "\x1b[5;20H\xe4\xb8\xad\xe6\x96\x87"}, {}},
      {{"\x1b[6;12H\x1b[K"}, selectionOn(0, 1, 0, 9)},
      {{"\x1b[7;38Hend", "\x1b[2;6Hsel"}, {}},
      {{"\x1b[8;1H>"}, {}}}},
    {"TheViewportReadsTheScrollbackWhileLinesArrive",
     {{{numberedLines(1, 20)}, {}},
      {{"\x1b[5;3Hunder"}, {}, 3},
      {{numberedLines(21, 2)}, {}},
      {{"\x1b[8;3Hback"}, {}, -3},
      {{numberedLines(23, 1)}, {}}}},
    {"TheAlternateScreenAndBack",
     {{{"\x1b[?25l" + numberedLines(1, 12)}, {}},
      {{"\x1b[?1049h\x1b[H\x1b[2J" + numberedLines(1, 6, "on the alternate screen")}, {}},
      {{"\x1b[5;3Hchanged", numberedLines(7, 6, "on the alternate screen")}, {}},
      {{"\x1b[?1049l"}, {}},
      {{"\x1b[5;5Hab"}, {}}}},
    {"AResizedViewTakesMoreLines",
     {{{numberedLines(1, 12)}, {}},
      {{numberedLines(13, 1)}, {}, 0, 7},
      {{numberedLines(14, 2)}, {}, 0, kViewRows},
      {{numberedLines(16, 1)}, {}}}},
};

class TerminalViewScroll : public ::testing::TestWithParam<ScrollCase>
{
};

TEST_P(TerminalViewScroll, PaintsWhatADrawingOfTheWholeScreenShows)
{
    const ScrollCase &scrollCase = GetParam();
    PrintedChannel channel;
    TerminalView view(channel);
    ASSERT_TRUE(showPaintingEveryFrame(view));
    ASSERT_EQ(channel.emulator().rows(), kViewRows);

    auto shown = [&] { return shownPixels(view); };
    PaintedArea area;
    for (size_t step = 0; step < scrollCase.steps.size(); ++step) {
        const Step &printed = scrollCase.steps[step];
        prepare(view, printed);
        area.painted = QRegion();
        view.installEventFilter(&area);
        for (const QByteArray &piece : printed.pieces)
            channel.print(piece);
        const QImage expected = drawnWhole(scrollCase.steps, step);
        ASSERT_TRUE(eventually([&] { return shown() == expected; }))
            << "step " << step << " shows other pixels than the whole screen drawn at once";
        view.removeEventFilter(&area);
    }
    // The last step moved the rows it scrolled, or painted the cells it wrote, instead of painting
    // the whole view again.
    EXPECT_LT(paintedPixels(area.painted), view.width() * view.height() / 2);
}

INSTANTIATE_TEST_SUITE_P(, TerminalViewScroll, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A stream that scrolls its region by more than the region's height between two frames writes
// every row of it anew, but lines alike differ in a few columns from those they replace: only
// those columns are painted, not the whole region. The scrollbar's thumb, at the foot of a long
// scrollback, stays where it is, and nothing below the region is painted.
TEST(TerminalViewDamage, LinesAlikeStreamedPastTheRegionPaintTheColumnsThatDiffer)
{
    PrintedChannel channel;
    TerminalView view(channel);
    ASSERT_TRUE(showPaintingEveryFrame(view));
    auto shown = [&] { return shownPixels(view); };
    std::vector<Step> steps{{{"\x1b[?25l" + numberedLines(1, 200) + "\x1b[1;8r\x1b[8;1H"
                              + numberedLines(100, 8, "streamed like the others") + "\x1b[10;1H$ "},
                             {}}};
    channel.print(steps[0].pieces.front());
    ASSERT_TRUE(eventually([&] { return shown() == drawnWhole(steps, 0); }));

    PaintedArea area;
    view.installEventFilter(&area);
    const int regionPixels = static_cast<int>(8 * view.metrics().cellHeight) * view.width();
    for (int frame = 0; frame < 3; ++frame) {
        QByteArray lines;
        for (int line = 0; line < 20; ++line)
            lines += "\x1b" "7\x1b[8;1H" + numberedLines(110 + 20 * frame + line, 1, "streamed like the others") + "\x1b" "8";
        steps.push_back({{lines}, {}});
        area.painted = QRegion();
        channel.print(lines);
        const QImage expected = drawnWhole(steps, steps.size() - 1);
        ASSERT_TRUE(eventually([&] { return shown() == expected; })) << "frame " << frame;
        // Each row's number: its three digits, and a cell either side for glyphs that reach past theirs.
        EXPECT_LT(paintedPixels(area.painted), regionPixels / 5) << "frame " << frame << " painted the rows whole";
        const int regionBottom = static_cast<int>(std::ceil(8 * view.metrics().cellHeight));
        EXPECT_TRUE((area.painted & QRect(0, regionBottom, view.width(), view.height() - regionBottom)).isEmpty())
            << "frame " << frame << " painted below the region";
    }
    view.removeEventFilter(&area);
}

// The scrollbar's thumb is drawn by the paints that reach it, and left alone by those that do not:
// a row written away from it leaves it as it is, and reading the history moves it up.
TEST(TerminalViewScrollbar, ThumbShowsWherePaintsPutItAndGoesWhereItWas)
{
    PrintedChannel channel;
    TerminalView view(channel);
    ASSERT_TRUE(showPaintingEveryFrame(view));
    auto shown = [&] { return shownPixels(view); };
    auto thumbCentre = [&] {
        return TerminalView::scrollbarThumb(*view.emulator().scrollbar(), view.size()).center().toPoint();
    };
    auto showsThumb = [&](const QImage &image, QPoint point) { return pixelAt(image, point) != kDefaultBackground; };

    channel.print("\x1b[?25l" + numberedLines(1, 40));
    const QPoint foot = thumbCentre();
    ASSERT_TRUE(eventually([&] { return showsThumb(shown(), foot); })) << "no thumb at the foot of the history";

    channel.print("\x1b[1;1Hx");
    const QPoint written = QPointF(view.metrics().cellWidth / 2, view.metrics().cellHeight / 2).toPoint();
    ASSERT_TRUE(eventually([&] { return pixelAt(shown(), written) != kDefaultBackground; }));
    EXPECT_TRUE(showsThumb(shown(), foot)) << "a paint away from the thumb took it away";

    view.emulator().scrollBy(-20);
    channel.print("\x1b[1;2Hy");
    const QPoint up = thumbCentre();
    ASSERT_LT(up.y(), foot.y() - view.metrics().cellHeight);
    EXPECT_TRUE(eventually([&] {
        const QImage image = shown();
        return showsThumb(image, up) && !showsThumb(image, foot);
    })) << "the thumb did not move up with the viewport";
}

TEST(TerminalViewEcho, IsShownAheadOfTheRowsStreamingAboveItWhichFollowWithTheNextFrame)
{
    PrintedChannel channel;
    TerminalView view(channel);
    sizeView(view);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, int(eventLimit.count())));
    auto shown = [&] { return shownPixels(view); };
    // A frame interval far longer than the test: once a frame was painted, output waits for the next.
    view.setFrameInterval(std::chrono::hours(1));
    // A stream scrolls a region above the prompt on the last row.
    std::vector<Step> steps{{{"\x1b[1;8r\x1b[8;1H" + numberedLines(1, 8) + "\x1b[10;1H$ "}, {}},
                            {{"\x1b" "7\x1b[8;1H" + numberedLines(9, 3) + "\x1b" "8x"}, {}}};
    channel.print(steps[0].pieces.front());
    ASSERT_TRUE(eventually([&] { return shown() == drawnWhole(steps, 0); }));

    PaintedArea area;
    view.installEventFilter(&area);
    QTest::keyClick(&view, Qt::Key_X);
    channel.print(steps[1].pieces.front());
    QCoreApplication::processEvents();
    // The echo's row alone, the streamed rows neither painted nor moved on the turns before the next frame.
    const int top = static_cast<int>(std::floor(9 * view.metrics().cellHeight));
    const QRect promptRow(0, top, view.width(), view.height() - top);
    EXPECT_EQ(part(shown(), promptRow), part(drawnWhole(steps, 1), promptRow)) << "the echo waits";
    EXPECT_TRUE((area.painted - promptRow).isEmpty()) << "the streamed rows were painted before the next frame";
    EXPECT_EQ(part(shown(), QRect(0, 0, view.width(), top)), part(drawnWhole(steps, 0), QRect(0, 0, view.width(), top)));
    view.setFrameInterval(std::chrono::milliseconds(0));
    EXPECT_TRUE(eventually([&] { return shown() == drawnWhole(steps, 1); }));
    view.removeEventFilter(&area);
}

// While the history is short, each streamed line moves the scrollbar's thumb, which reaches into
// the prompt's row at the foot of the view: the echo's paint leaves the thumb, old and new, to the
// next frame, which shows it where it went. An echo under the thumb is painted with it.
TEST(TerminalViewEcho, LeavesAThumbTheStreamMovedToTheNextFrame)
{
    // The echo at the left, and in the last columns, under the thumb.
    for (const int promptColumn : {1, kViewColumns - 1}) {
        SCOPED_TRACE(promptColumn);
        PrintedChannel channel;
        TerminalView view(channel);
        sizeView(view);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, int(eventLimit.count())));
        auto shown = [&] { return shownPixels(view); };
        auto thumb = [&] {
            return QRegion(TerminalView::scrollbarThumb(*view.emulator().scrollbar(), view.size()).toAlignedRect());
        };
        view.setFrameInterval(std::chrono::hours(1));
        std::vector<Step> steps{
            {{"\x1b[1;8r\x1b[8;1H" + numberedLines(1, 12) + "\x1b[10;" + QByteArray::number(promptColumn) + "H"}, {}},
            {{"\x1b" "7\x1b[8;1H" + numberedLines(13, 1) + "\x1b" "8x"}, {}}};
        channel.print(steps[0].pieces.front());
        ASSERT_TRUE(eventually([&] { return shown() == drawnWhole(steps, 0); }));
        const QRegion before = thumb();

        QTest::keyClick(&view, Qt::Key_X);
        channel.print(steps[1].pieces.front());
        QCoreApplication::processEvents();
        ASSERT_NE(before, thumb()) << "the stream did not move the thumb";
        const int top = static_cast<int>(std::floor(9 * view.metrics().cellHeight));
        const QRect promptRow(0, top, view.width(), view.height() - top);
        const QRegion thumbInRow = (before + thumb()) & promptRow;
        ASSERT_FALSE(thumbInRow.isEmpty()) << "the thumb does not reach the prompt's row";
        const QImage whole = drawnWhole(steps, 1);
        if (promptColumn == 1) {
            const QRect thumbs = thumbInRow.boundingRect();
            EXPECT_EQ(part(shown(), thumbs), part(drawnWhole(steps, 0), thumbs)) << "the echo's paint drew the thumb";
            const QRect echo(0, top, static_cast<int>(std::ceil(3 * view.metrics().cellWidth)), promptRow.height());
            EXPECT_EQ(part(shown(), echo), part(whole, echo)) << "the echo waits";
        } else {
            EXPECT_EQ(part(shown(), promptRow), part(whole, promptRow)) << "the echo under the thumb waits";
        }
        view.setFrameInterval(std::chrono::milliseconds(0));
        EXPECT_TRUE(eventually([&] { return shown() == whole; }));
    }
}

// Output is read in pieces of no particular length, and a stream that saves the cursor, draws
// above the prompt and restores the cursor may have it away from the prompt when a piece ends or
// when a key comes. What the stream writes is no echo, even on the row where it had the cursor
// when the key came; the echo is, and it is shown at once, whichever row the cursor is on by then.
struct EchoBesideStreamCase
{
    const char *name;
    QByteArray screen; // shown before the key
    std::vector<QByteArray> reads; // after the key, one at a time; the echo comes in the last
    bool streamedRowsWait; // the streamed rows scroll in the reads, and wait for the next frame
};

const QByteArray kStreamAbovePrompt = "\x1b[1;8r\x1b[8;1H" + numberedLines(1, 8) + "\x1b[10;1H$ ";

const EchoBesideStreamCase kEchoBesideStreamCases[] = {
    {"ARestoreThatComesInTheNextRead", kStreamAbovePrompt,
     {"\x1b" "7\x1b[8;1H" + numberedLines(9, 3), "\x1b" "8x"}, true},
    {"AReadThatGoesOnIntoTheNextStreamedLine", kStreamAbovePrompt + "\x1b" "7\x1b[8;1H",
     {numberedLines(9, 2) + "\x1b" "8x\x1b" "7\x1b[8;1H" + numberedLines(11, 1)}, true},
    {"TheStreamWritingOnTheRowItHadTheCursorOn", kStreamAbovePrompt + "\x1b" "7\x1b[8;1H" + numberedLines(9, 1),
     {" goes on", "\x1b" "8x"}, false},
};

class TerminalViewEchoBesideStream : public ::testing::TestWithParam<EchoBesideStreamCase>
{
};

TEST_P(TerminalViewEchoBesideStream, IsShownAtOnce)
{
    const EchoBesideStreamCase &echoCase = GetParam();
    PrintedChannel channel;
    TerminalView view(channel);
    sizeView(view);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, int(eventLimit.count())));
    auto shown = [&] { return shownPixels(view); };
    view.setFrameInterval(std::chrono::hours(1));
    std::vector<Step> steps{{{echoCase.screen}, {}}, {echoCase.reads, {}}};
    channel.print(echoCase.screen);
    ASSERT_TRUE(eventually([&] { return shown() == drawnWhole(steps, 0); }));

    QTest::keyClick(&view, Qt::Key_X);
    for (const QByteArray &read : echoCase.reads) {
        channel.print(read);
        QCoreApplication::processEvents();
    }
    const int top = static_cast<int>(std::floor(9 * view.metrics().cellHeight));
    const QImage whole = drawnWhole(steps, 1);
    EXPECT_EQ(part(shown(), QRect(0, top, view.width(), view.height() - top)), part(whole, QRect(0, top, view.width(), view.height() - top)))
        << "the echo waits for the next frame";
    if (echoCase.streamedRowsWait) {
        EXPECT_EQ(part(shown(), QRect(0, 0, view.width(), top)), part(drawnWhole(steps, 0), QRect(0, 0, view.width(), top)))
            << "the streamed rows went ahead of the echo";
    }
    view.setFrameInterval(std::chrono::milliseconds(0));
    EXPECT_TRUE(eventually([&] { return shown() == whole; }));
}

INSTANTIATE_TEST_SUITE_P(, TerminalViewEchoBesideStream, ::testing::ValuesIn(kEchoBesideStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A program answers a key on a row of its choice while it streams: at a prompt below the stream,
// or with the stream's cursor left in its region, on a status row below or above the region (save
// the cursor, write there, restore it), or at the cursor itself. The answer is shown at once,
// and the rows the stream scrolled wait for the next frame.
struct KeyAnswerCase
{
    const char *name;
    // Shown before the key, and the program's next read, which waits for the frame.
    std::pair<QByteArray, QByteArray> screen;
    std::vector<QByteArray> reads;  // after the key, one at a time; the answer comes in the last
    int answerRow;
    std::optional<std::pair<int, int>> streamedRows; // scrolled in the reads, first and last row
};

// The region is rows 3 to 8, with the stream's cursor at its foot, where the program put it back
// after its last answers on the first and the last row.
const std::pair<QByteArray, QByteArray> kStreamWithItsCursor = {
    "\x1b[3;8r\x1b[8;1H" + numberedLines(1, 6) + "\x1b" "7\x1b[1;1Hready\x1b[10;1Hready\x1b" "8",
    numberedLines(7, 1)};

const KeyAnswerCase kKeyAnswerCases[] = {
    {"AtAPromptBelowTheRegion",
     {"\x1b[3;8r\x1b[8;1H" + numberedLines(1, 6) + "\x1b[10;1H$ ", "\x1b" "7\x1b[8;1H" + numberedLines(7, 1) + "\x1b" "8"},
     {"\x1b" "7\x1b[8;1H" + numberedLines(8, 2) + "\x1b" "8x"}, 9, std::pair(2, 7)},
    // A progress row between the stream and the prompt changes after the key too: it is no reason
    // to stop awaiting the echo.
    {"AtAPromptAfterAProgressRowChanged",
     {"\x1b[3;8r\x1b[8;1H" + numberedLines(1, 6) + "\x1b[9;1H0%\x1b[10;1H$ ", "\x1b" "7\x1b[8;1H" + numberedLines(7, 1) + "\x1b" "8"},
     {"\x1b" "7\x1b[9;1H50%\x1b" "8", "\x1b" "7\x1b[8;1H" + numberedLines(8, 2) + "\x1b" "8x"}, 9, std::pair(2, 7)},
    {"OnTheLastRowOutsideTheRegion", kStreamWithItsCursor,
     {numberedLines(8, 2), "\x1b" "7\x1b[10;1Hkey x\x1b" "8" + numberedLines(10, 1)}, 9, std::pair(2, 7)},
    {"OnARowAboveTheRegion", kStreamWithItsCursor,
     {numberedLines(8, 2) + "\x1b" "7\x1b[1;1Hkey x\x1b" "8"}, 0, std::pair(2, 7)},
    // With no cursor to show, the answer's paint leaves the stream's rows unread and unmoved.
    {"OnTheLastRowBesideAStreamWithoutACursor", {"\x1b[?25l" + kStreamWithItsCursor.first, kStreamWithItsCursor.second},
     {numberedLines(8, 2), "\x1b" "7\x1b[10;1Hkey x\x1b" "8" + numberedLines(10, 1)}, 9, std::pair(2, 7)},
    // A stream's own row cannot tell its answer from the stream while a read of the stream waits:
    // here the read that waits rewrites the last row.
    {"AtTheCursorInTheRegion", {kStreamWithItsCursor.first, "\x1b" "7\x1b[10;1Hsteady\x1b" "8"}, {"x"}, 7, std::nullopt},
};

class TerminalViewKeyAnswer : public ::testing::TestWithParam<KeyAnswerCase>
{
};

TEST_P(TerminalViewKeyAnswer, IsShownAtOnceWhereverItLands)
{
    const KeyAnswerCase &answerCase = GetParam();
    PrintedChannel channel;
    TerminalView view(channel);
    sizeView(view);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, int(eventLimit.count())));
    auto shown = [&] { return shownPixels(view); };
    // The screen's first read is painted at once, and the stream's next read waits for a frame
    // that does not come before the key.
    view.setFrameInterval(std::chrono::hours(1));
    std::vector<Step> steps{{{answerCase.screen.first}, {}}, {{answerCase.screen.second}, {}}, {answerCase.reads, {}}};
    channel.print(answerCase.screen.first);
    ASSERT_TRUE(eventually([&] { return shown() == drawnWhole(steps, 0); }));
    channel.print(answerCase.screen.second);

    QTest::keyClick(&view, Qt::Key_X);
    for (const QByteArray &read : answerCase.reads) {
        channel.print(read);
        QCoreApplication::processEvents();
    }
    auto rows = [&](const QImage &image, int first, int last) {
        const int top = static_cast<int>(std::floor(first * view.metrics().cellHeight));
        const int bottom = std::min(static_cast<int>(std::ceil((last + 1) * view.metrics().cellHeight)), view.height());
        return part(image, QRect(0, top, view.width(), bottom - top));
    };
    const QImage whole = drawnWhole(steps, 2);
    EXPECT_EQ(rows(shown(), answerCase.answerRow, answerCase.answerRow), rows(whole, answerCase.answerRow, answerCase.answerRow))
        << "the answer waits for the next frame";
    if (answerCase.streamedRows) {
        const auto [first, last] = *answerCase.streamedRows;
        EXPECT_EQ(rows(shown(), first, last), rows(drawnWhole(steps, 0), first, last))
            << "the streamed rows went ahead of the answer";
    }
    view.setFrameInterval(std::chrono::milliseconds(0));
    EXPECT_TRUE(eventually([&] { return shown() == whole; }));
}

INSTANTIATE_TEST_SUITE_P(, TerminalViewKeyAnswer, ::testing::ValuesIn(kKeyAnswerCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Prints `late` once, when the view's window is next asked to paint: output that a program wrote
// after a frame asked for its paint, read before the paint came.
struct OutputBeforePaint : QObject
{
    PrintedChannel &channel;
    QByteArray late;

    explicit OutputBeforePaint(PrintedChannel &channel)
        : channel(channel)
    {
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && !late.isEmpty())
            channel.print(std::exchange(late, QByteArray()));
        return false;
    }
};

// A stream scrolls a region above the last row while a program rewrites the last row, or types
// on it, after each key.
struct StreamCase
{
    const char *name;
    QByteArray screen;
    QByteArray (*streamed)(int line);
    QByteArray (*late)(int key);
};

const StreamCase kStreamCases[] = {
    {"AStatusRowRewrittenBelowTheStream", "\x1b[1;8r\x1b[8;1H" + numberedLines(1, 8),
     [](int line) { return numberedLines(line, 1); },
     [](int key) {
         return "\x1b" "7\x1b[10;1H\x1b[3" + QByteArray::number(1 + key % 6) + "mkey " + QByteArray::number(key)
             + "\x1b[m\x1b" "8";
     }},
    {"AStatusRowRewrittenBelowAStreamWithoutACursor", "\x1b[?25l\x1b[1;8r\x1b[8;1H" + numberedLines(1, 8),
     [](int line) { return numberedLines(line, 1); },
     [](int key) { return "\x1b" "7\x1b[10;1Hkey " + QByteArray::number(key) + "\x1b[K\x1b" "8"; }},
    {"APromptTypedOnBelowTheStream", "\x1b[1;8r\x1b[8;1H" + numberedLines(1, 8) + "\x1b[10;1H$ ",
     [](int line) { return "\x1b" "7\x1b[8;1H" + numberedLines(line, 1) + "\x1b" "8"; },
     [](int key) { return QByteArray(1, char('a' + key % 26)); }},
    // More lines in a read than the region holds, each differing from the last in its number only.
    {"ReadsOfMoreLinesThanTheRegionHoldsAboveAPrompt", "\x1b[1;8r\x1b[8;1H" + numberedLines(1, 8) + "\x1b[10;1H$ ",
     [](int line) {
         QByteArray lines;
         for (int count = 0; count < 12; ++count)
             lines += "\x1b" "7\x1b[8;1H" + numberedLines(100 + 12 * line + count, 1) + "\x1b" "8";
         return lines;
     },
     [](int key) { return QByteArray(1, char('a' + key % 26)); }},
};

class TerminalViewStream : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(TerminalViewStream, ShowsTheWholeScreenAfterEveryFrame)
{
    const StreamCase &streamCase = GetParam();
    PrintedChannel channel;
    TerminalView view(channel);
    ASSERT_TRUE(showPaintingEveryFrame(view));
    auto shown = [&] { return shownPixels(view); };
    QByteArray printed = streamCase.screen;
    channel.print(streamCase.screen);

    OutputBeforePaint beforePaint(channel);
    view.installEventFilter(&beforePaint);
    int line = 9;
    for (int key = 0; key < 6; ++key) {
        QTest::keyClick(&view, Qt::Key_X);
        // Two reads of the stream: the first painted at once, the second waiting for the frame.
        for (int read = 0; read < 2; ++read) {
            printed += streamCase.streamed(line);
            channel.print(streamCase.streamed(line++));
        }
        beforePaint.late = streamCase.late(key);
        printed += beforePaint.late;
        const QImage expected = drawnWhole({{{printed}, {}}}, 0);
        ASSERT_TRUE(eventually([&] { return beforePaint.late.isEmpty() && shown() == expected; }))
            << "after key " << key << " the window shows other pixels than the screen drawn at once";
    }
    view.removeEventFilter(&beforePaint);
}

INSTANTIATE_TEST_SUITE_P(, TerminalViewStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
