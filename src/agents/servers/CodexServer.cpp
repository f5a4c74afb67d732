/*
 * Drives one Codex app-server over JSON-RPC, either launched here and reached by WebSocket or
 * joined as the user's running daemon, and feeds an AgentConversation with what it reports.
 * `start` picks `launch` or `join`; both end in `connectTo`, which installs the connection and
 * does the initialize exchange before other calls go out. Outgoing requests pass through `call`,
 * which parks its caller in `m_replies` under a number until `receiveReply`, a failed write or
 * `failReplies` settles it. Incoming messages pass through `receive` to the reply, request or
 * notification handler. The coroutines run interleaved on one event loop, so after a wait they
 * check that the driver still exists before touching its members.
 */
#include "agents/servers/CodexServer.h"

#include "agents/AgentServerProcess.h"
#include "agents/servers/CodexDaemon.h"
#include "agents/servers/CodexMessages.h"
#include "agents/servers/CodexProxyConnection.h"
#include "agents/servers/CodexWebSocket.h"
#include "core/Async.h"
#include "core/Logging.h"
#include "process/LoginShell.h"
#include "process/RandomToken.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <coroutine>

namespace {

using Result = AgentServer::Result;

// Stopping the driver ends whatever it still awaits with this; callers can tell it from a failure.
AgentServerError stoppedError()
{
    return AgentServerError{QStringLiteral("The Codex session was stopped."), true};
}

// Folders are kept as raw bytes, as the file system has them, and decoded only where JSON needs
// text; `loadedThreads` goes the other way with `encodeName`.
QString folderText(const QByteArray &folder)
{
    return QFile::decodeName(folder);
}

// Tells a missing or non-string value from an empty string, which `toString` alone would blur:
// both would come back as empty text.
std::optional<QString> optionalText(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

AgentUsage::Report usageReport(AgentUsage::Report::Kind kind, const QJsonObject &rateLimits)
{
    AgentUsage::Report report;
    report.kind = kind;
    report.rateLimits = rateLimits;
    return report;
}

// JSON-RPC's "method not found".
constexpr int methodNotFound = -32601;

// The user's daemon, found by its version command and reached through `codex app-server proxy`.
QCoro::Task<std::expected<CodexServer::DaemonLink, AgentServerError>>
joinThroughProxy(QString shell, QString executable, std::function<void()> onExit)
{
    const auto daemon = co_await CodexDaemon::find(shell, executable);
    if (!daemon)
        co_return std::unexpected(daemon.error());
    auto *proxy = new CodexProxyConnection(shell, executable);
    // Connected before `open`, so an exit during the handshake is told as well. `onExit` can
    // therefore run before the caller has its link.
    QObject::connect(proxy, &CodexProxyConnection::proxyExited, proxy, [onExit = std::move(onExit)] { onExit(); });
    if (const auto opened = co_await proxy->open(); !opened) {
        // Nothing owns the proxy yet, so a failed one has to be disposed of here.
        proxy->deleteLater();
        co_return std::unexpected(opened.error());
    }
    co_return CodexServer::DaemonLink{daemon->socketPath, proxy};
}

} // namespace

// A call's wait for its reply. The caller resumes at once when the reply is read, before the
// next message is handled, so that it sees the notifications that follow its reply in order.
struct CodexServer::PendingReply {
    // Empty while the reply is outstanding. The first value stays, whichever of a reply, a failed
    // write or a lost connection brings it.
    std::optional<std::expected<QJsonObject, AgentServerError>> outcome;
    std::coroutine_handle<> waiter;

    // Stores the outcome and runs the waiting coroutine inside this call, up to its next
    // suspension. That code may send, stop or delete the driver, so whoever calls this must expect
    // the driver's state to have changed on return.
    void settle(std::expected<QJsonObject, AgentServerError> value)
    {
        if (outcome)
            return;
        outcome = std::move(value);
        // The handle is taken out before resuming, so it cannot be resumed twice. It is empty when
        // the outcome comes before anyone waits; `await_ready` then lets the caller go on without
        // suspending.
        if (const auto resumed = std::exchange(waiter, {}))
            resumed.resume();
    }

    // Holds the wait by pointer: g++ 12 may copy what is awaited.
    struct Awaiter {
        PendingReply *pending;

        bool await_ready() const noexcept { return pending->outcome.has_value(); }
        // There is room for one waiter, which is enough because `call` makes a fresh PendingReply
        // for each request and awaits it itself.
        void await_suspend(std::coroutine_handle<> handle) const noexcept { pending->waiter = handle; }
        std::expected<QJsonObject, AgentServerError> await_resume() const { return *pending->outcome; }
    };
};

// The start of a first thread, shared by the messages sent while it runs. `outcome` has to be
// filled before `done` is released, since the waiters read it as soon as they wake.
struct CodexServer::ThreadStart {
    std::optional<std::expected<QString, AgentServerError>> outcome;
    Latch done;
};

CodexServer::CodexServer(AgentConversation *conversation, Setup setup, QObject *parent)
    : QObject(parent)
    , m_conversation(conversation)
    , m_setup(std::move(setup))
    , m_token(makeRandomToken())
{
    // A setup may bring its own way to reach the daemon; without one the driver goes through the
    // proxy.
    if (!m_setup.joinDaemon)
        m_setup.joinDaemon = joinThroughProxy;
}

// Settling directly would run the waiting callers inside the destructor. Each timer instead holds
// its own share of the PendingReply, which so outlives `m_replies`, and the callers' guards then
// tell them not to touch the driver.
CodexServer::~CodexServer()
{
    // Whoever still awaits a reply resumes later, from the event loop, and finds the driver gone.
    for (const auto &pending : std::as_const(m_replies))
        QTimer::singleShot(0, [pending] { pending->settle(std::unexpected(stoppedError())); });
}

// `m_setup.joining` decides the path: with a thread named there the driver joins the daemon,
// otherwise it launches a server of its own.
QCoro::Task<Result> CodexServer::start(QString shell, QString executable, QByteArray folder, ExitAction onExit)
{
    m_folder = folder;
    // The driver may be deleted while this waits. The guard then turns false, and no member may be
    // read after that; the other coroutines here use it the same way.
    const OwnerGuard guard(this);
    Result started;
    if (m_setup.joining)
        started = co_await join(shell, executable, std::move(onExit));
    else
        started = co_await launch(shell, executable, std::move(onExit));
    if (!guard)
        co_return std::unexpected(stoppedError());
    if (!started)
        co_return started;
    // Not awaited: the start is complete without the limits, and they reach `onUsage` whenever the
    // reply comes.
    readRateLimits();
    co_return {};
}

// Starts an app-server, waits for the address it listens on, connects with the token and, if the
// setup names a thread to resume, takes that thread up. Without one the driver is left idle and
// threadless until `send` starts a thread or an attached terminal does.
QCoro::Task<Result> CodexServer::launch(QString shell, QString executable, ExitAction onExit)
{
    const OwnerGuard guard(this);
    // Only the token's digest goes on the command line, where every user of the machine can read it.
    const QStringList arguments{QStringLiteral("app-server"),
                                QStringLiteral("--listen"),
                                QStringLiteral("ws://127.0.0.1:0"),
                                QStringLiteral("--ws-auth"),
                                QStringLiteral("capability-token"),
                                QStringLiteral("--ws-token-sha256"),
                                sha256Hex(m_token.toUtf8())};
    const QStringList added = m_setup.launch ? m_setup.launch->serverArguments : QStringList();
    AgentServerSetup setup(shell, loginShellArguments(executable, arguments + added));
    setup.environment = childEnvironment(shell);
    // The tools' token travels in the environment, for the same reason that the server's own token
    // is not an argument.
    if (m_setup.tools)
        setup.environment.insert(QStringLiteral("MIRELO_MCP_TOKEN"), m_setup.tools->token);
    setup.folder = m_folder;
    setup.name = QStringLiteral("Codex");
    m_process = new AgentServerProcess(std::move(setup), this);
    // Connected before the process starts, so that an early exit reaches `onExit` too.
    connect(m_process, &AgentServerProcess::exited, this, [onExit](std::optional<int> status) {
        if (onExit)
            onExit(status);
    });

    const auto address = co_await m_process->start();
    if (!guard)
        co_return std::unexpected(stoppedError());
    if (!address)
        co_return std::unexpected(address.error());
    // From here on `terminalCommand` has an address to offer a terminal.
    m_address = *address;
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        co_return std::unexpected(AgentServerError{QStringLiteral("Codex gave the address %1.").arg(*address)});
    // `stop` may have come while the address was awaited. It found no connection to drop, so
    // opening one now would leave a stopped driver connected.
    if (m_isStopped)
        co_return std::unexpected(stoppedError());

    const Result connected = co_await connectTo(new CodexWebSocket(url, m_token, this));
    if (!guard)
        co_return std::unexpected(stoppedError());
    if (!connected)
        co_return connected;

    if (m_setup.launch) {
        if (const auto resume = m_setup.launch->resume) {
            QJsonObject resumeParams = threadSettings();
            // Inserted after the thread settings, so the thread to resume wins over a `threadId`
            // they might hold.
            resumeParams.insert(QStringLiteral("threadId"), *resume);
            const auto resumed = co_await call(QStringLiteral("thread/resume"), resumeParams);
            if (!guard)
                co_return std::unexpected(stoppedError());
            if (!resumed)
                co_return std::unexpected(resumed.error());
            // Set only once the resume has succeeded. The caller resumes before the next message
            // is handled, so notifications that follow the reply already pass `isOwnThread`.
            m_threadID = *resume;
            m_hasTurn = true;
            m_subscribed = true;
        }
    }
    m_conversation->setActivity(AgentConversation::Activity::idle);
    co_return {};
}

// Needs `m_setup.joining`. Unlike `launch` it follows a thread that already exists, so it takes
// the first activity from the resume reply and does not assume idle.
QCoro::Task<Result> CodexServer::join(QString shell, QString executable, ExitAction onExit)
{
    const OwnerGuard guard(this);
    // Told from the event loop: the connection's own end, queued before it, has then said why the
    // pipe ended, which the exit action reads through `endedWith`.
    const QPointer<CodexServer> self(this);
    // The proxy may outlive the driver, hence the weak pointer. There is no exit status to pass on
    // for a daemon that is not our child, so the action gets none.
    std::function<void()> pipeEnded = [self, onExit = std::move(onExit)] {
        if (self && onExit)
            QMetaObject::invokeMethod(self.get(), [onExit] { onExit(std::nullopt); }, Qt::QueuedConnection);
    };
    const Result joined = co_await joinDaemon(shell, executable, std::move(pipeEnded));
    if (!guard)
        co_return std::unexpected(stoppedError());
    if (!joined)
        co_return joined;

    const QString thread = *m_setup.joining;
    const QJsonObject params{{QStringLiteral("threadId"), thread}, {QStringLiteral("excludeTurns"), true}};
    const auto resumed = co_await call(QStringLiteral("thread/resume"), params);
    if (!guard || m_isStopped)
        co_return std::unexpected(stoppedError());
    if (!resumed)
        co_return std::unexpected(resumed.error());
    m_threadID = thread;
    m_hasTurn = true;
    m_subscribed = true;
    // A missing or oddly typed step in this chain yields an empty value, so a reply without a
    // status counts as idle.
    const QJsonValue status = resumed->value(QLatin1String("thread")).toObject().value(QLatin1String("status"));
    const bool active = status.toObject().value(QLatin1String("type")) == QLatin1String("active");
    m_conversation->setActivity(active ? AgentConversation::Activity::working : AgentConversation::Activity::idle);
    co_return {};
}

// Used by `join` and, without a thread to follow, by `loadedThreads`.
QCoro::Task<Result> CodexServer::joinDaemon(QString shell, QString executable, std::function<void()> onExit)
{
    const OwnerGuard guard(this);
    auto link = co_await m_setup.joinDaemon(shell, executable, std::move(onExit));
    // The link came too late. Its connection has no parent yet, so it would leak and keep its
    // proxy running unless it is closed here.
    if (link && (!guard || m_isStopped)) {
        link->connection->close();
        link->connection->deleteLater();
    }
    if (!guard || (link && m_isStopped))
        co_return std::unexpected(stoppedError());
    if (!link)
        co_return std::unexpected(link.error());
    // Its presence marks the driver as a guest on the user's daemon. It is set before any message
    // can arrive, because it decides whether unknown requests are refused and whether
    // `thread/started` is followed.
    m_daemonSocketPath = link->socketPath;
    co_return co_await connectTo(link->connection);
}

// Takes ownership of the connection and makes it the current one, then sends `initialize`, waits
// for its reply and sends `initialized`. Other requests have to wait until this is done.
QCoro::Task<Result> CodexServer::connectTo(CodexConnection *connection)
{
    connection->setParent(this);
    m_socket = connection;
    // Queued, so that whoever a reply resumes may stop or even delete the driver, which the
    // connection's own signal could not survive; messages still arrive one at a time, in order.
    m_reading = {
        connect(
            connection, &CodexConnection::messageReceived, this,
            [this, connection](const QByteArray &bytes) {
                const QJsonDocument document = QJsonDocument::fromJson(bytes);
                // Disconnecting does not take back calls already queued, so a message from a
                // dropped connection can still arrive here; comparing with `m_socket` discards it.
                if (m_socket == connection && document.isObject())
                    receive(document.object());
            },
            Qt::QueuedConnection),
        connect(
            connection, &CodexConnection::ended, this,
            [this, connection](const std::optional<AgentServerError> &error) { connectionEnded(connection, error); },
            Qt::QueuedConnection),
    };

    const OwnerGuard guard(this);
    // An application that has set no version reports 0, so the field is not sent empty.
    const QString version = QCoreApplication::applicationVersion();
    const QJsonObject clientInfo{{QStringLiteral("name"), QStringLiteral("mirelo")},
                                 {QStringLiteral("title"), QStringLiteral("Mirelo")},
                                 {QStringLiteral("version"), version.isEmpty() ? QStringLiteral("0") : version}};
    const QJsonObject params{{QStringLiteral("clientInfo"), clientInfo}};
    const auto initialized = co_await call(QStringLiteral("initialize"), params);
    if (!guard)
        co_return std::unexpected(stoppedError());
    if (!initialized)
        co_return std::unexpected(initialized.error());
    const QJsonObject notification{{QStringLiteral("method"), QStringLiteral("initialized")}};
    co_return co_await write(notification);
}

// Sends a request and waits for the reply with the same number. The local shared pointer keeps the
// PendingReply alive even when the driver and its map are gone.
QCoro::Task<std::expected<QJsonObject, AgentServerError>> CodexServer::call(QString method, QJsonObject params)
{
    const qint64 id = m_nextID++;
    const auto pending = std::make_shared<PendingReply>();
    // Registered before the write, because the reply can be handled while the write is still
    // waiting to complete. The outcome is then already there when the wait below begins.
    m_replies.insert(id, pending);

    const OwnerGuard guard(this);
    const QJsonObject request{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    const Result written = co_await write(request);
    if (!written) {
        if (guard)
            m_replies.remove(id);
        // A write cut off by the connection's end fails as the end does, which is told already.
        pending->settle(std::unexpected(guard && m_lostWith ? *m_lostWith : written.error()));
    }
    const PendingReply::Awaiter reply{pending.get()};
    co_return co_await reply;
}

QCoro::Task<Result> CodexServer::write(QJsonObject message)
{
    // A stop takes precedence over an earlier loss. With neither, as before any connection, the
    // answer is the stopped error too.
    if (!m_socket)
        co_return std::unexpected(m_isStopped || !m_lostWith ? stoppedError() : *m_lostWith);
    const QPointer<CodexConnection> socket = m_socket;
    co_return co_await socket->send(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Delivers a message in up to three steps: start a thread if there is none, try to add the text to
// the running turn, and otherwise start a new turn with it.
QCoro::Task<Result> CodexServer::send(QString text)
{
    const OwnerGuard guard(this);
    const QJsonArray input{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}};
    if (!m_threadID) {
        const auto thread = co_await sharedThreadStart();
        if (!guard)
            co_return std::unexpected(stoppedError());
        if (!thread)
            co_return std::unexpected(thread.error());
        m_threadID = *thread;
        m_subscribed = true;
    }

    // Copied, because `m_threadID` may change or the driver may go during the waits below.
    const QString thread = *m_threadID;
    if (m_turnID) {
        // Naming the expected turn ties the text to the turn known here. If that turn is over by
        // the time the request arrives, the steer is refused and the code falls through to
        // `turn/start`.
        const QJsonObject steer{{QStringLiteral("threadId"), thread},
                                {QStringLiteral("input"), input},
                                {QStringLiteral("expectedTurnId"), *m_turnID}};
        const auto steered = co_await call(QStringLiteral("turn/steer"), steer);
        if (!guard)
            co_return std::unexpected(stoppedError());
        // The turn may have ended meanwhile; the message then starts the next one.
        if (steered)
            co_return {};
    }
    // The setup's settings form the base; `threadId` and `input` are inserted afterwards and
    // replace entries of the same name.
    QJsonObject turn = m_setup.launch ? m_setup.launch->turnSettings : QJsonObject();
    turn.insert(QStringLiteral("threadId"), thread);
    turn.insert(QStringLiteral("input"), input);
    const auto started = co_await call(QStringLiteral("turn/start"), turn);
    if (!started)
        co_return std::unexpected(started.error());
    co_return {};
}

QCoro::Task<std::expected<QString, AgentServerError>> CodexServer::sharedThreadStart()
{
    // Messages sent while the first thread is being started all go to that one thread.
    if (const auto running = m_startingThread) {
        co_await running->done.wait();
        co_return *running->outcome;
    }
    const auto mine = std::make_shared<ThreadStart>();
    m_startingThread = mine;
    const OwnerGuard guard(this);
    const auto outcome = co_await startThread();
    // Cleared before the waiters are released, so that after a failure the next message makes a
    // fresh attempt and does not get the old error again.
    if (guard && m_startingThread == mine)
        m_startingThread.reset();
    mine->outcome = outcome;
    mine->done.release();
    co_return outcome;
}

QCoro::Task<std::expected<QString, AgentServerError>> CodexServer::startThread()
{
    const auto started = co_await call(QStringLiteral("thread/start"), threadSettings());
    if (!started)
        co_return std::unexpected(started.error());
    const QJsonValue id = started->value(QLatin1String("thread")).toObject().value(QLatin1String("id"));
    if (!id.isString())
        co_return std::unexpected(AgentServerError{QStringLiteral("Codex did not start a thread.")});
    co_return id.toString();
}

// The settings are built for the folder by the setup's own function where it has one; otherwise
// only the working directory is given.
QJsonObject CodexServer::threadSettings() const
{
    if (m_setup.launch && m_setup.launch->threadSettings)
        return m_setup.launch->threadSettings(m_folder);
    return {{QStringLiteral("cwd"), folderText(m_folder)}};
}

// Resumes the thread on this connection so that its events are delivered here. Calling it again is
// harmless: it returns without a thread, when already subscribed or while an attempt is under way.
void CodexServer::subscribe()
{
    if (!m_threadID || m_subscribed || m_subscribing)
        return;
    m_subscribing = true;
    subscribeTask(*m_threadID);
}

QCoro::Task<> CodexServer::subscribeTask(QString threadID)
{
    const OwnerGuard guard(this);
    const QJsonObject params{{QStringLiteral("threadId"), threadID}};
    const auto resumed = co_await call(QStringLiteral("thread/resume"), params);
    if (!guard)
        co_return;
    // `terminalCommand` may have dropped the thread during the wait; a reply for the old one must
    // not mark its successor as subscribed.
    if (resumed && m_threadID == threadID)
        m_subscribed = true;
    // Cleared after a failure too, so the next `active` status of the thread tries again.
    m_subscribing = false;
}

QCoro::Task<> CodexServer::readRateLimits()
{
    const OwnerGuard guard(this);
    const QJsonObject params{{QStringLiteral("excludeResetCreditDetails"), true}};
    const auto read = co_await call(QStringLiteral("account/rateLimits/read"), params);
    // A failed read is dropped without a word to the user; later `account/rateLimits/updated`
    // notifications still bring the limits.
    if (!guard || !read)
        co_return;
    const QJsonValue limits = read->value(QLatin1String("rateLimits"));
    if (limits.isObject() && m_conversation->onUsage)
        m_conversation->onUsage(usageReport(AgentUsage::Report::Kind::codexRead, limits.toObject()));
}

void CodexServer::failReplies(const AgentServerError &error)
{
    // The map is emptied first, because a resumed caller may make a new call at once and so change
    // `m_replies` in the middle of the loop.
    const auto replies = std::exchange(m_replies, {});
    for (const auto &pending : replies)
        pending->settle(std::unexpected(error));
}

// Used for a stop and for a loss, and does nothing if there is no connection.
void CodexServer::dropConnection()
{
    // Disconnected before closing, since `close` ends the connection's messages and that end would
    // otherwise be taken for a lost connection.
    for (const auto &connection : std::as_const(m_reading))
        disconnect(connection);
    m_reading.clear();
    if (m_socket) {
        m_socket->close();
        m_socket->deleteLater();
    }
    m_socket = nullptr;
}

void CodexServer::connectionEnded(CodexConnection *connection, const std::optional<AgentServerError> &error)
{
    // An end that was queued before the driver dropped this connection is of no interest any more.
    if (m_socket != connection)
        return;
    qCDebug(lcAgentServers) << "codex: the connection ended";
    const QString lost = QStringLiteral("Mirelo lost the connection to Codex.");
    m_conversation->setError(lost);
    dropConnection();
    // What waits for a reply, or writes later, learns why the connection ended, in the proxy's or the
    // daemon's words where they said it; the stop's own sentence is for a stop by Mirelo. The
    // conversation says it already, so it is no further failure of the caller's.
    m_lostWith = AgentServerError{error ? error->message : lost, true};
    // Last, because the callers resumed here may write again or delete the driver. By now
    // `m_socket` is null and `m_lostWith` set, so a new write fails with the same reason.
    failReplies(*m_lostWith);
}

// Sorts by which fields are there: an id alone is a reply, an id with a method is a request to us,
// a method alone is a notification, and neither is ignored. A null id counts as none.
void CodexServer::receive(const QJsonObject &message)
{
    const QJsonObject params = message.value(QLatin1String("params")).toObject();
    const std::optional<QString> method = optionalText(message.value(QLatin1String("method")));
    const QJsonValue id = message.value(QLatin1String("id"));
    const bool hasID = !id.isUndefined() && !id.isNull();
    if (hasID && !method)
        receiveReply(message);
    else if (hasID)
        handleRequest(*method, id, params);
    else if (method)
        handleNotification(*method, params);
}

void CodexServer::receiveReply(const QJsonObject &message)
{
    const QJsonValue idValue = message.value(QLatin1String("id"));
    // The ids sent are whole numbers. For 3.5 `toInteger` falls back to 0, which differs from 3.5,
    // so the reply is turned away and not matched to some other request.
    if (!idValue.isDouble() || idValue.toDouble() != double(idValue.toInteger())) {
        qCDebug(lcAgentServers) << "codex: a reply without a whole number for its id";
        return;
    }
    // Taken out before settling, so a second reply with the same id finds a null pointer and is
    // only logged.
    const auto pending = m_replies.take(idValue.toInteger());
    if (!pending) {
        qCDebug(lcAgentServers) << "codex: a reply to no request:" << idValue.toInteger();
        return;
    }
    const QJsonValue error = message.value(QLatin1String("error"));
    if (error.isObject()) {
        const QJsonValue text = error.toObject().value(QLatin1String("message"));
        qCDebug(lcAgentServers) << "codex: request" << idValue.toInteger() << "refused:" << forLog(text.toString());
        pending->settle(std::unexpected(
            AgentServerError{text.isString() ? text.toString() : QStringLiteral("Codex refused the request.")}));
        return;
    }
    // A result that is missing or not an object becomes an empty object; callers check the fields
    // they need.
    pending->settle(message.value(QLatin1String("result")).toObject());
}

// Turns a server request into a card for the user. The reply is sent later by `answer`, so the
// request stays open meanwhile.
void CodexServer::handleRequest(const QString &method, const QJsonValue &id, const QJsonObject &params)
{
    const QString cardID = CodexMessages::idText(id);
    const std::optional<QString> itemID = optionalText(params.value(QLatin1String("itemId")));
    // The request names only the item; what it would change was noted when `item/started`
    // announced it.
    const QString files = itemID ? m_changedFiles.value(*itemID) : QString();
    const auto card = CodexMessages::card(method, cardID, params, files);
    if (!card) {
        refuseUnknownRequest(method, id);
        return;
    }
    // The daemon serves other threads as well. Their requests get no card and no reply from here.
    if (optionalText(params.value(QLatin1String("threadId"))) != m_threadID)
        return;
    // The id is kept as it came, since the reply has to carry the same JSON value, number or
    // string; its text form serves only as the key.
    m_questions.insert(cardID, Question{id, method});
    m_conversation->addRequest(*card);
}

void CodexServer::refuseUnknownRequest(const QString &method, const QJsonValue &id)
{
    // On the user's daemon another client may know the method and answer it.
    if (m_daemonSocketPath)
        return;
    // Our own app-server would hold the turn until an answer came.
    const QJsonObject error{{QStringLiteral("code"), methodNotFound},
                            {QStringLiteral("message"), QStringLiteral("Mirelo does not handle %1.").arg(method)}};
    write(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("error"), error}});
}

// False while no thread is known, so thread notifications are ignored until one has been started,
// resumed or followed.
bool CodexServer::isOwnThread(const QJsonObject &params) const
{
    const std::optional<QString> thread = optionalText(params.value(QLatin1String("threadId")));
    return thread && m_threadID && *thread == *m_threadID;
}

// The first two kinds are handled before the thread check: `thread/started` carries its id in a
// nested object and may announce the thread to follow, and rate limits belong to the account.
void CodexServer::handleNotification(const QString &method, const QJsonObject &params)
{
    using Activity = AgentConversation::Activity;
    if (method == QLatin1String("thread/started")) {
        // A terminal attached to our app-server started the thread this driver is to follow.
        const std::optional<QString> id =
            optionalText(params.value(QLatin1String("thread")).toObject().value(QLatin1String("id")));
        // On a daemon the new thread may be anyone's, and while `m_startingThread` is set it is
        // our own, whose id comes with the reply.
        if (!m_daemonSocketPath && !m_threadID && !m_startingThread && id) {
            m_threadID = *id;
            subscribe();
        }
        return;
    }
    if (method == QLatin1String("account/rateLimits/updated")) {
        const QJsonValue limits = params.value(QLatin1String("rateLimits"));
        if (limits.isObject() && m_conversation->onUsage)
            m_conversation->onUsage(usageReport(AgentUsage::Report::Kind::codexUpdate, limits.toObject()));
        return;
    }
    if (!isOwnThread(params))
        return;

    if (method == QLatin1String("thread/status/changed")) {
        const QJsonValue status = params.value(QLatin1String("status")).toObject().value(QLatin1String("type"));
        if (status == QLatin1String("active")) {
            m_hasTurn = true;
            m_conversation->setActivity(Activity::working);
            // A second chance if the attempt made on `thread/started` failed.
            subscribe();
        } else if (status == QLatin1String("idle")) {
            m_conversation->setActivity(Activity::idle);
        }
    } else if (method == QLatin1String("turn/started")) {
        m_hasTurn = true;
        // From now until `turn/completed`, `send` steers this turn and does not start another.
        m_turnID = optionalText(params.value(QLatin1String("turn")).toObject().value(QLatin1String("id")));
        m_conversation->setActivity(Activity::working);
    } else if (method == QLatin1String("turn/completed")) {
        m_turnID.reset();
        m_conversation->setActivity(Activity::idle);
        const QJsonObject turn = params.value(QLatin1String("turn")).toObject();
        if (turn.value(QLatin1String("status")) == QLatin1String("failed")) {
            const QJsonValue text = turn.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
            m_conversation->setError(text.isString() ? text.toString() : QStringLiteral("The turn failed."));
        }
    } else if (method == QLatin1String("item/started")) {
        const QJsonObject item = params.value(QLatin1String("item")).toObject();
        const std::optional<QString> id = optionalText(item.value(QLatin1String("id")));
        // Kept until the item completes, for an approval request that may refer to it by id.
        if (item.value(QLatin1String("type")) == QLatin1String("fileChange") && id)
            m_changedFiles.insert(*id, CodexMessages::changeSummary(item, m_folder));
        if (auto message = CodexMessages::startedItem(item, m_folder))
            m_conversation->upsert(std::move(*message));
    } else if (method == QLatin1String("item/completed")) {
        const QJsonValue item = params.value(QLatin1String("item"));
        if (!item.isObject())
            return;
        if (item[QLatin1String("type")] == QLatin1String("fileChange"))
            m_changedFiles.remove(item[QLatin1String("id")].toString());
        if (auto message = CodexMessages::completedItem(item.toObject(), m_folder))
            m_conversation->upsert(std::move(*message));
    } else if (method == QLatin1String("item/agentMessage/delta")) {
        const std::optional<QString> item = optionalText(params.value(QLatin1String("itemId")));
        const std::optional<QString> delta = optionalText(params.value(QLatin1String("delta")));
        if (item && delta)
            m_conversation->appendText(*delta, *item);
    } else if (method == QLatin1String("serverRequest/resolved")) {
        const QJsonValue request = params.value(QLatin1String("requestId"));
        if (request.isUndefined())
            return;
        // The same id text as in `handleRequest`, so it finds the card. This clears cards that
        // another client answered; for one answered here both removals find nothing left.
        const QString cardID = CodexMessages::idText(request);
        m_questions.remove(cardID);
        removeCard(cardID);
    } else if (method == QLatin1String("error")) {
        // The server goes on by itself, so the user is not shown an error for it.
        if (params.value(QLatin1String("willRetry")).toBool())
            return;
        m_conversation->setError(
            optionalText(params.value(QLatin1String("error")).toObject().value(QLatin1String("message"))));
    }
}

void CodexServer::removeCard(const QString &id)
{
    m_conversation->removeRequest(id);
}

// Sends the user's decision. The request is taken by value, because removing its card must not
// take away the id this coroutine still uses.
QCoro::Task<Result> CodexServer::answer(AgentConversation::Request request, bool accept)
{
    const auto question = m_questions.find(request.id);
    // Already answered here or resolved elsewhere: nothing is sent and it counts as success, so a
    // double click sends one reply.
    if (question == m_questions.end())
        co_return {};
    // Copied out, because erasing the entry invalidates the iterator. Erasing before the write
    // also keeps a second answer from being sent while this one waits.
    const Question asked = *question;
    m_questions.erase(question);
    removeCard(request.id);
    const QJsonObject reply{{QStringLiteral("id"), asked.id},
                            {QStringLiteral("result"), CodexMessages::decision(asked.method, accept)}};
    co_return co_await write(reply);
}

// Gives the arguments and environment for a terminal on the same server, or none while there is
// nothing to attach to. On the last path it also changes the driver: it forgets its thread.
std::optional<AgentTerminalCommand> CodexServer::terminalCommand() const
{
    if (m_daemonSocketPath && m_setup.joining) {
        return AgentTerminalCommand{{QStringLiteral("resume"), QStringLiteral("--remote"),
                                     QStringLiteral("unix://") + *m_daemonSocketPath, *m_setup.joining},
                                    {}};
    }
    if (!m_address)
        return std::nullopt;
    // The arguments name only the variable; the token itself goes in the environment.
    const QString variable = QString::fromLatin1(terminalTokenVariable);
    const QStringList remote{QStringLiteral("--remote"), *m_address, QStringLiteral("--remote-auth-token-env"), variable};
    const QMap<QString, QString> environment{{variable, m_token}};
    // A thread that has had a turn can be resumed. For thread t1 the arguments are `resume`,
    // `--remote` with the address, `--remote-auth-token-env` with the variable's name, and then
    // t1.
    if (m_threadID && m_hasTurn)
        return AgentTerminalCommand{QStringList{QStringLiteral("resume")} + remote + QStringList{*m_threadID}, environment};
    // A ticket session's terminal waits until its thread exists.
    if (m_setup.launch)
        return std::nullopt;
    // The terminal will start a thread of its own. `handleNotification` follows a started thread
    // only while none is set, so the unused one has to go first.
    m_threadID.reset();
    m_subscribed = false;
    return AgentTerminalCommand{remote, environment};
}

// Why the connection was lost. It stays empty after a plain `stop`, which lets the exit action
// tell the two apart.
std::optional<QString> CodexServer::endedWith() const
{
    if (!m_lostWith)
        return std::nullopt;
    return m_lostWith->message;
}

// Withheld until the thread has had a turn, the same condition under which `terminalCommand`
// offers to resume it.
std::optional<QString> CodexServer::sessionID() const
{
    return m_hasTurn ? m_threadID : std::nullopt;
}

void CodexServer::stop()
{
    // Set first, because the callers resumed by `failReplies`, and coroutines that wake later,
    // look at it to give up.
    m_isStopped = true;
    dropConnection();
    if (m_process && m_process->isRunning())
        m_process->terminate();
    failReplies(stoppedError());
}

QCoro::Task<> CodexServer::waitForExit()
{
    // A joined driver has no process of its own, so there is nothing to wait for.
    if (!m_process)
        co_return;
    const QPointer<AgentServerProcess> process = m_process;
    co_await process->waitForExit();
}

// Lists the daemon's loaded threads through a short-lived driver that joins but does not `start`,
// so it resumes no thread and reads no limits.
QCoro::Task<std::expected<QList<CodexLoadedThread>, AgentServerError>>
CodexServer::loadedThreads(QString shell, QString executable, DaemonJoiner joinDaemon)
{
    // Deleted from the event loop: the driver may be the one whose signal resumed this coroutine.
    const auto later = [](CodexServer *driver) {
        driver->stop();
        driver->deleteLater();
    };
    Setup setup;
    setup.joinDaemon = std::move(joinDaemon);
    // The deleter runs on each way out of this coroutine, early errors included, and so closes the
    // connection.
    const std::unique_ptr<CodexServer, decltype(later)> driver(new CodexServer(new AgentConversation, std::move(setup)),
                                                               later);
    // Made without a parent above; this way it is deleted along with the driver.
    driver->m_conversation->setParent(driver.get());

    std::function<void()> noExitAction = [] {};
    const Result joined = co_await driver->joinDaemon(shell, executable, std::move(noExitAction));
    if (!joined)
        co_return std::unexpected(joined.error());
    const auto listed = co_await driver->call(QStringLiteral("thread/loaded/list"), QJsonObject());
    if (!listed)
        co_return std::unexpected(listed.error());

    QList<CodexLoadedThread> threads;
    for (const QJsonValue &id : listed->value(QLatin1String("data")).toArray()) {
        if (!id.isString())
            continue;
        const QJsonObject params{{QStringLiteral("threadId"), id}};
        const auto read = co_await driver->call(QStringLiteral("thread/read"), params);
        // One thread that cannot be read, perhaps because it was unloaded since the listing, does
        // not spoil the rest of the list.
        if (!read)
            continue;
        const QJsonValue threadValue = read->value(QLatin1String("thread"));
        const QJsonObject thread = threadValue.toObject();
        const QJsonValue cwd = thread.value(QLatin1String("cwd"));
        // Left out are threads started by another thread, ephemeral ones and those without a
        // folder. A missing `ephemeral` field counts as not ephemeral.
        if (!threadValue.isObject() || thread.value(QLatin1String("parentThreadId")).isString()
            || thread.value(QLatin1String("ephemeral")) == QJsonValue(true) || !cwd.isString())
            continue;
        const QJsonValue name = thread.value(QLatin1String("name"));
        const QJsonValue preview = thread.value(QLatin1String("preview"));
        const QJsonValue updatedAt = thread.value(QLatin1String("updatedAt"));
        // The title falls back to the preview when the name is missing or empty. The time arrives
        // in seconds, possibly with a fraction, and is multiplied before it is cut to whole
        // milliseconds: 12.5 becomes 12500.
        threads.append(CodexLoadedThread{
            .id = id.toString(),
            .title = name.isString() && !name.toString().isEmpty() ? name.toString() : preview.toString(),
            .directory = QFile::encodeName(cwd.toString()),
            .updated = QDateTime::fromMSecsSinceEpoch(qint64(updatedAt.toDouble() * 1000), Qt::UTC),
            .working = thread.value(QLatin1String("status")).toObject().value(QLatin1String("type")) == QLatin1String("active"),
        });
    }
    co_return threads;
}

#include "moc_CodexServer.cpp"

#include "moc_CodexConnection.cpp"
