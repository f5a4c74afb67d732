// The page's loops on a clock the test turns, the newest-read rule of the facts, and the handlers of
// the open tab and the ended turns.
#include "TicketPageFixture.h"

#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/ScratchDir.h"
#include "tickets/views/TicketBackgroundWork.h"


#include <memory>

namespace {

// A clock that never moves by itself: each sleep waits until the test ends it.
struct ManualClock {
    // One call of the sleeper. An entry stays in the list after its sleep ends, so the latch, not
    // the length of the list, tells which sleeps still wait.
    struct Sleep {
        std::chrono::milliseconds duration;
        // Shared by this entry, the sleeping coroutine and the cancel callback, so the latch lives
        // as long as the last of them needs it.
        std::shared_ptr<Latch> done;
        CancellationToken token;
    };
    QList<Sleep> sleeps;

    TicketBackgroundWork::Sleep sleeper()
    {
        // The captured this is used only before the first suspension. After the wait the coroutine
        // reads just done and token, which live in its own frame.
        return [this](std::chrono::milliseconds duration, CancellationToken token) -> QCoro::Task<bool> {
            auto done = std::make_shared<Latch>();
            sleeps.append({duration, done, token});
            // Cancelling releases the latch as well, so a cancelled sleep no longer counts as
            // waiting and its loop needs no pass() to end.
            token.onCancel(done.get(), [done] { done->release(); });
            co_await done->wait();
            // Both endings release the same latch, so the token decides the answer: true after
            // pass() alone, false once the loop was cancelled.
            co_return !token.isCancelled();
        };
    }
    // Ends the oldest sleep of `duration` that still waits.
    void pass(std::chrono::milliseconds duration)
    {
        for (Sleep &sleep : sleeps) {
            if (sleep.duration == duration && !sleep.done->isReleased()) {
                sleep.done->release();
                // If the release resumes a loop at once, that loop appends its next sleep to the
                // list being walked, so the walk stops here. It also keeps one pass() to one
                // sleep.
                return;
            }
        }
        ADD_FAILURE() << "nothing sleeps " << duration.count() << " ms";
    }
    qsizetype waiting(std::chrono::milliseconds duration) const
    {
        return std::ranges::count_if(sleeps, [duration](const Sleep &sleep) {
            return sleep.duration == duration && !sleep.done->isReleased();
        });
    }
};

} // namespace

class TicketBackgroundWorkTest : public TicketPageFixture
{
protected:
    TicketBackgroundWork::Operations operations()
    {
        return {
            .sleep = clock.sleeper(),
            .readFacts = [this](std::optional<QList<TicketWorktree>> worktrees) -> QCoro::Task<std::function<void()>> {
                // This list counts the reads that began, while factWrites counts the returned
                // closures that the work really ran. The two differ when a newer read overtakes an
                // older one.
                factReads.append(worktrees);
                co_return [this] { ++factWrites; };
            },
            .refreshPullRequests = [this](QList<TicketWorktree> worktrees) -> QCoro::Task<> {
                pullRequestRefreshes.append(worktrees);
                co_return;
            },
        };
    }

    ManualClock clock;
    QList<std::optional<QList<TicketWorktree>>> factReads;
    int factWrites = 0;
    QList<QList<TicketWorktree>> pullRequestRefreshes;
    TicketPageState page{pageStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key)};
};

TEST_F(TicketBackgroundWorkTest, FactsEvery15SecondsAndPullRequestsEvery30UntilThePageGoes)
{
    auto work = std::make_unique<TicketBackgroundWork>(page, operations());
    work->start();
    // Both read at once, with no worktrees known yet.
    ASSERT_EQ(factReads.size(), 1);
    EXPECT_EQ(factReads.first(), std::nullopt);
    ASSERT_EQ(pullRequestRefreshes.size(), 1);
    EXPECT_TRUE(pullRequestRefreshes.first().isEmpty());
    EXPECT_EQ(clock.waiting(TicketBackgroundWork::factsInterval), 1);
    EXPECT_EQ(clock.waiting(TicketBackgroundWork::pullRequestsInterval), 1);
    EXPECT_EQ(TicketBackgroundWork::factsInterval, std::chrono::seconds(15));
    EXPECT_EQ(TicketBackgroundWork::pullRequestsInterval, std::chrono::seconds(30));

    clock.pass(TicketBackgroundWork::factsInterval);
    ASSERT_TRUE(eventually([&] { return factReads.size() == 2; }));
    EXPECT_EQ(pullRequestRefreshes.size(), 1);
    // Both sleeps end before the wait, as at the 30 second mark: the third read of the facts falls
    // together with the second refresh.
    clock.pass(TicketBackgroundWork::factsInterval);
    clock.pass(TicketBackgroundWork::pullRequestsInterval);
    ASSERT_TRUE(eventually([&] { return factReads.size() == 3 && pullRequestRefreshes.size() == 2; }));
    EXPECT_EQ(factWrites, 3);

    // The page goes: the sleeps end cancelled and nothing reads again.
    work.reset();
    EXPECT_EQ(clock.waiting(TicketBackgroundWork::factsInterval), 0);
    EXPECT_EQ(clock.waiting(TicketBackgroundWork::pullRequestsInterval), 0);
    // A loop that wrongly went on would get its chance to read here, before the counts are
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(factReads.size(), 3);
    EXPECT_EQ(pullRequestRefreshes.size(), 2);
}

TEST_F(TicketBackgroundWorkTest, NewWorktreesRestartBothLoops)
{
    GitRepoBuilder repository;
    repository.commit(QStringLiteral("First"));
    ScratchDir worktrees;
    repository.worktreeAdd(worktrees.filePath(QStringLiteral("billing-MIR-12")), QStringLiteral("feature/MIR-12"));
    folders = {repository.path()};

    TicketBackgroundWork work(page, operations());
    work.start();
    // folders must name the repository before this search. Its result restarts the loops, so a
    // second read follows although no sleep was passed.
    runTask(page.findWorktrees());
    ASSERT_EQ(factReads.size(), 2);
    ASSERT_TRUE(factReads.last());
    ASSERT_EQ(factReads.last()->size(), 1);
    EXPECT_EQ(pullRequestRefreshes.last().size(), 1);
    // The loop of the old worktrees sleeps no more: one sleep of each kind waits.
    EXPECT_EQ(clock.waiting(TicketBackgroundWork::factsInterval), 1);
    EXPECT_EQ(clock.waiting(TicketBackgroundWork::pullRequestsInterval), 1);
}

TEST_F(TicketBackgroundWorkTest, OnlyTheNewestReadOfTheFactsWrites)
{
    // One latch for each read, so the test picks the order in which the reads finish.
    QList<std::shared_ptr<Latch>> answers;
    QStringList written;
    TicketBackgroundWork::Operations slow = operations();
    slow.readFacts = [&](std::optional<QList<TicketWorktree>>) -> QCoro::Task<std::function<void()>> {
        auto answer = std::make_shared<Latch>();
        answers.append(answer);
        // Named before the wait, because answers grows with later reads: the first read would
        // otherwise call itself read 2.
        const QString name = QStringLiteral("read %1").arg(answers.size());
        co_await answer->wait();
        co_return [&written, name] { written.append(name); };
    };
    TicketBackgroundWork work(page, slow);
    work.start();
    ASSERT_EQ(answers.size(), 1);
    // An ended turn starts a second read while the loop's first one still waits.
    work.readFacts();
    ASSERT_EQ(answers.size(), 2);
    // The newer read finishes first. The older one still returns its closure afterwards, and the
    // work must drop it.
    answers[1]->release();
    answers[0]->release();
    ASSERT_TRUE(eventually([&] { return !written.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(written, QStringList{QStringLiteral("read 2")});
}

TEST_F(TicketBackgroundWorkTest, AnotherOpenTabShowsTheSessionsAndAnEndedTurnReadsTheFacts)
{
    TicketSession *first = addTab(AgentKind::claude);
    TicketSession *second = addTab(AgentKind::codex);
    tabs.openTab(first);
    TicketBackgroundWork work(page, operations());
    work.start();
    // start() has already read once, so the checks below compare with this count and not with
    // zero.
    const qsizetype reads = factReads.size();

    page.setSelection(TicketSelection::worktree(QStringLiteral("/somewhere")));
    tabs.openTab(second);
    EXPECT_EQ(page.selection(), TicketSelection::session());

    // From starting to working reads nothing; a turn that ends reads once.
    second->conversation().setActivity(AgentConversation::Activity::working);
    EXPECT_EQ(factReads.size(), reads);
    second->conversation().setActivity(AgentConversation::Activity::idle);
    EXPECT_EQ(factReads.size(), reads + 1);

    // Closing the last tab leaves the selection as it is.
    tabs.closeTicketSession(first);
    // Set again after the first close, so the last check speaks only of closing the last tab.
    page.setSelection(TicketSelection::worktree(QStringLiteral("/somewhere")));
    tabs.closeTicketSession(second);
    EXPECT_EQ(page.selection(), TicketSelection::worktree(QStringLiteral("/somewhere")));
}
