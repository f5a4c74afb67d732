/*
 * Works out when a schedule is next due, turns readings of a ticket list into queued runs, and
 * converts an automation to and from JSON. A reading enters through recordRead, which picks the
 * tickets and passes them to queueRuns; new runs go to the front of `runs`, nextWaitingRun
 * searches from the back, and setOutcome moves a run on by its id. trimRuns depends on that
 * newest-first order to drop the oldest finished runs, and JSON keeps it. Reading JSON is all or
 * nothing: a required field that is missing or has the wrong type rejects the whole automation.
 */
#include "automations/Automation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

// Moments are stored as seconds after the first moment of 2001 (UTC), the form the stored
// automations have always had.
const QDateTime &referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference;
}

QJsonValue momentJson(const QDateTime &moment)
{
    // Milliseconds survive as the fraction: 00:01:30.500 on the reference day becomes 90.5, and
    // earlier moments become negative.
    return double(referenceDate().msecsTo(moment)) / 1000.0;
}

std::optional<QDateTime> momentFrom(const QJsonValue &value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    // Rounded, not cut, because a product such as 1000.9999 would otherwise lose a millisecond.
    // The result is in UTC, like the reference.
    return referenceDate().addMSecs(qint64(std::llround(value.toDouble() * 1000.0)));
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFrom(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    // fromString answers the null id for text it cannot parse, so a null result counts only when
    // the text is exactly how uuidText writes the null id.
    if (id.isNull() && value.toString() != uuidText(QUuid()))
        return std::nullopt;
    return id;
}

// An enumeration case: an object holding one case name, whose value is an object; payloads sit
// under "_0". Other keys beside the one case name do not count.
QJsonObject caseJson(const QString &name, std::optional<QJsonValue> payload = {})
{
    // A failed outcome with the text "x" becomes {"failed":{"_0":"x"}}; a waiting one becomes
    // {"waiting":{}}.
    QJsonObject value;
    if (payload)
        value.insert(QStringLiteral("_0"), *payload);
    return QJsonObject{{name, value}};
}

struct Case
{
    QString name;
    QJsonObject value;
};

// Finds which of `names` the object holds and returns it with its inner object.
std::optional<Case> caseFrom(const QJsonValue &json, const QStringList &names)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    std::optional<Case> found;
    for (const QString &name : names) {
        if (!object.contains(name))
            continue;
        // A second known name makes the case ambiguous, and a known name without an object is
        // malformed; both reject the value.
        if (found || !object.value(name).isObject())
            return std::nullopt;
        found = Case{name, object.value(name).toObject()};
    }
    return found;
}

// An empty array gives an empty list, while one element that is not a string fails the whole
// array.
std::optional<QStringList> stringsFrom(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

// The position of each name is the number of its outcome kind. outcomeJson indexes by kind and
// outcomeFrom casts the index back, so this order must stay equal to the declaration order of the
// enumeration.
const QStringList outcomeNames{QStringLiteral("waiting"), QStringLiteral("running"), QStringLiteral("done"),
                               QStringLiteral("failed"),  QStringLiteral("stopped"), QStringLiteral("skipped")};

QJsonObject outcomeJson(const Automation::Run::Outcome &outcome)
{
    using Kind = Automation::Run::Outcome::Kind;
    const QString &name = outcomeNames[qsizetype(outcome.kind)];
    // Only these two kinds have their text written; outcomeFrom requires it for the same two.
    if (outcome.kind == Kind::failed || outcome.kind == Kind::skipped)
        return caseJson(name, outcome.text);
    return caseJson(name);
}

std::optional<Automation::Run::Outcome> outcomeFrom(const QJsonValue &json)
{
    using Outcome = Automation::Run::Outcome;
    const std::optional<Case> found = caseFrom(json, outcomeNames);
    if (!found)
        return std::nullopt;
    // The index is always found, because caseFrom returns only names from this list.
    const auto kind = Outcome::Kind(outcomeNames.indexOf(found->name));
    if (kind != Outcome::Kind::failed && kind != Outcome::Kind::skipped)
        return Outcome{kind, {}};
    const QJsonValue text = found->value.value(QStringLiteral("_0"));
    if (!text.isString())
        return std::nullopt;
    return Outcome{kind, text.toString()};
}

// All five fields are required; there is no default for a damaged run.
std::optional<Automation::Run> runFrom(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const std::optional<QUuid> id = uuidFrom(object.value(QStringLiteral("id")));
    const QJsonValue key = object.value(QStringLiteral("key"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const std::optional<QDateTime> at = momentFrom(object.value(QStringLiteral("at")));
    const std::optional<Automation::Run::Outcome> outcome = outcomeFrom(object.value(QStringLiteral("outcome")));
    if (!id || !key.isString() || !title.isString() || !at || !outcome)
        return std::nullopt;
    return Automation::Run{*id, key.toString(), title.toString(), *at, *outcome};
}

// An optional key: missing or null is none; present with another type is an error.
template<class T, class Read>
bool readOptional(const QJsonObject &object, const QString &key, std::optional<T> &field, Read read)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    // A failed read leaves the field empty, just as a missing key can, so the returned bool is
    // what tells an error from an absent value.
    field = read(value);
    return field.has_value();
}

} // namespace

QString Automation::Schedule::summary() const
{
    // Minutes count from midnight and both parts are padded to two digits: 545 gives 9 and 5,
    // shown as "Every day at 09:05".
    return QStringLiteral("%1 at %2:%3")
        .arg(weekdaysOnly ? QStringLiteral("Weekdays") : QStringLiteral("Every day"))
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// Tries the day of `after` in its own time zone, then the days that follow, and returns the first
// fitting moment. For weekdays at 09:00 with a Monday to Friday week, asking on Friday at exactly
// 09:00 skips that Friday, Saturday and Sunday and gives Monday at 09:00.
std::optional<QDateTime> Automation::Schedule::nextRun(const QDateTime &after, const QLocale &locale) const
{
    const QList<Qt::DayOfWeek> workingDays = locale.weekdays();
    const QTimeZone zone = after.timeZone();
    QDate day = after.toTimeZone(zone).date();
    // Eight days, not seven: if the locale has a single working day and today's time has passed,
    // the next fit is the same weekday a week later.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::optional<QDateTime> candidate = momentOn(day, zone);
        // Strictly later, so asking again with the moment just returned moves on instead of
        // repeating it.
        if (candidate && *candidate > after
            && (!weekdaysOnly || workingDays.contains(Qt::DayOfWeek(day.dayOfWeek()))))
            return candidate;
        day = day.addDays(1);
        if (!day.isValid())
            return std::nullopt;
    }
    return std::nullopt;
}

// Gives the instant at which clocks in `zone` show `minute` on `day`. A repeated time gives its
// earlier instant, and a skipped one gives the moment the clocks jump.
std::optional<QDateTime> Automation::Schedule::momentOn(QDate day, const QTimeZone &zone) const
{
    if (!day.isValid() || !zone.isValid() || minute < 0 || minute >= 24 * 60)
        return std::nullopt;
    // Worked out by hand from the zone's offsets rather than left to QDateTime, whose answer for a
    // skipped or repeated hour differs between Qt versions. The wall time read as if it were UTC:
    const qint64 wall = QDateTime(day, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() + qint64(minute) * 60;
    const auto localOf = [&](qint64 instant) {
        return instant + zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(instant, QTimeZone::utc()));
    };
    // A day either side holds the offsets in force before and after any change near the time.
    const int before = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wall - 86400, QTimeZone::utc()));
    const int after = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wall + 86400, QTimeZone::utc()));
    std::optional<qint64> found;
    // Each offset proposes an instant, which counts only if it reads back as the wanted wall time.
    // When clocks go back from +2 to +1 hours, 02:30 fits both 00:30 and 01:30 UTC, and 00:30 is
    // kept.
    for (const int offset : {before, after}) {
        const qint64 instant = wall - offset;
        if (localOf(instant) == wall && (!found || instant < *found))
            found = instant;
    }
    if (!found) {
        // Skipped: the first instant whose wall time is at or past it, which is the change itself.
        qint64 low = wall - std::max(before, after) - 2 * 3600;
        qint64 high = wall - std::min(before, after) + 2 * 3600;
        // The search needs a start before the wanted time and an end at or past it; without both
        // there is no answer.
        if (localOf(low) >= wall || localOf(high) < wall)
            return std::nullopt;
        // Halves the range while `low` reads before the wanted time and `high` at or past it, down
        // to neighbouring seconds. If clocks jump from +1 to +2 hours at 01:00 UTC, a wanted 02:30
        // ends at 01:00 UTC, shown locally as 03:00.
        while (high - low > 1) {
            const qint64 middle = low + (high - low) / 2;
            (localOf(middle) >= wall ? high : low) = middle;
        }
        found = high;
    }
    return QDateTime::fromSecsSinceEpoch(*found, zone);
}

Automation::Run Automation::Run::queued(const Listed &ticket, const QDateTime &at)
{
    // A new id for each run lets one ticket have several runs over time, and setOutcome can still
    // address exactly one.
    return Run{QUuid::createUuid(), ticket.key, ticket.title, at, Outcome::waiting()};
}

// Returns the trimmed name, or none if it is blank or too long.
std::optional<QString> Automation::validName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Characters as a reader counts them: an accented letter or an emoji made of several code
    // points is one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        // Each boundary reached ends one character. A name of exactly `longestName` characters
        // passes, and counting stops at the first one beyond it.
        if (++count > longestName)
            return std::nullopt;
    }
    return trimmed;
}

qsizetype Automation::waitingRuns() const
{
    return std::count_if(runs.begin(), runs.end(),
                         [](const Run &run) { return run.outcome.kind == Run::Outcome::Kind::waiting; });
}

std::optional<Automation::Run> Automation::nextWaitingRun() const
{
    // Older batches sit further back, so they go first. Within one batch the ticket listed last is
    // met first: with A and B queued in front of an older run, the order is the older run, B, A.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (run->outcome.kind == Run::Outcome::Kind::waiting)
            return *run;
    }
    return std::nullopt;
}

std::optional<Automation::Run> Automation::runningRun() const
{
    for (const Run &run : runs) {
        if (run.outcome.kind == Run::Outcome::Kind::running)
            return run;
    }
    return std::nullopt;
}

// Takes in one successful reading, which also clears any earlier failure.
void Automation::recordRead(const std::vector<Listed> &listed, const QDateTime &at)
{
    checkedAt = at;
    failure.reset();
    if (std::holds_alternative<Enters>(trigger)) {
        // `known` keeps the order for storage, while the set makes the lookup quick and also
        // catches a key listed twice in this reading.
        QSet<QString> seen(known.begin(), known.end());
        std::vector<Listed> fresh;
        for (const Listed &ticket : listed) {
            if (seen.contains(ticket.key))
                continue;
            seen.insert(ticket.key);
            known.append(ticket.key);
            // A quiet reading learns the keys without starting runs, so tickets already in the
            // list do not count as having just entered.
            if (!quietRead)
                fresh.push_back(ticket);
        }
        queueRuns(fresh, at);
    } else {
        // A schedule queues from the full list each time; neither `known` nor `quietRead` holds a
        // ticket back here.
        scheduledAt = at;
        queueRuns(listed, at);
    }
    // Cleared after any reading, so the quiet one happens once.
    quietRead = false;
}

void Automation::queueRuns(const std::vector<Listed> &listed, const QDateTime &at)
{
    // Tickets with a waiting or running run are left out, so none gets a second run before its
    // first has finished.
    QSet<QString> busy;
    for (const Run &run : runs) {
        if (!run.outcome.isFinished())
            busy.insert(run.key);
    }
    std::vector<Run> queued;
    for (const Listed &ticket : listed) {
        // The limit counts runs actually queued; busy tickets passed over do not use it up.
        if (qsizetype(queued.size()) == runsPerReading)
            break;
        if (busy.contains(ticket.key))
            continue;
        // Guards against the same key appearing again later in this list.
        busy.insert(ticket.key);
        queued.push_back(Run::queued(ticket, at));
    }
    // Inserted as a block at the front, which keeps the list's order within the batch and puts
    // newer batches ahead of older ones.
    runs.insert(runs.begin(), queued.begin(), queued.end());
    trimRuns();
}

void Automation::setOutcome(const QUuid &run, Run::Outcome outcome, const QDateTime &at)
{
    const auto found = std::find_if(runs.begin(), runs.end(), [&](const Run &r) { return r.id == run; });
    // An unknown id is ignored, as the run may have been trimmed already.
    if (found == runs.end())
        return;
    found->outcome = std::move(outcome);
    // The moment now tells when the outcome changed and no longer when the run was queued.
    found->at = at;
    // The new outcome may have finished the run and pushed the finished ones over the limit.
    // `found` must not be used after this, since trimming can erase elements.
    trimRuns();
}

// Keeps the first `keptFinishedRuns` finished runs from the front and every unfinished one. With a
// limit of 2, the list done, waiting, failed, done loses only its last entry.
void Automation::trimRuns()
{
    // Counted outside the predicate and captured by reference, so the count holds even if the
    // algorithm copies the predicate.
    qsizetype finished = 0;
    std::erase_if(runs, [&](const Run &run) { return run.outcome.isFinished() && ++finished > keptFinishedRuns; });
}

// A run still marked as running becomes failed, keeping its id and its moment; waiting runs stay
// queued.
std::vector<Automation> Automation::markInterrupted(std::vector<Automation> automations)
{
    for (Automation &automation : automations) {
        for (Run &run : automation.runs) {
            if (run.outcome.kind == Run::Outcome::Kind::running)
                run.outcome = Run::Outcome::failed(interruptedText);
        }
    }
    return automations;
}

QJsonObject Automation::toJson() const
{
    QJsonObject triggerJson;
    if (const auto *schedule = std::get_if<Schedule>(&trigger))
        triggerJson = caseJson(QStringLiteral("schedule"),
                               QJsonObject{{QStringLiteral("weekdaysOnly"), schedule->weekdaysOnly},
                                           {QStringLiteral("minute"), schedule->minute}});
    else
        triggerJson = caseJson(QStringLiteral("enters"));
    // Settings that hold text which is not valid Unicode cannot be written; the list keeps its defaults.
    const QJsonObject settings =
        QJsonDocument::fromJson(list.settings.toJson().value_or(WorkSettings().toJson().value())).object();
    QJsonArray runsJson;
    for (const Run &run : runs)
        runsJson.append(QJsonObject{{QStringLiteral("id"), uuidText(run.id)},
                                    {QStringLiteral("key"), run.key},
                                    {QStringLiteral("title"), run.title},
                                    {QStringLiteral("at"), momentJson(run.at)},
                                    {QStringLiteral("outcome"), outcomeJson(run.outcome)}});
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("workspace"), workspace},
        {QStringLiteral("name"), name},
        {QStringLiteral("isOn"), isOn},
        {QStringLiteral("trigger"), triggerJson},
        {QStringLiteral("list"),
         QJsonObject{{QStringLiteral("connection"), list.connection},
                     {QStringLiteral("settings"), settings},
                     {QStringLiteral("labels"), QJsonArray::fromStringList(list.labels)}}},
        {QStringLiteral("chain"), uuidText(chain)},
        {QStringLiteral("known"), QJsonArray::fromStringList(known)},
        {QStringLiteral("quietRead"), quietRead},
        {QStringLiteral("runs"), runsJson},
    };
    // Empty optionals are left out rather than written as null; readOptional takes a missing key
    // as none.
    if (agent)
        object.insert(QStringLiteral("agent"), agentKindRawValue(*agent));
    if (checkedAt)
        object.insert(QStringLiteral("checkedAt"), momentJson(*checkedAt));
    if (failure)
        object.insert(QStringLiteral("failure"), *failure);
    if (scheduledAt)
        object.insert(QStringLiteral("scheduledAt"), momentJson(*scheduledAt));
    return object;
}

std::optional<Automation> Automation::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    // A missing key gives an undefined value, which fails every type test below, so absence needs
    // no check of its own.
    const auto value = [&](const char *key) { return object.value(QLatin1StringView(key)); };
    Automation automation;

    const std::optional<QUuid> id = uuidFrom(value("id"));
    const std::optional<QUuid> chain = uuidFrom(value("chain"));
    if (!id || !chain || !value("workspace").isString() || !value("name").isString() || !value("isOn").isBool()
        || !value("quietRead").isBool())
        return std::nullopt;
    automation.id = *id;
    automation.chain = *chain;
    automation.workspace = value("workspace").toString();
    automation.name = value("name").toString();
    automation.isOn = value("isOn").toBool();
    automation.quietRead = value("quietRead").toBool();

    const std::optional<Case> trigger = caseFrom(value("trigger"), {QStringLiteral("enters"), QStringLiteral("schedule")});
    if (!trigger)
        return std::nullopt;
    // Only a schedule has a payload to read; "enters" leaves the trigger at its initial value.
    if (trigger->name == u"schedule") {
        const QJsonValue payload = trigger->value.value(QStringLiteral("_0"));
        const QJsonObject schedule = payload.toObject();
        const QJsonValue weekdaysOnly = schedule.value(QStringLiteral("weekdaysOnly"));
        const QJsonValue minute = schedule.value(QStringLiteral("minute"));
        const double minutes = minute.toDouble(-1);
        // JSON numbers arrive as doubles, so 540 passes while 540.5 is refused before the cast to
        // int. The top value, 1439, is 23:59, the same limit momentOn applies.
        if (!payload.isObject() || !weekdaysOnly.isBool() || !minute.isDouble() || std::trunc(minutes) != minutes
            || minutes < 0 || minutes > 1439)
            return std::nullopt;
        automation.trigger = Schedule{weekdaysOnly.toBool(), int(minutes)};
    }

    const QJsonObject list = value("list").toObject();
    const QJsonValue connection = list.value(QStringLiteral("connection"));
    const QJsonValue settings = list.value(QStringLiteral("settings"));
    const std::optional<QStringList> labels = stringsFrom(list.value(QStringLiteral("labels")));
    // toObject() turns a value of another type into an empty object, so the types themselves are
    // tested before anything from the list is used.
    if (!value("list").isObject() || !connection.isString() || !settings.isObject() || !labels)
        return std::nullopt;
    // WorkSettings reads JSON text, so the nested object is written out again for it.
    const std::optional<WorkSettings> workSettings =
        WorkSettings::fromJson(QJsonDocument(settings.toObject()).toJson(QJsonDocument::Compact));
    if (!workSettings)
        return std::nullopt;
    automation.list = TicketList{connection.toString(), *workSettings, *labels};

    const std::optional<QStringList> known = stringsFrom(value("known"));
    if (!known)
        return std::nullopt;
    automation.known = *known;

    // Text that names no agent kind gives none, which readOptional reports as an error, so the
    // automation is refused rather than loaded without its agent.
    const auto agentFrom = [](const QJsonValue &agent) -> std::optional<AgentKind> {
        return agent.isString() ? agentKindFromRawValue(agent.toString()) : std::nullopt;
    };
    const auto textFrom = [](const QJsonValue &text) -> std::optional<QString> {
        return text.isString() ? std::optional(text.toString()) : std::nullopt;
    };
    if (!readOptional(object, QStringLiteral("agent"), automation.agent, agentFrom)
        || !readOptional(object, QStringLiteral("checkedAt"), automation.checkedAt, momentFrom)
        || !readOptional(object, QStringLiteral("failure"), automation.failure, textFrom)
        || !readOptional(object, QStringLiteral("scheduledAt"), automation.scheduledAt, momentFrom))
        return std::nullopt;

    if (!value("runs").isArray())
        return std::nullopt;
    // Appended in stored order, which keeps the newest run first; a single malformed run rejects
    // the automation.
    for (const QJsonValue &run : value("runs").toArray()) {
        std::optional<Run> decoded = runFrom(run);
        if (!decoded)
            return std::nullopt;
        automation.runs.push_back(std::move(*decoded));
    }
    return automation;
}
