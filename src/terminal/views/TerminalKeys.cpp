/*
 * Translates Qt key events into the emulator's key codes, modifier and lock bits, and unshifted
 * characters, and recognises the application's own shortcuts. The functions share no state and
 * work from their argument alone, so they may be called in any order. Where Qt's key value does
 * not tell two physical keys apart, key() turns to the keypad flag or the native scan code. What
 * has no counterpart gives Unidentified, or 0 for a character.
 */
#include "terminal/views/TerminalKeys.h"

#include <QKeyEvent>

namespace TerminalKeys {

namespace {

// X11 key codes of the right-hand modifier keys.
constexpr quint32 kRightShift = 62;
constexpr quint32 kRightControl = 105;
constexpr quint32 kRightAlt = 108;
constexpr quint32 kRightSuper = 134;

TerminalKey keypadKey(int qtKey)
{
    // Relies on Keypad0 to Keypad9 being consecutive in TerminalKey: Key_7 gives Keypad0 + 7.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return static_cast<TerminalKey>(static_cast<int>(TerminalKey::Keypad0) + (qtKey - Qt::Key_0));
    switch (qtKey) {
    case Qt::Key_Period: case Qt::Key_Comma: return TerminalKey::KeypadDecimal;
    case Qt::Key_Slash: return TerminalKey::KeypadDivide;
    case Qt::Key_Asterisk: return TerminalKey::KeypadMultiply;
    case Qt::Key_Minus: return TerminalKey::KeypadMinus;
    case Qt::Key_Plus: return TerminalKey::KeypadPlus;
    case Qt::Key_Equal: return TerminalKey::KeypadEqual;
    case Qt::Key_Enter: return TerminalKey::KeypadEnter;
    // Not a failure: key() then goes on to its general table, so a keypad key that arrives as
    // Key_Home becomes Home.
    default: return TerminalKey::Unidentified;
    }
}

} // namespace

TerminalKey key(const QKeyEvent &event)
{
    const int qtKey = event.key();
    // Scan codes other than these four count as left.
    const bool right = event.nativeScanCode() == kRightShift || event.nativeScanCode() == kRightControl
                       || event.nativeScanCode() == kRightAlt || event.nativeScanCode() == kRightSuper;
    // Must come before the general cases, where a keypad digit would end up as a plain Character.
    if (event.modifiers() & Qt::KeypadModifier) {
        if (const TerminalKey keypad = keypadKey(qtKey); keypad != TerminalKey::Unidentified)
            return keypad;
    }
    // F1 to F20 must be consecutive in TerminalKey: Key_F5 gives F1 + 4.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20)
        return static_cast<TerminalKey>(static_cast<int>(TerminalKey::F1) + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Return: return TerminalKey::Enter;
    case Qt::Key_Enter: return TerminalKey::KeypadEnter;
    // Qt reports Shift+Tab as Backtab. It is the same key, and mods() carries the Shift.
    case Qt::Key_Tab: case Qt::Key_Backtab: return TerminalKey::Tab;
    case Qt::Key_Backspace: return TerminalKey::Backspace;
    case Qt::Key_Escape: return TerminalKey::Escape;
    case Qt::Key_Space: return TerminalKey::Space;
    case Qt::Key_Insert: return TerminalKey::Insert;
    case Qt::Key_Delete: return TerminalKey::Delete;
    case Qt::Key_Home: return TerminalKey::Home;
    case Qt::Key_End: return TerminalKey::End;
    case Qt::Key_PageUp: return TerminalKey::PageUp;
    case Qt::Key_PageDown: return TerminalKey::PageDown;
    case Qt::Key_Up: return TerminalKey::ArrowUp;
    case Qt::Key_Down: return TerminalKey::ArrowDown;
    case Qt::Key_Left: return TerminalKey::ArrowLeft;
    case Qt::Key_Right: return TerminalKey::ArrowRight;
    case Qt::Key_Shift: return right ? TerminalKey::ShiftRight : TerminalKey::ShiftLeft;
    case Qt::Key_Control: return right ? TerminalKey::ControlRight : TerminalKey::ControlLeft;
    case Qt::Key_Alt: case Qt::Key_AltGr: return right ? TerminalKey::AltRight : TerminalKey::AltLeft;
    case Qt::Key_Meta: case Qt::Key_Super_L: return TerminalKey::SuperLeft;
    case Qt::Key_Super_R: return TerminalKey::SuperRight;
    case Qt::Key_CapsLock: return TerminalKey::CapsLock;
    default:
        break;
    }
    // Text covers characters outside ASCII. The range 0x20 to 0x7e covers a printable key whose
    // event has no text, as a modifier can cause.
    if (!event.text().isEmpty() || (qtKey >= 0x20 && qtKey < 0x7f))
        return TerminalKey::Character;
    return TerminalKey::Unidentified;
}

// Flags without a bit here, such as the keypad's, are dropped. Ctrl+Shift gives Shift | Control.
uint16_t mods(Qt::KeyboardModifiers modifiers)
{
    uint16_t bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= KeyMod::Shift;
    if (modifiers & Qt::ControlModifier)
        bits |= KeyMod::Control;
    if (modifiers & Qt::AltModifier)
        bits |= KeyMod::Alt;
    if (modifiers & Qt::MetaModifier)
        bits |= KeyMod::Super;
    return bits;
}

// Qt::KeyboardModifiers has no flags for the locks, so they are read from the native state: 0x12
// has both masks set and gives CapsLock | NumLock.
uint16_t locks(const QKeyEvent &event)
{
    // X11's Lock and Mod2 masks; Wayland's standard keymaps give the locks the same bits.
    constexpr quint32 kLockMask = 1 << 1;
    constexpr quint32 kNumLockMask = 1 << 4;
    uint16_t bits = 0;
    if (event.nativeModifiers() & kLockMask)
        bits |= KeyMod::CapsLock;
    if (event.nativeModifiers() & kNumLockMask)
        bits |= KeyMod::NumLock;
    return bits;
}

char32_t unshifted(const QKeyEvent &event)
{
    // Qt names a character key by its capital: the key itself is the small letter.
    const int qtKey = event.key();
    // Qt's keys without a character, such as Escape and the arrows, start at 0x01000000, past the
    // last code point 0x10ffff, and so give 0. Key_A (0x41) goes on and gives 0x61.
    if (qtKey < 0x20 || qtKey > 0x10ffff || qtKey == 0x7f)
        return 0;
    return QChar::toLower(static_cast<char32_t>(qtKey));
}

bool isApplicationShortcut(const QKeyEvent &event)
{
    // Alt is in the mask so that Ctrl+Shift+Alt+C does not match. The Meta and keypad flags are
    // left out and make no difference to the result.
    const auto held = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    return held == (Qt::ShiftModifier | Qt::ControlModifier) && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z;
}

} // namespace TerminalKeys
