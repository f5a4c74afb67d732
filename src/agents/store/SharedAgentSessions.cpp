/*
 * Builds a list that describes the ticket tabs at work and the agent sessions, each entry carrying
 * a protobuf record, its conversation and the actions that steer it. sharedSessions makes the list
 * anew on each call, tabs first, and hands each item to ticketSession or agentSession. A ticket's
 * chain is described only in the entry of its first tab, with deviceChain and runningStepsText
 * turning its steps and statuses into fields. The records are a snapshot, while the actions work
 * on the live objects through guarded pointers.
 */
#include "agents/store/SharedAgentSessions.h"

#include "agents/AgentKind.h"
#include "agents/servers/DeviceRelay.h"
#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/Paths.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketSession.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

// The actions outlive the list they came with: each finds its session again, or does nothing.
QCoro::Task<bool> sendToTab(QPointer<TicketTabs> tabs, QPointer<TicketSession> tab, QString text)
{
    if (!tabs || !tab)
        co_return false;
    co_return co_await tabs->sendToTicketSession(std::move(text), tab);
}

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle once the calling lambda has returned. The same holds for the other helpers that wait.
QCoro::Task<bool> sendToSession(QPointer<AgentSession> session, QString text)
{
    if (!session)
        co_return false;
    co_return co_await session->send(std::move(text));
}

QCoro::Task<bool> answerIn(QPointer<AgentSession> session, AgentConversation::Request card, bool accept)
{
    if (!session)
        co_return false;
    co_return co_await session->answer(std::move(card), accept);
}

QCoro::Task<bool> answerInTab(QPointer<TicketSession> tab, AgentConversation::Request card, bool accept)
{
    if (!tab)
        co_return false;
    co_return co_await tab->answer(std::move(card), accept);
}

std::string folderText(const QByteArray &folder)
{
    // The folder is kept as the file system's bytes, so it is decoded with the file name encoding
    // first and only then becomes UTF-8 for the record.
    return Paths::abbreviatedPath(QFile::decodeName(folder)).toStdString();
}

// The chain of a ticket belongs to its first tab: the other tabs neither show nor stop it.
TicketChain *chainOfTab(const TicketTabs &tabs, const TicketSession *tab)
{
    const QList<TicketSession *> ofTicket = tabs.ticketSessions(tab->ref());
    // The empty check comes first because first() needs an element: a tab that is no longer listed
    // has no chain here.
    if (ofTicket.isEmpty() || ofTicket.first() != tab)
        return nullptr;
    return tabs.existingChain(tab->ref());
}

// The switch has no default, so a compiler can warn when a new kind lacks its case. The value
// after it covers a kind outside the named ones.
v1::DeviceStepState stepState(TicketChain::Status::Kind kind)
{
    switch (kind) {
    case TicketChain::Status::Kind::waiting:
        return v1::DEVICE_STEP_STATE_WAITING;
    case TicketChain::Status::Kind::running:
        return v1::DEVICE_STEP_STATE_RUNNING;
    case TicketChain::Status::Kind::done:
        return v1::DEVICE_STEP_STATE_DONE;
    case TicketChain::Status::Kind::stopped:
        return v1::DEVICE_STEP_STATE_STOPPED;
    case TicketChain::Status::Kind::skipped:
        return v1::DEVICE_STEP_STATE_SKIPPED;
    case TicketChain::Status::Kind::failed:
        return v1::DEVICE_STEP_STATE_FAILED;
    case TicketChain::Status::Kind::interrupted:
        return v1::DEVICE_STEP_STATE_INTERRUPTED;
    }
    return v1::DEVICE_STEP_STATE_UNSPECIFIED;
}

} // namespace

SharedAgentSessions::SharedAgentSessions(AgentsStore &agents, TicketTabs &tabs)
    : m_agents(&agents)
    , m_tabs(&tabs)
{
}

QList<SharedSession> SharedAgentSessions::sharedSessions() const
{
    QList<SharedSession> shared;
    // Without both sources the list stays empty rather than half filled.
    if (!m_agents || !m_tabs)
        return shared;
    for (TicketSession *tab : m_tabs->allTicketSessions()) {
        TicketChain *chain = chainOfTab(*m_tabs, tab);
        // A tab on its way to an agent, and the tab a chain works in between its steps, are as much
        // at work as one whose agent runs.
        if (tab->isRunning() || tab->isStarting() || (chain && chain->isRunning()))
            shared.append(ticketSession(tab, chain));
    }
    // Unlike the tabs, these are listed whether they run or not, because the store keeps ended
    // sessions until they are closed.
    for (AgentSession *session : m_agents->sessions())
        shared.append(agentSession(session));
    return shared;
}

// `chain` is null for a tab that is not its ticket's first or whose ticket has no chain, so each
// use tests it.
SharedSession SharedAgentSessions::ticketSession(TicketSession *tab, TicketChain *chain) const
{
    SharedSession entry;
    // The tab's own id is part of it because one ticket can have several tabs.
    entry.id = DeviceSessionIDs::ticketSession(tab->ref().connection, tab->ref().key, tab->id());
    entry.kind = SharedSession::Kind::ticket;
    v1::DeviceSession &record = entry.record;
    record.set_connection_id(tab->ref().connection.toStdString());
    record.set_ticket_key(tab->ref().key.toStdString());
    record.set_title((m_facts.title ? m_facts.title(tab->ref()) : QString()).toStdString());
    record.set_agent(m_tabs->ticketSessionTitle(tab).toStdString());
    record.set_folder(folderText(tab->parentFolder()));
    // Only a tab whose agent is local and of a kind with a server counts as more than a terminal.
    record.set_terminal_only(tab->remote().has_value() || !agentKindHasServer(tab->kind()));
    // The order decides: starting wins over the chain, and the chain over the conversation.
    // Between two steps no agent runs, so the conversation alone would not show that the chain is
    // still at work.
    if (tab->isStarting())
        record.set_activity(v1::DEVICE_ACTIVITY_STARTING);
    else if (chain && chain->isRunning() && !tab->isRunning())
        record.set_activity(v1::DEVICE_ACTIVITY_WORKING);
    else
        record.set_activity(DeviceRelay::activity(tab->conversation()));
    // The tab's own step goes first. The chain's text is the fallback and is empty when none of
    // its steps is marked running.
    if (const std::optional<TicketStep> step = tab->runningStep())
        record.set_step(ticketStepTitle(*step).toStdString());
    else if (chain)
        record.set_step(runningStepsText(*chain).toStdString());
    // A chain that is neither open nor running, or has no steps, is left out of the record
    // altogether.
    if (chain && !chain->steps().isEmpty() && (chain->isOpen() || chain->isRunning())) {
        // Only a saved chain can have a name, and only when the lookup is set; otherwise the
        // record carries an empty one.
        const std::optional<QString> name =
            chain->savedID() && m_facts.savedChainName ? m_facts.savedChainName(*chain->savedID()) : std::nullopt;
        *record.mutable_chain() = deviceChain(*chain, name.value_or(QString()));
    }
    entry.conversation = &tab->conversation();

    const QPointer<TicketTabs> tabs = m_tabs;
    // The actions capture these guarded pointers and not `this`, so they can still be called after
    // this object or the tab has gone.
    const QPointer<TicketSession> guardedTab = tab;
    entry.send = [tabs, guardedTab](QString text) { return sendToTab(tabs, guardedTab, std::move(text)); };
    // The tab answers its own tools' approvals, and hands any other card to its agent.
    entry.answer = [guardedTab](AgentConversation::Request card, bool accept) {
        return answerInTab(guardedTab, std::move(card), accept);
    };
    entry.end = [guardedTab] {
        if (guardedTab)
            guardedTab->stop();
    };
    // Looked up again when the command runs: the chain may have ended, or the tab stopped being the first.
    entry.stopChainAfterCurrent = [tabs, guardedTab] {
        if (!tabs || !guardedTab)
            return false;
        TicketChain *now = chainOfTab(*tabs, guardedTab);
        // False tells the caller that there was no running chain to stop.
        if (!now || !now->isRunning())
            return false;
        now->stopAfterCurrent();
        return true;
    };
    return entry;
}

// An agent session belongs to no ticket, so the ticket, step and chain fields and
// `stopChainAfterCurrent` keep their defaults.
SharedSession SharedAgentSessions::agentSession(AgentSession *session) const
{
    SharedSession entry;
    entry.id = DeviceSessionIDs::agentSession(session->id());
    entry.kind = SharedSession::Kind::agent;
    v1::DeviceSession &record = entry.record;
    // A session without a title yet goes by the name of its folder.
    record.set_title((session->title().isEmpty() ? session->folderName() : session->title()).toStdString());
    record.set_agent(agentKindDisplayName(session->kind()).toStdString());
    record.set_folder(folderText(session->folder()));
    // No driver or hook receiver tells this session's turns: it can only be watched in its terminal.
    record.set_terminal_only(!session->server() && !session->hooks());
    record.set_activity(DeviceRelay::activity(session->conversation()));
    entry.conversation = &session->conversation();
    const QPointer<AgentSession> guarded = session;
    entry.send = [guarded](QString text) { return sendToSession(guarded, std::move(text)); };
    entry.answer = [guarded](AgentConversation::Request card, bool accept) {
        return answerIn(guarded, std::move(card), accept);
    };
    entry.end = [guarded] {
        if (guarded)
            guarded->stop();
    };
    return entry;
}

// Flattens the slots into one list of steps. `position` counts across all slots because the
// statuses are a flat list: slots of one and two steps give positions 0, 1, 2 with slot numbers 0,
// 1, 1.
v1::DeviceChain SharedAgentSessions::deviceChain(const TicketChain &chain, const QString &name)
{
    v1::DeviceChain record;
    record.set_name(name.toStdString());
    const QList<TicketChain::Status> &statuses = chain.statuses();
    qsizetype position = 0;
    for (qsizetype slot = 0; slot < chain.chainSlots().size(); ++slot) {
        for (const TicketStep step : chain.chainSlots()[slot]) {
            // This leaves only the inner loop, but each later slot breaks at its first step too,
            // so the record never holds more than `mostSteps`.
            if (record.steps_size() == TicketChain::mostSteps)
                break;
            v1::DeviceChainStep *entry = record.add_steps();
            entry->set_name(ticketStepTitle(step).toStdString());
            entry->set_slot(int(slot));
            // A step the statuses do not reach yet waits.
            const TicketChain::Status status = position < statuses.size() ? statuses[position] : TicketChain::Status{};
            entry->set_state(stepState(status.kind));
            // The failure text is set for a failed step only; for the others the field stays
            // unset.
            if (status.kind == TicketChain::Status::Kind::failed)
                entry->set_failure(status.failure.toStdString());
            ++position;
        }
    }
    record.set_running(chain.isRunning());
    record.set_stops_after_current(chain.stopsAfterCurrent());
    return record;
}

// Steps and statuses are matched by index, up to the shorter list, as the statuses may not reach
// every step yet. Two steps running at once give both titles joined by a plus sign.
QString SharedAgentSessions::runningStepsText(const TicketChain &chain)
{
    const QList<TicketStep> steps = chain.steps();
    const QList<TicketChain::Status> &statuses = chain.statuses();
    QStringList running;
    for (qsizetype i = 0; i < std::min(steps.size(), statuses.size()); ++i) {
        if (statuses[i].kind == TicketChain::Status::Kind::running)
            running.append(ticketStepTitle(steps[i]));
    }
    return running.join(QStringLiteral(" + "));
}
