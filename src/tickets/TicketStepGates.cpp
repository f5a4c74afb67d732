/*
 * Decides which ticket steps may run and words the reason for each. blocked() holds the rule of
 * every step; gates() applies it across the catalogue, and allowedSteps() and stepSlots() build on
 * that, so the bar and the suggestions follow the same rules. An open step gets its sentence from
 * reason(), a blocked one from its gate. All functions work from the inputs alone and keep no
 * state. Throughout, worktrees without a value mean "not read yet", which differs from an empty
 * list.
 */
#include "tickets/TicketStepGates.h"

#include "tickets/TicketWorktrees.h"

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

const QString remoteOnly = QStringLiteral("On a remote machine, the agent can only investigate and answer questions.");
const QString readingWorktrees = QStringLiteral("Mirelo reads the worktrees.");

// Separates the two ways of having no tools: a local agent whose session lacks them, and a remote
// agent, for which the general remote sentence applies.
QString withoutTools(const TicketStepInputs &inputs)
{
    return inputs.localAgent ? QStringLiteral("The agent of the session has no Mirelo tools.") : remoteOnly;
}

QString noChange(const TicketStepInputs &inputs)
{
    return inputs.worktrees && !inputs.worktrees->isEmpty() ? QStringLiteral("The worktrees hold no change.")
                                                            : QStringLiteral("No worktree holds a change yet.");
}

// Worktrees that are not read yet count as unchanged, so the steps that need a change stay blocked
// until the facts arrive.
bool anyChange(const TicketStepInputs &inputs)
{
    return inputs.worktrees && std::ranges::any_of(*inputs.worktrees, &TicketWorktreeFacts::hasChange);
}

// Returns the sentence that blocks the step, or nullopt if it may run. The tests run from the most
// basic obstacle to the most specific and the first hit wins, so their order decides what the user
// reads: a remote agent without worktrees hears about the remote machine.
std::optional<QString> blocked(TicketStep step, const TicketStepInputs &inputs)
{
    switch (step) {
    case TicketStep::prepare:
        if (!inputs.localAgent)
            return remoteOnly;
        if (!inputs.worktrees)
            return readingWorktrees;
        if (inputs.worktrees->size() == 1)
            return QStringLiteral("The worktree exists.");
        if (inputs.worktrees->size() > 1)
            return QStringLiteral("The %1 worktrees exist.").arg(inputs.worktrees->size());
        // Comes after the worktree counts, so an unsuitable key matters only while a branch still
        // has to be created.
        if (!TicketWorktrees::canNameBranch(inputs.key))
            return QStringLiteral("%1 cannot name a branch.").arg(inputs.key);
        if (!inputs.hasRepositories)
            return QStringLiteral("Add your local repositories first.");
        return std::nullopt;
    case TicketStep::investigate:
        // Never blocked, so allowedSteps() holds at least this step for any inputs.
        return std::nullopt;
    case TicketStep::implement:
        if (!inputs.localAgent)
            return remoteOnly;
        // Passes on the reason that the inputs carry, if any. Missing worktrees do not block the
        // step, because the agent prepares them first, as reason() tells the user.
        return inputs.implementBlocked;
    case TicketStep::review:
    case TicketStep::overengineer:
        if (!inputs.localAgent)
            return remoteOnly;
        if (!anyChange(inputs))
            return noChange(inputs);
        return std::nullopt;
    case TicketStep::fix:
        if (!inputs.localAgent)
            return remoteOnly;
        // Fix changes files as implement does, so whatever blocks implement blocks it too, and
        // that reason is given before a missing change.
        if (inputs.implementBlocked)
            return inputs.implementBlocked;
        if (!anyChange(inputs))
            return noChange(inputs);
        return std::nullopt;
    case TicketStep::notify:
        if (!inputs.hasTools)
            return withoutTools(inputs);
        if (!inputs.slackConnected)
            return QStringLiteral("Slack is not connected.");
        return std::nullopt;
    case TicketStep::comment:
        if (!inputs.hasTools)
            return withoutTools(inputs);
        return std::nullopt;
    case TicketStep::runLocally:
        if (!inputs.hasTools)
            return withoutTools(inputs);
        if (!inputs.worktrees)
            return readingWorktrees;
        // Needs a worktree but no change in it; reason() has a sentence for starting unchanged
        // worktrees.
        if (inputs.worktrees->isEmpty())
            return QStringLiteral("No worktree exists yet.");
        return std::nullopt;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

// "holds" for one, "hold" for any other count, as the count phrase before it reads.
QString hold(qint64 count)
{
    return count == 1 ? QStringLiteral("holds") : QStringLiteral("hold");
}

struct Sums {
    qint64 files = 0;
    qint64 added = 0;
    qint64 removed = 0;
};

// Adds up the counts of the given worktrees: 3 files with +40 −5 and 1 file with +2 −0 give 4
// files, 42 added and 5 removed. An empty list gives zeros.
Sums sums(const QList<TicketWorktreeFacts> &worktrees)
{
    Sums total;
    for (const TicketWorktreeFacts &facts : worktrees) {
        total.files += facts.filesChanged;
        total.added += facts.linesAdded;
        total.removed += facts.linesRemoved;
    }
    return total;
}

} // namespace

namespace TicketSteps {

// Holds one gate for each step, blocked or not, in catalogue order; the lists built from it
// inherit that order.
QList<Gate> gates(const TicketStepInputs &inputs)
{
    QList<Gate> all;
    for (const TicketStep step : allTicketSteps)
        all.append({step, blocked(step, inputs)});
    return all;
}

QList<TicketStep> allowedSteps(const TicketStepInputs &inputs)
{
    QList<TicketStep> allowed;
    for (const Gate &gate : gates(inputs)) {
        if (!gate.blocked)
            allowed.append(gate.step);
    }
    return allowed;
}

// A commit is not a step of the catalogue, so it has its own rule. The unread case is tested
// before anyChange(), which would otherwise report worktrees still being read as unchanged.
std::optional<QString> commitBlockReason(const TicketStepInputs &inputs)
{
    if (!inputs.localAgent)
        return remoteOnly;
    if (!inputs.hasTools)
        return QStringLiteral("The agent runs in a terminal, so Mirelo cannot see when the commit ends.");
    if (!inputs.worktrees)
        return readingWorktrees;
    if (!anyChange(inputs))
        return noChange(inputs);
    return std::nullopt;
}

// An empty result can mean unread, no worktrees or no changes; callers that must tell these apart
// look at inputs.worktrees.
QList<TicketWorktreeFacts> changedWorktrees(const TicketStepInputs &inputs)
{
    QList<TicketWorktreeFacts> changed;
    if (!inputs.worktrees)
        return changed;
    for (const TicketWorktreeFacts &facts : *inputs.worktrees) {
        if (facts.hasChange())
            changed.append(facts);
    }
    return changed;
}

QList<TicketStep> checksSinceLastChange(const TicketStepInputs &inputs)
{
    // Searches backwards for the last step that changed code. base() of the reverse iterator
    // points just behind the found element: for implement, review, fix, overengineer it finds fix
    // and the loop starts at overengineer, so the older review no longer counts. Without such a
    // step, base() is the beginning and the whole list is looked at. Repeated checks stay in the
    // result.
    const auto change = std::ranges::find_if(inputs.ran.crbegin(), inputs.ran.crend(), [](TicketStep step) {
        return step == TicketStep::implement || step == TicketStep::fix;
    });
    QList<TicketStep> checks;
    for (auto it = change.base(); it != inputs.ran.cend(); ++it) {
        if (*it == TicketStep::review || *it == TicketStep::overengineer)
            checks.append(*it);
    }
    return checks;
}

// The gate outranks the suggestion: a blocked step is unavailable even when it is next or in
// shown, which matters if those were computed for earlier inputs.
QList<TicketSlot> stepSlots(const TicketStepInputs &inputs, const QList<TicketStep> &shown, std::optional<TicketStep> next,
                        v1::TicketCommentKind commentKind, v1::TicketNotifyKind notifyKind)
{
    QList<TicketSlot> all;
    for (const Gate &gate : gates(inputs)) {
        if (gate.blocked) {
            all.append({gate.step, TicketSlot::State::unavailable, *gate.blocked});
            continue;
        }
        // next is tested before shown, so the suggested step need not be in shown. An empty next
        // equals no step, and then none is suggested.
        const TicketSlot::State state = gate.step == next     ? TicketSlot::State::suggested
                                        : shown.contains(gate.step) ? TicketSlot::State::shown
                                                                    : TicketSlot::State::dimmed;
        all.append({gate.step, state, reason(gate.step, inputs, commentKind, notifyKind)});
    }
    return all;
}

// Gives "no worktrees" for 0, "one worktree" for 1 and "12 worktrees" for 12. The plural only
// appends an s, so the noun must be one that forms it that way. The range test guards the index
// into words; negative counts are written in digits.
QString countPhrase(qint64 count, const QString &noun)
{
    static const QStringList words{QStringLiteral("no"),   QStringLiteral("one"),   QStringLiteral("two"),
                                   QStringLiteral("three"), QStringLiteral("four"), QStringLiteral("five"),
                                   QStringLiteral("six"),  QStringLiteral("seven"), QStringLiteral("eight"),
                                   QStringLiteral("nine")};
    const QString number = count >= 0 && count <= 9 ? words[count] : QString::number(count);
    return number + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

// Words an open step, as stepSlots() calls it only when the gate lets the step through. The
// sentences lean on that: prepare states that no worktree exists without looking.
QString reason(TicketStep step, const TicketStepInputs &inputs, v1::TicketCommentKind commentKind,
               v1::TicketNotifyKind notifyKind)
{
    const QList<TicketWorktreeFacts> changed = changedWorktrees(inputs);
    const qint64 worktreeCount = inputs.worktrees ? inputs.worktrees->size() : 0;
    const QString worktree = QStringLiteral("worktree");
    switch (step) {
    case TicketStep::prepare:
        return QStringLiteral("No worktree exists for %1.").arg(inputs.key);
    case TicketStep::investigate:
        return changed.isEmpty() ? QStringLiteral("No change exists yet. Find the cause and the scope first.")
                                 : QStringLiteral("The implementation started. Investigate still reads the code again.");
    case TicketStep::implement:
        if (worktreeCount == 0)
            return QStringLiteral("The agent prepares the worktrees first, then changes the code.");
        if (changed.isEmpty())
            return QStringLiteral("The agent changes files in %1.").arg(countPhrase(worktreeCount, worktree));
        return QStringLiteral("Continue the implementation in the same conversation.");
    case TicketStep::review:
        // With 3 and 1 changed files in two worktrees this reads "two worktrees hold four changed
        // files". The second sentence looks at the whole session, so a review from before the last
        // change still counts here, unlike for fix.
        return countPhrase(changed.size(), worktree) + QLatin1Char(' ') + hold(changed.size()) + QLatin1Char(' ')
               + countPhrase(sums(changed).files, QStringLiteral("changed file")) + QStringLiteral(". ")
               + (inputs.ran.contains(TicketStep::review) ? QStringLiteral("A review ran earlier in this session.")
                                                          : QStringLiteral("No review ran on them."));
    case TicketStep::overengineer: {
        const Sums total = sums(changed);
        return QStringLiteral("The changes add %1 and remove %2 lines in %3.")
            .arg(total.added)
            .arg(total.removed)
            .arg(countPhrase(total.files, QStringLiteral("file")));
    }
    case TicketStep::fix: {
        const QList<TicketStep> checks = checksSinceLastChange(inputs);
        if (checks.isEmpty())
            return QStringLiteral("No review ran after the last change. The agent reads the changes first, then fixes "
                                  "the defects that it finds.");
        // Built by membership, not from the order of the runs, so repeated checks are named once
        // and the review always comes first.
        QStringList named;
        if (checks.contains(TicketStep::review))
            named << QStringLiteral("the review");
        if (checks.contains(TicketStep::overengineer))
            named << QStringLiteral("the overengineering check");
        return QStringLiteral("The agent fixes the findings of %1 that it judges valid, and skips the others.")
            .arg(named.join(QStringLiteral(" and ")));
    }
    case TicketStep::notify:
        switch (notifyKind) {
        case v1::TICKET_NOTIFY_KIND_READY_FOR_REVIEW:
            return QStringLiteral("Tell the team that the changes of %1 are ready for review.").arg(inputs.key);
        case v1::TICKET_NOTIFY_KIND_BLOCKED:
            return QStringLiteral("Tell the team what blocks %1.").arg(inputs.key);
        case v1::TICKET_NOTIFY_KIND_DONE:
            return QStringLiteral("Tell the team that %1 is done.").arg(inputs.key);
        // Covers the started kind together with an unspecified or unknown one.
        default:
            return QStringLiteral("Tell the team that the work on %1 started.").arg(inputs.key);
        }
    case TicketStep::comment:
        switch (commentKind) {
        case v1::TICKET_COMMENT_KIND_QA_STEPS:
            return QStringLiteral("The changes cover the ticket. Tell QA how to test %1.").arg(inputs.key);
        case v1::TICKET_COMMENT_KIND_QUESTION:
            return QStringLiteral("Ask the reporter about a requirement that is not clear.");
        default:
            return QStringLiteral("Write on %1 what changed so far.").arg(inputs.key);
        }
    case TicketStep::runLocally:
        // Counts only the changed worktrees, while the sentence below counts all of them, since
        // unchanged ones can be started too. With one changed worktree it begins "one worktree
        // holds changes".
        if (!changed.isEmpty())
            return QStringLiteral("%1 %2 changes to try in the running app.")
                .arg(countPhrase(changed.size(), worktree), hold(changed.size()));
        return QStringLiteral("No worktree holds a change yet. Mirelo can still start %1.")
            .arg(countPhrase(worktreeCount, worktree));
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace TicketSteps
