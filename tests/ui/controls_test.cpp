/*
 * Checks the looks, sizes, accessibility and painting of small Qt widgets: buttons, segments,
 * chips, boxes, marks and badges. Tests build a widget on the stack, size it to its hint or lay it
 * out, then read its properties or sample pixels of a grabbed picture. Expected colours come from
 * the theme that is active at that moment, through chrome(), so the checks hold for whichever
 * theme the fixture sets, and a test that switches the theme must read them again afterwards. The
 * four suite names are aliases of one fixture. Pixel positions are chosen to miss text and rounded
 * corners, so moving a padding or a size can break a colour check that looks unrelated.
 */
#include "ThemedTest.h"

#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "ui/AccessibleRows.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/FileTypeBadge.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/SmallControls.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Buttons = ThemedTest;
using SmallControls = ThemedTest;
using BoxesAndChips = ThemedTest;
using MarksAndBadges = ThemedTest;

// Source-over blending onto an opaque ground: `under`'s own alpha is ignored and the result is
// opaque. With an opaque black over white at opacity 0.45, each channel is 0 * 0.45 + 1 * 0.55 =
// 0.55.
QColor composited(const QColor &over, const QColor &under, qreal opacity)
{
    const qreal a = over.alphaF() * opacity;
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)), float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

// What a widget shows over a white page, sampled at `point`.
QColor pixelOnWhite(QWidget &widget, QPoint point)
{
    // The page lives on the stack and is only a temporary parent, there so that translucent parts
    // of the widget blend with white instead of with nothing.
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    page.setPalette(palette);
    widget.setParent(&page);
    widget.move(0, 0);
    widget.resize(widget.sizeHint());
    page.resize(widget.size());
    // The point indexes pixels of the grabbed image, which match widget coordinates at a device
    // pixel ratio of 1.
    const QColor color = page.grab().toImage().pixelColor(point);
    // A QWidget deletes its children. The caller still owns the widget, so it has to leave the
    // page before the page is destroyed at the end of this function.
    widget.setParent(nullptr);
    return color;
}

TEST_F(Buttons, LooksByKindAndState)
{
    const ButtonLook primary = buttonLook(ButtonKind::primary, false);
    EXPECT_EQ(primary.fill, chrome().primary);
    EXPECT_EQ(primary.text, chrome().onPrimary);
    EXPECT_EQ(primary.weight, QFont::Medium);
    // Hovering scales the alpha of the primary fill and leaves its hue. QColor keeps alpha in 16
    // bits, so the product can be off by about 0.000015, which the tolerance allows for.
    EXPECT_NEAR(buttonLook(ButtonKind::primary, true).fill.alphaF(), chrome().primary.alphaF() * 0.88, 1e-4);
    EXPECT_EQ(buttonLook(ButtonKind::destructive, true).fill, buttonLook(ButtonKind::destructive, false).fill);
    // Red belongs to what removes; a lesser action that removes nothing stays in the ink.
    EXPECT_EQ(buttonLook(ButtonKind::quietDestructive, false).text, chrome().danger);
    EXPECT_EQ(buttonLook(ButtonKind::quietDestructive, true).fill, chrome().dangerHover);
    EXPECT_EQ(buttonLook(ButtonKind::quiet, false).text, chrome().ink2);
    EXPECT_EQ(buttonLook(ButtonKind::quiet, false).fill, QColor(Qt::transparent));
    EXPECT_NE(buttonLook(ButtonKind::quiet, true).fill, chrome().dangerHover);
    const ButtonLook toolbar = buttonLook(ButtonKind::toolbar, false);
    EXPECT_EQ(toolbar.fontSize, 12.5);
    EXPECT_EQ(toolbar.radius, 6);
    EXPECT_EQ(toolbar.padding, 8);
    // Being disabled wins over being pressed: the second argument is true here, yet the result is
    // 0.45. The optional third argument replaces the 0.8 of a pressed button.
    EXPECT_EQ(buttonOpacity(false, true), 0.45);
    EXPECT_EQ(buttonOpacity(true, true), 0.8);
    EXPECT_EQ(buttonOpacity(true, true, 0.7), 0.7);
    EXPECT_EQ(buttonOpacity(true, false), 1.0);
}

TEST_F(Buttons, NeverSmallerThanTheirHeightSquare)
{
    StyledButton word(QStringLiteral("Synchronise repositories"), ButtonKind::secondary, 28);
    EXPECT_EQ(word.sizeHint().height(), 28);
    // The width is the text's fractional advance plus 24 of padding, rounded up so that the last
    // letter is not cut: an advance of 160.2 gives 185.
    EXPECT_EQ(word.sizeHint().width(), int(std::ceil(QFontMetricsF(word.font()).horizontalAdvance(word.text()) + 24)));
    StyledButton symbol(QStringLiteral("Close"), ButtonKind::secondary, 28);
    // With a symbol the title no longer counts towards the width. It moves to the tooltip, so the
    // button can still be told apart.
    symbol.setSymbol(QStringLiteral("xmark"));
    EXPECT_EQ(symbol.sizeHint(), QSize(37, 28));
    EXPECT_EQ(symbol.toolTip(), "Close");
    // One narrow letter plus the toolbar padding of 8 on both sides stays below 26, so the height
    // takes over as the minimum width and the button is square. The toolbar's 12.5 font size shows
    // as 13 whole pixels.
    StyledButton tiny(QStringLiteral("x"), ButtonKind::toolbar, 26);
    EXPECT_EQ(tiny.sizeHint(), QSize(26, 26));
    EXPECT_EQ(QFontInfo(tiny.font()).pixelSize(), 13);
}

// A screen reader reads a button by its title as it is now, ampersand and all; a name given apart
// from the title stays.
TEST_F(Buttons, AScreenReaderReadsTheTitleAsItIsNow)
{
    // The title changes after construction, so a name stored once in the constructor would be read
    // out stale.
    StyledButton toggle(QStringLiteral("Collapse Eligible"), ButtonKind::toolbar, 26);
    toggle.setText(QStringLiteral("Expand All"));
    // Qt takes an ampersand in button text as the mark of a shortcut letter and may drop it from
    // the name; here it has to survive.
    StyledButton push(QStringLiteral("Commit"), ButtonKind::primary, 28);
    push.setText(QStringLiteral("Commit & Push"));
    StyledButton symbol(QString(), ButtonKind::toolbar, 26);
    // The name is set before the text, so the later setText has the chance to overwrite it and
    // must not.
    symbol.setAccessibleName(QStringLiteral("Hide Inspector"));
    symbol.setText(QStringLiteral("x"));
    const auto read = [](StyledButton &button) { return QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name); };
    EXPECT_EQ(read(toggle), QStringLiteral("Expand All"));
    EXPECT_EQ(read(push), QStringLiteral("Commit & Push"));
    EXPECT_EQ(read(symbol), QStringLiteral("Hide Inspector"));
}

TEST_F(Buttons, ADisabledButtonIsFadedAndShowsNoHoverFill)
{
    StyledButton button(QStringLiteral("Save"), ButtonKind::primary, 28);
    button.setEnabled(false);
    // The event is sent directly, so no real pointer is needed and the handler has already run
    // when hovered() is read.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_FALSE(button.hovered());
    // A pixel of the fill away from the text: the resting fill at 0.45 over white.
    const QColor pixel = pixelOnWhite(button, QPoint(3, 14));
    EXPECT_TRUE(nearColor(pixel, composited(chrome().primary, Qt::white, 0.45)));
}

TEST_F(SmallControls, SegmentsShowTheCallersSelection)
{
    CapsuleSegments segments(QStringLiteral("Layout"),
                             {{QStringLiteral("unified"), QStringLiteral("Unified"), {}},
                              {QStringLiteral("split"), QStringLiteral("Side by side"), QStringLiteral("rectangle.split.2x1")}});
    // An id that belongs to no segment is accepted and leaves the whole row unchecked, rather than
    // falling back to the first segment.
    segments.setSelection(QStringLiteral("neither"));
    for (QAbstractButton *segment : segments.segments())
        EXPECT_FALSE(segment->isChecked());
    // The spy starts after the selection above, so it counts just what the click causes.
    QSignalSpy chosen(&segments, &CapsuleSegments::selectionChanged);
    segments.segments()[1]->click();
    // This has to be fatal, because the next line reads the first recorded signal.
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), "split");
    EXPECT_TRUE(segments.segments()[1]->isChecked());
    EXPECT_FALSE(segments.segments()[0]->isChecked());
    // The second segment shows a symbol, so its title has to reach the user through the tooltip
    // and the accessible name.
    EXPECT_EQ(segments.segments()[1]->toolTip(), "Side by side");
    EXPECT_EQ(segments.segments()[1]->accessibleName(), "Side by side");
    EXPECT_EQ(segments.accessibleName(), "Layout");
    EXPECT_EQ(segments.sizeHint().height(), 28);
    EXPECT_EQ(segments.segments()[0]->sizeHint().height(), 24);
    // The weight follows the selection: the chosen segment turns medium and the other one is back
    // at normal.
    EXPECT_EQ(segments.segments()[1]->font().weight(), QFont::Medium);
    EXPECT_EQ(segments.segments()[0]->font().weight(), QFont::Normal);
}

// A screen reader chooses a segment with the action its interface offers, as a click does, and
// reads which one is chosen; a disabled segment offers nothing to do.
TEST_F(SmallControls, AScreenReaderChoosesASegmentAsAClickDoes)
{
    CapsuleSegments segments(QStringLiteral("Layout"),
                             {{QStringLiteral("unified"), QStringLiteral("Unified"), {}},
                              {QStringLiteral("split"), QStringLiteral("Side by side"), QStringLiteral("rectangle.split.2x1")}});
    segments.setSelection(QStringLiteral("unified"));
    QSignalSpy chosen(&segments, &CapsuleSegments::selectionChanged);
    // Qt caches and owns the interface, so the test keeps a plain pointer, reads its state again
    // after the change and never deletes it.
    QAccessibleInterface *split = QAccessible::queryAccessibleInterface(segments.segments()[1]);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->text(QAccessible::Name), "Side by side");
    // One of a row of which one is chosen: read as a radio button, which every reader says is chosen or not.
    EXPECT_EQ(split->role(), QAccessible::RadioButton);
    EXPECT_TRUE(split->state().checkable);
    EXPECT_FALSE(split->state().checked);
    ASSERT_NE(split->actionInterface(), nullptr);
    // The test does what a reader does: it asks for the offered actions and runs the first,
    // without assuming its name. The list must not be empty, since first() needs an element.
    const QStringList actions = split->actionInterface()->actionNames();
    ASSERT_FALSE(actions.isEmpty());
    split->actionInterface()->doAction(actions.first());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), "split");
    EXPECT_TRUE(split->state().checked);
    // Choosing one segment through the interface also has to release the other, as in a row of
    // radio buttons.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(segments.segments()[0])->state().checked);

    // The first segment is now both unchosen and disabled, so an action that got through would
    // change the selection and raise the count to 2. The press is tried although it is not
    // offered, because a reader may still call it.
    segments.segments()[0]->setEnabled(false);
    QAccessibleInterface *unified = QAccessible::queryAccessibleInterface(segments.segments()[0]);
    EXPECT_FALSE(unified->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    unified->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen.count(), 1);
}

// A screen reader reads as focused only what has the focus: once a drop-down's list closed, none of its
// items, whichever was current while it was open; and the drop-down itself again.
TEST_F(SmallControls, AClosedDropDownsItemsAreNotFocused)
{
    followFocusForAssistiveTechnology();
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *drop = new QComboBox(&window);
    drop->addItems({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    column->addWidget(drop);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only while its window is active, so without this wait the
    // focus checks below would depend on timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, int(eventLimit.count())));
    drop->setFocus(Qt::TabFocusReason);
    // Collects the names of the list items that report themselves as focused. Names are returned
    // instead of a count so that a failure shows which item it was.
    const auto focusedItems = [drop] {
        QStringList focused;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(drop->view());
        for (int i = 0; list && i < list->childCount(); ++i)
            if (list->child(i)->state().focused)
                focused.append(list->child(i)->text(QAccessible::Name));
        return focused;
    };
    // Two ways of closing: with 0 moves the current item is the drop-down's own choice; with 1
    // move the arrow key has made another item current without choosing it.
    for (const int moves : {0, 1}) {
        SCOPED_TRACE(moves);
        drop->showPopup();
        // Showing and hiding a popup may take a few turns of the event loop, so both are awaited
        // before going on.
        ASSERT_TRUE(eventually([&] { return drop->view()->isVisible(); }));
        for (int move = 0; move < moves; ++move)
            QTest::keyClick(drop->view(), Qt::Key_Down);
        drop->hidePopup();
        ASSERT_TRUE(eventually([&] { return !drop->view()->isVisible(); }));
        // Its current item goes in a call queued when it closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // The current item may outlive the popup for a moment, so this is read only after the
        // queued calls have been delivered.
        EXPECT_EQ(focusedItems(), QStringList());
        // Clearing the items is not enough: the focus has to be reported on the drop-down again,
        // or a reader would be left with nothing focused.
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(drop)->state().focused);
    }
    // Opened again, the list stands on the drop-down's choice.
    drop->showPopup();
    ASSERT_TRUE(eventually([&] { return drop->view()->isVisible(); }));
    // The arrow key had moved to row 1, but closing the list chose nothing, so the drop-down is
    // still at index 0. The list must open on row 0 and not where the last browsing ended.
    EXPECT_EQ(drop->view()->currentIndex().row(), drop->currentIndex());
    drop->hidePopup();
}

TEST_F(SmallControls, InlineButtonSizesAndOnState)
{
    InlineButton symbolOnly(QString(), QStringLiteral("chevron.down"));
    EXPECT_EQ(symbolOnly.sizeHint(), QSize(24, 22));
    // Without title and symbol the button keeps the 24 by 22 minimum, so there is still something
    // to hit. The click below proves it.
    InlineButton empty{QString()};
    EXPECT_EQ(empty.sizeHint(), QSize(24, 22));
    QSignalSpy clicked(&empty, &QAbstractButton::clicked);
    // The button was never laid out or shown, so it needs its size before a click at its centre
    // can land inside it.
    empty.resize(empty.sizeHint());
    QTest::mouseClick(&empty, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    InlineButton titled(QStringLiteral("Wrap"));
    // The title gets 9 pixels of room on both sides, 18 in all.
    EXPECT_EQ(titled.sizeHint().width(), titled.fontMetrics().horizontalAdvance(QStringLiteral("Wrap")) + 18);

    // The two samples are the middle of the top edge, for the border, and a point 4 in at half of
    // the 22 height, for the fill. The text starts 9 in, so the second sample is clear of it.
    titled.setOn(true);
    EXPECT_TRUE(nearColor(pixelOnWhite(titled, QPoint(titled.sizeHint().width() / 2, 0)), chrome().infoBorder));
    EXPECT_TRUE(nearColor(pixelOnWhite(titled, QPoint(4, 11)), chrome().selection));
    titled.setOn(false);
    EXPECT_TRUE(nearColor(pixelOnWhite(titled, QPoint(titled.sizeHint().width() / 2, 0)), chrome().control));
    // Switched off, the button has no fill of its own and the white page shows through.
    EXPECT_TRUE(nearColor(pixelOnWhite(titled, QPoint(4, 11)), Qt::white));
}

TEST_F(SmallControls, BadgesGrowAndDashLinesWrapUnderThemselves)
{
    ActionBadge shortBadge(QStringLiteral("New"));
    ActionBadge longBadge(QStringLiteral("Needs your attention today"));
    EXPECT_EQ(shortBadge.sizeHint().height(), 18);
    // The badge widens with its text instead of shortening it; its height is fixed by the first
    // check.
    EXPECT_GT(longBadge.sizeHint().width(), shortBadge.sizeHint().width() + 100);

    DashLine line(QStringLiteral("The repository stays linked to every ticket that mentions it, and its pull requests keep "
                                 "their reviews, comments and reading state on the server."));
    // The width has to be fixed before the layout is activated, because the wrapped height follows
    // from it. adjustSize then takes that height over.
    line.setFixedWidth(220);
    line.layout()->activate();
    line.adjustSize();
    const auto labels = line.findChildren<QLabel *>();
    // Children come back in the order in which they were added, the dash first and the text
    // second. The count is checked before they are indexed.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(labels[0]->geometry().top(), labels[1]->geometry().top());
    // QRect::right() is the last column inside the rectangle, so a distance of 9 means at least 8
    // free pixels between dash and text.
    EXPECT_GE(labels[1]->geometry().left(), labels[0]->geometry().right() + 9);
    // Proves that the text wrapped to at least three lines, with 4 pixels of slack. For a dash 16
    // high the limit is 44: two lines (32) fail and three (48) pass.
    EXPECT_GT(labels[1]->height(), 3 * labels[0]->height() - 4);
}

// A wrapping label keeps the heights it measured; each change it can see after a measure must give
// QLabel's own answer again, never a kept one.
TEST_F(SmallControls, AWrappingLabelsHeightFollowsEveryChangeOfWhatItMeasures)
{
    const QString sentence = QStringLiteral("Choose one repository, or a folder that holds many, like ~/Code. "
                                            "Mirelo adds every Git repository inside it.");
    // A change takes a plain QLabel, so the same call reaches the themed label and the reference.
    // QLabel's setters are not virtual, so the themed label can't intercept these calls by
    // redefining them; it has to notice the change in another way.
    struct Change
    {
        const char *name;
        std::function<void(QLabel &)> apply;
    };
    const std::vector<Change> changes{
        {"longer text", [&](QLabel &label) { label.setText(sentence + u' ' + sentence); }},
        {"larger font", [](QLabel &label) { label.setFont(MireloFont::ui(20)); }},
        {"margin", [](QLabel &label) { label.setMargin(30); }},
        {"indent", [](QLabel &label) { label.setIndent(60); }},
        {"contents margins", [](QLabel &label) { label.setContentsMargins(40, 10, 40, 10); }},
        {"rich text", [](QLabel &label) { label.setTextFormat(Qt::RichText); label.setText(QStringLiteral("<h1>Big</h1>")); }},
    };
    // Both labels are made anew for each change, so a height dropped because of one change can't
    // hide that the next one goes unnoticed.
    for (const Change &change : changes) {
        ThemedLabel label(sentence, MireloFont::ui(13), &ChromeColors<QColor>::ink, true);
        QLabel plain;
        plain.setWordWrap(true);
        plain.setFont(MireloFont::ui(13));
        plain.setText(sentence);
        // Measures two widths and then the first again, so the third answer may be a kept one and
        // still has to be right.
        for (int width : {120, 240, 120})
            EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << change.name;
        change.apply(label);
        change.apply(plain);
        // These widths were both measured before the change, so a height kept from then would show
        // up here as a difference from QLabel.
        for (int width : {120, 240})
            EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << change.name;
    }
}

TEST_F(BoxesAndChips, ChipsSetTheirTextAndBorder)
{
    // The colours are passed as a function and not as a value, so that the chip can ask again
    // after the theme changed. The last argument turns on the capitals, which change the font as
    // well as the text.
    Chip upper(QStringLiteral("mixed"), [this] { return chrome().chips.mixed; }, true);
    EXPECT_EQ(upper.shownText(), "MIXED");
    EXPECT_EQ(upper.font().pixelSize(), 10);
    // Qt keeps letter spacing in 1/64ths of a pixel.
    EXPECT_NEAR(upper.font().letterSpacing(), 0.6, 1.0 / 64);
    EXPECT_EQ(upper.sizeHint().height(), 19);
    Chip lower(QStringLiteral("mixed"), [this] { return chrome().chips.mixed; }, false);
    EXPECT_EQ(lower.shownText(), "mixed");
    EXPECT_EQ(lower.font().pixelSize(), 11);
    EXPECT_DOUBLE_EQ(lower.font().letterSpacing(), 0);

    // A dashed border leaves gaps along the top edge; a solid one does not.
    auto gapsAlongTop = [&](Chip &chip) {
        // Reads the topmost pixel row and counts the pixels that are not the border colour. Six
        // pixels at either end are left out because the corners are rounded, and the tolerance of
        // 30 accepts antialiased ones.
        const QImage image = render(chip);
        int gaps = 0;
        for (int x = 6; x < image.width() - 6; ++x)
            gaps += nearColor(image.pixelColor(x, 0), chip.style().border, 30) ? 0 : 1;
        return gaps;
    };
    Chip solid(QStringLiteral("business"), [this] { return chrome().chips.business; }, true);
    Chip dashed(QStringLiteral("context"), [this] { return chrome().chips.context; }, true);
    solid.resize(solid.sizeHint());
    dashed.resize(dashed.sizeHint());
    EXPECT_EQ(gapsAlongTop(solid), 0);
    EXPECT_GT(gapsAlongTop(dashed), 3);
}

TEST_F(BoxesAndChips, CategoryChipNamesItsCategory)
{
    const DisplayCategory corrected{DisplayCategory::Corrected{ChangeCategory::mixed}};
    // Without a help text the tooltip falls back to the category's name, and the description stays
    // empty because the accessible name already says it.
    CategoryChip chip(corrected, std::nullopt);
    EXPECT_EQ(chip.shownText(), QStringLiteral("MIXED \u00B7 CORRECTED"));
    EXPECT_EQ(chip.toolTip(), QStringLiteral("Mixed \u00B7 corrected"));
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("Category: Mixed \u00B7 corrected"));
    EXPECT_EQ(chip.accessibleDescription(), QString());
    EXPECT_TRUE(chip.style().dashed);
    // A given help text replaces the name in the tooltip and is also read out as the description.
    CategoryChip helped(DisplayCategory{DisplayCategory::Uncertain{}}, QStringLiteral("The model was unsure"));
    EXPECT_EQ(helped.toolTip(), "The model was unsure");
    EXPECT_EQ(helped.accessibleDescription(), "The model was unsure");
}

TEST_F(BoxesAndChips, BoxesPlaceTheirContent)
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new QLabel(QStringLiteral("New commits"));
    auto *tone = new ToneBox(Tone::warning, content);
    layout->addWidget(tone);
    // The stretch takes the spare height, so the box keeps its own height at the top and is not
    // spread over all 200 pixels.
    layout->addStretch();
    page.resize(400, 200);
    const QImage image = render(page);
    // The box starts at (8, 6), so its content at (20, 14) stands 12 in and 8 down inside it. A
    // sample at (30, 10) below therefore lies between border and text, on bare background.
    EXPECT_EQ(content->geometry().topLeft(), QPoint(20, 14));
    // The box itself starts 8 in and 6 down, in the mixed chip's colours.
    EXPECT_TRUE(nearColor(image.pixelColor(20, 6), chrome().chips.mixed.border, 10));
    EXPECT_TRUE(nearColor(image.pixelColor(30, 10), chrome().chips.mixed.background));

    auto *sheetContent = new QLabel(QStringLiteral("Short"));
    SheetFrame sheet(460, sheetContent);
    sheet.adjustSize();
    EXPECT_EQ(sheet.width(), 460);
    EXPECT_EQ(sheetContent->geometry().left(), 22);

    // Both boxes hold the same text, so the width is the one thing that can make their heights
    // differ.
    NoteBox wide(QStringLiteral("Reviews of this repository keep their reading state. ").repeated(4));
    NoteBox narrow(QStringLiteral("Reviews of this repository keep their reading state. ").repeated(4));
    EXPECT_GT(narrow.heightForWidth(160), wide.heightForWidth(600));
}

TEST_F(MarksAndBadges, ConfidenceMeterLightsOneSegmentPerLevel)
{
    // Three segments of 16 with gaps of 2 make 3 * 16 + 2 * 2 = 52. Their centres are at 8, 26 and
    // 44, which are the columns sampled below; medium lights the first two.
    ConfidenceMeter meter(Confidence::medium, 16, 6);
    EXPECT_EQ(meter.sizeHint(), QSize(52, 6));
    EXPECT_EQ(meter.accessibleName(), "Confidence Medium");
    const QImage image = render(meter);
    EXPECT_TRUE(nearColor(image.pixelColor(8, 3), chrome().ink));
    EXPECT_TRUE(nearColor(image.pixelColor(26, 3), chrome().ink));
    EXPECT_TRUE(nearColor(image.pixelColor(44, 3), chrome().confidenceOff));
}

TEST_F(MarksAndBadges, ProviderMarksFallBackToTheQuestionMark)
{
    EXPECT_EQ(providerImageName(1), "provider-github");
    EXPECT_EQ(providerImageName(8), "provider-slack");
    // Numbers without a provider give an empty name instead of failing, 0 as well as one far above
    // the range.
    EXPECT_EQ(providerImageName(0), QString());
    EXPECT_EQ(providerImageName(42), QString());
    // The mark is made without a parent, so this test owns it and deletes it at the end. The check
    // before that is not fatal, so a failure still reaches the delete.
    MarkView *unknown = providerMark(42, 14);
    EXPECT_EQ(unknown->sizeHint(), QSize(14, 14));
    const QImage image = render(*unknown);
    // Counts the pixels that are not fully transparent. More than 5 of the 196 show that something
    // was drawn, not what it looks like.
    int inked = 0;
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x)
            inked += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
    EXPECT_GT(inked, 5);
    delete unknown;
}

TEST_F(MarksAndBadges, EveryProviderMarkStandsOutOfTheDarkGround)
{
    // The theme is switched first because the ground colour below is read from the active one.
    useTheme(QStringLiteral("mirelo"), ColorScheme::dark);
    // Relative luminance as WCAG defines it: the channels are converted from sRGB to linear light
    // and then weighted, green the most.
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * linear(colour.redF()) + 0.7152f * linear(colour.greenF()) + 0.0722f * linear(colour.blueF());
    };
    const float ground = luminance(chrome().ground);
    // A mark view, and a row that paints the logo itself (a member's link badge, a search result).
    const auto painted = [&](int provider) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        // Filled with the ground, so that transparent parts of a logo are measured as they would
        // be seen.
        image.fill(chrome().ground);
        QPainter painter(&image);
        paintImage(painter, providerImageName(provider), QRectF(0, 0, 32, 32));
        return image;
    };
    for (int provider = 1; provider <= 8; ++provider) {
        std::unique_ptr<MarkView> mark(providerMark(provider, 32));
        for (const QImage &image : {render(*mark), painted(provider)}) {
            // The tile's edge, clear of its letters.
            const float tile = luminance(image.pixelColor(4, 16));
            // The WCAG contrast ratio, 1 for equal colours. Taking max and min makes it
            // independent of which side is lighter. On a ground of 0.01, a ratio of 1.25 needs a
            // tile of at least 1.25 * 0.06 - 0.05 = 0.025.
            const float contrast = (std::max(tile, ground) + 0.05f) / (std::min(tile, ground) + 0.05f);
            EXPECT_GE(contrast, 1.25f) << providerImageName(provider).toStdString();
        }
    }
}

TEST_F(MarksAndBadges, TheLogoShowsWithoutAnInstalledIconAndFollowsTheDesktopsIcon)
{
    // Nothing installed: the bundled logo, its violet square below the letter.
    ASSERT_TRUE(QGuiApplication::windowIcon().isNull());
    // The same mark is drawn before and after the icon changes, so it has to look the icon up when
    // painting and not when it is built.
    LogoMark logo(64);
    const QColor bundled = render(logo).pixelColor(32, 56);
    EXPECT_GT(bundled.blue(), 180) << bundled.name().toStdString();
    EXPECT_LT(bundled.green(), 120) << bundled.name().toStdString();
    EXPECT_FALSE(applicationIcon().isNull());

    // The desktop's icon wins once the application has one.
    QPixmap red(64, 64);
    red.fill(Qt::red);
    QGuiApplication::setWindowIcon(QIcon(red));
    EXPECT_TRUE(nearColor(render(logo).pixelColor(32, 56), QColor(Qt::red)));
    // The window icon belongs to the whole process. It is cleared again because this test itself
    // requires that none is set when it starts.
    QGuiApplication::setWindowIcon(QIcon());
}

TEST_F(MarksAndBadges, KeptPicturesMatchTheSvgDrawnAtEachPixelRatioAndOffset)
{
    struct Case
    {
        const char *picture;
        std::function<void(QPainter &, const QRectF &)> paint;
    };
    const Case cases[] = {
        {":/mirelo/logo.svg", [](QPainter &painter, const QRectF &rect) { paintLogo(painter, rect); }},
        {":/mirelo/marks/provider-github.svg",
         [](QPainter &painter, const QRectF &rect) {
             // paintImage reports whether it found a picture to draw, so a wrong name fails here
             // and not just as a pixel difference.
             EXPECT_TRUE(paintImage(painter, QStringLiteral("provider-github"), rect));
         }},
    };
    // The canvas is 48 by 48 in logical units, so 48, 96 or 72 real pixels a side. The ratio is
    // set before the painter starts, which lets the painting code use the same coordinates at
    // every ratio.
    const auto onWhite = [](qreal ratio, const std::function<void(QPainter &)> &paint) {
        QImage image(QSize(48, 48) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
        return image;
    };
    for (const Case &c : cases) {
        QSvgRenderer svg{QString::fromLatin1(c.picture)};
        // The first size drawn is kept; the later ratio and offset each need a picture of their own.
        for (const qreal ratio : {1.0, 2.0, 1.5}) {
            // The second offset falls between pixels: at ratio 1.5 it lands on 6.75 and 4.875,
            // while (4, 4) lands on a whole 6. A picture kept for one offset and reused for the
            // other would be blurred or shifted.
            for (const QPointF offset : {QPointF(4, 4), QPointF(4.5, 3.25)}) {
                const QRectF rect(offset, QSizeF(40, 40));
                const QImage direct = onWhite(ratio, [&](QPainter &painter) { svg.render(&painter, rect); });
                // The first round may have to make the kept picture and the second can draw from
                // it; both must match the direct drawing.
                for (int round = 0; round < 2; ++round) {
                    const QImage kept = onWhite(ratio, [&](QPainter &painter) { c.paint(painter, rect); });
                    int differing = 0;
                    for (int y = 0; y < kept.height(); ++y)
                        for (int x = 0; x < kept.width(); ++x)
                            differing += nearColor(kept.pixelColor(x, y), direct.pixelColor(x, y), 3) ? 0 : 1;
                    EXPECT_EQ(differing, 0) << c.picture << " at ratio " << ratio << ", offset " << offset.x() << ","
                                            << offset.y() << ", round " << round;
                }
            }
        }
    }
}

TEST_F(MarksAndBadges, FileTypeTagsByExtension)
{
    struct Case
    {
        const char *path;
        std::optional<FileTypeStyle> want;
    };
    // The extension is matched without regard to case, and only the last one counts, so
    // archive.tar.gz is looked up as gz and gets no tag. A dot in a folder's name does not make an
    // extension.
    const Case cases[] = {
        {"src/App.TSX", FileTypeStyle{"TSX", 0x31827B, false}},
        {"src/app.tsx", FileTypeStyle{"TSX", 0x31827B, false}},
        {"src/app.ts", FileTypeStyle{"TS", 0x3871E1, false}},
        {"docs/notes.MD", FileTypeStyle{"MD", 0x73767C, false}},
        {"web/main.js", FileTypeStyle{"JS", 0xE4AD5F, true}},
        {"config/settings.json", FileTypeStyle{"{}", 0xCF7659, false}},
        {"Makefile", std::nullopt},
        {"assets/image.png", std::nullopt},
        {"dist/archive.tar.gz", std::nullopt},
        {"some.dir/README", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileTypeBadge(QLatin1String(c.path)).style(), c.want) << c.path;
}

TEST_F(MarksAndBadges, ProgressFillIsProportionalAndStaysOnItsTrack)
{
    // 3 of 12 on a track of 200 is 50. A total of 0 gives an empty bar instead of a division by
    // zero, and 15 of 12 would be 250 but is held to the track's 200.
    EXPECT_DOUBLE_EQ(progressFillWidth(3, 12, 200), 50);
    EXPECT_DOUBLE_EQ(progressFillWidth(5, 0, 200), 0);
    EXPECT_DOUBLE_EQ(progressFillWidth(15, 12, 200), 200);
    EXPECT_DOUBLE_EQ(progressFillWidth(-3, 12, 200), 0);
    ProgressBar bar;
    bar.resize(200, 4);
    bar.setProgress(3, 12);
    EXPECT_DOUBLE_EQ(bar.shownFillWidth(), 50);
    EXPECT_EQ(bar.height(), 4);
}

TEST_F(BoxesAndChips, SwitchingTheThemeRecoloursWhatIsOnScreen)
{
    Chip chip(QStringLiteral("ok"), [this] { return chrome().chips.ok; }, true);
    chip.resize(chip.sizeHint());
    // A point 3 in at half of the chip's 19 height lies inside the border and before the text, so
    // it shows the background.
    const QColor before = render(chip).pixelColor(3, 9);
    EXPECT_TRUE(nearColor(before, chrome().chips.ok.background));
    useTheme(QStringLiteral("dracula"), ColorScheme::dark);
    const QColor after = render(chip).pixelColor(3, 9);
    EXPECT_TRUE(nearColor(after, chrome().chips.ok.background));
    // Makes sure that the two themes really differ here; otherwise a chip that kept its old colour
    // could pass.
    EXPECT_FALSE(nearColor(after, before));
}

} // namespace
