// A Jira list of 20 pages of 100 tickets: merging each further page into the list, the whole read
// from the fake server over loopback, and showing the list again from the page cache, which must
// not cost a server call. Heap growth is reported beside the time.
#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "support/FakeConnectServer.h"
#include "support/FakeTrackerWorld.h"
#include "support/MemorySecretStore.h"
#include "work/WorkStore.h"

#include <QCoroTask>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace v1 = mirelo::v1;

namespace {

// Times a paged ticket list in three ways: merging pages in memory alone, reading them through a
// WorkStore from the fake server, and loading a list that the same store has read before. The last
// two build a JiraWorld, which signs in, links the connection and saves the board settings before
// a WorkStore exists, and they wait for the store's coroutines through finish(). The page
// constants size both the merged input and the served world.
constexpr int pages = 20;
constexpr int ticketsPerPage = 100;

// Blocks until the task ends, running an event loop so that network replies and timers still
// arrive. The task's result is dropped, so callers check the store's state instead. The inner
// coroutine may hold references to this function's locals because the function returns only once
// done is set.
template<typename T>
void finish(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    [](QCoro::Task<T> inner, bool &flag, QEventLoop &waiting) -> QCoro::Task<> {
        co_await std::move(inner);
        flag = true;
        waiting.quit();
    }(std::move(task), done, loop);
    // A task that ends without suspending has already called quit(), which does nothing to a loop
    // not yet running; exec() would then wait forever.
    if (!done)
        loop.exec();
}

// Bytes in allocated chunks, as glibc counts them; large blocks that malloc maps separately are
// counted in another field.
std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Each page repeats the last ten tickets of the page before, as a tracker does when tickets move.
std::vector<std::vector<v1::Ticket>> pagesWithRepeats()
{
    std::vector<std::vector<v1::Ticket>> result;
    int next = 1;
    for (int page = 0; page < pages; ++page) {
        std::vector<v1::Ticket> tickets;
        // Page 0 holds ABC-1 to ABC-100 and leaves next at 101; page 1 steps back to 91 and ends
        // at ABC-190. The 20 pages thus hold 2,000 tickets but 1,810 different keys.
        if (page > 0)
            next -= 10;
        for (int i = 0; i < ticketsPerPage; ++i) {
            v1::Ticket ticket = FakeTrackerWorld::ticket(QStringLiteral("ABC-%1").arg(next++));
            ticket.mutable_assignee()->set_name("Ann Example");
            ticket.set_priority("High");
            tickets.push_back(std::move(ticket));
        }
        result.push_back(std::move(tickets));
    }
    return result;
}

void BM_MergeTwentyPages(benchmark::State &state)
{
    const std::vector<std::vector<v1::Ticket>> input = pagesWithRepeats();
    std::size_t listed = 0;
    for (auto _ : state) {
        // Each pass starts from an empty list and moves it through the merges, while the input
        // pages stay unchanged for the next pass.
        std::vector<v1::Ticket> tickets;
        for (const std::vector<v1::Ticket> &page : input)
            tickets = mergeTicketPage(std::move(tickets), page);
        listed = tickets.size();
        benchmark::DoNotOptimize(tickets.data());
    }
    state.counters["tickets"] = double(listed);
}
BENCHMARK(BM_MergeTwentyPages)->Unit(benchmark::kMicrosecond);

// A signed-in account, one linked Jira connection and a world of 2,000 tickets on board 7.
struct JiraWorld
{
    JiraWorld()
    {
        keyring.items.insert(QStringLiteral("mirelo-session"), "session-1");
        server.issueApiTokens({{QStringLiteral("workspaceId"), QStringLiteral("ws-1")},
                               {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600}});
        account.setState(AccountStore::SignedIn{
            {QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-1"), QStringLiteral("Acme")}});
        v1::ListWorkConnectionsResponse work;
        v1::Connection *jira = work.add_connections();
        jira->set_provider(v1::PROVIDER_JIRA);
        jira->set_id("jira-1");
        jira->set_state(v1::CONNECTION_STATE_CONNECTED);
        jira->set_link_state(v1::LINK_STATE_LINKED);
        server.respond(Rpc::ConnectionService::ListWorkConnections, work);
        server.respond(Rpc::ConnectionService::ListConnections, {});
        server.respond(Rpc::SlackService::ListSlackConnections, {});
        server.respond(Rpc::ConnectionService::ListTracked, {});
        server.respond(Rpc::ConnectionService::ListRepositories, {});
        server.respond(Rpc::ConnectionService::ListNewRepositories, {});
        server.respond(Rpc::KnowledgeService::ListKnowledgeConnections, {});
        // The session, the signed-in account and the canned answers must be in place by now, since
        // the refresh runs to its end here.
        finish(connections.refresh());

        world.boards = {FakeTrackerWorld::board(7)};
        world.tickets = FakeTrackerWorld::ticketsNamed(QStringLiteral("ABC"), pages * ticketsPerPage);
        world.pageSize = ticketsPerPage;
        world.readAt = QDateTime::currentDateTimeUtc();
        world.install(server);
        WorkSettings settings;
        settings.boardID = 7;
        settings.sprintID = 0;
        // The key joins the workspace and connection IDs used above, so a change to either must be
        // made here too.
        defaults.setValue(QStringLiteral("work.ws-1.jira-1"), *settings.toJson());
    }

    // Opens the list and reads every page.
    void readAll(WorkStore &work)
    {
        // The first load reads one page, and an empty nextPage() ends the loop: 2,000 tickets at
        // 100 a page take 19 further loads.
        work.setConnectionID(QStringLiteral("jira-1"));
        finish(work.load(false));
        while (!work.nextPage().isEmpty())
            finish(work.loadNextPage());
    }

    // The order matters: account holds on to the server's URLs, keyring and defaults, and
    // connections to account, so each is built after what it is given and destroyed before it.
    QTemporaryDir home;
    UserDefaults defaults{home.filePath(QStringLiteral("defaults.conf"))};
    MemorySecretStore keyring;
    FakeConnectServer server;
    AccountStore account{server.urls(), keyring, defaults};
    ConnectionsStore connections{account};
    FakeTrackerWorld world;
};

void BM_ReadTwentyPagesFromTheServer(benchmark::State &state)
{
    JiraWorld jira;
    std::size_t grown = 0;
    for (auto _ : state) {
        // The store is built and destroyed within the timed pass, but the heap is first measured
        // after its construction, so the growth covers the reading alone.
        WorkStore work(jira.account, jira.connections, jira.defaults);
        const std::size_t before = heapInUse();
        jira.readAll(work);
        grown = heapInUse() - before;
        if (work.tickets().size() != std::size_t(pages * ticketsPerPage))
            state.SkipWithError("the list is incomplete");
    }
    state.counters["heap_bytes"] = double(grown);
}
BENCHMARK(BM_ReadTwentyPagesFromTheServer)->Unit(benchmark::kMillisecond);

void BM_ReloadTwentyPagesFromThePageCache(benchmark::State &state)
{
    JiraWorld jira;
    WorkStore work(jira.account, jira.connections, jira.defaults);
    jira.readAll(work);
    // Taken after the full read, so that any later call, even one made while timing is paused,
    // shows in the comparison after the loop.
    const qsizetype calls = jira.server.calls().size();
    std::size_t grown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Moving to another connection and back makes the timed load show the list anew. The heap
        // is measured after the switch, just before that load.
        work.setConnectionID(QStringLiteral("elsewhere"));
        finish(work.load(false));
        work.setConnectionID(QStringLiteral("jira-1"));
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        finish(work.load(false));
        grown = heapInUse() - before;
    }
    if (jira.server.calls().size() != calls)
        state.SkipWithError("showing the list again went to the server");
    state.counters["tickets"] = double(work.tickets().size());
    state.counters["heap_bytes"] = double(grown);
}
BENCHMARK(BM_ReloadTwentyPagesFromThePageCache)->Unit(benchmark::kMicrosecond);

} // namespace
