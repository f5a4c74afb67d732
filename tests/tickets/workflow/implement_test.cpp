// Implement through the store: a scripted Claude Code receives the Implement prompt in the ticket's
// worktree, and the cases that start nothing say why or leave the tab as it was.
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "tickets/TicketSession.h"
#include "tickets/TicketStepPrompts.h"

#include "agents/FakeHome.h"
#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "support/GitRepoBuilder.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Checks the Implement step at two levels: the exact wording of the prompt, and what happens to a
// tab when the workflow runs the step. The fixture builds the store, the tabs on top of it and the
// workflow on top of those, then finishes agent discovery before a test makes a tab. A started
// agent is seen through the input that the fake program received and the launch kept on the tab. A
// step that starts nothing is seen through a null runner, with an error on the conversation where
// a reason is due.
const TicketRef implementTicket{QStringLiteral("jira-1"), QStringLiteral("ABC-7")};

class ImplementTest : public ::testing::Test
{
protected:
    ImplementTest()
    {
        repo.write(QStringLiteral("a.txt"), "one\n");
        repo.commit(QStringLiteral("Start"));
        AgentsStore::Setup setup;
        setup.shell = QStringLiteral("/bin/sh");
        const QString program = fake.program(QJsonObject{{"echo", true}});
        // Discovery finishes without looking at the machine, so an installed agent cannot change
        // the outcome. Gemini's path leads nowhere, which is enough because its test expects a
        // refusal before anything runs.
        setup.discovery = [program](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
            co_return AgentPaths{{AgentKind::claude, program}, {AgentKind::gemini, QStringLiteral("/nonexistent/gemini")}};
        };
        store = std::make_unique<AgentsStore>(std::move(setup));
        // The tabs take a reference to the store and the workflow one to the tabs, so they are
        // built in this order.
        tabs = std::make_unique<TicketTabs>(TicketTabs::Setup{}, *store);
        workflow = std::make_unique<TicketWorkflow>(TicketWorkflow::Setup{}, *tabs);
        // Run to its end here, so that the agents' paths are known before a test opens a tab.
        runTask(store->discoverAgents());
    }

    // Gives null if the tab could not be made, so callers assert on it before use. The tab's
    // folder is the fake home, not the repository, so a worktree in its launch must come from the
    // Implement step.
    TicketSession *tabOf(AgentKind kind)
    {
        auto made = tabs->newTicketSession(implementTicket, TicketAgent::of(kind), QFile::encodeName(home.path()), std::nullopt);
        return made ? *made : nullptr;
    }

    GitRepoBuilder repo;
    FakeHome home;
    FakeClaude fake;
    // Members are destroyed in reverse order: the workflow goes first, then the tabs and the
    // store, and after them the fake program and the folders they used.
    std::unique_ptr<AgentsStore> store;
    std::unique_ptr<TicketTabs> tabs;
    std::unique_ptr<TicketWorkflow> workflow;
};

} // namespace

TEST(ImplementPromptTest, NamesEachWorktreeAndWhatTheAgentMayDo)
{
    // The second repository path ends in a slash on purpose. Its label must still be "web",
    // although the text after the last slash is empty.
    const QList<TicketWorktree> worktrees{{QStringLiteral("/src/api"), QStringLiteral("/src/worktrees/api-ABC-7")},
                                          {QStringLiteral("/src/web/"), QStringLiteral("/src/worktrees/web-ABC-7")}};
    // With true, the prompt also tells the agent how to ask for a further worktree and that it
    // must stop afterwards.
    EXPECT_EQ(TicketSteps::implementPrompt(QStringLiteral("ABC-7"), worktrees, true),
              QStringLiteral("Implement ABC-7 in its worktrees:\n- api: /src/worktrees/api-ABC-7\n- web: /src/worktrees/web-ABC-7\n\n"
                             "Make your changes in these worktrees. If you are certain that another local repository needs "
                             "a change too, create its worktree with the Mirelo tool create_worktrees. Then stop and tell the "
                             "developer: you can write in the new worktree only after the developer presses Implement again. "
                             "Do not commit: the developer reviews the changes and commits them."));
    // With false, that offer is absent. mid(0, 1) keeps the first worktree, so the list must end
    // after api.
    EXPECT_TRUE(TicketSteps::implementPrompt(QStringLiteral("ABC-7"), worktrees.mid(0, 1), false)
                    .endsWith(QStringLiteral("- api: /src/worktrees/api-ABC-7\n\nChange files only in these worktrees. Do not "
                                             "commit: the developer reviews the changes and commits them.")));
}

TEST_F(ImplementTest, TheAgentStartsInTheWorktreesWithThePrompt)
{
    TicketSession *tab = tabOf(AgentKind::claude);
    ASSERT_NE(tab, nullptr);
    // The repository stands in as its own worktree, since the step needs an existing folder to
    // write in.
    const QList<TicketWorktree> worktrees{{repo.path(), repo.path()}};

    runTask(workflow->implement(tab, worktrees, QStringLiteral("ABC-7 Add b"), {repo.path()}));

    // The input arrives from another process after the task has returned, hence the wait. If it
    // never comes, the tab's error is printed.
    ASSERT_TRUE(eventually([&] { return !fake.input().isEmpty(); })) << tab->conversation().error().value_or(QString()).toStdString();
    EXPECT_TRUE(fake.input().first().contains("Implement ABC-7 in its worktrees:")) << fake.input().first().toStdString();
    EXPECT_EQ(tab->launch().worktrees, QList<QByteArray>{QFile::encodeName(repo.path())});
    EXPECT_FALSE(tab->waitsForPreparation());
}

TEST_F(ImplementTest, WhatStartsNothing)
{
    // Without worktrees and without a preparation to run, the tab does not wait.
    TicketSession *claude = tabOf(AgentKind::claude);
    ASSERT_NE(claude, nullptr);
    runTask(workflow->implement(claude, {}, QStringLiteral("ABC-7"), {repo.path()}));
    EXPECT_FALSE(claude->waitsForPreparation());
    // No runner means that no agent was started for the tab.
    EXPECT_EQ(claude->runner(), nullptr);

    // A terminal agent writes in one worktree only.
    TicketSession *gemini = tabOf(AgentKind::gemini);
    ASSERT_NE(gemini, nullptr);
    // Two worktrees are one too many for this agent. The fake home serves as the second folder,
    // and the refusal rests on the count.
    runTask(workflow->implement(gemini, {{repo.path(), repo.path()}, {repo.path(), home.path()}}, {}, {}));
    EXPECT_EQ(gemini->conversation().error(),
              QStringLiteral("Gemini CLI can write in one worktree only: its sandbox takes no second folder. Implement "
                             "works when the ticket has one worktree."));
    // The refusal must come before the start: an error beside a running agent would fail here.
    EXPECT_EQ(gemini->runner(), nullptr);
}
