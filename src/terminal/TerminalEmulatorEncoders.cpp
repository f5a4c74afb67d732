// The byte encoders of TerminalEmulator: what keys, pastes, focus changes and the mouse send.
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalEmulatorModes.h"

#include "terminal/KittyKeyboard.h"

#include <cmath>

namespace {

using TerminalModes::csi;

} // namespace

// ---- Encoders ------------------------------------------------------------------------------

namespace {

// Gives the control byte that Ctrl sends with this character: letters of either case count from 1,
// so 'c' and 'C' both give 3. An empty result means the character has no control form, and
// encodeKey then goes on to send the plain text.
std::optional<char> controlCharacter(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 1);
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 1);
    switch (c) {
    // This is an optional that holds NUL, not an empty one, so callers must test whether there is
    // a value and not whether the byte is non-zero.
    case '@': case ' ': case '2': return '\x00';
    case '[': case '3': return '\x1b';
    case '\\': case '4': return '\x1c';
    case ']': case '5': return '\x1d';
    case '^': case '6': case '~': return '\x1e';
    case '_': case '7': case '/': case '-': return '\x1f';
    case '8': case '?': return '\x7f';
    default: return std::nullopt;
    }
}

// Works only for F1 to F20: the key's distance from F1 indexes the table unchecked, so the enum
// must keep these keys in sequence. F5 is at distance 4 and gives 15. The numbers have gaps (16,
// 22, 27 and 30 are left out), which is why they are listed and not computed.
int functionKeyNumber(TerminalKey key)
{
    static constexpr int numbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24,
                                      25, 26, 28, 29, 31, 32, 33, 34};
    return numbers[static_cast<int>(key) - static_cast<int>(TerminalKey::F1)];
}

std::optional<char> applicationKeypadFinal(TerminalKey key)
{
    switch (key) {
    case TerminalKey::Keypad0: return 'p';
    case TerminalKey::Keypad1: return 'q';
    case TerminalKey::Keypad2: return 'r';
    case TerminalKey::Keypad3: return 's';
    case TerminalKey::Keypad4: return 't';
    case TerminalKey::Keypad5: return 'u';
    case TerminalKey::Keypad6: return 'v';
    case TerminalKey::Keypad7: return 'w';
    case TerminalKey::Keypad8: return 'x';
    case TerminalKey::Keypad9: return 'y';
    case TerminalKey::KeypadDecimal: return 'n';
    case TerminalKey::KeypadDivide: return 'o';
    case TerminalKey::KeypadMultiply: return 'j';
    case TerminalKey::KeypadMinus: return 'm';
    case TerminalKey::KeypadPlus: return 'k';
    case TerminalKey::KeypadEnter: return 'M';
    case TerminalKey::KeypadEqual: return 'X';
    default: return std::nullopt;
    }
}

} // namespace

// Tries the encodings in order of precedence: the kitty protocol if a program turned it on, then
// keys with fixed sequences, the application keypad, control bytes and at last the typed text. An
// empty result means that the key sends nothing.
QByteArray TerminalEmulator::encodeKey(const TerminalKeyEvent &key) const
{
    if (const uint32_t flags = keyboardFlags(); flags != 0) {
        if (std::optional<QByteArray> bytes = KittyKeyboard::encode(key, flags))
            return *bytes;
    }
    // This has to stay below the kitty attempt, which may have bytes for a release; the older
    // encodings that follow have none.
    if (key.action == KeyAction::Release)
        return {};
    const bool shift = key.mods & KeyMod::Shift;
    const bool control = key.mods & KeyMod::Control;
    const bool alt = key.mods & KeyMod::Alt;
    const bool super = key.mods & KeyMod::Super;
    // The modifiers are a bit sum plus one, so 1 stands for no modifier and Ctrl+Shift gives 1 + 1
    // + 4 = 6. The tests for `modifierParam > 1` below rely on that.
    const int modifierParam = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (control ? 4 : 0) + (super ? 8 : 0);
    // Looked up only by the keys that need them: a typed character, the common key, goes to the
    // program without either.
    const auto modifier = [&] { return QByteArray::number(modifierParam); };

    auto withAlt = [&](const QByteArray &bytes) { return alt ? "\x1b" + bytes : bytes; };
    // Up sends ESC [ A, or ESC O A in application cursor mode. With a modifier the mode no longer
    // matters: Ctrl+Up is ESC [ 1;5 A in both.
    auto cursorKey = [&](char final) {
        if (modifierParam > 1)
            return csi("1;" + modifier() + final);
        const bool applicationCursor = mode(applicationCursorMode).value_or(false);
        return QByteArray(applicationCursor ? "\x1bO" : "\x1b[") + final;
    };
    // Delete gives ESC [ 3 ~, and with Shift ESC [ 3;2 ~. The parameter is left out when no
    // modifier is held.
    auto tildeKey = [&](int number) {
        return csi(QByteArray::number(number) + (modifierParam > 1 ? ';' + modifier() : QByteArray()) + '~');
    };

    switch (key.key) {
    case TerminalKey::ArrowUp: return cursorKey('A');
    case TerminalKey::ArrowDown: return cursorKey('B');
    case TerminalKey::ArrowRight: return cursorKey('C');
    case TerminalKey::ArrowLeft: return cursorKey('D');
    case TerminalKey::Home: return cursorKey('H');
    case TerminalKey::End: return cursorKey('F');
    case TerminalKey::Insert: return tildeKey(2);
    case TerminalKey::Delete: return tildeKey(3);
    case TerminalKey::PageUp: return tildeKey(5);
    case TerminalKey::PageDown: return tildeKey(6);
    case TerminalKey::F1: case TerminalKey::F2: case TerminalKey::F3: case TerminalKey::F4: {
        const char final = "PQRS"[static_cast<int>(key.key) - static_cast<int>(TerminalKey::F1)];
        return modifierParam > 1 ? csi("1;" + modifier() + final) : QByteArray("\x1bO") + final;
    }
    case TerminalKey::F5: case TerminalKey::F6: case TerminalKey::F7: case TerminalKey::F8:
    case TerminalKey::F9: case TerminalKey::F10: case TerminalKey::F11: case TerminalKey::F12:
    case TerminalKey::F13: case TerminalKey::F14: case TerminalKey::F15: case TerminalKey::F16:
    case TerminalKey::F17: case TerminalKey::F18: case TerminalKey::F19: case TerminalKey::F20:
        return tildeKey(functionKeyNumber(key.key));
    case TerminalKey::Enter: return withAlt(isNewLineMode() ? "\r\n" : "\r");
    // Shift is looked at first, so Alt adds no ESC prefix to a back tab.
    case TerminalKey::Tab: return shift ? csi("Z") : withAlt("\t");
    case TerminalKey::Backspace: return withAlt(control ? "\x08" : "\x7f");
    case TerminalKey::Escape: return withAlt("\x1b");
    case TerminalKey::ShiftLeft: case TerminalKey::ShiftRight: case TerminalKey::ControlLeft:
    case TerminalKey::ControlRight: case TerminalKey::AltLeft: case TerminalKey::AltRight:
    case TerminalKey::SuperLeft: case TerminalKey::SuperRight: case TerminalKey::CapsLock:
        return {};
    default:
        break;
    }

    // Must come before the text is sent, or a keypad digit would go out as its character in
    // application mode. Outside that mode the keys fall through to their text.
    if (const auto final = applicationKeypadFinal(key.key); final && isKeypadApplication())
        return QByteArray("\x1bO") + *final;
    if (key.key == TerminalKey::KeypadEnter)
        return withAlt("\r");

    if (control) {
        // The unshifted character is preferred, so the result depends on the key and not on what
        // Shift made of it. Without one the first code point of the text serves, and with no text
        // the 0 finds no control character.
        const char32_t base = key.unshifted ? key.unshifted
                              : key.text.isEmpty() ? char32_t(0)
                                                   : key.text.toUcs4().value(0);
        // Ctrl+Space yields NUL. The byte array is built from a count and a byte, because a NUL
        // taken as a C string would come out empty.
        if (const auto byte = controlCharacter(key.key == TerminalKey::Space ? U' ' : base))
            return withAlt(QByteArray(1, *byte));
    }
    if (!key.text.isEmpty())
        return withAlt(key.text.toUtf8());
    if (key.key == TerminalKey::Space)
        return withAlt(" ");
    return {};
}

QByteArray TerminalEmulator::encodePaste(const QString &text) const
{
    // Controls could act as commands in the program, and an ESC could end a bracketed paste early.
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        const bool allowed = unit == u'\t' || unit == u'\n' || unit == u'\r';
        const bool control = unit < 0x20 || unit == 0x7f || (unit >= 0x80 && unit <= 0x9f);
        // Each unwanted control becomes one space, so words on both sides of it stay apart. Tab,
        // line feed and carriage return pass.
        cleaned.append(control && !allowed ? QChar(u' ') : c);
    }
    const bool bracketed = mode(bracketedPasteMode).value_or(false);
    if (bracketed)
        return csi("200~") + cleaned.toUtf8() + csi("201~");
    // Only an unbracketed paste gets here: its line feeds become the carriage return that Enter
    // sends by default, while a bracketed one keeps them.
    cleaned.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return cleaned.toUtf8();
}

QByteArray TerminalEmulator::encodeFocus(bool focused) const
{
    return csi(focused ? "I" : "O");
}

// Not const, because it remembers the last cell and the buttons held, which later motion events
// are judged by. An empty result means there is nothing to report.
QByteArray TerminalEmulator::encodeMouse(const TerminalMouseEvent &event, const MouseGeometry &geometry)
{
    const auto on = [this](uint16_t number) { return mode(number).value_or(false); };
    if (!tracksMouse())
        return {};
    // A cell size of 0 is raised to 1, which keeps the divisions below defined.
    const double cellWidth = std::max<uint32_t>(geometry.cellWidth, 1);
    const double cellHeight = std::max<uint32_t>(geometry.cellHeight, 1);
    // Clamping lets a drag that leaves the view report the nearest edge cell. With cells 10 wide,
    // x = 25 gives column 2, and x = -3 gives 0.
    const int column = std::clamp(static_cast<int>(std::floor(event.position.x() / cellWidth)), 0, m_columns - 1);
    const int row = std::clamp(static_cast<int>(std::floor(event.position.y() / cellHeight)), 0, m_rows - 1);
    const bool x10 = on(9);
    int modifiers = 0;
    if (!x10) {
        modifiers |= (event.mods & KeyMod::Shift) ? 4 : 0;
        modifiers |= (event.mods & KeyMod::Alt) ? 8 : 0;
        modifiers |= (event.mods & KeyMod::Control) ? 16 : 0;
    }
    const std::pair cell{column, row};
    const bool moved = m_lastMouseCell != cell;
    // Stored for presses and releases too, so the first motion inside the cell just pressed does
    // not count as a move.
    m_lastMouseCell = cell;

    auto buttonCode = [](MouseButton button) {
        switch (button) {
        case MouseButton::Left: return 0;
        case MouseButton::Middle: return 1;
        case MouseButton::Right: return 2;
        case MouseButton::WheelUp: return 64;
        case MouseButton::WheelDown: return 65;
        }
        return 0;
    };
    int code = 0;
    bool release = false;
    switch (event.action) {
    case MouseAction::Motion: {
        // Motion is reported with a button held (1002) or always (1003), once per cell.
        const bool anyMotion = on(1003);
        if (!moved || (!anyMotion && !(on(1002) && m_mouseButtons)))
            return {};
        // 3 stands for no button. With several held the lowest one wins, so left goes before
        // middle and right.
        int held = 3;
        for (int button = 0; button < 3; ++button) {
            if (m_mouseButtons & (1 << button)) {
                held = button;
                break;
            }
        }
        code = 32 + held;
        break;
    }
    case MouseAction::Press:
        if (!event.button)
            return {};
        code = buttonCode(*event.button);
        // Wheel codes start at 64 and must stay out of the mask of held buttons.
        if (code < 3)
            m_mouseButtons |= 1 << code;
        break;
    case MouseAction::Release:
        // Wheel notches have no release in the mouse protocols, and X10 reports presses only.
        if (!event.button || x10)
            return {};
        code = buttonCode(*event.button);
        // Leaving here also keeps the shift below within the width of an int.
        if (code >= 64)
            return {};
        m_mouseButtons &= ~(1 << code);
        release = true;
        break;
    }
    code |= modifiers;
    const int x = column + 1;
    const int y = row + 1;
    // This form has a final of its own for releases, so the code still names the button, and
    // decimal numbers set no limit on the coordinates.
    if (on(1006))
        return csi('<' + QByteArray::number(code) + ';' + QByteArray::number(x) + ';' + QByteArray::number(y)
                   + (release ? 'm' : 'M'));
    // The remaining forms have no separate final for a release: code 3 marks it, and which button
    // it was is lost.
    if (release)
        code = 3 | modifiers;
    if (on(1015))
        return csi(QByteArray::number(code + 32) + ';' + QByteArray::number(x) + ';' + QByteArray::number(y) + 'M');
    QByteArray bytes = csi("M");
    // Values are raised by 32 to stay clear of the control bytes: a left press at column 5, row 3
    // sends 32, 37 and 35. The caps bind on large screens: one byte holds up to 255, thus column
    // 223, and the UTF-8 form of mode 1005 up to 2047, thus column 2015.
    for (const int value : {code + 32, x + 32, y + 32}) {
        if (on(1005))
            bytes += QString(QChar(static_cast<char16_t>(std::min(value, 2047)))).toUtf8();
        else
            bytes += static_cast<char>(std::min(value, 255));
    }
    return bytes;
}
