// Commit & Push on the ticket page: held back with the sentence that says why, and free once the
// ticket's worktrees hold a change and a tab can commit.
#include "TicketPageFixture.h"

#include "tickets/views/TicketCommitPush.h"
#include "tickets/views/TicketPageSteps.h"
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
    TicketCommitPush control{page, steps};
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
