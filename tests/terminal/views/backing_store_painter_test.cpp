// A widget's region painted straight into the backing store must reach the window at once, clipped
// to that region, and only where no other widget shows there: anything else would paint over a
// widget that covers it or leave the window showing what Qt will not paint again.
#include "terminal/views/BackingStorePainter.h"

#include "support/Eventually.h"

#include <QBackingStore>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QColor kWindowColor(0xff, 0xff, 0xff);
const QColor kTargetColor(0x20, 0x40, 0xc0);
const QColor kCoverColor(0x20, 0xa0, 0x40);
const QColor kPaintedColor(0xe0, 0x30, 0x30);

class Solid : public QWidget
{
public:
    Solid(const QColor &color, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_color(color)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// A window with the target widget at (20, 10), inside a parent that holds it whole.
struct PaintedWindow
{
    PaintedWindow()
    {
        window.resize(240, 120);
        parent.setGeometry(10, 5, 200, 100);
        target.setGeometry(10, 5, 120, 60);
    }

    // The pixels the window shows at the logical point `point` of the window. The offscreen
    // platform grabs the window's size in device pixels: at a scale above one, only points near
    // its top left corner.
    QColor shownAt(const QPoint &point) const
    {
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        return shown.pixelColor(QPointF(point * window.devicePixelRatioF()).toPoint());
    }

    // What the window's backing store holds at the device pixel `pixel` of the target.
    QColor storedAt(const QPoint &pixel) const
    {
        const auto *store = static_cast<const QImage *>(window.backingStore()->paintDevice());
        const double ratio = window.devicePixelRatioF();
        return store->pixelColor(QPointF(target.mapTo(&window, QPoint()) * ratio).toPoint() + pixel);
    }

    Solid window{kWindowColor};
    Solid parent{kWindowColor, &window};
    Solid target{kTargetColor, &parent};
};

struct PaintCase
{
    const char *name;
    std::function<void(PaintedWindow &)> arrange;
    bool paints;
};

const PaintCase kPaintCases[] = {
    {"Uncovered", [](PaintedWindow &) {}, true},
    {"UnderAChild",
     [](PaintedWindow &shown) { (new Solid(kCoverColor, &shown.target))->setGeometry(50, 25, 20, 20); }, false},
    {"UnderASiblingAbove",
     [](PaintedWindow &shown) { (new Solid(kCoverColor, &shown.parent))->setGeometry(100, 30, 60, 20); }, false},
    {"UnderAWidgetAboveItsParent",
     [](PaintedWindow &shown) { (new Solid(kCoverColor, &shown.window))->setGeometry(0, 45, 30, 10); }, false},
    {"BesideASiblingAbove",
     [](PaintedWindow &shown) { (new Solid(kCoverColor, &shown.parent))->setGeometry(150, 0, 40, 100); }, true},
    {"UnderAHiddenSibling",
     [](PaintedWindow &shown) {
         auto *hidden = new Solid(kCoverColor, &shown.parent);
         hidden->setGeometry(0, 0, 200, 100);
         hidden->hide();
     },
     true},
    {"UnderASiblingBelow",
     [](PaintedWindow &shown) {
         auto *below = new Solid(kCoverColor, &shown.parent);
         below->setGeometry(shown.target.geometry());
         below->lower();
     },
     true},
    {"PartlyOutsideItsParent", [](PaintedWindow &shown) { shown.target.move(100, 5); }, false},
};

class BackingStorePainterTest : public ::testing::TestWithParam<PaintCase>
{
};

// Rows 20 to 34 and 40 to 44 of the target, across it; the paint fills far more than the region.
TEST_P(BackingStorePainterTest, PaintsTheRegionAtOnceWhereNothingCoversIt)
{
    PaintedWindow shown;
    GetParam().arrange(shown);
    shown.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window, int(eventLimit.count())));
    const QPoint targetAt = shown.target.mapTo(&shown.window, QPoint());
    ASSERT_TRUE(eventually([&] { return shown.shownAt(targetAt + QPoint(5, 2)) == kTargetColor; }));
    const QColor coverAt = shown.shownAt(targetAt + QPoint(60, 42));

    const QRegion region = QRegion(0, 20, 120, 15) + QRegion(0, 40, 120, 5);
    BackingStorePainter painter(shown.target);
    QTransform origin;
    const bool painted = painter.paintNow(region, [&](QPainter &on, const QTransform &toPainter) {
        origin = toPainter;
        on.setTransform(toPainter);
        on.fillRect(QRect(-500, -500, 2000, 2000), kPaintedColor);
        // Dropping the painter's clip keeps the region's.
        on.setClipRect(QRect(-100, -100, 400, 400));
        on.setClipping(false);
        on.fillRect(QRect(-500, -500, 2000, 2000), kPaintedColor);
    });
    ASSERT_EQ(painted, GetParam().paints);
    if (!painted) {
        EXPECT_EQ(shown.shownAt(targetAt + QPoint(60, 42)), coverAt) << "painted although it refused";
        return;
    }
    EXPECT_EQ(origin.map(QPoint()), targetAt);
    // Shown without a turn of the event loop.
    EXPECT_EQ(shown.shownAt(targetAt + QPoint(5, 20)), kPaintedColor);
    // Painted into the backing store, which an expose shows again, to the region's first and last
    // device pixel and no further.
    const auto ratio = static_cast<int>(shown.window.devicePixelRatioF());
    auto first = [&](int point) { return point * ratio; };
    auto last = [&](int point) { return (point + 1) * ratio - 1; };
    const std::pair<QPoint, QColor> expected[] = {
        {{first(5), first(20)}, kPaintedColor},  {{last(119), last(34)}, kPaintedColor},
        {{first(60), first(42)}, kPaintedColor}, {{first(5), last(19)}, kTargetColor},
        {{first(5), first(35)}, kTargetColor},   {{first(5), last(39)}, kTargetColor},
        {{first(5), first(45)}, kTargetColor},   {{first(120), first(25)}, kWindowColor},
        {{last(-1), first(25)}, kWindowColor},
    };
    for (const auto &[pixel, color] : expected)
        EXPECT_EQ(shown.storedAt(pixel), color) << "at the device pixel " << pixel.x() << "," << pixel.y();
}

INSTANTIATE_TEST_SUITE_P(, BackingStorePainterTest, ::testing::ValuesIn(kPaintCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BackingStorePainter, LeavesAHiddenWidgetToTheRepaintManager)
{
    PaintedWindow shown;
    BackingStorePainter painter(shown.target);
    bool called = false;
    EXPECT_FALSE(painter.paintNow(QRegion(0, 0, 10, 10), [&](QPainter &, const QTransform &) { called = true; }));
    EXPECT_FALSE(called);
}

} // namespace
