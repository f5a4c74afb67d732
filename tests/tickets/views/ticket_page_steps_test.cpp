// The ticket page's steps: the situation it reads from the ticket, its worktrees and its tab, and
// the advisor's answer that the service gives once the situation holds still.
#include "TicketPageFixture.h"

#include "api/RemoteMethods.h"
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/ScratchDir.h"
#include "tickets/SteppedClock.h"
#include "tickets/views/TicketActionBar.h"
#include "tickets/views/TicketPageSteps.h"

#include <QAbstractButton>
#include <QPointer>
#include <QSignalSpy>

using namespace std::chrono_literals;
namespace v1 = mirelo::v1;

namespace {

// The name is the last part of the repository's path, so "/work/api" gives "api". The base is
// fixed, and the number of commits is what tests vary.
TicketWorktreeFacts factsOf(const TicketWorktree &worktree, qint64 commits)
{
    TicketWorktreeFacts facts;
    facts.repository = QFileInfo(worktree.repository).fileName();
    facts.path = worktree.path;
    facts.base = QStringLiteral("main");
    facts.commitsAhead = commits;
    return facts;
}

} // namespace

// Member order matters here: `steps` refers to `page` and takes its sleeper from `clock`, so it is
// declared last, built after them and destroyed before them. Tests change the flags and counts
// above it and then let the steps read again.
class TicketPageStepsTest : public TicketPageFixture
{
protected:
    // The body runs after `page` and `steps` are built, so the folders set here reach them only
    // because they are read on use and not at construction.
    TicketPageStepsTest() { folders = {QStringLiteral("/work/api")}; }

    TicketStepAdvisor::FactsReader countedReads()
    {
        // `commitsAhead` is read when the reader runs, so a test can set it just before readFacts.
        // The worktree is taken by value so that the coroutine owns its copy for as long as it
        // runs.
        return [this](TicketWorktree worktree, CancellationToken) -> QCoro::Task<TicketWorktreeFacts> {
            co_return factsOf(worktree, commitsAhead);
        };
    }

    // Without steps this gives a default slot and reports nothing, so tests assert that
    // steps.steps() holds a value before they trust a slot. Steps that lack the asked slot do fail
    // the test.
    TicketSlot slotOf(TicketStep step) const
    {
        const std::optional<TicketPageSteps::Steps> now = steps.steps();
        if (!now)
            return {};
        for (const TicketSlot &slot : now->stepSlots) {
            if (slot.step == step)
                return slot;
        }
        ADD_FAILURE() << "no slot for the step";
        return {};
    }

    TicketPageState::Stores storesWithSlack()
    {
        TicketPageState::Stores stores = pageStores();
        // The answer is looked up at each call, so flipping `slackLinked` is enough and the page
        // need not be built again.
        stores.slackConnected = [this] { return slackLinked; };
        return stores;
    }

    qint64 commitsAhead = 0;
    bool slackLinked = false;
    SteppedClock clock;
    TicketPageState page{storesWithSlack(), QString::fromLatin1(jiraID), QString::fromLatin1(key)};
    TicketPageSteps steps{page, account, countedReads(), clock.sleeper()};
};

TEST_F(TicketPageStepsTest, ReadsTheSituationOfTheTicketAndItsWorktrees)
{
    discover({AgentKind::codex});
    EXPECT_FALSE(steps.steps()) << "no steps before the ticket is read";
    runTask(page.load(false));
    ASSERT_TRUE(steps.steps());
    const TicketStepInputs inputs = steps.steps()->inputs;
    EXPECT_EQ(inputs.key, QStringLiteral("MIR-12"));
    // Only the two ends of the text are pinned, the key with the summary and the description; what
    // stands between them may change without breaking this test.
    EXPECT_TRUE(inputs.ticketText.startsWith(QStringLiteral("MIR-12: Checkout fails in Brazil\n")));
    EXPECT_TRUE(inputs.ticketText.endsWith(QStringLiteral("\n\nDescription:\nCards issued in Brazil are declined.")));
    EXPECT_TRUE(inputs.localAgent);
    EXPECT_TRUE(inputs.hasTools);
    EXPECT_TRUE(inputs.hasRepositories);
    // The ticket is read but its worktrees are not yet known, and the slot says so instead of
    // suggesting a first worktree that may already exist.
    EXPECT_EQ(slotOf(TicketStep::prepare),
              (TicketSlot{TicketStep::prepare, TicketSlot::State::unavailable, QStringLiteral("Mirelo reads the worktrees.")}));

    // An empty list is an answer: there are no worktrees. With that known, preparing becomes the
    // suggested step.
    runTask(steps.readFacts(QList<TicketWorktree>()));
    EXPECT_EQ(slotOf(TicketStep::prepare).state, TicketSlot::State::suggested);
    EXPECT_EQ(slotOf(TicketStep::notify).reason, QStringLiteral("Slack is not connected."));
    // The fingerprint follows from the inputs alone, so equal situations have equal fingerprints.
    EXPECT_EQ(steps.steps()->fingerprint, TicketSteps::fingerprint(steps.steps()->inputs));
}

TEST_F(TicketPageStepsTest, NotifyFollowsTheSlackConnection)
{
    discover({AgentKind::claude});
    runTask(page.load(false));
    runTask(steps.readFacts(QList<TicketWorktree>()));
    ASSERT_TRUE(steps.steps());
    EXPECT_FALSE(steps.steps()->inputs.slackConnected);
    EXPECT_EQ(slotOf(TicketStep::notify).reason, QStringLiteral("Slack is not connected."));

    QSignalSpy changes(&steps, &TicketPageSteps::stepsChanged);
    slackLinked = true;
    // The flag is a plain bool that tells nobody of its change, so the signal is sent by hand. The
    // steps answer it at once, which is why the count is checked without waiting.
    Q_EMIT page.slackChanged();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(steps.steps()->inputs.slackConnected);
    // Only the Slack reason has to be gone. The slot may still be held back for something else, so
    // its state is not checked.
    EXPECT_NE(slotOf(TicketStep::notify).reason, QStringLiteral("Slack is not connected."));
}

TEST_F(TicketPageStepsTest, GeminiCannotImplementInTwoWorktrees)
{
    discover({AgentKind::gemini});
    runTask(page.load(false));
    ASSERT_TRUE(steps.steps());
    // No worktrees have been searched for yet, so the limit of one does not apply at this point.
    EXPECT_FALSE(steps.steps()->inputs.implementBlocked);
    EXPECT_FALSE(steps.steps()->inputs.hasTools);

    GitRepoBuilder api;
    api.write(QStringLiteral("a.txt"), "a\n");
    // Each repository needs a commit, since a new worktree branch has to start from one.
    api.commit(QStringLiteral("Start"));
    GitRepoBuilder web;
    web.write(QStringLiteral("w.txt"), "w\n");
    web.commit(QStringLiteral("Start"));
    ScratchDir place;
    api.worktreeAdd(place.filePath(QStringLiteral("api-MIR-12")), QStringLiteral("feature/MIR-12"));
    web.worktreeAdd(place.filePath(QStringLiteral("web-MIR-12")), QStringLiteral("feature/MIR-12"));
    // Replaces the made-up folder of the constructor with two real repositories, each with one
    // worktree for the ticket. Their count of two is what sets implementBlocked for Gemini.
    folders = {api.path(), web.path()};
    runTask(page.findWorktrees());
    ASSERT_EQ(page.worktrees()->size(), 2);
    EXPECT_EQ(steps.steps()->inputs.implementBlocked, QString::fromLatin1(TicketPageSteps::oneWorktreeOnly));
    EXPECT_EQ(slotOf(TicketStep::implement).state, TicketSlot::State::unavailable);
}

TEST_F(TicketPageStepsTest, TheServiceAnswersOnceTheSituationHoldsStill)
{
    v1::SuggestTicketActionsResponse answer;
    // The answer speaks of the review alone and also names it as the next step.
    v1::TicketActionAnswer *review = answer.add_actions();
    review->set_action(v1::TICKET_ACTION_REVIEW);
    review->set_show(true);
    answer.set_next(v1::TICKET_ACTION_REVIEW);
    server.respond(Rpc::ReviewService::SuggestTicketActions, answer);
    discover({AgentKind::claude});
    runTask(page.load(false));
    // Set before the facts are read, since the reader copies it into them. With two commits ahead
    // the review is suggested before the service has answered.
    commitsAhead = 2;
    const TicketWorktree worktree{QStringLiteral("/work/api"), QStringLiteral("/work/worktrees/api-MIR-12")};
    runTask(steps.readFacts(QList{worktree}));
    ASSERT_TRUE(steps.steps());
    EXPECT_FALSE(steps.steps()->suggestion.fromClassifier);
    EXPECT_EQ(slotOf(TicketStep::review).state, TicketSlot::State::suggested);

    QSignalSpy changes(&steps, &TicketPageSteps::stepsChanged);
    // Moves the clock that the steps sleep on, so the wait for a quiet situation ends without real
    // time passing. The answer still travels through the server, hence the wait below.
    clock.advance(3s);
    ASSERT_TRUE(eventually([&] { return steps.steps()->suggestion.fromClassifier; }));
    EXPECT_GE(changes.size(), 1);
    EXPECT_EQ(server.requestsTo(Rpc::ReviewService::SuggestTicketActions).size(), 1);
    EXPECT_EQ(slotOf(TicketStep::review).state, TicketSlot::State::suggested);
    // The review was suggested before the answer as well, so this slot shows the effect of the
    // answer: a step it does not mention is dimmed.
    EXPECT_EQ(slotOf(TicketStep::investigate).state, TicketSlot::State::dimmed);
}

TEST_F(TicketPageStepsTest, AStreamedAnswerChangesTheStepsOnlyWhileWhatTheAdvisorReadsOfItGrows)
{
    discover({AgentKind::claude});
    runTask(page.load(false));
    runTask(steps.readFacts(QList<TicketWorktree>()));
    TicketSession *tab = addTab(AgentKind::claude);
    tabs.openTab(tab);
    // The spy comes after this wait, so the change that opening the tab brings is not counted.
    ASSERT_TRUE(eventually([&] { return steps.steps() && page.currentSession() == tab; }));
    QSignalSpy changes(&steps, &TicketPageSteps::stepsChanged);
    AgentConversation &conversation = tab->conversation();
    const auto lastMessage = [&] { return steps.steps()->inputs.lastMessage; };

    // Pieces that arrive together are followed once.
    for (int i = 0; i < 3; ++i)
        conversation.appendText(QStringLiteral("piece %1 ").arg(i), QStringLiteral("answer"));
    ASSERT_TRUE(eventually([&] { return !changes.isEmpty(); }));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(lastMessage(), QStringLiteral("piece 0 piece 1 piece 2 "));

    // Past what the advisor reads, the answer grows without changing the situation.
    conversation.appendText(QString(TicketSteps::maxLastMessageBytes, u'x'), QStringLiteral("answer"));
    ASSERT_TRUE(eventually([&] { return changes.size() >= 2; }));
    EXPECT_EQ(lastMessage().size(), TicketSteps::maxLastMessageBytes);
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("piece 0 ")));
    const QString fingerprint = steps.steps()->fingerprint;
    for (int i = 0; i < 50; ++i)
        conversation.appendText(QStringLiteral("more "), QStringLiteral("answer"));
    EXPECT_EQ(steps.steps()->fingerprint, fingerprint);
    // A person's message behind the answer leaves it the last answer; a new answer is a new
    // situation, followed after every piece before it.
    conversation.upsert({QStringLiteral("question"), AgentConversation::Message::Role::person, QStringLiteral("And?"), false});
    // A new id starts a new message, which becomes the last answer.
    conversation.appendText(QStringLiteral("Done."), QStringLiteral("second answer"));
    ASSERT_TRUE(eventually([&] { return changes.size() >= 3; }));
    // One signal for the first pieces, one for reaching the limit and one for the new answer. The
    // fifty pieces past the limit must therefore have sent none.
    EXPECT_EQ(changes.size(), 3);
    EXPECT_EQ(lastMessage(), QStringLiteral("Done."));
    EXPECT_NE(steps.steps()->fingerprint, fingerprint);
}

TEST_F(TicketPageStepsTest, TheStepsBarStaysWhileAnAnswerStreamsAndIsMadeAgainWhenWhatItShowsChanges)
{
    discover({AgentKind::claude});
    TicketSession *tab = addTab(AgentKind::claude);
    tabs.openTab(tab);
    TicketView view(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    view.resize(1400, 900);
    view.show();
    // Looks the button up anew at each call, since the bar may have been replaced in between. It
    // gives null while no visible slot offers the implement step.
    const auto slotButton = [&]() -> TicketSlotButton * {
        for (TicketSlotButton *button : view.findChildren<TicketSlotButton *>()) {
            if (button->isVisible() && button->slot().step == TicketStep::implement)
                return button;
        }
        return nullptr;
    };
    ASSERT_TRUE(eventually([&] { return slotButton() != nullptr; }));
    // A QPointer turns null when its button is destroyed. That tells a bar that was kept from a
    // new one, and later shows that the old one is gone.
    const QPointer<TicketSlotButton> shown = slotButton();
    QSignalSpy changes(&view.steps(), &TicketPageSteps::stepsChanged);

    for (int i = 0; i < 5; ++i) {
        tab->conversation().appendText(QStringLiteral("piece %1 ").arg(i), QStringLiteral("answer"));
        // Each piece is awaited before the next is added, so the five are not gathered into one
        // signal and the bar has to withstand at least five changes.
        ASSERT_TRUE(eventually([&] { return changes.size() > i; }));
    }
    // Runs what the last change left in the event queue, so that a late rebuild would be seen by
    // the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(slotButton(), shown.get()) << "the bar was made again for a situation that shows the same";

    // Opening the chain changes what the slots do: a new bar.
    QAbstractButton *chain = view.findChild<QAbstractButton *>(QStringLiteral("chain"));
    ASSERT_TRUE(chain);
    chain->click();
    // The old button must be gone and a new one in place before adding() is asked, so the order of
    // these conditions keeps a null pointer from being used.
    ASSERT_TRUE(eventually([&] { return shown.isNull() && slotButton() && slotButton()->adding(); }));
}
