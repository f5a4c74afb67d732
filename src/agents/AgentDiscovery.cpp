#include "agents/AgentDiscovery.h"

#include "process/LoginShell.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString agentMarker = QStringLiteral("@@mirelo-agent\t");
const QString endMarker = QStringLiteral("@@mirelo-discovery-done");

// `command -v` also reports aliases and functions; only a path names a program. The line feed
// first keeps the line whole after start-up output that did not end its own line.
QString probe(const QString &raw)
{
    return QStringLiteral("if p=$(command -v %1 2>/dev/null) && [ -x \"$p\" ]; then case \"$p\" in /*) "
                          "printf '\\n@@mirelo-agent\t%1\\t%s\\n' \"$p\" ;; esac; fi")
        .arg(raw);
}

// A carriage return before a line feed belongs to it, so only a bare line feed ends a line.
QList<QStringView> discoveryLines(QStringView output)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < output.size(); ++i) {
        if (output.at(i) != u'\n' || (i > 0 && output.at(i - 1) == u'\r'))
            continue;
        if (i > start)
            lines.append(output.sliced(start, i - start));
        start = i + 1;
    }
    if (start < output.size())
        lines.append(output.sliced(start));
    return lines;
}

bool isAcceptablePath(QStringView path)
{
    if (!path.startsWith(u'/'))
        return false;
    for (const char32_t codePoint : path.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
    }
    return true;
}

struct AgentLine {
    AgentKind kind;
    QString path;
};

std::optional<AgentLine> readAgentLine(QStringView line)
{
    if (!line.startsWith(agentMarker))
        return std::nullopt;
    QStringView rest = line.sliced(agentMarker.size());
    while (rest.startsWith(u'\t'))
        rest = rest.sliced(1);
    const qsizetype tab = rest.indexOf(u'\t');
    if (tab <= 0 || tab + 1 >= rest.size())
        return std::nullopt;
    const std::optional<AgentKind> kind = agentKindFromRawValue(rest.first(tab));
    const QStringView path = rest.sliced(tab + 1);
    if (!kind || !isAcceptablePath(path))
        return std::nullopt;
    return AgentLine{*kind, path.toString()};
}

} // namespace

QString agentDiscoveryScript()
{
    QStringList probes;
    for (const AgentKind kind : allAgentKinds)
        probes.append(probe(agentKindRawValue(kind)));
    // The line feed first keeps the marker on a line of its own after unfinished output.
    return agentPathExport() + probes.join(QStringLiteral("; ")) + QStringLiteral("; printf '\\n") + endMarker
           + QStringLiteral("\\n'");
}

std::expected<AgentPaths, AgentServerError> parseDiscoveryOutput(QStringView output)
{
    const QList<QStringView> lines = discoveryLines(output);
    if (!lines.contains(QStringView(endMarker))) {
        return std::unexpected(
            AgentServerError{QStringLiteral("Agent discovery did not finish. Check the shell configuration and try again.")});
    }
    AgentPaths paths;
    for (const QStringView line : lines) {
        if (const std::optional<AgentLine> agent = readAgentLine(line))
            paths.insert(agent->kind, agent->path);
    }
    return paths;
}

QCoro::Task<std::expected<AgentPaths, AgentServerError>> discoverLocalAgents(QString shell, CancellationToken cancellation)
{
    // A login, interactive shell reads the profile and start-up files that set up the user's PATH.
    ProcessRun run(shell, {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), agentDiscoveryScript()},
                   QStringLiteral("Agent discovery"), localDiscoveryTimeLimit);
    run.environment = childEnvironment(shell);
    run.cancellation = cancellation;
    const auto output = co_await runProcess(std::move(run));
    if (!output)
        co_return std::unexpected(output.error());
    auto paths = parseDiscoveryOutput(*output);
    if (!paths)
        co_return paths;
    // Start-up files can print lines that look like ours; only a real program here counts.
    for (auto it = paths->begin(); it != paths->end();) {
        const QFileInfo program(it.value());
        if (program.isFile() && program.isExecutable())
            ++it;
        else
            it = paths->erase(it);
    }
    co_return paths;
}

QCoro::Task<std::expected<AgentPaths, AgentServerError>> discoverRemoteAgents(RemoteAgent agent,
                                                                             CancellationToken cancellation, QString ssh)
{
    if (const auto valid = agent.validate(); !valid)
        co_return std::unexpected(valid.error());
    // The remote login session replaces itself with the user's own shell, so the search
    // sees the PATH that user's terminal sees.
    const QString remoteCommand = QStringLiteral("exec \"${SHELL:-/bin/sh}\" -ilc ") + shellQuoted(agentDiscoveryScript());
    ProcessRun run(ssh, agent.sshArguments(false) + QStringList{QStringLiteral("--"), agent.host, remoteCommand},
                   QStringLiteral("Agent discovery"), remoteDiscoveryTimeLimit);
    run.environment = childEnvironment(loginShellPath());
    run.cancellation = cancellation;
    const auto output = co_await runProcess(std::move(run));
    if (!output)
        co_return std::unexpected(output.error());
    co_return parseDiscoveryOutput(*output);
}
