// The pieces every notice of the review page is made of: a tinted symbol, a column of texts and the
// buttons, in one row inside a tone box.
#pragma once

#include "ui/Marks.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// How the row lays out its items.
enum class NoticeLayout {
    // Items aligned at their tops; a space pushes the buttons to the trailing edge.
    spaced,
    // Items aligned at their tops; the text column takes every width left.
    textFills,
    // Items centred vertically; a space pushes the buttons to the trailing edge.
    centred,
};

// One notice: the symbol, the column, then the buttons, 12 apart, in a tone box.
QWidget *noticeRow(Tone tone, SymbolMark *symbol, QWidget *column, const QList<QWidget *> &buttons, NoticeLayout layout);

// A column of texts, leading-aligned and 3 apart.
QWidget *textColumn(const QList<QWidget *> &lines);

// The title (12.5 semibold) and the lead-in (13 regular) flowing in one paragraph. Both are escaped:
// outside text never becomes markup.
QLabel *titleWithLeadIn(const QString &title, const QString &leadIn);
// A wrapping plain line in the 12-point body font.
ThemedLabel *bodyLine(const QString &text, ChromeRole colour);
// A wrapping plain line in the 12.5-point semibold title font.
ThemedLabel *titleLine(const QString &text);

// The colour of the `mixed` chip, the tint of caution notices.
QColor cautionTint();
