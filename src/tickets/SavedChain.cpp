/*
 * Turns named chains of ticket steps into JSON and back, and supplies the starter chains and the
 * name check. Steps are stored as numbers, and stepOf turns each one back for both layouts that
 * fromJson reads. Reading is all or nothing: one bad step number drops the whole chain.
 */
#include "tickets/SavedChain.h"

#include <QJsonArray>

namespace {

// Compared with QString::size, so it counts UTF-16 units: an emoji outside the basic plane takes
// two of the 60.
constexpr qsizetype longestName = 60;

std::optional<TicketStep> stepOf(const QJsonValue &number)
{
    // toInteger yields its fallback -1 for a fraction such as 2.5, so the number is not rounded to
    // a neighbouring step.
    return number.isDouble() ? ticketStepFromNumber(number.toInteger(-1)) : std::nullopt;
}

} // namespace

QJsonObject SavedChain::toJson() const
{
    QJsonArray slotArray;
    for (const QList<TicketStep> &slot : chainSlots) {
        QJsonArray steps;
        for (const TicketStep step : slot)
            steps.append(ticketStepNumber(step));
        slotArray.append(steps);
    }
    return QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("slots"), slotArray}};
}

std::optional<SavedChain> SavedChain::fromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!id.isString() || !name.isString())
        return std::nullopt;
    SavedChain chain{QUuid::fromString(id.toString()), name.toString(), {}};
    // QUuid::fromString gives a null id for text it cannot read, so this refuses malformed ids as
    // well as the null id itself.
    if (chain.id.isNull())
        return std::nullopt;
    // The mere presence of "slots" decides the layout: an empty list there gives a chain without
    // slots, and "steps" is not consulted.
    if (object.contains(QLatin1String("slots"))) {
        for (const QJsonValue &slotValue : object.value(QLatin1String("slots")).toArray()) {
            QList<TicketStep> slot;
            for (const QJsonValue &number : slotValue.toArray()) {
                const std::optional<TicketStep> step = stepOf(number);
                if (!step)
                    return std::nullopt;
                slot.append(*step);
            }
            chain.chainSlots.append(slot);
        }
        return chain;
    }
    for (const QJsonValue &number : object.value(QLatin1String("steps")).toArray()) {
        const std::optional<TicketStep> step = stepOf(number);
        if (!step)
            return std::nullopt;
        chain.chainSlots.append({*step});
    }
    return chain;
}

QList<SavedChain> SavedChain::builtIns()
{
    using S = TicketStep;
    // Ids are drawn on each call, so the lists of two calls never compare equal.
    return {
        {QUuid::createUuid(), QStringLiteral("Investigate and Comment"), {{S::investigate}, {S::comment}}},
        {QUuid::createUuid(), QStringLiteral("Implement and Check"),
         {{S::prepare}, {S::investigate}, {S::implement}, {S::review, S::overengineer}, {S::fix}}},
        {QUuid::createUuid(), QStringLiteral("Check and Fix"), {{S::review, S::overengineer}, {S::fix}}},
    };
}

std::optional<QString> SavedChain::validName(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > longestName)
        return std::nullopt;
    return trimmed;
}
