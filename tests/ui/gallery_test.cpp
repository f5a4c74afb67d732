// Every control of the kit in every theme and appearance, saved as pictures for a person to look at.
#include "ThemedTest.h"

#include "support/Pictures.h"

#include "support/Eventually.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ColorMath.h"
#include "ui/ColorTheme.h"
#include "ui/FileTypeBadge.h"
#include "ui/FocusRing.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Rules.h"
#include "ui/SmallControls.h"
#include "ui/StatusChips.h"
#include "ui/Theming.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <map>

namespace {

// Paints the theme's ground under the whole gallery. The checks blend their expected colours over
// that ground, so translucent or bare parts of a control need it behind them.
class Page : public QWidget
{
public:
    Page() { followTheme(this); }

protected:
    // The colour is looked up at paint time, so a page built under one theme is drawn in whichever
    // theme is in force when it is rendered.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), currentChrome().ground); }
};

// addLayout gives the new row to the column, so the caller may fill the returned pointer but must
// not delete it.
QHBoxLayout *row(QVBoxLayout *column)
{
    auto *layout = new QHBoxLayout;
    layout->setSpacing(8);
    column->addLayout(layout);
    return layout;
}

QWidget *text(const QString &words)
{
    return new ThemedLabel(words, MireloFont::regular13(), &ChromeColors<QColor>::ink, true);
}

// Takes up the width left over in a row, so its controls stay together at the left. Call it after
// the row's last widget: a control added later would land beyond the stretch, at the right edge.
void finish(QHBoxLayout *layout)
{
    layout->addStretch(1);
}

// The gallery and the controls whose parts the test reads back.
struct Gallery
{
    // Owns the controls through Qt's parent chain. The plain pointers below are borrowed and
    // dangle once the page is destroyed.
    std::unique_ptr<QWidget> page;
    // Holds one button for a kind; a second of the same kind would replace the first and go
    // unchecked. The disabled button is also primary, so it has a field of its own.
    std::map<ButtonKind, StyledButton *> buttons;
    StyledButton *disabled = nullptr;
    CapsuleSegments *segments = nullptr;
    ProgressBar *progress = nullptr;
    NoteBox *note = nullptr;
    std::map<Tone, ToneBox *> tones;
    QList<Chip *> chips;
};

// Builds the page once, top to bottom, and notes the controls that the test samples; the others
// are there for the saved picture. The layouts make the page the parent of what is added to them,
// directly or through the left column, so nothing here is deleted by hand.
Gallery gallery()
{
    Gallery made;
    auto page = std::make_unique<Page>();
    auto *split = new QHBoxLayout(page.get());
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    auto *left = new QWidget;
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(10);
    split->addWidget(left, 1);
    // The getter holds its own copy of 300 and the setter drops what it is given, so the handle
    // can be drawn without a sidebar behind it.
    double sidebar = 300;
    split->addWidget(new ResizeHandle([sidebar] { return sidebar; }, [](double) {}, 240, 460, false));
    split->addWidget(new Rule(Qt::Vertical));
    // It stays empty, so the page's ground shows through at the bottom right corner, where the
    // test samples the window colour.
    auto *inspector = new QWidget;
    inspector->setFixedWidth(150);
    split->addWidget(inspector);

    auto *pin = new StyledButton(QStringLiteral("Pin"), ButtonKind::toolbar, 26);
    pin->setSymbol(QStringLiteral("pin"));
    column->addWidget(new IslandHeader(QStringLiteral("Repositories"), QStringLiteral("12 tracked"), pin));
    column->addWidget(new Rule(Qt::Horizontal));

    QHBoxLayout *buttons = row(column);
    for (const auto &[kind, title] : {std::pair{ButtonKind::primary, "Start Review"}, std::pair{ButtonKind::secondary, "Cancel"},
                                      std::pair{ButtonKind::destructive, "Remove"}, std::pair{ButtonKind::quiet, "Show All"},
                                      std::pair{ButtonKind::quietDestructive, "Unlink"}}) {
        made.buttons[kind] = new StyledButton(QString::fromLatin1(title), kind);
        buttons->addWidget(made.buttons[kind]);
    }
    auto *disabled = new StyledButton(QStringLiteral("Disabled"), ButtonKind::primary);
    disabled->setEnabled(false);
    made.disabled = disabled;
    buttons->addWidget(disabled);
    buttons->addWidget(new LinkButton(QStringLiteral("Open on GitHub")));
    finish(buttons);

    QHBoxLayout *controls = row(column);
    auto *segments = new CapsuleSegments(QStringLiteral("Layout"),
                                         {{1, QStringLiteral("Unified"), {}},
                                          {2, QStringLiteral("Split"), {}},
                                          {3, QStringLiteral("List"), QStringLiteral("list.bullet")}});
    // The argument is a segment's own number, not its index: 1 is Unified, which the test then
    // finds chosen at segments[0].
    segments->setSelection(1);
    made.segments = segments;
    controls->addWidget(segments);
    auto *group = new CapsuleGroup;
    group->addButton(QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"));
    group->addButton(QStringLiteral("Sidebar"), QStringLiteral("sidebar.left"));
    group->addButton(QStringLiteral("Filter"));
    controls->addWidget(group);
    auto *on = new InlineButton(QStringLiteral("Wrap"), QStringLiteral("checkmark"));
    on->setOn(true);
    controls->addWidget(on);
    controls->addWidget(new InlineButton(QStringLiteral("Whitespace")));
    controls->addWidget(new InlineButton(QString(), QStringLiteral("chevron.down")));
    controls->addWidget(new ActionBadge(QStringLiteral("Needs review")));
    finish(controls);

    QHBoxLayout *chips = row(column);
    // The test asks each of these chips for its own style, so a chip added to this list is checked
    // without further code.
    for (const DisplayCategory &display :
         {DisplayCategory{DisplayCategory::Category{ChangeCategory::businessBehavior}},
          DisplayCategory{DisplayCategory::Category{ChangeCategory::otherBehavior}},
          DisplayCategory{DisplayCategory::Category{ChangeCategory::mechanicalOnly}},
          DisplayCategory{DisplayCategory::Corrected{ChangeCategory::mixed}},
          DisplayCategory{DisplayCategory::Uncertain{}}, DisplayCategory{DisplayCategory::NotClassified{}}}) {
        made.chips.append(new CategoryChip(display, std::nullopt));
        chips->addWidget(made.chips.last());
    }
    finish(chips);

    QHBoxLayout *status = row(column);
    status->addWidget(sourceChip(QStringLiteral("GitHub")));
    for (int state : {2, 4, 5, 6})
        status->addWidget(analysisChip(state));
    status->addWidget(new ReadingChip(3, 12));
    // The style comes from a function rather than a value: it reads currentChrome() when called,
    // so the same chip can give another theme's colours later.
    status->addWidget(new Chip(QStringLiteral("action"), [] { return currentChrome().chips.action; }, false));
    finish(status);

    QHBoxLayout *marks = row(column);
    for (int provider = 0; provider <= 8; ++provider)
        marks->addWidget(providerMark(provider, 18));
    for (const char *agent : {"claude", "codex", "opencode", "gemini", "hermes", "droid"})
        marks->addWidget(agentMark(QLatin1String(agent), 18));
    marks->addWidget(new LogoMark(18));
    for (Confidence confidence : {Confidence::low, Confidence::medium, Confidence::high})
        marks->addWidget(new ConfidenceMeter(confidence, 16, 6));
    for (const char *path : {"a.ts", "a.tsx", "a.js", "a.py", "a.sql", "a.json", "a.md", "a.go", "a.yml", "a.css", "a.png"})
        marks->addWidget(new FileTypeBadge(QLatin1String(path)));
    finish(marks);

    auto *progress = new ProgressBar;
    // 7 of 12 fills about 58 percent of the bar, which puts the test's sample at a tenth of the
    // width in the filled part and the one at nine tenths on the track.
    progress->setProgress(7, 12);
    made.progress = progress;
    column->addWidget(progress);
    column->addWidget(new SectionLabel(QStringLiteral("What changes")));
    column->addWidget(new DashLine(QStringLiteral("New pull requests of this repository are no longer reviewed "
                                                  "automatically, and the repository leaves the list of tracked ones.")));
    made.note = new NoteBox(QStringLiteral("Reading state is kept on the server; you can track the repository again at any time."));
    column->addWidget(made.note);
    for (const auto &[tone, words] : {std::pair{Tone::info, "3 new commits since this revision"},
                                      std::pair{Tone::warning, "The source folder is missing"},
                                      std::pair{Tone::danger, "The analysis failed"}}) {
        made.tones[tone] = new ToneBox(tone, text(QString::fromLatin1(words)));
        column->addWidget(made.tones[tone]);
    }
    column->addWidget(new RepositoryRow(QStringLiteral("acme/payments-service"), QStringLiteral("Checked 3 minutes ago"),
                                        analysisChip(4), new StyledButton(QStringLiteral("Untrack"), ButtonKind::secondary)));
    column->addWidget(new EmptyStateView(QStringLiteral("No reviews yet"),
                                         QStringLiteral("Open a pull request or a local folder to start one."),
                                         {new StyledButton(QStringLiteral("New Review"), ButtonKind::primary)}));
    column->addWidget(new ErrorBanner(QStringLiteral("Could not load the reviews"),
                                      QStringLiteral("The server did not answer in time."), QStringLiteral("Try Again"), {}));
    column->addWidget(new LoadingPlaceholder());
    column->addStretch(1);
    page->resize(1000, 980);
    // Moving the owner does not move the widget, so the pointers stored in made stay good after
    // the return.
    made.page = std::move(page);
    return made;
}

// What `color` looks like drawn over the opaque `ground`, at `opacity`.
QColor over(const QColor &color, const QColor &ground, qreal opacity = 1)
{
    // The opacity multiplies the alpha the colour already has: alpha 0.5 at opacity 0.5 is drawn
    // at 0.25.
    QColor faded = color;
    faded.setAlphaF(float(color.alphaF() * opacity));
    // The ground's own alpha is dropped here. A translucent ground must be flattened first by
    // another call, as the label check does with the button's fill.
    return flattened(SrgbColor::fromQColor(faded), SrgbColor::fromQColor(ground).opaque()).toQColor();
}

// The colour of the page's picture at `point` of `control`.
QColor at(const QImage &image, const QWidget *page, const QWidget *control, QPoint point)
{
    // A widget position is used directly as a pixel position, so the picture must hold one pixel
    // for each unit of the page.
    return image.pixelColor(control->mapTo(page, point));
}

// How many pixels of `control` in the picture are within `tolerance` of `color`.
int pixelsNear(const QImage &image, const QWidget *page, const QWidget *control, const QColor &color, int tolerance = 10)
{
    const QRect area(control->mapTo(page, QPoint(0, 0)), control->size());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += nearColor(image.pixelColor(x, y), color, tolerance) ? 1 : 0;
    }
    return count;
}

using GalleryTest = ThemedTest;

// One live page goes through the themes, so this also proves that existing controls take new
// colours without being rebuilt. For each allowed pair of theme and appearance it switches,
// renders one picture, compares samples with colours worked out by over(), and saves the page.
TEST_F(GalleryTest, EveryControlDrawsItsPartsInEveryThemeAndAppearance)
{
    const Gallery made = gallery();
    QWidget *page = made.page.get();
    // The first button holds the keyboard's focus, as after a press of Tab.
    StyledButton *focused = made.buttons.at(ButtonKind::primary);
    // The order matters: Qt gives keyboard focus to a widget once its window is active, so the
    // page is shown, activated and waited for before setFocus.
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page, int(eventLimit.count())));
    focused->setFocus(Qt::TabFocusReason);
    // Qt sets this on a window when the Tab key moves the focus. setFocus sends no key, so it is
    // set by hand for drawing that shows the focus after keyboard use.
    page->setAttribute(Qt::WA_KeyboardFocusChange);
    int pictures = 0;
    for (const ColorTheme *theme : ColorTheme::all()) {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            // A theme that forces an appearance is drawn in that one alone; a theme without a
            // forced one is drawn in both.
            if (theme->forcedScheme() && theme->forcedScheme() != scheme)
                continue;
            useTheme(theme->id, scheme);
            // If the switch did not take, the colours below would be compared with those of
            // another theme, so the test stops here.
            ASSERT_EQ(choice.theme().id, theme->id);
            ASSERT_EQ(choice.scheme(), scheme);
            SCOPED_TRACE(theme->id.toStdString() + (scheme == ColorScheme::dark ? " dark" : " light"));
            const ChromeColors<QColor> &c = chrome();
            const QImage image = render(*page);
            const QColor ground = c.ground;
            // The page is drawn in the theme's own window colour.
            EXPECT_TRUE(nearColor(image.pixelColor(image.width() - 2, image.height() - 2), ground, 1));

            // Each button: its fill beside the label, its label in its text colour, the secondary's border.
            for (const auto &[kind, button] : made.buttons) {
                SCOPED_TRACE(button->text().toStdString());
                const ButtonLook look = buttonLook(kind, false);
                // Half way across but five pixels down: below the border row and above the label's
                // letters, where the fill is bare.
                const QPoint inside(button->width() / 2, 5);
                EXPECT_TRUE(nearColor(at(image, page, button, inside), over(look.fill, ground), 2));
                // Smoothed letters have few pixels in the full text colour, so the tolerance is
                // wide and nine matches are enough. The text lies on the fill, which lies on the
                // ground, hence the two nested blends.
                EXPECT_GT(pixelsNear(image, page, button, over(look.text, over(look.fill, ground)), 24), 8)
                    << "the label";
                if (kind == ButtonKind::secondary) {
                    EXPECT_TRUE(nearColor(at(image, page, button, QPoint(button->width() / 2, 0)),
                                          over(look.border, ground), 2));
                }
            }
            EXPECT_TRUE(nearColor(at(image, page, made.disabled, QPoint(made.disabled->width() / 2, 5)),
                                  over(buttonLook(ButtonKind::primary, false).fill, ground, buttonOpacity(false, false)), 2))
                << "a disabled button is faded";

            // The focus ring: in the ring's colour round the focused button, standing out from every ground.
            const QColor ring = focusRingColor();
            // Lines one pixel thick along the top and bottom edges come to about two widths, so
            // passing needs the sides or a thicker line as well. Pixels outside the button's own
            // rectangle are not counted.
            EXPECT_GT(pixelsNear(image, page, focused, ring, 12), 2 * focused->width()) << "the focus ring";
            for (const QColor &under : {c.ground, c.surface, c.raised, c.sidebar, c.strip}) {
                // A colour in the list may be translucent, so it is flattened on the page's ground
                // before the contrast is measured. The 0.01 allows for rounding.
                EXPECT_GE(contrastRatio(SrgbColor::fromQColor(ring), SrgbColor::fromQColor(over(under, ground))),
                          focusRingContrast - 0.01)
                    << ring.name().toStdString() << " on " << under.name().toStdString();
            }

            // The chosen segment on its track, an unchosen one bare.
            const QList<QAbstractButton *> segments = made.segments->segments();
            // Three pixels in from the left edge is beside the segment's words, so the sample
            // shows its background.
            EXPECT_TRUE(nearColor(at(image, page, segments[0], QPoint(3, segments[0]->height() / 2)), over(c.toolOn, ground), 2));
            EXPECT_TRUE(nearColor(at(image, page, segments[1], QPoint(3, segments[1]->height() / 2)), ground, 2));

            // The progress bar's filled part and its track.
            const int middle = made.progress->height() / 2;
            EXPECT_TRUE(nearColor(at(image, page, made.progress, QPoint(made.progress->width() / 10, middle)),
                                  over(c.primary, ground), 2));
            EXPECT_TRUE(nearColor(at(image, page, made.progress, QPoint(made.progress->width() * 9 / 10, middle)),
                                  over(c.hairlineSoft, ground), 2));

            // The boxes in their tones, and each chip on its own background.
            EXPECT_TRUE(nearColor(at(image, page, made.note, QPoint(made.note->width() - 6, 6)), over(c.note, ground), 2));
            for (const auto &[tone, box] : made.tones) {
                EXPECT_TRUE(nearColor(at(image, page, box, QPoint(box->width() - 12, box->height() / 2)),
                                      over(choice.toneColor(tone), ground), 2))
                    << int(tone);
            }
            for (const Chip *chip : made.chips) {
                const ChipStyle look = chip->style();
                EXPECT_TRUE(nearColor(at(image, page, chip, QPoint(3, chip->height() / 2)), over(look.background, ground), 3))
                    << chip->shownText().toStdString();
            }
            savePicture(page, QStringLiteral("gallery-%1-%2")
                                  .arg(theme->id, scheme == ColorScheme::dark ? QStringLiteral("dark")
                                                                              : QStringLiteral("light")));
            ++pictures;
        }
    }
    // A theme adds two to the count, or one if it forces an appearance, so the number changes when
    // a theme is added or removed. It also catches an empty list of themes, which would otherwise
    // pass with no checks at all.
    EXPECT_EQ(pictures, 21);
}

} // namespace
