// Drives one Codex session through the JSON-RPC of Codex's app-server: either an app-server of
// its own, launched on loopback behind a fresh token, or the user's running Codex daemon, joined
// on one of its threads. It starts or resumes the thread, sends the user's messages as turns
// (steering a turn that runs), and fills the conversation with Codex's items, streamed text,
// approval cards, errors and rate limits.
//
//     CodexServer::Setup setup;                      // a plain session: launches its own app-server
//     auto *driver = new CodexServer(conversation, std::move(setup), owner);
//     co_await driver->start(shell, codexPath, folder, onExit);
//     co_await driver->send(QStringLiteral("Fix the build"));
//     driver->stop();
//     co_await driver->waitForExit();
#pragma once

#include "agents/servers/AgentServer.h"
#include "agents/servers/MireloMCPServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class AgentServerProcess;
class CodexConnection;

// A ticket session's launch, as far as Codex needs it.
struct CodexTicketLaunch {
    // The thread to resume instead of starting one with the first message.
    std::optional<QString> resume;
    // The settings of the ticket's thread, given the session folder.
    std::function<QJsonObject(const QByteArray &folder)> threadSettings;
    // What every turn of the thread adds, such as the sandbox it runs in.
    QJsonObject turnSettings;
    // What the app-server's command line adds.
    QStringList serverArguments;
};

// A thread the user's daemon holds, offered for joining.
struct CodexLoadedThread {
    QString id;
    QString title;
    // The thread's working folder as the file system's bytes.
    QByteArray directory;
    QDateTime updated;
    bool working = false;

    bool operator==(const CodexLoadedThread &) const = default;
};

class CodexServer : public QObject, public AgentServer
{
    Q_OBJECT
public:
    // The user's daemon, reached: its socket, which terminals attach to, and an open pipe to it.
    struct DaemonLink {
        QString socketPath;
        // Handed over to the driver, which owns it from then on.
        CodexConnection *connection = nullptr;
    };
    // Finds the daemon and opens a pipe to it; `onExit` runs on the main thread when the pipe's
    // process ends.
    using DaemonJoiner = std::function<QCoro::Task<std::expected<DaemonLink, AgentServerError>>(
        QString shell, QString executable, std::function<void()> onExit)>;

    struct Setup {
        // The daemon's thread to join; the driver then launches nothing.
        std::optional<QString> joining;
        std::optional<CodexTicketLaunch> launch;
        std::optional<MireloToolsEndpoint> tools;
        // How a joined session and the listing of threads reach the daemon; by default through
        // `codex app-server proxy`.
        DaemonJoiner joinDaemon;
    };

    CodexServer(AgentConversation *conversation, Setup setup, QObject *parent = nullptr);
    ~CodexServer() override;

    AgentConversation *conversation() const override { return m_conversation; }
    QCoro::Task<Result> start(QString shell, QString executable, QByteArray folder, ExitAction onExit) override;
    QCoro::Task<Result> send(QString text) override;
    QCoro::Task<Result> answer(AgentConversation::Request request, bool accept) override;
    // Attaching a terminal without a thread makes the driver forget its thread, so that it
    // follows the one the terminal starts.
    std::optional<AgentTerminalCommand> terminalCommand() const override;
    std::optional<QString> sessionID() const override;
    // The connection's own words when it ended by itself: the proxy's, with its last lines of
    // standard error, or the WebSocket's.
    std::optional<QString> endedWith() const override;
    void stop() override;
    QCoro::Task<> waitForExit() override;

    // The threads the user's running daemon holds that a session can join: no threads spawned
    // by other threads, no ephemeral ones, none without a folder.
    static QCoro::Task<std::expected<QList<CodexLoadedThread>, AgentServerError>>
    loadedThreads(QString shell, QString executable, DaemonJoiner joinDaemon);

    // The variable through which an attached terminal's codex reads the token.
    static constexpr auto terminalTokenVariable = "MIRELO_CODEX_TOKEN";

private:
    struct PendingReply;
    struct ThreadStart;
    struct Question {
        QJsonValue id;
        QString method;
    };

    QCoro::Task<Result> launch(QString shell, QString executable, ExitAction onExit);
    QCoro::Task<Result> join(QString shell, QString executable, ExitAction onExit);
    QCoro::Task<Result> joinDaemon(QString shell, QString executable, std::function<void()> onExit);
    QCoro::Task<Result> connectTo(CodexConnection *connection);
    QCoro::Task<std::expected<QJsonObject, AgentServerError>> call(QString method, QJsonObject params);
    QCoro::Task<Result> write(QJsonObject message);
    QCoro::Task<std::expected<QString, AgentServerError>> startThread();
    QCoro::Task<std::expected<QString, AgentServerError>> sharedThreadStart();
    QCoro::Task<> subscribeTask(QString threadID);
    QCoro::Task<> readRateLimits();
    void subscribe();
    // Ends every wait for a reply with `error`.
    void failReplies(const AgentServerError &error);
    void dropConnection();
    void connectionEnded(CodexConnection *connection, const std::optional<AgentServerError> &error);
    void receive(const QJsonObject &message);
    void receiveReply(const QJsonObject &message);
    void handleRequest(const QString &method, const QJsonValue &id, const QJsonObject &params);
    void handleNotification(const QString &method, const QJsonObject &params);
    void refuseUnknownRequest(const QString &method, const QJsonValue &id);
    bool isOwnThread(const QJsonObject &params) const;
    QJsonObject threadSettings() const;
    void removeCard(const QString &id);

    AgentConversation *m_conversation;
    Setup m_setup;
    const QString m_token;
    AgentServerProcess *m_process = nullptr;
    QPointer<CodexConnection> m_socket;
    // Why the last connection ended, when it ended by itself.
    std::optional<AgentServerError> m_lostWith;
    QList<QMetaObject::Connection> m_reading;
    std::optional<QString> m_address;
    // The daemon's socket, set once the driver has joined it.
    std::optional<QString> m_daemonSocketPath;
    // Changed by `terminalCommand` too, which forgets the thread when a terminal attaches without one.
    mutable std::optional<QString> m_threadID;
    bool m_hasTurn = false;
    mutable bool m_subscribed = false;
    bool m_subscribing = false;
    std::shared_ptr<ThreadStart> m_startingThread;
    std::optional<QString> m_turnID;
    qint64 m_nextID = 1;
    QHash<qint64, std::shared_ptr<PendingReply>> m_replies;
    QHash<QString, Question> m_questions;
    QHash<QString, QString> m_changedFiles;
    QByteArray m_folder = "/";
    bool m_isStopped = false;
};
