/*
 * Filters the rows of a choice list and works out their headers and first highlight, without
 * keeping any state. `sectionHeaderAt` compares neighbours, so it needs the filtered list that is
 * actually shown.
 */
#include "ui/Choice.h"

size_t qHash(const Choice &choice, size_t seed)
{
    return qHashMulti(seed, choice.id, choice.title, choice.detail, choice.section);
}

namespace {

bool isTrimmed(QChar c)
{
    // A tab is a control character, not a space separator, so it is named separately.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimmedQuery(const QString &query)
{
    qsizetype start = 0;
    qsizetype end = query.size();
    // A query of nothing but spaces moves `start` up to `end` and gives an empty string, which
    // keeps every choice.
    while (start < end && isTrimmed(query[start]))
        ++start;
    while (end > start && isTrimmed(query[end - 1]))
        --end;
    return query.mid(start, end - start);
}

QList<Choice> filterChoices(const QList<Choice> &choices, const QString &query)
{
    const QString needle = trimmedQuery(query);
    if (needle.isEmpty())
        return choices;
    QList<Choice> kept;
    for (const Choice &choice : choices) {
        if (choice.title.contains(needle, Qt::CaseInsensitive) || choice.detail.contains(needle, Qt::CaseInsensitive))
            kept << choice;
    }
    return kept;
}

std::optional<QString> sectionHeaderAt(const QList<Choice> &filtered, qsizetype index)
{
    const QString &section = filtered.at(index).section;
    if (section.isEmpty())
        return std::nullopt;
    // Sections A, A, B, A give headers at rows 0, 2 and 3.
    if (index > 0 && filtered.at(index - 1).section == section)
        return std::nullopt;
    return section;
}

qsizetype initialHighlight(const QList<Choice> &choices, qint64 selection)
{
    for (qsizetype i = 0; i < choices.size(); ++i) {
        if (choices[i].id == selection)
            return i;
    }
    // Also the answer for an empty list, so the caller must check the index before using it.
    return 0;
}
