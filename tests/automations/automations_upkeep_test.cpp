// The automations' upkeep: no check while signed out or before discovery has found the agents, an
// immediate check once both hold, and the next one 30 seconds after a check has ended, however long
// that check took. Its sleeps are the test's: each records when it began and waits to be woken.
#include "AutomationRunnerFixture.h"

#include "automations/runner/AutomationsUpkeep.h"

namespace {

struct Slept
{
    QDateTime at;
    std::chrono::milliseconds duration;
};

} // namespace

class AutomationsUpkeepTest : public AutomationRunnerFixture
{
protected:
    std::unique_ptr<AutomationsUpkeep> upkeep()
    {
        return std::make_unique<AutomationsUpkeep>(
            runner(), account, agents, [this] { return clock; },
            [this](std::chrono::milliseconds duration, CancellationToken cancellation) -> QCoro::Task<bool> {
                slept.push_back({clock, duration});
                // Shared, so that a sleep that ends after the test reads nothing of it.
                const std::shared_ptr<qsizetype> woken = wakes;
                const qsizetype before = *woken;
                while (*woken == before && !cancellation.isCancelled())
                    co_await sleepFor(std::chrono::milliseconds(10), cancellation);
                co_return !cancellation.isCancelled();
            });
    }

    qsizetype readings() const { return server.requestsTo(Rpc::TicketService::SearchTickets).size(); }

    std::vector<Slept> slept;
    std::shared_ptr<qsizetype> wakes = std::make_shared<qsizetype>(0);
};

TEST_F(AutomationsUpkeepTest, ChecksAtOnceOnlyWhenSignedInToAWorkspaceWithTheAgentsFound)
{
    const Automation automation = triage();
    list({key});

    // Discovery has not found the agents yet: nothing is read.
    const std::unique_ptr<AutomationsUpkeep> running = upkeep();
    EXPECT_EQ(readings(), 0);
    EXPECT_TRUE(slept.empty());
    discover({});
    ASSERT_TRUE(eventually([&] { return readings() == 1 && slept.size() == 1; }));
    EXPECT_EQ(slept.front().duration, std::chrono::milliseconds(30'000));

    // Signed out: the loop ends and checks no more.
    account.setState(AccountStore::SignedOut{});
    advance(300);
    ++*wakes;
    const std::unique_ptr<AutomationsUpkeep> signedOut = upkeep();
    EXPECT_EQ(readings(), 1);
    EXPECT_EQ(slept.size(), 1u);
}

TEST_F(AutomationsUpkeepTest, TheNextCheckComesThirtySecondsAfterTheLastOneEnded)
{
    discover({});
    const Automation automation = triage();
    list({key});
    // The first reading takes 50 seconds.
    world.holdSearches = 1;
    const std::unique_ptr<AutomationsUpkeep> running = upkeep();
    ASSERT_TRUE(eventually([&] { return !world.held.isEmpty() && world.held.first()->waiting(); }));
    const QDateTime began = clock;
    advance(50);
    EXPECT_TRUE(slept.empty()) << "no sleep while the check runs";
    world.held.first()->release();
    ASSERT_TRUE(eventually([&] { return slept.size() == 1; }));
    EXPECT_EQ(slept.front().at, began.addSecs(50));
    EXPECT_EQ(slept.front().duration, std::chrono::milliseconds(30'000));

    // Woken 300 seconds on, it checks again and the list is due.
    advance(300);
    ++*wakes;
    ASSERT_TRUE(eventually([&] { return readings() == 2 && slept.size() == 2; }));
    EXPECT_EQ(current(automation.id).checkedAt, clock);
}

TEST_F(AutomationsUpkeepTest, AnotherWorkspaceStartsTheLoopAgainWithAnImmediateCheckOfItsOwnAutomations)
{
    discover({});
    const Automation automation = triage();
    list({key});
    const std::unique_ptr<AutomationsUpkeep> running = upkeep();
    ASSERT_TRUE(eventually([&] { return readings() == 1 && slept.size() == 1; }));
    advance(300);
    account.setState(AccountStore::SignedIn{
        {QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-2"), QStringLiteral("Other")}});
    ASSERT_TRUE(eventually([&] { return slept.size() == 2; }));
    EXPECT_EQ(slept.back().at, clock) << "checked at once";
    EXPECT_EQ(readings(), 1) << "the automation of the other workspace is not read";
}
