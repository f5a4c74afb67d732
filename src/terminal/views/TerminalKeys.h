#pragma once

#include "terminal/TerminalTypes.h"

#include <Qt>

class QKeyEvent;

// Qt's key events in the emulator's terms.
namespace TerminalKeys {

TerminalKey key(const QKeyEvent &event);
uint16_t mods(Qt::KeyboardModifiers modifiers);
// Caps Lock and Num Lock as they stand for this key event.
uint16_t locks(const QKeyEvent &event);
// The character a key types without modifiers, or 0 for keys that type none.
char32_t unshifted(const QKeyEvent &event);
// For a modifier key, the modifier bit it controls.
// Ctrl+Shift with a letter is the application's, as Command is on other systems.
bool isApplicationShortcut(const QKeyEvent &event);

} // namespace TerminalKeys
