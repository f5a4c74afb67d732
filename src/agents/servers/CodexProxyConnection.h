// Joins the user's running Codex daemon: `codex app-server proxy` relays to it, and we speak the
// WebSocket protocol ourselves over the proxy's standard input and output.
//
// How a driver uses it, on the main thread:
//
//     auto *proxy = new CodexProxyConnection(shell, codexPath, owner);
//     connect(proxy, &CodexConnection::messageReceived, owner, ...);   // before open: frames may
//     connect(proxy, &CodexConnection::ended, owner, ...);             // follow the answer at once
//     if (const auto opened = co_await proxy->open(); !opened) ... opened.error().message ...
//     co_await proxy->send(json);
//     proxy->close();
//
// The proxy runs in a session, and so a process group, of its own; stopping it reaches whatever
// it started. Destroying the connection kills the group at once.
#pragma once

#include "agents/servers/CodexConnection.h"
#include "agents/servers/WebSocketFrames.h"
#include "core/Async.h"

#include <chrono>
#include <deque>
#include <memory>

class ErrorTail;
class LongProcess;
class QTimer;

class CodexProxyConnection final : public CodexConnection
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds defaultHandshakeLimit{15};
    // How long a terminated proxy has before its group is killed.
    static constexpr std::chrono::seconds exitGrace{2};
    // The tail of the proxy's standard error kept for failure sentences.
    static constexpr qsizetype keptErrorCharacters = 600;

    // Prepares `codex app-server proxy` through the login shell `shell`; nothing starts before `open`.
    CodexProxyConnection(QString shell, QString codexPath, QObject *parent = nullptr,
                         std::chrono::milliseconds handshakeLimit = defaultHandshakeLimit);
    ~CodexProxyConnection() override;

    // Starts the proxy and completes once the daemon has switched protocols, or with the sentence
    // that says why not. Called once, before anything else.
    QCoro::Task<std::expected<void, AgentServerError>> open();

    // One masked text frame, queued behind every earlier write; completes once the proxy has taken
    // all of it. A failed write leaves the connection as it is: the proxy's end says the rest.
    QCoro::Task<std::expected<void, AgentServerError>> send(QString text) override;
    // Ends the messages without an error, then stops the proxy. An `open` still waiting fails.
    void close() override;

    bool isRunning() const;

Q_SIGNALS:
    // Once, after the proxy process has ended, whenever that happens.
    void proxyExited();

private:
    struct Outcome {
        std::optional<std::expected<void, AgentServerError>> result;
        Latch done;
    };
    struct PendingWrite {
        // The write is done once this many bytes have gone to the proxy in all.
        qint64 end = 0;
        std::shared_ptr<Outcome> outcome;
    };

    void readOutput(const QByteArray &data);
    void readHandshake(QByteArrayView data);
    void readFrames(QByteArrayView data);
    void onBytesWritten();
    void onFinished();
    // The count of bytes queued in all once `bytes` are, or none when the proxy takes no more.
    std::optional<qint64> write(const QByteArray &bytes);
    void fail(const QString &message);
    void endMessages(const std::optional<AgentServerError> &error);
    void finishHandshake(std::expected<void, AgentServerError> result);
    void failWrites(const QString &message);
    void stopProxy();

    QString m_shell;
    QString m_codexPath;
    std::chrono::milliseconds m_handshakeLimit;
    LongProcess *m_process = nullptr;
    QTimer *m_handshakeTimer = nullptr;
    QByteArray m_key;
    // The response head until its blank line has arrived.
    QByteArray m_head;
    bool m_upgraded = false;
    bool m_ended = false;
    WebSocketFrames::MessageReader m_reader;
    ErrorTail *m_errors = nullptr;
    qint64 m_queuedBytes = 0;
    std::deque<PendingWrite> m_pendingWrites;
    std::shared_ptr<Outcome> m_handshake = std::make_shared<Outcome>();
};
