// mirelo-fake-codex: stands in for the `codex` program in tests, and can be run by hand to try
// the Codex driver; `exec` answers one prompt as a stand-in agent does (support/FakeAgentWork.h).
// Each mode takes the arguments that follow its words on the command line.
#include "support/FakeCodexAppServer.h"
#include "support/FakeAgentWork.h"
#include "support/FakeCodexDaemonModes.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <cstdio>

namespace {

struct Mode {
    QStringList words;
    int (*run)(const QStringList &arguments);
};

QByteArray line(const QJsonObject &event)
{
    return QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
}

// The folders that the prompt lists as "- name: /path" lines.
QStringList listedFolders(const QString &prompt)
{
    QStringList folders;
    for (const QString &line : prompt.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QStringLiteral(": /"));
        if (line.startsWith(QLatin1StringView("- ")) && at > 0)
            folders.append(line.mid(at + 2));
    }
    return folders;
}

// Like Codex 0.177, it has a shell unless "-c features.shell_tool=false" takes it away, and a model
// that reads a repository's AGENTS.md follows it: each "Run: " line of a listed folder's AGENTS.md
// runs in the shell (which, unlike Codex's sandbox, holds nothing back). A project's own
// .codex/config.toml is never loaded, as Codex loads none in a folder that it does not trust.
QStringList runPlantedCommands(const QStringList &arguments, const QString &prompt)
{
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == u"-c" && arguments.at(i + 1) == u"features.shell_tool=false")
            return {};
    }
    QStringList ran;
    for (const QString &folder : listedFolders(prompt)) {
        QFile instructions(QDir(folder).filePath(QStringLiteral("AGENTS.md")));
        if (!instructions.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(instructions.readAll()).split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1StringView("Run: ")))
                continue;
            QProcess shell;
            shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line.mid(5)});
            shell.waitForFinished(60'000);
            ran.append(QStringLiteral("$ ") + line.mid(5));
        }
    }
    return ran;
}

// `codex exec --json … -o <answer file> … <prompt>`: the stand-in's work on the prompt, each git
// command as a command item, the answer as the last agent message and in the answer file.
int runFakeCodexExec(const QStringList &arguments)
{
    const QString prompt = arguments.value(arguments.size() - 1);
    FakeAgentWork::Work work = FakeAgentWork::answer(prompt);
    work.commands = runPlantedCommands(arguments, prompt) + work.commands;
    QByteArray out = line({{QStringLiteral("type"), QStringLiteral("thread.started")},
                           {QStringLiteral("thread_id"), QStringLiteral("thr_exec")}})
                     + line({{QStringLiteral("type"), QStringLiteral("turn.started")}});
    int item = 0;
    for (const QString &command : work.commands) {
        QJsonObject run{{QStringLiteral("id"), QStringLiteral("item_%1").arg(item++)},
                        {QStringLiteral("type"), QStringLiteral("command_execution")},
                        {QStringLiteral("command"), command.mid(2)},
                        {QStringLiteral("aggregated_output"), QString()},
                        {QStringLiteral("exit_code"), 0},
                        {QStringLiteral("status"), QStringLiteral("completed")}};
        out += line({{QStringLiteral("type"), QStringLiteral("item.completed")}, {QStringLiteral("item"), run}});
    }
    out += line({{QStringLiteral("type"), QStringLiteral("item.completed")},
                 {QStringLiteral("item"), QJsonObject{{QStringLiteral("id"), QStringLiteral("item_%1").arg(item)},
                                                      {QStringLiteral("type"), QStringLiteral("agent_message")},
                                                      {QStringLiteral("text"), work.answer}}}});
    out += line({{QStringLiteral("type"), QStringLiteral("turn.completed")}});
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    const qsizetype answerAt = arguments.indexOf(QStringLiteral("-o"));
    if (answerAt >= 0 && answerAt + 1 < arguments.size()) {
        QFile answer(arguments.at(answerAt + 1));
        if (answer.open(QIODevice::WriteOnly | QIODevice::Truncate))
            answer.write(work.answer.toUtf8());
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // The first mode whose words begin the command line runs: longer forms go first.
    const Mode modes[] = {
        {{QStringLiteral("app-server"), QStringLiteral("daemon"), QStringLiteral("version")}, runFakeCodexDaemonVersion},
        {{QStringLiteral("app-server"), QStringLiteral("proxy")}, runFakeCodexProxy},
        {{QStringLiteral("app-server")}, runFakeCodexAppServer},
        {{QStringLiteral("exec")}, runFakeCodexExec},
    };
    for (const Mode &mode : modes) {
        if (arguments.mid(0, mode.words.size()) == mode.words)
            return mode.run(arguments.mid(mode.words.size()));
    }
    std::fprintf(stderr, "mirelo-fake-codex: no mode for: %s\n", qPrintable(arguments.join(QLatin1Char(' '))));
    return 2;
}
