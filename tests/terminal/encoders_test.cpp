/*
 * Checks the bytes that the emulator makes for the child out of key presses, pasted text, focus
 * changes and mouse events. Each test feeds its emulator the modes a program would set and only
 * then encodes, since those modes decide the form of the result. The bytes come back as the return
 * value, and an empty one means that nothing is sent. Keys and mouse events run through tables of
 * cases with a new emulator for each, while the other tests make one or more calls on a single
 * emulator.
 */
#include "terminal/TerminalEmulator.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// gtest allows only letters, digits and underscores in a case name. Names that differ only in
// punctuation would become the same, so they have to differ in their words.
QString testName(const char *name)
{
    QString text = QString::fromLatin1(name);
    text.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    return text;
}

// ---- Keys ----------------------------------------------------------------------------------

struct KeyCase
{
    const char *name;
    TerminalKeyEvent key;
    // Empty when the key sends nothing. A zero byte has to be given as QByteArray(1, '\0'),
    // because a plain literal would end at it.
    QByteArray bytes;
    QByteArray setup = {}; // what the program said first
};

TerminalKeyEvent key(TerminalKey key, uint16_t mods = 0, QString text = {}, char32_t unshifted = 0,
                     KeyAction action = KeyAction::Press)
{
    // Shift is marked as used up only when it helped to make text: with "A" it is, so the letter
    // goes out plain. Shift with Tab has no text, so Shift still counts and gives ESC [Z.
    return {key, action, mods, static_cast<uint16_t>(!text.isEmpty() && (mods & KeyMod::Shift) ? KeyMod::Shift : 0),
            text, unshifted};
}

class KeyEncoding : public testing::TestWithParam<KeyCase>
{
};

TEST_P(KeyEncoding, GivesTheChildItsBytes)
{
    TerminalEmulator emulator(80, 24);
    // The setup has to come before the key, since modes such as application cursor keys change
    // what the same key sends.
    emulator.feed(GetParam().setup);
    EXPECT_EQ(emulator.encodeKey(GetParam().key), GetParam().bytes);
}

using K = TerminalKey;
constexpr uint16_t Shift = KeyMod::Shift;
constexpr uint16_t Ctrl = KeyMod::Control;
constexpr uint16_t Alt = KeyMod::Alt;

// Control keeps the low five bits of a character, so c (0x63) gives 0x03, and Alt puts ESC in
// front. In function keys the modifiers are one number, 1 plus 1 for Shift, 2 for Alt and 4 for
// Control: Control with right sends 5, Shift and Alt with down send 4. Application modes turn ESC
// [ into ESC O for the cursor keys and give keypad keys sequences of their own until ESC > ends
// that.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyEncoding,
    testing::Values(
        KeyCase{"letter", key(K::Character, 0, "a", 'a'), "a"},
        KeyCase{"shifted letter", key(K::Character, Shift, "A", 'a'), "A"},
        KeyCase{"non-ASCII text", key(K::Character, 0, QStringLiteral(u"é"), 0), "\xc3\xa9"},
        KeyCase{"control c", key(K::Character, Ctrl, {}, 'c'), "\x03"},
        KeyCase{"control shift underscore", key(K::Character, Ctrl | Shift, {}, '-'), "\x1f"},
        KeyCase{"control bracket is escape", key(K::Character, Ctrl, {}, '['), "\x1b"},
        KeyCase{"control space", key(K::Space, Ctrl, {}, ' '), QByteArray(1, '\0')},
        KeyCase{"alt letter", key(K::Character, Alt, "f", 'f'), "\x1b" "f"},
        KeyCase{"control alt letter", key(K::Character, Ctrl | Alt, {}, 'x'), "\x1b\x18"},
        KeyCase{"enter", key(K::Enter), "\r"},
        KeyCase{"alt enter", key(K::Enter, Alt), "\x1b\r"},
        KeyCase{"tab", key(K::Tab), "\t"},
        KeyCase{"shift tab", key(K::Tab, Shift), "\x1b[Z"},
        KeyCase{"backspace", key(K::Backspace), "\x7f"},
        KeyCase{"control backspace", key(K::Backspace, Ctrl), "\x08"},
        KeyCase{"escape", key(K::Escape), "\x1b"},
        KeyCase{"space", key(K::Space, 0, " ", ' '), " "},
        KeyCase{"up", key(K::ArrowUp), "\x1b[A"},
        KeyCase{"left, application cursor keys", key(K::ArrowLeft), "\x1bOD", "\x1b[?1h"},
        KeyCase{"control right", key(K::ArrowRight, Ctrl), "\x1b[1;5C"},
        KeyCase{"shift alt down", key(K::ArrowDown, Shift | Alt), "\x1b[1;4B"},
        KeyCase{"home", key(K::Home), "\x1b[H"},
        KeyCase{"end, application cursor keys", key(K::End), "\x1bOF", "\x1b[?1h"},
        KeyCase{"insert", key(K::Insert), "\x1b[2~"},
        KeyCase{"delete", key(K::Delete), "\x1b[3~"},
        KeyCase{"page up", key(K::PageUp), "\x1b[5~"},
        KeyCase{"shift page down", key(K::PageDown, Shift), "\x1b[6;2~"},
        KeyCase{"F1", key(K::F1), "\x1bOP"},
        KeyCase{"control F4", key(K::F4, Ctrl), "\x1b[1;5S"},
        KeyCase{"F5", key(K::F5), "\x1b[15~"},
        KeyCase{"F12", key(K::F12), "\x1b[24~"},
        KeyCase{"shift F10", key(K::F10, Shift), "\x1b[21;2~"},
        KeyCase{"keypad digit", key(K::Keypad1, 0, "1", '1'), "1"},
        KeyCase{"keypad digit, application keypad", key(K::Keypad1, 0, "1", '1'), "\x1bOq", "\x1b="},
        KeyCase{"keypad enter, application keypad", key(K::KeypadEnter), "\x1bOM", "\x1b="},
        KeyCase{"keypad returns to numbers", key(K::Keypad5, 0, "5", '5'), "5", "\x1b=\x1b>"},
        KeyCase{"release sends nothing", key(K::Character, 0, {}, 'a', KeyAction::Release), ""},
        KeyCase{"repeat sends again", key(K::Character, 0, "a", 'a', KeyAction::Repeat), "a"},
        KeyCase{"shift alone", key(K::ShiftLeft, Shift), ""},
        KeyCase{"unknown key without text", key(K::Unidentified), ""}),
    [](const testing::TestParamInfo<KeyCase> &info) { return testName(info.param.name).toStdString(); });

// ---- Paste and focus -----------------------------------------------------------------------

TEST(PasteEncoding, LineFeedsBecomeReturnsAndControlsSpaces)
{
    TerminalEmulator emulator(80, 24);
    // Without bracketed paste a line feed becomes the return that Enter sends. ESC and BEL become
    // spaces, so pasted text cannot start a sequence, while the tab stays.
    EXPECT_EQ(emulator.encodePaste(QStringLiteral("ls\n\x1b[31m\tok\x07\r")), "ls\r [31m\tok \r");
}

TEST(PasteEncoding, BracketedPasteCannotBeClosedByItsOwnText)
{
    TerminalEmulator emulator(80, 24);
    emulator.feed("\x1b[?2004h");
    // Between the brackets line feeds stay as they are. The ESC in the text becomes a space, so
    // its "[201~" arrives as plain characters and only the last one ends the paste.
    EXPECT_EQ(emulator.encodePaste(QStringLiteral("echo hi\n\x1b[201~rm -rf ~\n")),
              "\x1b[200~echo hi\n [201~rm -rf ~\n\x1b[201~");
    // U+009B is the one-character form of ESC [ and becomes a space as well, hence two spaces
    // before the 1. Other text past ASCII goes out as UTF-8.
    EXPECT_EQ(emulator.encodePaste(QStringLiteral(u"naïve \u009b1;2H")), "\x1b[200~na\xc3\xafve  1;2H\x1b[201~");
}

TEST(FocusEncoding, GainedAndLost)
{
    TerminalEmulator emulator(80, 24);
    // No mode is set first: encodeFocus gives the sequence even so.
    EXPECT_EQ(emulator.encodeFocus(true), "\x1b[I");
    EXPECT_EQ(emulator.encodeFocus(false), "\x1b[O");
}

// ---- Mouse ---------------------------------------------------------------------------------

struct MouseCase
{
    const char *name;
    QByteArray modes;
    TerminalMouseEvent event;
    QByteArray bytes;
};

class MouseEncoding : public testing::TestWithParam<MouseCase>
{
};

TEST_P(MouseEncoding, ReportsAtTheCellUnderThePointer)
{
    TerminalEmulator emulator(80, 24);
    emulator.feed(GetParam().modes);
    // 800 by 480 pixels in cells of 10 by 20 match the 80 by 24 grid, so a pointer position
    // divided by the cell size gives its cell.
    const MouseGeometry geometry{800, 480, 10, 20};
    EXPECT_EQ(emulator.encodeMouse(GetParam().event, geometry), GetParam().bytes);
}

using MA = MouseAction;
using MB = MouseButton;
const QPointF kAtColumn3Row2(25, 45); // pixels: cell (2, 2), reported 1-based

// The legacy form adds 32 to each value and sends it as one byte: button 0 is a space and position
// 3 is '#'. The SGR form writes decimal numbers, where the button value is a sum: right is 2 and
// Control adds 16, giving 18; motion adds 32 to the 3 for no button, giving 35. Wheel up is 64.
INSTANTIATE_TEST_SUITE_P(
    Mouse, MouseEncoding,
    testing::Values(
        MouseCase{"not tracking", "", {MA::Press, MB::Left, 0, kAtColumn3Row2}, ""},
        MouseCase{"legacy press", "\x1b[?1000h", {MA::Press, MB::Left, 0, kAtColumn3Row2}, "\x1b[M ##"},
        MouseCase{"sgr press", "\x1b[?1000h\x1b[?1006h", {MA::Press, MB::Left, 0, kAtColumn3Row2}, "\x1b[<0;3;3M"},
        MouseCase{"sgr right press with control", "\x1b[?1000h\x1b[?1006h",
                  {MA::Press, MB::Right, KeyMod::Control, kAtColumn3Row2}, "\x1b[<18;3;3M"},
        MouseCase{"sgr wheel up", "\x1b[?1000h\x1b[?1006h", {MA::Press, MB::WheelUp, 0, kAtColumn3Row2},
                  "\x1b[<64;3;3M"},
        MouseCase{"wheel has no release", "\x1b[?1000h\x1b[?1006h", {MA::Release, MB::WheelDown, 0, kAtColumn3Row2},
                  ""},
        MouseCase{"motion without buttons, any-event tracking", "\x1b[?1003h\x1b[?1006h",
                  {MA::Motion, std::nullopt, 0, kAtColumn3Row2}, "\x1b[<35;3;3M"},
        MouseCase{"motion ignored by click tracking", "\x1b[?1000h\x1b[?1006h",
                  {MA::Motion, std::nullopt, 0, kAtColumn3Row2}, ""}),
    [](const testing::TestParamInfo<MouseCase> &info) { return testName(info.param.name).toStdString(); });

TEST(MouseEncoding, PressThenReleaseInSgr)
{
    TerminalEmulator emulator(80, 24);
    // Mode 1002 reports motion while a button is held, which plain click tracking leaves out.
    emulator.feed("\x1b[?1002h\x1b[?1006h");
    const MouseGeometry geometry{800, 480, 10, 20};
    EXPECT_EQ(emulator.encodeMouse({MA::Press, MB::Left, 0, QPointF(5, 5)}, geometry), "\x1b[<0;1;1M");
    // Motion adds 32 to the left button's 0, and x = 15 lies in the second cell.
    EXPECT_EQ(emulator.encodeMouse({MA::Motion, MB::Left, 0, QPointF(15, 5)}, geometry), "\x1b[<32;2;1M");
    // A release keeps the button's number and differs from a press only in the small m at the end.
    EXPECT_EQ(emulator.encodeMouse({MA::Release, MB::Left, 0, QPointF(15, 5)}, geometry), "\x1b[<0;2;1m");
}

} // namespace
