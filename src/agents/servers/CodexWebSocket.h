// The pipe to a Codex app-server of our own on loopback: a WebSocket that carries the bearer
// token in its Authorization header and no Origin header, so the app-server's check of browser
// pages never refuses it.
#pragma once

#include "agents/servers/CodexConnection.h"

#include <QString>
#include <QUrl>

#include <chrono>

class QTimer;
class QWebSocket;

class Latch;

class CodexWebSocket : public CodexConnection
{
    Q_OBJECT
public:
    // The largest message either side may send.
    static constexpr qint64 maxMessageBytes = 64 * 1024 * 1024;
    // How long the app-server may take to accept the connection.
    static constexpr std::chrono::seconds connectLimit{60};

    // Starts connecting at once; a failure to connect ends the pipe with the reason.
    CodexWebSocket(const QUrl &url, const QString &token, QObject *parent = nullptr);
    ~CodexWebSocket() override;

    // Waits for the connection while it is being opened.
    QCoro::Task<std::expected<void, AgentServerError>> send(QString text) override;
    void close() override;

private:
    void finish(std::optional<AgentServerError> error);

    QWebSocket *m_socket;
    QTimer *m_connectTimer;
    // Released once the socket has connected or the pipe has ended.
    Latch *m_settled;
    bool m_ended = false;
};
