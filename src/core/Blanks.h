// Trimming that leaves line breaks alone, unlike QString::trimmed.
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
