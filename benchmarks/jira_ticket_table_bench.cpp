// A Jira board of 5,000 tickets in the ticket table of a work connection's list, sorted by status,
// narrowed keystroke by keystroke as the user types into the search field and back. Each step is
// timed from the key to the frame that draws it, as the application makes it; the 95th percentile of the
// steps is reported beside the mean (the goal is a keystroke under one 16 ms frame).
#include "FrameTimes.h"
#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "connections/ConnectionsStore.h"
#include "core/UserDefaults.h"
#include "support/FakeConnectServer.h"
#include "support/FakeTrackerWorld.h"
#include "support/MemorySecretStore.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"
#include "work/views/JiraTicketsView.h"
#include "work/views/TicketTable.h"

#include <QApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace v1 = mirelo::v1;

namespace {

// Used three times over: it sizes the generated list, the page the tracker world serves and the
// check that the board loaded, so changing it here keeps them in step.
constexpr int ticketCount = 5000;

// Runs a coroutine to its end from ordinary code, by spinning a local event loop until the task
// has finished. The task's result is dropped, so callers look at the stores afterwards.
template<typename T>
void finish(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    // The lambda captures nothing: parameters live in the coroutine's frame, while captures would
    // go with the temporary closure once this statement ends. The two references stay valid
    // because finish() does not return before the flag is set.
    [](QCoro::Task<T> inner, bool &flag, QEventLoop &waiting) -> QCoro::Task<> {
        co_await std::move(inner);
        flag = true;
        waiting.quit();
    }(std::move(task), done, loop);
    // A QCoro task starts at once and may be done already. Its quit() then came before exec() and
    // had no effect, so entering the loop would wait forever.
    if (!done)
        loop.exec();
}

// Tickets in status order, as the ticket service returns them for a list sorted by status.
std::vector<v1::Ticket> boardTickets()
{
    const char *statuses[][2] = {{"To Do", "new"}, {"In Progress", "indeterminate"}, {"In Review", "indeterminate"},
                                 {"Done", "done"}};
    const char *words[] = {"login", "search", "board", "crash", "sync", "export", "theme", "billing"};
    std::vector<v1::Ticket> tickets;
    tickets.reserve(ticketCount);
    for (int i = 0; i < ticketCount; ++i) {
        // Integer division cuts the list into four equal runs in the order of the table: tickets 0
        // to 1249 get the first status, 1250 to 2499 the second, and 4999 gives 19996 / 5000 = 3,
        // the last.
        const auto &status = statuses[i * 4 / ticketCount];
        // The two words vary at different speeds, so the pairs repeat every 64 tickets while key
        // and case number stay unique. For i = 10 the key is ABC-11 and the title "Fix the board
        // of the search page, case 10".
        v1::Ticket ticket = FakeTrackerWorld::ticket(QStringLiteral("ABC-%1").arg(i + 1),
                                                     QStringLiteral("Fix the %1 of the %2 page, case %3")
                                                         .arg(QLatin1StringView(words[i % 8]), QLatin1StringView(words[(i / 8) % 8]))
                                                         .arg(i),
                                                     QLatin1StringView(status[0]));
        ticket.set_status_category(status[1]);
        ticket.set_type("Bug");
        ticket.set_priority("High");
        ticket.mutable_assignee()->set_name("Ann Example");
        // Each ticket is ten minutes older than the one before it, so the last lies nearly 35 days
        // back.
        ticket.mutable_updated_at()->set_seconds(QDateTime::currentSecsSinceEpoch() - i * 600);
        tickets.push_back(std::move(ticket));
    }
    return tickets;
}

struct JiraBoard
{
    JiraBoard()
    {
        keyring.items.insert(QStringLiteral("mirelo-session"), "session-1");
        server.issueApiTokens({{QStringLiteral("workspaceId"), QStringLiteral("ws-1")},
                               {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600}});
        account.setState(AccountStore::SignedIn{
            {QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-1"), QStringLiteral("Acme")}});
        v1::ListWorkConnectionsResponse listing;
        v1::Connection *jira = listing.add_connections();
        jira->set_provider(v1::PROVIDER_JIRA);
        jira->set_id("jira-1");
        jira->set_state(v1::CONNECTION_STATE_CONNECTED);
        jira->set_link_state(v1::LINK_STATE_LINKED);
        // Kept as a member because the listing is local to the constructor, and the view is built
        // from it later.
        connection = *jira;
        server.respond(Rpc::ConnectionService::ListWorkConnections, listing);
        server.respond(Rpc::ConnectionService::ListConnections, {});
        server.respond(Rpc::SlackService::ListSlackConnections, {});
        server.respond(Rpc::ConnectionService::ListTracked, {});
        server.respond(Rpc::ConnectionService::ListRepositories, {});
        server.respond(Rpc::ConnectionService::ListNewRepositories, {});
        server.respond(Rpc::KnowledgeService::ListKnowledgeConnections, {});
        // Every listing above has its answer registered before this refresh starts, and the
        // refresh is over before the ticket store is set up.
        finish(connections.refresh());

        v1::Board board = FakeTrackerWorld::board(7);
        board.set_project_key("ABC");
        world.boards = {board};
        world.tickets = boardTickets();
        // The whole board fits in one page.
        world.pageSize = ticketCount;
        world.readAt = QDateTime::currentDateTimeUtc();
        world.install(server);
        WorkSettings settings;
        settings.boardID = 7;
        settings.sprintID = 0;
        settings.order = v1::TICKET_ORDER_STATUS;
        // The key contains the workspace id and the connection id used above, so changing either
        // means changing it here too.
        defaults.setValue(QStringLiteral("work.ws-1.jira-1"), *settings.toJson());
        work.setConnectionID(QStringLiteral("jira-1"));
        finish(work.load(false));
    }

    // The order of the members matters: each store is built from members declared above it and
    // destroyed before them. The folder comes first, so it outlives the settings file kept in it.
    QTemporaryDir home;
    UserDefaults defaults{home.filePath(QStringLiteral("defaults.conf"))};
    MemorySecretStore keyring;
    FakeConnectServer server;
    AccountStore account{server.urls(), keyring, defaults};
    ConnectionsStore connections{account};
    FakeTrackerWorld world;
    WorkStore work{account, connections, defaults};
    WorkPinsStore pins{account, defaults};
    v1::Connection connection;
};

void BM_TypeIntoTheSearchOfAFiveThousandTicketBoard(benchmark::State &state)
{
    // Built outside the timed loop. Benchmark may call this function several times while it looks
    // for an iteration count, and each call gets a fresh board.
    JiraBoard board;
    if (board.work.tickets().size() != std::size_t(ticketCount)) {
        state.SkipWithError("the board did not load");
        return;
    }
    QScrollArea page;
    page.setWidgetResizable(true);
    auto *list = new JiraTicketsView(board.work, board.pins, board.connection);
    // The scroll area takes ownership of the list, and being declared after the board it is
    // destroyed before the stores the list was given.
    page.setWidget(list);
    page.resize(1200, 800);
    page.show();
    nextFrame();

    // Typing a word, a key and a number, then deleting back to nothing: every step one keystroke.
    QStringList steps;
    // Each word grows to full length and shrinks to nothing, which gives 12 + 12 + 14 = 38 steps.
    // Ending on the empty text makes every step differ from the one before, also where the list
    // wraps round; setting an unchanged text would signal no change.
    for (const QString &typed : {QStringLiteral("search"), QStringLiteral("abc-12"), QStringLiteral("case 49")}) {
        for (qsizetype length = 1; length <= typed.size(); ++length)
            steps.append(typed.left(length));
        for (qsizetype length = typed.size() - 1; length >= 0; --length)
            steps.append(typed.left(length));
    }
    std::vector<double> times;
    qsizetype step = 0;
    PaintCount paints(list->table());
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        list->searchField()->setText(steps.at(step++ % steps.size()));
        nextFrame();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        // Without this check a step that drew nothing would count as a very fast one.
        if (paints.take() == 0) {
            state.SkipWithError("a keystroke did not paint the list");
            return;
        }
        // Only the time from setting the text to the end of nextFrame() is reported, in seconds;
        // the paint check and the bookkeeping stay out of it.
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    std::sort(times.begin(), times.end());
    // Takes the sorted value at 95% of the count, rounded down: of 38 steps, index 36, the second
    // slowest. With no steps it reports 0.
    state.counters["p95_ms"] = times.empty() ? 0 : times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.95))];
    state.counters["tickets"] = double(board.work.tickets().size());
}
// UseManualTime makes the benchmark go by the times handed to SetIterationTime.
BENCHMARK(BM_TypeIntoTheSearchOfAFiveThousandTicketBoard)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
