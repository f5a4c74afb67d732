// One run of an agent program that the application drives: in a folder of this computer, joined
// to an agent that already runs, or for a ticket (also on another machine over SSH). The session
// owns the run: its transcript, the Stream over its repository, the driver that speaks the agent's
// machine interface or the Claude Code hook receiver, and the embedded terminal. It starts itself
// once it is made, and ends exactly once: stopped, or because its agent's program ended.
#pragma once

#include "review/api/ReviewAPI.h"
#include "agents/AgentConversation.h"
#include "agents/AgentKind.h"
#include "agents/sessions/AgentTerminal.h"
#include "agents/RemoteAgent.h"
#include "agents/TicketLaunch.h"
#include "agents/servers/MireloMCPServer.h"
#include "agents/servers/OpencodeServer.h"
#include "core/Async.h"
#include "terminal/TerminalProcess.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AgentServer;
class AgentStream;
class ClaudeHooks;

// The last component of a folder given as the file system's bytes, for showing: "/w/app/" is "app".
QString folderDisplayName(QByteArrayView folder);

// Set on a session that joined an agent already running elsewhere instead of starting one.
struct AgentJoin {
    enum class Kind {
        codex,
        opencode,
    };
    Kind kind = Kind::codex;
    // Codex's thread identifier; opencode's server address, a blank and its session identifier.
    QString label;
    // The opencode server and session to join.
    std::optional<OpencodeServer::Joining> server;

    static AgentJoin codex(QString threadID);
    static AgentJoin opencode(OpencodeServer::Joining joining);

    bool operator==(const AgentJoin &) const = default;
};

class AgentSession : public QObject
{
    Q_OBJECT
public:
    struct State {
        bool running = true;
        // The program's status when it exited by itself; none when stopped or killed by a signal.
        std::optional<int> exitStatus;
        // Why the program, or the pipe to it, ended by itself, in the driver's words, when it gave any.
        std::optional<QString> endedWith = std::nullopt;

        bool operator==(const State &) const = default;
    };

    enum class ViewMode {
        terminal,
        stream,
    };

    // How a ticket session runs an agent that has no driver in a terminal.
    struct TicketTerminal {
        enum class Kind {
            // Gemini CLI on this computer, under a policy file of its own.
            gemini,
            // An agent on another machine, read-only, over SSH.
            remote,
        };
        Kind kind = Kind::gemini;
        TicketLaunch launch;
        // Set for `remote`.
        std::optional<RemoteAgent> agent;
        QString prompt;
    };

    struct Setup {
        AgentKind kind = AgentKind::claude;
        // The agent's program as discovery found it.
        QString executable;
        // The working folder as the file system's bytes.
        QByteArray folder;
        // The root of the folder's repository; a ticket launch drops it.
        std::optional<QByteArray> repository;
        QString shell;
        std::optional<ReviewAPI> api;
        std::optional<AgentJoin> joined;
        std::optional<TicketLaunch> launch;
        // No one watches the run (an automation's): a ticket launch then loads nothing that its
        // folders name, where a person's would load what the agent loads when they start it there.
        bool unattended = false;
        // A ticket session's own conversation; none gives the session a new one.
        AgentConversation *conversation = nullptr;
        std::optional<TicketTerminal> ticketTerminal;
        std::optional<MireloToolsEndpoint> tools;
        // How long the terminal's program may take to end once asked before it is killed.
        std::chrono::milliseconds terminalStopGrace = TerminalProcess::kStopGrace;
    };

    // Makes the session by its kind and road, and starts it from the event loop: a session
    // released before then never starts.
    explicit AgentSession(Setup setup, QObject *parent = nullptr);
    // A session whose program its owner runs and reports through `finish`: nothing is launched.
    AgentSession(AgentKind kind, QByteArray folder, std::optional<AgentJoin> joined = std::nullopt,
                 QObject *parent = nullptr);
    ~AgentSession() override;

    QUuid id() const { return m_id; }
    AgentKind kind() const { return m_kind; }
    const QByteArray &folder() const { return m_folder; }
    // The folder's last component, for showing.
    QString folderName() const;
    const std::optional<QByteArray> &repository() const { return m_repository; }
    const std::optional<AgentJoin> &joined() const { return m_joined; }
    // Started for a run that no one watches.
    bool isUnattended() const { return m_unattended; }
    AgentStream *stream() const { return m_stream; }
    AgentConversation &conversation() { return *m_conversation; }
    const AgentConversation &conversation() const { return *m_conversation; }
    const State &state() const { return m_state; }
    bool isRunning() const { return m_state.running; }
    ViewMode mode() const { return m_mode; }
    // Stores the mode; every switch to the terminal tries to open the driver's terminal again.
    void setMode(ViewMode mode);
    const QString &draft() const { return m_draft; }
    void setDraft(QString draft);
    // What the terminal's program last named itself; empty when it never did.
    const QString &title() const { return m_title; }
    void setTitle(QString title);
    AgentTerminal *terminal() const { return m_terminal; }
    bool terminalRunning() const { return m_terminalRunning; }
    const QString &shell() const { return m_shell; }
    const QString &executable() const { return m_executable; }
    AgentServer *server() const { return m_server; }
    ClaudeHooks *hooks() const { return m_hooks; }
    const std::optional<TicketTerminal> &ticketTerminal() const { return m_ticketTerminal; }
    // The session's own temporary folder, removed when it ends.
    const std::optional<QString> &scratch() const { return m_scratch; }

    // Hands the trimmed text to the driver, or types it into the terminal and presses Return.
    QCoro::Task<bool> send(QString text);
    // Answers a request card through the driver or the hook receiver.
    QCoro::Task<bool> answer(AgentConversation::Request request, bool accept);
    // Ends a running session without an exit status; an ended one stays as it is. The driver's
    // program is given its grace to end and then killed; `driverEnded` tells when it is gone.
    void stop();
    // A stopped session's driver program has not ended yet.
    bool isEndingDriver() const { return m_driverKill && !m_driverKill->isReady(); }
    // Opens the driver's own terminal interface, attached to the same agent, when none runs.
    void openTerminal();
    // The owner's program exited by itself. Nothing leaves the ended state, so a report after a stop
    // changes nothing.
    void finish(std::optional<int> exitStatus);

signals:
    void stateChanged();
    void titleChanged();
    void modeChanged();
    void draftChanged();
    // The terminal was replaced, or its program started or ended.
    void terminalChanged();
    // The driver's program of a stopped session has ended, by itself or killed after its grace.
    void driverEnded();

private:
    void chooseDriver(const Setup &setup);
    QCoro::Task<> run();
    QCoro::Task<> launch();
    QCoro::Task<> launchTicketTerminal(TicketTerminal ticket);
    void launchGemini(const TicketTerminal &ticket);
    void startTerminal(QStringList arguments, QMap<QString, QString> environment,
                       std::optional<RemoteAgent> remote = std::nullopt);
    void closeTerminal();
    void terminalExited(AgentTerminal *terminal, std::optional<int> status);
    void failTerminal(const QString &sentence);
    void end(std::optional<int> exitStatus, std::optional<QString> endedWith = std::nullopt);
    // A send's or an answer's failure, as the conversation's error unless it is already told.
    void showFailure(const AgentServerError &error);
    // Completes once the driver's program has ended; one still running after its grace is killed.
    QCoro::Task<> killDriverAfterGrace();
    QCoro::Task<> finishStream();

    QUuid m_id;
    AgentKind m_kind;
    QByteArray m_folder;
    std::optional<QByteArray> m_repository;
    std::optional<AgentJoin> m_joined;
    bool m_unattended = false;
    AgentStream *m_stream = nullptr;
    AgentConversation *m_conversation;
    ViewMode m_mode = ViewMode::terminal;
    QString m_draft;
    State m_state;
    // Set by `stop`: an end that the user asked for is no failure to report.
    bool m_stopRequested = false;
    QString m_title;
    QPointer<AgentTerminal> m_terminal;
    bool m_terminalRunning = false;
    QString m_shell;
    QString m_executable;
    AgentServer *m_server = nullptr;
    ClaudeHooks *m_hooks = nullptr;
    std::optional<TicketTerminal> m_ticketTerminal;
    std::optional<QString> m_scratch;
    std::chrono::milliseconds m_terminalStopGrace = TerminalProcess::kStopGrace;
    // The session's own work, held while it runs: its start, the end of the driver's program after a
    // stop, and the stream's last look at the folder.
    std::optional<QCoro::Task<>> m_run;
    std::optional<QCoro::Task<>> m_driverKill;
    std::optional<QCoro::Task<>> m_lastLook;
    // Cancelled when the session goes, so its waits end with it.
    CancellationToken m_lifetime;
};
