// The app-server mode of the fake `codex` program: a WebSocket server on loopback that admits
// only the holder of the token whose SHA-256 it was given, and plays a scripted JSON-RPC dialogue.
//
// The script is a JSON file named by MIRELO_FAKE_CODEX_SCRIPT:
//
//     {"answers": {"account/rateLimits/read": {"rateLimits": {...}}},   // replied whenever asked
//      "steps": [
//        {"await": "thread/start", "result": {"thread": {"id": "t1"}}},  // the next such message, then reply
//        {"await": "turn/steer", "error": {"message": "no turn"}},       // reply with an error instead
//        {"await": "initialized"},                                        // a notification: no reply
//        {"await": "turn/start", "noReply": true},                        // a request left unanswered
//        {"send": {"method": "turn/started", "params": {...}}},          // sent at once
//        {"awaitReply": 17},                                              // the client's answer to request 17
//        {"close": true}]}                                                // drops the connection
//
// Without MIRELO_FAKE_CODEX_SCRIPT it plays a small Codex of its own instead, for trying a session
// by hand: it starts, resumes, lists and reads threads, answers every turn with "You said: " and the
// person's text, with the notifications of a whole turn, and reads made-up rate limits. Like Codex,
// it starts the MCP servers of a thread folder's own .codex/config.toml when it trusts the folder, and
// trusts a folder that no configuration names, recording it so in the person's own, when the thread
// asks for a sandbox that writes.
//
// Steps run in order on every connection. A request that is neither awaited nor in "answers" is
// answered with an error naming it ("initialize" is answered with {} unless scripted). Everything
// the fake sees is appended, one JSON object a line, to the file named by MIRELO_FAKE_CODEX_LOG:
// {"argv": [...], "mcpToken": ...} first, then {"received": message}, {"refused": status} and
// {"unexpected": message}.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

class FakeCodexAppServer : public QObject
{
    Q_OBJECT
public:
    // `arguments` are those after "app-server".
    explicit FakeCodexAppServer(QStringList arguments, QObject *parent = nullptr);

    // Listens and prints the address; false with a message on standard error when it cannot.
    bool start();

private:
    void admit(QTcpSocket *socket);
    void play(QWebSocket *socket);
    void log(const QJsonObject &entry) const;

    QStringList m_arguments;
    QString m_tokenDigest;
    QJsonObject m_script;
    bool m_scripted = false;
    QString m_logPath;
    QTcpServer *m_listener = nullptr;
    QWebSocketServer *m_webSockets = nullptr;
};

// Runs the app-server mode until the process is signalled; the exit status.
int runFakeCodexAppServer(const QStringList &arguments);
