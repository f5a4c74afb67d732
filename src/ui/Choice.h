// The rows of the searchable choice popover, and the pure rules that filter and group them.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct Choice
{
    qint64 id = 0;
    QString title;
    // Secondary text at the row's right end; empty for none.
    QString detail;
    // The group the row belongs to; empty for none.
    QString section;

    bool operator==(const Choice &) const = default;
};

size_t qHash(const Choice &choice, size_t seed = 0);

// Spaces and tabs (not line breaks) around the query do not count.
QString trimmedQuery(const QString &query);
// The choices whose title or detail contains the trimmed query, ignoring case, in their order;
// every choice for an empty query.
QList<Choice> filterChoices(const QList<Choice> &choices, const QString &query);

// The header drawn above row `index`: its section when that is not empty and differs from the row
// before. Not grouped or sorted: a section that comes back gets a second header.
std::optional<QString> sectionHeaderAt(const QList<Choice> &filtered, qsizetype index);

// The row first highlighted when the popover opens: the first with the selected id, else the first.
qsizetype initialHighlight(const QList<Choice> &choices, qint64 selection);
