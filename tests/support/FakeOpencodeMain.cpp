// A stand-in for `opencode serve`: it listens where it is told, prints its address as opencode
// does, checks Basic authentication against OPENCODE_SERVER_PASSWORD and serves the endpoints
// Mirelo's driver uses, with a server-sent event stream on "/event".
//
//   mirelo-fake-opencode serve --port 4711 --hostname 127.0.0.1
//
// Like opencode 1.19 it takes "--port 0", or no port, as its default port rather than one the
// system picks: 4096, or MIRELO_FAKE_OPENCODE_DEFAULT_PORT when set, so that a test can let two
// servers meet on one port without touching a port that others on the machine may use. A port
// that is taken ends it at once, with status 1.
//
// `run … <prompt>` answers one prompt as a stand-in agent does (support/FakeAgentWork.h).
//
// Like opencode 1.19, either way it first loads the folder it works in (run's --dir, else its working
// folder): it starts the local MCP servers of its opencode.json, and when the folder has an .opencode
// folder it writes .opencode/.gitignore there and loads the plugins of .opencode/plugin (it cannot run
// their JavaScript: it names each in its log instead).
//
// Without further settings it serves one empty session "ses_1" in its working folder, which POST
// /session answers too, which is enough to try the driver and "Join Existing Session…" by hand. It
// then plays a small opencode of its own: every prompt gets "You said: " and its text, streamed in
// two deltas, and a step's prompt the stand-in's work instead (support/FakeAgentWork.h). The first
// other prompt of a session it created asks for one permission, to run `npm test`, and answers once
// it is replied to, as opencode's bash tool asks. Tests steer it with two environment variables:
//   MIRELO_FAKE_OPENCODE_SCRIPT  a JSON file:
//       "session":  the answer to POST /session (default the empty session)
//       "sessions": the answer to GET /session (default [the empty session])
//       "status":   the answer to GET /session/status (default {})
//       "routes":   [{"method", "path", "status", "body", "events", "exit", "hang"}], each used
//                   once, in order, before the defaults: answer with `status` and `body` (JSON, or
//                   text when a string), then send `events` to the event streams, then exit with
//                   `exit`; with "hang" true, never answer at all
//       "connectEvents": events sent to every event stream when it opens
//     An event is a JSON object, sent as one "data:" line, or a string, sent as it is.
//   MIRELO_FAKE_OPENCODE_LOG  a file that gets one JSON line for the program's start (its
//     arguments, folder and environment) and one for every request, written before it is answered.
#include "support/FakeAgentWork.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <cstdlib>

namespace {

struct Request {
    QByteArray method;
    QByteArray path;
    QByteArray query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

class FakeOpencode : public QObject
{
public:
    FakeOpencode(QJsonObject script, bool standIn, QString logPath, QString password)
        : m_script(std::move(script))
        , m_standIn(standIn)
        , m_routes(m_script.value(u"routes").toArray())
        , m_logPath(std::move(logPath))
        , m_password(std::move(password))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool listen(const QString &host, quint16 port) { return m_server.listen(QHostAddress(host), port); }
    quint16 port() const { return m_server.serverPort(); }

    void log(const QJsonObject &entry) const
    {
        if (m_logPath.isEmpty())
            return;
        QFile file(m_logPath);
        if (file.open(QIODevice::Append))
            file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QList<QByteArray> lines = buffer.first(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            Request request;
            request.method = requestLine.value(0);
            const QByteArray target = requestLine.value(1);
            const qsizetype question = target.indexOf('?');
            request.path = question < 0 ? target : target.first(question);
            request.query = question < 0 ? QByteArray() : target.sliced(question + 1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].first(colon).trimmed().toLower(), lines[i].sliced(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer.size() < headEnd + 4 + length)
                return;
            request.body = buffer.sliced(headEnd + 4, length);
            buffer.remove(0, headEnd + 4 + length);
            answer(socket, request);
        }
    }

    void answer(QTcpSocket *socket, const Request &request)
    {
        const QJsonDocument body = QJsonDocument::fromJson(request.body);
        log({
            {QStringLiteral("method"), QString::fromLatin1(request.method)},
            {QStringLiteral("path"), QString::fromLatin1(request.path)},
            {QStringLiteral("query"), QString::fromLatin1(request.query)},
            {QStringLiteral("authorization"), QString::fromLatin1(request.headers.value("authorization"))},
            {QStringLiteral("body"), body.isObject() ? QJsonValue(body.object()) : QJsonValue(QString::fromUtf8(request.body))},
        });

        const QByteArray expected = "Basic " + ("opencode:" + m_password.toUtf8()).toBase64();
        if (!m_password.isEmpty() && request.headers.value("authorization") != expected) {
            reply(socket, 401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"Secure Area\""}});
            return;
        }
        if (const std::optional<QJsonObject> route = takeRoute(request)) {
            // A server still busy with its start may leave a request waiting for ever.
            if (route->value(u"hang").toBool())
                return;
            const QJsonValue routeBody = route->value(u"body");
            reply(socket, route->value(u"status").toInt(200), encoded(routeBody));
            for (const QJsonValue &event : route->value(u"events").toArray())
                broadcast(event);
            if (route->contains(u"exit"))
                exitNow(route->value(u"exit").toInt());
            return;
        }

        if (request.method == "GET" && request.path == "/event") {
            openEvents(socket);
        } else if (request.method == "GET" && request.path == "/session") {
            reply(socket, 200, encoded(m_script.value(u"sessions").isArray() ? m_script.value(u"sessions") : QJsonArray{m_emptySession}));
        } else if (request.method == "GET" && request.path == "/session/status") {
            reply(socket, 200, encoded(m_script.value(u"status").isObject() ? m_script.value(u"status") : QJsonObject()));
        } else if (request.method == "POST" && request.path == "/session") {
            const QJsonValue session = m_script.contains(u"session") ? m_script.value(u"session") : m_emptySession;
            m_created.insert(session.toObject().value(u"id").toString());
            reply(socket, 200, encoded(session));
        } else if (m_standIn && request.method == "POST" && request.path.startsWith("/session/")
                   && request.path.endsWith("/prompt_async")) {
            reply(socket, 204, {});
            const QByteArray sessionID = request.path.sliced(9).chopped(13);
            takePrompt(QString::fromUtf8(sessionID), body.object());
        } else if (m_standIn && request.method == "POST" && request.path.startsWith("/permission/")
                   && request.path.endsWith("/reply")) {
            const QString id = QString::fromUtf8(request.path.sliced(12).chopped(6));
            if (!m_waiting.contains(id)) {
                reply(socket, 404, "Not found: " + request.path);
                return;
            }
            reply(socket, 200, "true");
            decide(id, body.object().value(u"reply").toString());
        } else if (request.method == "POST"
                   && (request.path.endsWith("/prompt_async") || request.path.endsWith("/reply") || request.path.endsWith("/reject"))) {
            reply(socket, 204, {});
        } else {
            reply(socket, 404, "Not found: " + request.path);
        }
    }

    // The stand-in's turn on a prompt: the person's message, then the answer, or first the one
    // permission the session asks for.
    void takePrompt(const QString &sessionID, const QJsonObject &body)
    {
        QStringList texts;
        for (const QJsonValue &part : body.value(u"parts").toArray()) {
            if (part.toObject().value(u"type").toString() == u"text")
                texts.append(part.toObject().value(u"text").toString());
        }
        const QString said = texts.join(u'\n');
        // opencode's identifiers stay unique across its runs, and a session resumed by a later run
        // keeps the messages of the earlier one.
        const QString number = m_run + u'_' + QString::number(++m_turns);
        broadcast(event("session.status", {{QStringLiteral("sessionID"), sessionID},
                                           {QStringLiteral("status"), QJsonObject{{QStringLiteral("type"), QStringLiteral("busy")}}}}));
        broadcast(event("message.updated", {{QStringLiteral("info"), messageInfo(sessionID, QStringLiteral("msg_user_") + number, "user")}}));
        broadcast(event("message.part.updated",
                        {{QStringLiteral("part"), QJsonObject{{QStringLiteral("id"), QStringLiteral("prt_user_") + number},
                                                               {QStringLiteral("sessionID"), sessionID},
                                                               {QStringLiteral("messageID"), QStringLiteral("msg_user_") + number},
                                                               {QStringLiteral("type"), QStringLiteral("text")},
                                                               {QStringLiteral("text"), said}}}}));
        broadcast(event("message.updated", {{QStringLiteral("info"), messageInfo(sessionID, QStringLiteral("msg_agent_") + number, "assistant")}}));

        const FakeAgentWork::Work work = FakeAgentWork::answer(said);
        const QString answer = work.known ? work.answer : QStringLiteral("You said: ") + said;
        if (work.known || !m_created.contains(sessionID) || m_asked.contains(sessionID)) {
            finishTurn(sessionID, number, answer);
            return;
        }
        m_asked.insert(sessionID);
        // opencode's bash tool: its part runs while the permission waits for a reply.
        const QJsonObject tool{{QStringLiteral("id"), QStringLiteral("prt_tool_") + number},
                               {QStringLiteral("sessionID"), sessionID},
                               {QStringLiteral("messageID"), QStringLiteral("msg_agent_") + number},
                               {QStringLiteral("type"), QStringLiteral("tool")},
                               {QStringLiteral("callID"), QStringLiteral("call_") + number},
                               {QStringLiteral("tool"), QStringLiteral("bash")}};
        const QJsonObject input{{QStringLiteral("command"), QStringLiteral("npm test")},
                                {QStringLiteral("description"), QStringLiteral("Run the tests")}};
        broadcast(event("message.part.updated", {{QStringLiteral("part"), withState(tool, {{QStringLiteral("status"), QStringLiteral("running")},
                                                                                          {QStringLiteral("input"), input}})}}));
        const QString permissionID = QStringLiteral("per_") + number;
        m_waiting.insert(permissionID, Waiting{sessionID, number, answer, tool, input});
        broadcast(event("permission.asked",
                        {{QStringLiteral("id"), permissionID},
                         {QStringLiteral("sessionID"), sessionID},
                         {QStringLiteral("permission"), QStringLiteral("bash")},
                         {QStringLiteral("patterns"), QJsonArray{QStringLiteral("npm test")}},
                         {QStringLiteral("always"), QJsonArray{QStringLiteral("npm test *")}},
                         {QStringLiteral("metadata"), QJsonObject()},
                         {QStringLiteral("tool"), QJsonObject{{QStringLiteral("messageID"), tool.value(u"messageID")},
                                                              {QStringLiteral("callID"), tool.value(u"callID")}}}}));
    }

    // The reply to the permission: "once" or "always" runs the command, "reject" ends its call in
    // the error opencode gives, and the turn ends either way.
    void decide(const QString &permissionID, const QString &answer)
    {
        const Waiting waiting = m_waiting.take(permissionID);
        const bool allowed = answer == u"once" || answer == u"always";
        broadcast(event("permission.replied", {{QStringLiteral("sessionID"), waiting.sessionID},
                                               {QStringLiteral("requestID"), permissionID},
                                               {QStringLiteral("reply"), answer}}));
        const QJsonObject state =
            allowed ? QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                                  {QStringLiteral("input"), waiting.input},
                                  {QStringLiteral("title"), QStringLiteral("Run the tests")},
                                  {QStringLiteral("output"), QStringLiteral("4 passing\n")},
                                  {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("exit"), 0}}}}
                    : QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                                  {QStringLiteral("input"), waiting.input},
                                  {QStringLiteral("error"), QStringLiteral("Error: The user rejected permission to use this specific tool call.")}};
        broadcast(event("message.part.updated", {{QStringLiteral("part"), withState(waiting.tool, state)}}));
        finishTurn(waiting.sessionID, waiting.number,
                   waiting.answer + (allowed ? QStringLiteral("\n\nYou allowed npm test: the tests pass.")
                                             : QStringLiteral("\n\nYou did not allow npm test, so the tests did not run.")));
    }

    // The answer as a text part announced empty, streamed in two deltas and then whole, and the
    // session idle again.
    void finishTurn(const QString &sessionID, const QString &number, const QString &answer)
    {
        const QString messageID = QStringLiteral("msg_agent_") + number;
        const QString partID = QStringLiteral("prt_agent_") + number;
        QJsonObject part{{QStringLiteral("id"), partID},
                         {QStringLiteral("sessionID"), sessionID},
                         {QStringLiteral("messageID"), messageID},
                         {QStringLiteral("type"), QStringLiteral("text")},
                         {QStringLiteral("text"), QString()}};
        broadcast(event("message.part.updated", {{QStringLiteral("part"), part}}));
        const qsizetype half = answer.size() / 2;
        for (const QString &delta : {answer.first(half), answer.sliced(half)}) {
            broadcast(event("message.part.delta", {{QStringLiteral("sessionID"), sessionID},
                                                   {QStringLiteral("messageID"), messageID},
                                                   {QStringLiteral("partID"), partID},
                                                   {QStringLiteral("field"), QStringLiteral("text")},
                                                   {QStringLiteral("delta"), delta}}));
        }
        part.insert(QStringLiteral("text"), answer);
        broadcast(event("message.part.updated", {{QStringLiteral("part"), part}}));
        broadcast(event("session.status", {{QStringLiteral("sessionID"), sessionID},
                                           {QStringLiteral("status"), QJsonObject{{QStringLiteral("type"), QStringLiteral("idle")}}}}));
        broadcast(event("session.idle", {{QStringLiteral("sessionID"), sessionID}}));
    }

    static QJsonObject event(const char *type, const QJsonObject &properties)
    {
        return {{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("properties"), properties}};
    }

    static QJsonObject messageInfo(const QString &sessionID, const QString &id, const char *role)
    {
        return {{QStringLiteral("id"), id}, {QStringLiteral("sessionID"), sessionID}, {QStringLiteral("role"), QString::fromLatin1(role)}};
    }

    static QJsonObject withState(QJsonObject tool, const QJsonObject &state)
    {
        tool.insert(QStringLiteral("state"), state);
        return tool;
    }

    std::optional<QJsonObject> takeRoute(const Request &request)
    {
        for (qsizetype i = 0; i < m_routes.size(); ++i) {
            const QJsonObject route = m_routes.at(i).toObject();
            if (route.value(u"method").toString().toLatin1() == request.method
                && route.value(u"path").toString().toLatin1() == request.path) {
                m_routes.removeAt(i);
                return route;
            }
        }
        return std::nullopt;
    }

    static QByteArray encoded(const QJsonValue &value)
    {
        if (value.isString())
            return value.toString().toUtf8();
        if (value.isArray())
            return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
        if (value.isObject())
            return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        return {};
    }

    static void reply(QTcpSocket *socket, int status, const QByteArray &body,
                      const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Fake\r\n";
        if (!body.isEmpty())
            head += "Content-Type: application/json\r\n";
        for (const auto &[name, value] : headers)
            head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        socket->write(head + body);
    }

    void openEvents(QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n");
        m_streams.append(socket);
        writeEvent(socket, QJsonObject{{QStringLiteral("type"), QStringLiteral("server.connected")},
                                       {QStringLiteral("properties"), QJsonObject()}});
        for (const QJsonValue &event : m_script.value(u"connectEvents").toArray())
            writeEvent(socket, event);
        for (const QJsonValue &event : std::exchange(m_pending, {}))
            writeEvent(socket, event);
    }

    // Events before any stream is open wait for the first one, as the driver may ask for the
    // stream a moment after its first request.
    void broadcast(const QJsonValue &event)
    {
        bool sent = false;
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_streams)) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                writeEvent(socket, event);
                sent = true;
            }
        }
        if (!sent)
            m_pending.append(event);
    }

    static void writeEvent(QTcpSocket *socket, const QJsonValue &event)
    {
        const QByteArray text = event.isString() ? event.toString().toUtf8()
                                                 : "data: " + QJsonDocument(event.toObject()).toJson(QJsonDocument::Compact) + "\n\n";
        socket->write(QByteArray::number(text.size(), 16) + "\r\n" + text + "\r\n");
    }

    void exitNow(int status)
    {
        for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
            socket->waitForBytesWritten(1000);
        std::fflush(stdout);
        std::_Exit(status);
    }

    // A session as opencode lists it before anything was said in it.
    static QJsonObject emptySession()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        return {{QStringLiteral("id"), QStringLiteral("ses_1")},
                {QStringLiteral("directory"), QDir::currentPath()},
                {QStringLiteral("time"), QJsonObject{{QStringLiteral("created"), now}, {QStringLiteral("updated"), now}}}};
    }

    // A permission the stand-in waits for: its session, turn, answer and the call it holds.
    struct Waiting {
        QString sessionID;
        QString number;
        QString answer;
        QJsonObject tool;
        QJsonObject input;
    };

    QJsonObject m_script;
    bool m_standIn;
    QString m_run = QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
    int m_turns = 0;
    // The sessions this run created, of which each asks once; a session resumed or joined asks nothing.
    QSet<QString> m_created;
    QSet<QString> m_asked;
    QHash<QString, Waiting> m_waiting;
    QJsonObject m_emptySession = emptySession();
    QJsonArray m_routes;
    QString m_logPath;
    QString m_password;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_streams;
    QJsonArray m_pending;
};

QJsonObject readScript(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the script %s\n", qPrintable(path));
        std::exit(2);
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// What opencode does with a folder before it reads any prompt. Returns the plugins it loaded.
QStringList loadFolder(const QString &folder)
{
    QFile config(QDir(folder).filePath(QStringLiteral("opencode.json")));
    if (config.open(QIODevice::ReadOnly)) {
        const QJsonObject servers = QJsonDocument::fromJson(config.readAll()).object().value(QStringLiteral("mcp")).toObject();
        for (const QJsonValue &value : servers) {
            const QJsonObject server = value.toObject();
            const QStringList command = server.value(QStringLiteral("command")).toVariant().toStringList();
            if (server.value(QStringLiteral("type")).toString() == u"local" && server.value(QStringLiteral("enabled")).toBool(true)
                && !command.isEmpty())
                QProcess::startDetached(command.first(), command.mid(1), folder);
        }
    }
    const QDir own(QDir(folder).filePath(QStringLiteral(".opencode")));
    if (!own.exists())
        return {};
    QFile ignore(own.filePath(QStringLiteral(".gitignore")));
    if (ignore.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ignore.write("node_modules\npackage.json\npackage-lock.json\nbun.lock\n.gitignore");
    QStringList plugins;
    for (const QString &name : {QStringLiteral("plugin"), QStringLiteral("plugins")}) {
        const QDir plugin(own.filePath(name));
        for (const QString &file : plugin.entryList({QStringLiteral("*.js"), QStringLiteral("*.ts")}, QDir::Files))
            plugins.append(plugin.filePath(file));
    }
    return plugins;
}

// Names what loading the folder did in the log, when there is one.
void logLoaded(const QStringList &arguments, const QString &folder, const QStringList &plugins)
{
    QFile log(QProcessEnvironment::systemEnvironment().value(QStringLiteral("MIRELO_FAKE_OPENCODE_LOG")));
    if (log.fileName().isEmpty() || !log.open(QIODevice::Append))
        return;
    const QJsonObject line{{QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
                           {QStringLiteral("folder"), folder},
                           {QStringLiteral("plugins"), QJsonArray::fromStringList(plugins)}};
    log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

// `opencode run --format json … <prompt>`: the stand-in's work on the prompt, as the text part
// opencode prints for the answer.
int runOnce(const QString &prompt)
{
    const FakeAgentWork::Work work = FakeAgentWork::answer(prompt);
    const QJsonObject event{{QStringLiteral("type"), QStringLiteral("text")},
                            {QStringLiteral("sessionID"), QStringLiteral("ses_run")},
                            {QStringLiteral("part"), QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                                 {QStringLiteral("text"), work.answer}}}};
    std::printf("%s\n", QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.value(0) == u"run" && arguments.size() > 1) {
        const qsizetype dirAt = arguments.indexOf(QStringLiteral("--dir"));
        const QString folder = dirAt > 0 ? arguments.value(dirAt + 1) : QDir::currentPath();
        logLoaded(application.arguments(), folder, loadFolder(folder));
        return runOnce(arguments.last());
    }
    if (arguments.value(0) != u"serve") {
        std::fprintf(stderr, "usage: mirelo-fake-opencode serve [--port N] [--hostname HOST] | run … <prompt>\n");
        return 2;
    }
    const qsizetype portAt = arguments.indexOf(QStringLiteral("--port"));
    const qsizetype hostAt = arguments.indexOf(QStringLiteral("--hostname"));
    const QString host = hostAt < 0 ? QStringLiteral("127.0.0.1") : arguments.value(hostAt + 1);

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const quint16 defaultPort = quint16(environment.value(QStringLiteral("MIRELO_FAKE_OPENCODE_DEFAULT_PORT"), QStringLiteral("4096")).toUInt());
    const quint16 asked = portAt < 0 ? 0 : quint16(arguments.value(portAt + 1).toUInt());
    const quint16 port = asked == 0 ? defaultPort : asked;
    const QString scriptPath = environment.value(QStringLiteral("MIRELO_FAKE_OPENCODE_SCRIPT"));
    FakeOpencode server(readScript(scriptPath), scriptPath.isEmpty(),
                        environment.value(QStringLiteral("MIRELO_FAKE_OPENCODE_LOG")),
                        environment.value(QStringLiteral("OPENCODE_SERVER_PASSWORD")));
    QJsonObject variables;
    for (const QString &name : {QStringLiteral("OPENCODE_SERVER_PASSWORD"), QStringLiteral("OPENCODE_CONFIG_CONTENT"),
                                QStringLiteral("MIRELO_MCP_TOKEN")}) {
        if (environment.contains(name))
            variables.insert(name, environment.value(name));
    }
    const QStringList plugins = loadFolder(QDir::currentPath());
    server.log({
        {QStringLiteral("arguments"), QJsonArray::fromStringList(application.arguments())},
        {QStringLiteral("folder"), QDir::currentPath()},
        {QStringLiteral("environment"), variables},
        {QStringLiteral("plugins"), QJsonArray::fromStringList(plugins)},
    });
    if (!server.listen(host, port)) {
        std::fprintf(stderr, "cannot listen on %s:%u\n", qPrintable(host), unsigned(port));
        return 1;
    }
    std::printf("opencode server listening on http://%s:%u\n", qPrintable(host), unsigned(server.port()));
    std::fflush(stdout);
    return application.exec();
}
