#include "agents/conformance/RealAgents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// The API keys are made up: the model on loopback takes any.
constexpr auto apiKey = "sk-loopback-0123456789abcdef0123456789";

// Where npm puts each program, below the tools' folder.
QString programPath(AgentKind kind)
{
    if (kind == AgentKind::opencode)
        return QStringLiteral("opencode-linux-x64/bin/opencode");
    return QStringLiteral(".bin/") + agentKindRawValue(kind);
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        ADD_FAILURE() << "Could not write " << path.toStdString();
}

} // namespace

namespace RealAgents {

std::optional<QString> program(AgentKind kind)
{
    const QString path = QDir(QStringLiteral(MIRELO_AGENT_PROGRAMS)).filePath(programPath(kind));
    const QFileInfo info(path);
    if (!info.isExecutable())
        return std::nullopt;
    return info.absoluteFilePath();
}

QString missingSentence()
{
    return QStringLiteral("The real agent programs are not installed (scripts/setup-test-tools.sh installs them from the "
                          "npm registry where it can reach it), so this conformance test skips.");
}

} // namespace RealAgents

RealAgentWorld::RealAgentWorld()
    : m_home(QFile::decodeName(qgetenv("HOME")))
{
    QString error;
    if (!outside.listenOn(0, &error))
        ADD_FAILURE() << "The trap for other addresses cannot listen: " << error.toStdString();
    outside.setFallback([](const HttpRequest &) {
        HttpResponse refused;
        refused.status = 403;
        refused.closeAfterAnswer = true;
        return refused;
    });
    // Codex fetches its tips from GitHub whatever its settings say: beside an approval, and now and then
    // while a turn answers.
    tolerateRefusedFetch("raw.githubusercontent.com");

    const QByteArray modelUrl = model.url().toString().toUtf8();
    const QByteArray trapUrl = outside.url().toString().toUtf8();
    // The login shell that Mirelo starts every agent through reads this, as a person's would.
    QByteArray profile = "export ANTHROPIC_BASE_URL=" + modelUrl + "\nexport ANTHROPIC_API_KEY=" + apiKey +
                         "\nexport GOOGLE_GEMINI_BASE_URL=" + modelUrl + "\nexport GEMINI_API_KEY=" + apiKey +
                         "\nexport LOOPBACK_API_KEY=" + apiKey + "\n";
    for (const char *name : {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"})
        profile += "export " + QByteArray(name) + "=" + trapUrl + "\n";
    // opencode looks packages up in the npm registry as it starts: here it finds the model server, which
    // has none.
    profile += "export NPM_CONFIG_REGISTRY=" + modelUrl + "/npm-registry/ npm_config_registry=" + modelUrl + "/npm-registry/\n";
    profile += "export NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost\n"
               // Updaters, telemetry, downloads of models lists and plugins: all off.
               "export DISABLE_AUTOUPDATER=1 DISABLE_TELEMETRY=1 DISABLE_ERROR_REPORTING=1 "
               "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1\n"
               "export OPENCODE_DISABLE_AUTOUPDATE=1 OPENCODE_DISABLE_MODELS_FETCH=1 OPENCODE_DISABLE_DEFAULT_PLUGINS=1 "
               "OPENCODE_DISABLE_LSP_DOWNLOAD=1 OPENCODE_DISABLE_SHARE=1\n";
    writeFile(QDir(m_home).filePath(QStringLiteral(".profile")), profile);

    writeFile(QDir(m_home).filePath(QStringLiteral(".codex/config.toml")),
              "model = \"gpt-5.5\"\nmodel_provider = \"loopback\"\ncheck_for_update_on_startup = false\n"
              "chatgpt_base_url = \"" + modelUrl + "/chatgpt\"\n"
              "[model_providers.loopback]\nname = \"Loopback\"\nbase_url = \"" + modelUrl + "/v1\"\n"
              "wire_api = \"responses\"\nenv_key = \"LOOPBACK_API_KEY\"\n"
              "[analytics]\nenabled = false\n[otel]\nexporter = \"none\"\n"
              // What would fetch plugins, apps and updates from the network.
              "[features]\napps = false\nplugins = false\nremote_plugin = false\nplugin_sharing = false\n"
              "daemon_updates = false\nin_app_updates = false\nbrowser_use = false\ncomputer_use = false\n"
              "api_key_model_discovery = false\nskill_mcp_dependency_install = false\n"
              "[tui]\nshow_tooltips = false\n");
    writeFile(QDir(m_home).filePath(QStringLiteral(".config/opencode/opencode.json")),
              // The person has opencode ask before it runs a command, as its approval cards need.
              R"({"autoupdate":false,"share":"disabled","permission":{"bash":"ask"},"model":"loopback/loopback-model",)"
              R"("provider":{"loopback":{)"
              R"("npm":"@ai-sdk/openai-compatible","name":"Loopback","options":{"baseURL":")" + modelUrl +
                  R"(/v1","apiKey":")" + apiKey + R"("},"models":{"loopback-model":{"name":"Loopback"}}}}})");
    writeFile(QDir(m_home).filePath(QStringLiteral(".gemini/settings.json")),
              R"({"security":{"auth":{"selectedType":"gemini-api-key"}},"model":{"name":"gemini-2.5-flash"},)"
              R"("privacy":{"usageStatisticsEnabled":false},"telemetry":{"enabled":false},)"
              R"("general":{"disableAutoUpdate":true,"disableUpdateNag":true}})");
}

RealAgentWorld::~RealAgentWorld()
{
    QStringList reached;
    const QList<HttpRequest> requests = outside.requests();
    for (const HttpRequest &request : requests) {
        const QByteArray host = request.header("host").split(':').first();
        if (request.method == "CONNECT" && m_tolerated.contains(host))
            continue;
        reached.append(QString::fromUtf8(request.method + ' ' + request.path + " (host " + request.header("host") + ')'));
    }
    EXPECT_EQ(reached, QStringList()) << "An agent tried to reach past loopback.";
}
