#pragma once

#include <QFont>

namespace MireloFont {

enum class TerminalFace { Regular, Bold, Italic, BoldItalic };

// The terminal's font at 16 logical pixels: the monospace face the user configured for the desktop
// when it really is fixed-pitch, DejaVu Sans Mono otherwise. Never fails.
QFont terminal(TerminalFace face);

} // namespace MireloFont
