// The agent tabs of each ticket, on the main thread: which tabs a ticket has and which one is shown,
// starting and sending to their agents, and the ticket's chain of steps. The tabs, their messages
// and the chains are kept in the user's settings and come back at the next start. It builds on the
// agents store, which finds the agents, counts their usage and knows the remote agents. Views
// connect to its signals and re-read.
#pragma once

#include "agents/AgentConversation.h"
#include "agents/TicketLaunch.h"
#include "agents/servers/MireloMCPServer.h"
#include "agents/store/AgentsStore.h"
#include "core/Async.h"
#include "tickets/TicketChain.h"
#include "tickets/TicketRef.h"
#include "tickets/TicketSession.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <expected>
#include <functional>
#include <optional>

class UserDefaults;

class TicketTabs : public QObject
{
    Q_OBJECT
public:
    // Reads Claude Code's own transcript of a session; runs off the main thread.
    using TranscriptReader = std::function<QList<AgentConversation::Message>(QString session)>;
    // The tools a ticket session's agent is offered; none until the application supplies them.
    using ToolsProvider = std::function<QList<MireloMCPServer::Tool>(TicketSession *session)>;

    // The newest messages of a ticket session that are kept, counted in UTF-8 bytes of their texts.
    static constexpr qint64 savedMessagesBudget = 524288;

    struct Setup {
        // Where the tabs are kept; none keeps nothing and restores nothing.
        UserDefaults *defaults = nullptr;
        TranscriptReader readTranscript = &readClaudeTranscriptOf;
    };

    TicketTabs(Setup setup, AgentsStore &agents, QObject *parent = nullptr);
    ~TicketTabs() override;

    // The newest transcript Claude Code keeps of `session`, within the saved-messages budget.
    static QList<AgentConversation::Message> readClaudeTranscriptOf(QString session);
    // "ticketSessionMessages.<connection>/<key>[/<UUID>]".
    static QString ticketSessionMessagesKey(const TicketRef &ticket, const std::optional<QUuid> &tab);

    AgentsStore &agents() const { return m_agents; }

    // Makes a new tab for the ticket and opens it; the agent starts with its first message.
    std::expected<TicketSession *, QString> newTicketSession(const TicketRef &ticket, TicketAgent agent,
                                                             QByteArray parentFolder, std::optional<QString> brief);
    // Adopts a new or restored ticket session: it becomes the last tab of its ticket.
    void registerTicketSession(TicketSession *session);
    // Every tab of every ticket: tickets by key, then connection; tabs in tab order.
    QList<TicketSession *> allTicketSessions() const;
    QList<TicketSession *> ticketSessions(const TicketRef &ticket) const;
    // The open tab of the ticket, else its first.
    TicketSession *currentTicketSession(const TicketRef &ticket) const;
    bool holdsTicketSession(const TicketSession *session) const;
    // Another tab of the ticket that is busy in, or about to write in, the worktrees.
    TicketSession *blockingTicketSession(const TicketSession *session) const;
    // The first tab, in the order of allTicketSessions, whose agent runs and may write in `worktree`;
    // paths compare after their "." and ".." parts are resolved.
    TicketSession *ticketSessionWorkingIn(const QByteArray &worktree) const;
    // The id of the tab shown for the ticket.
    std::optional<QUuid> openTab(const TicketRef &ticket) const;
    // Makes the session the tab shown for its ticket.
    void openTab(const TicketSession *session);
    const QSet<TicketRef> &addingAgent() const { return m_addingAgent; }
    void setAddingAgent(const TicketRef &ticket, bool adding);
    // The remote agent's name or the kind's name, with " 2", " 3"... for later tabs of the same name.
    QString ticketSessionTitle(const TicketSession *session) const;
    // Stops the tab and forgets it with its saved messages.
    void closeTicketSession(TicketSession *session);

    // Sends a message to the tab's agent, starting it first when it does not run.
    QCoro::Task<bool> sendToTicketSession(QString text, TicketSession *session);
    // Starts the tab's agent for a step; `begin` takes a new start token instead of `token`.
    QCoro::Task<bool> startTicketAgent(TicketSession *session, TicketLaunch launch, std::optional<QString> prompt,
                                       bool brief, int token, bool begin);
    // Continues a restored tab once discovery has found the agents.
    QCoro::Task<> continueTicketSession(TicketSession *session);
    // The tab's tools server, started; none for agents that take no tools or before tools are supplied.
    QCoro::Task<std::optional<MireloToolsEndpoint>> startTools(TicketSession *session);
    void setTicketTools(ToolsProvider tools) { m_ticketTools = std::move(tools); }

    void saveTicketSessions();
    void saveTicketSessionMessages(TicketSession *session);

    // The ticket's chain, made empty on first use; its changes are saved with the ticket's tabs.
    TicketChain *chain(const TicketRef &ticket);
    // None while the ticket has not used a chain.
    TicketChain *existingChain(const TicketRef &ticket) const { return m_chains.value(ticket); }

    // Stops every tab's agent and the chains. At sign-out (`discarding`) the tabs and their saved
    // messages are forgotten too; otherwise the tabs are saved first and stay.
    void stopAll(bool discarding);
    // At quit: saves, stops every tab's agent and waits, within the agents' shutdown limit, until
    // every one and every terminal program has ended.
    QCoro::Task<> shutdown();

signals:
    void ticketSessionsChanged();
    void openTabsChanged();
    void addingAgentChanged();
    // A tab's agent started, ended, or got or lost a request for the user.
    void activityChanged();
    // A tab is about to stop and be forgotten; `lastOfTicket` when no other tab of its ticket stays.
    void ticketSessionClosing(TicketSession *session, bool lastOfTicket);
    // A tab's agent waits for the user or ended a turn; the application decides whether to tell the user.
    void ticketSessionNoticed(TicketSession *session, const AgentConversation::Notice &notice);

private:
    std::optional<QString> programFor(TicketSession *session, bool reportMissing) const;
    // The ticket's chain runs for an automation, so no one watches what its tabs start.
    bool runsUnattended(const TicketRef &ticket) const;
    QCoro::Task<bool> startSequence(TicketSession *session, TicketLaunch launch, QString program,
                                    std::optional<QString> prompt, bool brief, int token);
    void restore();
    void restoreTicketSessions(QSet<QString> &inUse);
    void removeOrphanedMessages(const QSet<QString> &inUse);
    void ticketSessionsChangedByUser();
    TicketChain *adoptChain(const TicketRef &ticket, TicketChain *chain);

    AgentsStore &m_agents;
    UserDefaults *m_defaults = nullptr;
    TranscriptReader m_readTranscript;
    CancellationToken m_lifetime;
    ToolsProvider m_ticketTools;

    QMap<TicketRef, QList<TicketSession *>> m_ticketSessions;
    QMap<TicketRef, QUuid> m_openTabs;
    QSet<TicketRef> m_addingAgent;
    QMap<TicketRef, TicketChain *> m_chains;
    // Saved records this version cannot read (a newer agent or step), written back as they were.
    QJsonArray m_unreadTicketRecords;
    // "ticketSessions" held something that is no list of records: it is left as it is until the
    // user opens or closes a tab.
    bool m_keepStoredTicketSessions = false;
};
