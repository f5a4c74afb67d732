// Trimming that leaves line breaks alone, unlike QString::trimmed: only spaces and tabs count as blank.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

inline QString trimmedOfSpacesAndTabs(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start).toString();
}

// The same for bytes read off the wire, such as HTTP field values, without a copy.
inline QByteArrayView trimmedOfSpacesAndTabs(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}
