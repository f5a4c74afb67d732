// Tracking the chosen repositories against the fake server: one call after another, a failure that
// marks only its row, Try Again for the failed ones alone, and the refresh that follows every pass,
// also one that was stopped or whose sheet went away.
#include "connections/ConnectionsFixture.h"
#include "tracking/TrackRun.h"

#include "support/Eventually.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::ListTracked;
using Rpc::ConnectionService::SetTracked;

namespace {

using World = FakeConnectionsWorld;

class TrackRunTest : public ConnectionsWorldFixture
{
protected:
    // One connected GitHub account and three repositories. Nothing refreshes the store here,
    // because the tests count ListTracked calls from zero.
    TrackRunTest()
    {
        world.connections = {World::connection(v1::PROVIDER_GITHUB, QStringLiteral("gh"))};
        for (const char *id : {"a", "b", "c"})
            world.repositories.push_back(World::repository(v1::PROVIDER_GITHUB, QString::fromLatin1(id)));
    }

    std::vector<std::string> setTrackedIDs() const
    {
        std::vector<std::string> ids;
        for (const v1::SetTrackedRequest &request : server.requestsTo(SetTracked))
            ids.push_back(request.repository_id());
        return ids;
    }

    // Where in the server's log the calls came: the index of each call of the two methods.
    std::vector<QString> callOrder() const
    {
        // requestsTo() gives one method's requests and loses how they interleave with the other's,
        // so the order is taken from the whole log. Calls of other methods are left out.
        std::vector<QString> order;
        for (const RecordedCall &call : server.calls()) {
            if (call.method == QLatin1StringView("SetTracked"))
                order.push_back(QString::fromStdString(call.request<v1::SetTrackedRequest>().repository_id()));
            else if (call.method == QLatin1StringView("ListTracked"))
                order.push_back(QStringLiteral("ListTracked"));
        }
        return order;
    }

    std::vector<TrackRun::Step> steps(const TrackRun &run) const
    {
        std::vector<TrackRun::Step> shown;
        for (const TrackRun::Row &row : run.rows())
            shown.push_back(row.step);
        return shown;
    }

    std::vector<v1::Repository> chosen() const { return world.repositories; }

    const QString refusal = QStringLiteral("The Mirelo app cannot read acme/b.");
};

TEST_F(TrackRunTest, ASecondRepositoryThatFailsIsTheOnlyOneTryAgainSends)
{
    world.refuseTracking.insert(World::keyOf(v1::PROVIDER_GITHUB, QStringLiteral("b")), refusal);
    TrackRun run(store, chosen());
    // The spy is connected before start(), so a signal of the first pass cannot be missed.
    QSignalSpy done(&run, &TrackRun::done);
    EXPECT_EQ(run.title(), QStringLiteral("Tracking 3 repositories"));
    EXPECT_EQ(run.subtitle(),
              QStringLiteral("Mirelo checks each repository with GitHub before it tracks it. This can take a minute."));
    run.start();
    ASSERT_TRUE(eventually([&] { return run.isFinished(); }));

    // The log and, further down, the store are read with no further wait, so isFinished() may turn
    // true only after the refresh has reached the store.
    EXPECT_EQ(callOrder(), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                 QStringLiteral("ListTracked")}))
        << "the third is sent after the failure, and the refresh follows the pass";
    using S = TrackRun::Step;
    EXPECT_EQ(steps(run), (std::vector<S>{S::tracked, S::failed, S::tracked}));
    EXPECT_EQ(run.rows()[1].error, refusal);
    EXPECT_EQ(run.caption(), QStringLiteral("NOT ALL TRACKED"));
    EXPECT_EQ(run.title(), QStringLiteral("2 of 3 repositories tracked"));
    EXPECT_EQ(run.subtitle(), QStringLiteral("Mirelo could not track 1 repository. The other 2 are tracked."));
    EXPECT_EQ(run.counts(), QStringLiteral("2 of 3 tracked · 1 not tracked"));
    EXPECT_EQ(run.footerNote(), QStringLiteral("Try Again tracks only the repository that failed."));
    EXPECT_EQ(done.size(), 0) << "a pass with a failure leaves the sheet open";
    EXPECT_EQ(store.tracked().size(), 2u) << "the refresh brought the tracked list";

    // With the refusal lifted the second pass can succeed. retry() marks the row before it
    // returns; no answer from the server is needed for that.
    world.refuseTracking.clear();
    run.retry();
    EXPECT_EQ(run.rows()[1].step, S::tracking);
    ASSERT_TRUE(caught(done));
    // Rows already tracked are not sent again: the second b is the sole call of the second pass.
    EXPECT_EQ(setTrackedIDs(), (std::vector<std::string>{"a", "b", "c", "b"}));
    EXPECT_EQ(server.requestsTo(ListTracked).size(), 2 + 0) << "one refresh after each pass";
    EXPECT_EQ(store.tracked().size(), 3u);
    EXPECT_EQ(steps(run), (std::vector<S>{S::tracked, S::tracked, S::tracked}));
}

TEST_F(TrackRunTest, TheFinishedTextsNameHowManyFailed)
{
    struct Case
    {
        const char *name;
        std::vector<const char *> ids;
        std::vector<const char *> refused;
        const char *title;
        const char *subtitle;
        const char *note;
    };
    // The sentence on the others depends on how many were tracked: 3 chosen less 2 refused leaves
    // 1, hence "The other one is tracked."; with none tracked the sentence is missing. The note
    // takes the singular for one failure.
    const Case cases[] = {
        {"one of one", {"a"}, {"a"}, "0 of 1 repositories tracked", "Mirelo could not track 1 repository.",
         "Try Again tracks only the repository that failed."},
        {"all of several", {"a", "b", "c"}, {"a", "b", "c"}, "0 of 3 repositories tracked",
         "Mirelo could not track 3 repositories.", "Try Again tracks only the repositories that failed."},
        {"one tracked", {"a", "b", "c"}, {"a", "c"}, "1 of 3 repositories tracked",
         "Mirelo could not track 2 repositories. The other one is tracked.",
         "Try Again tracks only the repositories that failed."},
    };
    // The cases share one world, so the refusals are cleared first. Left in place, b refused in
    // the second case would still be refused in the third, and its title would say 0 of 3.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        world.refuseTracking.clear();
        for (const char *id : c.refused)
            world.refuseTracking.insert(World::keyOf(v1::PROVIDER_GITHUB, QString::fromLatin1(id)), refusal);
        std::vector<v1::Repository> repositories;
        for (const char *id : c.ids)
            repositories.push_back(World::repository(v1::PROVIDER_GITHUB, QString::fromLatin1(id)));
        TrackRun run(store, repositories);
        run.start();
        ASSERT_TRUE(eventually([&] { return run.isFinished(); }));
        EXPECT_EQ(run.title(), QString::fromLatin1(c.title));
        EXPECT_EQ(run.subtitle(), QString::fromLatin1(c.subtitle));
        EXPECT_EQ(run.footerNote(), QString::fromLatin1(c.note));
    }
}

// Stop lets the call in flight end, starts no other, and the store is refreshed all the same; the same
// when the sheet, and with it the run, goes away during the call.
TEST_F(TrackRunTest, AfterStopOrClosingTheRefreshStillRuns)
{
    TrackRun stopped(store, chosen());
    QSignalSpy done(&stopped, &TrackRun::done);
    stopped.start();
    // start() sends the first call before it returns, so stop() below meets a call in flight. Were
    // the row not current yet, the test would prove something else.
    ASSERT_EQ(stopped.current(), 0);
    stopped.stop();
    // Both conditions are needed: the server logs the refresh before its answer is in the store,
    // and the tracked list is read right after.
    ASSERT_TRUE(eventually([&] { return server.requestsTo(ListTracked).size() == 1 && !stopped.updating(); }));
    EXPECT_EQ(setTrackedIDs(), std::vector<std::string>{"a"});
    EXPECT_EQ(stopped.rows()[0].step, TrackRun::Step::tracked);
    EXPECT_EQ(stopped.rows()[1].step, TrackRun::Step::waiting);
    EXPECT_EQ(done.size(), 0) << "a stopped pass does not close the sheet itself";
    EXPECT_EQ(store.tracked().size(), 1u);

    auto closed = std::make_unique<TrackRun>(store, std::vector<v1::Repository>{world.repositories[1], world.repositories[2]});
    closed->start();
    // The run is destroyed with b's call open and c not yet sent. What remains of the pass has to
    // finish without the run object, so it must hold on to nothing that belongs to it.
    closed.reset();
    ASSERT_TRUE(eventually([&] { return server.requestsTo(ListTracked).size() == 2; }));
    EXPECT_EQ(setTrackedIDs(), (std::vector<std::string>{"a", "b"}));
    // Waits apart from the request count, because the answer comes later than the request. a from
    // the first run and b from this one make 2.
    ASSERT_TRUE(eventually([&] { return store.tracked().size() == 2u; }));
}

TEST_F(TrackRunTest, RowsGroupByProviderAndOwnerInTheOrderOfTheirFirstRow)
{
    // The identifier is the owner's name too, so rows 0 and 3 carry the same identifier; they
    // still stay two rows.
    auto made = [](v1::Provider provider, const char *owner) {
        v1::Repository repository = World::repository(provider, QString::fromLatin1(owner));
        repository.set_owner(owner);
        return repository;
    };
    const TrackRun run(store, {made(v1::PROVIDER_GITHUB, "acme"), made(v1::PROVIDER_GITHUB, "beta"),
                               made(v1::PROVIDER_GITLAB, "acme"), made(v1::PROVIDER_GITHUB, "acme")});
    // Owner acme appears at two providers and makes two groups. Row 3 joins row 0 although other
    // rows lie between, and the groups keep the order 0, 1, 2 of their first rows.
    EXPECT_EQ(run.groups(), (std::vector<std::vector<qsizetype>>{{0, 3}, {1}, {2}}));
    EXPECT_EQ(run.subtitle(),
              QStringLiteral("Mirelo checks each repository with its provider before it tracks it. This can take a minute."));
}

} // namespace
