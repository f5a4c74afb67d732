// One agent tab working a ticket: which agent, where it runs, its own transcript, the steps and
// reports it gathered, and the agent session that drives it once the agent has started. Its saved
// form (`Record`) brings it back after a restart.
#pragma once

#include "agents/AgentConversation.h"
#include "agents/AgentOutput.h"
#include "agents/AgentKind.h"
#include "agents/sessions/AgentSession.h"
#include "agents/RemoteAgent.h"
#include "agents/TicketLaunch.h"
#include "agents/servers/MireloMCPServer.h"
#include "core/Async.h"
#include "terminal/TerminalProcess.h"
#include "tickets/TicketRef.h"
#include "tickets/TicketStep.h"
#include "tickets/TicketWorktrees.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class TicketSession : public QObject
{
    Q_OBJECT
public:
    // What a step that ran in an agent of its own found.
    struct Report {
        QUuid id;
        TicketStep step = TicketStep::investigate;
        QString agent;
        QString text;

        bool operator==(const Report &) const = default;
    };

    // The saved form of a session.
    struct Record {
        QString connection;
        QString key;
        // The session's id; older data has none.
        std::optional<QUuid> tab;
        AgentKind agent = AgentKind::claude;
        QByteArray parent;
        // Only the worktrees and the agent's own session are kept.
        TicketLaunch launch;
        int turns = 0;
        std::optional<QString> worktreesNote;
        QList<TicketStep> steps;
        // The ticket's chain, on the ticket's first record, as its own code wrote it.
        std::optional<QJsonObject> chain;
        QList<Report> reports;
        std::optional<QString> brief;

        bool operator==(const Record &) const = default;

        QJsonObject toJson() const;
        // Every field of its type, a known agent and known step numbers, or nothing: a record a
        // newer version wrote is not half read.
        static std::optional<Record> fromJson(const QJsonValue &value);
    };

    // One start of the agent.
    struct Start {
        TicketLaunch launch;
        // The agent's program: the installed one, or the remote agent's.
        QString program;
        QString shell;
        // The first words of an agent that runs in a terminal; the brief and notes go before them.
        std::optional<QString> prompt;
        // Put the brief in front even when it went out before.
        bool brief = false;
        std::optional<MireloToolsEndpoint> tools;
        // The token of the attempt that this start belongs to.
        int token = 0;
        // No one watches the run that starts the agent.
        bool unattended = false;
        std::chrono::milliseconds terminalStopGrace = TerminalProcess::kStopGrace;
    };

    // `remote` is set when the agent runs on another machine.
    TicketSession(TicketRef ref, AgentKind kind, std::optional<RemoteAgent> remote, QUuid id = QUuid::createUuid(),
                  QObject *parent = nullptr);
    ~TicketSession() override;
    // A session of an earlier run: its messages are back and its agent continues when its page opens.
    static TicketSession *restored(const Record &record, QList<AgentConversation::Message> messages,
                                   QObject *parent = nullptr);

    // Whether a kind can work a ticket: only agents Mirelo can brief, on this computer or another.
    static bool canWorkTickets(AgentKind kind, bool remote);

    QUuid id() const { return m_id; }
    const TicketRef &ref() const { return m_ref; }
    AgentKind kind() const { return m_kind; }
    const std::optional<RemoteAgent> &remote() const { return m_remote; }
    // The remote agent's name, or the kind's.
    QString agentName() const;
    AgentConversation &conversation() { return *m_conversation; }
    const AgentConversation &conversation() const { return *m_conversation; }

    // The folder the agent starts in when the session has no worktree.
    const QByteArray &parentFolder() const { return m_parentFolder; }
    void setParentFolder(QByteArray folder) { m_parentFolder = std::move(folder); }
    const TicketLaunch &launch() const { return m_launch; }
    // The agent's own session or thread to continue: the runner's once it has one.
    std::optional<QString> resumeID() const;
    const std::optional<QString> &brief() const { return m_brief; }
    void setBrief(std::optional<QString> brief) { m_brief = std::move(brief); }
    const std::optional<QString> &worktreesNote() const { return m_worktreesNote; }
    void setWorktreesNote(std::optional<QString> note) { m_worktreesNote = std::move(note); }
    // Tells the agent where a preparation put the ticket's worktrees: a head line naming the branch,
    // then "- <repository folder's name>: <worktree path>" per worktree, in the given order.
    static QString preparedWorktreesNote(const QString &key, const QList<TicketWorktree> &worktrees);
    const QList<TicketStep> &steps() const { return m_steps; }
    const QList<Report> &reports() const { return m_reports; }
    int earlierTurns() const { return m_earlierTurns; }
    // The earlier turns and one for each message the person sent in this conversation.
    int turnCount() const;
    // The step whose turn the agent works on now; none while it is idle or works on a later message.
    std::optional<TicketStep> runningStep() const;
    bool isRestored() const { return m_restored; }
    bool continuesOnOpen() const { return m_continuesOnOpen; }
    int starts() const { return m_starts; }
    bool isStarting() const { return m_isStarting; }
    int sending() const { return m_sending; }
    // Holds the steps, as a message on its way does, while a message for the agent is put together
    // elsewhere (Fix fetches the failed checks' logs first); each hold ends with one `releaseMessage`.
    void holdForMessage();
    void releaseMessage();
    bool waitsForPreparation() const { return m_waitsForPreparation; }
    void setWaitsForPreparation(bool waits);
    // What the user wrote in the tab's message field and has not sent; it lives with the tab, so a
    // message that could not go out waits here when the page is left and opened again.
    const QString &draft() const { return m_draft; }
    void setDraft(QString draft);
    // The ticket's chain as it was saved with this tab, kept until chains read it again.
    const std::optional<QJsonObject> &chainRecord() const { return m_chainRecord; }
    void setChainRecord(std::optional<QJsonObject> chain) { m_chainRecord = std::move(chain); }
    // The session's loopback tools server, made on its first start and kept for later ones.
    MireloMCPServer *tools() const { return m_tools; }
    void setTools(MireloMCPServer *tools);

    // None until the agent started.
    AgentSession *runner() const { return m_runner; }
    // Takes the session that drives this tab's agent; it belongs to the tab from now on.
    void setRunner(AgentSession *runner);
    // The runner is present and has not ended.
    bool isRunning() const;
    // Sending, starting, waiting, working, or an agent without a driver running in worktrees.
    bool isBusy() const;

    // Counts a new start attempt and returns its token.
    int beginStart();
    // Clears `isStarting` for an attempt that gave up, while it is the newest one.
    void giveUpStart(int token);
    // The saved form, or none when there is nothing to bring back.
    std::optional<Record> record() const;

    // Builds the runner for this start unless a newer attempt took over; whether it did.
    QCoro::Task<bool> startAgent(Start start);
    // Hands a message to the running agent once it can take one.
    QCoro::Task<bool> send(QString text);
    // Ends the agent and everything waiting on it, the approvals of the tab's own tools among them;
    // the tab stays.
    void stop();

    // Asks the developer, with a card in the tab, before a tool changes something on their behalf;
    // true only when they accepted. False without a card when `cancellation` already ended, and
    // false, the card gone, when it ends while waiting or the tab stops or goes.
    QCoro::Task<bool> approve(QString title, QString detail, CancellationToken cancellation = {});
    // Answers a card of the tab: the tab's own approval, else the runner's card; whether the
    // answer reached anyone.
    QCoro::Task<bool> answer(AgentConversation::Request request, bool accept);

    // Notes a ticket step that is about to run in the tab, before its prompt goes out.
    void beginStepTurn(TicketStep step);
    void addReport(TicketStep step, QString agent, QString text);
    // The reports not yet sent, each framed as data so that no report can pass for an instruction
    // or close its own frame; none without reports.
    static std::optional<QString> reportsBlock(const QList<Report> &reports);
    // The progress of a step that runs in an agent of its own, as side notes.
    void addStepNotes(const QList<AgentCommand::Line> &lines);
    // Adds the messages not yet present, as an earlier transcript.
    void mergeTranscript(const QList<AgentConversation::Message> &messages);

signals:
    // The runner was set, or its state changed.
    void runnerChanged();
    void launchChanged();
    void startingChanged();
    void sendingChanged();
    void stepsChanged();
    // A message of the person came or went, so `turnCount` and `runningStep` may differ.
    void turnsChanged();
    void waitsForPreparationChanged();
    void draftChanged();

private:
    // One approval that waits for its answer. Its entry leaves `m_approvals` before the wait ends,
    // so whichever of answer, cancellation and stop comes first ends it, and only once.
    struct Approval {
        Latch answered;
        bool accepted = false;
    };
    // Ends the wait and removes its card; false when the approval was resolved already.
    bool resolveApproval(const QString &id, bool accepted);

    QString composedPrompt(const std::optional<QString> &prompt, bool brief);
    QByteArray agentFolder(const TicketLaunch &launch) const;
    void countTurns();
    void setStarting(bool starting);

    QUuid m_id;
    TicketRef m_ref;
    AgentKind m_kind;
    std::optional<RemoteAgent> m_remote;
    AgentConversation *m_conversation;
    QPointer<AgentSession> m_runner;
    QByteArray m_parentFolder;
    TicketLaunch m_launch;
    std::optional<QString> m_brief;
    bool m_briefSent = false;
    std::optional<QString> m_worktreesNote;
    QList<TicketStep> m_steps;
    QList<Report> m_reports;
    // The reports inside a message that is being handed to the agent now.
    QSet<QUuid> m_inFlight;
    int m_earlierTurns = 0;
    // The turn that the newest step runs in: the turn count after its prompt went out.
    std::optional<int> m_stepTurn;
    // The turn count as last announced, so that streamed text of the agent announces nothing.
    int m_countedTurns = 0;
    bool m_restored = false;
    bool m_continuesOnOpen = false;
    int m_starts = 0;
    bool m_isStarting = false;
    int m_sending = 0;
    bool m_waitsForPreparation = false;
    QString m_draft;
    QPointer<MireloMCPServer> m_tools;
    std::optional<QJsonObject> m_chainRecord;
    QHash<QString, std::shared_ptr<Approval>> m_approvals;
    CancellationToken m_lifetime;
};
