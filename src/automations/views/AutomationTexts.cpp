/*
 * Turns automation values and facts from the stores into the words and chip styles that the
 * automation views show. Nothing here keeps state: the current time, the chain, the live step and
 * the default agent all come in as arguments. Longer lines are put together from the shorter texts
 * with one shared separator, and a schedule is pulled out of a trigger in one place for both the
 * card's chip and the trigger line. The last functions pick out the agents and the connections
 * that may be offered.
 */
#include "automations/views/AutomationTexts.h"

#include "tickets/TicketChain.h"
#include "ui/BoardChoices.h"

#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>

namespace AutomationTexts {

namespace {

const QString dot = QStringLiteral(" · ");

// nullopt means that the trigger is not a schedule; both callers then fall back to their words for
// a list that is watched.
std::optional<Automation::Schedule> scheduleOf(const Automation::Trigger &trigger)
{
    if (const auto *schedule = std::get_if<Automation::Schedule>(&trigger))
        return *schedule;
    return std::nullopt;
}

} // namespace

// The first matching case wins, so the order is the rule: a running chain hides a read in
// progress, and a failed read hides the waiting count. With a failure set, three runs waiting and
// nothing running or being read, the chip says "Cannot read the list", not "3 waiting".
Status cardStatus(const Automation &automation, bool checking, const QDateTime &now)
{
    if (const std::optional<Automation::Run> running = automation.runningRun())
        return {QStringLiteral("Runs ") + running->key, ChipLook::business, {}};
    if (checking)
        return {QStringLiteral("Reads the list"), ChipLook::mechanical, {}};
    if (automation.failure)
        return {QStringLiteral("Cannot read the list"), ChipLook::failed, {}};
    if (const qsizetype waiting = automation.waitingRuns(); waiting > 0)
        return {QString::number(waiting) + QStringLiteral(" waiting"), ChipLook::none, {}};
    if (const std::optional<Automation::Schedule> schedule = scheduleOf(automation.trigger)) {
        // One local time serves both to find the next run and to name its day, so the two use the
        // same calendar. A schedule without a next run falls through to "Watches the list".
        const QDateTime local = now.toLocalTime();
        if (const std::optional<QDateTime> next = schedule->nextRun(local))
            return {QStringLiteral("Next: ") + nextRunText(*next, local), ChipLook::mechanical, {}};
    }
    return {QStringLiteral("Watches the list"), ChipLook::mechanical, {}};
}

QString triggerText(const Automation::Trigger &trigger)
{
    if (const std::optional<Automation::Schedule> schedule = scheduleOf(trigger))
        return schedule->summary() + QStringLiteral(", on each ticket of the list");
    return QStringLiteral("A ticket enters the list");
}

QString chainName(const std::optional<SavedChain> &chain)
{
    return chain ? chain->name : QStringLiteral("A deleted chain");
}

QString agentText(const std::optional<AgentKind> &agent, const std::optional<QString> &defaultAgent)
{
    if (agent)
        return agentKindDisplayName(*agent);
    if (defaultAgent)
        return QStringLiteral("Default agent") + dot + *defaultAgent;
    return QStringLiteral("Default agent");
}

QString summary(const Automation &automation, const std::optional<SavedChain> &chain)
{
    QStringList parts{triggerText(automation.trigger)};
    parts.append(automation.list.labels);
    parts.append(chainName(chain));
    return parts.join(dot);
}

QString runsLine(const std::optional<SavedChain> &chain, const QString &agent)
{
    QStringList parts{chainName(chain)};
    // A deleted chain has no steps to list, so the line then holds just "A deleted chain" and the
    // agent.
    if (chain)
        parts.append(chainStepLine(chain->chainSlots));
    parts.append(agent);
    return parts.join(dot);
}

QString readText(const Automation &automation, const QDateTime &now)
{
    QString text = automation.checkedAt ? QStringLiteral("Read ") + relativeTime(*automation.checkedAt, now)
                                        : QStringLiteral("Not read yet");
    if (const qsizetype waiting = automation.waitingRuns(); waiting > 0)
        text += dot + QString::number(waiting) + (waiting == 1 ? QStringLiteral(" ticket waits") : QStringLiteral(" tickets wait"));
    return text;
}

QString nextRunText(const QDateTime &moment, const QDateTime &now)
{
    // Days are compared as calendar dates in the zone of `now`, not as spans of 24 hours: at
    // 23:30, a run 40 minutes later reads "tomorrow at 00:10".
    const QDateTime local = moment.toTimeZone(now.timeZone());
    QString day;
    if (local.date() == now.date())
        day = QStringLiteral("today");
    else if (local.date() == now.date().addDays(1))
        day = QStringLiteral("tomorrow");
    else
        day = QLocale().dayName(local.date().dayOfWeek(), QLocale::LongFormat);
    return day + QStringLiteral(" at ") + local.time().toString(QStringLiteral("HH:mm"));
}

qsizetype shownRuns(qsizetype runs, bool showsAll)
{
    return showsAll || runs < 7 ? runs : 6;
}

QString showRunsTitle(qsizetype runs, bool showsAll)
{
    return showsAll ? QStringLiteral("Show Fewer Runs") : QStringLiteral("Show All %1 Runs").arg(runs);
}

// Walks grapheme boundaries, so a letter with combining marks counts once and is not cut apart.
// `cut` is set at the 55th boundary but used only when a 57th turns up: 56 characters come back
// whole, while 57 become the first 55 and the ellipsis.
QString shortened(const QString &message)
{
    constexpr int longest = 56;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, message);
    int count = 0;
    qsizetype cut = -1;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        if (count == longest - 1)
            cut = graphemes.position();
        if (count > longest)
            return message.left(cut) + QStringLiteral("…");
    }
    return message;
}

Status runStatus(const Automation::Run::Outcome &outcome, const LiveChain &live)
{
    using Kind = Automation::Run::Outcome::Kind;
    const QString runs = QStringLiteral("The chain runs.");
    switch (outcome.kind) {
    case Kind::waiting:
        return {QStringLiteral("Waits"), ChipLook::none, QStringLiteral("The ticket waits for the chain before it.")};
    case Kind::running:
        // The step can be unknown while the run is running. This test must stay first, because
        // both returns below read `*live.step`.
        if (!live.step)
            return {QStringLiteral("Runs"), ChipLook::business, runs};
        if (live.waitsForUser)
            return {ticketStepTitle(*live.step) + QStringLiteral(" waits for you"), ChipLook::action,
                    QStringLiteral("The step waits for your approval in the ticket.")};
        return {QStringLiteral("%1 · step %2 of %3").arg(ticketStepTitle(*live.step)).arg(live.place).arg(live.steps),
                ChipLook::business, runs};
    case Kind::done:
        return {QStringLiteral("Done"), ChipLook::ok, QStringLiteral("Every step of the chain ran.")};
    case Kind::stopped:
        return {QStringLiteral("Stopped"), ChipLook::mechanical, QStringLiteral("The chain stopped before its end.")};
    case Kind::skipped:
        return {QStringLiteral("Skipped"), ChipLook::none, outcome.text};
    case Kind::failed:
        return {shortened(outcome.text), ChipLook::failed, outcome.text};
    }
    // The switch has no default, so a compiler can warn when a new kind is not handled; a value
    // outside the listed kinds ends here with an empty status.
    return {};
}

// Keeps the order of `installed`; the result is empty when none of the three kinds is there.
QList<AgentKind> offeredAgents(const QList<AgentKind> &installed)
{
    QList<AgentKind> offered;
    std::ranges::copy_if(installed, std::back_inserter(offered), [](AgentKind kind) {
        return kind == AgentKind::claude || kind == AgentKind::codex || kind == AgentKind::opencode;
    });
    return offered;
}

QString agentNote(const std::optional<QString> &defaultAgent)
{
    const QString keeps = QStringLiteral("A ticket session that runs already keeps its own agent.");
    if (!defaultAgent)
        return keeps;
    return QStringLiteral("Default is %1, the agent that a new ticket session starts on. ").arg(*defaultAgent) + keeps;
}

bool isReadableJira(const mirelo::v1::Connection &connection)
{
    return int(connection.provider()) == 4 && int(connection.state()) == 3 && int(connection.link_state()) == 2;
}

// Copies the matches in their given order, so the result does not depend on `work` staying alive.
// No match gives an empty vector.
std::vector<mirelo::v1::Connection> readableJira(const std::vector<mirelo::v1::Connection> &work)
{
    std::vector<mirelo::v1::Connection> readable;
    std::ranges::copy_if(work, std::back_inserter(readable), isReadableJira);
    return readable;
}

} // namespace AutomationTexts
