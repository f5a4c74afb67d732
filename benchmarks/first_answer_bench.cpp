// From Send in a new tab to the agent's first request for a turn, with the stand-in opencode: the
// driver starts `opencode serve` through the shell, opens a session, and the message goes out as
// the session's prompt. The stand-in answers at once, so what is measured is Mirelo's own part of
// the wait: the driver's start, and the time from the message to the stand-in's prompt request.
#include "agents/AgentConversation.h"
#include "agents/servers/OpencodeServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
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

void OpencodeSendToFirstRequest(benchmark::State &state)
{
    QTemporaryDir scratch;
    const QByteArray folder = QFile::encodeName(scratch.path());
    const QString opencode = scratch.filePath(QStringLiteral("opencode"));
    std::vector<double> starts;
    std::vector<double> sends;
    for (auto _ : state) {
        QFile wrapper(opencode);
        wrapper.open(QIODevice::WriteOnly);
        wrapper.write("#!/bin/sh\nexport MIRELO_FAKE_OPENCODE_DEFAULT_PORT=" + QByteArray::number(freePort())
                      + "\nexec '" MIRELO_FAKE_OPENCODE "' \"$@\"\n");
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        AgentConversation conversation;
        OpencodeServer server(&conversation, {});
        QElapsedTimer clock;
        clock.start();
        const AgentServer::Result started =
            QCoro::waitFor(server.start(QStringLiteral("/bin/sh"), opencode, folder, [](std::optional<int>) {}));
        const qint64 afterStart = clock.nsecsElapsed();
        const AgentServer::Result sent = QCoro::waitFor(server.send(QStringLiteral("Fix the build")));
        const qint64 afterSend = clock.nsecsElapsed();
        if (!started || !sent) {
            state.SkipWithError("the stand-in opencode did not start or take the message");
            break;
        }
        starts.push_back(double(afterStart) / 1e6);
        sends.push_back(double(afterSend - afterStart) / 1e6);
        server.stop();
        QCoro::waitFor(server.waitForExit());
    }
    state.counters["start ms"] = median(starts);
    state.counters["message to request ms"] = median(sends);
}
BENCHMARK(OpencodeSendToFirstRequest)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
