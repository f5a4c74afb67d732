#pragma once

#include "terminal/Scrollback.h"

#include <cstdint>
#include <deque>
#include <span>

// A place in wrapped text that a change of width carries along with the text.
struct TextPlace
{
    int64_t line = 0;
    int column = 0;
    // The last column was written and the next glyph goes on the next row.
    bool pendingWrap = false;
    // The place's line takes the rows it needs to reach it, as a cursor past the end of the text
    // does; other places past the end stop at the line's last row.
    bool keepsRows = false;
};

// Lays `lines`, written `oldColumns` wide, out again `newColumns` wide, in one pass: each line and
// the rows that continue it are joined, their trailing blanks dropped and the text cut into rows
// anew, while a line that ended by itself stays the first row of its own. A wide glyph never
// splits: one that does not fit goes to the next row and leaves a blank. A doubled line keeps its
// size while it ends by itself and fits half the new width. `places` move with the text they were in.
void rewrapLines(std::deque<Scrollback::Line> &lines, int oldColumns, int newColumns, std::span<TextPlace> places);
