/*
 * Builds the list of colour themes and resolves their colours for a light or dark appearance. Two
 * themes set their colours one by one as light and dark pairs; the others are derived by
 * makeVariantTheme from string tables, with a light table, a dark table or both. Each theme lives
 * in a function-local static, so the pointers in all() and the references from named() stay valid
 * until the program ends. The functions at the end turn a theme's pairs into colours for one
 * appearance, walking the members through list macros so that colours and chips are handled alike.
 */
#include "ui/ColorTheme.h"
#include "ui/ThemeDerivation.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// The system's selected-text colour, made lighter so code under it stays legible.
ThemeColor systemSelection()
{
    // The palette is read when mireloColors() runs, which is once, inside the static of mirelo().
    // The theme therefore keeps the highlight colour of that moment, and the application's palette
    // has to be set up before the theme is first asked for.
    QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    highlight.setAlphaF(0.45f);
    // One colour goes in here instead of a light and dark pair, because the palette gives only the
    // colour in force at the moment.
    return ThemeColor::fixed(highlight);
}

// The colours of the two themes that spell out every colour themselves.
ColorTheme islandsColors()
{
    // Only the code and chrome colours are filled in here. The id, the name and drawsGround are
    // added by spelledOut(), and light and dark, which forcedScheme() tests, stay at their
    // defaults.
    ColorTheme theme;
    // The light value comes first and the dark one second throughout: this ground is 0xFFFFFF in
    // light and 0x191A1C in dark. Swapping the two compiles without complaint and exchanges the
    // appearances for that colour alone.
    theme.code.ground = dynamicColor(0xFFFFFF, 0x191A1C);
    theme.code.plain = dynamicColor(0x080808, 0xBCBEC4);
    theme.code.keyword = dynamicColor(0x0033B3, 0xCF8E6D);
    theme.code.type = dynamicColor(0x00627A, 0x56A8F5);
    theme.code.string = dynamicColor(0x067D17, 0x6AAB73);
    theme.code.number = dynamicColor(0x1750EB, 0x2AACB8);
    theme.code.comment = dynamicColor(0x8C8C8C, 0x7A7E85);
    // The same pair as plain, so punctuation looks like ordinary code in this theme; a change to
    // plain has to be repeated here to keep that.
    theme.code.punctuation = dynamicColor(0x080808, 0xBCBEC4);
    theme.code.lineNumber = dynamicColor(0x9FA2A8, 0x6F737A);
    // Opaque, unlike the selection of mirelo(). It works together with selectionBlend(), which
    // answers darken in light and lighten in dark for this theme; blend modes of those names keep
    // the darker or the lighter value of each channel, so dark text on a light ground, or the
    // reverse, still shows through.
    theme.code.selection = dynamicColor(0xA6D2FF, 0x214283);
    theme.code.added = dynamicColor(0xE2EFE2, 0x1E3324);
    theme.code.addedRule = dynamicColor(0x338555, 0x549159);
    theme.code.removed = dynamicColor(0xFFE5E5, 0x3A2224);
    // One value for both appearances, whereas addedRule above has a separate one for each.
    theme.code.removedRule = dynamicColor(0xC54E58, 0xC54E58);
    theme.code.empty = dynamicColor(0xF7F8F9, 0x1E1F22);
    theme.code.sign = dynamicColor(0x73767C, 0x868A91);
    theme.code.hunkHeader = dynamicColor(0x73767C, 0x868A91);
    theme.chrome.ground = dynamicColor(0xE9EAEE, 0x26282C);
    // Surface, sidebar and field repeat the pair of code.ground, so code and the areas around it
    // share one background. They are separate values, and changing one leaves a visible edge
    // against the others.
    theme.chrome.surface = dynamicColor(0xFFFFFF, 0x191A1C);
    // In dark this equals chrome.ground, 0x26282C, so there a raised area is not set apart by its
    // fill; in light it is white on 0xE9EAEE.
    theme.chrome.raised = dynamicColor(0xFFFFFF, 0x26282C);
    theme.chrome.rail = dynamicColor(0xF7F8F9, 0x212326);
    theme.chrome.sidebar = dynamicColor(0xFFFFFF, 0x191A1C);
    theme.chrome.sidebarBorder = dynamicColor(0xDDDFE4, 0x33353B);
    theme.chrome.hover = dynamicColor(0xEDEEF0, 0x232427);
    theme.chrome.controlBorder = dynamicColor(0xD1D3D9, 0x40434A);
    theme.chrome.field = dynamicColor(0xFFFFFF, 0x191A1C);
    // The counterpart of ink, which it has to contrast with: white against black in light,
    // 0x191A1C against 0xDFE1E5 in dark. Both flip between the appearances, so change them
    // together.
    theme.chrome.onInk = dynamicColor(0xFFFFFF, 0x191A1C);
    theme.chrome.dangerHover = dynamicColor(0xFFE5E5, 0x3F1E21);
    theme.chrome.hairline = dynamicColor(0xDDDFE4, 0x33353B);
    theme.chrome.hairlineSoft = dynamicColor(0xE9EAEE, 0x2B2D30);
    theme.chrome.control = dynamicColor(0xC3C5CB, 0x40434A);
    theme.chrome.ink = dynamicColor(0x000000, 0xDFE1E5);
    theme.chrome.ink2 = dynamicColor(0x4C4F56, 0xC3C5CB);
    theme.chrome.muted = dynamicColor(0x5F6269, 0x9FA2A8);
    theme.chrome.faint = dynamicColor(0x73767C, 0x8B8E94);
    // Rail, strip and note all use this pair; blockHeader shares only its light value and is
    // darker in dark, 0x1E1F22.
    theme.chrome.strip = dynamicColor(0xF7F8F9, 0x212326);
    theme.chrome.blockHeader = dynamicColor(0xF7F8F9, 0x1E1F22);
    theme.chrome.selection = dynamicColor(0xD0DFFE, 0x2A4371);
    theme.chrome.accent = dynamicColor(0x2F5EB9, 0x71A1FE);
    theme.chrome.note = dynamicColor(0xF7F8F9, 0x212326);
    theme.chrome.noteRule = dynamicColor(0xD1D3D9, 0x40434A);
    theme.chrome.confidenceOff = dynamicColor(0xD1D3D9, 0x40434A);
    // In light the two rules match those of the code group, but in dark they are brighter:
    // 0x6DB083 here against 0x549159 there. The groups are set independently, so a change in one
    // does not carry over to the other.
    theme.chrome.addedRule = dynamicColor(0x338555, 0x6DB083);
    theme.chrome.removedRule = dynamicColor(0xC54E58, 0xF57E84);
    theme.chrome.good = dynamicColor(0x2A6E47, 0x6DB083);
    theme.chrome.danger = dynamicColor(0xA4414A, 0xF57E84);
    theme.chrome.dangerBackground = dynamicColor(0xFFF6F5, 0x56272B);
    theme.chrome.dangerBorder = dynamicColor(0xFFC4C5, 0x80383E);
    theme.chrome.inputErrorBorder = dynamicColor(0xC54E58, 0xC54E58);
    theme.chrome.inputErrorBackground = dynamicColor(0xFFF6F5, 0x291416);
    theme.chrome.accentHover = dynamicColor(0x3871E1, 0x92B7FF);
    // The fill and onDanger below are the same in both appearances, as are primary and onPrimary.
    // White stays the text colour on them, unlike onInk, which turns dark in the dark appearance.
    theme.chrome.dangerFill = dynamicColor(0xC54E58, 0xC54E58);
    theme.chrome.onDanger = dynamicColor(0xFFFFFF, 0xFFFFFF);
    theme.chrome.avatar = dynamicColor(0x4C4F56, 0xC3C5CB);
    theme.chrome.primary = dynamicColor(0x3871E1, 0x3871E1);
    theme.chrome.onPrimary = dynamicColor(0xFFFFFF, 0xFFFFFF);
    theme.chrome.toolOn = dynamicColor(0xDDDFE4, 0x40434A);
    theme.chrome.info = dynamicColor(0xF7F8FF, 0x233558);
    theme.chrome.infoBorder = dynamicColor(0xBDD3FF, 0x2E4D89);
    // Chip values go by position: foreground, background, border, then whether the border is
    // dashed. In light, ok is 0x2A6E47 on 0xF5FAF3 with a solid border of 0xBBDBC2. The three
    // colours have the same type, so a swapped order is not caught when compiling.
    theme.chrome.chips.ok = {dynamicColor(0x2A6E47, 0x8EC39D), dynamicColor(0xF5FAF3, 0x192C20),
                                 dynamicColor(0xBBDBC2, 0x274B34), false};
    theme.chrome.chips.business = {dynamicColor(0x2F5EB9, 0x92B7FF), dynamicColor(0xF7F8FF, 0x1B283F),
                                 dynamicColor(0xBDD3FF, 0x2A4371), false};
    theme.chrome.chips.other = {dynamicColor(0x2A6C67, 0x8CC1BA), dynamicColor(0xF5F9F8, 0x182B2A),
                                 dynamicColor(0xB9D9D4, 0x244A46), false};
    theme.chrome.chips.mechanical = {dynamicColor(0x5F6269, 0xB5B7BD), dynamicColor(0xF7F8F9, 0x26282C),
                                 dynamicColor(0xD1D3D9, 0x40434A), false};
    theme.chrome.chips.mixed = {dynamicColor(0x875817, 0xECBC7B), dynamicColor(0xFFF6E9, 0x322517),
                                 dynamicColor(0xF4CD9A, 0x583E21), false};
    theme.chrome.chips.uncertain = {dynamicColor(0x6C4EBB, 0xBBACF9), dynamicColor(0xFAF6FE, 0x2B2245),
                                 dynamicColor(0xD6CDFB, 0x4A387B), false};
    // Context and none are the two dashed chips, and in this theme they have identical colours.
    // Mechanical has the same foreground, but a solid border and other background and border
    // values, so the border style helps to tell them apart.
    theme.chrome.chips.context = {dynamicColor(0x5F6269, 0xB5B7BD), dynamicColor(0xF7F8F9, 0x212326),
                                 dynamicColor(0xC3C5CB, 0x4C4F56), true};
    theme.chrome.chips.none = {dynamicColor(0x5F6269, 0xB5B7BD), dynamicColor(0xF7F8F9, 0x212326),
                                 dynamicColor(0xC3C5CB, 0x4C4F56), true};
    theme.chrome.chips.failed = {dynamicColor(0xA4414A, 0xFF9B9F), dynamicColor(0xFFF6F5, 0x3F1E21),
                                 dynamicColor(0xFFC4C5, 0x6D3136), false};
    // Background and border are the same colour, so the chip reads as one solid shape. It repeats
    // chrome.primary, 0x3871E1, and does not change between light and dark.
    theme.chrome.chips.action = {dynamicColor(0xFFFFFF, 0xFFFFFF), dynamicColor(0x3871E1, 0x3871E1),
                                 dynamicColor(0x3871E1, 0x3871E1), false};
    return theme;
}

// Sets the same members as islandsColors(), in the same order, with this theme's own palette. A
// colour added to the themes has to be set in both functions; one that is left out keeps its
// default value and nothing reports it.
ColorTheme mireloColors()
{
    ColorTheme theme;
    theme.code.ground = dynamicColor(0xFBF9F4, 0x191713);
    theme.code.plain = dynamicColor(0x171613, 0xEFEAE0);
    theme.code.keyword = dynamicColor(0x2E4A78, 0x8FB3E0);
    theme.code.type = dynamicColor(0x1F4B6E, 0x7FC3C9);
    // String and number share a pair in this theme, so the two cannot be told apart by colour; in
    // islandsColors() they differ.
    theme.code.string = dynamicColor(0x67501F, 0xD3B26A);
    theme.code.number = dynamicColor(0x67501F, 0xD3B26A);
    theme.code.comment = dynamicColor(0x6B6454, 0x8A8272);
    theme.code.punctuation = dynamicColor(0x55503F, 0xB0A996);
    theme.code.lineNumber = dynamicColor(0x6B6454, 0x8A8272);
    // Not a pair from this table but the translucent highlight of the system. selectionBlend()
    // recognises this theme and answers over for it, in light and in dark. Putting an opaque
    // colour here would hide text that the selection is painted on.
    theme.code.selection = systemSelection();
    theme.code.added = dynamicColor(0xE6EEE2, 0x1B251A);
    theme.code.addedRule = dynamicColor(0x3F6437, 0x6E9A63);
    theme.code.removed = dynamicColor(0xEFE6E4, 0x271C19);
    theme.code.removedRule = dynamicColor(0x6B4A48, 0xA87A72);
    // The dark value equals the dark code.ground, 0x191713, so these areas stand out in light
    // only, as 0xF0EDE5 on 0xFBF9F4.
    theme.code.empty = dynamicColor(0xF0EDE5, 0x191713);
    theme.code.sign = dynamicColor(0x55503F, 0xA9A190);
    theme.code.hunkHeader = dynamicColor(0x6B6454, 0xA39B8A);
    theme.chrome.ground = dynamicColor(0xF4F1EA, 0x14130F);
    // The same pair as code.ground. In dark, rail below has this value too, so only in light does
    // the rail differ from the surface.
    theme.chrome.surface = dynamicColor(0xFBF9F4, 0x191713);
    theme.chrome.raised = dynamicColor(0xFFFEFA, 0x1F1C17);
    theme.chrome.rail = dynamicColor(0xEFEBE1, 0x191713);
    theme.chrome.sidebar = dynamicColor(0xEAE5D8, 0x1F1C17);
    theme.chrome.sidebarBorder = dynamicColor(0xDAD3C3, 0x2E2A22);
    theme.chrome.hover = dynamicColor(0xF2EEE4, 0x221F19);
    theme.chrome.controlBorder = dynamicColor(0xC9C1AE, 0x3D3830);
    theme.chrome.field = dynamicColor(0xFFFFFF, 0x221F19);
    // Contrasts with ink, set below: 0xFBF9F4 against 0x171613 in light and 0x14130F against
    // 0xEFEAE0 in dark.
    theme.chrome.onInk = dynamicColor(0xFBF9F4, 0x14130F);
    theme.chrome.dangerHover = dynamicColor(0xF3E6E1, 0x2A1B17);
    theme.chrome.hairline = dynamicColor(0xDDD7C9, 0x2A261F);
    theme.chrome.hairlineSoft = dynamicColor(0xE7E1D3, 0x24211B);
    theme.chrome.control = dynamicColor(0xC1B8A3, 0x3D3830);
    theme.chrome.ink = dynamicColor(0x171613, 0xEFEAE0);
    theme.chrome.ink2 = dynamicColor(0x3A362E, 0xC6BFB2);
    theme.chrome.muted = dynamicColor(0x55503F, 0xA9A190);
    theme.chrome.faint = dynamicColor(0x6B6454, 0xA39B8A);
    theme.chrome.strip = dynamicColor(0xF0EDE5, 0x1F1C17);
    theme.chrome.blockHeader = dynamicColor(0xF7F4EC, 0x1C1A16);
    theme.chrome.selection = dynamicColor(0xDDD6C6, 0x332E25);
    // This pair comes back as inputErrorBorder and as the background and border of the action
    // chip. A new accent has to be entered in each of those places, since nothing links them.
    theme.chrome.accent = dynamicColor(0xB03A22, 0xE2674C);
    theme.chrome.note = dynamicColor(0xF0EDE5, 0x1F1C17);
    theme.chrome.noteRule = dynamicColor(0xC1B8A3, 0x3D3830);
    theme.chrome.confidenceOff = dynamicColor(0xD5CDBA, 0x3D3830);
    // Both rules equal those of the code group here, in light and in dark, and good repeats the
    // pair of addedRule. In islandsColors() the dark values of the two groups differ.
    theme.chrome.addedRule = dynamicColor(0x3F6437, 0x6E9A63);
    theme.chrome.removedRule = dynamicColor(0x6B4A48, 0xA87A72);
    theme.chrome.good = dynamicColor(0x3F6437, 0x6E9A63);
    theme.chrome.danger = dynamicColor(0x7A2E1B, 0xE0917D);
    theme.chrome.dangerBackground = dynamicColor(0xF3E3DE, 0x2A1B17);
    theme.chrome.dangerBorder = dynamicColor(0xDFC3B8, 0x4A2E26);
    theme.chrome.inputErrorBorder = dynamicColor(0xB03A22, 0xE2674C);
    theme.chrome.inputErrorBackground = dynamicColor(0xFDF6F3, 0x2A1B17);
    theme.chrome.accentHover = dynamicColor(0x8A2C19, 0xEC8A73);
    // In light the same as danger, but in dark much deeper, 0x8F3A24 instead of 0xE0917D. The text
    // colour onDanger stays pale in both appearances and would be hard to read on the lighter
    // tone.
    theme.chrome.dangerFill = dynamicColor(0x7A2E1B, 0x8F3A24);
    theme.chrome.onDanger = dynamicColor(0xFBF9F4, 0xFBF9F4);
    theme.chrome.avatar = dynamicColor(0x2C2923, 0xC6BFB2);
    // Primary repeats ink and onPrimary repeats onInk, so here the primary colours flip between
    // light and dark. In islandsColors() they are the same blue and white in both.
    theme.chrome.primary = dynamicColor(0x171613, 0xEFEAE0);
    theme.chrome.onPrimary = dynamicColor(0xFBF9F4, 0x14130F);
    theme.chrome.toolOn = dynamicColor(0xDDD6C6, 0x332E25);
    theme.chrome.info = dynamicColor(0xF0EDE5, 0x1F1C17);
    theme.chrome.infoBorder = dynamicColor(0xDDD7C9, 0x2A261F);
    // Foreground, background, border and dashed, as in islandsColors(). Each of these chips has
    // its own light and dark values, the action chip included.
    theme.chrome.chips.ok = {dynamicColor(0x2F5228, 0x9CC48F), dynamicColor(0xE6EEE2, 0x1B251A),
                                 dynamicColor(0xC3D5BC, 0x2F4A2A), false};
    theme.chrome.chips.business = {dynamicColor(0x1B3F5C, 0xA9C8E4), dynamicColor(0xE1E9F0, 0x1A2632),
                                 dynamicColor(0xBCCEDD, 0x2F4356), false};
    theme.chrome.chips.other = {dynamicColor(0x3B444E, 0xBEC6CE), dynamicColor(0xE7E9EB, 0x1E2226),
                                 dynamicColor(0xCBD0D4, 0x343A41), false};
    theme.chrome.chips.mechanical = {dynamicColor(0x55503F, 0xBDB5A3), dynamicColor(0xEDE9DF, 0x211E18),
                                 dynamicColor(0xD5CDBA, 0x3A352C), false};
    theme.chrome.chips.mixed = {dynamicColor(0x63480F, 0xDFC286), dynamicColor(0xF0E9D8, 0x292215),
                                 dynamicColor(0xDACDAB, 0x473A22), false};
    theme.chrome.chips.uncertain = {dynamicColor(0x4C3460, 0xC6AEDA), dynamicColor(0xEAE3F0, 0x241D2C),
                                 dynamicColor(0xD1C3DC, 0x3D3149), false};
    // Again context and none are the dashed chips, but here their colours differ slightly:
    // 0xEBE7DC against 0xF0EDE5 for the light background.
    theme.chrome.chips.context = {dynamicColor(0x55503F, 0xBDB5A3), dynamicColor(0xEBE7DC, 0x211E18),
                                 dynamicColor(0xCFC6B0, 0x3D3830), true};
    theme.chrome.chips.none = {dynamicColor(0x55503F, 0xA9A190), dynamicColor(0xF0EDE5, 0x1F1C17),
                                 dynamicColor(0xC1B8A3, 0x3D3830), true};
    theme.chrome.chips.failed = {dynamicColor(0x7A2E1B, 0xE0917D), dynamicColor(0xF3E3DE, 0x2A1B17),
                                 dynamicColor(0xDFC3B8, 0x4A2E26), false};
    theme.chrome.chips.action = {dynamicColor(0xFFFEFA, 0x1F1C17), dynamicColor(0xB03A22, 0xE2674C),
                                 dynamicColor(0xB03A22, 0xE2674C), false};
    return theme;
}
// The variants of the derived themes, with the colours of the published schemes they carry.

// One Dark Pro, dark
const ColorTheme::Variant &oneDarkProDark()
{
    // The strings fill the members of Variant by position, so leaving one out shifts all that
    // follow it, and the compiler cannot tell. They are in the forms hexColor() reads: six digits
    // are opaque, and eight end in the alpha, so "#00809b33" has an alpha of 0x33, or 51 / 255 =
    // 0.2. The variant is static, so the reference returned stays valid after the call.
    static const ColorTheme::Variant variant{QStringLiteral("#282c34"), QStringLiteral("#abb2bf"), QStringLiteral("#c678dd"), QStringLiteral("#e5c07b"), QStringLiteral("#98c379"), QStringLiteral("#d19a66"), QStringLiteral("#7f848e"), QStringLiteral("#abb2bf"), QStringLiteral("#495162"), QStringLiteral("#67769660"), QStringLiteral("#00809b33"), QStringLiteral("#109868"), QStringLiteral("#ff000033"), QStringLiteral("#9A353D"), QStringLiteral("#282c34"), QStringLiteral("#21252b"), QStringLiteral("#21252b"), QStringLiteral("#3e4452"), QStringLiteral("#1d1f23"), QStringLiteral("#61afef"), QStringLiteral("#e05561"), QStringLiteral("#8cc265"), QStringLiteral("#d18f52"), QStringLiteral("#4aa5f0"), QStringLiteral("#c162de"), QStringLiteral("#42b3c2")};
    return variant;
}

// GitHub, dark
const ColorTheme::Variant &gitHubDark()
{
    // Several entries differ in alpha: the ending 26 is 38 / 255, about 0.15, and 66 is 102 / 255
    // = 0.4. Dropping the last two digits would make such a colour opaque.
    static const ColorTheme::Variant variant{QStringLiteral("#0d1117"), QStringLiteral("#e6edf3"), QStringLiteral("#ff7b72"), QStringLiteral("#ffa657"), QStringLiteral("#a5d6ff"), QStringLiteral("#79c0ff"), QStringLiteral("#8b949e"), QStringLiteral("#e6edf3"), QStringLiteral("#6e7681"), QStringLiteral("#264F78"), QStringLiteral("#23863626"), QStringLiteral("#2ea04366"), QStringLiteral("#da363326"), QStringLiteral("#f8514966"), QStringLiteral("#0d1117"), QStringLiteral("#010409"), QStringLiteral("#161b22"), QStringLiteral("#30363d"), QStringLiteral("#0d1117"), QStringLiteral("#2f81f7"), QStringLiteral("#ff7b72"), QStringLiteral("#3fb950"), QStringLiteral("#d29922"), QStringLiteral("#58a6ff"), QStringLiteral("#bc8cff"), QStringLiteral("#39c5cf")};
    return variant;
}

// Dracula, dark
const ColorTheme::Variant &draculaDark()
{
    // Upper-case digits are as good as lower-case ones, because hexDigit() takes both. One green
    // appears here at three strengths: opaque, with the ending 80 at about 0.5, and with 20 at
    // about 0.13.
    static const ColorTheme::Variant variant{QStringLiteral("#282A36"), QStringLiteral("#F8F8F2"), QStringLiteral("#FF79C6"), QStringLiteral("#8BE9FD"), QStringLiteral("#F1FA8C"), QStringLiteral("#BD93F9"), QStringLiteral("#6272A4"), QStringLiteral("#F8F8F2"), QStringLiteral("#6272A4"), QStringLiteral("#BD93F995"), QStringLiteral("#50FA7B20"), QStringLiteral("#50FA7B80"), QStringLiteral("#FF555520"), QStringLiteral("#FF555580"), QStringLiteral("#282A36"), QStringLiteral("#21222C"), QStringLiteral("#191A21"), QStringLiteral("#191A21"), QStringLiteral("#282A36"), QStringLiteral("#BD93F9"), QStringLiteral("#FF5555"), QStringLiteral("#50FA7B"), QStringLiteral("#F1FA8C"), QStringLiteral("#BD93F9"), QStringLiteral("#FF79C6"), QStringLiteral("#8BE9FD")};
    return variant;
}

// Solarized, dark
const ColorTheme::Variant &solarizedDark()
{
    // The third to sixth strings are the same as in solarizedLight(), as are the last seven; a
    // correction to one of those shared accents belongs in both variants.
    static const ColorTheme::Variant variant{QStringLiteral("#002b36"), QStringLiteral("#839496"), QStringLiteral("#859900"), QStringLiteral("#b58900"), QStringLiteral("#2aa198"), QStringLiteral("#2aa198"), QStringLiteral("#586e75"), QStringLiteral("#839496"), QStringLiteral("#586e75"), QStringLiteral("#073642"), QStringLiteral("#85990033"), QStringLiteral("#859900"), QStringLiteral("#dc322f33"), QStringLiteral("#dc322f"), QStringLiteral("#073642"), QStringLiteral("#073642"), QStringLiteral("#073642"), QStringLiteral("#657b83"), QStringLiteral("#002b36"), QStringLiteral("#6c71c4"), QStringLiteral("#dc322f"), QStringLiteral("#859900"), QStringLiteral("#b58900"), QStringLiteral("#268bd2"), QStringLiteral("#d33682"), QStringLiteral("#2aa198")};
    return variant;
}

// Gruvbox, dark
const ColorTheme::Variant &gruvboxDark()
{
    // The translucent entries repeat an opaque one with 33 added, as "#b8bb2633" does "#b8bb26".
    // Each is a separate string, so a changed accent has to be changed in its translucent form
    // too.
    static const ColorTheme::Variant variant{QStringLiteral("#282828"), QStringLiteral("#ebdbb2"), QStringLiteral("#fb4934"), QStringLiteral("#fabd2f"), QStringLiteral("#b8bb26"), QStringLiteral("#d3869b"), QStringLiteral("#928374"), QStringLiteral("#ebdbb2"), QStringLiteral("#7c6f64"), QStringLiteral("#665c54"), QStringLiteral("#b8bb2633"), QStringLiteral("#b8bb26"), QStringLiteral("#fb493433"), QStringLiteral("#fb4934"), QStringLiteral("#3c3836"), QStringLiteral("#3c3836"), QStringLiteral("#3c3836"), QStringLiteral("#665c54"), QStringLiteral("#282828"), QStringLiteral("#83a598"), QStringLiteral("#fb4934"), QStringLiteral("#b8bb26"), QStringLiteral("#fabd2f"), QStringLiteral("#83a598"), QStringLiteral("#d3869b"), QStringLiteral("#8ec07c")};
    return variant;
}

// Nord, dark
const ColorTheme::Variant &nordDark()
{
    // A dark variant without a light partner, like One Dark Pro and Monokai. Its strongest
    // translucent entry ends in cc, which is 204 / 255 = 0.8.
    static const ColorTheme::Variant variant{QStringLiteral("#2e3440"), QStringLiteral("#d8dee9"), QStringLiteral("#81A1C1"), QStringLiteral("#8FBCBB"), QStringLiteral("#A3BE8C"), QStringLiteral("#B48EAD"), QStringLiteral("#616E88"), QStringLiteral("#81A1C1"), QStringLiteral("#4c566a"), QStringLiteral("#434c5ecc"), QStringLiteral("#81a1c133"), QStringLiteral("#a3be8c"), QStringLiteral("#bf616a4d"), QStringLiteral("#bf616a"), QStringLiteral("#2e3440"), QStringLiteral("#2e3440"), QStringLiteral("#2e3440"), QStringLiteral("#3b4252"), QStringLiteral("#3b4252"), QStringLiteral("#88c0d0"), QStringLiteral("#bf616a"), QStringLiteral("#a3be8c"), QStringLiteral("#ebcb8b"), QStringLiteral("#81a1c1"), QStringLiteral("#b48ead"), QStringLiteral("#88c0d0")};
    return variant;
}

// Catppuccin, dark
const ColorTheme::Variant &catppuccinDark()
{
    // One grey appears three times, twice opaque and once as "#9399b240", with an alpha of 64 /
    // 255, about 0.25. The light variant repeats its own grey in the same positions, with the
    // ending 4d, about 0.3.
    static const ColorTheme::Variant variant{QStringLiteral("#1e1e2e"), QStringLiteral("#cdd6f4"), QStringLiteral("#cba6f7"), QStringLiteral("#f9e2af"), QStringLiteral("#a6e3a1"), QStringLiteral("#fab387"), QStringLiteral("#9399b2"), QStringLiteral("#9399b2"), QStringLiteral("#7f849c"), QStringLiteral("#9399b240"), QStringLiteral("#a6e3a126"), QStringLiteral("#a6e3a1"), QStringLiteral("#f38ba826"), QStringLiteral("#f38ba8"), QStringLiteral("#11111b"), QStringLiteral("#181825"), QStringLiteral("#181825"), QStringLiteral("#585b70"), QStringLiteral("#313244"), QStringLiteral("#89b4fa"), QStringLiteral("#f38ba8"), QStringLiteral("#a6e3a1"), QStringLiteral("#f9e2af"), QStringLiteral("#89b4fa"), QStringLiteral("#f5c2e7"), QStringLiteral("#94e2d5")};
    return variant;
}

// Tokyo Night, dark
const ColorTheme::Variant &tokyoNightDark()
{
    static const ColorTheme::Variant variant{QStringLiteral("#1a1b26"), QStringLiteral("#a9b1d6"), QStringLiteral("#bb9af7"), QStringLiteral("#c0caf5"), QStringLiteral("#9ece6a"), QStringLiteral("#ff9e64"), QStringLiteral("#51597d"), QStringLiteral("#89ddff"), QStringLiteral("#363b54"), QStringLiteral("#515c7e4d"), QStringLiteral("#41a6b520"), QStringLiteral("#164846"), QStringLiteral("#db4b4b22"), QStringLiteral("#823c41"), QStringLiteral("#16161e"), QStringLiteral("#16161e"), QStringLiteral("#16161e"), QStringLiteral("#101014"), QStringLiteral("#14141b"), QStringLiteral("#6183bb"), QStringLiteral("#f7768e"), QStringLiteral("#73daca"), QStringLiteral("#e0af68"), QStringLiteral("#7aa2f7"), QStringLiteral("#bb9af7"), QStringLiteral("#7dcfff")};
    return variant;
}

// Monokai, dark
const ColorTheme::Variant &monokaiDark()
{
    // The translucent entries are stronger here than in most of the tables: 80 is 128 / 255, about
    // 0.5, and 70 is 112 / 255, about 0.44.
    static const ColorTheme::Variant variant{QStringLiteral("#272822"), QStringLiteral("#f8f8f2"), QStringLiteral("#F92672"), QStringLiteral("#A6E22E"), QStringLiteral("#E6DB74"), QStringLiteral("#AE81FF"), QStringLiteral("#88846f"), QStringLiteral("#f8f8f2"), QStringLiteral("#90908a"), QStringLiteral("#878b9180"), QStringLiteral("#4b661680"), QStringLiteral("#487E02"), QStringLiteral("#90274A70"), QStringLiteral("#F14C4C"), QStringLiteral("#1e1f1c"), QStringLiteral("#1e1f1c"), QStringLiteral("#1e1f1c"), QStringLiteral("#414339"), QStringLiteral("#414339"), QStringLiteral("#3794FF"), QStringLiteral("#C4265E"), QStringLiteral("#86B42B"), QStringLiteral("#B3B42B"), QStringLiteral("#6A7EC8"), QStringLiteral("#8C6BC8"), QStringLiteral("#56ADBC")};
    return variant;
}

// Night Owl, dark
const ColorTheme::Variant &nightOwlDark()
{
    static const ColorTheme::Variant variant{QStringLiteral("#011627"), QStringLiteral("#d6deeb"), QStringLiteral("#c792ea"), QStringLiteral("#ffcb8b"), QStringLiteral("#ecc48d"), QStringLiteral("#F78C6C"), QStringLiteral("#637777"), QStringLiteral("#d6deeb"), QStringLiteral("#4b6479"), QStringLiteral("#1d3b53"), QStringLiteral("#99b76d23"), QStringLiteral("#9CCC65"), QStringLiteral("#ef535033"), QStringLiteral("#EF5350"), QStringLiteral("#011627"), QStringLiteral("#011627"), QStringLiteral("#021320"), QStringLiteral("#5f7e97"), QStringLiteral("#0b253a"), QStringLiteral("#3794FF"), QStringLiteral("#EF5350"), QStringLiteral("#22da6e"), QStringLiteral("#c5e478"), QStringLiteral("#82AAFF"), QStringLiteral("#C792EA"), QStringLiteral("#21c7a8")};
    return variant;
}

// GitHub, light
const ColorTheme::Variant &gitHubLight()
{
    // The light partner of gitHubDark(). Position for position it fills the same members, so the
    // two can be compared string by string when one is changed.
    static const ColorTheme::Variant variant{QStringLiteral("#ffffff"), QStringLiteral("#1f2328"), QStringLiteral("#cf222e"), QStringLiteral("#953800"), QStringLiteral("#0a3069"), QStringLiteral("#0550ae"), QStringLiteral("#6e7781"), QStringLiteral("#1f2328"), QStringLiteral("#8c959f"), QStringLiteral("#ADD6FF"), QStringLiteral("#aceebb4d"), QStringLiteral("#4ac26b66"), QStringLiteral("#ffcecb4d"), QStringLiteral("#ff818266"), QStringLiteral("#ffffff"), QStringLiteral("#f6f8fa"), QStringLiteral("#ffffff"), QStringLiteral("#d0d7de"), QStringLiteral("#ffffff"), QStringLiteral("#0969da"), QStringLiteral("#cf222e"), QStringLiteral("#116329"), QStringLiteral("#4d2d00"), QStringLiteral("#0969da"), QStringLiteral("#8250df"), QStringLiteral("#1b7c83")};
    return variant;
}

// Dracula, light
const ColorTheme::Variant &draculaLight()
{
    static const ColorTheme::Variant variant{QStringLiteral("#FFFBEB"), QStringLiteral("#1F1F1F"), QStringLiteral("#A3144D"), QStringLiteral("#036A96"), QStringLiteral("#846E15"), QStringLiteral("#644AC9"), QStringLiteral("#6C664B"), QStringLiteral("#1F1F1F"), QStringLiteral("#6C664B"), QStringLiteral("#644AC975"), QStringLiteral("#14710A20"), QStringLiteral("#14710A80"), QStringLiteral("#CB3A2A20"), QStringLiteral("#CB3A2A80"), QStringLiteral("#FFFBEB"), QStringLiteral("#CECCC0"), QStringLiteral("#FFFBEB"), QStringLiteral("#BCBAB3"), QStringLiteral("#ECE9DF"), QStringLiteral("#644AC9"), QStringLiteral("#CB3A2A"), QStringLiteral("#14710A"), QStringLiteral("#846E15"), QStringLiteral("#644AC9"), QStringLiteral("#A3144D"), QStringLiteral("#036A96")};
    return variant;
}

// Solarized, light
const ColorTheme::Variant &solarizedLight()
{
    static const ColorTheme::Variant variant{QStringLiteral("#fdf6e3"), QStringLiteral("#657b83"), QStringLiteral("#859900"), QStringLiteral("#b58900"), QStringLiteral("#2aa198"), QStringLiteral("#2aa198"), QStringLiteral("#93a1a1"), QStringLiteral("#657b83"), QStringLiteral("#93a1a1"), QStringLiteral("#eee8d5"), QStringLiteral("#85990033"), QStringLiteral("#859900"), QStringLiteral("#dc322f33"), QStringLiteral("#dc322f"), QStringLiteral("#eee8d5"), QStringLiteral("#eee8d5"), QStringLiteral("#eee8d5"), QStringLiteral("#839496"), QStringLiteral("#fdf6e3"), QStringLiteral("#6c71c4"), QStringLiteral("#dc322f"), QStringLiteral("#859900"), QStringLiteral("#b58900"), QStringLiteral("#268bd2"), QStringLiteral("#d33682"), QStringLiteral("#2aa198")};
    return variant;
}

// Gruvbox, light
const ColorTheme::Variant &gruvboxLight()
{
    // Built like gruvboxDark(): two accents come back with the ending 33, which makes them one
    // fifth opaque.
    static const ColorTheme::Variant variant{QStringLiteral("#fbf1c7"), QStringLiteral("#3c3836"), QStringLiteral("#9d0006"), QStringLiteral("#b57614"), QStringLiteral("#79740e"), QStringLiteral("#8f3f71"), QStringLiteral("#928374"), QStringLiteral("#3c3836"), QStringLiteral("#a89984"), QStringLiteral("#bdae93"), QStringLiteral("#79740e33"), QStringLiteral("#79740e"), QStringLiteral("#9d000633"), QStringLiteral("#9d0006"), QStringLiteral("#ebdbb2"), QStringLiteral("#ebdbb2"), QStringLiteral("#ebdbb2"), QStringLiteral("#bdae93"), QStringLiteral("#fbf1c7"), QStringLiteral("#076678"), QStringLiteral("#9d0006"), QStringLiteral("#79740e"), QStringLiteral("#b57614"), QStringLiteral("#076678"), QStringLiteral("#8f3f71"), QStringLiteral("#427b58")};
    return variant;
}

// Catppuccin, light
const ColorTheme::Variant &catppuccinLight()
{
    static const ColorTheme::Variant variant{QStringLiteral("#eff1f5"), QStringLiteral("#4c4f69"), QStringLiteral("#8839ef"), QStringLiteral("#df8e1d"), QStringLiteral("#40a02b"), QStringLiteral("#fe640b"), QStringLiteral("#7c7f93"), QStringLiteral("#7c7f93"), QStringLiteral("#8c8fa1"), QStringLiteral("#7c7f934d"), QStringLiteral("#40a02b26"), QStringLiteral("#40a02b"), QStringLiteral("#d20f3926"), QStringLiteral("#d20f39"), QStringLiteral("#dce0e8"), QStringLiteral("#e6e9ef"), QStringLiteral("#e6e9ef"), QStringLiteral("#acb0be"), QStringLiteral("#ccd0da"), QStringLiteral("#1e66f5"), QStringLiteral("#d20f39"), QStringLiteral("#40a02b"), QStringLiteral("#df8e1d"), QStringLiteral("#1e66f5"), QStringLiteral("#ea76cb"), QStringLiteral("#179299")};
    return variant;
}

// Tokyo Night, light
const ColorTheme::Variant &tokyoNightLight()
{
    // The faintest entry, "#e8686812", has an alpha of 18 / 255, about 0.07; the dark variant has
    // 22, about 0.13, in that position.
    static const ColorTheme::Variant variant{QStringLiteral("#e6e7ed"), QStringLiteral("#343b59"), QStringLiteral("#65359d"), QStringLiteral("#343b58"), QStringLiteral("#385f0d"), QStringLiteral("#965027"), QStringLiteral("#888b94"), QStringLiteral("#006C86"), QStringLiteral("#9da0ab"), QStringLiteral("#acb0bf40"), QStringLiteral("#2d9c9120"), QStringLiteral("#71b6bd"), QStringLiteral("#e8686812"), QStringLiteral("#a8626a"), QStringLiteral("#d6d8df"), QStringLiteral("#d6d8df"), QStringLiteral("#d6d8df"), QStringLiteral("#c1c2c7"), QStringLiteral("#e6e7ed"), QStringLiteral("#2959aa"), QStringLiteral("#8c4351"), QStringLiteral("#33635c"), QStringLiteral("#8f5e15"), QStringLiteral("#2959aa"), QStringLiteral("#7b43ba"), QStringLiteral("#006c86")};
    return variant;
}

// Night Owl, light
const ColorTheme::Variant &nightOwlLight()
{
    static const ColorTheme::Variant variant{QStringLiteral("#FBFBFB"), QStringLiteral("#403f53"), QStringLiteral("#994cc3"), QStringLiteral("#111111"), QStringLiteral("#c96765"), QStringLiteral("#aa0982"), QStringLiteral("#939dbb"), QStringLiteral("#403f53"), QStringLiteral("#90A7B2"), QStringLiteral("#E0E0E0"), QStringLiteral("#9bb95533"), QStringLiteral("#49d0c5"), QStringLiteral("#ff000033"), QStringLiteral("#f76e6e"), QStringLiteral("#F0F0F0"), QStringLiteral("#F0F0F0"), QStringLiteral("#F0F0F0"), QStringLiteral("#d9d9d9"), QStringLiteral("#F0F0F0"), QStringLiteral("#006AB1"), QStringLiteral("#de3d3b"), QStringLiteral("#08916a"), QStringLiteral("#E0AF02"), QStringLiteral("#288ed7"), QStringLiteral("#d6438a"), QStringLiteral("#2AA298")};
    return variant;
}
// Runs the given colour function and adds what identifies the theme. Taking the function instead
// of a finished theme lets islands() and mirelo() share this step; each calls it once, from the
// initialiser of its static.
ColorTheme spelledOut(const QString &id, const QString &name, ColorTheme (*colors)(), bool drawsGround)
{
    ColorTheme theme = colors();
    theme.id = id;
    theme.name = name;
    theme.drawsGround = drawsGround;
    return theme;
}

// Makes the derived themes and lists them after the two that spell out their colours. The result
// holds plain pointers, which is sound because every object they point to is static; a theme built
// as an ordinary local would leave a dangling pointer. A new theme needs both a static and an
// entry in the returned list, or named() cannot find it.
std::vector<const ColorTheme *> buildAll()
{
    // Function-local statics: each theme is built once, on first use, safely across threads.
    static const ColorTheme oneDarkPro =
        makeVariantTheme(QStringLiteral("one-dark-pro"), QStringLiteral("One Dark Pro"), std::nullopt, oneDarkProDark());
    // The light variant is the third argument and the dark one the fourth. Themes that exist only
    // in dark pass std::nullopt for the light one, as One Dark Pro does above.
    static const ColorTheme github =
        makeVariantTheme(QStringLiteral("github"), QStringLiteral("GitHub"), gitHubLight(), gitHubDark());
    static const ColorTheme dracula =
        makeVariantTheme(QStringLiteral("dracula"), QStringLiteral("Dracula"), draculaLight(), draculaDark());
    static const ColorTheme solarized =
        makeVariantTheme(QStringLiteral("solarized"), QStringLiteral("Solarized"), solarizedLight(), solarizedDark());
    static const ColorTheme gruvbox =
        makeVariantTheme(QStringLiteral("gruvbox"), QStringLiteral("Gruvbox"), gruvboxLight(), gruvboxDark());
    static const ColorTheme nord = makeVariantTheme(QStringLiteral("nord"), QStringLiteral("Nord"), std::nullopt, nordDark());
    static const ColorTheme catppuccin =
        makeVariantTheme(QStringLiteral("catppuccin"), QStringLiteral("Catppuccin"), catppuccinLight(), catppuccinDark());
    static const ColorTheme tokyoNight =
        makeVariantTheme(QStringLiteral("tokyo-night"), QStringLiteral("Tokyo Night"), tokyoNightLight(), tokyoNightDark());
    static const ColorTheme monokai =
        makeVariantTheme(QStringLiteral("monokai"), QStringLiteral("Monokai"), std::nullopt, monokaiDark());
    static const ColorTheme nightOwl =
        makeVariantTheme(QStringLiteral("night-owl"), QStringLiteral("Night Owl"), nightOwlLight(), nightOwlDark());
    // The first two entries are the very objects that islands() and mirelo() return, not copies,
    // so comparing addresses works for them. The order here is the order in which callers of all()
    // see the themes.
    return {&ColorTheme::islands(), &ColorTheme::mirelo(), &oneDarkPro, &github,     &dracula, &solarized,
            &gruvbox,               &nord,                 &catppuccin, &tokyoNight, &monokai, &nightOwl};
}

} // namespace

// The numbers are 0xRRGGBB without alpha, and QColor::fromRgb ignores the top byte and makes the
// colour opaque. So 0xA6D2FF becomes red 166, green 210, blue 255, alpha 255, not a transparent
// colour.
ThemeColor dynamicColor(quint32 light, quint32 dark)
{
    return {QColor::fromRgb(light), QColor::fromRgb(dark)};
}

const std::vector<const ColorTheme *> &ColorTheme::all()
{
    // Initialised on the first call, which builds all the themes at once. Nothing that buildAll()
    // reaches may call all() or named() with an id, because entering this initialiser again while
    // it runs is undefined behaviour; islands() and mirelo() have statics of their own and can be
    // used there.
    static const std::vector<const ColorTheme *> themes = buildAll();
    return themes;
}

const ColorTheme &ColorTheme::islands()
{
    // The last argument is drawsGround, true here and false for mirelo(). This is also the theme
    // that named() falls back to, so it must not depend on the list in all().
    static const ColorTheme theme = spelledOut(QStringLiteral("islands"), QStringLiteral("Islands"), islandsColors, true);
    return theme;
}

const ColorTheme &ColorTheme::mirelo()
{
    // selectionBlend() compares ids with this theme, so the id must stay unique among the themes.
    static const ColorTheme theme = spelledOut(QStringLiteral("mirelo"), QStringLiteral("Mirelo"), mireloColors, false);
    return theme;
}

// Finds a theme by id and falls back to islands() when there is none, so the caller always gets a
// usable theme, even for a stored id that no longer exists. The comparison is exact: "nord" finds
// Nord, while "Nord" gives islands().
const ColorTheme &ColorTheme::named(const std::optional<QString> &id)
{
    // Without an id the list is not touched, so the derived themes are not built just to return
    // the default.
    if (id) {
        for (const ColorTheme *theme : all()) {
            // The first match wins, so a second theme with the same id would never be returned.
            if (theme->id == *id)
                return *theme;
        }
    }
    return islands();
}

// Tells which appearance a theme is limited to. A theme with only a dark variant gives dark, one
// with only a light variant gives light. With both, or with neither, as in the themes that spell
// out their colours, there is no limit and the caller's scheme stands.
std::optional<ColorScheme> ColorTheme::forcedScheme() const
{
    if (dark && !light)
        return ColorScheme::dark;
    if (light && !dark)
        return ColorScheme::light;
    return std::nullopt;
}

// Chooses how the selection colour is combined with what it covers. The theme's own limit goes
// before the scheme passed in: a dark-only theme gets lighten even when the caller asks for light.
SelectionBlend ColorTheme::selectionBlend(ColorScheme scheme) const
{
    // Compared by id and not by address, so a copy of the theme is recognised too. This comes
    // before the scheme is looked at, because the translucent system highlight is used in both
    // appearances.
    if (id == mirelo().id)
        return SelectionBlend::over;
    return forcedScheme().value_or(scheme) == ColorScheme::dark ? SelectionBlend::lighten : SelectionBlend::darken;
}

// Lets callers that know the appearance as a bool use ThemeColor::in, which takes a ColorScheme.
QColor inAppearance(const ThemeColor &color, bool dark)
{
    return color.in(dark ? ColorScheme::dark : ColorScheme::light);
}

// Returns the colours with one appearance settled. Each pair is reduced to the picked colour and
// wrapped again as a ThemeColor, so the result fits wherever a ColorTheme::Code is expected but no
// longer contains the value of the other appearance.
ColorTheme::Code resolvedCode(const ColorTheme::Code &code, bool dark)
{
    ColorTheme::Code fixed;
// MIRELO_CODE_COLORS applies this to each name in its list; for ground it becomes fixed.ground =
// ThemeColor::fixed(inAppearance(code.ground, dark)). A colour added to that list is covered here
// without further work, while one declared outside it would keep its default. The semicolon is
// part of the macro, so the use below needs none.
#define MIRELO_FIX(name) fixed.name = ThemeColor::fixed(inAppearance(code.name, dark));
    MIRELO_CODE_COLORS(MIRELO_FIX)
#undef MIRELO_FIX
    return fixed;
}

// Does for the chrome colours what resolvedCode() does for code. The chips take a second macro,
// because each is a group of three colours and a flag and not a single ThemeColor.
ColorTheme::Chrome resolvedChrome(const ColorTheme::Chrome &chrome, bool dark)
{
    ColorTheme::Chrome fixed;
// The name is defined anew because the body now reads from chrome; the #undef after each use keeps
// the two definitions from clashing.
#define MIRELO_FIX(name) fixed.name = ThemeColor::fixed(inAppearance(chrome.name, dark));
    MIRELO_CHROME_COLORS(MIRELO_FIX)
#undef MIRELO_FIX
#define MIRELO_FIX_CHIP(name)                                                                              \
    fixed.chips.name = {ThemeColor::fixed(inAppearance(chrome.chips.name.foreground, dark)),               \
                        ThemeColor::fixed(inAppearance(chrome.chips.name.background, dark)),               \
                        ThemeColor::fixed(inAppearance(chrome.chips.name.border, dark)), chrome.chips.name.dashed};
    MIRELO_CHIP_STYLES(MIRELO_FIX_CHIP)
#undef MIRELO_FIX_CHIP
    return fixed;
}

// Picks plain QColors for one scheme, for code that has no use for pairs. The scheme is used as
// given: this function sees only the colours, not the theme, so forcedScheme() has no part in the
// choice.
CodeColors<QColor> codeIn(const ColorTheme::Code &code, ColorScheme scheme)
{
    CodeColors<QColor> colors;
// Works like MIRELO_FIX but assigns the QColor directly. Source and result must both have a member
// for each name in the list, otherwise the expansion does not compile.
#define MIRELO_PICK(name) colors.name = code.name.in(scheme);
    MIRELO_CODE_COLORS(MIRELO_PICK)
#undef MIRELO_PICK
    return colors;
}

// The chrome counterpart of codeIn(), with the chips filled by their own macro.
ChromeColors<QColor> chromeIn(const ColorTheme::Chrome &chrome, ColorScheme scheme)
{
    ChromeColors<QColor> colors;
#define MIRELO_PICK(name) colors.name = chrome.name.in(scheme);
    // Fills the single colours first; the chips follow in the order foreground, background,
    // border. The dashed flag does not depend on the scheme and is passed on unchanged.
    MIRELO_CHROME_COLORS(MIRELO_PICK)
#undef MIRELO_PICK
#define MIRELO_PICK_CHIP(name)                                                                               \
    colors.chips.name = {chrome.chips.name.foreground.in(scheme), chrome.chips.name.background.in(scheme),   \
                         chrome.chips.name.border.in(scheme), chrome.chips.name.dashed};
    MIRELO_CHIP_STYLES(MIRELO_PICK_CHIP)
#undef MIRELO_PICK_CHIP
    return colors;
}
