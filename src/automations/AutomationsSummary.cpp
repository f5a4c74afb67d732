/*
 * Picks one line for a set of automations by trying cases in a fixed order and returning at the
 * first that fits: a running ticket that waits for the user, a running ticket, an unreadable list,
 * some on, all off, none at all. A later case relies on the earlier ones having been ruled out.
 */
#include "automations/AutomationsSummary.h"

#include <QStringList>

#include <algorithm>

QString AutomationsSummary::accessibleText() const
{
    QStringList parts{QStringLiteral("Automations")};
    if (key)
        parts.append(*key);
    parts.append(text);
    return parts.join(QStringLiteral(", "));
}

AutomationsSummary AutomationsSummary::of(const std::vector<Automation> &automations,
                                          const std::function<bool(const TicketRef &)> &waitsForUser)
{
    // Each automation's first running ticket, whether the automation is on or off: a run that
    // started keeps going when its automation is switched off.
    std::vector<TicketRef> running;
    for (const Automation &automation : automations) {
        if (const std::optional<Automation::Run> run = automation.runningRun())
            running.push_back(TicketRef{automation.list.connection, run->key});
    }
    // Looks through all running tickets before the plain running case, so a second ticket that
    // waits for the user wins over a first that merely runs. An empty function skips the question.
    for (const TicketRef &ticket : running) {
        if (waitsForUser && waitsForUser(ticket))
            return {ticket.key, QStringLiteral("waits for you"), Tile::action, Dot::accent, Colour::accent};
    }
    if (!running.empty()) {
        // Counts the waiting runs of switched-off automations too. With 2 and 1 waiting the line
        // reads "runs · 3 waiting", with none just "runs".
        qsizetype waiting = 0;
        for (const Automation &automation : automations)
            waiting += automation.waitingRuns();
        const QString text = waiting == 0 ? QStringLiteral("runs") : QStringLiteral("runs \u00B7 %1 waiting").arg(waiting);
        return {running.front().key, text, Tile::business, Dot::business, std::nullopt};
    }
    const qsizetype total = qsizetype(automations.size());
    const qsizetype on = std::count_if(automations.begin(), automations.end(), [](const Automation &a) { return a.isOn; });
    // A failure kept by a switched-off automation does not count here.
    const bool failing = std::any_of(automations.begin(), automations.end(),
                                     [](const Automation &a) { return a.isOn && a.failure.has_value(); });
    if (failing)
        return {std::nullopt, QStringLiteral("Cannot read a list"), Tile::failed, std::nullopt, Colour::danger};
    if (on > 0) {
        // Of 3 automations, 3 on gives "3 on" and 2 on gives "2 on · 1 off".
        const QString text = on == total ? QStringLiteral("%1 on").arg(on)
                                         : QStringLiteral("%1 on \u00B7 %2 off").arg(on).arg(total - on);
        return {std::nullopt, text, Tile::business, std::nullopt, std::nullopt};
    }
    if (total > 0)
        return {std::nullopt, total == 1 ? QStringLiteral("Off") : QStringLiteral("All %1 off").arg(total),
                Tile::mechanical, std::nullopt, std::nullopt};
    return {std::nullopt, QStringLiteral("Run a saved chain on a Jira list"), Tile::mechanical, std::nullopt, std::nullopt};
}
