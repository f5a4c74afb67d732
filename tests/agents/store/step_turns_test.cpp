// The steps that change files, through the store: a tab's agent that runs read-only is started
// again with write access to the ticket's worktrees and gets the step's prompt.
#include "agents/store/AgentsStore.h"
#include "tickets/TicketSession.h"

#include "agents/FakeHome.h"
#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "support/GitRepoBuilder.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const TicketRef stepTicket{QStringLiteral("jira-1"), QStringLiteral("ABC-9")};

class StepTurns : public ::testing::Test
{
protected:
    void startStore(const QJsonObject &script)
    {
        AgentsStore::Setup setup;
        setup.shell = QStringLiteral("/bin/sh");
        const QString program = fake.program(script);
        setup.discovery = [program](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
            co_return AgentPaths{{AgentKind::claude, program}};
        };
        store = std::make_unique<AgentsStore>(std::move(setup));
        runTask(store->discoverAgents());
        auto made = store->newTicketSession(stepTicket, TicketAgent::of(AgentKind::claude), QFile::encodeName(home.path()),
                                            std::nullopt);
        ASSERT_TRUE(made);
        tab = *made;
    }

    QList<TicketWorktree> worktrees() const { return {TicketWorktree{repo.path(), repo.path()}}; }

    bool inputHas(const QByteArray &text) const
    {
        const QList<QByteArray> lines = fake.input();
        return std::ranges::any_of(lines, [&text](const QByteArray &line) { return line.contains(text); });
    }

    GitRepoBuilder repo;
    FakeHome home;
    FakeClaude fake;
    std::unique_ptr<AgentsStore> store;
    TicketSession *tab = nullptr;
};

} // namespace

// The read-only agent ignores the request to stop and lingers until it is killed; its stop ends
// the conversation, and the prompt still waits until the new agent takes messages.
TEST_F(StepTurns, APromptStepRestartsAReadOnlyAgentInTheWorktreesAndHandsItThePrompt)
{
    startStore({{"echo", true}, {"ignoreTerm", true}, {"holdAtEnd", true}});
    ASSERT_TRUE(runTask(store->sendToTicketSession(QStringLiteral("Look around."), tab)));
    ASSERT_TRUE(eventually([&] { return tab->conversation().activity() == AgentConversation::Activity::idle; }));
    const QPointer<AgentSession> readOnly(tab->runner());

    EXPECT_TRUE(runTask(store->runPromptStep(tab, worktrees(), QStringLiteral("Fix the parser."))))
        << tab->conversation().error().value_or(QString()).toStdString();

    EXPECT_EQ(tab->conversation().error(), std::nullopt);
    EXPECT_NE(tab->runner(), readOnly.data());
    EXPECT_EQ(tab->launch().worktrees, QList<QByteArray>{QFile::encodeName(repo.path())});
    ASSERT_TRUE(eventually([&] { return inputHas("Fix the parser."); }));
    // The old agent's late end leaves the new one's turn alone.
    ASSERT_TRUE(eventually([&] { return readOnly.isNull(); }));
    EXPECT_TRUE(tab->isRunning());
    EXPECT_EQ(tab->conversation().error(), std::nullopt);
}
