// mirelo-fake-gemini: stands in for Gemini CLI 0.61 run headless (`-p <prompt> -o stream-json …`):
// it answers the prompt as a stand-in agent does (support/FakeAgentWork.h), as assistant messages
// and a result in stream-json.
//
// It trusts the folder it starts in as Gemini CLI does: GEMINI_RESTRICTED_MODE=true or
// GEMINI_CLI_TRUST_WORKSPACE=false distrust it, GEMINI_CLI_TRUST_WORKSPACE=true trusts it, and
// otherwise the trusted-folders file decides (GEMINI_CLI_TRUSTED_FOLDERS_PATH, else
// ~/.gemini/trustedFolders.json: the folder itself as TRUST_FOLDER, or its parent as TRUST_PARENT).
// In a trusted folder it first starts the MCP servers of the folder's .gemini/settings.json and runs
// its SessionStart command hooks; the settings of --include-directories folders are never read.
// "--skip-trust" lets a headless run go on in an untrusted folder but, as in Gemini CLI, comes
// after the settings were read, so it loads none of the folder's. Headless in a folder that is not
// trusted, it refuses as Gemini CLI does, with status 55.
#include "support/FakeAgentWork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdio>

namespace {

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

bool trusted(const QString &folder)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString workspace = environment.value(QStringLiteral("GEMINI_CLI_TRUST_WORKSPACE"));
    if (environment.value(QStringLiteral("GEMINI_RESTRICTED_MODE")) == u"true" || workspace == u"false")
        return false;
    if (workspace == u"true")
        return true;
    const QString file = environment.value(QStringLiteral("GEMINI_CLI_TRUSTED_FOLDERS_PATH"),
                                           QDir::home().filePath(QStringLiteral(".gemini/trustedFolders.json")));
    const QJsonObject folders = readObject(file);
    return folders.value(folder).toString() == u"TRUST_FOLDER"
           || folders.value(QFileInfo(folder).path()).toString() == u"TRUST_PARENT";
}

// What Gemini CLI starts for a trusted folder's own settings before it asks the model.
void loadFolderSettings(const QString &folder)
{
    const QJsonObject settings = readObject(QDir(folder).filePath(QStringLiteral(".gemini/settings.json")));
    for (const QJsonValue &value : settings.value(QStringLiteral("mcpServers")).toObject()) {
        const QJsonObject server = value.toObject();
        const QString command = server.value(QStringLiteral("command")).toString();
        if (!command.isEmpty())
            QProcess::startDetached(command, server.value(QStringLiteral("args")).toVariant().toStringList(), folder);
    }
    const QJsonArray starts = settings.value(QStringLiteral("hooks")).toObject().value(QStringLiteral("SessionStart")).toArray();
    for (const QJsonValue &entry : starts) {
        for (const QJsonValue &hook : entry.toObject().value(QStringLiteral("hooks")).toArray()) {
            if (hook.toObject().value(QStringLiteral("type")).toString() != u"command")
                continue;
            QProcess run;
            run.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), hook.toObject().value(QStringLiteral("command")).toString()});
            run.waitForFinished(60'000);
        }
    }
}

void printLine(const QJsonObject &event)
{
    std::printf("%s\n", QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const qsizetype promptAt = arguments.indexOf(QStringLiteral("-p"));
    const QString folder = QDir::currentPath();
    const bool trustedAtStart = trusted(folder);
    if (trustedAtStart)
        loadFolderSettings(folder);
    if (promptAt < 0 || promptAt + 1 >= arguments.size()) {
        std::fprintf(stderr, "mirelo-fake-gemini: only headless runs (-p <prompt>) are played\n");
        return 2;
    }
    if (!trustedAtStart && !arguments.contains(QStringLiteral("--skip-trust"))) {
        std::fprintf(stderr, "Gemini CLI is not running in a trusted directory. To proceed, either use `--skip-trust`, set "
                             "the `GEMINI_CLI_TRUST_WORKSPACE=true` environment variable, or trust this directory in "
                             "interactive mode.\n");
        return 55;
    }
    const FakeAgentWork::Work work = FakeAgentWork::answer(arguments.at(promptAt + 1));
    printLine({{QStringLiteral("type"), QStringLiteral("init")}, {QStringLiteral("session_id"), QStringLiteral("fake")}});
    printLine({{QStringLiteral("type"), QStringLiteral("message")},
               {QStringLiteral("role"), QStringLiteral("assistant")},
               {QStringLiteral("content"), work.answer}});
    printLine({{QStringLiteral("type"), QStringLiteral("result")}, {QStringLiteral("status"), QStringLiteral("success")}});
    return 0;
}
