// Commit & Push through the store: a scripted Claude Code answers the commit turn, real git checks
// the plan, and the confirmed plan goes to a bare origin.
#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"
#include "support/TicketTabFixture.h"
#include "tickets/SteppedClock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Drives a commit turn from its start to the pushed branch, against a working repository and a
// bare one beside it. The fixture leaves the repository on a feature branch one commit ahead of
// the origin's main. A test scripts the agent, calls startStore, runs startCommitTurn and then
// waits, because the outcome arrives after that task returns: either a plan in pushPlans(), keyed
// by the ticket, or an error on the tab's conversation. A plan is taken by its id and handed to
// push. The tests that set a stepped clock also count the sleeps that the workflow has pending.
const TicketRef commitTicket{QStringLiteral("jira-1"), QStringLiteral("ABC-7")};

// Compact matters: the JSON stays on one line, and Claude Code's stream output holds one JSON
// object per line. The indented form would break it into several.
QJsonObject printed(const QJsonObject &line)
{
    return QJsonObject{{"print", QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))}};
}

// One turn that replies `text` and ends with success.
QJsonObject replying(const QString &text)
{
    // The text goes out twice, as a message of the agent and again in the result that closes the
    // turn.
    const QJsonObject message{{"type", "assistant"},
                              {"message", QJsonObject{{"id", "msg_1"},
                                                      {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}}}};
    const QJsonObject result{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", text}};
    // The outer array holds the turns and the inner one the steps of a turn, so this is one turn
    // of two steps.
    return QJsonObject{{"turns", QJsonArray{QJsonArray{printed(message), printed(result)}}}};
}

class CommitAndPush : public TicketTabFixture
{
protected:
    CommitAndPush()
        : TicketTabFixture(commitTicket)
    {
        // The origin is bare because git refuses by default a push to a branch that is checked out
        // in a non-bare repository.
        GitRepoBuilder::runGit(originDir.path(), {QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--bare"),
                                                  QStringLiteral("--initial-branch=main")});
        repo.write(QStringLiteral("a.txt"), "one\n");
        repo.commit(QStringLiteral("Start"));
        repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), originDir.path()});
        // Main alone is pushed. The origin has no stage branch yet, so finding one later proves
        // that the test's push made it.
        repo.git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), QStringLiteral("main")});
        // The branch starts at the commit that the origin already has, which leaves b.txt as the
        // one commit ahead of it.
        repo.branch(QStringLiteral("feature/ABC-7")).checkout(QStringLiteral("feature/ABC-7"));
        repo.write(QStringLiteral("b.txt"), "two\n");
        // What the agent commits in its turn.
        head = repo.commit(QStringLiteral("ABC-7 Add b"));
    }

    using TicketTabFixture::startStore;
    // This overload would hide the base's startStore, so the using line above keeps that one
    // visible. The call inside passes a QJsonObject and therefore reaches the base and not itself.
    void startStore(const QString &reply) { startStore(replying(reply)); }

    // The line that the workflow reads a plan from. The commit is cut to eight characters, so a
    // plan that holds the full hash shows that it was looked up in the repository. The three
    // values go into one arg call, which keeps a percent sign in the path from being taken for a
    // later placeholder.
    QString answerLine(const QString &branch) const
    {
        return QStringLiteral(R"([{"path": "%1", "commit": "%2", "branch": "%3", "note": "Committed."}])")
            .arg(repo.path(), head.left(8), branch);
    }

    // The hash that the origin has for the branch, or an empty string if there is no such branch:
    // for-each-ref prints nothing for a missing ref and still succeeds, where rev-parse would
    // fail.
    QString originBranch(const QString &branch) const
    {
        return GitRepoBuilder::runGit(originDir.path(), {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(objectname)"),
                                                         QStringLiteral("refs/heads/") + branch})
            .trimmed();
    }

    ScratchDir originDir;
    // Full hash of the commit that adds b.txt. A test whose agent commits again must ask git for
    // the new HEAD instead.
    QString head;
};

} // namespace

TEST_F(CommitAndPush, TheAnswerBecomesTheTicketsPlanAndTheConfirmedPlanIsPushed)
{
    // The answer line stands between two lines of prose, so the plan has to be found inside a
    // longer reply.
    startStore(QStringLiteral("I committed in the worktree.\n") + answerLine(QStringLiteral("stage"))
               + QStringLiteral("\nPush when you are ready."));
    // The real prompt is needed here because the test checks what reached the agent. The other
    // tests send a short text, as their scripted replies do not depend on it.
    const QString prompt = TicketSteps::commitPrompt(commitTicket.key, {}, TicketPushTarget::stage);
    QList<TicketRef> waiting;
    // Connected before the turn starts, so a signal sent while the task runs is counted too. The
    // later comparison with a list of one ticket also fails if the signal comes twice.
    QObject::connect(workflow.get(), &TicketWorkflow::pushPlanWaiting, workflow.get(), [&](const TicketRef &ticket) { waiting.append(ticket); });

    // An earlier attempt that failed: its sentence must not stand under this one's success.
    tab->conversation().setError(
        QStringLiteral("The agent did not name the branches in the form that Mirelo reads, so nothing is pushed."));
    runTask(workflow->startCommitTurn(tab, worktrees(), prompt, TicketPushTarget::stage));

    ASSERT_TRUE(eventually([&] { return workflow->pushPlans().contains(commitTicket); }))
        << tab->conversation().error().value_or(QString()).toStdString();
    // The developer is told that the plan waits for them.
    EXPECT_EQ(waiting, QList<TicketRef>{commitTicket});
    ASSERT_TRUE(eventually([&] { return !fake.input().isEmpty(); }));
    EXPECT_TRUE(fake.input().first().contains("Commit the changes of ABC-7")) << fake.input().first().toStdString();
    const PushPlan plan = workflow->pushPlans().value(commitTicket);
    EXPECT_EQ(plan.tab, tab->id());
    // An assertion that stops the test, since at(0) below needs an element.
    ASSERT_EQ(plan.targets.size(), 1);
    // The reply named eight characters of the hash and the plan holds all of it.
    EXPECT_EQ(plan.targets.at(0).commit, head);
    EXPECT_FALSE(plan.targets.at(0).problem);

    // Only the plan that was shown can be taken, and only once.
    EXPECT_FALSE(workflow->takePushPlan(commitTicket, QUuid::createUuid()));
    // A take with a wrong id must leave the plan in place for the right one.
    EXPECT_TRUE(workflow->pushPlans().contains(commitTicket));
    const std::optional<PushPlan> taken = workflow->takePushPlan(commitTicket, plan.id);
    ASSERT_TRUE(taken);
    // The right id finds nothing the second time, so a repeated confirmation cannot push again.
    EXPECT_FALSE(workflow->takePushPlan(commitTicket, plan.id));

    runTask(workflow->push(*taken, commitTicket, worktrees()));

    // The local branch is feature/ABC-7 and the origin receives the commit as stage: the plan
    // decides the name, not the checkout.
    EXPECT_EQ(originBranch(QStringLiteral("stage")), head);
    EXPECT_FALSE(workflow->isPushing(commitTicket));
    const AgentConversation::Message &note = tab->conversation().messages().last();
    EXPECT_EQ(note.role, AgentConversation::Message::Role::step);
    // The note names the repository by the last part of its path: a repository at /tmp/x gives
    // "Pushed x to stage".
    EXPECT_EQ(note.text, QStringLiteral("Pushed ") + QFileInfo(repo.path()).fileName() + QStringLiteral(" to stage"));
    // The error set before the turn must be gone as well.
    EXPECT_EQ(tab->conversation().error(), std::nullopt);
}

TEST_F(CommitAndPush, AnAnswerWithoutItsLineLeavesNoPlanAndSaysSo)
{
    // The reply names the branch in prose but has no JSON line. The commit does exist in the
    // repository, so the missing line alone decides the outcome.
    startStore(QStringLiteral("I committed, the branch is stage."));

    runTask(workflow->startCommitTurn(tab, worktrees(), QStringLiteral("Commit."), TicketPushTarget::stage));

    ASSERT_TRUE(eventually([&] { return tab->conversation().error().has_value(); }));
    EXPECT_EQ(tab->conversation().error(),
              QStringLiteral("The agent did not name the branches in the form that Mirelo reads, so nothing is pushed."));
    // Checked after the error has arrived. Earlier, a missing plan could just mean that the turn
    // was still running.
    EXPECT_FALSE(workflow->pushPlans().contains(commitTicket));
}

TEST_F(CommitAndPush, ClosingTheTabThatCommittedDropsItsPlan)
{
    startStore(answerLine(QStringLiteral("stage")));
    runTask(workflow->startCommitTurn(tab, worktrees(), QStringLiteral("Commit."), TicketPushTarget::stage));
    ASSERT_TRUE(eventually([&] { return workflow->pushPlans().contains(commitTicket); }));

    tabs->closeTicketSession(tab);

    // There is no waiting here: the plan must be gone by the time closeTicketSession returns.
    EXPECT_FALSE(workflow->pushPlans().contains(commitTicket));
}

TEST_F(CommitAndPush, ATabWhoseAgentRunsStartsItAgainInTheWorktreesAndCommits)
{
    startStore(QStringLiteral("I committed in the worktree.\n") + answerLine(QStringLiteral("stage")));
    // The tab's agent already runs, reading only.
    ASSERT_TRUE(runTask(tabs->startTicketAgent(tab, TicketLaunch{}, std::nullopt, false, 0, true)));
    // The first start has to settle to idle, so that the commit turn meets a running agent and not
    // one that is still starting.
    ASSERT_TRUE(eventually([&] { return tab->conversation().activity() == AgentConversation::Activity::idle; }));

    runTask(workflow->startCommitTurn(tab, worktrees(), QStringLiteral("Commit."), TicketPushTarget::stage));

    // Started again with write access, it takes the prompt once it is ready.
    ASSERT_TRUE(eventually([&] { return workflow->pushPlans().contains(commitTicket); }))
        << tab->conversation().error().value_or(QString()).toStdString();
    // The first launch was an empty TicketLaunch, so a worktree in this list comes from the second
    // start.
    EXPECT_EQ(tab->launch().worktrees, QList<QByteArray>{QFile::encodeName(repo.path())});
}

// A turn that runs each command in the stand-in's sandbox, which masks there what Claude Code's
// does, then answers `answer`.
QJsonObject runningInTheSandbox(const QStringList &commands, const QString &answer)
{
    QJsonArray turn;
    for (const QString &command : commands)
        turn.append(QJsonObject{{"bash", command}});
    // The result goes last because it ends the turn, after the commands have been added in their
    // order.
    turn.append(printed(QJsonObject{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", answer}}));
    return QJsonObject{{"turns", QJsonArray{turn}}};
}

TEST_F(CommitAndPush, AnAgentThatStagesEverythingInClaudeCodesSandboxCommitsOnlyTheWorkAndItIsPushed)
{
    // Left uncommitted, so that the agent has something to stage in its turn.
    repo.write(QStringLiteral("c.txt"), "three\n");
    // The first command leaves the masks behind where the sandbox stands for an older one.
    const QString folder = QStringLiteral("cd '%1' && ").arg(repo.path());
    // The hash is unknown until the second command has committed, so the third prints the answer
    // line with the result of rev-parse, and the closing reply says no more than "Done." The arg
    // call fills %1 and leaves the %s for the shell's printf.
    startStore(runningInTheSandbox(
        {folder + QStringLiteral("git status --porcelain > /dev/null"),
         folder + QStringLiteral("git add -A && git -c user.name=Ada -c user.email=ada@example.com commit -qm 'ABC-7 Add c'"),
         // The agent's answer names the commit it made.
         folder + QStringLiteral(R"sh(printf '[{"path": "%1", "commit": "%s", "branch": "stage", "note": "Committed."}]' "$(git rev-parse HEAD)")sh")
                      .arg(repo.path())},
        QStringLiteral("Done.")));

    runTask(workflow->startCommitTurn(tab, worktrees(), QStringLiteral("Commit."), TicketPushTarget::stage));
    // Waiting for either outcome lets a failed turn end the wait at once, and the next assertion
    // then prints its error.
    ASSERT_TRUE(eventually([&] {
        return workflow->pushPlans().contains(commitTicket) || tab->conversation().error().has_value();
    })) << "the turn did not end";
    ASSERT_TRUE(workflow->pushPlans().contains(commitTicket)) << tab->conversation().error().value_or(QString()).toStdString();

    // Read from git because the agent made a new commit on top of the fixture's head.
    const QString committed = repo.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
    EXPECT_EQ(repo.git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}).trimmed(),
              QStringLiteral("ABC-7 Add c"));
    // The whole tree is compared, so a mask that was staged along with the work would show up as a
    // fourth name.
    EXPECT_EQ(repo.git({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), QStringLiteral("HEAD")})
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    // With all untracked files listed, an empty status means that the work is committed and no
    // stray file is reported.
    EXPECT_EQ(repo.git({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=all")}), QString());

    const PushPlan plan = workflow->pushPlans().value(commitTicket);
    const std::optional<PushPlan> taken = workflow->takePushPlan(commitTicket, plan.id);
    ASSERT_TRUE(taken);
    runTask(workflow->push(*taken, commitTicket, worktrees()));
    EXPECT_EQ(originBranch(QStringLiteral("stage")), committed);
    EXPECT_EQ(tab->conversation().error(), std::nullopt);
}

// The masks are left out from the session's start, so a turn that is no commit turn stages the work too.
TEST_F(CommitAndPush, AnAgentStartedInTheWorktreeStagesEverythingInClaudeCodesSandbox)
{
    repo.write(QStringLiteral("c.txt"), "three\n");
    // Exactly one of two words is echoed: "committed" if all three steps succeed, "failed" if cd,
    // add or commit does not. The test can so tell a refused commit from a turn that is still
    // running.
    startStore(runningInTheSandbox(
        {QStringLiteral("cd '%1' && git add -A && git -c user.name=Ada -c user.email=ada@example.com commit -qm 'ABC-7 Add c' 2>&1 && echo committed || echo failed")
             .arg(repo.path())},
        QStringLiteral("Done.")));
    // The worktree is given at launch and commitFolders stays empty, unlike a start that goes
    // through startCommitTurn.
    const TicketLaunch launch{.worktrees = {QFile::encodeName(repo.path())}, .resume = std::nullopt, .commitFolders = {}};
    ASSERT_TRUE(runTask(tabs->startTicketAgent(tab, launch, std::nullopt, false, 0, true)))
        << tab->conversation().error().value_or(QString()).toStdString();

    ASSERT_TRUE(runTask(tab->send(QStringLiteral("Work on it."))));

    const auto said = [&](QStringView word) {
        return std::ranges::any_of(tab->conversation().messages(),
                                   [word](const AgentConversation::Message &message) { return message.text.contains(word); });
    };
    // Either word ends the wait. The check after it decides which one was right and prints the
    // last message if it was the wrong one.
    ASSERT_TRUE(eventually([&] { return said(u"committed") || said(u"failed"); }));
    EXPECT_TRUE(said(u"committed")) << tab->conversation().messages().last().text.toStdString();
    EXPECT_EQ(repo.git({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), QStringLiteral("HEAD")})
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
}

// The watch of the turn follows the tab's conversation: with a clock that never moves, the plan still
// comes when the turn ends, and the wait for the agent to begin ends with the watch.
TEST_F(CommitAndPush, TheWatchOfTheTurnFollowsTheConversationWithoutAClock)
{
    SteppedClock clock;
    // Set before startStore, so that the workflow sleeps on this clock from the beginning. No line
    // of the test steps it, so a plan that needed a timeout to pass would not come.
    workflowSetup.sleep = clock.sleeper();
    startStore(answerLine(QStringLiteral("stage")));

    runTask(workflow->startCommitTurn(tab, worktrees(), QStringLiteral("Commit."), TicketPushTarget::stage));

    ASSERT_TRUE(eventually([&] { return workflow->pushPlans().contains(commitTicket); }))
        << tab->conversation().error().value_or(QString()).toStdString();
    // A wait left behind would still be counted here, as the one pending sleep is in the test that
    // closes the tab.
    EXPECT_EQ(clock.sleeping(), 0);
}

TEST_F(CommitAndPush, AnAgentThatEndsInItsTurnLeavesNoPlanAndSaysSo)
{
    SteppedClock clock;
    workflowSetup.sleep = clock.sleeper();
    // The agent's process exits with code 1 in place of a result, so the turn has no end that
    // could be read for an answer.
    startStore(QJsonObject{{"turns", QJsonArray{QJsonArray{QJsonObject{{"exit", 1}}}}}});

    runTask(workflow->startCommitTurn(tab, worktrees(), QStringLiteral("Commit."), TicketPushTarget::stage));

    ASSERT_TRUE(eventually([&] { return tab->conversation().error().has_value(); }));
    // The sentence differs from the one for a reply without its line: here there was no complete
    // reply to read.
    EXPECT_EQ(tab->conversation().error(), QStringLiteral("The commit turn did not finish, so nothing is pushed."));
    EXPECT_FALSE(workflow->pushPlans().contains(commitTicket));
    EXPECT_EQ(clock.sleeping(), 0);
}

TEST_F(CommitAndPush, ClosingTheTabInTheTurnEndsTheWatch)
{
    SteppedClock clock;
    workflowSetup.sleep = clock.sleeper();
    // The turn takes the prompt and never ends.
    startStore(QJsonObject{{"turns", QJsonArray{QJsonArray{}}}});
    runTask(workflow->startCommitTurn(tab, worktrees(), QStringLiteral("Commit."), TicketPushTarget::stage));
    ASSERT_TRUE(eventually([&] { return tab->conversation().activity() == AgentConversation::Activity::working; }));
    // The turn is under way and one sleep is pending. This makes the zero after closing
    // meaningful, since the count has to fall.
    EXPECT_EQ(clock.sleeping(), 1);

    tabs->closeTicketSession(tab);

    // The sleep may end a little after closeTicketSession returns, hence the wait.
    EXPECT_TRUE(eventually([&] { return clock.sleeping() == 0; }));
    EXPECT_FALSE(workflow->pushPlans().contains(commitTicket));
}
