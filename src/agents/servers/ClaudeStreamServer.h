// Claude Code driven without a terminal, for ticket sessions: `claude` runs in stream-json mode
// through the login shell, reading user messages as JSON lines from a named pipe, and its output
// lines become the conversation's messages, turn ends, errors and usage. Permission requests of a
// run that only reads reach the person through the hook receiver.
//
// The agent runs in a process group of its own, so stopping reaches the tools and MCP servers it
// started. The pipe is made in the private per-user folder and its name removed once open.
#pragma once

#include "agents/TicketLaunch.h"
#include "agents/servers/AgentServer.h"
#include "agents/servers/ClaudeStreamEvents.h"
#include "agents/servers/MireloMCPServer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class ClaudeHooks;
class LongProcess;
class PipeWriter;

class ClaudeStreamServer : public QObject, public AgentServer
{
    Q_OBJECT
public:
    // How long `claude` has to start and open the pipe for reading.
    static constexpr std::chrono::seconds openLimit{60};
    // How long a message may wait for `claude` to read it before sending fails.
    static constexpr std::chrono::seconds inputPatience{60};

    // Starts nothing: the session identifier is fixed, and the hook receiver made with its token.
    ClaudeStreamServer(AgentConversation *conversation, TicketLaunch launch, std::optional<MireloToolsEndpoint> tools,
                       QObject *parent = nullptr);
    // Kills whatever still runs, and removes a pipe that is still named.
    ~ClaudeStreamServer() override;

    AgentConversation *conversation() const override { return m_conversation; }
    QCoro::Task<Result> start(QString shell, QString executable, QByteArray folder, ExitAction onExit) override;
    QCoro::Task<Result> send(QString text) override;
    // Hands the decision to the hook receiver; never fails.
    QCoro::Task<Result> answer(AgentConversation::Request request, bool accept) override;
    std::optional<AgentTerminalCommand> terminalCommand() const override { return std::nullopt; }
    std::optional<QString> sessionID() const override;
    void stop() override;
    QCoro::Task<> waitForExit() override;

    // Applies one line of the agent's output to the conversation.
    void handle(QByteArrayView line);

private:
    QCoro::Task<Result> launch(QString shell, QString executable, QByteArray folder, QStringList arguments);
    struct InputWatch;
    // The pipe's writing end once `claude` opened the other, or why it did not.
    QCoro::Task<std::expected<int, QString>> openInput(std::shared_ptr<InputWatch> watch);
    void readOutput(const QByteArray &data);
    void keepErrorOutput(const QByteArray &data);
    // Why the program ended before it took messages: its exit status and its own last words.
    QCoro::Task<QString> endedBeforeReady();
    void removePipe();
    bool isRunning() const;

    AgentConversation *m_conversation;
    TicketLaunch m_launch;
    std::optional<MireloToolsEndpoint> m_tools;
    ClaudeHooks *m_hooks;
    QString m_session;
    bool m_sent = false;
    LongProcess *m_process = nullptr;
    PipeWriter *m_input = nullptr;
    // The pipe's path while it has a name.
    QString m_pipe;
    ClaudeStream::LineReader m_lines;
    // The end of what the program wrote to its standard error, for a failure at its start.
    QByteArray m_errorTail;
    ExitAction m_onExit;
    CancellationToken m_stopped;
};
