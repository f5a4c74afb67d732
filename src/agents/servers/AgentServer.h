// The one interface through which an agent session drives an agent program that has a machine
// interface (Claude Code's stream, Codex's app-server, opencode's server). One driver belongs to
// one session for the session's whole life; the session holds it through this interface only.
//
// Calling order, all on the main thread: `start` once; then any number of `send`, `answer`,
// `terminalCommand` and `sessionID` while the session runs; then `stop`; then `waitForExit`.
// The exit action may run at any time after `start` launched the program, also before `start`
// returned and also after `stop`.
#pragma once

#include "agents/AgentConversation.h"
#include "process/ProcessRunner.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <expected>
#include <functional>
#include <optional>

// How the session opens a terminal attached to the same agent and conversation.
struct AgentTerminalCommand {
    QStringList arguments;
    // Added to the terminal's environment; the one place for the tokens it needs.
    QMap<QString, QString> environment;

    bool operator==(const AgentTerminalCommand &) const = default;
};

class AgentServer
{
public:
    // The exit status when the program exited by itself, none when a signal ended it.
    using ExitAction = std::function<void(std::optional<int> status)>;
    using Result = std::expected<void, AgentServerError>;

    virtual ~AgentServer() = default;

    // The conversation this driver fills.
    virtual AgentConversation *conversation() const = 0;

    // Launches the agent (or joins one that already runs) in `folder` (the file system's bytes)
    // and completes once it can take messages. `shell` is the user's login shell, `executable`
    // the agent's program as discovery found it.
    virtual QCoro::Task<Result> start(QString shell, QString executable, QByteArray folder, ExitAction onExit) = 0;
    // Hands one message, already trimmed and never empty, to the agent.
    virtual QCoro::Task<Result> send(QString text) = 0;
    // Answers the request card the user decided; drivers read only its id.
    virtual QCoro::Task<Result> answer(AgentConversation::Request request, bool accept) = 0;
    // A terminal attached to the same agent, or none when this agent has no such mode.
    virtual std::optional<AgentTerminalCommand> terminalCommand() const = 0;
    // The agent's own identifier of its session or thread, once it is worth resuming.
    virtual std::optional<QString> sessionID() const = 0;
    // Why the program, or the pipe to it, ended by itself, in the words of whoever said so; none
    // while it runs, after a stop, or when nothing was said. Read by the exit action.
    virtual std::optional<QString> endedWith() const { return std::nullopt; }
    // Stops reading, closes the inputs and asks the program to end; does not wait. Safe after a
    // start that failed half-way or never ran.
    virtual void stop() = 0;
    // Completes once the program is gone: it is checked every 0.1 s, and killed after 20 checks.
    // Returns at once when no program runs.
    virtual QCoro::Task<> waitForExit() = 0;
};
