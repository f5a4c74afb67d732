// Look-ups that read the current theme for review categories and inline code.
#pragma once

#include "review/model/ReviewModel.h"
#include "ui/ColorTheme.h"

class QFont;
class QTextDocument;

ChipStyle chipStyle(ChangeCategory category);
// A corrected category keeps its category's colours and always draws a dashed border.
ChipStyle chipStyle(const DisplayCategory &display);

// Sets every run of inline code (the fixed-pitch runs Qt's Markdown reader makes) in `font` on the
// theme's strip colour; every other run and attribute stays as it was.
void styleInlineCode(QTextDocument &document, const QFont &font);
