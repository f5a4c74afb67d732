#pragma once

#include <cstdint>

// Columns a code point takes on the screen: 0 for marks that join the glyph before them, 2 for
// wide and full-width characters and emoji, 1 for everything else. One table for the whole terminal.
int charWidth(char32_t codePoint);
