// A tool's change waits for the developer in the tab, and every wait ends exactly once: by the
// answer, by its task's cancellation, or by the tab stopping or going.
#include "tickets/TicketSession.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Approvals : public ::testing::Test
{
protected:
    // Returns a copy, so a card that a test took earlier can still be answered after the
    // conversation has dropped it.
    QList<AgentConversation::Request> cards() const { return session->conversation().requests(); }

    // Held by pointer so that a test can destroy the tab while a wait is still open.
    std::unique_ptr<TicketSession> session =
        std::make_unique<TicketSession>(TicketRef{QStringLiteral("jira-1"), QStringLiteral("MIR-12")}, AgentKind::claude,
                                        std::nullopt);
};

TEST_F(Approvals, AnAnsweredCardEndsItsWaitOnceAndLeavesTheOtherWaiting)
{
    // A QCoro task runs as soon as it is called, up to its first suspension. The card is therefore
    // there before the test waits for the task.
    QCoro::Task<bool> move = session->approve(QStringLiteral("Move MIR-12 to Review"), QStringLiteral("From In Progress"));
    QCoro::Task<bool> comment = session->approve(QStringLiteral("Comment on MIR-12"), QStringLiteral("Fixed in #42."));
    ASSERT_EQ(cards().size(), 2);
    const AgentConversation::Request first = cards()[0];
    EXPECT_TRUE(first.id.startsWith(QStringLiteral("mirelo-")));
    // Seven characters of "mirelo-" and 36 after them.
    EXPECT_EQ(first.id.size(), 7 + 36);
    EXPECT_EQ(first.title, QStringLiteral("Move MIR-12 to Review"));
    EXPECT_EQ(first.detail, QStringLiteral("From In Progress"));
    EXPECT_TRUE(first.canAccept);
    EXPECT_TRUE(first.showsAll);

    // answer() tells whether a wait took the answer; the decision itself comes out of the task of
    // approve().
    EXPECT_TRUE(runTask(session->answer(first, true)));
    EXPECT_TRUE(runTask(std::move(move)));
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0].title, QStringLiteral("Comment on MIR-12"));

    // The second answer to the same card finds no wait of the tab's own and no runner to take it.
    EXPECT_FALSE(runTask(session->answer(first, false)));

    // A refusal is delivered too, so this is true while the task below gives false.
    EXPECT_TRUE(runTask(session->answer(cards()[0], false)));
    EXPECT_FALSE(runTask(std::move(comment)));
    EXPECT_TRUE(cards().isEmpty());
}

TEST_F(Approvals, ACancelledTaskGetsNoAndLeavesNoCard)
{
    CancellationToken before;
    before.cancel();
    // With a token that is already cancelled, the task ends at once and leaves no card.
    EXPECT_FALSE(runTask(session->approve(QStringLiteral("Post to #team"), QString(), before)));
    EXPECT_TRUE(cards().isEmpty());

    CancellationToken during;
    QCoro::Task<bool> waiting = session->approve(QStringLiteral("Post to #team"), QString(), during);
    ASSERT_EQ(cards().size(), 1);
    // Taken before the cancellation, which removes the card from the conversation.
    const AgentConversation::Request card = cards()[0];
    during.cancel();
    EXPECT_FALSE(runTask(std::move(waiting)));
    EXPECT_TRUE(cards().isEmpty());
    // A late press of that card reaches no wait of the tab's.
    EXPECT_FALSE(runTask(session->answer(card, true)));
}

TEST_F(Approvals, StoppingTheTabEndsItsOwnWaitsAndKeepsTheDriversCards)
{
    const AgentConversation::Request driver{.id = QStringLiteral("tool-use-1"),
                                            .title = QStringLiteral("Run npm test"),
                                            .detail = QString(),
                                            .canAccept = true,
                                            .showsAll = false};
    // Added straight to the conversation, as a card that no wait of approve() belongs to. Stopping
    // must tell it apart from the two that follow.
    session->conversation().addRequest(driver);
    QCoro::Task<bool> first = session->approve(QStringLiteral("Move MIR-12"), QString());
    QCoro::Task<bool> second = session->approve(QStringLiteral("Comment on MIR-12"), QString());
    ASSERT_EQ(cards().size(), 3);

    session->stop();
    EXPECT_FALSE(runTask(std::move(first)));
    EXPECT_FALSE(runTask(std::move(second)));
    EXPECT_EQ(cards(), QList<AgentConversation::Request>{driver});
}

TEST_F(Approvals, ATabThatGoesAnswersNo)
{
    QCoro::Task<bool> waiting = session->approve(QStringLiteral("Move MIR-12"), QString());
    // The tab goes while the coroutine is suspended. The task outlives it and has to end with no
    // instead of waiting forever.
    session.reset();
    EXPECT_FALSE(runTask(std::move(waiting)));
}

} // namespace
