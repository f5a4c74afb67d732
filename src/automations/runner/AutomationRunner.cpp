/*
 * Reads the lists of the automations that are due, then works through the runs waiting in them.
 * check judges each automation with isDue, read records the list in the store, and startTask opens
 * one loop per automation that passes its waiting runs one by one to run, which gets an agent tab
 * from session, starts the chain and polls it to its end. The runner is copied into its long-lived
 * coroutines. During a co_await a store may go, the workspace may change or the automation may be
 * edited, so the code looks again afterwards.
 */
#include "automations/runner/AutomationRunner.h"

#include "account/AccountStore.h"
#include "agents/AgentKind.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "app/AppStore.h"
#include "automations/AutomationsStore.h"
#include "core/PathText.h"
#include "notifications/Notice.h"
#include "notifications/Notifications.h"
#include "tickets/SavedChain.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketStep.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "tickets/workflow/WorktreePreparations.h"
#include "work/WorkStore.h"


#include <algorithm>
#include <expected>

namespace v1 = mirelo::v1;

using Outcome = Automation::Run::Outcome;

namespace {

QString busyText(const QString &key)
{
    return QStringLiteral("A chain or a step of %1 ran when the automation came to it.").arg(key);
}

} // namespace

AutomationRunner::AutomationRunner(Stores stores, Hands hands, Clock clock)
    : m_stores(std::move(stores))
    , m_hands(std::move(hands))
    , m_clock(std::move(clock))
{
}

// Notifications are left out because run posts its notice only when they exist. Callers ask again
// after a suspension, before they touch a store.
bool AutomationRunner::alive() const
{
    return m_stores.automations && m_stores.workflow && m_stores.work && m_stores.store && m_stores.account;
}

std::optional<QString> AutomationRunner::workspace() const
{
    if (!m_stores.account)
        return std::nullopt;
    const Account *account = m_stores.account->account();
    if (!account || !account->workspaceID || account->workspaceID->isEmpty())
        return std::nullopt;
    return account->workspaceID;
}

std::optional<Automation> AutomationRunner::current(const QUuid &id) const
{
    if (!m_stores.automations)
        return std::nullopt;
    const std::vector<Automation> &automations = m_stores.automations->automations();
    const auto found = std::ranges::find(automations, id, &Automation::id);
    if (found == automations.end())
        return std::nullopt;
    // Handed out as a copy, so the caller can keep it across a suspension while the store's list
    // changes.
    return *found;
}

bool AutomationRunner::isDue(const Automation &automation, const QDateTime &now, const QLocale &locale)
{
    // A reading stamped later than now means the clock was set back: the stamp proves nothing.
    const bool spaced = !automation.checkedAt || *automation.checkedAt > now
                        || automation.checkedAt->secsTo(now) >= spacing.count();
    if (std::holds_alternative<Automation::Enters>(automation.trigger))
        return spaced;
    const Automation::Schedule &schedule = std::get<Automation::Schedule>(automation.trigger);
    const QTimeZone zone = now.timeZone();
    const QDate today = now.toTimeZone(zone).date();
    if (schedule.weekdaysOnly && !locale.weekdays().contains(Qt::DayOfWeek(today.dayOfWeek())))
        return false;
    // For a schedule at 09:05, on a day it covers: at 09:04 nothing is due; at 09:06 it is due if
    // scheduledAt is yesterday's, and not if it is today's 09:05 or later. The time being past is
    // enough, so a first check at 15:00 still makes up the day's reading.
    const std::optional<QDateTime> time = schedule.momentOn(today, zone);
    if (!time || *time > now)
        return false;
    // Today's reading took place only when one is stamped today, at or after the time.
    if (automation.scheduledAt && *automation.scheduledAt >= *time
        && automation.scheduledAt->toTimeZone(zone).date() == today)
        return false;
    // A failed reading leaves scheduledAt as it was, so the schedule stays due; the spacing keeps
    // it from being tried again at every check.
    return !automation.failure || spaced;
}

Outcome AutomationRunner::outcome(const QList<TicketStep> &steps, const QList<TicketChain::Status> &statuses)
{
    using Kind = TicketChain::Status::Kind;
    // The two lists are paired by position, and the shorter one bounds the loop. The first failed
    // step gives the text, even when later steps are done.
    const qsizetype pairs = std::min(steps.size(), statuses.size());
    for (qsizetype i = 0; i < pairs; ++i) {
        if (statuses[i].kind == Kind::failed)
            return Outcome::failed(ticketStepTitle(steps[i]) + QStringLiteral(" failed: ") + statuses[i].failure);
    }
    // all_of holds for an empty list, so a chain without statuses has to be ruled out or it would
    // count as done. Done, done gives done; done followed by one that is neither done nor failed
    // gives stopped.
    const bool allDone = !statuses.isEmpty()
                         && std::ranges::all_of(statuses, [](const TicketChain::Status &status) { return status.kind == Kind::done; });
    return allDone ? Outcome::done() : Outcome::stopped();
}

std::optional<QString> AutomationRunner::isBusy(const TicketRef &ticket) const
{
    // Without the workflow nothing can be ruled out, so the ticket counts as busy.
    if (!m_stores.workflow)
        return busyText(ticket.key);
    TicketWorkflow &workflow = *m_stores.workflow;
    if (const TicketChain *chain = workflow.tabs().existingChain(ticket); chain && chain->isRunning())
        return busyText(ticket.key);
    if (workflow.soloRuns().contains(ticket) || workflow.isSettingUp(ticket))
        return busyText(ticket.key);
    if (const std::optional<WorktreePreparation> preparation = workflow.preparation(ticket);
        preparation && preparation->isRunning())
        return busyText(ticket.key);
    for (const TicketSession *session : workflow.tabs().ticketSessions(ticket)) {
        if (session->isBusy() || !session->conversation().requests().isEmpty())
            return busyText(ticket.key);
    }
    return std::nullopt;
}

// False as well when the automation was deleted or another workspace was signed in, because run
// and session ask this after suspensions in which all of that can happen.
bool AutomationRunner::isStillOn(const QUuid &id) const
{
    const std::optional<QString> signedIn = workspace();
    const std::optional<Automation> automation = current(id);
    return signedIn && automation && automation->isOn && automation->workspace == *signedIn;
}

QCoro::Task<> AutomationRunner::check(QDateTime now) const
{
    // The static coroutine takes the runner by value: its frame then owns a copy, whereas a member
    // coroutine would keep only the this pointer across its suspensions.
    return checkWith(*this, std::move(now));
}

QCoro::Task<> AutomationRunner::read(QUuid id, QDateTime now) const
{
    return readWith(*this, id, std::move(now));
}

QCoro::Task<> AutomationRunner::checkWith(AutomationRunner runner, QDateTime now)
{
    const std::optional<QString> workspace = runner.workspace();
    if (!workspace || !runner.alive())
        co_return;
    // Judged on a copy: what changes meanwhile is the next check's business.
    const std::vector<Automation> automations = runner.m_stores.automations->automations();
    for (const Automation &automation : automations) {
        if (automation.workspace != *workspace || !automation.isOn)
            continue;
        if (isDue(automation, now, runner.m_clock.locale))
            co_await runner.read(automation.id, now);
        if (!runner.alive())
            co_return;
    }
    // Covers automations that were not due as well: runs still waiting in the store from earlier
    // get their loop here. startTask does nothing where a loop is already at work.
    for (const Automation &automation : runner.m_stores.automations->automations()) {
        if (automation.workspace == *workspace && automation.isOn)
            runner.startTask(automation.id);
    }
}

QCoro::Task<> AutomationRunner::readWith(AutomationRunner runner, QUuid id, QDateTime now)
{
    const std::optional<Automation> automation = runner.current(id);
    if (!automation || !runner.alive())
        co_return;
    const QPointer<AutomationsStore> automations = runner.m_stores.automations;
    // Works as a lock: a second reading of the same automation leaves here. From this point every
    // way out must reach endCheck, unless the store itself is gone, or the automation could not be
    // read again.
    if (!automations->beginCheck(id))
        co_return;
    auto reading = runner.m_stores.work->allTickets(automation->list.settings, automation->list.connection, pageLimit);
    const auto tickets = co_await std::move(reading);
    if (!automations)
        co_return;
    if (tickets) {
        std::vector<Automation::Listed> listed;
        listed.reserve(tickets->size());
        for (const v1::Ticket &ticket : *tickets)
            listed.push_back({QString::fromStdString(ticket.key()), QString::fromStdString(ticket.summary())});
        automations->updateAutomation(id, [&](Automation &changed) { changed.recordRead(listed, now); });
    } else {
        const QString failure = tickets.error().message();
        automations->updateAutomation(id, [&](Automation &changed) {
            changed.checkedAt = now;
            changed.failure = failure;
        });
    }
    // Done after a failed reading too, since earlier readings may have left runs waiting.
    if (runner.alive())
        runner.startTask(id);
    automations->endCheck(id);
}

void AutomationRunner::startTask(const QUuid &id) const
{
    if (!m_stores.automations || m_stores.automations->hasTask(id))
        return;
    const CancellationToken cancellation;
    const QUuid serial = QUuid::createUuid();
    // The task must be registered before runWaiting is called, because a QCoro coroutine starts at
    // once: with no run waiting it reaches endTask before the call returns. The entry holds a copy
    // of the token, so cancelling through the store ends the loop, and the serial lets the store
    // tell this task from another of the same automation.
    m_stores.automations->beginTask(id, {serial, [cancellation] { cancellation.cancel(); }});
    runWaiting(*this, id, serial, cancellation);
}

QCoro::Task<> AutomationRunner::runWaiting(AutomationRunner runner, QUuid id, QUuid serial, CancellationToken cancellation)
{
    const QPointer<AutomationsStore> automations = runner.m_stores.automations;
    while (!cancellation.isCancelled() && runner.alive()) {
        // Fetched afresh on each lap, so switching the automation off or changing workspace ends
        // the loop after the current run and leaves the other runs waiting in the store.
        const std::optional<Automation> automation = runner.current(id);
        const std::optional<QString> workspace = runner.workspace();
        if (!automation || !automation->isOn || !workspace || automation->workspace != *workspace)
            break;
        const std::optional<Automation::Run> next = automation->nextWaitingRun();
        if (!next)
            break;
        // Stored before the work starts, so that a quit in the middle leaves a run marked as
        // running, which the next start recognises as cut off.
        automations->updateAutomation(id, [&](Automation &changed) {
            changed.setOutcome(next->id, Outcome::running(), runner.m_clock.now());
        });
        // The run works with the automation as it was at the start of this lap; a new chain or
        // agent set meanwhile counts from the next run.
        const Outcome outcome = co_await runner.run(*next, *automation, cancellation);
        if (!automations)
            co_return;
        // Deleted meanwhile: there is nothing to store the outcome in.
        automations->updateAutomation(id, [&](Automation &changed) {
            // run returns only finished outcomes, so this run is no longer waiting and the next
            // lap moves on to another.
            changed.setOutcome(next->id, outcome, runner.m_clock.now());
        });
    }
    if (automations)
        automations->endTask(id, serial);
}

QCoro::Task<Outcome> AutomationRunner::run(Automation::Run run, Automation automation, CancellationToken cancellation) const
{
    const TicketRef ref{automation.list.connection, run.key};
    const QList<SavedChain> &saved = m_stores.workflow->savedChains();
    const auto chainFound = std::ranges::find(saved, automation.chain, &SavedChain::id);
    if (chainFound == saved.end())
        co_return Outcome::failed(chainGoneText);
    // Copied because the saved chains may be edited or removed while the run is suspended.
    const SavedChain chain = *chainFound;
    // Asked first to spare the reading and the tab when the ticket is already in use, and again
    // before the start because the awaits between leave time for a chain or step to begin.
    if (std::optional<QString> busy = isBusy(ref))
        co_return Outcome::skipped(*busy);

    auto reading = m_stores.work->ticket(ref.key, ref.connection, true);
    const auto details = co_await std::move(reading);
    // Cancelled: the automation is gone, and the outcome goes nowhere.
    if (!alive() || cancellation.isCancelled())
        co_return Outcome::stopped();
    if (!details)
        co_return Outcome::failed(QStringLiteral("Mirelo could not read %1: %2").arg(ref.key, details.error().message()));

    const Tab made = co_await session(ref, automation, *details, cancellation);
    if (!alive() || cancellation.isCancelled())
        co_return Outcome::stopped();
    if (!made.session)
        co_return Outcome::failed(made.failure);
    if (!isStillOn(automation.id))
        co_return Outcome::skipped(stoppedText);
    if (std::optional<QString> busy = isBusy(ref))
        co_return Outcome::skipped(*busy);

    // From the last look at the ticket to the chain's start nothing suspends.
    TicketSession *tab = made.session;
    TicketTabs &tabs = m_stores.workflow->tabs();
    // Guarded, as the chain may be destroyed while the loop below sleeps; the run then ends as
    // stopped.
    const QPointer<TicketChain> ticketChain = tabs.chain(ref);
    if (!ticketChain->isRunning())
        ticketChain->load(TicketChain::normalized(chain.chainSlots), chain.id);
    ticketChain->setOpen(true);
    const QString trigger = std::holds_alternative<Automation::Enters>(automation.trigger)
                                ? run.key + QStringLiteral(" entered the list")
                                : std::get<Automation::Schedule>(automation.trigger).summary();
    tab->conversation().upsert({.id = QStringLiteral("step-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                                .role = AgentConversation::Message::Role::step,
                                .text = QStringLiteral("Automation \u201C%1\u201D \u00B7 %2").arg(automation.name, trigger),
                                .aside = false});
    // Pairs with releaseTicket after the loop; a co_return between the two would leave the ticket
    // marked as taken.
    m_stores.automations->takeTicket(ref, automation.id);
    if (m_stores.notifications) {
        const QString summary = details->has_ticket() ? QString::fromStdString(details->ticket().summary()) : QString();
        m_stores.notifications->post(NoticeKind::automationStarted, NoticeTarget::ticket(ref.connection, ref.key),
                                     run.key + QStringLiteral(" \u00B7 ") + automation.name,
                                     QStringLiteral("Mirelo runs %1 on: %2").arg(chainStepLine(chain.chainSlots), summary));
    }
    ticketChain->start(m_hands.chainSteps(ref), TicketChain::Attendance::unattended);

    // The chain tells no one when it ends; it keeps running when the automation goes.
    while (ticketChain && ticketChain->isRunning() && !cancellation.isCancelled()) {
        auto sleeping = m_clock.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(chainPoll), cancellation);
        co_await std::move(sleeping);
    }
    const Outcome ended = ticketChain ? outcome(ticketChain->steps(), ticketChain->statuses()) : Outcome::stopped();
    if (m_stores.automations)
        m_stores.automations->releaseTicket(ref);
    co_return ended;
}

// Returns either a tab or the text that says why there is none. A ticket that already has tabs
// gets its first one, whatever agent the automation names; only a ticket without tabs gets a new
// one.
QCoro::Task<AutomationRunner::Tab> AutomationRunner::session(TicketRef ref, Automation automation,
                                                             v1::TicketDetails details, CancellationToken cancellation) const
{
    TicketTabs &tabs = m_stores.workflow->tabs();
    TicketSession *tab = nullptr;
    if (const QList<TicketSession *> sessions = tabs.ticketSessions(ref); !sessions.isEmpty()) {
        tab = sessions.first();
    } else {
        AgentsStore &agents = m_stores.workflow->agents();
        // The automation's own agent, else the first agent a ticket can take, the default agent first.
        std::optional<TicketAgent> agent;
        if (automation.agent) {
            agent = TicketAgent::of(*automation.agent);
        } else {
            for (const AgentKind kind : agents.installedKinds()) {
                if (kind != AgentKind::hermes && kind != AgentKind::droid) {
                    agent = TicketAgent::of(kind);
                    break;
                }
            }
            if (!agent && !agents.remotes().isEmpty())
                agent = TicketAgent::onRemote(agents.remotes().first().id);
        }
        if (!agent)
            co_return Tab{nullptr, noAgentText};
        if (agent->local && !agents.installedKinds().contains(*agent->local))
            co_return Tab{nullptr, QStringLiteral("%1 is not installed on this computer.").arg(agentKindDisplayName(*agent->local))};

        const QStringList folders = m_stores.store->folderStore().existingFolderPaths();
        auto asking = m_stores.work->repositories(ref.key, false);
        // A failed answer does not end the run: the brief is then made without tracked
        // repositories.
        const auto tracked = co_await std::move(asking);
        if (!alive() || cancellation.isCancelled())
            co_return Tab{nullptr, stoppedText};
        QList<TicketWorktree> worktrees = co_await TicketWorktrees::find(ref.key, folders);
        if (!alive() || cancellation.isCancelled())
            co_return Tab{nullptr, stoppedText};
        const QString brief = m_hands.brief ? m_hands.brief({.details = details,
                                                             .tracked = tracked ? std::optional(*tracked) : std::nullopt,
                                                             .folders = folders,
                                                             .worktrees = std::move(worktrees),
                                                             .remote = agent->remote.has_value()})
                                            : QString();
        // Last look before a tab is made, so that an automation switched off in the meantime
        // leaves no new tab behind.
        if (!isStillOn(automation.id))
            co_return Tab{nullptr, stoppedText};
        TicketTabs &now = m_stores.workflow->tabs();
        // Looked up again because a tab may have been opened during the awaits above; it is used
        // rather than adding a second.
        if (const QList<TicketSession *> sessions = now.ticketSessions(ref); !sessions.isEmpty()) {
            tab = sessions.first();
        } else {
            // The folder a tab started by hand gets: the one that holds the local repositories.
            const QByteArray parent = folders.isEmpty() ? QByteArray() : PathText::encoded(TicketWorktrees::commonFolder(folders));
            const std::expected<TicketSession *, QString> created = now.newTicketSession(ref, *agent, parent, brief);
            if (!created)
                co_return Tab{nullptr, agent->remote ? remoteGoneText : created.error()};
            tab = *created;
        }
    }
    // Applies to tabs found as well as made, since run can follow a chain only when the end of
    // each step can be seen.
    if (tab->remote() || !agentKindHasServer(tab->kind()))
        co_return Tab{nullptr, tab->agentName() + QStringLiteral(" runs in a terminal, so Mirelo cannot see when a step ends.")};
    co_return Tab{tab, {}};
}
