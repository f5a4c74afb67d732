// Trimming that leaves line breaks alone, unlike QString::trimmed, and what counts as a line break.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// `text` without the leading and trailing characters that `blank` accepts.
template<class Blank>
QStringView trimmedBy(QStringView text, Blank blank)
{
    while (!text.isEmpty() && blank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

// Only spaces and tabs count as blank.
inline QString trimmedOfSpacesAndTabs(QStringView text)
{
    return trimmedBy(text, [](QChar c) { return c == u' ' || c == u'\t'; }).toString();
}

// Tabs and every space separator (the no-break space, the ideographic space...) count as blank.
inline QString trimmedOfHorizontalSpace(QStringView text)
{
    return trimmedBy(text, [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }).toString();
}

// Spaces and tabs, for bytes read off the wire, such as HTTP field values, without a copy.
inline QByteArrayView trimmedOfSpacesAndTabs(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// Every character that ends a line in Unicode's sense: LF, VT, FF, CR, NEL and the line and paragraph
// separators. Outside text may break its lines with any of them.
inline bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}
