// Commit & Push on the ticket page: held back with the sentence that says why, and free once the
// ticket's worktrees hold a change and a tab can commit.
#include "TicketPageFixture.h"

#include "tickets/views/TicketCommitPush.h"
#include "tickets/views/TicketPageSteps.h"
#include "tickets/views/TicketStepRuns.h"
#include "ui/Buttons.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>

class TicketCommitPushTest : public TicketPageFixture
{
protected:
    TicketCommitPushTest() { folders = {QStringLiteral("/work/api")}; }

    TicketStepAdvisor::FactsReader reads()
    {
        return [this](TicketWorktree worktree, CancellationToken) -> QCoro::Task<TicketWorktreeFacts> {
            TicketWorktreeFacts facts;
            facts.repository = QFileInfo(worktree.repository).fileName();
            facts.path = worktree.path;
            facts.base = QStringLiteral("main");
            facts.commitsAhead = commitsAhead;
            co_return facts;
        };
    }

    QString reason() const { return control.findChild<QLabel *>(QStringLiteral("commitPushReason"))->text(); }

    qint64 commitsAhead = 0;
    TicketPageState page{pageStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key)};
    TicketPageSteps steps{page, account, reads(), [](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<bool> {
                              co_return false;
                          }};
    TicketStepRuns runs{page, steps, app, nullptr};
    TicketCommitPush control{page, steps, runs};
};

TEST_F(TicketCommitPushTest, OffersTheThreeTargetsAndSaysWhyItWaits)
{
    discover({AgentKind::claude});
    runTask(page.load(false));
    QComboBox *targets = control.targetChoice();
    ASSERT_EQ(targets->count(), 3);
    EXPECT_EQ(targets->itemText(0), QStringLiteral("Stage"));
    EXPECT_EQ(targets->itemText(1), QStringLiteral("Production"));
    EXPECT_EQ(targets->itemText(2), QStringLiteral("Pull Request"));

    // Nothing pushes, so there is nothing to stop.
    EXPECT_TRUE(control.stopButton()->isHidden());

    // The worktrees are not read yet.
    EXPECT_FALSE(control.button()->isEnabled());
    EXPECT_EQ(reason(), QStringLiteral("Mirelo reads the worktrees."));

    // Read, without a change.
    runTask(steps.readFacts(QList<TicketWorktree>{{QStringLiteral("/work/api"), QStringLiteral("/work/worktrees/api-MIR-12")}}));
    EXPECT_FALSE(control.button()->isEnabled());
    EXPECT_EQ(std::optional(reason()), TicketSteps::commitBlockReason(steps.steps()->inputs));

    EXPECT_EQ(TicketCommitPush::pushButtonTitle(TicketPushTarget::stage), QStringLiteral("Push to Stage"));
    EXPECT_EQ(TicketCommitPush::pushButtonTitle(TicketPushTarget::pullRequest), QStringLiteral("Push and Open Pull Requests"));
}

// A commit turn starts the agent again in the worktrees, so Commit & Push waits as the steps do: while
// the tab's turn runs and while a message for it is put together (Fix fetching the failed logs).
TEST_F(TicketCommitPushTest, WaitsWhileTheStepsWait)
{
    discover({AgentKind::claude});
    runTask(page.load(false));
    commitsAhead = 1;
    runTask(steps.readFacts(QList<TicketWorktree>{{QStringLiteral("/work/api"), QStringLiteral("/work/worktrees/api-MIR-12")}}));
    runTask(page.findWorktrees());
    TicketSession *tab = addTab(AgentKind::claude);
    tabs.openTab(tab);
    ASSERT_TRUE(control.button()->isEnabled()) << reason().toStdString();

    tab->holdForMessage();
    EXPECT_FALSE(control.button()->isEnabled());
    EXPECT_EQ(reason(), QStringLiteral("Claude Code gets a message. The steps wait until its turn ends."));
    tab->releaseMessage();
    EXPECT_TRUE(control.button()->isEnabled());

    tab->conversation().setActivity(AgentConversation::Activity::working);
    EXPECT_FALSE(control.button()->isEnabled());
    EXPECT_EQ(reason(), QStringLiteral("Claude Code works on the last message. The steps wait until it ends."));
    tab->conversation().setActivity(AgentConversation::Activity::idle);
    EXPECT_TRUE(control.button()->isEnabled());
    tabs.closeTicketSession(tab);
}
