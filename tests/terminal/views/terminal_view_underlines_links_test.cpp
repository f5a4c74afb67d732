// What the view draws for each kind of underline, and how a program's hyperlinks answer the mouse.
#include "terminal/views/TerminalView.h"

#include "terminal/ProgramTerminal.h"

#include "support/Eventually.h"
#include "support/FakeBrowser.h"
#include "support/Pictures.h"

#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Drives a real, shown TerminalView and judges it by its pixels, its cursor shape and the
// addresses that reach a fake browser. Bytes go in through the view's emulator, `grab()` gives the
// picture, and cell positions are turned into pixels with the view's own metrics, so no font size
// is assumed. The metrics are in logical pixels while the grabbed image is in device pixels, hence
// the ratio in each conversion. The two default colours are greys, which lets a red underline be
// told from text and background by hue alone.
const QColor kForeground(0xf0, 0xf0, 0xf0);
const QColor kBackground(0x10, 0x10, 0x10);

// The view holds on to the terminal it is built with, so `terminal` must stay declared before
// `view`: members are built in that order and destroyed in reverse.
struct ShownView
{
    ShownView()
    {
        view.setDefaultColors(kForeground, kBackground);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view, int(eventLimit.count())));
    }

    // The half cell keeps the point away from cell borders, where rounding could pick the
    // neighbour: column 5, row 0 gives 5.5 cell widths and 0.5 cell heights.
    QPointF cellCentre(int column, int row) const
    {
        const auto &metrics = view.metrics();
        return {(column + 0.5) * metrics.cellWidth, (row + 0.5) * metrics.cellHeight};
    }

    void mouse(QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
    {
        // Qt reports the buttons held after the event, so a press includes its own button, while a
        // release or a bare move has none.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, position, view.mapToGlobal(position), button, held, modifiers);
        QApplication::sendEvent(&view, &event);
    }

    void click(QPointF position, Qt::KeyboardModifiers modifiers)
    {
        mouse(QEvent::MouseButtonPress, position, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, position, Qt::LeftButton, modifiers);
    }

    ProgramTerminal terminal;
    TerminalView view{terminal};
};

// The pixels of one row in the underline colour, as the set of x for each y, in the image's device pixels.
std::map<int, std::set<int>> redPixels(const QImage &image, const TerminalView::Metrics &metrics, int row, int columns)
{
    std::map<int, std::set<int>> found;
    const double ratio = image.devicePixelRatio();
    // Both edges are truncated in the same way, so one row's bottom is the next row's top and no
    // pixel line is counted for two rows.
    const int top = static_cast<int>(row * metrics.cellHeight * ratio);
    const int bottom = static_cast<int>((row + 1) * metrics.cellHeight * ratio);
    const int right = static_cast<int>(columns * metrics.cellWidth * ratio);
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < right; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Greys have equal channels and fail the first test. Red blended over the background
            // keeps green and blue equal, and its red lead is about 255 times the coverage, so
            // smoothed edges count from roughly a fifth of full strength.
            if (pixel.red() - pixel.green() > 50 && pixel.green() == pixel.blue())
                found[y].insert(x);
        }
    }
    return found;
}

// How many separate runs the x positions make.
int runs(const std::set<int> &xs)
{
    int count = 0;
    // Starting at -2 lets a run that begins at 0 be counted; -1 would make 0 look like a
    // continuation. The set is in ascending order, so {0, 1, 2, 5, 6} gives 2.
    int previous = -2;
    for (const int x : xs) {
        if (x != previous + 1)
            ++count;
        previous = x;
    }
    return count;
}

TEST(TerminalViewUnderlines, EachKindIsDrawnInTheUnderlineColour)
{
    ShownView shown;
    constexpr int kColumns = 8;
    // The underline colour is set once and has to survive each `24`, which ends only the
    // underline. Rows 0 to 4 take kinds 1 to 5; row 5 goes back to a single underline after `59`
    // has dropped the colour.
    shown.view.emulator().feed("\x1b[58;2;255;0;0m"
                               "\x1b[4:1mxxxxxxxx\x1b[24m\r\n"
                               "\x1b[4:2mxxxxxxxx\x1b[24m\r\n"
                               "\x1b[4:3mxxxxxxxx\x1b[24m\r\n"
                               "\x1b[4:4mxxxxxxxx\x1b[24m\r\n"
                               "\x1b[4:5mxxxxxxxx\x1b[24m\r\n"
                               "\x1b[59;4:1mxxxxxxxx\x1b[24m\r\n");
    const QImage image = shown.view.grab().toImage();
    savePicture(&shown.view, QStringLiteral("terminal-view-underline-kinds"));
    const auto &metrics = shown.view.metrics();
    // In device pixels, as the image is.
    const double ratio = image.devicePixelRatio();
    const int width = static_cast<int>(kColumns * metrics.cellWidth * ratio);

    const auto single = redPixels(image, metrics, 0, kColumns);
    // At least one pixel line is expected whatever the metrics, so this assertion also guards the
    // `begin()` below. A line width of 0.8 at ratio 2 gives 2 pixel lines.
    ASSERT_EQ(single.size(), static_cast<size_t>(std::max(1.0, metrics.lineWidth) * ratio));
    EXPECT_EQ(single.begin()->second.size(), static_cast<size_t>(width)) << "one unbroken line";

    const auto doubled = redPixels(image, metrics, 1, kColumns);
    std::set<int> doubledRows;
    // Here `runs` is given y positions, so it counts bands of pixel lines rather than pieces along
    // the text.
    for (const auto &[y, xs] : doubled)
        doubledRows.insert(y);
    EXPECT_EQ(runs(doubledRows), 2) << "two lines with a gap between";

    const auto curly = redPixels(image, metrics, 2, kColumns);
    EXPECT_GE(curly.size(), 3u) << "a wave rises and falls";
    // At one height a wave covers only parts of the width, so the x positions of all heights are
    // merged before the length is checked.
    std::set<int> curlyXs;
    for (const auto &[y, xs] : curly)
        curlyXs.insert(xs.begin(), xs.end());
    EXPECT_GE(curlyXs.size(), static_cast<size_t>(width - 2)) << "and runs the whole text";

    const auto dotted = redPixels(image, metrics, 3, kColumns);
    ASSERT_FALSE(dotted.empty());
    // The topmost red pixel line stands for the whole pattern. With a width of 80 pixels, the dots
    // must make at least 9 runs and fill fewer than 60 pixels.
    const std::set<int> &dots = dotted.begin()->second;
    EXPECT_GT(runs(dots), kColumns) << "more dots than cells";
    EXPECT_LT(dots.size(), static_cast<size_t>(width * 3 / 4));

    const auto dashed = redPixels(image, metrics, 4, kColumns);
    ASSERT_FALSE(dashed.empty());
    const std::set<int> &dashes = dashed.begin()->second;
    // Exactly 8 runs also means that dashes of neighbouring cells don't touch. For a width of 80
    // their total must lie between 41 and 79 pixels.
    EXPECT_EQ(runs(dashes), kColumns) << "a dash per cell";
    EXPECT_GT(dashes.size(), static_cast<size_t>(width / 2));
    EXPECT_LT(dashes.size(), static_cast<size_t>(width));

    EXPECT_TRUE(redPixels(image, metrics, 5, kColumns).empty()) << "without a colour of its own, the text's";
}

TEST(TerminalViewLinks, HoverUnderlinesTheWholeLinkAndCtrlClickOpensWebAddresses)
{
    FakeBrowser browser;
    ShownView shown;
    // Row 0 has "see " in columns 0 to 3, "first" in 4 to 8 and "local" in 10 to 14; row 1 has
    // "second" in 0 to 5. The shared `id=1` makes "first" and "second" one link though other text
    // lies between them.
    shown.view.emulator().feed("see \x1b]8;id=1;https://example.com/a\x1b\\first\x1b]8;;\x1b\\ "
                               "\x1b]8;;file:///etc/passwd\x1b\\local\x1b]8;;\x1b\\\r\n"
                               "\x1b]8;id=1;https://example.com/a\x1b\\second\x1b]8;;\x1b\\");
    const auto &metrics = shown.view.metrics();
    // Takes a fresh picture on each call and looks from the baseline down for the exact text
    // colour. Probe only letters without a descender, as the calls below do: the tail of a "g"
    // would pass for an underline.
    auto underlined = [&](int column, int row) {
        const QImage image = shown.view.grab().toImage();
        const double ratio = image.devicePixelRatio();
        const int x = static_cast<int>((column + 0.5) * metrics.cellWidth * ratio);
        for (int y = static_cast<int>((row * metrics.cellHeight + metrics.baseline) * ratio);
             y < static_cast<int>((row + 1) * metrics.cellHeight * ratio); ++y) {
            for (int dx = -2; dx <= 2; ++dx)
                if (image.pixelColor(x + dx, y) == kForeground)
                    return true;
        }
        return false;
    };

    EXPECT_FALSE(underlined(4, 0));
    shown.mouse(QEvent::MouseMove, shown.cellCentre(5, 0), Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(shown.view.cursor().shape(), Qt::PointingHandCursor);
    savePicture(&shown.view, QStringLiteral("terminal-view-link-hovered"));
    EXPECT_TRUE(underlined(4, 0)) << "the cell under the pointer";
    EXPECT_TRUE(underlined(2, 1)) << "the same link on the next line";
    EXPECT_FALSE(underlined(11, 0)) << "another link";
    EXPECT_FALSE(underlined(1, 0)) << "text outside the link";

    shown.click(shown.cellCentre(5, 0), Qt::NoModifier);
    EXPECT_TRUE(browser.opened().isEmpty()) << "a plain click selects";

    shown.click(shown.cellCentre(1, 1), Qt::ControlModifier);
    // The opening may come after the click has returned, so it is waited for. Comparing the whole
    // list then also shows that the earlier plain click added nothing.
    ASSERT_TRUE(eventually([&browser] { return !browser.opened().isEmpty(); }));
    EXPECT_EQ(browser.opened(), QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});

    shown.click(shown.cellCentre(12, 0), Qt::ControlModifier);
    EXPECT_EQ(browser.opened().size(), 1) << "a local file is never opened";

    // A press on the link that comes up elsewhere opens nothing.
    shown.mouse(QEvent::MouseButtonPress, shown.cellCentre(5, 0), Qt::LeftButton, Qt::ControlModifier);
    shown.mouse(QEvent::MouseButtonRelease, shown.cellCentre(1, 0), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(browser.opened().size(), 1);

    // Moving onto plain text must undo both signs of the hover, the hand cursor and the underline.
    shown.mouse(QEvent::MouseMove, shown.cellCentre(1, 0), Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(shown.view.cursor().shape(), Qt::IBeamCursor);
    EXPECT_FALSE(underlined(4, 0));
}

} // namespace
