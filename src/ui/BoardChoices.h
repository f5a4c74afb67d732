// The Jira board and sprint pickers' content: their choices and the texts their buttons show.
// Dates read against `now`; words and dates follow `locale` (an ICU locale name, the user's by
// default).
#pragma once

#include "ui/Choice.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace mirelo::v1 {
class Board;
class Sprint;
} // namespace mirelo::v1

struct WorkPickerSettings
{
    // 0: no board.
    qint64 boardID = 0;
    // 0: every ticket of the board; -1: the active sprint; else a sprint's id.
    qint64 sprintID = 0;
};

struct PickerLabel
{
    QString title;
    std::optional<QString> detail;
    bool isActive = false;
    bool operator==(const PickerLabel &) const = default;
};

QString userLocaleName();

// "updated yesterday", "updated 3 days ago": a moment relative to now, in words.
QString relativeTime(const QDateTime &moment, const QDateTime &now, const QString &locale = userLocaleName());
// "Mar 4" within the current year, "Mar 4, 2025" otherwise, in the locale's order.
QString shortDate(const QDateTime &date, const QDateTime &now, const QString &locale = userLocaleName());
// "March 14": the day and the full month name, in the locale's order.
QString dayAndMonth(const QDateTime &date, const QString &locale = userLocaleName());

QString boardDetail(const mirelo::v1::Board &board, const QDateTime &now, const QString &locale = userLocaleName());
std::optional<QString> sprintDetail(const mirelo::v1::Sprint &sprint, const QDateTime &now,
                                    const QString &locale = userLocaleName());

QList<Choice> boardChoices(const std::vector<mirelo::v1::Board> &boards, const QDateTime &now,
                           const QString &locale = userLocaleName());
QList<Choice> sprintChoices(const std::vector<mirelo::v1::Sprint> &sprints, const QDateTime &now,
                            const QString &locale = userLocaleName());

PickerLabel boardLabel(const std::vector<mirelo::v1::Board> &boards, bool boardsLoaded, const WorkPickerSettings &settings);
PickerLabel sprintLabel(const std::vector<mirelo::v1::Sprint> &sprints, const WorkPickerSettings &settings,
                        const QDateTime &now, const QString &locale = userLocaleName());
