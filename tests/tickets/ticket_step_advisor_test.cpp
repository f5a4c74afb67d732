// The advisor's local rule, the request and fingerprint of a situation, the service's answers asked
// only once a situation holds still (on a clock the test turns), and the newest-read rule.
#include "tickets/TicketStepAdvisor.h"

#include "account/AccountFixture.h"
#include "api/RemoteMethods.h"
#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "tickets/SteppedClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using Rpc::ReviewService::SuggestTicketActions;
namespace v1 = mirelo::v1;

namespace {

// The numbers after the name are commits ahead of the base and changed files:
// advisedWorktree("api", 1, 2) is a worktree with one commit and two files changed.
TicketWorktreeFacts advisedWorktree(const QString &name, qint64 commits = 0, qint64 files = 0)
{
    TicketWorktreeFacts facts;
    facts.repository = name;
    facts.path = QStringLiteral("/work/worktrees/") + name + QStringLiteral("-ABC-7");
    facts.base = QStringLiteral("main");
    facts.commitsAhead = commits;
    facts.filesChanged = files;
    return facts;
}

// The default is a known, empty list: the worktrees were read and there are none. Passing
// std::nullopt instead means that they are still being read, and the advisor does not ask the
// service in that state.
TicketStepInputs situation(std::optional<QList<TicketWorktreeFacts>> worktrees = QList<TicketWorktreeFacts>())
{
    TicketStepInputs inputs;
    inputs.key = QStringLiteral("ABC-7");
    inputs.ticketText = QStringLiteral("ABC-7: Fix the login\nType: Bug");
    inputs.worktrees = std::move(worktrees);
    inputs.hasRepositories = true;
    inputs.hasTools = true;
    return inputs;
}

// Lists each step as shown and sets the next step separately, so a test can name a next step that
// is not among the proposed ones.
v1::SuggestTicketActionsResponse answer(QList<TicketStep> show, TicketStep next,
                                        v1::TicketCommentKind comment = v1::TICKET_COMMENT_KIND_UNSPECIFIED)
{
    v1::SuggestTicketActionsResponse response;
    for (const TicketStep step : show) {
        v1::TicketActionAnswer *action = response.add_actions();
        // The cast relies on ticketStepNumber giving the same numbers as the service's
        // TicketAction enum.
        action->set_action(static_cast<v1::TicketAction>(ticketStepNumber(step)));
        action->set_show(true);
        action->set_probability(0.8);
    }
    response.set_next(static_cast<v1::TicketAction>(ticketStepNumber(next)));
    response.set_comment_kind(comment);
    return response;
}

} // namespace

TEST(TicketStepAdvice, TheLocalRuleOffersWhatTheSituationAllows)
{
    using enum TicketStep;
    const TicketSuggestion fresh = TicketSteps::fallbackSuggestion(situation());
    // Without changes there is nothing to review or fix, and without Slack no notify.
    EXPECT_EQ(fresh.shown, (QList{prepare, investigate, implement, comment}));
    EXPECT_EQ(fresh.next, prepare);
    EXPECT_EQ(fresh.commentKind, v1::TICKET_COMMENT_KIND_QUESTION);
    EXPECT_EQ(fresh.notifyKind, v1::TICKET_NOTIFY_KIND_STARTED);
    EXPECT_FALSE(fresh.fromClassifier);

    TicketStepInputs reviewed = situation(QList{advisedWorktree("api", 1, 2)});
    reviewed.slackConnected = true;
    // The review ran last and there are changes, so fix is both offered and next.
    reviewed.ran = {implement, review};
    const TicketSuggestion afterReview = TicketSteps::fallbackSuggestion(reviewed);
    EXPECT_EQ(afterReview.shown, (QList{implement, review, overengineer, fix, notify, comment, runLocally}));
    EXPECT_EQ(afterReview.next, fix);
    EXPECT_EQ(afterReview.commentKind, v1::TICKET_COMMENT_KIND_PROGRESS);
    EXPECT_EQ(afterReview.notifyKind, v1::TICKET_NOTIFY_KIND_READY_FOR_REVIEW);

    // A remote agent may only investigate: the rest of the set is blocked.
    TicketStepInputs remote = situation();
    remote.localAgent = false;
    // Without tools, comment drops out as well, which leaves investigate as the only step. It is
    // shown but not recommended: next stays empty.
    remote.hasTools = false;
    EXPECT_EQ(TicketSteps::fallbackSuggestion(remote).shown, QList{investigate});
    EXPECT_EQ(TicketSteps::fallbackSuggestion(remote).next, std::nullopt);
}

TEST(TicketStepAdvice, TheServiceAnswerKeepsToTheAllowedSteps)
{
    using enum TicketStep;
    const TicketStepInputs changed = situation(QList{advisedWorktree("api", 1, 2)});

    const TicketSuggestion onlyReview = TicketSteps::serverSuggestion(answer({review}, review), changed);
    // implement is shown although the answer names only review, so the service's proposals are not
    // the whole list.
    EXPECT_EQ(onlyReview.shown, (QList{implement, review}));
    EXPECT_EQ(onlyReview.next, review);
    EXPECT_TRUE(onlyReview.fromClassifier);
    // Unspecified kinds come from the local rule.
    EXPECT_EQ(onlyReview.commentKind, v1::TICKET_COMMENT_KIND_PROGRESS);
    EXPECT_EQ(onlyReview.notifyKind, v1::TICKET_NOTIFY_KIND_READY_FOR_REVIEW);

    // Each part of this answer tests another filter: a blocked step, a next step that was not
    // proposed, an unknown number and a step marked as not shown.
    v1::SuggestTicketActionsResponse odd = answer({review, notify}, runLocally, v1::TICKET_COMMENT_KIND_QA_STEPS);
    odd.add_actions()->set_action(v1::TicketAction(12));
    // Reaches the action that the line above has just added, the one with the unknown number.
    odd.mutable_actions(odd.actions_size() - 1)->set_show(true);
    v1::TicketActionAnswer *hidden = odd.add_actions();
    hidden->set_action(v1::TICKET_ACTION_OVERENGINEER);
    hidden->set_show(false);
    const TicketSuggestion suggestion = TicketSteps::serverSuggestion(odd, changed);
    // Notify is blocked (no Slack), 12 names no step, overengineer is not shown, runLocally is not proposed.
    EXPECT_EQ(suggestion.shown, (QList{implement, review}));
    // The rejected next step is not replaced by the local rule's choice; it stays empty.
    EXPECT_EQ(suggestion.next, std::nullopt);
    // A kind that the service does specify wins over the local rule, which would give PROGRESS for
    // this situation.
    EXPECT_EQ(suggestion.commentKind, v1::TICKET_COMMENT_KIND_QA_STEPS);
}

TEST(TicketStepAdvice, TheRequestIsBoundedAndTheFingerprintFollowsIt)
{
    TicketStepInputs inputs = situation();
    QList<TicketWorktreeFacts> many;
    // Forty worktrees, to exceed the 32 that a request carries.
    for (int i = 0; i < 40; ++i)
        many.append(advisedWorktree(QStringLiteral("repo%1").arg(i), 1, 1));
    for (int i = 0; i < 3; ++i)
        many[i].diff = QString(10'000, QLatin1Char('a' + i));
    inputs.worktrees = many;
    // The first 6 of 70 runs are investigate. Keeping the newest 64 drops exactly those 6, so the
    // first run in the request must be a review.
    for (int i = 0; i < 70; ++i)
        inputs.ran.append(i < 6 ? TicketStep::investigate : TicketStep::review);
    // This character takes two bytes in UTF-8, which shows whether the limit counts bytes or
    // characters: 2,000 characters are 4,000 bytes, and the 1,024 bytes that remain are 512
    // characters.
    inputs.lastMessage = QString(2'000, QChar(0xE9));

    const v1::SuggestTicketActionsRequest request = TicketSteps::suggestRequest(inputs, TicketSteps::allowedSteps(inputs));
    EXPECT_EQ(request.worktrees_size(), 32);
    const QString diff = QString::fromStdString(request.diff());
    // The limit covers headers and diffs together. The first worktree takes 8 + 10,000 bytes and
    // the second header 8 more, which leaves 6,368 bytes for the second diff and none for the
    // third.
    EXPECT_EQ(diff.toUtf8().size(), 16'384);
    const QString first = QStringLiteral("# repo0\n") + many[0].diff;
    EXPECT_TRUE(diff.startsWith(first + QStringLiteral("# repo1\n")));
    // The headers contain no "c", so a single one could come only from the third diff.
    EXPECT_EQ(diff.count(QLatin1Char('c')), 0);
    EXPECT_EQ(request.ran_size(), 64);
    EXPECT_EQ(request.ran(0), v1::TICKET_ACTION_REVIEW);
    EXPECT_EQ(request.last_message().size(), 1'024u);
    EXPECT_EQ(request.allowed(0), v1::TICKET_ACTION_INVESTIGATE);

    const QString fingerprint = TicketSteps::fingerprint(inputs);
    EXPECT_EQ(fingerprint.size(), 64);
    EXPECT_EQ(fingerprint, fingerprint.toLower());
    // Equal inputs must give an equal fingerprint, because the advisor files its answers under it.
    // An unstable one would make it ask again for a situation that it already knows.
    EXPECT_EQ(TicketSteps::fingerprint(inputs), fingerprint);
    TicketStepInputs edited = inputs;
    edited.ticketText += QLatin1Char('.');
    EXPECT_NE(TicketSteps::fingerprint(edited), fingerprint);
    TicketStepInputs reran = inputs;
    // The new run is the newest, so it enters the 64 that the request carries and pushes the
    // oldest of them out.
    reran.ran.append(TicketStep::fix);
    EXPECT_NE(TicketSteps::fingerprint(reran), fingerprint);
}

TEST(TicketStepAdvice, SuggestionTitlesNameTheNextStep)
{
    using enum TicketStep;
    const TicketStepInputs fresh = situation();
    TicketStepInputs checked = situation(QList{advisedWorktree("api", 1, 2)});
    // The earlier runs change the wording: with them the titles speak of continuing the
    // implementation and fixing findings, without them of a first start and of fixing changes.
    checked.ran = {implement, overengineer};
    struct Case {
        TicketStep step;
        // A reference, so fresh and checked must outlive the table.
        const TicketStepInputs &inputs;
        v1::TicketCommentKind comment;
        QString title;
    };
    const Case cases[] = {
        {prepare, fresh, {}, QStringLiteral("Prepare the worktrees")},
        {investigate, fresh, {}, QStringLiteral("Investigate before you change code")},
        {implement, fresh, {}, QStringLiteral("Implement ABC-7")},
        {implement, checked, {}, QStringLiteral("Continue the implementation")},
        {review, checked, {}, QStringLiteral("Review the changes")},
        {overengineer, checked, {}, QStringLiteral("Check the changes for overengineering")},
        {fix, fresh, {}, QStringLiteral("Fix the changes")},
        {fix, checked, {}, QStringLiteral("Fix the findings")},
        {notify, fresh, {}, QStringLiteral("Tell the team")},
        {comment, fresh, v1::TICKET_COMMENT_KIND_QA_STEPS, QStringLiteral("Write the QA comment")},
        {comment, fresh, v1::TICKET_COMMENT_KIND_QUESTION, QStringLiteral("Ask the reporter")},
        {comment, fresh, v1::TICKET_COMMENT_KIND_PROGRESS, QStringLiteral("Write a progress comment")},
        {runLocally, fresh, {}, QStringLiteral("Run ABC-7 locally")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TicketSteps::suggestionTitle(c.step, c.inputs, c.comment), c.title);
}

class TicketStepAdvisorTest : public AccountFixture
{
protected:
    // Each read of a worktree waits until the test hands its facts over.
    struct PendingRead {
        // The entry is copied, once in the coroutine and once in the list. The shared pointers
        // make both copies refer to the same latch and the same facts.
        TicketWorktree worktree;
        std::shared_ptr<Latch> done;
        std::shared_ptr<TicketWorktreeFacts> facts;
    };

    // Stands in for the real reader. Each call adds an entry to pending and then suspends, so the
    // index in pending is the order in which the reads began.
    TicketStepAdvisor::FactsReader heldReads()
    {
        // The cancellation token is ignored on purpose of the fixture's role: a read that has been
        // overtaken still delivers its facts, and the advisor itself has to drop them.
        return [this](TicketWorktree worktree, CancellationToken) -> QCoro::Task<TicketWorktreeFacts> {
            PendingRead read{worktree, std::make_shared<Latch>(), std::make_shared<TicketWorktreeFacts>()};
            pending.append(read);
            co_await read.done->wait();
            co_return *read.facts;
        };
    }

    void finishRead(qsizetype index, TicketWorktreeFacts facts)
    {
        *pending[index].facts = std::move(facts);
        // The facts must be in place before the latch opens, as the waiting coroutine reads them
        // right after it.
        pending[index].done->release();
        // Gives events that the release has queued their turn before the test looks at the result.
        QCoreApplication::processEvents();
    }

    // Counts the requests that reached the server, not the calls to the advisor.
    qsizetype calls() const { return server.requestsTo(SuggestTicketActions).size(); }

    QList<PendingRead> pending;
    SteppedClock clock;
    // Declared last because it is built from the clock and from a reader that fills pending. It is
    // also destroyed first, while both still exist.
    TicketStepAdvisor advisor{account, heldReads(), clock.sleeper()};
};

TEST_F(TicketStepAdvisorTest, AsksOnceASituationHoldsStillAndNeverTwiceForIt)
{
    using enum TicketStep;
    server.handle(SuggestTicketActions, [](const v1::SuggestTicketActionsRequest &) {
        return FakeConnectServer::Reply<v1::SuggestTicketActionsResponse>(answer({review}, review));
    });
    TicketStepInputs inputs = situation(QList{advisedWorktree("api", 1, 2)});

    // Five changes within two seconds: each cancels the wait of the one before.
    for (int i = 0; i < 5; ++i) {
        // The last message is part of the situation, so each round has a new fingerprint and
        // starts a new wait.
        inputs.lastMessage = QStringLiteral("message %1").arg(i);
        advisor.advise(inputs);
        clock.advance(400ms);
    }
    // After five rounds of 400 ms only the last wait is left. It has run for 400 ms, so no request
    // has gone out although two seconds have passed in total.
    EXPECT_EQ(clock.sleeping(), 1);
    EXPECT_EQ(calls(), 0);

    // Long enough for the remaining wait to run out. The clock moves only when the test advances
    // it, so no real time is spent.
    clock.advance(3s);
    ASSERT_TRUE(eventually([&] { return advisor.answers().size() == 1; }));
    ASSERT_EQ(calls(), 1);
    EXPECT_EQ(server.requestsTo(SuggestTicketActions).first().last_message(), "message 4");
    // Copied before the message changes again, to return to this situation later.
    const TicketStepInputs answered = inputs;
    EXPECT_EQ(advisor.suggestion(answered).shown, (QList{implement, review}));
    EXPECT_TRUE(advisor.suggestion(answered).fromClassifier);

    // Asking again for the situation while nothing changed does nothing.
    advisor.advise(answered);
    EXPECT_EQ(clock.sleeping(), 0);

    inputs.lastMessage = QStringLiteral("message 5");
    advisor.advise(inputs);
    clock.advance(3s);
    ASSERT_TRUE(eventually([&] { return advisor.answers().size() == 2; }));
    EXPECT_EQ(calls(), 2);

    // Back to the first answered situation: its answer is at hand, nothing waits or calls.
    advisor.advise(answered);
    EXPECT_EQ(clock.sleeping(), 0);
    // Advances the clock anyway, to show that no delayed request was left behind.
    clock.advance(3s);
    EXPECT_EQ(calls(), 2);
    EXPECT_TRUE(advisor.suggestion(answered).fromClassifier);
}

TEST_F(TicketStepAdvisorTest, NeverAsksWhileTheWorktreesAreReadOrAfterStopping)
{
    server.respond(SuggestTicketActions, answer({TicketStep::review}, TicketStep::review));
    const TicketStepInputs reading = situation(std::nullopt);
    // Calls ask() directly to get a task that the test can run to its end, which shows that the
    // advisor gave up and is not merely still waiting.
    auto asking = advisor.ask(reading, TicketSteps::fingerprint(reading));
    clock.advance(3s);
    runTask(std::move(asking));
    EXPECT_EQ(calls(), 0);

    const TicketStepInputs inputs = situation();
    advisor.advise(inputs);
    // Stops during the wait, before any request, and the wait itself has to go: no sleeper may
    // remain on the clock.
    advisor.stopAdvising();
    clock.advance(3s);
    EXPECT_EQ(clock.sleeping(), 0);
    EXPECT_EQ(calls(), 0);
    EXPECT_TRUE(advisor.answers().isEmpty());
    // Without an answer the suggestion is the local rule's, so the page has something to show at
    // any time.
    EXPECT_EQ(advisor.suggestion(inputs), TicketSteps::fallbackSuggestion(inputs));
}

TEST_F(TicketStepAdvisorTest, AFailedAskKeepsTheLocalRule)
{
    server.fail(SuggestTicketActions, {QStringLiteral("unavailable"), QStringLiteral("The classifier is down."), {}, 503});
    const TicketStepInputs inputs = situation();
    auto asking = advisor.ask(inputs, TicketSteps::fingerprint(inputs));
    clock.advance(3s);
    runTask(std::move(asking));
    // The request did go out. Its failure neither escapes from the task nor leaves an answer
    // behind, and the local rule stays in force.
    EXPECT_EQ(calls(), 1);
    EXPECT_TRUE(advisor.answers().isEmpty());
    EXPECT_FALSE(advisor.suggestion(inputs).fromClassifier);
}

TEST_F(TicketStepAdvisorTest, AnOlderAnswerThatArrivesLastIsDropped)
{
    QList<std::shared_ptr<HeldAnswer>> held;
    // Holds each response back until the test releases it, so the test decides the order of
    // arrival. The two situations get different next steps, which shows whose answer was kept.
    server.handleHttp(SuggestTicketActions, [&held](const v1::SuggestTicketActionsRequest &request) {
        const TicketStep next = request.last_message() == "older" ? TicketStep::investigate : TicketStep::implement;
        held.append(std::make_shared<HeldAnswer>(FakeConnectServer::messageResponse(answer({next}, next))));
        HttpResponse response;
        // The list and the response share the held answer, so releasing it through the list lets
        // the response go.
        response.held = held.last();
        return response;
    });
    TicketStepInputs older = situation();
    older.lastMessage = QStringLiteral("older");
    TicketStepInputs newer = situation();
    newer.lastMessage = QStringLiteral("newer");

    // Two callers ask without cancelling each other, as the page and a chain may.
    auto askingOlder = advisor.ask(older, TicketSteps::fingerprint(older));
    // The older request must have reached the server before the newer one is asked; the order of
    // asking is what decides between them.
    clock.advance(3s);
    ASSERT_TRUE(eventually([&] { return held.size() == 1 && held[0]->waiting(); }));
    auto askingNewer = advisor.ask(newer, TicketSteps::fingerprint(newer));
    clock.advance(3s);
    ASSERT_TRUE(eventually([&] { return held.size() == 2 && held[1]->waiting(); }));

    // The newer answer arrives first and is stored. The older one that follows has to be dropped.
    held[1]->release();
    runTask(std::move(askingNewer));
    held[0]->release();
    runTask(std::move(askingOlder));

    // The older answer is not even kept under its own fingerprint.
    EXPECT_EQ(advisor.answers().keys(), QStringList{TicketSteps::fingerprint(newer)});
    EXPECT_EQ(advisor.suggestion(newer).next, TicketStep::implement);
}

TEST_F(TicketStepAdvisorTest, OnlyTheNewestReadOfTheFactsWrites)
{
    const TicketWorktree api{QStringLiteral("/work/api"), QStringLiteral("/work/worktrees/api-ABC-7")};
    const TicketWorktree web{QStringLiteral("/work/web"), QStringLiteral("/work/worktrees/web-ABC-7")};
    TicketWorktreeFacts stale = advisedWorktree("api");
    stale.path = api.path;
    TicketWorktreeFacts fresh = stale;
    // The one value in which the two results differ.
    fresh.commitsAhead = 3;

    QSignalSpy changes(&advisor, &TicketStepAdvisor::factsChanged);
    // Both reads are open at the same time for the same worktree. Entry 0 in pending belongs to
    // the first, entry 1 to the second.
    auto slower = advisor.read({api});
    auto faster = advisor.read({api});
    ASSERT_EQ(pending.size(), 2);
    finishRead(1, fresh);
    runTask(std::move(faster));
    ASSERT_EQ(advisor.facts(), QList{fresh});
    // The first read ends last and with outdated facts. They must not replace the newer ones.
    finishRead(0, stale);
    runTask(std::move(slower));
    EXPECT_EQ(advisor.facts(), QList{fresh});
    // The dropped result is silent too: one signal for two finished reads.
    EXPECT_EQ(changes.size(), 1);

    // The same worktree read again keeps its facts in view; another one clears them at once.
    auto again = advisor.read({api});
    EXPECT_EQ(advisor.facts(), QList{fresh});
    auto other = advisor.read({web});
    // No value, rather than an empty list, since the facts of the new worktree are not known yet.
    EXPECT_EQ(advisor.facts(), std::nullopt);
    // Entries 2 and 3 are the two reads just started. The read of api was overtaken by the read of
    // web, so its facts are ignored although they arrive first.
    finishRead(2, fresh);
    finishRead(3, advisedWorktree("web"));
    runTask(std::move(again));
    runTask(std::move(other));
    EXPECT_EQ(advisor.facts(), QList{advisedWorktree("web")});

    // With no worktrees there is nothing to wait for: the read ends by itself, and the result is a
    // known, empty list.
    runTask(advisor.read({}));
    EXPECT_EQ(advisor.facts(), QList<TicketWorktreeFacts>());
}
