// What a terminal's screen shows, row by row, for tests that compare it with expected text.
#pragma once

#include "terminal/TerminalEmulator.h"

#include <QStringList>

// The screen's rows as text, trailing blanks left out; the second half of a wide glyph adds nothing.
inline QStringList screenRows(TerminalEmulator &emulator)
{
    QStringList rows;
    for (const auto &row : emulator.frame(true).rows) {
        QString text;
        for (const auto &cell : row.cells)
            text += cell.width == 0 ? QString() : cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        rows << text;
    }
    return rows;
}
