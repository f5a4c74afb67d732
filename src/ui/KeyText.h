// Keys as this build writes them in tooltips, menus and lists: Qt's native text of a key sequence,
// so a Linux desktop reads "Ctrl+K" where a Mac would show its glyphs.
#pragma once

#include <QKeySequence>
#include <QString>

QString keyText(const QKeySequence &keys);

// Shift pressed twice, which opens search everywhere; no QKeySequence holds a lone modifier twice.
QString doubleShiftText();

// The keys of the actions that the toolbar's buttons also start.
inline constexpr QKeyCombination searchEverywhereKeys = Qt::ControlModifier | Qt::Key_K;
inline constexpr QKeyCombination settingsKeys = Qt::ControlModifier | Qt::Key_Comma;
