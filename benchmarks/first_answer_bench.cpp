// From Send in a new tab to the agent's first request for a turn, with the stand-in agents: the
// driver starts the agent's program through the shell (`opencode serve`, `codex app-server`),
// opens a session or thread, and the message goes out as its first turn. The stand-ins answer at
// once, so what is measured is Mirelo's own part of the wait: the driver's start, and the time
// from the message to the stand-in taking the turn.
#include "agents/AgentConversation.h"
#include "agents/servers/CodexServer.h"
#include "agents/servers/OpencodeServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// A loopback port that nothing listens on yet, where the stand-in's default port lies.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Starts a `Driver` on a program that runs `wrapperBody`, then sends it a message, once an
// iteration; reports the medians of the start and of the send.
template<typename Driver>
void sendToFirstRequest(benchmark::State &state, const QByteArray &wrapperBody)
{
    QTemporaryDir scratch;
    QDir(scratch.path()).mkpath(QStringLiteral("home"));
    QDir(scratch.path()).mkpath(QStringLiteral("work"));
    // The shell reads its start-up files from here, never the person's own.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(scratch.filePath(QStringLiteral("home"))));
    const QByteArray folder = QFile::encodeName(scratch.filePath(QStringLiteral("work")));
    const QString program = scratch.filePath(QStringLiteral("agent"));
    std::vector<double> starts;
    std::vector<double> sends;
    for (auto _ : state) {
        QFile wrapper(program);
        wrapper.open(QIODevice::WriteOnly);
        wrapper.write("#!/bin/sh\nexport MIRELO_FAKE_OPENCODE_DEFAULT_PORT=" + QByteArray::number(freePort()) + "\n"
                      + wrapperBody);
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        AgentConversation conversation;
        Driver driver(&conversation, {});
        QElapsedTimer clock;
        clock.start();
        const AgentServer::Result started =
            QCoro::waitFor(driver.start(QStringLiteral("/bin/sh"), program, folder, [](std::optional<int>) {}));
        const qint64 afterStart = clock.nsecsElapsed();
        const AgentServer::Result sent = started ? QCoro::waitFor(driver.send(QStringLiteral("Fix the build"))) : started;
        const qint64 afterSend = clock.nsecsElapsed();
        driver.stop();
        QCoro::waitFor(driver.waitForExit());
        if (!started || !sent) {
            state.SkipWithError("the stand-in did not start or take the message");
            break;
        }
        starts.push_back(double(afterStart) / 1e6);
        sends.push_back(double(afterSend - afterStart) / 1e6);
    }
    qputenv("HOME", home);
    state.counters["start ms"] = median(starts);
    state.counters["message to request ms"] = median(sends);
}

void OpencodeSendToFirstRequest(benchmark::State &state)
{
    sendToFirstRequest<OpencodeServer>(state, "exec '" MIRELO_FAKE_OPENCODE "' \"$@\"\n");
}
BENCHMARK(OpencodeSendToFirstRequest)->Unit(benchmark::kMillisecond)->Iterations(10);

void CodexSendToFirstRequest(benchmark::State &state)
{
    sendToFirstRequest<CodexServer>(state, "exec '" MIRELO_FAKE_CODEX "' \"$@\"\n");
}
BENCHMARK(CodexSendToFirstRequest)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
