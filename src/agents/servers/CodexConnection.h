// The pipe that carries Codex's JSON-RPC messages, one JSON text per WebSocket message, whatever
// carries them: a WebSocket to an app-server of our own, or the WebSocket protocol spoken over a
// proxy child's standard input and output to the user's daemon.
#pragma once

#include "process/ProcessRunner.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <expected>
#include <optional>

class CodexConnection : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Sends the text of one JSON-RPC message as one text message.
    virtual QCoro::Task<std::expected<void, AgentServerError>> send(QString text) = 0;
    // Ends the pipe; `ended` follows once, without an error.
    virtual void close() = 0;

Q_SIGNALS:
    // One incoming message, its JSON text as bytes. None comes after `ended`.
    void messageReceived(const QByteArray &message);
    // Emitted once when the pipe ends: normally, or with the sentence that says why.
    void ended(const std::optional<AgentServerError> &error);
};
