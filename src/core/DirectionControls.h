// The Unicode controls that change the order in which text is drawn (the embeddings, overrides and
// isolates, the marks of left-to-right, right-to-left and Arabic letters). Text from outside that
// holds one can show something other than what it is: a command that reads harmless on screen, a
// line of code whose logic differs from what the reviewer sees.
#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>

inline bool isDirectionControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

inline bool hasDirectionControl(QStringView text)
{
    return std::ranges::any_of(text, [](QChar c) { return isDirectionControl(c.unicode()); });
}

// Drawn in place of a direction control: two opposed arrows, one character for one, so that offsets
// into the text stay offsets into the shown text.
inline constexpr char16_t directionControlMark = u'\u21C4';

// `text` with each direction control replaced by its mark, drawn in the order stored.
inline QString withVisibleDirectionControls(QString text)
{
    if (!hasDirectionControl(text))
        return text;
    for (QChar &c : text) {
        if (isDirectionControl(c.unicode()))
            c = QChar(directionControlMark);
    }
    return text;
}
