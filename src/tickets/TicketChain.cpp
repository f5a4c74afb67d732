/*
 * Holds a ticket's slots with one status per step, runs the slots in order, and converts both to
 * and from JSON. Statuses form a flat list, so a step's index counts the steps of all slots before
 * its own. Edits such as insertSlot are refused during a run and drop the statuses through edited.
 * A run goes from start into the coroutine runSlots, which awaits the caller's operation for one
 * slot at a time while outcomes arrive through report. Cancelling only marks the token that both
 * sides hold; runSlots settles the statuses once the slot's operation returns.
 */
#include "tickets/TicketChain.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

using Kind = TicketChain::Status::Kind;

struct KindName {
    Kind kind;
    QLatin1StringView name;
};

// Status::toJson relies on finding an entry for its kind, so a new Kind needs one here. The names
// are also the stored keys: renaming one makes Status::fromJson refuse records saved under the old
// name.
constexpr std::array kindNames{
    KindName{Kind::waiting, QLatin1StringView("waiting")},
    KindName{Kind::running, QLatin1StringView("running")},
    KindName{Kind::done, QLatin1StringView("done")},
    KindName{Kind::stopped, QLatin1StringView("stopped")},
    KindName{Kind::skipped, QLatin1StringView("skipped")},
    KindName{Kind::failed, QLatin1StringView("failed")},
    KindName{Kind::interrupted, QLatin1StringView("interrupted")},
};

// Used both when no known kind is present and when there is more than one.
const QString oneKeyText = QStringLiteral("Invalid number of keys found, expected one.");

QJsonArray slotsToJson(const ChainSlots &plan)
{
    QJsonArray array;
    for (const QList<TicketStep> &slot : plan) {
        QJsonArray steps;
        for (const TicketStep step : slot)
            steps.append(ticketStepNumber(step));
        array.append(steps);
    }
    return array;
}

std::expected<TicketStep, QString> chainStepFromJson(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::unexpected(QStringLiteral("A step is not a number."));
    const double number = value.toDouble();
    // Converting a double outside qint64's range (or NaN) is undefined, so the range is checked first;
    // every step's number is small, so the bound is generous.
    const bool whole = std::abs(number) < 1e15 && number == std::trunc(number);
    const std::optional<TicketStep> step = whole ? ticketStepFromNumber(qint64(number)) : std::nullopt;
    if (!step)
        return std::unexpected(QStringLiteral("The number %1 names no step.").arg(number));
    return *step;
}

// The first unreadable step refuses the whole list, so a shortened list never passes for the
// stored one. An empty list is accepted.
std::expected<QList<TicketStep>, QString> chainStepsFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::unexpected(QStringLiteral("A list of steps is not a list."));
    QList<TicketStep> steps;
    for (const QJsonValue &number : value.toArray()) {
        const std::expected<TicketStep, QString> step = chainStepFromJson(number);
        if (!step)
            return std::unexpected(step.error());
        steps.append(*step);
    }
    return steps;
}

// The steps that may run side by side. canAdd asks this of the new step and of those already in
// the slot.
bool sharesSlot(TicketStep step)
{
    return step == TicketStep::investigate || step == TicketStep::review || step == TicketStep::overengineer;
}

} // namespace

// Status

QJsonObject TicketChain::Status::toJson() const
{
    const auto named = std::ranges::find(kindNames, kind, &KindName::kind);
    QJsonObject payload;
    // Other kinds store an empty object, so a failure reads {"failed":{"_0":"text"}} and a
    // finished step {"done":{}}.
    if (kind == Kind::failed)
        payload.insert(QStringLiteral("_0"), failure);
    return QJsonObject{{QString(named->name), payload}};
}

std::expected<TicketChain::Status, QString> TicketChain::Status::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("A status is not an object."));
    const QJsonObject object = value.toObject();
    std::optional<KindName> found;
    // Goes through the known names rather than the object's keys, so the search continues after a
    // hit: {"done":{},"failed":{}} is refused, whichever key comes first.
    for (const KindName &named : kindNames) {
        if (!object.contains(named.name))
            continue;
        if (found)
            return std::unexpected(oneKeyText);
        found = named;
    }
    if (!found)
        return std::unexpected(oneKeyText);
    const QJsonValue payload = object.value(found->name);
    if (!payload.isObject())
        return std::unexpected(QStringLiteral("The status %1 holds no object.").arg(found->name));
    if (found->kind != Kind::failed)
        return Status::of(found->kind);
    const QJsonValue text = payload.toObject().value(QLatin1StringView("_0"));
    if (!text.isString())
        return std::unexpected(QStringLiteral("A failed status holds no text."));
    return Status::failedWith(text.toString());
}

// Record

QJsonObject TicketChain::Record::toJson() const
{
    QJsonArray statusArray;
    for (const Status &status : statuses)
        statusArray.append(status.toJson());
    QJsonObject object{{QStringLiteral("slots"), slotsToJson(chainSlots)},
                       {QStringLiteral("statuses"), statusArray},
                       {QStringLiteral("isOpen"), isOpen}};
    // Left out when there is no saved chain; fromJson takes a missing key and a null alike as
    // none.
    if (savedID)
        object.insert(QStringLiteral("savedID"), savedID->toString(QUuid::WithoutBraces).toUpper());
    return object;
}

// Checks the parts in turn and returns the first error. It does not compare the number of statuses
// with the number of steps; the constructor that takes a Record does that.
std::expected<TicketChain::Record, QString> TicketChain::Record::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("The chain is not an object."));
    const QJsonObject object = value.toObject();
    Record record;
    // "slots" wins when both keys exist. With neither key the record simply has no slots, which is
    // not an error.
    if (object.contains(QLatin1StringView("slots"))) {
        const QJsonValue slotsValue = object.value(QLatin1StringView("slots"));
        if (!slotsValue.isArray())
            return std::unexpected(QStringLiteral("The slots are not a list."));
        for (const QJsonValue &slot : slotsValue.toArray()) {
            const std::expected<QList<TicketStep>, QString> steps = chainStepsFromJson(slot);
            if (!steps)
                return std::unexpected(steps.error());
            record.chainSlots.append(*steps);
        }
    } else if (object.contains(QLatin1StringView("steps"))) {
        const std::expected<QList<TicketStep>, QString> steps = chainStepsFromJson(object.value(QLatin1StringView("steps")));
        if (!steps)
            return std::unexpected(steps.error());
        for (const TicketStep step : *steps)
            record.chainSlots.append({step});
    }
    const QJsonValue statuses = object.value(QLatin1StringView("statuses"));
    if (!statuses.isArray())
        return std::unexpected(QStringLiteral("The chain has no list of statuses."));
    for (const QJsonValue &status : statuses.toArray()) {
        const std::expected<Status, QString> read = Status::fromJson(status);
        if (!read)
            return std::unexpected(read.error());
        record.statuses.append(*read);
    }
    const QJsonValue open = object.value(QLatin1StringView("isOpen"));
    if (!open.isBool())
        return std::unexpected(QStringLiteral("The chain does not say whether it is open."));
    record.isOpen = open.toBool();
    const QJsonValue saved = object.value(QLatin1StringView("savedID"));
    if (!saved.isUndefined() && !saved.isNull()) {
        const QUuid id = QUuid::fromString(saved.toString());
        // For a value that is not a string, toString gives empty text and thus a null id, so
        // either condition alone ends in the refusal.
        if (!saved.isString() || id.isNull())
            return std::unexpected(QStringLiteral("The chain's saved chain is no identifier."));
        record.savedID = id;
    }
    return record;
}

// The chain

TicketChain::TicketChain(QObject *parent)
    : QObject(parent)
{
}

// Restores a stored chain by setting the members directly, so neither the owner's callback nor a
// change signal fires.
TicketChain::TicketChain(const Record &record, QObject *parent)
    : QObject(parent)
{
    m_slots = normalized(record.chainSlots);
    // steps() reads m_slots, so the slots must be set first. Statuses match steps by position
    // only: if nine stored steps are cut to eight, nine statuses no longer fit and all are
    // dropped.
    const bool kept = record.statuses.size() == steps().size();
    if (kept)
        m_statuses = record.statuses;
    m_savedID = record.savedID;
    // A chain that still shows the results of a run opens even if it was stored closed.
    m_open = record.isOpen || (kept && !m_statuses.isEmpty());
}

TicketChain::~TicketChain()
{
    // Tells the slot's operation to stop its work. The suspended runSlots finds its QPointer empty
    // when it resumes and leaves without touching members.
    if (m_task)
        m_task->cancel();
}

void TicketChain::changed()
{
    if (m_onChange)
        m_onChange();
}

void TicketChain::setChainSlots(ChainSlots plan)
{
    // Compared before the move, as the old value is gone afterwards. The owner's callback runs
    // before the signal, and also when the value is the same; the signal needs a real change.
    const bool differs = plan != m_slots;
    m_slots = std::move(plan);
    changed();
    if (differs)
        emit slotsChanged();
}

void TicketChain::setSavedID(std::optional<QUuid> id)
{
    const bool differs = id != m_savedID;
    m_savedID = id;
    changed();
    if (differs)
        emit savedIDChanged();
}

void TicketChain::setStatuses(QList<Status> statuses)
{
    const bool differs = statuses != m_statuses;
    m_statuses = std::move(statuses);
    changed();
    if (differs)
        emit statusesChanged();
}

void TicketChain::setOpen(bool open)
{
    const bool differs = open != m_open;
    m_open = open;
    changed();
    if (differs)
        emit openChanged();
}

void TicketChain::setStopsAfterCurrent(bool stops)
{
    // The flag lives only as long as a run and is not part of a Record, so the owner's callback is
    // not called here.
    if (stops == m_stopsAfterCurrent)
        return;
    m_stopsAfterCurrent = stops;
    emit stopsAfterCurrentChanged();
}

QList<TicketStep> TicketChain::steps() const
{
    QList<TicketStep> all;
    for (const QList<TicketStep> &slot : m_slots)
        all.append(slot);
    return all;
}

// Gives the first running step when several of a slot run side by side, as an index into steps().
std::optional<int> TicketChain::runningIndex() const
{
    const auto found = std::ranges::find(m_statuses, Kind::running, &Status::kind);
    if (found == m_statuses.end())
        return std::nullopt;
    return int(found - m_statuses.begin());
}

// Ends each edit of the slots. Statuses belong to steps by position, so after an insertion or a
// removal they would describe the wrong steps. The link to the saved chain stays.
void TicketChain::edited()
{
    emit slotsChanged();
    changed();
    setStatuses({});
}

void TicketChain::insertSlot(TicketStep step, qsizetype at)
{
    if (m_running || steps().size() >= mostSteps)
        return;
    // The position is clamped, so a drop past the end appends and a negative one goes to the
    // front.
    m_slots.insert(std::clamp<qsizetype>(at, 0, m_slots.size()), {step});
    edited();
}

bool TicketChain::canAdd(TicketStep step, qsizetype slot) const
{
    if (slot < 0 || slot >= m_slots.size() || !sharesSlot(step))
        return false;
    const QList<TicketStep> &steps = m_slots.at(slot);
    // One step that cannot share closes the slot to others: review may join investigate, but not a
    // slot holding implement.
    return std::ranges::all_of(steps, sharesSlot) && !steps.contains(step);
}

void TicketChain::add(TicketStep step, qsizetype slot)
{
    if (m_running || steps().size() >= mostSteps || !canAdd(step, slot))
        return;
    m_slots[slot].append(step);
    edited();
}

void TicketChain::moveSlot(qsizetype from, qsizetype to)
{
    if (m_running || from < 0 || from >= m_slots.size())
        return;
    const QList<TicketStep> moved = m_slots.takeAt(from);
    changed();
    // The target counts the slots left after the removal: moving 0 to 2 in A, B, C leaves B, C and
    // inserts at 2, giving B, C, A.
    m_slots.insert(std::clamp<qsizetype>(to, 0, m_slots.size()), moved);
    edited();
}

void TicketChain::removeSlot(qsizetype at)
{
    if (m_running || at < 0 || at >= m_slots.size())
        return;
    m_slots.removeAt(at);
    edited();
}

void TicketChain::load(const ChainSlots &plan, const QUuid &savedID)
{
    if (m_running)
        return;
    // Goes through the setters rather than edited, so the slots signal is sent only if the plan
    // differs from the current one.
    setChainSlots(normalized(plan));
    setStatuses({});
    setSavedID(savedID);
}

void TicketChain::clear()
{
    if (m_running)
        return;
    setChainSlots({});
    setStatuses({});
    setSavedID(std::nullopt);
}

// Keeps the order and the first occurrence of a step within a slot; the same step may return in a
// later slot. Steps beyond the limit are cut from the end.
ChainSlots TicketChain::normalized(const ChainSlots &plan)
{
    ChainSlots kept;
    qsizetype total = 0;
    for (const QList<TicketStep> &slot : plan) {
        if (total >= mostSteps)
            break;
        QList<TicketStep> unique;
        for (const TicketStep step : slot) {
            // Counts the steps of earlier slots plus those kept from this one: with seven steps
            // already taken, a slot of review and overengineer keeps only review.
            if (!unique.contains(step) && total + unique.size() < mostSteps)
                unique.append(step);
        }
        // Reached for slots that were empty to begin with. Dropping them spares runSlots from
        // awaiting an operation with no steps.
        if (unique.isEmpty())
            continue;
        total += unique.size();
        kept.append(unique);
    }
    return kept;
}

// Running

void TicketChain::start(SlotRun run, Attendance attendance)
{
    if (m_running || steps().isEmpty())
        return;
    // Set before the first signal, so a handler that calls start again or tries an edit is turned
    // away.
    m_running = true;
    m_attendance = attendance;
    emit runningChanged();
    setStopsAfterCurrent(false);
    // One status per step must exist before runSlots begins, because setStatus writes to an index
    // and does not extend the list.
    setStatuses(QList<Status>(steps().size(), Status::of(Kind::waiting)));
    const CancellationToken cancellation;
    // Stored before the coroutine is called: a QCoro task starts at once, and report ignores
    // outcomes while m_task is empty.
    m_task = cancellation;
    runSlots(m_slots, std::move(run), cancellation);
}

void TicketChain::stopAfterCurrent()
{
    if (m_running)
        setStopsAfterCurrent(true);
}

// Returns at once and leaves isRunning true. The run ends only when the current slot's operation
// returns, so that operation has to heed its token.
void TicketChain::cancel()
{
    if (m_task)
        m_task->cancel();
}

void TicketChain::setStatus(qsizetype index, Status status)
{
    // Works on a copy so that setStatuses can compare old with new; a change made in place would
    // look like no change and send no signal.
    QList<Status> statuses = m_statuses;
    statuses[index] = std::move(status);
    setStatuses(std::move(statuses));
}

void TicketChain::report(int index, std::optional<QString> failure)
{
    // m_task is empty outside a run, so an outcome that comes after the end is ignored like one
    // after a cancel.
    if (!m_task || m_task->isCancelled() || index < 0 || index >= m_statuses.size())
        return;
    setStatus(index, failure ? Status::failedWith(std::move(*failure)) : Status::of(Kind::done));
}

// The parameters are taken by value because the coroutine outlives the call to start: its frame
// must own the plan and the operation while it is suspended.
QCoro::Task<> TicketChain::runSlots(ChainSlots plan, SlotRun run, CancellationToken cancellation)
{
    const QPointer<TicketChain> self(this);
    int first = 0;
    for (const QList<TicketStep> &slot : std::as_const(plan)) {
        // Both flags are read between slots. A stop request made while a slot runs therefore lets
        // it finish, and the remaining steps become skipped below.
        if (cancellation.isCancelled() || m_stopsAfterCurrent)
            break;
        const int size = int(slot.size());
        for (int index = first; index < first + size; ++index)
            setStatus(index, Status::of(Kind::running));
        // The report belongs to this run: once it is cancelled, or the chain is gone, it changes nothing.
        Report report = [self, first, cancellation](int index, std::optional<QString> failure) {
            if (self && !cancellation.isCancelled())
                self->report(first + index, std::move(failure));
        };
        co_await run(slot, std::move(report), cancellation);
        // The chain may have been destroyed during the wait. No member may be used before this
        // check.
        if (!self)
            co_return;
        const auto ofSlot = [&](auto each) {
            // The list is checked again at each step, since setStatuses is public and may have
            // replaced it with a shorter one during the wait.
            for (int index = first; index < first + size && index < m_statuses.size(); ++index)
                each(index);
        };
        // Steps that reported before the cancel keep their outcome; only those still running
        // become stopped.
        if (cancellation.isCancelled()) {
            ofSlot([&](int index) {
                if (m_statuses.at(index).kind == Kind::running)
                    setStatus(index, Status::of(Kind::stopped));
            });
            break;
        }
        // A step whose slot returned without its outcome would otherwise read "Runs" for ever.
        ofSlot([&](int index) {
            if (m_statuses.at(index).kind == Kind::running)
                setStatus(index, Status::failedWith(unreportedText));
        });
        // Read after the pass above, so a step that never reported also counts as failed. One
        // failure ends the run, but the slot's other steps were not cut short by it.
        const bool failed = std::ranges::any_of(m_statuses.mid(first, size),
                                                [](const Status &status) { return status.kind == Kind::failed; });
        if (failed)
            break;
        // Moves on by the slot's size: slots of 1, 2 and 1 steps begin at 0, 1 and 3.
        first += size;
    }
    // Reached after a normal end, a stop, a cancel or a failure alike, so no step stays waiting
    // once the run is over.
    for (qsizetype index = 0; index < m_statuses.size(); ++index) {
        if (m_statuses.at(index).kind == Kind::waiting)
            setStatus(index, Status::of(Kind::skipped));
    }
    m_running = false;
    m_task.reset();
    emit runningChanged();
    setStopsAfterCurrent(false);
    // Called last, when isRunning is false and the token is gone, so the owner may start the next
    // run from here.
    if (m_onEnd)
        m_onEnd();
}

// Converts a copy and leaves the live statuses alone, so it can be stored in the middle of a run.
// No run survives a restart, hence running and waiting are not written as such.
std::optional<TicketChain::Record> TicketChain::record() const
{
    if (steps().isEmpty())
        return std::nullopt;
    Record record{m_slots, {}, m_savedID, m_open};
    for (const Status &status : m_statuses) {
        if (status.kind == Kind::running)
            record.statuses.append(Status::of(Kind::interrupted));
        else if (status.kind == Kind::waiting)
            record.statuses.append(Status::of(Kind::skipped));
        else
            record.statuses.append(status);
    }
    return record;
}

// Drag payloads

namespace {
const QString stepPrefix = QStringLiteral("mirelo-step");
const QString slotPrefix = QStringLiteral("mirelo-chain");
} // namespace

QString chainStepLine(const ChainSlots &plan)
{
    QStringList parts;
    for (const QList<TicketStep> &slot : plan) {
        QStringList titles;
        for (const TicketStep step : slot)
            titles.append(ticketStepTitle(step));
        parts.append(titles.join(QStringLiteral(" + ")));
    }
    return parts.join(QStringLiteral(" \u2192 "));
}

// Carries the step's stored number, not its position, so parse can turn it back without knowing a
// chain.
QString ChainDrag::stepPayload(TicketStep step)
{
    return stepPrefix + QLatin1Char(':') + QString::number(ticketStepNumber(step));
}

QString ChainDrag::slotPayload(qsizetype slot)
{
    return slotPrefix + QLatin1Char(':') + QString::number(slot);
}

std::optional<ChainDrag> ChainDrag::parse(const QString &text)
{
    // Leading colons are skipped, so "::mirelo-step:3" reads like "mirelo-step:3".
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char(':'))
        ++start;
    const qsizetype colon = text.indexOf(QLatin1Char(':'), start);
    // Also refuses text that ends at the colon, so the number has at least one character when its
    // front is read below.
    if (colon < 0 || colon + 1 >= text.size())
        return std::nullopt;
    const QStringView prefix = QStringView(text).mid(start, colon - start);
    const QStringView number = QStringView(text).mid(colon + 1);
    // A sign, then digits only: no blanks, no second colon, nothing after the digits.
    const QStringView digits = number.front() == QLatin1Char('+') || number.front() == QLatin1Char('-') ? number.mid(1) : number;
    if (digits.isEmpty() || !std::ranges::all_of(digits, [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return std::nullopt;
    bool ok = false;
    // A plus is dropped and a minus kept: "+3" gives 3, "-3" gives -3. The conversion fails for
    // digits beyond the range of qint64.
    const qint64 value = (number.front() == QLatin1Char('+') ? digits : number).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (prefix == stepPrefix) {
        const std::optional<TicketStep> step = ticketStepFromNumber(value);
        if (!step)
            return std::nullopt;
        return ChainDrag{Kind::step, *step, 0};
    }
    // The index is not compared with any chain and may be negative; moveSlot ignores a source out
    // of range. The step here is only the field's default.
    if (prefix == slotPrefix)
        return ChainDrag{Kind::slot, TicketStep::prepare, value};
    return std::nullopt;
}

#include "moc_TicketChain.cpp"
