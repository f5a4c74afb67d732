// Trimming that leaves line breaks alone, unlike QString::trimmed: only spaces and tabs count as blank.
#pragma once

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

// Trimming of horizontal white space: tabs and every space separator (the no-break space, the
// ideographic space...), still leaving line breaks alone.
inline QString trimmedOfHorizontalSpace(QStringView text)
{
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start).toString();
}
