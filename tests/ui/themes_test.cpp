/*
 * Checks the list of themes, the choice of theme and scheme from stored settings and the desktop,
 * and the views that draw with the result. A ThemeChoice reads a UserDefaults store and signals
 * when its outcome changes; installing it makes it the one that labels, sheets, chips and the
 * application's palette follow. The installed choice is state shared by the whole process, so each
 * test that installs one takes it out again before its local choice is destroyed.
 */
#include "core/UserDefaults.h"
#include "ui/ColorTheme.h"
#include "ui/InterfacePalette.h"
#include "ui/KitStyle.h"
#include "ui/Sheet.h"
#include "ui/SystemColorScheme.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QApplication>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

class ThemeChoiceTest : public ::testing::Test
{
protected:
    // A member of the fixture, so it outlives the ThemeChoice that each test makes with a pointer
    // to it.
    UserDefaults defaults{QDir::home().filePath(QStringLiteral("settings.conf"))};
};

TEST(ColorThemes, TwelveThemesInOrderWithIslandsAsDefault)
{
    QStringList ids;
    for (const ColorTheme *theme : ColorTheme::all())
        ids << theme->id;
    EXPECT_EQ(ids, (QStringList{"islands", "mirelo", "one-dark-pro", "github", "dracula", "solarized", "gruvbox", "nord",
                                "catppuccin", "tokyo-night", "monokai", "night-owl"}));
    // Lookup goes by the exact id. No id at all and the display name "Nord" both give the default,
    // which is why the upper-case letter matters on the next line.
    EXPECT_EQ(ColorTheme::named(std::nullopt).id, "islands");
    EXPECT_EQ(ColorTheme::named(QStringLiteral("Nord")).id, "islands");
    EXPECT_EQ(ColorTheme::named(QStringLiteral("nord")).id, "nord");
    EXPECT_EQ(ColorTheme::named(QStringLiteral("nord")).name, "Nord");
    // Compares addresses: both ways lead to the same object, not to two equal ones.
    EXPECT_EQ(&ColorTheme::named(QStringLiteral("mirelo")), &ColorTheme::mirelo());
}

TEST(ColorThemes, ForcedSchemeAndSelectionBlend)
{
    for (const ColorTheme *theme : ColorTheme::all()) {
        // The three themes with a dark variant only are the ones that force a scheme; the others
        // leave it open.
        const bool darkOnly = theme->id == "one-dark-pro" || theme->id == "nord" || theme->id == "monokai";
        EXPECT_EQ(theme->forcedScheme(), darkOnly ? std::optional(ColorScheme::dark) : std::nullopt)
            << theme->id.toStdString();
    }
    const ColorTheme &mirelo = ColorTheme::mirelo();
    EXPECT_EQ(mirelo.selectionBlend(ColorScheme::light), SelectionBlend::over);
    EXPECT_EQ(mirelo.selectionBlend(ColorScheme::dark), SelectionBlend::over);
    // Asked for light, Nord still answers as a dark theme, because its forced scheme comes before
    // the one passed in.
    EXPECT_EQ(ColorTheme::named(QStringLiteral("nord")).selectionBlend(ColorScheme::light), SelectionBlend::lighten);
    const ColorTheme &github = ColorTheme::named(QStringLiteral("github"));
    EXPECT_EQ(github.selectionBlend(ColorScheme::light), SelectionBlend::darken);
    EXPECT_EQ(github.selectionBlend(ColorScheme::dark), SelectionBlend::lighten);
}

TEST(ColorThemes, IslandsAndMireloSpellOutTheirPairs)
{
    const ColorTheme &islands = ColorTheme::islands();
    EXPECT_TRUE(islands.drawsGround);
    // Without variants nothing is derived here: each colour is given as a light and dark pair,
    // light first in dynamicColor().
    EXPECT_FALSE(islands.light || islands.dark);
    EXPECT_EQ(islands.code.selection, dynamicColor(0xA6D2FF, 0x214283));
    EXPECT_EQ(islands.chrome.accent, dynamicColor(0x2F5EB9, 0x71A1FE));
    // These are the same in light and dark, so they must not report that they adapt.
    for (const ThemeColor *same : {&islands.chrome.primary, &islands.chrome.onPrimary, &islands.chrome.onDanger,
                                   &islands.chrome.dangerFill, &islands.chrome.inputErrorBorder,
                                   &islands.code.removedRule, &islands.chrome.chips.action.background})
        EXPECT_FALSE(same->adapts());
    EXPECT_EQ(islands.code.plain, islands.code.punctuation);
    EXPECT_EQ(islands.chrome.chips.context, islands.chrome.chips.none);
    EXPECT_TRUE(islands.chrome.chips.context.dashed);

    const ColorTheme &mirelo = ColorTheme::mirelo();
    EXPECT_FALSE(mirelo.drawsGround);
    EXPECT_EQ(mirelo.chrome.ground, dynamicColor(0xF4F1EA, 0x14130F));
    EXPECT_EQ(mirelo.chrome.onDanger, ThemeColor::fixed(QColor(0xFB, 0xF9, 0xF4)));
    EXPECT_EQ(mirelo.code.number, mirelo.code.string);
    EXPECT_EQ(mirelo.code.plain, mirelo.chrome.ink);
    EXPECT_EQ(mirelo.chrome.chips.action.foreground, mirelo.chrome.raised);
    // Mirelo takes its selection from the application's highlight colour at 0.45 alpha and not
    // from a colour of its own, so the expected value is worked out from the palette too.
    QColor selection = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    selection.setAlphaF(0.45f);
    EXPECT_EQ(mirelo.code.selection, ThemeColor::fixed(selection));
}

TEST(ColorThemes, ResolvingFixesEveryColourAndKeepsDashes)
{
    const ColorTheme &github = ColorTheme::named(QStringLiteral("github"));
    // After resolving for dark, both sides of a pair hold the dark colour, so the scheme asked for
    // later makes no difference. The dashes are not colours and have to be carried over.
    const ColorTheme::Chrome dark = resolvedChrome(github.chrome, true);
    EXPECT_EQ(dark.ground, ThemeColor::fixed(github.chrome.ground.dark));
    EXPECT_TRUE(dark.chips.context.dashed);
    EXPECT_TRUE(dark.chips.none.dashed);
    EXPECT_FALSE(dark.chips.ok.dashed);
    EXPECT_EQ(dark.chips.ok.border, ThemeColor::fixed(github.chrome.chips.ok.border.dark));
    const ColorTheme::Code light = resolvedCode(github.code, false);
    EXPECT_EQ(light.ground, ThemeColor::fixed(QColor(0xff, 0xff, 0xff)));
    const ThemeColor plain = ThemeColor::fixed(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(inAppearance(plain, false), inAppearance(plain, true));
}

TEST_F(ThemeChoiceTest, FollowsTheStoredThemeAndNotifiesOnlyOnChange)
{
    ThemeChoice choice(&defaults);
    EXPECT_EQ(choice.theme().id, "islands");
    QSignalSpy changed(&choice, &ThemeChoice::changed);
    defaults.setValue(QStringLiteral("theme"), QStringLiteral("github"));
    EXPECT_EQ(choice.theme().id, "github");
    EXPECT_EQ(changed.count(), 1);
    // Storing the same value again, or a key that has nothing to do with the look, must not make
    // the views redraw.
    defaults.setValue(QStringLiteral("theme"), QStringLiteral("github"));
    defaults.setValue(QStringLiteral("panelShown"), false);
    EXPECT_EQ(changed.count(), 1);
    choice.setTheme(choice.theme());
    EXPECT_EQ(changed.count(), 1);
    // An unknown id shows the default theme but stays in the store, so the setting is not
    // overwritten just by being read.
    defaults.setValue(QStringLiteral("theme"), QStringLiteral("no-such-theme"));
    EXPECT_EQ(choice.theme().id, "islands");
    EXPECT_EQ(defaults.stringValue(QStringLiteral("theme")), "no-such-theme");
}

TEST_F(ThemeChoiceTest, AppearanceComesFromTheForcedSchemeThenTheSettingThenTheDesktop)
{
    ThemeChoice choice(&defaults);
    // Nothing is stored and no desktop scheme has been set yet, which gives light.
    EXPECT_EQ(choice.scheme(), ColorScheme::light);
    QSignalSpy changed(&choice, &ThemeChoice::changed);
    choice.setSystemScheme(ColorScheme::dark);
    EXPECT_EQ(choice.scheme(), ColorScheme::dark);
    EXPECT_EQ(choice.chrome().ground, QColor(0x26, 0x28, 0x2C));
    defaults.setValue(QStringLiteral("appearance"), QStringLiteral("light"));
    EXPECT_EQ(choice.scheme(), ColorScheme::light);
    EXPECT_EQ(choice.chrome().ground, QColor(0xE9, 0xEA, 0xEE));
    // Monokai is dark only, so it overrides the stored "light".
    defaults.setValue(QStringLiteral("theme"), QStringLiteral("monokai"));
    EXPECT_EQ(choice.scheme(), ColorScheme::dark);
    // One signal for each step that changed the outcome: the desktop's dark, the stored light,
    // then Monokai.
    EXPECT_EQ(changed.count(), 3);

    // "system" and an unknown word both leave the decision to the desktop; only a forced scheme
    // comes before the setting.
    EXPECT_EQ(effectiveScheme(std::nullopt, QStringLiteral("system"), ColorScheme::dark), ColorScheme::dark);
    EXPECT_EQ(effectiveScheme(std::nullopt, QStringLiteral("bogus"), ColorScheme::light), ColorScheme::light);
    EXPECT_EQ(effectiveScheme(ColorScheme::dark, QStringLiteral("light"), ColorScheme::light), ColorScheme::dark);
}

// Views and the application's palette follow the choice in use, also one installed after they were
// made, and then that choice's own changes; a choice no longer in use moves nothing.
TEST_F(ThemeChoiceTest, AChoiceInstalledAfterAViewWasMadeIsFollowedByIt)
{
    defaults.setValue(QStringLiteral("appearance"), QStringLiteral("light"));
    // A second file keeps the two choices independent. One starts light and the other dark, so a
    // view that follows the wrong one shows a different colour.
    UserDefaults laterDefaults{QDir::home().filePath(QStringLiteral("later.conf"))};
    laterDefaults.setValue(QStringLiteral("appearance"), QStringLiteral("dark"));
    ThemeChoice first(&defaults);
    ThemeChoice later(&laterDefaults);
    ThemeChoice::install(&first);
    // Kept by name, because QApplication::setStyle() deletes the style object that it replaces.
    const QString previousStyle = QApplication::style()->name();
    installKitLook();
    // The label is given which colour to use, as a pointer to member, and not the colour itself,
    // so it can look it up again in whichever choice is in use.
    ThemedLabel label(QStringLiteral("Disconnect GitHub?"), QFont(), &ChromeColors<QColor>::ink, false);
    Sheet sheet(nullptr);
    // Returns the parts that do not match, with the colour each one has, so that comparing with an
    // empty list names the culprit in the failure message.
    const auto drawnIn = [&](const ThemeChoice &choice) {
        QStringList wrong;
        if (label.palette().color(QPalette::WindowText) != choice.chrome().ink)
            wrong << QStringLiteral("label ") + label.palette().color(QPalette::WindowText).name();
        if (sheet.palette().color(QPalette::Window) != choice.chrome().surface)
            wrong << QStringLiteral("sheet ") + sheet.palette().color(QPalette::Window).name();
        if (sheet.palette().color(QPalette::ButtonText) != choice.chrome().ink)
            wrong << QStringLiteral("sheet's buttons ") + sheet.palette().color(QPalette::ButtonText).name();
        if (QApplication::palette().color(QPalette::Window) != paletteOf(choice.chrome()).color(QPalette::Window))
            wrong << QStringLiteral("application ") + QApplication::palette().color(QPalette::Window).name();
        return wrong;
    };
    // If both choices had the same ink, the checks below could not tell which one the label
    // follows.
    ASSERT_NE(first.chrome().ink, later.chrome().ink);
    EXPECT_EQ(drawnIn(first), QStringList());

    ThemeChoice::install(&later);
    EXPECT_EQ(drawnIn(later), QStringList()) << "once installed";
    laterDefaults.setValue(QStringLiteral("theme"), QStringLiteral("github"));
    laterDefaults.setValue(QStringLiteral("appearance"), QStringLiteral("light"));
    EXPECT_EQ(drawnIn(later), QStringList()) << "after the installed choice changed";
    // This changes the first choice, which is not installed now; the views must keep the colours
    // of the later one.
    defaults.setValue(QStringLiteral("theme"), QStringLiteral("nord"));
    EXPECT_EQ(drawnIn(later), QStringList()) << "after the choice no longer in use changed";

    // The first choice has since moved to Nord, so going back must bring its present colours and
    // not those it had when it was last in use.
    ThemeChoice::install(&first);
    EXPECT_EQ(drawnIn(first), QStringList()) << "back to the first";
    // The choices are locals, so none may stay installed past this test. The style and palette
    // belong to the application and would otherwise carry over into tests run later in this
    // process.
    ThemeChoice::install(nullptr);
    QApplication::setStyle(previousStyle);
    QApplication::setPalette(QApplication::style()->standardPalette());
}

TEST(SystemColorScheme, ReadsThePortalValueThroughItsVariants)
{
    EXPECT_EQ(colorSchemeFromPortal(QVariant(1u)), ColorScheme::dark);
    EXPECT_EQ(colorSchemeFromPortal(QVariant(2u)), ColorScheme::light);
    // No preference, and below it a value of the wrong type, both fall back to light.
    EXPECT_EQ(colorSchemeFromPortal(QVariant(0u)), ColorScheme::light);
    EXPECT_EQ(colorSchemeFromPortal(QVariant(QStringLiteral("dark"))), ColorScheme::light);
    // Two variants around the number, as the portal's Read answers; both have to be opened to
    // reach the 1.
    const QVariant wrapped = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
    EXPECT_EQ(colorSchemeFromPortal(wrapped), ColorScheme::dark);
}

TEST_F(ThemeChoiceTest, CategoryChipsFollowTheCurrentTheme)
{
    ThemeChoice choice(&defaults);
    ThemeChoice::install(&choice);
    const ChipStyles<QColor> &chips = choice.chrome().chips;
    EXPECT_EQ(chipStyle(ChangeCategory::businessBehavior), chips.business);
    EXPECT_EQ(chipStyle(DisplayCategory{DisplayCategory::Uncertain{}}), chips.uncertain);
    EXPECT_EQ(chipStyle(DisplayCategory{DisplayCategory::NotClassified{}}), chips.none);
    for (ChangeCategory category : {ChangeCategory::businessBehavior, ChangeCategory::otherBehavior,
                                    ChangeCategory::mechanicalOnly, ChangeCategory::mixed}) {
        // A corrected category keeps the background of the category it was corrected to; the
        // dashed border is what marks the correction.
        const ChipStyle corrected = chipStyle(DisplayCategory{DisplayCategory::Corrected{category}});
        EXPECT_TRUE(corrected.dashed);
        EXPECT_EQ(corrected.background, chipStyle(category).background);
    }
    defaults.setValue(QStringLiteral("theme"), QStringLiteral("mirelo"));
    // The installed choice is asked on each call, so the new theme shows without installing it
    // again.
    EXPECT_EQ(chipStyle(ChangeCategory::mixed).background, QColor(0xF0, 0xE9, 0xD8));
    ThemeChoice::install(nullptr);
}

TEST_F(ThemeChoiceTest, InlineCodeRunsTakeTheCodeFontOnTheStrip)
{
    ThemeChoice choice(&defaults);
    ThemeChoice::install(&choice);
    // As Qt's Markdown reader gives inline code: fixed-pitch runs, here one of them emphasised too.
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat plain;
    QTextCharFormat code;
    // Fixed pitch is the only mark of inline code here, so it is what the styling has to go by.
    code.setFontFixedPitch(true);
    QTextCharFormat emphasisedCode = code;
    emphasisedCode.setFontItalic(true);
    cursor.insertText(QStringLiteral("Run "), plain);
    cursor.insertText(QStringLiteral("make"), code);
    cursor.insertText(QStringLiteral(" then "), plain);
    cursor.insertText(QStringLiteral("go"), emphasisedCode);
    cursor.insertText(QStringLiteral(" and done"), plain);
    const QString before = document.toPlainText();
    QFont codeFont(QStringLiteral("DejaVu Sans Mono"));
    codeFont.setPixelSize(13);
    styleInlineCode(document, codeFont);
    EXPECT_EQ(document.toPlainText(), before);
    int codeRuns = 0;
    // Walks the fragments of the first block, the only one. Neighbouring runs differ in format, so
    // each inserted piece is a fragment of its own, five in all.
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        const QString text = it.fragment().text();
        if (text == "make" || text == "go") {
            ++codeRuns;
            EXPECT_EQ(format.background().color(), choice.chrome().strip);
            EXPECT_EQ(format.fontFamilies().toStringList().value(0), "DejaVu Sans Mono");
        } else {
            // No brush at all, not merely another colour: the strip must not spill over into the
            // plain text around the code.
            EXPECT_EQ(format.background().style(), Qt::NoBrush) << text.toStdString();
        }
        if (text == "go") {
            // The styling has to add to the format already there; replacing it would lose the
            // emphasis.
            EXPECT_TRUE(format.fontItalic());
        }
    }
    // Guards the loop above, whose checks on code would pass unnoticed if no fragment matched.
    EXPECT_EQ(codeRuns, 2);
    ThemeChoice::install(nullptr);
}

} // namespace
