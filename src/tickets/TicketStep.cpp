/*
 * Maps each ticket step to its stored number, to the texts and symbol that present it, and to the
 * digit that runs it. The functions keep no state and depend only on their arguments and on
 * allTicketSteps. Two numberings live side by side: the switch in ticketStepNumber gives the
 * number that is kept and sent, while the position in allTicketSteps gives the digit and the
 * order. ticketStepFromNumber inverts the first by trying the steps of the array, so a step
 * missing from the array could not be read back.
 */
#include "tickets/TicketStep.h"

#include <algorithm>

// The numbers are written out instead of taken from the enum's own values, because the two differ:
// fix stands sixth in the enum but has 9, and notify stands seventh but has 6. Reordering the enum
// therefore leaves them alone. actionOf in the advisor casts the same number to the service's
// action, so a changed number would alter requests as well as stored data.
int ticketStepNumber(TicketStep step)
{
    switch (step) {
    case TicketStep::prepare:
        return 1;
    case TicketStep::investigate:
        return 2;
    case TicketStep::implement:
        return 3;
    case TicketStep::review:
        return 4;
    case TicketStep::overengineer:
        return 5;
    case TicketStep::notify:
        return 6;
    case TicketStep::comment:
        return 7;
    case TicketStep::runLocally:
        return 8;
    case TicketStep::fix:
        return 9;
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // here when a step is added. Reaching this line is undefined behaviour, so a new step needs
    // its case first.
    Q_UNREACHABLE();
    return 0;
}

// Takes 64 bits so that a number from storage or from the service is compared whole, not cut to an
// int that might match by chance. 9 gives fix; 0 and 10 match no step and give nullopt.
std::optional<TicketStep> ticketStepFromNumber(qint64 number)
{
    for (const TicketStep step : allTicketSteps) {
        if (ticketStepNumber(step) == number)
            return step;
    }
    return std::nullopt;
}

QString ticketStepTitle(TicketStep step)
{
    switch (step) {
    case TicketStep::prepare:
        return QStringLiteral("Prepare Worktrees");
    case TicketStep::investigate:
        return QStringLiteral("Investigate");
    case TicketStep::implement:
        return QStringLiteral("Implement");
    case TicketStep::review:
        return QStringLiteral("Review");
    case TicketStep::overengineer:
        return QStringLiteral("Overengineer");
    case TicketStep::fix:
        return QStringLiteral("Fix");
    case TicketStep::notify:
        return QStringLiteral("Notify");
    case TicketStep::comment:
        return QStringLiteral("Comment");
    case TicketStep::runLocally:
        return QStringLiteral("Run Locally");
    }
    Q_UNREACHABLE();
    return {};
}

bool ticketStepRunsInOwnAgent(TicketStep step)
{
    return step == TicketStep::investigate || step == TicketStep::review || step == TicketStep::overengineer;
}

QString ticketStepKeyLabel(TicketStep step)
{
    // The distance from the start of the array is the zero-based place: fix is at index 5 and gets
    // "6". This relies on the array holding each step once; for a step that is not in it, find
    // would return the end and the label would be "10".
    const auto place = std::ranges::find(allTicketSteps, step) - allTicketSteps.begin();
    return QString::number(place + 1);
}

QString ticketStepSymbol(TicketStep step)
{
    switch (step) {
    case TicketStep::prepare:
        return QStringLiteral("arrow.triangle.branch");
    case TicketStep::investigate:
        return QStringLiteral("magnifyingglass");
    case TicketStep::implement:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case TicketStep::review:
        return QStringLiteral("doc.text.magnifyingglass");
    case TicketStep::overengineer:
        return QStringLiteral("scissors");
    case TicketStep::fix:
        return QStringLiteral("wrench.and.screwdriver");
    case TicketStep::notify:
        return QStringLiteral("paperplane");
    case TicketStep::comment:
        return QStringLiteral("text.bubble");
    case TicketStep::runLocally:
        return QStringLiteral("play");
    }
    return QStringLiteral("play");
}

// The key appears only in the texts for prepare, implement and comment; with the key AB-12,
// prepare names the branch feature/AB-12.
QString ticketStepSubtitle(TicketStep step, const QString &agent, const QString &key)
{
    // Joined piece by piece: a name or key holding "%1" stays as it is.
    switch (step) {
    case TicketStep::prepare:
        return agent + QStringLiteral(" chooses the repositories, then creates the branch feature/") + key
               + QStringLiteral(" and a worktree in each.");
    case TicketStep::investigate:
        return agent
               + QStringLiteral(" reads the code, explains the cause and the scope, and ends with a plan. It changes nothing.");
    case TicketStep::implement:
        return agent + QStringLiteral(" changes files in the worktrees of ") + key + QStringLiteral(". It does not commit.");
    case TicketStep::review:
        return agent + QStringLiteral(" reads the changes of every worktree and lists defects. It changes nothing.");
    case TicketStep::overengineer:
        return agent
               + QStringLiteral(" looks for needless abstraction, extra layers and unclear names. It changes nothing.");
    case TicketStep::fix:
        return agent
               + QStringLiteral(" fixes the findings of the review and the overengineering check that it judges valid, "
                                "and skips the others. It does not commit.");
    case TicketStep::notify:
        return agent
               + QStringLiteral(" drafts a short Slack message and its destination. You approve it before it goes.");
    case TicketStep::comment:
        return agent + QStringLiteral(" drafts a comment for ") + key + QStringLiteral(". You approve it before it goes.");
    case TicketStep::runLocally:
        return agent
               + QStringLiteral(" finds the commands that start each worktree. Mirelo runs them after you approve them.");
    }
    Q_UNREACHABLE();
    return {};
}
