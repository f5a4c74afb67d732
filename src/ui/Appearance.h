#pragma once

class QPalette;

// Whether a palette draws light text on a dark window.
bool isDarkAppearance(const QPalette &palette);
