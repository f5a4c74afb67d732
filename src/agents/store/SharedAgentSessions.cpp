#include "agents/store/SharedAgentSessions.h"

#include "agents/AgentKind.h"
#include "agents/servers/DeviceRelay.h"
#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/Paths.h"
#include "tickets/TicketSession.h"

#include <QFile>

namespace {

// The actions outlive the list they came with: each finds its session again, or does nothing.
QCoro::Task<bool> sendToTab(QPointer<TicketTabs> tabs, QPointer<TicketSession> tab, QString text)
{
    if (!tabs || !tab)
        co_return false;
    co_return co_await tabs->sendToTicketSession(std::move(text), tab);
}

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

// A session the user can only watch in its terminal: no driver or hook receiver tells its turns.
bool terminalOnly(const AgentSession &session)
{
    return !session.server() && !session.hooks();
}

void describe(SharedSession &shared, AgentKind kind, const AgentSession &session, const QString &title)
{
    shared.record.set_title(title.toStdString());
    shared.record.set_agent(agentKindDisplayName(kind).toStdString());
    shared.record.set_folder(Paths::abbreviatedPath(QFile::decodeName(session.folder())).toStdString());
    shared.record.set_terminal_only(terminalOnly(session));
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
    if (!m_agents || !m_tabs)
        return shared;
    for (TicketSession *tab : m_tabs->allTicketSessions()) {
        AgentSession *runner = tab->runner();
        if (!runner || !tab->isRunning())
            continue;
        SharedSession entry;
        entry.id = DeviceSessionIDs::ticketSession(tab->ref().connection, tab->ref().key, tab->id());
        entry.kind = SharedSession::Kind::ticket;
        entry.record.set_connection_id(tab->ref().connection.toStdString());
        entry.record.set_ticket_key(tab->ref().key.toStdString());
        describe(entry, tab->kind(), *runner, tab->ref().key);
        entry.record.set_activity(DeviceRelay::activity(tab->conversation()));
        entry.conversation = &tab->conversation();
        const QPointer<TicketTabs> tabs = m_tabs;
        const QPointer<TicketSession> guardedTab = tab;
        const QPointer<AgentSession> guardedRunner = runner;
        entry.send = [tabs, guardedTab](QString text) { return sendToTab(tabs, guardedTab, std::move(text)); };
        entry.answer = [guardedRunner](AgentConversation::Request card, bool accept) {
            return answerIn(guardedRunner, std::move(card), accept);
        };
        entry.end = [guardedTab] {
            if (guardedTab)
                guardedTab->stop();
        };
        // No chain runs in a tab yet, so there is none to end after its current slot.
        entry.stopChainAfterCurrent = [] { return false; };
        shared.append(std::move(entry));
    }
    for (AgentSession *session : m_agents->sessions()) {
        SharedSession entry;
        entry.id = DeviceSessionIDs::agentSession(session->id());
        entry.kind = SharedSession::Kind::agent;
        describe(entry, session->kind(), *session, session->title().isEmpty() ? session->folderName() : session->title());
        entry.record.set_activity(DeviceRelay::activity(session->conversation()));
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
        shared.append(std::move(entry));
    }
    return shared;
}
