// What ten ticket tabs with a thousand messages each cost: the memory each running tab holds, and
// the time a start of the application takes to bring them back from the user's settings.
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "core/UserDefaults.h"
#include "tickets/TicketSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

// Measures the same ten tabs in two states: running, for memory, and saved, for the time to load
// them. The first benchmark starts each tab on a script that only sleeps, waits until all
// terminals run, and compares resident memory before and after. The second saves tabs without
// starting their agents, then times how the stores are rebuilt from that settings file. In both,
// the agents store is made before the tabs that refer to it, and so is destroyed after them.
constexpr int sessionCount = 10;
constexpr int messagesPerSession = 1000;

// Resident memory of this process, in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field is the resident size in pages: 5,000 pages of 4,096 bytes give 20,480,000.
    // A file that cannot be read gives 0.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Roles alternate, starting with the person at message 0. The session number is part of the id, so
// `m-3-7` occurs in one tab only.
QList<AgentConversation::Message> conversation(int session)
{
    QList<AgentConversation::Message> messages;
    messages.reserve(messagesPerSession);
    for (int i = 0; i < messagesPerSession; ++i) {
        messages.append(AgentConversation::Message{
            .id = QStringLiteral("m-%1-%2").arg(session).arg(i),
            .role = i % 2 ? AgentConversation::Message::Role::agent : AgentConversation::Message::Role::person,
            .text = QStringLiteral("Message %1 of the agent, about the parser and its tests. ").arg(i).repeated(3),
            .aside = false,
        });
    }
    return messages;
}

// A stand-in agent that waits in its terminal, as a Gemini CLI tab does between messages.
struct FakeAgent {
    // `exec` replaces the shell with the sleep, so each tab has one process to stop. The file is
    // closed when the constructor ends, which also writes out the buffered script, before anything
    // runs it. The folder and the script go away with this object, so it has to outlive the stores
    // that start it.
    FakeAgent()
    {
        QFile file(dir.filePath(QStringLiteral("gemini")));
        if (file.open(QIODevice::WriteOnly))
            file.write("#!/bin/sh\nexec sleep 600\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString program() const { return dir.filePath(QStringLiteral("gemini")); }
    QTemporaryDir dir;
};

AgentsStore::Setup setupOver(UserDefaults *defaults, const QString &agent)
{
    AgentsStore::Setup setup;
    setup.defaults = defaults;
    setup.shell = QStringLiteral("/bin/sh");
    // Reports the script as the sole agent found, so the result does not depend on what is
    // installed. The coroutine reads `agent` without suspending first, while the lambda that holds
    // the capture is still alive.
    setup.discovery = [agent](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
        co_return AgentPaths{{AgentKind::gemini, agent}};
    };
    return setup;
}

TicketTabs::Setup tabsOver(UserDefaults *defaults)
{
    TicketTabs::Setup setup;
    setup.defaults = defaults;
    return setup;
}

// Fills a store with the ten running tabs and their messages; false when they did not come up.
bool fill(TicketTabs &store)
{
    bool discovered = false;
    [](AgentsStore &agents, bool &done) -> QCoro::Task<> {
        co_await agents.discoverAgents();
        done = true;
    }(store.agents(), discovered);
    // The wait handles events, which lets the suspended discovery go on. It comes first because
    // the tabs below are started with the agent that it finds.
    if (!QTest::qWaitFor([&] { return discovered; }, 30'000))
        return false;
    for (int i = 0; i < sessionCount; ++i) {
        auto made = store.newTicketSession({QStringLiteral("jira"), QStringLiteral("ABC-%1").arg(i)},
                                           TicketAgent::of(AgentKind::gemini), QFile::encodeName(QDir::tempPath()),
                                           QStringLiteral("The brief."));
        TicketSession *session = *made;
        // The messages are in place before the agent starts, so the measured tabs hold both a
        // conversation and a running terminal.
        session->conversation().setMessages(conversation(i));
        store.startTicketAgent(session, session->launch(), std::nullopt, false, 0, true);
    }
    return QTest::qWaitFor(
        [&] {
            const QList<TicketSession *> tabs = store.allTicketSessions();
            // A tab may not have a runner yet, hence the null check. The wait ends when every
            // tab's terminal runs, or gives up after 30 seconds.
            return std::ranges::all_of(tabs, [](TicketSession *tab) { return tab->runner() && tab->runner()->terminalRunning(); });
        },
        30'000);
}

void MemoryPerRunningSession(benchmark::State &state)
{
    FakeAgent agent;
    qint64 grown = 0;
    for (auto _ : state) {
        // Read before the stores exist, so their own memory is part of the growth and is shared
        // out over the ten tabs: 50 MB of growth counts as 5 MB per tab.
        const qint64 before = residentBytes();
        AgentsStore agents(setupOver(nullptr, agent.program()));
        TicketTabs store({}, agents);
        if (!fill(store))
            state.SkipWithError("The agents did not start.");
        // Later rounds reuse the memory the first one freed, so the first round's growth is the measure.
        grown = std::max(grown, residentBytes() - before);
        store.stopAll(true);
        agents.stopAll();
        // Objects given to `deleteLater` would otherwise wait for an event loop to turn, and could
        // still take up memory when the next round reads its starting size.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["bytes_per_session"] = double(grown) / sessionCount;
}
BENCHMARK(MemoryPerRunningSession)->Unit(benchmark::kMillisecond)->Iterations(3);

void RestoreFromSettings(benchmark::State &state)
{
    FakeAgent agent;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("mirelo.conf"));
    {
        // What a quit saves for ten tabs: each tab's record and its newest messages.
        UserDefaults defaults(file);
        AgentsStore agents(setupOver(&defaults, agent.program()));
        TicketTabs saving(tabsOver(&defaults), agents);
        for (int i = 0; i < sessionCount; ++i) {
            auto made = saving.newTicketSession({QStringLiteral("jira"), QStringLiteral("ABC-%1").arg(i)},
                                                TicketAgent::of(AgentKind::gemini), "/tmp", QStringLiteral("The brief."));
            (*made)->conversation().setMessages(conversation(i));
        }
        saving.stopAll(false);
    }
    for (auto _ : state) {
        // A new settings object each round makes reading the file part of the measured time, along
        // with rebuilding and destroying the stores.
        UserDefaults defaults(file);
        AgentsStore agents(setupOver(&defaults, agent.program()));
        TicketTabs store(tabsOver(&defaults), agents);
        benchmark::DoNotOptimize(store.allTicketSessions().size());
        // No events are handled between the constructor and this check, so the tabs have to be
        // there as soon as the store is constructed.
        if (store.allTicketSessions().size() != sessionCount)
            state.SkipWithError("The tabs did not come back.");
    }
    state.counters["settings_bytes"] = double(QFile(file).size());
    // Counts the messages given to the tabs before saving, 10,000 a round. The check above covers
    // the number of tabs, not of messages.
    state.SetItemsProcessed(state.iterations() * sessionCount * messagesPerSession);
}
BENCHMARK(RestoreFromSettings)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The application object has to exist before the benchmarks run, because their waits, timers
    // and posted events need it.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
