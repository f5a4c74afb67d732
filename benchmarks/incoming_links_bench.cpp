// What each connect-flow end handed to the window costs when a program hands over many at once: the
// stores and the flow's sheet on a window, fed through the application's router, until everything is
// quiet again. The time per link should not grow with their number, signed out or signed in.
#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "app/IncomingLinks.h"
#include "connections/ConnectionsStore.h"
#include "connections/views/ConnectFlowSheet.h"
#include "core/UserDefaults.h"
#include "support/FakeConnectServer.h"
#include "support/MemorySecretStore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

// The window of the program with the stores and the presenter of the flow's sheet over it.
struct Window
{
    explicit Window(bool signedIn)
    {
        server.issueApiTokens({{QStringLiteral("workspaceId"), QStringLiteral("ws-1")},
                               {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600}});
        server.respond(Rpc::ConnectionService::ListConnections, {});
        server.respond(Rpc::ConnectionService::ListTracked, {});
        server.respond(Rpc::ConnectionService::ListRepositories, {});
        server.respond(Rpc::ConnectionService::ListNewRepositories, {});
        server.respond(Rpc::ConnectionService::ListWorkConnections, {});
        server.respond(Rpc::SlackService::ListSlackConnections, {});
        server.respond(Rpc::KnowledgeService::ListKnowledgeConnections, {});
        server.respond(Rpc::ConnectionService::GetFlowResult, {});
        if (signedIn) {
            keyring.items.insert(QStringLiteral("mirelo-session"), "session-1");
            account.setState(AccountStore::SignedIn{
                {QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-1"), QStringLiteral("Acme")}});
        }
        window.resize(1000, 700);
        window.show();
        links.setHandler(IncomingLinks::Destination::connections, &connections,
                         [this](const QUrl &link) { connections.handleURL(link); });
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("mirelo.conf"))};
    MemorySecretStore keyring;
    FakeConnectServer server;
    AccountStore account{server.urls(), keyring, defaults};
    ConnectionsStore connections{account};
    QWidget window;
    ConnectFlowPresenter presenter{account, connections, &window};
    IncomingLinks links;
};

// The addresses one launch hands over.
constexpr int handOff = 16;

// Hands `count` callbacks over in hand-offs of 16, each once the router has handed the last one's to the
// store, as launches one after another would, and waits until the store has nothing left to do.
void handOverCallbacks(benchmark::State &state, bool signedIn)
{
    const int count = int(state.range(0));
    int served = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Window window(signedIn);
        const int before = int(window.server.requestsTo(Rpc::ConnectionService::GetFlowResult).size());
        state.ResumeTiming();
        QSignalSpy activated(&window.connections, &ConnectionsStore::activationRequested);
        bool settled = true;
        for (int i = 0; i < count && settled; ++i) {
            window.links.deliver(QUrl(QStringLiteral("mirelo://connections/callback?provider=github&result=r%1").arg(i)));
            // The next launch comes once this one's have reached the store.
            if (i % handOff == handOff - 1)
                settled = QTest::qWaitFor([&] { return window.links.waiting() == 0; }, 600'000);
        }
        // Signed in, the last of them is being read, or waits for the one being read: the run ends with
        // the window coming forward.
        if (signedIn) {
            const qsizetype runsEnded = activated.size();
            settled = settled
                && QTest::qWaitFor([&] { return activated.size() > runsEnded && !window.connections.loading(); }, 600'000);
        }
        if (!settled)
            state.SkipWithError("The store did not settle.");
        state.PauseTiming();
        served = int(window.server.requestsTo(Rpc::ConnectionService::GetFlowResult).size()) - before;
        state.ResumeTiming();
    }
    state.counters["per_link"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate
                                                                       | benchmark::Counter::kInvert);
    state.counters["results_read"] = served;
}

void SignedOut(benchmark::State &state)
{
    handOverCallbacks(state, false);
}
BENCHMARK(SignedOut)->RangeMultiplier(4)->Range(16, 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void SignedIn(benchmark::State &state)
{
    handOverCallbacks(state, true);
}
BENCHMARK(SignedIn)->RangeMultiplier(4)->Range(16, 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
