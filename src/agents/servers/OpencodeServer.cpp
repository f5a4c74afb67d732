/*
 * Runs one opencode session over HTTP, on a server it launches or on a running one it joins.
 * start() chooses the way; both set the address, open the event stream and ask for the session
 * status before they report success. What the agent does arrives on that stream and goes through
 * m_events into the conversation, while send() and answer() only post requests. The object can be
 * destroyed or stopped while a start waits, so the starting coroutines check a QPointer to it, and
 * m_stopped, before they go on.
 */
#include "agents/servers/OpencodeServer.h"

#include "agents/AgentServerProcess.h"
#include "core/PrivateTemp.h"
#include "process/LoginShell.h"
#include "process/RandomToken.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>

namespace {

// Names the password both for the launched server and for the terminal command, so neither needs
// it among its arguments, which other processes can list.
const QString passwordVariable = QStringLiteral("OPENCODE_SERVER_PASSWORD");

AgentServerError stoppedFailure()
{
    return AgentServerError{QStringLiteral("The agent's server was stopped."), true};
}

QString sessionPath(const QString &sessionID, const QString &rest)
{
    // Only the session id is encoded here; `rest` must already be fit for a URL. "abc" and
    // "prompt_async" give "session/abc/prompt_async".
    return QStringLiteral("session/") + OpencodeClient::segment(sessionID) + u'/' + rest;
}

bool isBusy(const QJsonObject &statuses, const QString &sessionID)
{
    // A session the answer does not list, or one with any other type, counts as not busy.
    return statuses.value(sessionID).toObject().value(u"type").toString() == u"busy";
}

// A loopback port nobody listens on now. opencode 1.19 takes "--port 0" for its default port
// 4096 rather than one the system picks, so two sessions, or the user's own server, would meet
// there; it is given a port of ours instead.
std::optional<quint16> freeLoopbackPort()
{
    // Port 0 lets the system choose. The probe closes on return, which frees the port for opencode
    // but also for any other program, so launchServer() can ask for another attempt.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return std::nullopt;
    return probe.serverPort();
}

} // namespace

// The agent's name is the one in the launch setup, or else a fixed prefix with eight characters of
// a random token. It is read from m_setup because the parameter has been moved from by then, so
// the class must declare m_setup before m_agent.
OpencodeServer::OpencodeServer(AgentConversation *conversation, Setup setup, QObject *parent)
    : QObject(parent)
    , m_conversation(conversation)
    , m_setup(std::move(setup))
    , m_agent(m_setup.launch && !m_setup.launch->agent.isEmpty() ? m_setup.launch->agent
                                                                   : QStringLiteral("mirelo-ticket-") + makeRandomToken().first(8))
    , m_password(makeRandomToken())
    , m_network(new QNetworkAccessManager(this))
{
    // The password goes only to the server itself, never through a proxy on the way.
    m_network->setProxy(QNetworkProxy::NoProxy);
}

OpencodeServer::~OpencodeServer()
{
    stop();
    // Only a scratch folder made by start() is removed, never the folder the caller passed in.
    if (m_emptyFolder)
        removeTreeNoFollow(*m_emptyFolder);
}

// Built anew for each request, so it carries the current address, password and folder, which
// join() replaces. The folder is kept in the file system's encoding and decoded here for the
// "directory" query item.
OpencodeClient OpencodeServer::client() const
{
    return OpencodeClient(m_network, m_address.value_or(QUrl()), m_password, QFile::decodeName(m_folder));
}

QCoro::Task<AgentServer::Result> OpencodeServer::start(QString shell, QString executable, QByteArray folder,
                                                       ExitAction onExit)
{
    // Stored before either way begins, since the server can end while the start still waits.
    m_onExit = std::move(onExit);
    if (m_setup.joining)
        co_return co_await join();
    m_folder = std::move(folder);
    if (m_setup.launch && m_setup.launch->servesEmptyFolder && !m_emptyFolder) {
        const std::expected<QString, QString> empty = createUniqueScratchDir(QStringLiteral("mirelo-opencode"));
        if (!empty)
            co_return std::unexpected(AgentServerError{empty.error()});
        m_emptyFolder = *empty;
        // Takes the place of the caller's folder both as the process's working folder and as the
        // directory named in requests.
        m_folder = QFile::encodeName(*empty);
    }
    co_return co_await launch(std::move(shell), std::move(executable));
}

// Makes one attempt on one port. The second member of the result asks launch() for another attempt
// and is true only when the server ended before it was ready and `mayRetry` allows it.
QCoro::Task<OpencodeServer::LaunchedServer> OpencodeServer::launchServer(QString shell, QString executable, bool mayRetry)
{
    const std::optional<quint16> port = freeLoopbackPort();
    if (!port) {
        co_return LaunchedServer{
            std::unexpected(AgentServerError{QStringLiteral("Mirelo cannot find a free port on this computer for opencode.")}),
            false};
    }
    QMap<QString, QString> environment = childEnvironment(shell);
    environment.insert(passwordVariable, m_password);
    if (m_setup.launch)
        environment.insert(QStringLiteral("OPENCODE_CONFIG_CONTENT"), m_setup.launch->configuration);
    // The person's own configuration and plugins still load; a folder's own never do.
    if (m_emptyFolder)
        environment.insert(QStringLiteral("OPENCODE_DISABLE_PROJECT_CONFIG"), QStringLiteral("1"));
    if (m_setup.tools)
        environment.insert(QStringLiteral("MIRELO_MCP_TOKEN"), m_setup.tools->token);

    // The server listens on the same loopback address the port was probed on, so the probe's
    // answer holds for it.
    const QStringList serve{QStringLiteral("serve"), QStringLiteral("--port"), QString::number(*port),
                            QStringLiteral("--hostname"), QStringLiteral("127.0.0.1")};
    AgentServerSetup setup(shell, loginShellArguments(executable, serve));
    setup.environment = std::move(environment);
    setup.folder = m_folder;
    setup.name = QStringLiteral("opencode");
    auto *process = new AgentServerProcess(std::move(setup), this);
    // A server given up for a new port ends without ending the session, so its end is held
    // back until the start has decided whether it keeps this server.
    struct ExitReport {
        // While this is false, an exit is only recorded.
        bool decided = false;
        bool givenUp = false;
        // The outer optional says whether the server has ended, the inner one is its exit status.
        // An end without a status is thus a held value that is itself empty, not the same as no
        // end.
        std::optional<std::optional<int>> heldBack;
    };
    // Shared, because the handler below can run long after this coroutine and its locals are gone.
    const auto report = std::make_shared<ExitReport>();
    connect(process, &AgentServerProcess::exited, this, [this, report](std::optional<int> status) {
        if (!report->decided)
            report->heldBack = status;
        else if (!report->givenUp && m_onExit)
            m_onExit(status);
    });
    m_process = process;

    // The object may be destroyed during the wait, and the process, its child, with it. Neither
    // may be touched before the check that follows.
    const QPointer<OpencodeServer> self(this);
    std::expected<QString, AgentServerError> printed = co_await process->start();
    if (!self)
        co_return LaunchedServer{std::unexpected(stoppedFailure()), false};
    report->decided = true;
    // The port was free when it was chosen, so a server that ended before it was ready most likely
    // met another program on it, perhaps one that held it only for a moment: a new port is tried.
    if (printed || !mayRetry || m_stopped || process->isRunning()) {
        // This server is kept or its failure is final, so an end that came during the start is
        // passed on now. Later ones go straight through the handler.
        if (report->heldBack && m_onExit)
            m_onExit(*report->heldBack);
        co_return LaunchedServer{std::move(printed), false};
    }
    // Set before the process is let go, so that a late exit does not end the session. Clearing
    // m_process keeps stop() and waitForExit() away from a process about to be deleted.
    report->givenUp = true;
    m_process = nullptr;
    process->deleteLater();
    co_return LaunchedServer{std::move(printed), true};
}

QCoro::Task<AgentServer::Result> OpencodeServer::launch(QString shell, QString executable)
{
    const QPointer<OpencodeServer> self(this);
    std::expected<QString, AgentServerError> printed = std::unexpected(stoppedFailure());
    for (int attempt = 1; attempt <= launchAttempts; ++attempt) {
        // The last attempt may not ask for another, so its failure and its exit are reported as
        // final. With three attempts, the first two pass true and the third false.
        LaunchedServer launched = co_await launchServer(shell, executable, attempt < launchAttempts);
        if (!self)
            co_return std::unexpected(stoppedFailure());
        printed = std::move(launched.address);
        if (!launched.portTaken)
            break;
    }
    if (!printed)
        co_return std::unexpected(printed.error());
    const QUrl address(*printed, QUrl::StrictMode);
    // A valid URL can still lack a host: "localhost:4096" parses as the scheme "localhost" with
    // the path "4096".
    if (!address.isValid() || address.host().isEmpty())
        co_return std::unexpected(AgentServerError{QStringLiteral("opencode gave the address %1.").arg(*printed)});
    // Checked before the stream is opened: stop() has already run by then and would not close a
    // stream opened after it.
    if (m_stopped)
        co_return std::unexpected(stoppedFailure());
    m_address = address;
    // Opened ahead of the session, so the stream is already requested when the session id is set
    // below.
    followEvents();

    // A server that has just started may leave its first request unanswered; a short limit and
    // a second try keep that from holding the session for the whole request limit.
    const std::expected<std::optional<QJsonValue>, AgentServerError> ready =
        co_await OpencodeClient::getFirst(client(), QStringLiteral("session/status"), m_setup.firstRequestLimit,
                                          m_setup.secondRequestLimit);
    if (!self || m_stopped)
        co_return std::unexpected(stoppedFailure());
    if (!ready)
        co_return std::unexpected(ready.error());

    if (m_setup.launch && m_setup.launch->resume) {
        // The id is taken as given; no session is created.
        m_events.setSessionID(m_setup.launch->resume);
    } else {
        const QJsonObject empty;
        const std::expected<QJsonObject, AgentServerError> created =
            co_await OpencodeClient::post(client(), QStringLiteral("session"), empty);
        if (!self || m_stopped)
            co_return std::unexpected(stoppedFailure());
        if (!created)
            co_return std::unexpected(created.error());
        const QJsonValue id = created->value(u"id");
        if (!id.isString())
            co_return std::unexpected(AgentServerError{QStringLiteral("opencode did not start a session.")});
        m_events.setSessionID(id.toString());
    }
    // A start sets the first activity itself instead of waiting for an event to tell it.
    if (m_conversation)
        m_conversation->setActivity(AgentConversation::Activity::idle);
    co_return Result{};
}

QCoro::Task<AgentServer::Result> OpencodeServer::join()
{
    // A copy in the coroutine's own frame, which does not depend on this object during the wait
    // below.
    const Joining joining = *m_setup.joining;
    // Has to come before the stream and the first request, as both carry the password to that
    // address.
    if (const auto allowed = OpencodeClient::checkAddress(joining.address); !allowed)
        co_return std::unexpected(allowed.error());
    m_folder = joining.directory;
    m_password = joining.password;
    m_address = joining.address;
    // The id is known beforehand here, so it is set before the stream opens and even the first
    // events count.
    m_events.setSessionID(joining.sessionID);
    followEvents();

    const QPointer<OpencodeServer> self(this);
    const OpencodeClient::Query noQuery;
    // Events tell only of changes, so the present state of a session that may be in the middle of
    // its work is asked for.
    const std::expected<std::optional<QJsonValue>, AgentServerError> statuses =
        co_await OpencodeClient::get(client(), QStringLiteral("session/status"), noQuery);
    if (!self || m_stopped)
        co_return std::unexpected(stoppedFailure());
    if (!statuses)
        co_return std::unexpected(statuses.error());
    // A body that is no JSON reads as an empty object, and so as not busy.
    const bool busy = isBusy(statuses->value_or(QJsonValue()).toObject(), joining.sessionID);
    if (m_conversation)
        m_conversation->setActivity(busy ? AgentConversation::Activity::working : AgentConversation::Activity::idle);
    co_return Result{};
}

void OpencodeServer::followEvents()
{
    m_eventStream = client().openEvents();
    if (!m_eventStream)
        return;
    connect(m_eventStream, &QNetworkReply::readyRead, this, &OpencodeServer::readEvents);
    connect(m_eventStream, &QNetworkReply::finished, this, &OpencodeServer::eventsEnded);
}

void OpencodeServer::readEvents()
{
    if (!m_eventStream)
        return;
    // Data can arrive cut off in the middle of an event, so the reader is a member that lives
    // across calls and not a local.
    const QList<ServerSentEvent> events = m_eventReader.feed(m_eventStream->readAll());
    for (const ServerSentEvent &event : events) {
        // Data that does not parse gives a document that is no object, and the event is passed
        // over.
        const QJsonDocument document = QJsonDocument::fromJson(event.data);
        // The conversation may go first when its session ends.
        if (document.isObject() && m_conversation)
            m_events.handle(document.object(), *m_conversation);
    }
}

void OpencodeServer::eventsEnded()
{
    QNetworkReply *ended = m_eventStream;
    if (!ended)
        return;
    // Reads what arrived together with the end. It must run while m_eventStream is still set,
    // because readEvents() returns at once without it.
    readEvents();
    m_eventStream = nullptr;
    ended->deleteLater();
    // Reached only when the stream ends by itself, since stop() disconnects it first.
    if (m_conversation)
        m_conversation->setError(QStringLiteral("Mirelo lost the connection to opencode."));
    // A launched server reports its own end through its process.
    if (m_setup.joining && m_onExit)
        m_onExit(std::nullopt);
}

QCoro::Task<AgentServer::Result> OpencodeServer::send(QString text)
{
    const std::optional<QString> session = m_events.sessionID();
    if (!session || !m_address)
        co_return std::unexpected(AgentServerError{QStringLiteral("Mirelo cannot send the message because opencode has no session yet.")});
    QJsonObject part{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
    QJsonObject body{{QStringLiteral("parts"), QJsonArray{part}}};
    // A joined session is sent the text alone and keeps the agent and system prompt it has.
    if (m_setup.launch) {
        body.insert(QStringLiteral("agent"), m_agent);
        if (!m_setup.launch->system.isEmpty())
            body.insert(QStringLiteral("system"), m_setup.launch->system);
    }
    // Success means that opencode took the message; what the agent replies comes through the event
    // stream. No member is used after the wait, so there is no check that the object still exists.
    const std::expected<QJsonObject, AgentServerError> sent =
        co_await OpencodeClient::post(client(), sessionPath(*session, QStringLiteral("prompt_async")), body);
    if (!sent)
        co_return std::unexpected(sent.error());
    co_return Result{};
}

QCoro::Task<AgentServer::Result> OpencodeServer::answer(AgentConversation::Request request, bool accept)
{
    if (!m_conversation)
        co_return Result{};
    // Taken before the request goes out, so a second answer to the same card finds nothing and
    // posts nothing. That counts as success, as does a conversation that is gone.
    const std::optional<OpencodeEvents::RequestKind> kind = m_events.takeRequest(request.id, *m_conversation);
    if (!kind)
        co_return Result{};
    const QString id = OpencodeClient::segment(request.id);
    std::expected<QJsonObject, AgentServerError> replied;
    if (*kind == OpencodeEvents::RequestKind::permission) {
        // Accepting sends "once", so the reply is for this request and not a lasting permission.
        const QJsonObject body{{QStringLiteral("reply"), accept ? QStringLiteral("once") : QStringLiteral("reject")}};
        replied = co_await OpencodeClient::post(client(), QStringLiteral("permission/%1/reply").arg(id), body);
    } else {
        // A question is answered in the terminal; a card can only turn it down.
        const QJsonObject empty;
        replied = co_await OpencodeClient::post(client(), QStringLiteral("question/%1/reject").arg(id), empty);
    }
    if (!replied)
        co_return std::unexpected(replied.error());
    co_return Result{};
}

// Gives none until both the address and the session are known. The arguments attach a terminal to
// the same session in the same folder, with the password in the environment.
std::optional<AgentTerminalCommand> OpencodeServer::terminalCommand() const
{
    const std::optional<QString> session = m_events.sessionID();
    if (!m_address || !session)
        return std::nullopt;
    return AgentTerminalCommand{
        {QStringLiteral("attach"), m_address->toString(QUrl::FullyEncoded), QStringLiteral("--session"), *session,
         QStringLiteral("--dir"), QFile::decodeName(m_folder)},
        {{passwordVariable, m_password}},
    };
}

void OpencodeServer::stop()
{
    // Set first, so that a start still waiting fails when it resumes instead of going on with a
    // stopped server.
    m_stopped = true;
    if (QNetworkReply *stream = m_eventStream) {
        // Forgotten first: an abort reports its end, which is no lost connection.
        m_eventStream = nullptr;
        disconnect(stream, nullptr, this, nullptr);
        stream->abort();
        stream->deleteLater();
    }
    // Only asks the process to end; waitForExit() is what waits for it.
    if (m_process)
        m_process->terminate();
}

QCoro::Task<> OpencodeServer::waitForExit()
{
    // A joined server has no process here, so there is nothing to wait for.
    if (!m_process)
        co_return;
    co_await m_process->waitForExit();
}

QCoro::Task<std::expected<QList<OpencodeServer::ListedSession>, AgentServerError>>
OpencodeServer::sessions(QUrl address, QString password, QNetworkAccessManager *network)
{
    // Comes before the first request, which would already carry the password.
    if (const auto allowed = OpencodeClient::checkAddress(address); !allowed)
        co_return std::unexpected(allowed.error());
    const OpencodeClient client(network, address, password, std::nullopt);
    const OpencodeClient::Query roots{{QStringLiteral("roots"), QStringLiteral("true")}};
    const auto listed = co_await OpencodeClient::get(client, QStringLiteral("session"), roots);
    if (!listed)
        co_return std::unexpected(listed.error());
    const OpencodeClient::Query noQuery;
    // Asked separately because the working state is taken from this answer and not from the list.
    // If either request fails, no list is returned.
    const auto statuses = co_await OpencodeClient::get(client, QStringLiteral("session/status"), noQuery);
    if (!statuses)
        co_return std::unexpected(statuses.error());
    const QJsonObject status = statuses->value_or(QJsonValue()).toObject();

    QList<ListedSession> sessions;
    // A body that is no JSON array gives an empty list, not an error.
    for (const QJsonValue &value : listed->value_or(QJsonValue()).toArray()) {
        const QJsonObject session = value.toObject();
        const QJsonValue id = session.value(u"id");
        const QJsonValue directory = session.value(u"directory");
        // Joining needs both the id and the directory, so an entry without either is left out.
        if (!id.isString() || !directory.isString())
            continue;
        // Milliseconds since the start of 1970. A missing time reads as 0, so that session looks
        // the oldest.
        const double updated = session.value(u"time").toObject().value(u"updated").toDouble();
        sessions.append({
            .join = {address, password, id.toString(), QFile::encodeName(directory.toString())},
            .title = session.value(u"title").toString(),
            .updated = QDateTime::fromMSecsSinceEpoch(qint64(updated), Qt::UTC),
            .working = isBusy(status, id.toString()),
        });
    }
    co_return sessions;
}

#include "moc_OpencodeServer.cpp"
