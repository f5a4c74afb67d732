// A named chain of ticket steps kept on this computer, to apply to other tickets later. Slots run
// one after another, the steps of one slot side by side.
#pragma once

#include "tickets/TicketStep.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

struct SavedChain {
    QUuid id;
    QString name;
    // Named so because "slots" is a word of Qt's own.
    QList<QList<TicketStep>> chainSlots;

    bool operator==(const SavedChain &) const = default;

    QJsonObject toJson() const;
    // An id, a name and known step numbers, or nothing. Older data lists its steps flat under
    // "steps"; each then becomes a slot of its own.
    static std::optional<SavedChain> fromJson(const QJsonValue &value);

    // The chains every user starts with, each with a new id.
    static QList<SavedChain> builtIns();
    // The name without blanks and line breaks at its ends; none when that is empty or longer
    // than 60 characters.
    static std::optional<QString> validName(const QString &text);
};
