// The kit's style over the controls that Qt draws itself: a disabled menu item drawn flat in the theme's
// faint ink and never etched, scroll bars as a slim track with a rounded thumb, and check boxes as the
// kit's box with its ring, in light and dark.
#include "ThemedTest.h"

#include "support/Eventually.h"
#include "support/FocusRings.h"
#include "support/Pictures.h"
#include "ui/KitStyle.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// `top` drawn at its own opacity over an opaque `ground`.
QColor blended(const QColor &top, const QColor &ground)
{
    // The result is opaque. At alpha 0.28 it takes 28 percent of the top colour and 72 of the
    // ground, so black over white gives a grey near 184 of 255.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + ground.redF() * (1 - a)), float(top.greenF() * a + ground.greenF() * (1 - a)),
                            float(top.blueF() * a + ground.blueF() * (1 - a)));
}

const char *nameOf(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? "dark" : "light";
}

// Saves the picture at scale 1 and at twice the scale.
void savePictures(QWidget *widget, const QString &name)
{
    savePicture(widget, name);
    if (const QString folder = qEnvironmentVariable("MIRELO_TEST_PICTURES"); !folder.isEmpty()) {
        QPixmap twice(widget->size() * 2);
        // Must be set before the drawing: it makes the widget paint in its own units onto twice
        // the pixels. A 60 by 220 window fills 120 by 440; without the ratio it would fill a
        // quarter of the pixmap.
        twice.setDevicePixelRatio(2);
        // A new pixmap's contents are undefined, so whatever the widget leaves unpainted has to be
        // cleared first.
        twice.fill(Qt::transparent);
        widget->render(&twice);
        twice.save(QDir(folder).filePath(name + QStringLiteral("@2x.png")));
    }
}

// Style and palette belong to the whole application, so the fixture puts the kit's look on for one
// test and takes it off afterwards, or tests of other fixtures would run in it too.
class KitStyleTest : public ThemedTest
{
protected:
    // The initializer list runs before the body, so the name saved is that of the style in force
    // before the kit's.
    KitStyleTest()
        : m_previousStyle(QApplication::style()->name())
    {
        installKitLook();
    }
    ~KitStyleTest() override
    {
        // The style goes back first, since the palette is then taken from the style just restored.
        QApplication::setStyle(m_previousStyle);
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

private:
    QString m_previousStyle;
};

TEST_F(KitStyleTest, TooltipsTakeTheInterfaceFontAndTheThemesColours)
{
    EXPECT_EQ(QToolTip::font().family(), MireloFont::ui(12).family());
    EXPECT_EQ(QToolTip::font().pixelSize(), MireloFont::ui(12).pixelSize());
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), currentChrome().ink);
}

// Draws the panel primitive straight onto an image, with no widget or window, so a pixel's alpha
// can be read as the style left it.
TEST_F(KitStyleTest, MenusAndTheListsOfDropDownsAreRaisedInAHairline)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(nameOf(scheme));
        useTheme(ColorTheme::islands().id, scheme);
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        // Starting from transparent is what lets the corner check tell a rounded panel, with alpha
        // 0 there, from a square one.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOption option;
        option.rect = image.rect();
        option.palette = QApplication::palette();
        QApplication::style()->drawPrimitive(QStyle::PE_PanelMenu, &option, &painter, nullptr);
        painter.end();
        EXPECT_EQ(image.pixelColor(30, 20).rgb(), chrome().raised.rgb());
        // One pixel in the middle of the top edge, clear of the corners; the line is judged by its
        // lightness alone, within 24 of 255.
        const QColor edge = image.pixelColor(30, 0);
        EXPECT_LT(std::abs(edge.lightness() - chrome().hairline.lightness()), 24) << edge.name().toStdString();
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corner is rounded";
    }
}

// Without a compositor a popup's corners cannot be see-through, so its window takes the rounded shape its
// panel is drawn in: the corners lie outside, the middle of each edge inside.
TEST_F(KitStyleTest, MenusAndTheListsOfDropDownsTakeARoundedShape)
{
    // The ASSERT inside returns from this lambda, not from the test, so a menu without a shape
    // does not keep the drop-down from being tried.
    const auto expectRounded = [](const QWidget *popup) {
        // mask() is an empty region when no shape was set. That region contains no corner either,
        // so the corner checks alone would pass; emptiness is ruled out first.
        const QRegion shape = popup->mask();
        const QRect box = popup->rect();
        ASSERT_FALSE(shape.isEmpty());
        for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
        for (const QPoint edge : {QPoint(box.center().x(), box.top()), QPoint(box.center().x(), box.bottom()),
                                  QPoint(box.left(), box.center().y()), QPoint(box.right(), box.center().y())})
            EXPECT_TRUE(shape.contains(edge)) << edge.x() << "," << edge.y();
    };
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    menu.addAction(QStringLiteral("Close Tab"));
    styleMenu(&menu);
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(eventually([&] { return menu.isVisible(); }));
    {
        SCOPED_TRACE("menu");
        expectRounded(&menu);
    }
    menu.close();

    QComboBox combo;
    combo.addItems({QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")});
    combo.show();
    combo.showPopup();
    // The list opens in a popup window of its own, and the shape is looked for on that window, not
    // on the view inside it.
    QWidget *list = combo.view()->window();
    ASSERT_TRUE(eventually([&] { return list->isVisible(); }));
    {
        SCOPED_TRACE("drop-down");
        expectRounded(list);
    }
    combo.hidePopup();
}

TEST_F(KitStyleTest, ADisabledMenuItemIsDrawnFlatInTheFaintInkInEveryAppearance)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        useTheme(ColorTheme::islands().id, scheme);
        ASSERT_EQ(choice.scheme(), scheme);
        QMenu menu;
        menu.addAction(QStringLiteral("Open"));
        QAction *off = menu.addAction(QStringLiteral("Disabled Command"));
        off->setEnabled(false);
        styleMenu(&menu);
        // The menu is not shown. Polishing and sizing it by hand applies the style and lays out
        // the items, so that actionGeometry and grab have real positions to work with.
        menu.ensurePolished();
        menu.adjustSize();
        const QImage image = menu.grab().toImage();
        const QRect item = menu.actionGeometry(off);
        // Near the item's right end, past the text, the background is bare.
        const QColor ground = image.pixelColor(item.right() - 2, item.center().y());
        const QColor faint = chrome().faint;
        // Every pixel of the item lies between its ground and the faint ink: an etched shadow is lighter
        // (in dark) or darker (in light) than both.
        const int lightest = std::max(ground.lightness(), faint.lightness());
        // With a ground of lightness 30 and an ink of 110, a pixel may lie from 24 to 116 once the
        // slack of 6 is added. Smoothed letters fall between the two.
        const int darkest = std::min(ground.lightness(), faint.lightness());
        int inkPixels = 0;
        for (int y = item.top(); y <= item.bottom(); ++y) {
            for (int x = item.left(); x <= item.right(); ++x) {
                const int lightness = image.pixelColor(x, y).lightness();
                EXPECT_LE(lightness, lightest + 6) << "at " << x << "," << y;
                EXPECT_GE(lightness, darkest - 6) << "at " << x << "," << y;
                // A blank item would satisfy both limits, so pixels more than 20 away from the
                // ground are counted to prove that the text is there.
                inkPixels += std::abs(lightness - ground.lightness()) > 20 ? 1 : 0;
                // Stops at the first bad pixel, as an etched shadow would otherwise report a
                // failure for a great many.
                if (::testing::Test::HasFailure())
                    return;
            }
        }
        EXPECT_GT(inkPixels, 20) << "the item's text is not drawn";
        EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_EtchDisabledText), 0);
    }
}

// A scroll bar has no arrow buttons: its whole length is the track, which shows the ground it stands on, and
// its thumb is a rounded pill of faint ink whose length tells the page's share. A click in the track moves
// a page and a drag moves the thumb with the pointer.
TEST_F(KitStyleTest, AScrollBarIsASlimTrackWithARoundedThumbThatMovesByPageAndByDrag)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(nameOf(scheme));
        useTheme(ColorTheme::islands().id, scheme);
        ASSERT_EQ(choice.scheme(), scheme);
        QWidget window;
        window.setAutoFillBackground(true);
        window.resize(60, 220);
        auto *bar = new QScrollBar(Qt::Vertical, &window);
        // A range of 300 and a page of 100 make 400 units on a track of 200 pixels: the thumb is
        // 200 * 100 / 400 = 50 long and has 150 pixels to travel.
        bar->setRange(0, 300);
        bar->setPageStep(100);
        bar->setGeometry(20, 10, bar->sizeHint().width(), 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, int(eventLimit.count())));
        EXPECT_EQ(bar->width(), 12);

        // QScrollBar's own method for filling this option is protected, so the test copies the
        // values. They are a snapshot: sliderPosition has to be set again after the bar moves.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.sliderPosition = bar->value();
        option.subControls = QStyle::SC_All;
        QStyle *style = bar->style();
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar).isEmpty());
        EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
        const QRect thumb = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        EXPECT_EQ(thumb, QRect(0, 0, 12, 50)) << "a page of 100 out of 400 takes a quarter of the track";

        const QImage image = window.grab().toImage();
        const auto at = [&](QPoint point) { return image.pixelColor(bar->mapTo(&window, point)); };
        // The thumb is translucent ink, so the picture shows it mixed with the ground.
        QColor ink = chrome().ink;
        ink.setAlphaF(0.28f);
        EXPECT_TRUE(nearColor(at(thumb.center()), blended(ink, chrome().ground), 3)) << "the thumb";
        EXPECT_TRUE(nearColor(at(QPoint(thumb.center().x(), 150)), chrome().ground, 1)) << "the track";
        // Column 1 lies within the 12 pixel slider rectangle but outside the pill, so the thumb is
        // drawn narrower than the area given to it.
        EXPECT_TRUE(nearColor(at(QPoint(1, thumb.center().y())), chrome().ground, 1)) << "the thumb's inset";
        savePictures(&window, QStringLiteral("kit-scroll-bar-") + QLatin1String(nameOf(scheme)));

        // The thumb covers rows 0 to 49, so a click at 150 is in the track below it and adds one
        // page step.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(6, 150));
        EXPECT_EQ(bar->value(), 100) << "a click below the thumb moves one page";
        // The thumb now spans 50 to 100; 50 pixels of its 150 of travel are a third of the range.
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(6, 75));
        QTest::mouseMove(bar, QPoint(6, 125));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(6, 125));
        EXPECT_EQ(bar->value(), 200) << "the thumb follows the pointer";
        bar->setValue(bar->maximum());
        // At 300 the thumb starts at 150 and is 50 long, so its last row is 199, the same as the
        // bar's.
        option.sliderPosition = bar->value();
        EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar).bottom(),
                  bar->rect().bottom())
            << "at the end the thumb reaches the end of the track";
    }
}

// A check box is the kit's box: the field's colour in the control's frame, filled with the primary colour
// under the mark when ticked, the faint ink when disabled; Tab's focus shows the kit's ring round it.
TEST_F(KitStyleTest, ACheckBoxIsTheKitsBoxFilledWhenTickedAndRingedWhenTabReachesIt)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(nameOf(scheme));
        useTheme(ColorTheme::islands().id, scheme);
        ASSERT_EQ(choice.scheme(), scheme);
        QWidget window;
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        auto *open = new QCheckBox(QStringLiteral("Not yet read"), &window);
        auto *ticked = new QCheckBox(QStringLiteral("I have read this file"), &window);
        ticked->setChecked(true);
        auto *partly = new QCheckBox(QStringLiteral("Some of them"), &window);
        partly->setTristate(true);
        partly->setCheckState(Qt::PartiallyChecked);
        auto *off = new QCheckBox(QStringLiteral("Not available"), &window);
        // Ticked as well as disabled, so that there is a fill to show the faint ink.
        off->setChecked(true);
        off->setEnabled(false);
        for (QCheckBox *box : {open, ticked, partly, off})
            column->addWidget(box);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, int(eventLimit.count())));

        const ChromeColors<QColor> &c = chrome();
        // Asks the style where it puts the box, in the check box's own coordinates, so the samples
        // follow a change of size.
        const auto indicator = [](QCheckBox *box) {
            QStyleOptionButton option;
            option.initFrom(box);
            return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        };
        const QImage image = window.grab().toImage();
        const auto at = [&](QCheckBox *box, QPoint point) { return image.pixelColor(box->mapTo(&window, point)); };
        // Measured on one check box and used for the four of them, which relies on the style
        // placing the box alike in each.
        const QRect mark = indicator(open);
        // Two pixels in from the corner is past the frame and clear of the tick or dash, so the
        // fill shows bare there.
        const QPoint rim(mark.left() + 2, mark.top() + 2);
        EXPECT_TRUE(nearColor(at(open, QPoint(mark.center().x(), mark.top())), c.controlBorder, 3)) << "the frame";
        EXPECT_TRUE(nearColor(at(open, mark.center()), c.field, 2)) << "an open box";
        EXPECT_TRUE(nearColor(at(ticked, rim), c.primary, 2)) << "a ticked box";
        EXPECT_TRUE(nearColor(at(partly, rim), c.primary, 2)) << "a partly ticked box";
        EXPECT_TRUE(nearColor(at(off, rim), c.faint, 2)) << "a disabled ticked box";
        // Counts pixels in the mark's colour instead of fixing its outline; the wide tolerance
        // takes in smoothed edges.
        const auto markPixels = [&](QCheckBox *box) {
            int count = 0;
            for (int y = mark.top(); y <= mark.bottom(); ++y) {
                for (int x = mark.left(); x <= mark.right(); ++x)
                    count += nearColor(at(box, QPoint(x, y)), c.onPrimary, 24) ? 1 : 0;
            }
            return count;
        };
        EXPECT_GT(markPixels(ticked), 6) << "the tick";
        EXPECT_GT(markPixels(partly), 3) << "the dash";

        // Counted before the focus arrives, as drawsFocusRing is given this number to compare
        // with.
        const int unfocused = focusRingPixels(ticked);
        ticked->setFocus(Qt::TabFocusReason);
        // Set by hand, because setFocus alone does not mark the window as one where the keyboard
        // moved the focus.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        // Lets pending focus and paint events run before the ring is looked for.
        QCoreApplication::processEvents();
        EXPECT_TRUE(drawsFocusRing(ticked, unfocused)) << "the ring";
        savePictures(&window, QStringLiteral("kit-check-boxes-") + QLatin1String(nameOf(scheme)));
    }
}

// A radio choice is the kit's ring: the control's frame round the field's colour, filled with the primary
// colour round a dot of its ink when chosen, the faint ink when disabled; Tab's focus rings it.
TEST_F(KitStyleTest, ARadioChoiceIsTheKitsRingFilledWhenChosenAndRingedWhenTabReachesIt)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(nameOf(scheme));
        useTheme(ColorTheme::islands().id, scheme);
        ASSERT_EQ(choice.scheme(), scheme);
        QWidget window;
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        auto *open = new QRadioButton(QStringLiteral("Style"), &window);
        auto *chosen = new QRadioButton(QStringLiteral("Correctness"), &window);
        chosen->setChecked(true);
        // Radio buttons with one parent exclude each other. Under the same parent, checking the
        // disabled button would clear the chosen one, so it gets a parent of its own.
        auto *otherGroup = new QWidget(&window);
        auto *off = new QRadioButton(QStringLiteral("Not available"), otherGroup);
        off->setChecked(true);
        off->setEnabled(false);
        (new QVBoxLayout(otherGroup))->addWidget(off);
        column->addWidget(open);
        column->addWidget(chosen);
        column->addWidget(otherGroup);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, int(eventLimit.count())));

        const ChromeColors<QColor> &c = chrome();
        const auto indicator = [](QRadioButton *button) {
            QStyleOptionButton option;
            option.initFrom(button);
            return button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
        };
        const QImage image = window.grab().toImage();
        const auto at = [&](QRadioButton *button, QPoint point) { return image.pixelColor(button->mapTo(&window, point)); };
        const QRect mark = indicator(open);
        // Between the rim and the dot, on the ring's own colour.
        const QPoint body(mark.center().x(), mark.top() + mark.height() / 5);
        // A thin curve is smoothed into the colours beside it, hence a tolerance of 40 where the
        // check box's straight frame takes 3.
        EXPECT_TRUE(nearColor(at(open, QPoint(mark.center().x(), mark.top())), c.controlBorder, 40)) << "the ring";
        EXPECT_TRUE(nearColor(at(open, mark.center()), c.field, 2)) << "an open choice";
        EXPECT_TRUE(nearColor(at(chosen, body), c.primary, 2)) << "the chosen one";
        // The dot covers the centre, which is why the fill is sampled higher up, a fifth of the
        // way down the ring.
        EXPECT_TRUE(nearColor(at(chosen, mark.center()), c.onPrimary, 2)) << "its dot";
        EXPECT_TRUE(nearColor(at(off, body), c.faint, 2)) << "a disabled chosen one";

        // The baseline comes from the same button while unfocused, so pixels that merely resemble
        // the ring's colour can be told from the ring.
        const int unfocused = focusRingPixels(chosen);
        chosen->setFocus(Qt::TabFocusReason);
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        QCoreApplication::processEvents();
        EXPECT_TRUE(drawsFocusRing(chosen, unfocused)) << "the ring";
        savePictures(&window, QStringLiteral("kit-radio-choices-") + QLatin1String(nameOf(scheme)));
    }
}

} // namespace
