/*
 * Exercises the coroutine helpers for sleeping, cancelling, time limits, joining tasks and
 * noticing a destroyed owner. runTask drives a coroutine to its end from an ordinary test body,
 * and valueAfter supplies tasks with a chosen delay. Copies of a CancellationToken share one
 * state, so a timer, a server handler or the last line of a test can stop work that was started
 * elsewhere.
 */
#include "core/Async.h"

#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QCoro/QCoroNetworkReply>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> valueAfter(int value, std::chrono::milliseconds delay, std::vector<int> *finishOrder = nullptr,
                            CancellationToken cancel = {})
{
    // The result of the sleep is ignored, so a cancelled call does not fail: it records and
    // returns its value early.
    co_await sleepFor(delay, cancel);
    if (finishOrder)
        finishOrder->push_back(value);
    co_return value;
}

} // namespace

TEST(Async, SleepForCompletesOrStopsWhenCancelled)
{
    EXPECT_TRUE(runTask(sleepFor(10ms)));

    CancellationToken token;
    QTimer::singleShot(20ms, [token] { token.cancel(); });
    // Cancelled long before the hour is up; runTask's own time-out would fail the test otherwise.
    EXPECT_FALSE(runTask(sleepFor(1h, token)));

    // An already cancelled token does not sleep at all.
    EXPECT_FALSE(runTask(sleepFor(1h, token)));
}

TEST(Async, CancellationRunsActionsOnceAndAtOnceWhenAlreadyCancelled)
{
    CancellationToken token;
    const CancellationToken copy = token;
    QObject context;
    int calls = 0;
    token.onCancel(&context, [&] { ++calls; });
    EXPECT_FALSE(copy.isCancelled());
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, 1);

    // Registering on a token that is already cancelled runs the action at once, taking calls from
    // 1 to 2 without another cancel().
    token.onCancel(&context, [&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

TEST(Async, CancellationSkipsActionsOfDestroyedContexts)
{
    CancellationToken token;
    int calls = 0;
    {
        // The context dies at the closing brace while the token lives on, so the action, which is
        // tied to the context, must not run at the later cancel.
        QObject context;
        token.onCancel(&context, [&] { ++calls; });
    }
    token.cancel();
    EXPECT_EQ(calls, 0);
}

TEST(Async, WithTimeoutGivesTheValueOrNothing)
{
    EXPECT_EQ(runTask(withTimeout(valueAfter(7, 5ms), eventLimit)), std::optional<int>(7));
    // The abandoned tasks are cancelled at the end, so that none outlives the test.
    CancellationToken abandoned;
    // Running out of time gives nullopt but does not end the inner task, which is why it carries a
    // token.
    EXPECT_EQ(runTask(withTimeout(valueAfter(7, 10s, nullptr, abandoned), 20ms)), std::nullopt);
    EXPECT_TRUE(runTask(withTimeout(QCoro::Task<>([]() -> QCoro::Task<> { co_await sleepFor(5ms); }()), eventLimit)));
    EXPECT_FALSE(runTask(withTimeout(QCoro::Task<>([abandoned]() -> QCoro::Task<> { co_await sleepFor(10s, abandoned); }()), 20ms)));
    abandoned.cancel();
}

TEST(Async, WhenAllRunsTasksSideBySideAndKeepsTheirOrder)
{
    std::vector<int> finishOrder;
    std::vector<QCoro::Task<int>> tasks;
    // Delays of 80, 5 and 40 ms make the tasks finish as 2, 3, 1, while the results keep the order
    // of the list: 1, 2, 3.
    tasks.push_back(valueAfter(1, 80ms, &finishOrder));
    tasks.push_back(valueAfter(2, 5ms, &finishOrder));
    tasks.push_back(valueAfter(3, 40ms, &finishOrder));

    const std::vector<int> results = runTask(whenAll(std::move(tasks)));

    EXPECT_EQ(results, (std::vector<int>{1, 2, 3}));
    // Had they run one after another, they would have finished in the order they were listed.
    EXPECT_EQ(finishOrder, (std::vector<int>{2, 3, 1}));
}

TEST(Async, WhenAnyGivesTheFirstToFinish)
{
    CancellationToken loser;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(valueAfter(10, eventLimit, nullptr, loser));
    tasks.push_back(valueAfter(20, 5ms));
    const FirstResult<int> first = runTask(whenAny(std::move(tasks)));
    loser.cancel(); // the loser keeps running detached until then
    // The index is the zero-based place in the list, so the 5 ms task pushed second gives 1.
    EXPECT_EQ(first.index, 1u);
    EXPECT_EQ(first.value, 20);
}

TEST(Async, OwnerGuardNoticesADestroyedOwner)
{
    auto *owner = new QObject;
    // The guard is a parameter and not a capture, so it is kept in the coroutine's own frame
    // across the sleep.
    const auto task = [](OwnerGuard guard) -> QCoro::Task<bool> {
        co_await sleepFor(20ms);
        co_return guard.alive();
    };
    // Deletes the owner at 5 ms, while the task is still in its 20 ms sleep, so alive() is asked
    // only afterwards.
    QTimer::singleShot(5ms, owner, [owner] { delete owner; });
    EXPECT_FALSE(runTask(task(OwnerGuard(owner))));

    QObject kept;
    EXPECT_TRUE(runTask(task(OwnerGuard(&kept))));
}

TEST(Async, CancellingAbortsANetworkReply)
{
    // The cancel comes once the server holds the request, however long a loaded machine takes to send it.
    CancellationToken token;
    LoopbackHttpServer server;
    server.handle("GET", "/slow", [token](const HttpRequest &) {
        // The zero timer puts the cancel off until the event loop runs again, after this handler
        // has returned.
        QTimer::singleShot(0, [token] { token.cancel(); });
        HttpResponse response;
        // With no answer coming, the reply can finish here only by being aborted.
        response.neverAnswer = true;
        return response;
    });
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(server.url().resolved(QUrl(QStringLiteral("/slow")))));
    abortReplyOnCancel(reply, token);

    const auto finish = [](QNetworkReply *reply) -> QCoro::Task<QNetworkReply::NetworkError> {
        co_await qCoro(reply).waitForFinished();
        co_return reply->error();
    };
    EXPECT_EQ(runTask(finish(reply)), QNetworkReply::OperationCanceledError);
    // Shows that the request reached the server and was not dropped before it was sent.
    EXPECT_EQ(server.requestCount(), 1);
    reply->deleteLater();
}
