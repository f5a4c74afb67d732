/*
 * Speaks the client side of the WebSocket protocol over the standard input and output of a `codex
 * app-server proxy` child. open() starts the child, sends the upgrade request and waits for the
 * answer's head; from then on output is read as frames and send() is allowed. Callers wait on
 * shared results that outlive this object, and these are released from the event loop. Failures go
 * through fail(), which settles the handshake, reports the end once and stops the proxy.
 * Unfinished writes are settled when the child exits or its input fails.
 */
#include "agents/servers/CodexProxyConnection.h"

#include "agents/AgentServerProcess.h"
#include "agents/servers/ErrorTail.h"
#include "process/LoginShell.h"
#include "process/LongProcess.h"

#include <QTimer>

namespace {

// A proxy that prints this much without ending its answer's head is not answering.
constexpr qsizetype maxHeadBytes = 65'536;
constexpr QByteArrayView headEnd = "\r\n\r\n";

const QString proxyStopped = QStringLiteral("The Codex proxy stopped.");

// The switch has no default, so a compiler can warn about a new kind of failure. Kinds without a
// sentence get the general one at the end.
QString failureSentence(WebSocketFrames::Event::Failure failure)
{
    using Failure = WebSocketFrames::Event::Failure;
    switch (failure) {
    case Failure::messageTooLarge:
        return QStringLiteral("The Codex daemon sent a message of more than 64 MB.");
    case Failure::controlFrameTooLong:
        return QStringLiteral("The Codex daemon sent a control frame of more than 125 bytes.");
    case Failure::fragmentedControlFrame:
        return QStringLiteral("The Codex daemon sent a control frame in pieces.");
    case Failure::maskedFrame:
        return QStringLiteral("The Codex daemon sent a masked frame, which only a client may send.");
    case Failure::none:
        break;
    }
    return QStringLiteral("The Codex daemon broke the WebSocket protocol.");
}

QString noAnswerSentence(std::chrono::milliseconds limit)
{
    // The cast drops fractions, so a limit of 1500 ms reads as "1 second".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return QStringLiteral("The Codex daemon did not answer within %1 %2.")
        .arg(seconds)
        .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

// Resumes the waiter from the event loop, so it never runs inside our handlers or destructor.
void releaseLater(Latch &latch)
{
    QMetaObject::invokeMethod(&latch, &Latch::release, Qt::QueuedConnection);
}

} // namespace

CodexProxyConnection::CodexProxyConnection(QString shell, QString codexPath, QObject *parent,
                                           std::chrono::milliseconds handshakeLimit)
    : CodexConnection(parent)
    , m_shell(std::move(shell))
    , m_codexPath(std::move(codexPath))
    , m_handshakeLimit(handshakeLimit)
{
}

CodexProxyConnection::~CodexProxyConnection()
{
    // Waiters must get a result before the object goes, or they would wait forever. This does
    // nothing if the handshake is already settled.
    finishHandshake(std::unexpected(AgentServerError{proxyStopped}));
    failWrites(proxyStopped);
    // The proxy, a child of this object, is killed with its group as it goes; its end is told to nobody.
    if (m_process)
        disconnect(m_process, nullptr, this, nullptr);
}

bool CodexProxyConnection::isRunning() const
{
    return m_process && m_process->isRunning();
}

// May be called once per object, because the process, the key and the handshake result are not
// reset.
QCoro::Task<std::expected<void, AgentServerError>> CodexProxyConnection::open()
{
    Q_ASSERT(!m_process);
    // A copy of the shared pointer, because the object may be destroyed while this coroutine
    // waits. After the co_await only this copy may be used, no member.
    const auto handshake = m_handshake;

    // Made before the process, which receives its writing end, and before anything can call
    // fail(), which reads from it.
    m_errors = new ErrorTail(keptErrorCharacters, this);
    LongProcessSetup setup(m_shell,
                           loginShellArguments(m_codexPath, {QStringLiteral("app-server"), QStringLiteral("proxy")}));
    setup.environment = processEnvironment(childEnvironment(m_shell));
    setup.writableInput = true;
    setup.errorOutput = LongProcessSetup::ErrorOutput::descriptor;
    setup.errorDescriptor = m_errors->childEnd();
    m_process = new LongProcess(std::move(setup), this);
    // Connected before start(), so that a failure reported during that call is not missed.
    connect(m_process, &LongProcess::standardOutput, this, &CodexProxyConnection::readOutput);
    connect(m_process, &LongProcess::inputWritten, this, &CodexProxyConnection::onBytesWritten);
    connect(m_process, &LongProcess::exited, this, &CodexProxyConnection::onFinished);
    connect(m_process, &LongProcess::startFailed, this, &CodexProxyConnection::fail);
    connect(m_process, &LongProcess::inputFailed, this, [this] { failWrites(m_process->errorString()); });
    m_process->start();
    m_errors->closeChildEnd();

    // A start that failed at once has already settled the handshake through fail(), so there is
    // nothing to send or time.
    if (!m_ended && isRunning()) {
        m_key = WebSocketFrames::newKey();
        write(WebSocketFrames::upgradeRequest(m_key));
        m_handshakeTimer = new QTimer(this);
        m_handshakeTimer->setSingleShot(true);
        connect(m_handshakeTimer, &QTimer::timeout, this, [this] { fail(noAnswerSentence(m_handshakeLimit)); });
        m_handshakeTimer->start(m_handshakeLimit);
    }
    co_await handshake->done.wait();
    co_return *handshake->result;
}

QCoro::Task<std::expected<void, AgentServerError>> CodexProxyConnection::send(QString text)
{
    // A running proxy is not enough: before the upgrade, a frame would land in the middle of the
    // HTTP exchange.
    if (m_ended || !m_upgraded || !isRunning())
        co_return std::unexpected(AgentServerError{QStringLiteral("The connection to the Codex daemon is not open.")});
    const QByteArray frame = WebSocketFrames::clientFrame(WebSocketFrames::Opcode::text, text.toUtf8(),
                                                          WebSocketFrames::newMask());
    const std::optional<qint64> end = write(frame);
    if (!end)
        co_return std::unexpected(AgentServerError{m_process->errorString()});
    // Success means that the pipe took the whole frame, not that the daemon has read it. The
    // outcome is shared so that it survives this object during the wait.
    const auto outcome = std::make_shared<Outcome>();
    m_pendingWrites.push_back(PendingWrite{*end, outcome});
    co_await outcome->done.wait();
    co_return *outcome->result;
}

void CodexProxyConnection::close()
{
    // The end is reported first, so the exit that follows finds m_ended set and adds no error. An
    // open() or send() still waiting is settled at the latest when the exit is reported.
    endMessages(std::nullopt);
    stopProxy();
}

std::optional<qint64> CodexProxyConnection::write(const QByteArray &bytes)
{
    // The process buffers what the pipe cannot take yet and writes it from the event loop in
    // order, so frames never interleave and the caller never blocks.
    if (!m_process->write(bytes))
        return std::nullopt;
    // Returns the position in the whole output stream at which these bytes end. The upgrade
    // request and pongs must count too, or onBytesWritten() would work out wrong positions.
    m_queuedBytes += bytes.size();
    return m_queuedBytes;
}

void CodexProxyConnection::onBytesWritten()
{
    // With 150 bytes queued in all and 30 still buffered, 120 are written: a frame ending at 100
    // is finished, and one ending at 150 waits. Ends only grow, so checking the front is enough.
    const qint64 written = m_queuedBytes - m_process->bytesToWrite();
    while (!m_pendingWrites.empty() && m_pendingWrites.front().end <= written) {
        const std::shared_ptr<Outcome> outcome = m_pendingWrites.front().outcome;
        m_pendingWrites.pop_front();
        outcome->result.emplace();
        releaseLater(outcome->done);
    }
}

void CodexProxyConnection::failWrites(const QString &message)
{
    for (const PendingWrite &pending : m_pendingWrites) {
        pending.outcome->result = std::unexpected(AgentServerError{message});
        releaseLater(pending.outcome->done);
    }
    m_pendingWrites.clear();
}

void CodexProxyConnection::readOutput(const QByteArray &data)
{
    // The process reads after the end as well, so a chatty proxy never fills its pipe while it stops.
    if (m_ended || data.isEmpty())
        return;
    if (m_upgraded)
        readFrames(data);
    else
        readHandshake(data);
}

void CodexProxyConnection::readHandshake(QByteArrayView data)
{
    // The head may arrive in several pieces, so it is collected until the blank line that ends it.
    // The size limit applies only while that line is missing.
    m_head.append(data);
    const qsizetype end = m_head.indexOf(headEnd);
    if (end < 0) {
        if (m_head.size() > maxHeadBytes)
            fail(QStringLiteral("The Codex daemon refused the connection."));
        return;
    }
    const QByteArray head = m_head.first(end);
    // Bytes after the head already belong to the first frames and must not be lost. Both parts are
    // copies, so clearing m_head leaves them intact.
    const QByteArray rest = m_head.sliced(end + headEnd.size());
    m_head.clear();
    if (!WebSocketFrames::switchesProtocols(head, m_key)) {
        fail(QStringLiteral("The Codex daemon refused the connection."));
        return;
    }
    // Set before the handshake is settled, so that the resumed caller can send at once. Frames in
    // `rest` are delivered before open() resumes, so listeners must connect to messageReceived
    // before awaiting it.
    m_upgraded = true;
    m_handshakeTimer->stop();
    finishHandshake({});
    if (!rest.isEmpty())
        readFrames(rest);
}

void CodexProxyConnection::readFrames(QByteArrayView data)
{
    using Kind = WebSocketFrames::Event::Kind;
    // A slot of messageReceived may delete this object or close the connection. The pointer is
    // tested first on each round, because m_ended cannot be read once the object is gone.
    const QPointer<CodexProxyConnection> self(this);
    for (const WebSocketFrames::Event &event : m_reader.read(data)) {
        if (!self || m_ended)
            return;
        switch (event.kind) {
        case Kind::message:
            Q_EMIT messageReceived(event.payload);
            break;
        case Kind::ping:
            // A pong must carry the ping's payload back, masked like every frame from a client.
            write(WebSocketFrames::clientFrame(WebSocketFrames::Opcode::pong, event.payload,
                                               WebSocketFrames::newMask()));
            break;
        case Kind::close:
            // Counts as an error because a close of our own sets m_ended first and never gets
            // here.
            fail(QStringLiteral("The Codex daemon closed the connection."));
            break;
        case Kind::failure:
            fail(failureSentence(event.failure));
            break;
        }
    }
}

void CodexProxyConnection::onFinished()
{
    // After an earlier end this reports nothing new, but failWrites() is still needed, since
    // fail() leaves waiting writes alone. proxyExited is emitted in either case.
    fail(proxyStopped);
    failWrites(proxyStopped);
    Q_EMIT proxyExited();
}

// May run more than once, for example for a protocol error and then for the exit that stopping
// causes. The first call's message is the one reported.
void CodexProxyConnection::fail(const QString &message)
{
    // Whatever the proxy said before the output that made us fail is in the pipe by now.
    m_errors->drain();
    const AgentServerError error{AgentServerProcess::withLastLines(message, m_errors->text())};
    finishHandshake(std::unexpected(error));
    endMessages(error);
    stopProxy();
}

void CodexProxyConnection::finishHandshake(std::expected<void, AgentServerError> result)
{
    // The first result stands; later failures must not replace it or release the waiter again.
    if (m_handshake->result)
        return;
    if (m_handshakeTimer)
        m_handshakeTimer->stop();
    m_handshake->result = std::move(result);
    releaseLater(m_handshake->done);
}

void CodexProxyConnection::endMessages(const std::optional<AgentServerError> &error)
{
    if (m_ended)
        return;
    // Set before the signal, so that a slot calling close() does not cause a second `ended`.
    m_ended = true;
    Q_EMIT ended(error);
}

void CodexProxyConnection::stopProxy()
{
    // There is no process before open(), and close() may be called then.
    if (m_process)
        m_process->stop(exitGrace);
}

#include "moc_CodexProxyConnection.cpp"
