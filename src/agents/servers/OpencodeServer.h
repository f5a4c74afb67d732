// The driver of opencode: it speaks the HTTP interface of an opencode server, either one it
// launches (`opencode serve` on a loopback port, through the login shell) or one the user already
// runs, and follows that server's event stream into the session's conversation.
//
// The server's password travels as Basic authentication, and to the programs only in the
// environment variable OPENCODE_SERVER_PASSWORD; it is never put on a command line.
#pragma once

#include "agents/servers/AgentServer.h"
#include "agents/servers/MireloMCPServer.h"
#include "agents/servers/OpencodeClient.h"
#include "agents/servers/OpencodeEvents.h"
#include "agents/servers/ServerSentEventReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class AgentServerProcess;
class QNetworkAccessManager;
class QNetworkReply;

class OpencodeServer : public QObject, public AgentServer
{
    Q_OBJECT
public:
    // A running server and one of its sessions, to be joined instead of launching one.
    struct Joining {
        QUrl address;
        QString password;
        QString sessionID;
        // The session's folder, as the file system's bytes.
        QByteArray directory;

        bool operator==(const Joining &) const = default;
    };

    // How a ticket session launches its server.
    struct Launch {
        // The opencode session to continue instead of creating one.
        std::optional<QString> resume;
        // The configuration text that defines the ticket's agent (OPENCODE_CONFIG_CONTENT).
        QString configuration;
        // The name of the agent that the configuration defines; empty gives a fresh one.
        QString agent;
        // Serves from an empty folder of Mirelo's own, with project configuration off, instead of
        // the session's folder: what the session's folder names (its plugins, MCP servers and
        // instructions) is never loaded, and the configuration reaches the folders worked in.
        bool servesEmptyFolder = false;
        // Added to the system prompt of every turn, such as where the work is.
        QString system;
    };

    // One session of a running server, as the views for joining list it.
    struct ListedSession {
        Joining join;
        QString title;
        // The time of its last change; the start of 1970 when the server gives none.
        QDateTime updated;
        bool working = false;

        bool operator==(const ListedSession &) const = default;
    };

    // How long the first request to a launched server may go unanswered before it is sent again.
    static constexpr std::chrono::seconds defaultFirstRequestLimit{10};
    // How many servers a start launches when one ends before it is ready, each on a new port: the
    // port found free may be taken before the server binds it.
    static constexpr int launchAttempts = 2;

    struct Setup {
        std::optional<Joining> joining;
        std::optional<Launch> launch;
        std::optional<MireloToolsEndpoint> tools;
        std::chrono::milliseconds firstRequestLimit = defaultFirstRequestLimit;
        // How long that request, sent again, may go unanswered before the start fails.
        std::chrono::milliseconds secondRequestLimit = OpencodeClient::requestLimit;
    };

    OpencodeServer(AgentConversation *conversation, Setup setup, QObject *parent = nullptr);
    ~OpencodeServer() override;

    // The sessions of the server at `address`, in the server's order.
    static QCoro::Task<std::expected<QList<ListedSession>, AgentServerError>> sessions(QUrl address, QString password,
                                                                                     QNetworkAccessManager *network);

    AgentConversation *conversation() const override { return m_conversation; }
    QCoro::Task<Result> start(QString shell, QString executable, QByteArray folder, ExitAction onExit) override;
    QCoro::Task<Result> send(QString text) override;
    QCoro::Task<Result> answer(AgentConversation::Request request, bool accept) override;
    std::optional<AgentTerminalCommand> terminalCommand() const override;
    std::optional<QString> sessionID() const override { return m_events.sessionID(); }
    void stop() override;
    QCoro::Task<> waitForExit() override;

    // The name of the agent that the ticket configuration defines and every prompt selects.
    const QString &agent() const { return m_agent; }

private:
    struct LaunchedServer {
        // The address it printed, or why it did not come up.
        std::expected<QString, AgentServerError> address;
        // Another program took the port between our look and the server's bind: a new port may do.
        bool portTaken = false;
    };

    QCoro::Task<Result> launch(QString shell, QString executable);
    QCoro::Task<LaunchedServer> launchServer(QString shell, QString executable, bool mayRetry);
    QCoro::Task<Result> join();
    OpencodeClient client() const;
    void followEvents();
    void readEvents();
    void eventsEnded();

    QPointer<AgentConversation> m_conversation;
    Setup m_setup;
    QString m_agent;
    QString m_password;
    QNetworkAccessManager *m_network;
    AgentServerProcess *m_process = nullptr;
    std::optional<QUrl> m_address;
    QByteArray m_folder = QByteArrayLiteral("/");
    // The empty folder served from, removed with the server.
    std::optional<QString> m_emptyFolder;
    ExitAction m_onExit;
    QPointer<QNetworkReply> m_eventStream;
    ServerSentEventReader m_eventReader;
    OpencodeEvents m_events;
    bool m_stopped = false;
};
