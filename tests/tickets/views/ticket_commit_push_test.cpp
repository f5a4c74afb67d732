// Commit & Push on the ticket page: held back with the sentence that says why, free once the ticket's
// worktrees hold a change, and asking where the commits go before the agent commits.
#include "TicketPageFixture.h"

#include "tickets/views/TicketCommitPush.h"
#include "tickets/views/TicketPageSteps.h"
#include "tickets/views/TicketStepRuns.h"
#include "ui/Buttons.h"

#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/Pictures.h"

#include <QFileInfo>
#include <QLabel>
#include <QTest>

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

TEST_F(TicketCommitPushTest, SaysWhyItWaitsUntilAWorktreeHoldsAChange)
{
    discover({AgentKind::claude});
    runTask(page.load(false));

    // Nothing pushes, so there is nothing to stop.
    EXPECT_TRUE(control.stopButton()->isHidden());

    // The worktrees are not read yet.
    EXPECT_FALSE(control.button()->isEnabled());
    EXPECT_EQ(reason(), QStringLiteral("Mirelo reads the worktrees."));
    // A target chosen meanwhile does nothing: no tab is made and the selection stays.
    const std::optional<TicketSelection> before = page.selection();
    control.commit(TicketPushTarget::stage);
    EXPECT_TRUE(page.sessions().isEmpty());
    EXPECT_EQ(page.selection(), before);

    // Read, without a change.
    runTask(steps.readFacts(QList<TicketWorktree>{{QStringLiteral("/work/api"), QStringLiteral("/work/worktrees/api-MIR-12")}}));
    EXPECT_FALSE(control.button()->isEnabled());
    EXPECT_EQ(std::optional(reason()), TicketSteps::commitBlockReason(steps.steps()->inputs));
    control.askCommit();
    EXPECT_EQ(control.commitSheet(), nullptr);

    EXPECT_EQ(TicketCommitPush::pushButtonTitle(TicketPushTarget::stage), QStringLiteral("Push to Stage"));
    EXPECT_EQ(TicketCommitPush::pushButtonTitle(TicketPushTarget::pullRequest), QStringLiteral("Push and Open Pull Requests"));
}

// The question offers every target, then Cancel, which Return presses; a target chosen on a ticket
// without a tab opens one for the page's agent, with the brief, and starts the commit turn in it.
TEST_F(TicketCommitPushTest, TheQuestionOffersEveryTargetAndATargetCommitsInANewTabWhenThereIsNone)
{
    GitRepoBuilder clone;
    clone.write(QStringLiteral("README.md"), "Hello\n").commit(QStringLiteral("First"));
    const QString worktree = TicketWorktrees::folder(clone.path(), QString::fromLatin1(key));
    GitRepoBuilder::runGit(clone.path(), {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"),
                                          QStringLiteral("-b"), QStringLiteral("feature/MIR-12"), worktree});
    folders = {clone.path()};
    discover({AgentKind::claude});
    runTask(page.load(false));
    commitsAhead = 1;
    runTask(steps.readFacts(QList<TicketWorktree>{{clone.path(), worktree}}));
    // The worktrees read last hold Commit & Push back no more.
    runTask(page.findWorktrees());
    ASSERT_TRUE(control.button()->isEnabled()) << reason().toStdString();

    control.button()->click();
    CommitTargetSheet *sheet = control.commitSheet();
    ASSERT_NE(sheet, nullptr);
    QStringList buttons;
    for (StyledButton *button : sheet->buttons())
        buttons.append(button->text());
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Stage"), QStringLiteral("Production"), QStringLiteral("Pull Request"),
                                    QStringLiteral("Cancel")}));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("sheetTitle"))->text(), QStringLiteral("Commit & Push MIR-12?"));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text(),
              QStringLiteral("Claude Code commits the changes in the worktrees of MIR-12. For an environment, it names the "
                             "branch; for a pull request, it writes the title and the description. Mirelo pushes after you "
                             "confirm."));
    savePicture(sheet, QStringLiteral("commit-push-targets"));
    // Return is Cancel's: nothing commits.
    const QPointer<CommitTargetSheet> first(sheet);
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return first.isNull(); }));
    EXPECT_TRUE(page.sessions().isEmpty());

    control.askCommit();
    ASSERT_NE(control.commitSheet(), nullptr);
    control.commitSheet()->targetButton(TicketPushTarget::production)->click();
    ASSERT_EQ(page.sessions().size(), 1);
    TicketSession *tab = page.sessions().first();
    EXPECT_EQ(tab->kind(), AgentKind::claude);
    EXPECT_EQ(tab->brief(), page.briefFor(TicketAgent::of(AgentKind::claude)));
    EXPECT_EQ(page.currentSession(), tab);
    // The commit turn started the new tab's agent.
    EXPECT_EQ(tab->starts(), 1);
    ASSERT_TRUE(eventually([&] { return !tab->isStarting(); }));
    tabs.closeTicketSession(tab);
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
