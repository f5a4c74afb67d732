/*
 * Writes keys in Qt's native text; a double Shift is that name twice, with a space between.
 */
#include "ui/KeyText.h"

QString keyText(const QKeySequence &keys)
{
    return keys.toString(QKeySequence::NativeText);
}

QString doubleShiftText()
{
    const QString shift = keyText(QKeySequence(Qt::Key_Shift));
    return shift + QLatin1Char(' ') + shift;
}
