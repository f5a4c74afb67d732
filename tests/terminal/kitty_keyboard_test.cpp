// Keys for programs that turned on the kitty keyboard protocol's enhancements: what each flag
// changes, and that a terminal without them sends what it always sent.
#include "terminal/TerminalEmulator.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using K = TerminalKey;
using A = KeyAction;
// The reports below carry modifiers as 1 plus a sum: shift 1, alt 2, ctrl 4, super 8, caps lock
// 64, num lock 128. Ctrl with alt therefore reads 7, and num lock alone 129.
constexpr uint16_t KShift = KeyMod::Shift;
constexpr uint16_t KCtrl = KeyMod::Control;
constexpr uint16_t KAlt = KeyMod::Alt;
constexpr uint16_t Super = KeyMod::Super;
constexpr uint16_t Caps = KeyMod::CapsLock;
constexpr uint16_t Num = KeyMod::NumLock;

// As the view fills it: shift is consumed by the text it changed.
TerminalKeyEvent kittyKey(TerminalKey key, uint16_t mods = 0, QString text = {}, char32_t unshifted = 0, A action = A::Press)
{
    // Shift counts as consumed only when it is held and there is text: shift with "A" passes
    // KShift, shift with Enter passes 0. The conditional yields an int, which the braces would
    // refuse to narrow without the cast.
    return {key, action, mods, static_cast<uint16_t>(!text.isEmpty() && (mods & KShift) ? KShift : 0), text, unshifted};
}

// One row of the table: a key pressed under a set of flags, and the exact bytes that must come
// out.
struct KittyCase
{
    // Also becomes the test's name, so two rows must still differ once spaces and punctuation have
    // turned into underscores.
    const char *name;
    // The enhancement bits, joined with |, as the program on the terminal would push them.
    uint32_t flags;
    TerminalKeyEvent key;
    // Empty means that the key sends nothing at all, as a release does when event types were not
    // asked for.
    QByteArray bytes;
};

class KittyKeys : public testing::TestWithParam<KittyCase>
{
};

// Each row gets a new emulator, so its flags are the only entry on the stack and nothing carries
// over from another row.
TEST_P(KittyKeys, EncodeByTheFlagsOnTop)
{
    TerminalEmulator emulator(80, 24);
    // CSI > flags u pushes an entry, with the flags in decimal: Disambiguate with Alternates is 1
    // + 4, so the emulator is fed ESC [>5u.
    emulator.feed("\x1b[>" + QByteArray::number(GetParam().flags) + 'u');
    EXPECT_EQ(emulator.encodeKey(GetParam().key), GetParam().bytes);
}

// Each flag is one bit, so rows can combine them freely, and the sum is what goes over the wire.
constexpr uint32_t Disambiguate = 1;
// On its own this leaves presses in their legacy form, so ctrl c still sends 0x03, while a release
// has no legacy form and becomes CSI u.
constexpr uint32_t Events = 2;
// Only extends keys that are already reported as escape codes: with this flag alone, shift a still
// types "A".
constexpr uint32_t Alternates = 4;
// Covers enter, tab and backspace too, which Disambiguate leaves as single bytes when no modifier
// is held.
constexpr uint32_t AllKeys = 8;
// Takes effect only together with AllKeys; the last row of the table shows that alone it leaves
// "a" as it is.
constexpr uint32_t Text = 16;

// A full report reads CSI key:shifted ; modifiers:event ; text u, and parts that say nothing are
// left out. Under AllKeys | Text, shift a gives 97 for the unshifted "a", 2 for shift and 65 for
// the text "A". Without modifiers the middle field stays empty but keeps its semicolons, as in
// 233;;233, so the text is not read as modifiers. Event 2 is a repeat and 3 a release; as the
// event follows the modifiers, these are then written even when none is held, as 1:3.
INSTANTIATE_TEST_SUITE_P(
    Flags, KittyKeys,
    testing::Values(
        // Disambiguate: escape, and keys with ctrl, alt or super, become CSI u.
        KittyCase{"escape", Disambiguate, kittyKey(K::Escape), "\x1b[27u"},
        KittyCase{"ctrl c", Disambiguate, kittyKey(K::Character, KCtrl, {}, 'c'), "\x1b[99;5u"},
        KittyCase{"alt f", Disambiguate, kittyKey(K::Character, KAlt, "f", 'f'), "\x1b[102;3u"},
        KittyCase{"ctrl alt x", Disambiguate, kittyKey(K::Character, KCtrl | KAlt, {}, 'x'), "\x1b[120;7u"},
        KittyCase{"shift alt a names the small letter", Disambiguate, kittyKey(K::Character, KShift | KAlt, "A", 'a'), "\x1b[97;4u"},
        KittyCase{"super s", Disambiguate, kittyKey(K::Character, Super, "s", 's'), "\x1b[115;9u"},
        KittyCase{"ctrl space", Disambiguate, kittyKey(K::Space, KCtrl, {}, ' '), "\x1b[32;5u"},
        KittyCase{"plain text stays text", Disambiguate, kittyKey(K::Character, 0, "a", 'a'), "a"},
        KittyCase{"shifted text stays text", Disambiguate, kittyKey(K::Character, KShift, "A", 'a'), "A"},
        KittyCase{"caps lock text stays text", Disambiguate, kittyKey(K::Character, Caps, "A", 'a'), "A"},
        KittyCase{"locks are not reported for text keys", Disambiguate, kittyKey(K::Character, KCtrl | Caps | Num, {}, 'c'), "\x1b[99;5u"},
        KittyCase{"locks are reported for functional keys", Disambiguate, kittyKey(K::ArrowUp, Num), "\x1b[1;129A"},
        KittyCase{"enter stays a return", Disambiguate, kittyKey(K::Enter), "\r"},
        KittyCase{"tab stays a tab", Disambiguate, kittyKey(K::Tab), "\t"},
        KittyCase{"backspace stays a delete", Disambiguate, kittyKey(K::Backspace), "\x7f"},
        KittyCase{"shift enter", Disambiguate, kittyKey(K::Enter, KShift), "\x1b[13;2u"},
        KittyCase{"shift tab", Disambiguate, kittyKey(K::Tab, KShift), "\x1b[9;2u"},
        KittyCase{"ctrl shift tab", Disambiguate, kittyKey(K::Tab, KCtrl | KShift), "\x1b[9;6u"},
        KittyCase{"alt backspace", Disambiguate, kittyKey(K::Backspace, KAlt), "\x1b[127;3u"},
        KittyCase{"up", Disambiguate, kittyKey(K::ArrowUp), "\x1b[A"},
        KittyCase{"ctrl left", Disambiguate, kittyKey(K::ArrowLeft, KCtrl), "\x1b[1;5D"},
        KittyCase{"home and end", Disambiguate, kittyKey(K::End, KShift), "\x1b[1;2F"},
        KittyCase{"F1", Disambiguate, kittyKey(K::F1), "\x1b[P"},
        KittyCase{"F3 is never CSI R", Disambiguate, kittyKey(K::F3), "\x1b[13~"},
        KittyCase{"ctrl F5", Disambiguate, kittyKey(K::F5, KCtrl), "\x1b[15;5~"},
        KittyCase{"F13", Disambiguate, kittyKey(K::F13), "\x1b[57376u"},
        KittyCase{"delete", Disambiguate, kittyKey(K::Delete), "\x1b[3~"},
        KittyCase{"keypad enter", Disambiguate, kittyKey(K::KeypadEnter), "\x1b[57414u"},
        KittyCase{"keypad digit types", Disambiguate, kittyKey(K::Keypad1, 0, "1", '1'), "1"},
        KittyCase{"ctrl keypad digit", Disambiguate, kittyKey(K::Keypad1, KCtrl, {}, '1'), "\x1b[57400;5u"},
        KittyCase{"modifier keys alone send nothing", Disambiguate, kittyKey(K::ShiftLeft, KShift), ""},
        KittyCase{"release without event types sends nothing", Disambiguate, kittyKey(K::Escape, 0, {}, 0, A::Release), ""},
        KittyCase{"repeat without event types is a press", Disambiguate, kittyKey(K::Escape, 0, {}, 0, A::Repeat), "\x1b[27u"},
        // Event types: repeats and releases carry their kind; presses are unchanged.
        KittyCase{"escape press keeps its byte", Events, kittyKey(K::Escape), "\x1b"},
        KittyCase{"escape release", Events, kittyKey(K::Escape, 0, {}, 0, A::Release), "\x1b[27;1:3u"},
        KittyCase{"text repeats as text", Events, kittyKey(K::Character, 0, "a", 'a', A::Repeat), "a"},
        KittyCase{"letter release", Events, kittyKey(K::Character, 0, {}, 'a', A::Release), "\x1b[97;1:3u"},
        KittyCase{"ctrl c repeat", Events | Disambiguate, kittyKey(K::Character, KCtrl, {}, 'c', A::Repeat), "\x1b[99;5:2u"},
        KittyCase{"arrow repeat", Events | Disambiguate, kittyKey(K::ArrowDown, 0, {}, 0, A::Repeat), "\x1b[1;1:2B"},
        KittyCase{"page up release", Events, kittyKey(K::PageUp, KShift, {}, 0, A::Release), "\x1b[5;2:3~"},
        KittyCase{"enter has no release", Events, kittyKey(K::Enter, 0, {}, 0, A::Release), ""},
        KittyCase{"ctrl c press keeps its byte", Events, kittyKey(K::Character, KCtrl, {}, 'c'), "\x03"},
        // Alternate keys: the shifted key after the key, when shift is held.
        KittyCase{"shifted key", Disambiguate | Alternates, kittyKey(K::Character, KCtrl | KShift, {}, 'a'), "\x1b[97:65;6u"},
        KittyCase{"shifted punctuation", Disambiguate | Alternates, kittyKey(K::Character, KAlt | KShift, "+", '='), "\x1b[61:43;4u"},
        KittyCase{"no shifted key without shift", Disambiguate | Alternates, kittyKey(K::Character, KCtrl, {}, 'a'), "\x1b[97;5u"},
        KittyCase{"alternates alone leave text", Alternates, kittyKey(K::Character, KShift, "A", 'a'), "A"},
        // All keys as escape codes, with the text they type when asked.
        KittyCase{"plain letter", AllKeys, kittyKey(K::Character, 0, "a", 'a'), "\x1b[97u"},
        KittyCase{"shifted letter", AllKeys, kittyKey(K::Character, KShift, "A", 'a'), "\x1b[97;2u"},
        KittyCase{"caps lock reported", AllKeys, kittyKey(K::Character, Caps, "A", 'a'), "\x1b[97;65u"},
        KittyCase{"bare enter", AllKeys, kittyKey(K::Enter), "\x1b[13u"},
        KittyCase{"bare tab", AllKeys, kittyKey(K::Tab), "\x1b[9u"},
        KittyCase{"bare backspace", AllKeys, kittyKey(K::Backspace), "\x1b[127u"},
        KittyCase{"enter release", AllKeys | Events, kittyKey(K::Enter, 0, {}, 0, A::Release), "\x1b[13;1:3u"},
        KittyCase{"left shift press", AllKeys, kittyKey(K::ShiftLeft), "\x1b[57441;2u"},
        KittyCase{"right control release", AllKeys | Events, kittyKey(K::ControlRight, KCtrl, {}, 0, A::Release), "\x1b[57448;1:3u"},
        KittyCase{"caps lock key", AllKeys, kittyKey(K::CapsLock), "\x1b[57358;65u"},
        KittyCase{"keypad digit", AllKeys, kittyKey(K::Keypad7, Num, "7", '7'), "\x1b[57406;129u"},
        KittyCase{"letter with its text", AllKeys | Text, kittyKey(K::Character, KShift, "A", 'a'), "\x1b[97;2;65u"},
        KittyCase{"text without modifiers", AllKeys | Text, kittyKey(K::Character, 0, QStringLiteral(u"é"), 0x00e9), "\x1b[233;;233u"},
        KittyCase{"text of an unknown key", AllKeys | Text, kittyKey(K::Character, 0, QStringLiteral(u"ü"), 0), "\x1b[0;;252u"},
        KittyCase{"several code points", AllKeys | Text, kittyKey(K::Character, 0, QStringLiteral(u"e\u0301"), 'e'), "\x1b[101;;101:769u"},
        KittyCase{"no text on release", AllKeys | Text | Events, kittyKey(K::Character, 0, {}, 'a', A::Release), "\x1b[97;1:3u"},
        KittyCase{"text alone is not enough", Text, kittyKey(K::Character, 0, "a", 'a'), "a"}),
    [](const testing::TestParamInfo<KittyCase> &info) {
        // GoogleTest accepts only ASCII letters, digits and underscores here and rejects
        // duplicates, so "ctrl c" becomes "ctrl_c".
        QString text = QString::fromLatin1(info.param.name);
        text.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return text.toStdString();
    });

TEST(KittyKeyboardStack, PoppingTheLastEntryGoesBackToLegacyKeys)
{
    TerminalEmulator emulator(80, 24);
    // Two entries: flag 1 below, flag 8 on top.
    emulator.feed("\x1b[>1u\x1b[>8u");
    // Only the top entry counts. Under the 1 below it, this key would send plain "a".
    EXPECT_EQ(emulator.encodeKey(kittyKey(K::Character, 0, "a", 'a')), "\x1b[97u");
    // Without a number, CSI < u pops a single entry, which uncovers the 1.
    emulator.feed("\x1b[<u");
    EXPECT_EQ(emulator.encodeKey(kittyKey(K::Escape)), "\x1b[27u");
    emulator.feed("\x1b[<u");
    // With the stack empty, escape is its bare byte again.
    EXPECT_EQ(emulator.encodeKey(kittyKey(K::Escape)), "\x1b");
    EXPECT_EQ(emulator.encodeKey(kittyKey(K::ArrowLeft)), "\x1b[D");
}

TEST(KittyKeyboardStack, SetReplacesAddsAndRemovesFlags)
{
    TerminalEmulator emulator(80, 24);
    QByteArray replies;
    // Has to be set before the feed, because the answers to the queries arrive through it.
    emulator.reply = [&replies](const QByteArray &bytes) { replies += bytes; };
    // CSI = flags ; mode u changes the current entry, and CSI ? u asks for it after each step.
    // Mode 1, also the default, replaces: 5. Mode 2 adds: 5 | 2 is 7. Mode 3 removes: 7 without 4
    // is 3. The last one replaces again and leaves 1.
    emulator.feed("\x1b[=5u\x1b[?u\x1b[=2;2u\x1b[?u\x1b[=4;3u\x1b[?u\x1b[=1;1u\x1b[?u");
    EXPECT_EQ(replies, "\x1b[?5u\x1b[?7u\x1b[?3u\x1b[?1u");
}

TEST(KittyKeyboardStack, EachScreenKeepsItsOwnFlags)
{
    TerminalEmulator emulator(80, 24);
    QByteArray replies;
    emulator.reply = [&replies](const QByteArray &bytes) { replies += bytes; };
    // Goes to the main screen's stack, as the alternate screen is not shown yet.
    emulator.feed("\x1b[>1u");
    // An editor on the alternate screen starts from none and sets its own.
    emulator.feed("\x1b[?1049h\x1b[?u\x1b[>11u");
    // 11 is 1 + 2 + 8; the 8 is what turns a bare enter into CSI u.
    EXPECT_EQ(emulator.encodeKey(kittyKey(K::Enter)), "\x1b[13u");
    // Leaving without popping leaves the shell's flags as they were.
    emulator.feed("\x1b[?1049l\x1b[?u");
    // Enter tells the two screens apart: the 11 would still send CSI 13 u, the main screen's 1
    // sends a return.
    EXPECT_EQ(emulator.encodeKey(kittyKey(K::Enter)), "\r");
    EXPECT_EQ(emulator.encodeKey(kittyKey(K::Escape)), "\x1b[27u");
    emulator.feed("\x1b[?1049h\x1b[?u");
    // The last 0 shows that entering the alternate screen again starts from none, although the 11
    // was never popped there.
    EXPECT_EQ(replies, "\x1b[?0u\x1b[?1u\x1b[?0u");
}

TEST(KittyKeyboardStack, ResetGoesBackToLegacyKeys)
{
    TerminalEmulator emulator(80, 24);
    // The literal is split before "c" because c is a hexadecimal digit and would otherwise become
    // part of the \x1b escape. ESC c is the full reset. With two entries pushed, a reset that
    // dropped only one would still encode escape as CSI 27 u.
    emulator.feed("\x1b[>1u\x1b[>1u\x1b" "c");
    EXPECT_EQ(emulator.encodeKey(kittyKey(K::Escape)), "\x1b");
}

} // namespace
