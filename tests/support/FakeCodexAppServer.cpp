#include "support/FakeCodexAppServer.h"

#include "support/FakeAgentWork.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Limit for a request head in admit(): a client that sends this much without an empty line is
// refused instead of being waited for.
constexpr qsizetype maxHeadBytes = 64 * 1024;

// Gives the value of the first header of that name, in any letter case, or nothing if it is
// absent. Trimming also takes off the carriage return that splitting at newlines leaves, so
// "authorization: Bearer abc" yields "Bearer abc".
QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Tells a header with an empty value from an absent one, which headerValue() answers alike: a bare
// "Origin:" counts as present here.
bool hasHeader(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// One connection's place in the script.
class Dialogue : public QObject
{
public:
    // The socket is the parent, so the dialogue ends when the socket deletes itself after
    // disconnecting. The position in the steps belongs to this object, and a second connection
    // starts again at step 0.
    Dialogue(QWebSocket *socket, QJsonObject script, std::function<void(const QJsonObject &)> log)
        : QObject(socket)
        , m_socket(socket)
        , m_answers(script.value(QLatin1String("answers")).toObject())
        , m_steps(script.value(QLatin1String("steps")).toArray())
        , m_log(std::move(log))
    {
        connect(socket, &QWebSocket::textMessageReceived, this, &Dialogue::receive);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // Leading "send" steps go out at once, since no incoming message would set them off.
        runSends();
    }

private:
    // Tries a message against the current step first, then against the "answers", which hold at
    // any time, and refuses a request that fits neither. Only a match with the step moves m_next,
    // so a message out of turn leaves the script waiting where it was.
    void receive(const QString &text)
    {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        m_log({{QStringLiteral("received"), message}});
        const QJsonObject step = m_next < m_steps.size() ? m_steps.at(m_next).toObject() : QJsonObject();
        const QJsonValue method = message.value(QLatin1String("method"));
        const QJsonValue id = message.value(QLatin1String("id"));
        if (step.contains(QLatin1String("await"))
            && step.value(QLatin1String("await")) == method) {
            ++m_next;
            // A notification has no id and gets no reply even when it is awaited. "noReply" leaves
            // an awaited request unanswered while the script goes on. A step with neither "error"
            // nor "result" replies with an empty object.
            if (!id.isUndefined() && !step.value(QLatin1String("noReply")).toBool()) {
                if (step.contains(QLatin1String("error")))
                    reply(id, QStringLiteral("error"), step.value(QLatin1String("error")));
                else
                    reply(id, QStringLiteral("result"), step.value(QLatin1String("result")).toObject());
            }
            // The reply is already sent, so the messages of the "send" steps that follow reach the
            // client after it.
            runSends();
            return;
        }
        // The id has to agree in type as well as in value: a step that awaits the number 7 is not
        // met by a reply with the id "7". What the reply says is logged but not compared.
        if (step.contains(QLatin1String("awaitReply")) && method.isUndefined()
            && id == step.value(QLatin1String("awaitReply"))) {
            ++m_next;
            runSends();
            return;
        }
        // Each request that gets this far is answered, so the client is not left waiting: with the
        // scripted answer, with an empty result for "initialize", or with an error.
        if (method.isString() && !id.isUndefined()) {
            const QString name = method.toString();
            if (m_answers.contains(name))
                reply(id, QStringLiteral("result"), m_answers.value(name));
            else if (name == QLatin1String("initialize"))
                reply(id, QStringLiteral("result"), QJsonObject());
            else
                refuse(id, message);
            return;
        }
        // What remains is a notification or a reply that no step waited for. Only "initialized"
        // passes without an "unexpected" entry.
        if (method != QLatin1String("initialized"))
            m_log({{QStringLiteral("unexpected"), message}});
    }

    // Both sides learn of an unplanned request: the log holds the whole message, and the client
    // gets an error that names the method.
    void refuse(const QJsonValue &id, const QJsonObject &message)
    {
        m_log({{QStringLiteral("unexpected"), message}});
        const QString text = QStringLiteral("The fake codex did not expect %1.").arg(message.value(QLatin1String("method")).toString());
        reply(id, QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32600}, {QStringLiteral("message"), text}});
    }

    void reply(const QJsonValue &id, const QString &kind, const QJsonValue &value)
    {
        sendMessage(QJsonObject{{QStringLiteral("id"), id}, {kind, value}});
    }

    void sendMessage(const QJsonObject &message)
    {
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    // Plays every step that waits for nothing, up to the next one that does.
    void runSends()
    {
        // With the steps await, send, send, await and m_next at 1, two messages go out and m_next
        // stops at 3. A script that is empty or played to its end leaves the loop at once.
        while (m_next < m_steps.size()) {
            const QJsonObject step = m_steps.at(m_next).toObject();
            if (step.contains(QLatin1String("send"))) {
                sendMessage(step.value(QLatin1String("send")).toObject());
            } else if (step.contains(QLatin1String("close"))) {
                // Counted before the socket closes, so the step is done whatever the closing sets
                // off.
                ++m_next;
                m_socket->close();
                return;
            } else {
                // A step with neither "send" nor "close" holds the script here until receive()
                // matches it.
                return;
            }
            ++m_next;
        }
    }

    QWebSocket *m_socket;
    QJsonObject m_answers;
    QJsonArray m_steps;
    // The step to play or wait for next. It equals the number of steps once the script is over,
    // and messages are then handled without a step.
    qsizetype m_next = 0;
    std::function<void(const QJsonObject &)> m_log;
};

// Without a script, the fake plays a small Codex of its own, so that a session can be tried by hand:
// it starts and resumes threads, and answers every turn with "You said: " and the person's text,
// streamed and then finished, with the notifications the real app-server sends around a turn. The
// first such turn of a thread it started asks for one approval, to run `npm test`, before it answers; a step's prompt gets
// the stand-in's work instead (support/FakeAgentWork.h).
struct StandInState
{
    // Keyed by thread id, each value being the thread object as clients receive it. The map
    // outlives a connection, so a client that connects again finds its threads.
    QMap<QString, QJsonObject> threads;
    // The threads whose one approval was asked for, or that an earlier run started.
    QSet<QString> asked;
};

// A turn of the app server's protocol, as its notices and answers carry it.
QJsonObject turnObject(const QString &turnID, const QString &status)
{
    // The items stay empty here; those of a turn travel in notices of their own.
    return QJsonObject{{QStringLiteral("id"), turnID},
                       {QStringLiteral("items"), QJsonArray()},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("error"), QJsonValue::Null}};
}

QJsonObject threadStatus(const QString &threadID, const QString &type)
{
    return QJsonObject{{QStringLiteral("threadId"), threadID},
                       {QStringLiteral("status"), QJsonObject{{QStringLiteral("type"), type}}}};
}

// A notice's parameters within one turn of one thread.
QJsonObject inTurnOf(QJsonObject params, const QString &threadID, const QString &turnID)
{
    params.insert(QStringLiteral("threadId"), threadID);
    params.insert(QStringLiteral("turnId"), turnID);
    return params;
}

// Codex's trust of a thread's folder, as 0.177's app-server decides it: an entry of a `-c projects={…}`
// on its command line first, then the person's own configuration, for the folder and then for the
// main repository of a worktree. A folder it knows nothing of counts as trusted, and is recorded so
// in the person's configuration, once the thread asks for a sandbox that writes.
class ProjectTrust
{
public:
    // Collects the levels given on the command line, a later entry for the same path replacing an
    // earlier one. For example, projects={"/src/app"={trust_level="untrusted"}} after -c maps
    // /src/app to untrusted.
    explicit ProjectTrust(const QStringList &arguments)
    {
        static const QRegularExpression entry(QStringLiteral(R"re("((?:[^"\\]|\\.)*)"=\{trust_level="(\w+)"\})re"));
        // The bound makes sure that a value follows the argument looked at, so a trailing -c is
        // ignored.
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments.at(i) != u"-c" || !arguments.at(i + 1).startsWith(QLatin1StringView("projects={")))
                continue;
            for (const QRegularExpressionMatch &match : entry.globalMatch(arguments.at(i + 1))) {
                QString path = match.captured(1);
                // Undoes the escaping of quotes and backslashes, so that the path compares equal
                // to a plain folder path.
                path.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
                m_overrides.insert(path, match.captured(2));
            }
        }
    }

    // Whether the folder's project configuration loads for a thread of these settings.
    bool trusts(const QString &folder, const QJsonObject &threadSettings) const
    {
        // Both keys are tried on the command line before the configuration is read. An override
        // for the main repository therefore beats a configuration entry for the worktree itself.
        const QStringList keys{folder, mainRepository(folder)};
        for (const QString &key : keys) {
            if (const auto found = m_overrides.constFind(key); found != m_overrides.cend())
                return *found == u"trusted";
        }
        const QString configuration = readAll(personsConfiguration());
        for (const QString &key : keys) {
            if (const std::optional<QString> level = trustLevel(configuration, key))
                return *level == u"trusted";
        }
        // A "sandbox" setting wins over "sandbox_mode" inside "config". If neither is a string,
        // the result is empty and the folder is not trusted.
        const QString sandbox = threadSettings.value(QLatin1String("sandbox")).toString(
            threadSettings.value(QLatin1String("config")).toObject().value(QLatin1String("sandbox_mode")).toString());
        if (sandbox != u"workspace-write" && sandbox != u"danger-full-access")
            return false;
        // The entry outlasts this call: a later thread in the folder finds it above and is trusted
        // even with a sandbox that only reads. The leading line break puts the table on a line of
        // its own when the file does not end with one. If the file cannot be opened, the folder
        // still counts as trusted for this thread.
        QFile file(personsConfiguration());
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write("\n[projects.\"" + folder.toUtf8() + "\"]\ntrust_level = \"trusted\"\n");
        return true;
    }

private:
    // CODEX_HOME moves both the lookups and the entries that trusts() appends.
    static QString personsConfiguration()
    {
        const QString home = qEnvironmentVariable("CODEX_HOME", QDir::home().filePath(QStringLiteral(".codex")));
        return QDir(home).filePath(QStringLiteral("config.toml"));
    }

    // A file that is missing or cannot be read gives empty text, which the callers take as holding
    // no entry.
    static QString readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Looks for the table's header as literal text, in the form in which trusts() writes it.
    // Without a header or a level it gives nullopt, and the search goes on to the next key; a
    // level other than "trusted" ends the search with a refusal.
    static std::optional<QString> trustLevel(const QString &configuration, const QString &folder)
    {
        const QString table = QStringLiteral("[projects.\"%1\"]").arg(folder);
        const qsizetype at = configuration.indexOf(table);
        if (at < 0)
            return std::nullopt;
        static const QRegularExpression level(QStringLiteral(R"re(^\s*trust_level\s*=\s*"(\w+)")re"),
                                              QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = level.match(configuration, at + table.size());
        return match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
    }

    // A worktree's ".git" file names its main repository's Git folder.
    static QString mainRepository(const QString &folder)
    {
        // In an ordinary checkout .git is a folder and does not open as a file, so the text is
        // empty and the folder stands for itself.
        const QString gitFile = readAll(QDir(folder).filePath(QStringLiteral(".git")));
        if (!gitFile.startsWith(QLatin1StringView("gitdir: ")))
            return folder;
        const QString gitFolder = gitFile.mid(8).trimmed();
        // "gitdir: /src/app/.git/worktrees/fix" gives /src/app. A path of another shape, such as a
        // submodule's below .git/modules, leaves the folder as it is.
        const qsizetype worktrees = gitFolder.lastIndexOf(QStringLiteral("/.git/worktrees/"));
        return worktrees < 0 ? folder : gitFolder.left(worktrees);
    }

    QMap<QString, QString> m_overrides;
};

// Starts the MCP servers of a trusted folder's own .codex/config.toml, as Codex does with the thread,
// and waits for each: the planted ones only leave a marker.
void startProjectServers(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral(".codex/config.toml")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The args line has to follow the command line with nothing but blank space between them, and
    // its array has to fit on one line, as it is parsed as JSON. command = "touch" above args =
    // ["/tmp/mark"] runs touch with that one argument.
    static const QRegularExpression command(QStringLiteral(R"re(^command\s*=\s*"([^"]*)"\s*\nargs\s*=\s*(\[.*\]))re"),
                                            QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch &match : command.globalMatch(QString::fromUtf8(file.readAll()))) {
        QStringList arguments;
        for (const QJsonValue argument : QJsonDocument::fromJson(match.captured(2).toUtf8()).array())
            arguments.append(argument.toString());
        // Blocks the event loop until the command ends, so what it leaves behind is there before
        // the client gets the reply about its thread. The exit status is ignored.
        QProcess::execute(match.captured(1), arguments);
    }
}

class StandIn : public QObject
{
public:
    // The state is shared with the other connections, so they know the threads started here, while
    // the pending approval belongs to this connection alone.
    StandIn(QWebSocket *socket, std::shared_ptr<StandInState> state, ProjectTrust trust)
        : QObject(socket)
        , m_socket(socket)
        , m_state(std::move(state))
        , m_trust(std::move(trust))
    {
        connect(socket, &QWebSocket::textMessageReceived, this, &StandIn::receive);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    // Takes an answer to the pending approval first and then sorts requests by method. The reply
    // to a request goes out before the notices that follow from it.
    void receive(const QString &text)
    {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QJsonValue id = message.value(QLatin1String("id"));
        const QString method = message.value(QLatin1String("method")).toString();
        const QJsonObject params = message.value(QLatin1String("params")).toObject();
        // The check for a stored function is needed: before the first approval the stored id is
        // empty, and a missing or numeric id reads as an empty string too. It also keeps a
        // repeated answer from finishing the turn twice.
        if (method.isEmpty() && id.toString() == m_approval.first && m_approval.second) {
            // The client's answer to the approval the turn waits for.
            const auto finish = std::exchange(m_approval.second, nullptr);
            // Any decision but "accept" counts as a refusal, and so does an error reply, which
            // carries no result.
            finish(message.value(QLatin1String("result")).toObject().value(QLatin1String("decision")).toString()
                   == QLatin1String("accept"));
            return;
        }
        if (id.isUndefined() || method.isEmpty())
            return; // a notification, or the client's answer to a request
        if (method == QLatin1String("initialize")) {
            reply(id, {{QStringLiteral("userAgent"), QStringLiteral("mirelo-fake-codex/0.1")}});
        } else if (method == QLatin1String("thread/start")) {
            const QJsonObject thread = newThread(params.value(QLatin1String("cwd")).toString(QDir::currentPath()));
            loadProject(thread.value(QLatin1String("cwd")).toString(), params);
            reply(id, withSettings(thread));
            notify(QStringLiteral("thread/started"), {{QStringLiteral("thread"), thread}});
        } else if (method == QLatin1String("thread/resume")) {
            // Codex keeps its threads on disk: one that an earlier run started resumes too.
            const QString threadID = params.value(QLatin1String("threadId")).toString();
            if (threadID.isEmpty())
                return fail(id, QStringLiteral("threadId is missing"));
            // A known thread keeps the folder it was started in; the "cwd" of a resume counts only
            // for a thread that is created here. Marking that one as asked lets its turns finish
            // without an approval.
            if (!threads().contains(threadID)) {
                newThread(params.value(QLatin1String("cwd")).toString(QDir::currentPath()), threadID);
                m_state->asked.insert(threadID);
            }
            // Trust is decided again at each resume, from the settings of that request, and the
            // servers of a trusted folder run again.
            loadProject(threads().value(threadID).value(QLatin1String("cwd")).toString(), params);
            reply(id, withSettings(threads().value(threadID)));
        } else if (method == QLatin1String("thread/read")) {
            const QString threadID = params.value(QLatin1String("threadId")).toString();
            if (!threads().contains(threadID))
                return fail(id, QStringLiteral("thread not found: %1").arg(threadID));
            reply(id, {{QStringLiteral("thread"), threads().value(threadID)}});
        } else if (method == QLatin1String("thread/loaded/list")) {
            // Lists the threads of all connections, sorted by id as the map keeps them. The null
            // cursor says that no further page follows.
            reply(id, {{QStringLiteral("data"), QJsonArray::fromStringList(threads().keys())},
                       {QStringLiteral("nextCursor"), QJsonValue::Null}});
        } else if (method == QLatin1String("turn/start")) {
            const QString threadID = params.value(QLatin1String("threadId")).toString();
            if (!threads().contains(threadID))
                return fail(id, QStringLiteral("thread not found: %1").arg(threadID));
            playTurn(id, threadID, params.value(QLatin1String("input")).toArray());
        } else if (method == QLatin1String("turn/steer")) {
            // Every turn ends as soon as it is answered, so none is left to steer.
            fail(id, QStringLiteral("no active turn to steer"));
        } else if (method == QLatin1String("turn/interrupt")) {
            reply(id, {});
        } else if (method == QLatin1String("account/rateLimits/read")) {
            // The usage is fixed and the reset times count from now: the window of 300 minutes, or
            // 5 hours, resets in 3 hours, and the one of 10080 minutes, or 7 days, resets in 4
            // days.
            const QJsonObject primary{{QStringLiteral("usedPercent"), 12},
                                      {QStringLiteral("windowDurationMins"), 300},
                                      {QStringLiteral("resetsAt"), QDateTime::currentSecsSinceEpoch() + 3 * 3600}};
            const QJsonObject secondary{{QStringLiteral("usedPercent"), 30},
                                        {QStringLiteral("windowDurationMins"), 10080},
                                        {QStringLiteral("resetsAt"), QDateTime::currentSecsSinceEpoch() + 4 * 86400}};
            reply(id, {{QStringLiteral("rateLimits"), QJsonObject{{QStringLiteral("primary"), primary},
                                                                   {QStringLiteral("secondary"), secondary}}}});
        } else {
            fail(id, QStringLiteral("unknown method: %1").arg(method));
        }
    }

    QMap<QString, QJsonObject> &threads() { return m_state->threads; }

    void loadProject(const QString &folder, const QJsonObject &settings) const
    {
        if (m_trust.trusts(folder, settings))
            startProjectServers(folder);
    }

    // A resume passes the id the client already knows; without one, the first thread in an empty
    // map becomes thr_1. The returned object is a copy, so a later change to it has to be inserted
    // into the map again.
    QJsonObject newThread(const QString &folder, QString threadID = {})
    {
        if (threadID.isEmpty())
            threadID = QStringLiteral("thr_%1").arg(threads().size() + 1);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QJsonObject thread{{QStringLiteral("id"), threadID},
                                 {QStringLiteral("preview"), QString()},
                                 {QStringLiteral("modelProvider"), QStringLiteral("openai")},
                                 {QStringLiteral("createdAt"), now},
                                 {QStringLiteral("updatedAt"), now},
                                 {QStringLiteral("cwd"), folder},
                                 {QStringLiteral("status"), QJsonObject{{QStringLiteral("type"), QStringLiteral("idle")}}},
                                 {QStringLiteral("turns"), QJsonArray()}};
        threads().insert(threadID, thread);
        return thread;
    }

    // Answers both a start and a resume. The model and the approval policy are constants and do
    // not reflect what the client asked for.
    static QJsonObject withSettings(const QJsonObject &thread)
    {
        return {{QStringLiteral("thread"), thread},
                {QStringLiteral("model"), QStringLiteral("gpt-5-codex")},
                {QStringLiteral("modelProvider"), QStringLiteral("openai")},
                {QStringLiteral("cwd"), thread.value(QLatin1String("cwd"))},
                {QStringLiteral("approvalPolicy"), QStringLiteral("on-request")}};
    }

    // One whole turn: the person's message, the answer streamed in two parts and then finished.
    void playTurn(const QJsonValue &id, const QString &threadID, const QJsonArray &input)
    {
        // Text entries are joined one to a line, so "a" and "b" are answered as two lines. Entries
        // of other types are left out of the answer but still go back in the person's message,
        // which carries the whole input.
        QStringList texts;
        for (const QJsonValue &entry : input) {
            if (entry.toObject().value(QLatin1String("type")) == QLatin1String("text"))
                texts.append(entry.toObject().value(QLatin1String("text")).toString());
        }
        const QString said = texts.join(QLatin1Char('\n'));
        // Items and turns are named uniquely, as Codex names them, across runs too.
        const QString number = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString turnID = QStringLiteral("turn_") + number;
        const auto turn = [&turnID](const QString &status) { return turnObject(turnID, status); };
        const auto status = [&threadID](const QString &type) { return threadStatus(threadID, type); };
        const auto inTurn = [&](QJsonObject params) { return inTurnOf(std::move(params), threadID, turnID); };
        // Sent before any notice, so the client knows the turn's id by the time a notice mentions
        // it.
        reply(id, {{QStringLiteral("turn"), turn(QStringLiteral("inProgress"))}});
        // The thread is changed as a copy and put back below. Its preview is the text of the first
        // turn that had any, and later turns leave it alone.
        QJsonObject thread = threads().value(threadID);
        if (thread.value(QLatin1String("preview")).toString().isEmpty())
            thread.insert(QStringLiteral("preview"), said);
        thread.insert(QStringLiteral("updatedAt"), QDateTime::currentSecsSinceEpoch());
        threads().insert(threadID, thread);

        notify(QStringLiteral("thread/status/changed"), status(QStringLiteral("active")));
        notify(QStringLiteral("turn/started"), {{QStringLiteral("threadId"), threadID}, {QStringLiteral("turn"), turn(QStringLiteral("inProgress"))}});
        const QJsonObject person{{QStringLiteral("type"), QStringLiteral("userMessage")},
                                 {QStringLiteral("id"), QStringLiteral("msg_user_") + number},
                                 {QStringLiteral("content"), input}};
        notify(QStringLiteral("item/started"), inTurn({{QStringLiteral("item"), person}}));
        notify(QStringLiteral("item/completed"), inTurn({{QStringLiteral("item"), person}}));
        // A step's prompt gets the stand-in's work; anything else is echoed, and the first such
        // message of a thread asks for one approval before the answer.
        const FakeAgentWork::Work work = FakeAgentWork::answer(said);
        const QString answer = work.known ? work.answer : QStringLiteral("You said: ") + said;
        // Work on a step's prompt does not mark the thread as asked, so the first ordinary message
        // after it still brings the approval.
        if (work.known || m_state->asked.contains(threadID)) {
            finishTurn(threadID, turnID, number, answer);
            return;
        }
        // Marked before the client answers, so the thread's next turn does not ask again even
        // while this request is open.
        m_state->asked.insert(threadID);
        const QString approvalID = QStringLiteral("approval_") + number;
        // The function runs after playTurn() has returned, so it holds the ids and the answer by
        // value, unlike the helpers above, which refer to local variables. It is stored in this
        // object and goes away with it, which keeps its pointer to the object valid. Until it
        // runs, the turn stays in progress.
        m_approval = {approvalID, [this, threadID, turnID, number, answer](bool accepted) {
                          finishTurn(threadID, turnID, number,
                                     answer + (accepted ? QStringLiteral("\n\nYou allowed npm test: the tests pass.")
                                                        : QStringLiteral("\n\nYou did not allow npm test, so the tests did not run.")));
                      }};
        send({{QStringLiteral("id"), approvalID},
              {QStringLiteral("method"), QStringLiteral("item/commandExecution/requestApproval")},
              {QStringLiteral("params"), inTurn({{QStringLiteral("itemId"), QStringLiteral("cmd_") + number},
                                                 {QStringLiteral("command"), QStringLiteral("npm test")},
                                                 {QStringLiteral("cwd"), thread.value(QLatin1String("cwd"))},
                                                 {QStringLiteral("reason"), QStringLiteral("Run the tests")}})}});
    }

    // The answer streamed in two parts and finished, and the turn with it.
    void finishTurn(const QString &threadID, const QString &turnID, const QString &number, const QString &answer)
    {
        const auto turn = [&turnID](const QString &status) { return turnObject(turnID, status); };
        const auto status = [&threadID](const QString &type) { return threadStatus(threadID, type); };
        const auto inTurn = [&](QJsonObject params) { return inTurnOf(std::move(params), threadID, turnID); };
        const QString answerID = QStringLiteral("msg_agent_") + number;
        QJsonObject agent{{QStringLiteral("type"), QStringLiteral("agentMessage")},
                          {QStringLiteral("id"), answerID},
                          {QStringLiteral("text"), QString()}};
        notify(QStringLiteral("item/started"), inTurn({{QStringLiteral("item"), agent}}));
        // The division rounds down: 13 characters are sent as 6 and 7. Joined, the two parts equal
        // the text of the completed item, and an empty answer still sends two empty parts.
        const qsizetype half = answer.size() / 2;
        for (const QString &delta : {answer.first(half), answer.sliced(half)})
            notify(QStringLiteral("item/agentMessage/delta"), inTurn({{QStringLiteral("itemId"), answerID}, {QStringLiteral("delta"), delta}}));
        agent.insert(QStringLiteral("text"), answer);
        notify(QStringLiteral("item/completed"), inTurn({{QStringLiteral("item"), agent}}));
        // Closes in the reverse of the opening order: the thread became active before the turn
        // started, and the turn completes before the thread is idle.
        notify(QStringLiteral("turn/completed"), {{QStringLiteral("threadId"), threadID}, {QStringLiteral("turn"), turn(QStringLiteral("completed"))}});
        notify(QStringLiteral("thread/status/changed"), status(QStringLiteral("idle")));
    }

    void reply(const QJsonValue &id, const QJsonObject &result)
    {
        send({{QStringLiteral("id"), id}, {QStringLiteral("result"), result}});
    }

    void fail(const QJsonValue &id, const QString &text)
    {
        send({{QStringLiteral("id"), id},
              {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32600}, {QStringLiteral("message"), text}}}});
    }

    void notify(const QString &method, const QJsonObject &params)
    {
        send({{QStringLiteral("method"), method}, {QStringLiteral("params"), params}});
    }

    void send(const QJsonObject &message)
    {
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    QWebSocket *m_socket;
    std::shared_ptr<StandInState> m_state;
    ProjectTrust m_trust;
    // The approval request a turn waits for: its id and what finishes the turn.
    std::pair<QString, std::function<void(bool)>> m_approval;
};

} // namespace

// The log path is read once, here, while the script's path is read only in start().
FakeCodexAppServer::FakeCodexAppServer(QStringList arguments, QObject *parent)
    : QObject(parent)
    , m_arguments(std::move(arguments))
    , m_logPath(qEnvironmentVariable("MIRELO_FAKE_CODEX_LOG"))
{
}

// On failure it says why on standard error and gives false. On success the port is open and
// announced, but connections are handled only once the event loop runs.
bool FakeCodexAppServer::start()
{
    // Logged before the arguments are checked, so a start that fails below still leaves its
    // command line in the log.
    log({{QStringLiteral("argv"), QJsonArray::fromStringList(QCoreApplication::arguments())},
         {QStringLiteral("mcpToken"), qEnvironmentVariable("MIRELO_MCP_TOKEN")}});

    const qsizetype listen = m_arguments.indexOf(QStringLiteral("--listen"));
    const qsizetype auth = m_arguments.indexOf(QStringLiteral("--ws-auth"));
    const qsizetype digest = m_arguments.indexOf(QStringLiteral("--ws-token-sha256"));
    // Beyond the end of the list, value() gives an empty string, so a flag without its value fails
    // the check instead of reading out of range.
    if (listen < 0 || m_arguments.value(listen + 1) != QLatin1String("ws://127.0.0.1:0") || auth < 0
        || m_arguments.value(auth + 1) != QLatin1String("capability-token") || digest < 0
        || m_arguments.value(digest + 1).size() != 64) {
        std::fprintf(stderr, "codex app-server: expected --listen ws://127.0.0.1:0 --ws-auth capability-token "
                             "--ws-token-sha256 <64 hexadecimal digits>\n");
        return false;
    }
    // admit() compares this with lower-case hexadecimal digits, so a digest in capitals matches no
    // token.
    m_tokenDigest = m_arguments.value(digest + 1);

    const QString scriptPath = qEnvironmentVariable("MIRELO_FAKE_CODEX_SCRIPT");
    QFile scriptFile(scriptPath);
    if (!scriptPath.isEmpty()) {
        if (!scriptFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "codex app-server: cannot read the script %s\n", qPrintable(scriptPath));
            return false;
        }
        const QJsonDocument script = QJsonDocument::fromJson(scriptFile.readAll());
        if (!script.isObject()) {
            std::fprintf(stderr, "codex app-server: the script %s is no JSON object\n", qPrintable(scriptPath));
            return false;
        }
        m_script = script.object();
        // A flag of its own is needed because an empty object is a script too: its connections get
        // a Dialogue that has no steps and refuses every request but "initialize".
        m_scripted = true;
    }

    // This server does not listen itself. It takes over the sockets that admit() lets through and
    // reports each one here once its handshake is done.
    m_webSockets = new QWebSocketServer(QStringLiteral("fake codex"), QWebSocketServer::NonSecureMode, this);
    connect(m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = m_webSockets->nextPendingConnection())
            play(socket);
    });
    m_listener = new QTcpServer(this);
    connect(m_listener, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_listener->nextPendingConnection())
            admit(socket);
    });
    // Port 0 lets the system choose a free port, so several fakes can run side by side.
    if (!m_listener->listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "codex app-server: cannot listen: %s\n", qPrintable(m_listener->errorString()));
        return false;
    }
    // Carries the port the system chose, so it has to come after listen(). Output to a pipe is
    // buffered, and without the flush a reader could wait for this line in vain.
    std::printf("codex app-server listening on ws://127.0.0.1:%u\n", unsigned(m_listener->serverPort()));
    std::fflush(stdout);
    return true;
}

void FakeCodexAppServer::admit(QTcpSocket *socket)
{
    // Deletes a socket that is refused or that drops out before it is admitted. The handle is kept
    // because an admitted socket has to lose this connection again.
    const auto dropped = connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The head is checked before the WebSocket server sees it, so refusals are plain HTTP answers.
    const auto check = std::make_shared<QMetaObject::Connection>();
    *check = connect(socket, &QTcpSocket::readyRead, this, [this, socket, check, dropped] {
        // Peeking leaves the bytes in the socket, so the WebSocket server can still read the whole
        // handshake.
        const QByteArray seen = socket->peek(maxHeadBytes);
        const qsizetype end = seen.indexOf("\r\n\r\n");
        // A head can arrive in pieces; this waits for the next one until the empty line is there
        // or the limit is reached.
        if (end < 0 && seen.size() < maxHeadBytes)
            return;
        // The head is judged once. Later data is WebSocket traffic and must not be taken for
        // another head.
        disconnect(*check);
        // When the limit was reached without an empty line, end is -1 and the head comes out
        // empty, so it holds no token and gets a 401.
        const QByteArray head = seen.left(end);
        const QByteArray authorization = headerValue(head, "Authorization");
        const QByteArray token = authorization.startsWith("Bearer ") ? authorization.mid(7) : QByteArray();
        int status = 0;
        // Only the token's digest is known here, so the token received is hashed before the
        // comparison. A missing header or another scheme than Bearer leaves the token empty. The
        // token is judged before the origin, so a request that fails both gets a 401.
        if (token.isEmpty()
            || QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex() != m_tokenDigest.toLatin1())
            status = 401;
        else if (hasHeader(head, "Origin"))
            status = 403;
        if (status != 0) {
            log({{QStringLiteral("refused"), status}});
            socket->write(status == 401 ? "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                        : "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            // Closes once the answer is written out, and the disconnection then deletes the
            // socket.
            socket->disconnectFromHost();
            return;
        }
        // The WebSocket server owns the socket from here.
        disconnect(dropped);
        m_webSockets->handleConnection(socket);
    });
}

void FakeCodexAppServer::play(QWebSocket *socket)
{
    // The app-server's threads are shared by all its connections.
    static const auto state = std::make_shared<StandInState>();
    if (!m_scripted) {
        // No pointer is kept, as the socket owns the object. Each connection reads the overrides
        // anew, and a folder trusted on an earlier one is found through the configuration file.
        new StandIn(socket, state, ProjectTrust(m_arguments));
        return;
    }
    new Dialogue(socket, m_script, [this](const QJsonObject &entry) { log(entry); });
}

// Appends one compact JSON object per line and closes the file on return, so entries can be read
// while the fake is still running.
void FakeCodexAppServer::log(const QJsonObject &entry) const
{
    if (m_logPath.isEmpty())
        return;
    QFile file(m_logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

// Needs an existing QCoreApplication, whose arguments start() logs and whose event loop runs here.
// The server lives in this function, so it lasts as long as the loop. Gives 2 if the start fails,
// otherwise the loop's exit code.
int runFakeCodexAppServer(const QStringList &arguments)
{
    FakeCodexAppServer server(arguments);
    if (!server.start())
        return 2;
    return QCoreApplication::exec();
}

#include "support/moc_FakeCodexAppServer.cpp"
