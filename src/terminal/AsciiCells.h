#pragma once

#include "terminal/ScreenCell.h"

// Writes `count` cells drawn with `pen`, one per byte of `text` (printable ASCII). Most of a
// terminal's time goes here: the cells are made with vector instructions, with AVX2 where the
// processor has it.
void writeAsciiCells(ScreenCell *out, const char *text, int count, const ScreenCell &pen);
