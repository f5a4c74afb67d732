#include "terminal/KittyKeyboard.h"

#include <QChar>
#include <QString>

namespace KittyKeyboard {

namespace {

// Modifier bits as the protocol counts them; the value sent is one more.
namespace Bit {
constexpr uint32_t Shift = 1;
constexpr uint32_t Alt = 2;
constexpr uint32_t Control = 4;
constexpr uint32_t Super = 8;
constexpr uint32_t CapsLock = 64;
constexpr uint32_t NumLock = 128;
constexpr uint32_t Locks = CapsLock | NumLock;
} // namespace Bit

uint32_t protocolModifiers(uint16_t mods)
{
    uint32_t bits = 0;
    bits |= (mods & KeyMod::Shift) ? Bit::Shift : 0;
    bits |= (mods & KeyMod::Alt) ? Bit::Alt : 0;
    bits |= (mods & KeyMod::Control) ? Bit::Control : 0;
    bits |= (mods & KeyMod::Super) ? Bit::Super : 0;
    bits |= (mods & KeyMod::CapsLock) ? Bit::CapsLock : 0;
    bits |= (mods & KeyMod::NumLock) ? Bit::NumLock : 0;
    return bits;
}

// The bit a modifier key controls.
std::optional<uint32_t> modifierKeyBit(TerminalKey key)
{
    switch (key) {
    case TerminalKey::ShiftLeft: case TerminalKey::ShiftRight: return Bit::Shift;
    case TerminalKey::ControlLeft: case TerminalKey::ControlRight: return Bit::Control;
    case TerminalKey::AltLeft: case TerminalKey::AltRight: return Bit::Alt;
    case TerminalKey::SuperLeft: case TerminalKey::SuperRight: return Bit::Super;
    case TerminalKey::CapsLock: return Bit::CapsLock;
    default: return std::nullopt;
    }
}

// A key without a character of its own: its number and the sequence's final byte. Keys ending in
// a letter keep the number 1, which is left out when nothing follows it.
struct FunctionalKey
{
    uint32_t number;
    char final;
};

std::optional<FunctionalKey> functionalKey(TerminalKey key)
{
    const auto offset = [key](TerminalKey first) {
        return static_cast<uint32_t>(static_cast<int>(key) - static_cast<int>(first));
    };
    if (key >= TerminalKey::F13 && key <= TerminalKey::F20)
        return FunctionalKey{57376 + offset(TerminalKey::F13), 'u'};
    if (key >= TerminalKey::Keypad0 && key <= TerminalKey::Keypad9)
        return FunctionalKey{57399 + offset(TerminalKey::Keypad0), 'u'};
    if (key >= TerminalKey::F5 && key <= TerminalKey::F12) {
        static constexpr uint32_t numbers[] = {15, 17, 18, 19, 20, 21, 23, 24};
        return FunctionalKey{numbers[offset(TerminalKey::F5)], '~'};
    }
    switch (key) {
    case TerminalKey::Escape: return FunctionalKey{27, 'u'};
    case TerminalKey::Enter: return FunctionalKey{13, 'u'};
    case TerminalKey::Tab: return FunctionalKey{9, 'u'};
    case TerminalKey::Backspace: return FunctionalKey{127, 'u'};
    case TerminalKey::Insert: return FunctionalKey{2, '~'};
    case TerminalKey::Delete: return FunctionalKey{3, '~'};
    case TerminalKey::PageUp: return FunctionalKey{5, '~'};
    case TerminalKey::PageDown: return FunctionalKey{6, '~'};
    case TerminalKey::ArrowUp: return FunctionalKey{1, 'A'};
    case TerminalKey::ArrowDown: return FunctionalKey{1, 'B'};
    case TerminalKey::ArrowRight: return FunctionalKey{1, 'C'};
    case TerminalKey::ArrowLeft: return FunctionalKey{1, 'D'};
    case TerminalKey::Home: return FunctionalKey{1, 'H'};
    case TerminalKey::End: return FunctionalKey{1, 'F'};
    case TerminalKey::F1: return FunctionalKey{1, 'P'};
    case TerminalKey::F2: return FunctionalKey{1, 'Q'};
    case TerminalKey::F3: return FunctionalKey{13, '~'}; // CSI R would read as a cursor report
    case TerminalKey::F4: return FunctionalKey{1, 'S'};
    case TerminalKey::KeypadDecimal: return FunctionalKey{57409, 'u'};
    case TerminalKey::KeypadDivide: return FunctionalKey{57410, 'u'};
    case TerminalKey::KeypadMultiply: return FunctionalKey{57411, 'u'};
    case TerminalKey::KeypadMinus: return FunctionalKey{57412, 'u'};
    case TerminalKey::KeypadPlus: return FunctionalKey{57413, 'u'};
    case TerminalKey::KeypadEnter: return FunctionalKey{57414, 'u'};
    case TerminalKey::KeypadEqual: return FunctionalKey{57415, 'u'};
    case TerminalKey::CapsLock: return FunctionalKey{57358, 'u'};
    case TerminalKey::ShiftLeft: return FunctionalKey{57441, 'u'};
    case TerminalKey::ControlLeft: return FunctionalKey{57442, 'u'};
    case TerminalKey::AltLeft: return FunctionalKey{57443, 'u'};
    case TerminalKey::SuperLeft: return FunctionalKey{57444, 'u'};
    case TerminalKey::ShiftRight: return FunctionalKey{57447, 'u'};
    case TerminalKey::ControlRight: return FunctionalKey{57448, 'u'};
    case TerminalKey::AltRight: return FunctionalKey{57449, 'u'};
    case TerminalKey::SuperRight: return FunctionalKey{57450, 'u'};
    default: return std::nullopt;
    }
}

bool isControl(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
}

// The text a key typed, as colon-separated code points; controls are never part of it.
QByteArray textField(const QString &text)
{
    QByteArray field;
    for (const char32_t codePoint : text.toUcs4()) {
        if (isControl(codePoint))
            continue;
        if (!field.isEmpty())
            field += ':';
        field += QByteArray::number(codePoint);
    }
    return field;
}

// What shift makes of the key, for programs that match shortcuts by either form.
char32_t shiftedKey(const TerminalKeyEvent &key)
{
    const QList<uint> text = key.text.toUcs4();
    if (text.size() == 1 && text.front() != key.unshifted)
        return text.front();
    const char32_t upper = QChar::toUpper(key.unshifted);
    return upper != key.unshifted ? upper : 0;
}

} // namespace

std::optional<QByteArray> encode(const TerminalKeyEvent &key, uint32_t flags)
{
    const bool allKeys = flags & Flag::ReportAllKeys;
    const bool disambiguate = allKeys || (flags & Flag::Disambiguate);
    const bool events = flags & Flag::ReportEvents;
    const KeyAction action = key.action == KeyAction::Repeat && !events ? KeyAction::Press : key.action;
    if (action == KeyAction::Release && !events)
        return QByteArray();

    uint32_t mods = protocolModifiers(key.mods);
    if (const auto own = modifierKeyBit(key.key)) {
        if (!allKeys)
            return QByteArray();
        // A modifier's own event carries the state it leaves behind.
        mods = action == KeyAction::Release ? mods & ~*own : mods | *own;
    }

    // Enter, Tab and Backspace stay as they were, so that a shell left with these flags by a
    // program that died can still run `reset`.
    const bool typingKey = key.key == TerminalKey::Enter || key.key == TerminalKey::Tab
                           || key.key == TerminalKey::Backspace;
    if (typingKey && !allKeys) {
        if (action == KeyAction::Release)
            return QByteArray();
        if ((mods & ~Bit::Locks) == 0 || !disambiguate)
            return std::nullopt;
    }

    const std::optional<FunctionalKey> functional = functionalKey(key.key);
    const bool hasText = !key.text.isEmpty() && action != KeyAction::Release;
    if (!allKeys && action != KeyAction::Release) {
        const uint16_t unconsumed = key.mods & ~key.consumedMods & ~(KeyMod::CapsLock | KeyMod::NumLock);
        if (hasText && unconsumed == 0)
            return key.text.toUtf8();
        if (!disambiguate)
            return std::nullopt;
    }
    // Caps and Num Lock would change what legacy programs read for text keys.
    if (!allKeys && !functional)
        mods &= ~Bit::Locks;

    const uint32_t number = functional ? functional->number : key.unshifted;
    const char final = functional ? functional->final : 'u';
    const QByteArray text = allKeys && (flags & Flag::ReportText) && hasText ? textField(key.text) : QByteArray();
    if (number == 0 && text.isEmpty())
        return std::nullopt; // no number to give the key: only its legacy form can say it

    QByteArray keyField = QByteArray::number(number);
    if ((flags & Flag::ReportAlternates) && !functional && (mods & Bit::Shift)) {
        if (const char32_t shifted = shiftedKey(key))
            keyField += ':' + QByteArray::number(shifted);
    }
    QByteArray modifierField;
    if (mods != 0 || (events && action != KeyAction::Press)) {
        modifierField = QByteArray::number(mods + 1);
        if (events && action != KeyAction::Press)
            modifierField += action == KeyAction::Repeat ? ":2" : ":3";
    }

    QByteArray bytes = QByteArrayLiteral("\x1b[");
    if (final != 'u' && final != '~' && modifierField.isEmpty())
        return bytes + final;
    bytes += keyField;
    if (!modifierField.isEmpty() || !text.isEmpty())
        bytes += ';' + modifierField;
    if (!text.isEmpty())
        bytes += ';' + text;
    return bytes + final;
}

} // namespace KittyKeyboard
