// The steps that change files, through the store: a tab's agent that runs read-only is started
// again with write access to the ticket's worktrees and gets the step's prompt.
#include "core/UserDefaults.h"
#include "git/WorktreeSetupStore.h"

#include "support/Eventually.h"
#include "support/FakePrograms.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"
#include "support/TicketTabFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const TicketRef stepTicket{QStringLiteral("jira-1"), QStringLiteral("ABC-9")};

// Binds the shared tab fixture to one ticket. The tab, the store, the workflow and the repository
// used below come from the base class.
class StepTurns : public TicketTabFixture
{
protected:
    StepTurns()
        : TicketTabFixture(stepTicket)
    {
    }
};

} // namespace

// The read-only agent ignores the request to stop and lingers until it is killed; its stop ends
// the conversation, and the prompt still waits until the new agent takes messages.
TEST_F(StepTurns, APromptStepRestartsAReadOnlyAgentInTheWorktreesAndHandsItThePrompt)
{
    startStore({{"echo", true}, {"ignoreTerm", true}, {"holdAtEnd", true}});
    ASSERT_TRUE(runTask(tabs->sendToTicketSession(QStringLiteral("Look around."), tab)));
    // The first turn has to be over, so that the step meets an idle agent and not one in the
    // middle of its answer.
    ASSERT_TRUE(eventually([&] { return tab->conversation().activity() == AgentConversation::Activity::idle; }));
    // A guarded pointer, because the restart deletes this agent at a moment the test does not
    // control.
    const QPointer<AgentSession> readOnly(tab->runner());

    EXPECT_TRUE(runTask(workflow->runPromptStep(tab, worktrees(), QStringLiteral("Fix the parser."))))
        << tab->conversation().error().value_or(QString()).toStdString();

    EXPECT_EQ(tab->conversation().error(), std::nullopt);
    // If the old agent is already deleted, the guarded pointer is null and this says that the tab
    // has an agent at all; otherwise it says that the agent is another one.
    EXPECT_NE(tab->runner(), readOnly.data());
    // The launch keeps its worktrees as encoded file names, so the path is encoded before it is
    // compared. The list holds this one worktree and nothing else.
    EXPECT_EQ(tab->launch().worktrees, QList<QByteArray>{QFile::encodeName(repo.path())});
    ASSERT_TRUE(eventually([&] { return inputHas("Fix the parser."); }));
    // The old agent's late end leaves the new one's turn alone.
    ASSERT_TRUE(eventually([&] { return readOnly.isNull(); }));
    // Checked again now that the old agent is gone, since its end is what could have marked the
    // tab as stopped or left an error.
    EXPECT_TRUE(tab->isRunning());
    EXPECT_EQ(tab->conversation().error(), std::nullopt);
}

namespace {

// Headless turns answer the preparation's two questions; the tab's own agent is the scripted
// stream fake.
QByteArray preparingClaude(const QString &streamProgram, const QString &answers)
{
    // One script plays two roles. With --input-format among the arguments it becomes the stream
    // fake; exec replaces the shell, so input and signals reach the fake directly. Otherwise the
    // second argument decides: a text with 'Find the base branch' prints the create file, and
    // anything else prints the choose file. The files are read at each call, so a test may write
    // them after the store has started.
    return "case \"$*\" in\n"
           "*--input-format*) exec '" + QFile::encodeName(streamProgram) + "' \"$@\" ;;\n"
           "esac\n"
           "case \"$2\" in\n"
           "*'Find the base branch'*) cat '" + QFile::encodeName(answers) + "/create' ;;\n"
           "*) cat '" + QFile::encodeName(answers) + "/choose' ;;\n"
           "esac\n";
}

// Writes the answer as one compact JSON line of type result. The text is itself JSON in these
// tests and is escaped as a string inside it. A failed open ends only this helper, not the test
// that called it.
void writeAnswer(const QString &path, const QString &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QJsonObject result{{QStringLiteral("type"), QStringLiteral("result")}, {QStringLiteral("result"), text}};
    file.write(QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
}

// Sets up a ticket that has a repository but no worktree yet: a first commit, a bare clone as the
// origin, and a clone of that named api. Going through the origin gives api the remote branch that
// the create answer names as its base.
class ImplementWithoutWorktrees : public StepTurns
{
protected:
    ImplementWithoutWorktrees()
    {
        // The commit comes before the clones, because a clone of an empty repository would have no
        // branch to start a worktree from.
        repo.write(QStringLiteral("README.md"), "Hello\n");
        repo.commit(QStringLiteral("First"));
        GitRepoBuilder::runGit(root.path(), {QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--bare"),
                                             repo.path(), root.filePath(QStringLiteral("origin.git"))});
        GitRepoBuilder::runGit(root.path(), {QStringLiteral("clone"), QStringLiteral("--quiet"),
                                             root.filePath(QStringLiteral("origin.git")), QStringLiteral("api")});
        // The folder has to exist before a test writes an answer, since opening a file does not
        // create its parent.
        QDir(root.path()).mkpath(QStringLiteral("answers"));
        startStoreWith(programs.add(QStringLiteral("claude"),
                                    preparingClaude(fake.program({{"echo", true}}), root.filePath(QStringLiteral("answers")))));
        workflow->setPreparations(&preparations, {});
    }

    QString api() const { return root.filePath(QStringLiteral("api")); }

    // Passes no worktrees and the api clone as the one repository to choose from, which sends the
    // step through the preparation first.
    QCoro::Task<bool> implement()
    {
        return workflow->implement(tab, {}, QStringLiteral("Make the login faster."), {api()});
    }

    // The setup store takes the defaults and the preparations take both, so the order of these
    // members matters. All of them are ready before the constructor body runs.
    ScratchDir root;
    FakePrograms programs;
    UserDefaults defaults;
    WorktreeSetupStore setups{&defaults};
    WorktreePreparations preparations{defaults, setups};
};

} // namespace

TEST_F(ImplementWithoutWorktrees, TheTabWaitsForThePreparationAndThenImplementsInTheNewWorktrees)
{
    writeAnswer(root.filePath(QStringLiteral("answers/choose")),
                QStringLiteral("{\"repositories\": [\"%1\"]}").arg(api()));
    writeAnswer(root.filePath(QStringLiteral("answers/create")),
                QStringLiteral("{\"worktrees\": [{\"repository\": \"%1\", \"base\": \"origin/main\"}]}").arg(api()));

    // True means that the step was accepted. At this point the agent has not started; the tab only
    // waits.
    EXPECT_TRUE(runTask(implement()));
    EXPECT_TRUE(tab->waitsForPreparation());
    EXPECT_TRUE(preparations.isRunning(stepTicket));

    // Implement goes on by itself once git finds the new worktree.
    ASSERT_TRUE(eventually([&] { return tab->launch().worktrees.size() == 1; }))
        << tab->conversation().error().value_or(QString()).toStdString();
    EXPECT_FALSE(tab->waitsForPreparation());
    const QString worktree = QFile::decodeName(tab->launch().worktrees.first());
    // The branch name is made from the ticket key: ABC-9 gives feature/ABC-9. Git ends its output
    // with a line break, hence the trim.
    EXPECT_EQ(GitRepoBuilder::runGit(worktree, {QStringLiteral("branch"), QStringLiteral("--show-current")}).trimmed(),
              QStringLiteral("feature/ABC-9"));
    // The prompt has to name the new worktree too, not only the ticket.
    ASSERT_TRUE(eventually([&] { return inputHas("Implement ABC-9") && inputHas(QFile::encodeName(worktree)); }));
    EXPECT_EQ(tab->conversation().error(), std::nullopt);
}

TEST_F(ImplementWithoutWorktrees, APreparationThatFailsEndsTheWaitAndStartsNoAgent)
{
    // No repository chosen: the preparation fails.
    writeAnswer(root.filePath(QStringLiteral("answers/choose")), QStringLiteral("{\"repositories\": []}"));
    // Still true, as in the case that works: the failure comes later, from the preparation, and
    // not from this call.
    EXPECT_TRUE(runTask(implement()));
    ASSERT_TRUE(eventually([&] { return !preparations.isRunning(stepTicket); }));
    // Stops the test here if there is no record, since the next line dereferences it.
    ASSERT_TRUE(preparations.preparation(stepTicket));
    EXPECT_EQ(preparations.preparation(stepTicket)->step, WorktreePreparation::Step::failed);
    // The end of the preparation and the end of the tab's wait are two moments, so the second is
    // polled on its own.
    ASSERT_TRUE(eventually([&] { return !tab->waitsForPreparation(); }));
    EXPECT_EQ(tab->runner(), nullptr);
}
