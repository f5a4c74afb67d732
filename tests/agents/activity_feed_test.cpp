/*
 * Runs an ActivityFeed against the fake server and checks how it cuts added lines into classify
 * calls, holds back lines during a call, gives up after repeated failures and stops. A test sets
 * the server's reply before it makes the feed, because adding lines can start a call at once. The
 * server keeps the requests, and the feed's callback fills `recorded`; the tests compare both with
 * what they expect. Sending is asynchronous, so they wait for calls or for an idle feed before
 * they read either.
 */
#include "agents/ActivityFeed.h"

#include "account/AccountFixture.h"
#include "api/RemoteMethods.h"
#include "review/api/Classifiers.h"
#include "support/Eventually.h"
#include "support/QtPrinters.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Rpc::ReviewService::ClassifyAgentActivity;
namespace v1 = mirelo::v1;

namespace {

QStringList numbered(int first, int last)
{
    QStringList lines;
    for (int i = first; i <= last; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines;
}

QStringList texts(const google::protobuf::RepeatedPtrField<std::string> &field)
{
    QStringList result;
    for (const std::string &text : field)
        result.append(QString::fromStdString(text));
    return result;
}

// One call of the feed's callback. The defaulted comparison lets a test check the whole list at
// once, order included.
struct Recorded {
    QString folder;
    v1::RepositoryActivity activity;

    bool operator==(const Recorded &) const = default;
};

class ActivityFeedTest : public AccountFixture
{
protected:
    // The callback holds `this`, so the feed must not outlive the fixture; each test keeps it in a
    // local variable.
    std::unique_ptr<ActivityFeed> makeFeed()
    {
        return std::make_unique<ActivityFeed>(
            activityClassifier(ReviewAPI(&account)), v1::WORKTREE_STEP_CREATE,
            QStringList{QStringLiteral("/work/api"), QStringLiteral("/work/web app")},
            [this](const QString &folder, v1::RepositoryActivity activity) { recorded.append({folder, activity}); },
            0ms);
    }

    // Every call gets this same answer. Its second folder is none of those given to makeFeed,
    // which shows whether the feed filters answers.
    void answerEveryCall()
    {
        v1::ClassifyAgentActivityResponse response;
        auto *api = response.add_repositories();
        api->set_folder("/work/api");
        api->set_activity(v1::REPOSITORY_ACTIVITY_READING_CODE);
        auto *stranger = response.add_repositories();
        stranger->set_folder("/elsewhere");
        stranger->set_activity(v1::REPOSITORY_ACTIVITY_LIKELY_CHANGE);
        server.respond(ClassifyAgentActivity, response);
    }

    // This accepts more calls than asked for, so a test that needs an exact number checks the size
    // afterwards.
    bool waitForCalls(qsizetype count)
    {
        return eventually([&] { return server.requestsTo(ClassifyAgentActivity).size() >= count; });
    }

    static bool waitUntilIdle(const ActivityFeed &feed)
    {
        return eventually([&] { return !feed.isSending(); });
    }

    QList<Recorded> recorded;
};

} // namespace

TEST_F(ActivityFeedTest, SendsEightLinesAtATimeWithTheLastFourAsContext)
{
    answerEveryCall();
    const auto feed = makeFeed();
    feed->add(numbered(1, 11));
    ASSERT_TRUE(waitForCalls(2));
    // The second request reaches the server before its answer reaches the callback, so waiting for
    // the calls alone could read `recorded` too early.
    ASSERT_TRUE(waitUntilIdle(*feed));

    const QList<v1::ClassifyAgentActivityRequest> sent = server.requestsTo(ClassifyAgentActivity);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].step(), v1::WORKTREE_STEP_CREATE);
    ASSERT_EQ(sent[0].repositories_size(), 2);
    EXPECT_EQ(sent[0].repositories(1).name(), "web app");
    EXPECT_EQ(sent[0].repositories(1).folder(), "/work/web app");
    EXPECT_EQ(texts(sent[0].activity()), numbered(1, 8));
    EXPECT_EQ(texts(sent[0].earlier()), QStringList());
    EXPECT_EQ(texts(sent[1].activity()), numbered(9, 11));
    EXPECT_EQ(texts(sent[1].earlier()), numbered(5, 8));

    // Every answer is passed on as the server gave it, a folder of no repository of the step too.
    const Recorded api{QStringLiteral("/work/api"), v1::REPOSITORY_ACTIVITY_READING_CODE};
    const Recorded stranger{QStringLiteral("/elsewhere"), v1::REPOSITORY_ACTIVITY_LIKELY_CHANGE};
    EXPECT_EQ(recorded, (QList<Recorded>{api, stranger, api, stranger}));
}

TEST_F(ActivityFeedTest, LinesThatComeDuringACallWaitForItsEnd)
{
    answerEveryCall();
    const auto feed = makeFeed();
    feed->add(numbered(1, 2));
    ASSERT_TRUE(feed->isSending());
    feed->add(numbered(3, 5));
    EXPECT_EQ(feed->pending(), numbered(3, 5));

    ASSERT_TRUE(waitForCalls(2));
    const QList<v1::ClassifyAgentActivityRequest> sent = server.requestsTo(ClassifyAgentActivity);
    EXPECT_EQ(texts(sent[0].activity()), numbered(1, 2));
    EXPECT_EQ(texts(sent[1].activity()), numbered(3, 5));
    // Just two lines had been sent before, so the context is shorter than four.
    EXPECT_EQ(texts(sent[1].earlier()), numbered(1, 2));
}

TEST_F(ActivityFeedTest, FallsSilentAfterThreeFailuresInARow)
{
    struct Case {
        const char *name;
        // Which calls the server answers; the others fail.
        QList<bool> answers;
        bool silent;
    };
    const Case cases[] = {
        {"three failures", {false, false, false}, true},
        {"a success in between", {false, false, true, false, false}, false},
    };
    for (const Case &c : cases) {
        FakeConnectServer::Reply<v1::ClassifyAgentActivityResponse> failure(
            std::unexpect, ConnectErrorReply{QStringLiteral("unavailable"), QStringLiteral("Try later."), {}, 503});
        // The handler and the test share this counter, which is read after the calls are done.
        auto calls = std::make_shared<int>(0);
        server.handle(ClassifyAgentActivity, [answers = c.answers, calls, failure](const auto &) {
            // Calls beyond the end of the list succeed, so the "one more" line of the second case
            // gets an answer.
            const bool answered = answers.value((*calls)++, true);
            return answered ? FakeConnectServer::Reply<v1::ClassifyAgentActivityResponse>() : failure;
        });
        const auto feed = makeFeed();
        for (qsizetype i = 0; i < c.answers.size(); ++i) {
            feed->add({QStringLiteral("line %1").arg(i)});
            // Waiting after every line keeps it to one call per line; lines added during a call
            // would be sent together and no longer match `answers`.
            ASSERT_TRUE(waitUntilIdle(*feed)) << c.name;
        }
        feed->add({QStringLiteral("one more")});
        EXPECT_EQ(feed->isSending(), !c.silent) << c.name;
        EXPECT_EQ(feed->pending().size(), c.silent ? 1 : 0) << c.name;
        ASSERT_TRUE(waitUntilIdle(*feed)) << c.name;
        // The silent case stops at 3 calls; the other makes 5 and one more, so 6.
        EXPECT_EQ(*calls, c.answers.size() + (c.silent ? 0 : 1)) << c.name;
        EXPECT_TRUE(recorded.isEmpty()) << c.name << ": empty answers record nothing";
    }
}

TEST_F(ActivityFeedTest, AStoppedFeedDropsTheAnswerOnItsWayAndWhatIsQueued)
{
    answerEveryCall();
    const auto feed = makeFeed();
    feed->add(numbered(1, 2));
    feed->add(numbered(3, 4));
    feed->stop();
    EXPECT_TRUE(feed->pending().isEmpty());
    ASSERT_TRUE(waitUntilIdle(*feed));
    EXPECT_EQ(server.requestsTo(ClassifyAgentActivity).size(), 1) << "the call in flight completes";
    EXPECT_TRUE(recorded.isEmpty());

    feed->add(numbered(5, 6));
    EXPECT_FALSE(feed->isSending());
}
