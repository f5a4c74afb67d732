// Stands in for `claude -p --input-format stream-json --output-format stream-json`: it reads one
// JSON user message a line from its standard input (the driver's named pipe) and prints stream-json
// lines on standard output, as a test scripts them. Permission requests go to the hook receiver
// named by "--settings", with the token taken from the environment as Claude Code takes it.
//
// The script is the JSON file named by MIRELO_FAKE_CLAUDE_SCRIPT:
//   "record":     a folder that receives arguments.json, environment.json, folder.txt (the working
//                 folder) and input.jsonl
//   "start":      actions before the first input line
//   "turns":      one list of actions per input line, in order
//   "echo":       answer every input line past the turns with its text and a successful result
//   "gate":       a file whose appearance the fake waits for before it reads any input
//   "spawn":      a file that receives the process id of a child left running in the group
//   "ignoreTerm": SIGTERM does not end it
//   "holdAtEnd":  it keeps running after its input ends
// An action is {"print": line}, {"permission": {"tool_name": ..., "tool_input": {...}}}, which
// prints the decision as an assistant message, {"bash": command}, which runs the command as Claude
// Code's Bash tool would and prints its output (or the refusal) as an assistant message, or
// {"exit": status}. In its sandbox, as Claude Code's does, a command sees /dev/null mounted over
// each protected dotfile that is missing from its folder and the folders of --add-dir, which git
// refuses to add; where no user namespace can be made, the empty read-only file that older
// versions leave behind stands there instead. Like Claude Code, it runs a command without asking only when the Bash tool is
// offered and the settings keep commands in an enabled sandbox that allows them
// ("autoAllowBashIfSandboxed"); otherwise it would have to ask, and with "--permission-prompts none"
// there is no one to ask.
// Without a script it is the demo's stand-in: it echoes, so a driver can be tried by hand, asks for
// one approval (running `npm test`) at the first message, works on a step's prompt as
// support/FakeAgentWork.h says, and answers a one-shot prompt (-p <prompt>) the same way. Like
// Claude Code, it refuses a command line whose stream modes do not fit together or whose session
// identifier is no UUID.
// Like Claude Code 2.1, whatever the mode, it first runs the SessionStart hooks of the settings of
// the folder it starts in (.claude/settings.json, and .claude/settings.local.json), unless
// "--setting-sources" leaves out "project" (and "local") or "--restricted" ignores every settings
// file; the settings of --add-dir folders are not read, as Claude Code reads none of them.
// Run without a script and without -p, as Mirelo runs Claude Code in its embedded terminal, it
// talks to the person at the terminal instead: it names its window, prompts with "> ", answers
// every line, asks the hook receiver to allow a command after the first line, and asks again for
// the line "ask", as Claude Code asks before it runs one.
#include "support/FakeAgentWork.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <iostream>

namespace {

QStringList arguments;
QJsonObject script;
// Run without a script, as the demo's stand-in: it asks for one approval by itself.
bool standIn = false;
int decisions = 0;

// Claude Code's message and tool ids are unique across its runs, a resumed session's too: each
// process numbers its own under a tag of its own.
QString newId(QStringView kind, int number)
{
    static const QString run = QUuid::createUuid().toString(QUuid::Id128).first(12);
    return QStringLiteral("%1_%2_%3").arg(kind, run).arg(number);
}

void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    if (file.open(mode))
        file.write(bytes);
}

void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString valueOf(const QString &flag)
{
    const qsizetype index = arguments.indexOf(flag);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

QString settingsValue()
{
    return valueOf(QStringLiteral("--settings"));
}

// "Bearer $NAME" or "Bearer ${NAME}" for each variable the hook allows.
QString expanded(QString value, const QJsonArray &allowed)
{
    for (const QJsonValue &name : allowed) {
        const QString variable = name.toString();
        const QString content = qEnvironmentVariable(variable.toUtf8().constData());
        value.replace(QStringLiteral("${") + variable + QLatin1Char('}'), content);
        value.replace(QLatin1Char('$') + variable, content);
    }
    return value;
}

// Posts the request to the PermissionRequest hook and gives the decision's "behavior", or
// "none" when the answer holds no decision.
QString askPermission(QJsonObject request)
{
    const QJsonObject hook = QJsonDocument::fromJson(settingsValue().toUtf8())
                                 .object().value(QStringLiteral("hooks")).toObject()
                                 .value(QStringLiteral("PermissionRequest")).toArray().first().toObject()
                                 .value(QStringLiteral("hooks")).toArray().first().toObject();
    const QUrl url(hook.value(QStringLiteral("url")).toString());
    if (!url.isValid())
        return QStringLiteral("no hook");
    QByteArray head = "POST " + url.path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(url.port())
                      + "\r\nContent-Type: application/json\r\nConnection: close\r\n";
    const QJsonObject headers = hook.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        head += it.key().toUtf8() + ": "
                + expanded(it.value().toString(), hook.value(QStringLiteral("allowedEnvVars")).toArray()).toUtf8() + "\r\n";
    request.insert(QStringLiteral("hook_event_name"), QStringLiteral("PermissionRequest"));
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    const QByteArray bytes = head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;

    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(url.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return QStringLiteral("unreachable");
    }
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t written = ::write(descriptor, bytes.constData() + sent, size_t(bytes.size() - sent));
        if (written <= 0)
            break;
        sent += written;
    }
    QByteArray answer;
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        answer.append(buffer, got);
    ::close(descriptor);
    const QByteArray answerBody = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    const QJsonValue behavior = QJsonDocument::fromJson(answerBody)
                                    .object().value(QStringLiteral("hookSpecificOutput")).toObject()
                                    .value(QStringLiteral("decision")).toObject().value(QStringLiteral("behavior"));
    return behavior.isString() ? behavior.toString() : QStringLiteral("none");
}

void printAgentText(const QString &id, const QString &text)
{
    const QJsonObject event{
        {QStringLiteral("type"), QStringLiteral("assistant")},
        {QStringLiteral("message"),
         QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("content"),
                      QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                             {QStringLiteral("text"), text}}}}}},
    };
    printLine(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

// Empty read-only files where the sandbox's protected names are missing; their paths.
QStringList placeSandboxPlaceholders()
{
    static const QStringList names{
        QStringLiteral(".bashrc"),   QStringLiteral(".bash_profile"), QStringLiteral(".gitconfig"), QStringLiteral(".gitmodules"),
        QStringLiteral(".profile"),  QStringLiteral(".ripgreprc"),    QStringLiteral(".zprofile"),  QStringLiteral(".zshrc"),
        QStringLiteral(".mcp.json"), QStringLiteral(".vscode"),       QStringLiteral(".idea"),
    };
    QStringList folders{QDir::currentPath()};
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1StringView("--add-dir"))
            folders.append(arguments.at(i + 1));
    }
    QStringList placed;
    for (const QString &folder : folders) {
        for (const QString &name : names) {
            QFile file(QDir(folder).filePath(name));
            if (QFileInfo::exists(file.fileName()) || !file.open(QIODevice::WriteOnly))
                continue;
            file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            placed.append(file.fileName());
        }
    }
    return placed;
}

bool canMount()
{
    static const bool works = std::system("unshare -rm true >/dev/null 2>&1") == 0;
    return works;
}

QByteArray shellQuoted(const QString &text)
{
    return "'" + QFile::encodeName(text).replace("'", "'\\''") + "'";
}

// What the Bash tool answers for `command`.
QString bash(const QString &command)
{
    if (!valueOf(QStringLiteral("--tools")).split(QLatin1Char(',')).contains(QStringLiteral("Bash")))
        return QStringLiteral("Error: No such tool available: Bash");
    const QJsonObject sandbox = QJsonDocument::fromJson(settingsValue().toUtf8())
                                    .object().value(QStringLiteral("sandbox")).toObject();
    const bool allowed = sandbox.value(QStringLiteral("enabled")).toBool()
                         && sandbox.value(QStringLiteral("autoAllowBashIfSandboxed")).toBool();
    if (!allowed) {
        if (valueOf(QStringLiteral("--permission-prompts")) == QLatin1StringView("none"))
            return QStringLiteral("Error: This command requires approval, and this session has no approval surface.");
        const QString behavior = askPermission(QJsonObject{
            {QStringLiteral("tool_name"), QStringLiteral("Bash")},
            {QStringLiteral("tool_input"), QJsonObject{{QStringLiteral("command"), command}}},
        });
        if (behavior != u"allow")
            return QStringLiteral("Error: The user did not allow the command.");
    }
    const QStringList placed = allowed ? placeSandboxPlaceholders() : QStringList();
    QByteArray line = QFile::encodeName(command);
    const bool mounted = !placed.isEmpty() && canMount();
    if (mounted) {
        qputenv("MIRELO_FAKE_SANDBOXED", line);
        line = R"(unshare -rm sh -c 'for p do mount --bind /dev/null "$p" || exit 125; done; exec sh -c "$MIRELO_FAKE_SANDBOXED"' sh)";
        for (const QString &path : placed)
            line += ' ' + shellQuoted(path);
    }
    FILE *child = ::popen(line.constData(), "r");
    if (!child)
        return QStringLiteral("Error: the command could not start.");
    QByteArray output;
    char buffer[4096];
    for (size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
        output.append(buffer, qsizetype(got));
    ::pclose(child);
    if (mounted) {
        for (const QString &path : placed)
            QFile::remove(path);
    }
    return QString::fromUtf8(output);
}

void run(const QJsonArray &actions)
{
    for (const QJsonValue &value : actions) {
        const QJsonObject action = value.toObject();
        if (action.contains(QStringLiteral("print"))) {
            printLine(action.value(QStringLiteral("print")).toString().toUtf8());
        } else if (action.contains(QStringLiteral("permission"))) {
            const QString behavior = askPermission(action.value(QStringLiteral("permission")).toObject());
            const QJsonObject event{
                {QStringLiteral("type"), QStringLiteral("assistant")},
                {QStringLiteral("message"),
                 QJsonObject{{QStringLiteral("id"), newId(u"decision", ++decisions)},
                             {QStringLiteral("content"),
                              QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                     {QStringLiteral("text"), behavior}}}}}},
            };
            printLine(QJsonDocument(event).toJson(QJsonDocument::Compact));
        } else if (action.contains(QStringLiteral("bash"))) {
            printAgentText(newId(u"bash", ++decisions), bash(action.value(QStringLiteral("bash")).toString()));
        } else if (action.contains(QStringLiteral("exit"))) {
            std::exit(action.value(QStringLiteral("exit")).toInt());
        }
    }
}

// Whether the person can be asked: the settings name a PermissionRequest hook and prompts are on.
bool canAsk()
{
    const QJsonArray hooks = QJsonDocument::fromJson(settingsValue().toUtf8())
                                 .object().value(QStringLiteral("hooks")).toObject()
                                 .value(QStringLiteral("PermissionRequest")).toArray();
    return !hooks.isEmpty() && valueOf(QStringLiteral("--permission-prompts")) != QLatin1StringView("none");
}

// The one approval a session asks for by itself, at its first turn: a test run through Bash.
QString askOnce()
{
    static bool asked = false;
    if (asked || !standIn || !canAsk())
        return {};
    asked = true;
    const QString behavior = askPermission(QJsonObject{
        {QStringLiteral("tool_name"), QStringLiteral("Bash")},
        {QStringLiteral("tool_input"), QJsonObject{{QStringLiteral("command"), QStringLiteral("npm test")},
                                                   {QStringLiteral("description"), QStringLiteral("Run the tests")}}},
    });
    return behavior == u"allow" ? QStringLiteral("\n\nYou allowed npm test: the tests pass.")
                                : QStringLiteral("\n\nYou did not allow npm test, so the tests did not run.");
}

void printWork(const FakeAgentWork::Work &work);

void echo(const QByteArray &line)
{
    static int turn = 0;
    QString text = QJsonDocument::fromJson(line)
                       .object().value(QStringLiteral("message")).toObject()
                       .value(QStringLiteral("content")).toString();
    // Without a script, a step's prompt gets the stand-in's work; anything else is echoed.
    if (const FakeAgentWork::Work work = standIn ? FakeAgentWork::answer(text) : FakeAgentWork::Work{{}, {}, false}; work.known) {
        printWork(work);
        return;
    }
    text += askOnce();
    const QJsonObject event{
        {QStringLiteral("type"), QStringLiteral("assistant")},
        {QStringLiteral("message"),
         QJsonObject{{QStringLiteral("id"), newId(u"msg", ++turn)},
                     {QStringLiteral("content"),
                      QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                             {QStringLiteral("text"), QStringLiteral("You said: ") + text}}}}}},
    };
    printLine(QJsonDocument(event).toJson(QJsonDocument::Compact));
    printLine(R"({"type":"result","subtype":"success","is_error":false,"result":"done"})");
}

void record(const QString &folder)
{
    if (folder.isEmpty())
        return;
    writeFile(folder + QStringLiteral("/arguments.json"), QJsonDocument(QJsonArray::fromStringList(arguments)).toJson());
    QJsonObject environment;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &name : own.keys())
        environment.insert(name, own.value(name));
    writeFile(folder + QStringLiteral("/environment.json"), QJsonDocument(environment).toJson());
    writeFile(folder + QStringLiteral("/folder.txt"), QFile::encodeName(QDir::currentPath()));
}

void spawnChild(const QString &pidFile)
{
    if (pidFile.isEmpty())
        return;
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGTERM, SIG_DFL);
        for (;;)
            ::pause();
    }
    // Renamed into place, so a reader never sees the file before the number is in it.
    const QString partial = pidFile + QStringLiteral(".part");
    writeFile(partial, QByteArray::number(child));
    ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(pidFile).constData());
}

// The complaint Claude Code would make about the command line, or an empty text.
QByteArray commandLineProblem()
{
    const bool print = arguments.contains(QStringLiteral("-p")) || arguments.contains(QStringLiteral("--print"));
    const bool streamOut = valueOf(QStringLiteral("--output-format")) == QLatin1StringView("stream-json");
    if (valueOf(QStringLiteral("--input-format")) == QLatin1StringView("stream-json") && !streamOut)
        return "Error: --input-format=stream-json requires output-format=stream-json.";
    if (print && streamOut && !arguments.contains(QStringLiteral("--verbose")))
        return "Error: When using --print, --output-format=stream-json requires --verbose";
    if (arguments.contains(QStringLiteral("--session-id"))
        && QUuid::fromString(valueOf(QStringLiteral("--session-id"))).isNull())
        return "Error: Invalid session ID. Must be a valid UUID.";
    return {};
}

void waitForGate(const QString &gate)
{
    while (!gate.isEmpty() && !QFile::exists(gate))
        ::usleep(10'000);
}

// A one-shot prompt (-p with the prompt as its value) without a script: the work of a stand-in agent,
// each git command as a Bash tool use, then the answer as the result.
int answerOnce(const QString &prompt)
{
    printWork(FakeAgentWork::answer(prompt));
    return 0;
}

// The work's git commands as Bash tool uses, its answer as the agent's text and as the result.
void printWork(const FakeAgentWork::Work &work)
{
    static int call = 0;
    for (const QString &command : work.commands) {
        const QJsonObject use{{QStringLiteral("type"), QStringLiteral("tool_use")},
                              {QStringLiteral("id"), newId(u"toolu", ++call)},
                              {QStringLiteral("name"), QStringLiteral("Bash")},
                              {QStringLiteral("input"), QJsonObject{{QStringLiteral("command"), command.mid(2)}}}};
        const QJsonObject event{{QStringLiteral("type"), QStringLiteral("assistant")},
                                {QStringLiteral("message"), QJsonObject{{QStringLiteral("id"), newId(u"work", call)},
                                                                        {QStringLiteral("content"), QJsonArray{use}}}}};
        printLine(QJsonDocument(event).toJson(QJsonDocument::Compact));
    }
    printAgentText(newId(u"answer", ++call), work.answer);
    const QJsonObject result{{QStringLiteral("type"), QStringLiteral("result")},
                             {QStringLiteral("subtype"), QStringLiteral("success")},
                             {QStringLiteral("is_error"), false},
                             {QStringLiteral("result"), work.answer}};
    printLine(QJsonDocument(result).toJson(QJsonDocument::Compact));
}

// The conversation at the terminal: a line in, an answer out, until the input ends.
int talk()
{
    std::fputs("\x1b]0;Fake Claude Code\x07", stdout);
    std::printf("Fake Claude Code in %s\n", qPrintable(QDir::currentPath()));
    std::fputs("Type a message and press Return; \"ask\" asks to run a command.\n\n> ", stdout);
    std::fflush(stdout);
    std::string line;
    bool asked = false;
    while (std::getline(std::cin, line)) {
        const QString text = QString::fromStdString(line).trimmed();
        // The first message is followed by the one approval the session asks for by itself.
        if (text == u"ask" || (!text.isEmpty() && !asked)) {
            if (text != u"ask")
                std::printf("You said: %s\n", qPrintable(text));
            asked = true;
            const QJsonObject request{{QStringLiteral("tool_name"), QStringLiteral("Bash")},
                                      {QStringLiteral("tool_input"), QJsonObject{{QStringLiteral("command"), QStringLiteral("make test")}}}};
            std::printf("Claude wants to run: make test\n");
            std::fflush(stdout);
            std::printf("The answer: %s\n", qPrintable(askPermission(request)));
        } else if (!text.isEmpty()) {
            std::printf("You said: %s\n", qPrintable(text));
        }
        std::fputs("\n> ", stdout);
        std::fflush(stdout);
    }
    return 0;
}

// The hooks of `event` in the folder's own settings, each run as Claude Code runs a command hook.
void runFolderHooks(const QString &event)
{
    if (arguments.contains(QStringLiteral("--restricted")))
        return;
    const bool limited = arguments.contains(QStringLiteral("--setting-sources"));
    const QStringList sources = valueOf(QStringLiteral("--setting-sources")).split(QLatin1Char(','));
    const std::pair<const char *, const char *> files[] = {{".claude/settings.json", "project"},
                                                           {".claude/settings.local.json", "local"}};
    for (const auto &[file, source] : files) {
        if (limited && !sources.contains(QLatin1StringView(source)))
            continue;
        QFile settings(QString::fromLatin1(file));
        if (!settings.open(QIODevice::ReadOnly))
            continue;
        const QJsonArray entries = QJsonDocument::fromJson(settings.readAll()).object().value(QStringLiteral("hooks"))
                                       .toObject().value(event).toArray();
        for (const QJsonValue &entry : entries) {
            for (const QJsonValue &hook : entry.toObject().value(QStringLiteral("hooks")).toArray()) {
                if (hook.toObject().value(QStringLiteral("type")).toString() != u"command")
                    continue;
                // Claude Code keeps a hook's output for itself and gives it a minute.
                QProcess run;
                run.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), hook.toObject().value(QStringLiteral("command")).toString()});
                run.waitForFinished(60'000);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString scriptPath = qEnvironmentVariable("MIRELO_FAKE_CLAUDE_SCRIPT");
    const bool print = arguments.contains(QStringLiteral("-p")) || arguments.contains(QStringLiteral("--print"));
    runFolderHooks(QStringLiteral("SessionStart"));
    if (scriptPath.isEmpty() && !print)
        return talk();
    if (const QString prompt = valueOf(QStringLiteral("-p")); scriptPath.isEmpty() && !prompt.isEmpty()
                                                              && !prompt.startsWith(QLatin1StringView("--")))
        return answerOnce(prompt);
    if (scriptPath.isEmpty()) {
        standIn = true;
        script.insert(QStringLiteral("echo"), true);
    } else {
        QFile file(scriptPath);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        script = QJsonDocument::fromJson(file.readAll()).object();
    }
    const QString recordFolder = script.value(QStringLiteral("record")).toString();
    record(recordFolder);
    if (const QByteArray problem = commandLineProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.constData());
        return 1;
    }
    spawnChild(script.value(QStringLiteral("spawn")).toString());
    if (script.value(QStringLiteral("ignoreTerm")).toBool())
        std::signal(SIGTERM, SIG_IGN);

    run(script.value(QStringLiteral("start")).toArray());
    waitForGate(script.value(QStringLiteral("gate")).toString());
    const QJsonArray turns = script.value(QStringLiteral("turns")).toArray();
    std::string line;
    for (qsizetype turn = 0; std::getline(std::cin, line); ++turn) {
        const QByteArray bytes = QByteArray::fromStdString(line);
        if (!recordFolder.isEmpty())
            writeFile(recordFolder + QStringLiteral("/input.jsonl"), bytes + '\n', QIODevice::Append);
        if (turn < turns.size())
            run(turns.at(turn).toArray());
        else if (script.value(QStringLiteral("echo")).toBool())
            echo(bytes);
    }
    if (script.value(QStringLiteral("holdAtEnd")).toBool()) {
        for (;;)
            ::pause();
    }
    return 0;
}
