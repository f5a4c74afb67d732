// Starting steps from the ticket page: why they wait, in which tab a step runs, what a refused start
// leaves alone, the digit keys, and why the chain cannot start.
#include "TicketPageFixture.h"

#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "support/ScratchDir.h"
#include "tickets/SteppedClock.h"
#include "tickets/TicketChain.h"
#include "tickets/views/TicketPageSteps.h"
#include "tickets/views/TicketStepRuns.h"

#include <QJsonObject>
#include <QKeyEvent>
#include <QSignalSpy>

namespace {

TicketStepAdvisor::FactsReader noFacts()
{
    return [](TicketWorktree worktree, CancellationToken) -> QCoro::Task<TicketWorktreeFacts> {
        TicketWorktreeFacts facts;
        facts.path = worktree.path;
        co_return facts;
    };
}

QKeyEvent digit(int n, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QKeyEvent(QEvent::KeyPress, Qt::Key_0 + n, modifiers, QString::number(n));
}

} // namespace

class TicketStepRunsTest : public TicketPageFixture
{
protected:
    TicketStepRunsTest() { folders = {repository.path()}; }

    // The ticket read, its worktrees read as none, and the page's agent found.
    void ready(const QList<AgentKind> &kinds = {AgentKind::claude})
    {
        discover(kinds);
        runTask(page.load(false));
        runTask(steps.readFacts(QList<TicketWorktree>()));
        ASSERT_TRUE(steps.steps());
    }

    TicketPageSteps::Steps now() const { return *steps.steps(); }

    ScratchDir repository;
    SteppedClock clock;
    TicketPageState page{pageStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key)};
    TicketPageSteps steps{page, account, noFacts(), clock.sleeper()};
    TicketStepRuns runs{page, steps, app, nullptr};
};

TEST_F(TicketStepRunsTest, TheStepsWaitForTheFirstReasonInOrder)
{
    ready();
    EXPECT_EQ(runs.waitReason(), std::nullopt);
    // Without a change in the worktrees Fix is unavailable: the pull requests' Fix gives its reason.
    const QList<TicketSlot> stepSlots = now().stepSlots;
    const auto fix = std::ranges::find(stepSlots, TicketStep::fix, &TicketSlot::step);
    ASSERT_NE(fix, stepSlots.end());
    ASSERT_EQ(fix->state, TicketSlot::State::unavailable);
    EXPECT_EQ(runs.fixBlockReason(), fix->reason);
    TicketSession *first = addTab(AgentKind::claude);
    TicketSession *second = addTab(AgentKind::claude);
    tabs.openTab(first);

    // A tab that is not shown is named with its place.
    second->conversation().setActivity(AgentConversation::Activity::working);
    EXPECT_EQ(runs.waitReason(),
              QStringLiteral("Claude Code 2 in its tab works on the last message. The steps wait until it ends."));
    // The shown tab speaks first.
    first->conversation().setActivity(AgentConversation::Activity::working);
    EXPECT_EQ(runs.waitReason(), QStringLiteral("Claude Code works on the last message. The steps wait until it ends."));
    first->setWaitsForPreparation(true);
    EXPECT_EQ(runs.waitReason(), QStringLiteral("Implement of Claude Code waits for the worktrees."));

    workflow.startSoloRun(ref(), first->id(), [](CancellationToken cancellation) -> QCoro::Task<> {
        co_await sleepFor(std::chrono::hours(1), cancellation);
    });
    EXPECT_EQ(runs.waitReason(), QStringLiteral("A step runs in its own agent. The steps wait until it ends."));

    TicketChain *chain = tabs.chain(ref());
    chain->insertSlot(TicketStep::investigate, 0);
    chain->start([](QList<TicketStep>, TicketChain::Report, CancellationToken cancellation) -> QCoro::Task<> {
        co_await sleepFor(std::chrono::hours(1), cancellation);
    });
    EXPECT_EQ(runs.waitReason(), QStringLiteral("The chain runs. Single steps wait until it ends or you stop it."));

    // Nothing starts while something waits.
    const QList<TicketStep> ranBefore = first->steps();
    runs.run(TicketStep::investigate, now());
    EXPECT_EQ(first->steps(), ranBefore);
    chain->cancel();
    tabs.closeTicketSession(first);
    tabs.closeTicketSession(second);
}

TEST_F(TicketStepRunsTest, AStepRunsInTheOpenTabOrInANewOneAndARefusedOneChangesNothing)
{
    // Claude Code that answers every message with its text.
    FakeClaude fake;
    installed = {{AgentKind::claude, fake.program(QJsonObject{{"echo", true}})}};
    runTask(agents.discoverAgents());
    // Nothing runs before the ticket is read.
    runs.run(TicketStep::investigate, TicketPageSteps::Steps{});
    EXPECT_TRUE(tabs.ticketSessions(ref()).isEmpty());
    runTask(page.load(false));
    runTask(steps.readFacts(QList<TicketWorktree>()));
    ASSERT_TRUE(steps.steps());

    // An unavailable slot, and a step missing from the slots, leave the page as it is.
    page.setSelection(TicketSelection::worktree(QStringLiteral("/work/api-MIR-12")));
    runs.run(TicketStep::runLocally, now());
    TicketPageSteps::Steps withoutInvestigate = now();
    withoutInvestigate.stepSlots.removeIf([](const TicketSlot &slot) { return slot.step == TicketStep::investigate; });
    runs.run(TicketStep::investigate, withoutInvestigate);
    EXPECT_TRUE(tabs.ticketSessions(ref()).isEmpty());
    EXPECT_TRUE(page.current().is<TicketSelection::Worktree>());

    // Without a tab the step makes one of the page's agent, notes its turn there and shows the sessions.
    runs.run(TicketStep::investigate, now());
    ASSERT_EQ(tabs.ticketSessions(ref()).size(), 1);
    TicketSession *tab = tabs.ticketSessions(ref()).first();
    EXPECT_EQ(tab->steps(), QList<TicketStep>{TicketStep::investigate});
    EXPECT_TRUE(page.current().is<TicketSelection::Session>());
    EXPECT_TRUE(tab->brief() && tab->brief()->contains(QStringLiteral("MIR-12")));
    // The prompt went to the tab's agent, after the brief; once its turn ended the steps wait no more.
    ASSERT_TRUE(eventually([&] { return !fake.input().isEmpty() && !runs.waitReason(); }));
    EXPECT_TRUE(fake.input().first().contains("Investigate MIR-12")) << fake.input().first().toStdString();

    // A step with an agent of its own runs beside the tab and notes no turn in it.
    agents.setActionAgent(AgentKind::claude, TicketStep::investigate);
    QSignalSpy soloRuns(&workflow, &TicketWorkflow::soloRunsChanged);
    runs.run(TicketStep::investigate, now());
    // The run is noted while it lasts and goes when it ended; its report, not a turn, lands in the tab.
    ASSERT_TRUE(caught(soloRuns, 2));
    EXPECT_FALSE(workflow.soloRuns().contains(ref()));
    ASSERT_EQ(tab->reports().size(), 1) << tab->conversation().error().value_or(QString()).toStdString();
    EXPECT_EQ(tab->reports().first().step, TicketStep::investigate);
    EXPECT_EQ(fake.input().size(), 1);
    EXPECT_EQ(tabs.ticketSessions(ref()).size(), 1);

    // Implement needs the worktrees read; before that it only shows the sessions.
    const QList<TicketStep> ranBefore = tab->steps();
    runs.run(TicketStep::implement, now());
    EXPECT_EQ(tab->steps(), ranBefore);
}

TEST_F(TicketStepRunsTest, AStepRunsOnlyForItsOwnTurn)
{
    ready();
    TicketSession *tab = addTab(AgentKind::claude);
    tabs.openTab(tab);
    using Message = AgentConversation::Message;
    const auto send = [&](const char *id) {
        tab->conversation().upsert(Message{.id = QString::fromLatin1(id), .role = Message::Role::person, .text = QStringLiteral("text")});
        tab->conversation().setActivity(AgentConversation::Activity::working);
    };
    send("before");
    // A turn that is no step's runs no step.
    EXPECT_EQ(runs.runningStep(), std::nullopt);
    tab->conversation().setActivity(AgentConversation::Activity::idle);

    QSignalSpy changed(&runs, &TicketStepRuns::changed);
    tab->beginStepTurn(TicketStep::review);
    send("review prompt");
    EXPECT_EQ(runs.runningStep(), TicketStep::review);
    tab->conversation().setActivity(AgentConversation::Activity::idle);
    EXPECT_EQ(runs.runningStep(), std::nullopt);

    // A plain message after the step is a turn of its own, and the page hears of it.
    changed.clear();
    send("after");
    EXPECT_EQ(runs.runningStep(), std::nullopt);
    EXPECT_GE(changed.size(), 1);
}

TEST_F(TicketStepRunsTest, DigitKeysRunStepsAndAskBeforeTheStepsThatChangeFiles)
{
    ready();
    TicketSession *tab = addTab(AgentKind::claude);
    struct Case {
        const char *name;
        int digit;
        Qt::KeyboardModifiers modifiers;
        bool taken;
        std::optional<TicketStep> confirms;
        QList<TicketStep> ran;
    };
    const QList<Case> cases{
        {"Ctrl+3 is passed on", 3, Qt::ControlModifier, false, std::nullopt, {}},
        {"Alt+2 is passed on", 2, Qt::AltModifier, false, std::nullopt, {}},
        {"3 asks before Implement", 3, Qt::NoModifier, true, TicketStep::implement, {}},
        {"6 for an unavailable Fix does nothing", 6, Qt::NoModifier, true, std::nullopt, {}},
        {"9 for an unavailable Run Locally does nothing", 9, Qt::NoModifier, true, std::nullopt, {}},
        {"2 runs Investigate at once", 2, Qt::NoModifier, true, std::nullopt, {TicketStep::investigate}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runs.setConfirmsWrite(std::nullopt);
        const QList<TicketStep> before = tab->steps();
        const QKeyEvent event = digit(c.digit, c.modifiers);
        EXPECT_EQ(runs.pressKey(event), c.taken);
        EXPECT_EQ(runs.confirmsWrite(), c.confirms);
        EXPECT_EQ(tab->steps().mid(before.size()), c.ran);
    }
    EXPECT_EQ(runs.writeMessage(), QStringLiteral("Claude Code changes files in the worktrees of MIR-12. It does not commit."));

    // While the chain runs a digit is taken and starts nothing.
    runs.setConfirmsWrite(std::nullopt);
    TicketChain *chain = tabs.chain(ref());
    chain->insertSlot(TicketStep::investigate, 0);
    chain->start([](QList<TicketStep>, TicketChain::Report, CancellationToken cancellation) -> QCoro::Task<> {
        co_await sleepFor(std::chrono::hours(1), cancellation);
    });
    const QList<TicketStep> before = tab->steps();
    EXPECT_TRUE(runs.pressKey(digit(3)));
    EXPECT_TRUE(runs.pressKey(digit(2)));
    EXPECT_EQ(runs.confirmsWrite(), std::nullopt);
    EXPECT_EQ(tab->steps(), before);
    chain->cancel();

    // Away from the sessions the keys are not the page's.
    page.setSelection(TicketSelection::worktree(QStringLiteral("/work/api-MIR-12")));
    EXPECT_FALSE(runs.pressKey(digit(2)));
}

TEST_F(TicketStepRunsTest, TheChainNeedsAStepAndAnAgentWhoseStepsMireloCanSee)
{
    ready({AgentKind::gemini, AgentKind::claude});
    TicketChain *chain = tabs.chain(ref());
    EXPECT_EQ(runs.chainBlockReason(*chain, now().inputs), QStringLiteral("Drag a step into the chain first."));
    chain->insertSlot(TicketStep::investigate, 0);

    // The page's agent runs in a terminal.
    page.setPicked(TicketAgent::of(AgentKind::gemini));
    EXPECT_EQ(runs.chainBlockReason(*chain, now().inputs),
              QStringLiteral("Gemini CLI runs in a terminal, so Mirelo cannot see when a step ends."));
    page.setPicked(TicketAgent::of(AgentKind::claude));
    EXPECT_EQ(runs.chainBlockReason(*chain, now().inputs), std::nullopt);

    // With tabs the first one decides, even when another is open.
    TicketSession *first = addTab(AgentKind::gemini);
    TicketSession *second = addTab(AgentKind::claude);
    tabs.openTab(second);
    EXPECT_EQ(runs.chainBlockReason(*chain, now().inputs),
              QStringLiteral("Gemini CLI runs in a terminal, so Mirelo cannot see when a step ends."));
    tabs.closeTicketSession(first);
    second->conversation().setActivity(AgentConversation::Activity::working);
    EXPECT_EQ(runs.chainBlockReason(*chain, now().inputs),
              QStringLiteral("Claude Code works on the last message. The steps wait until it ends."));
}
