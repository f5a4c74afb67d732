// The pinned tickets and the open page kept in step with the workspace's work connections: what a
// successful read of the list drops and where the page goes, and what a failed read leaves alone.
#include "WorkListFixture.h"

#include "api/RemoteMethods.h"

namespace v1 = mirelo::v1;
using I = SidebarItem;

namespace {

// Keeps the order and any duplicates, so comparing the result checks the order of the pins as well
// as which ones are left.
QStringList keysOf(const QList<WorkPin> &pins)
{
    QStringList keys;
    for (const WorkPin &pin : pins)
        keys.append(pin.key);
    return keys;
}

} // namespace

// Every test starts with three connections already read, four pins on them and the window on
// screen. The pins of "ops" are the first and the last, so dropping them shows that the two
// between keep their order.
class WorkPinsUpkeep : public WorkListFixture
{
protected:
    WorkPinsUpkeep()
    {
        startSignedInAcme();
        // "ops" has to stay first: the tests make it vanish with erase(begin()).
        world.work = {workConnection(v1::PROVIDER_JIRA, QStringLiteral("ops")),
                      workConnection(v1::PROVIDER_JIRA, QStringLiteral("web")),
                      workConnection(v1::PROVIDER_LINEAR, QStringLiteral("lin"))};
        readWork();
        pin(QStringLiteral("ops"), QStringLiteral("OPS-1"), QStringLiteral("Rotate keys"));
        pin(QStringLiteral("web"), QStringLiteral("WEB-2"), QStringLiteral("Fix login"));
        pin(QStringLiteral("lin"), QStringLiteral("LIN-3"), QStringLiteral("Tidy"), {}, v1::PROVIDER_LINEAR);
        pin(QStringLiteral("ops"), QStringLiteral("OPS-4"), QStringLiteral("Renew"));
        showRoot();
    }
};

TEST_F(WorkPinsUpkeep, ASuccessfulReadDropsThePinsOfVanishedConnectionsAndAFailedOneDropsNone)
{
    // The connection is gone and the read fails at the same time, so pins dropped now would have
    // been dropped without a list to go by.
    world.work.erase(world.work.begin());
    server.fail(Rpc::ConnectionService::ListWorkConnections, {"unavailable", "The server is down.", {}, 503});
    readWork();
    ASSERT_TRUE(connections.workError());
    EXPECT_EQ(keysOf(pins.pins()), (QStringList{"OPS-1", "WEB-2", "LIN-3", "OPS-4"}))
        << "a failed read says nothing about which connections are gone";

    // A second world on the same server replaces the failing answer with a working one, and takes
    // over the list that already lacks "ops".
    FakeConnectionsWorld served(server);
    served.work = world.work;
    readWork();
    EXPECT_EQ(keysOf(pins.pins()), (QStringList{"WEB-2", "LIN-3"})) << "the others keep their order";

    // An empty list that was read counts as an answer, unlike the failure above.
    served.work.clear();
    readWork();
    EXPECT_TRUE(pins.pins().isEmpty()) << "an empty list read drops every pin of the workspace";
}

TEST_F(WorkPinsUpkeep, ThePageOfAVanishedConnectionGivesWayToTheWorkConnectionsPage)
{
    // Only the selections that belong to "ops" move, all to the same page; those of other
    // connections and pages stay.
    const struct Case
    {
        const char *name;
        SidebarItem selection;
        SidebarItem after;
    } cases[] = {
        {"its page", I{I::WorkConnection{QStringLiteral("ops")}}, I{I::WorkConnections{}}},
        {"its settings", I{I::WorkSettings{QStringLiteral("ops")}}, I{I::WorkConnections{}}},
        {"one of its tickets", I{I::Ticket{QStringLiteral("ops"), QStringLiteral("OPS-1")}}, I{I::WorkConnections{}}},
        {"another connection's page", I{I::WorkConnection{QStringLiteral("web")}}, I{I::WorkConnection{QStringLiteral("web")}}},
        {"a pinned Linear issue", I{I::LinearTicket{QStringLiteral("1:lin:issue-LIN-3")}},
         I{I::LinearTicket{QStringLiteral("1:lin:issue-LIN-3")}}},
        {"another page", I{I::Members{}}, I{I::Members{}}},
    };
    // The full list is copied before the first erase. Each case restores and reads it, so its
    // selection is made while "ops" still exists.
    const auto all = world.work;
    for (const Case &c : cases) {
        world.work = all;
        readWork();
        navigation.setSelection(c.selection);
        world.work.erase(world.work.begin());
        readWork();
        EXPECT_EQ(navigation.selection(), std::optional(c.after)) << c.name;
    }
}

TEST_F(WorkPinsUpkeep, AFailedReadLeavesTheOpenPageAlone)
{
    // On a successful read without "ops" this same selection gives way, so here only the failure
    // keeps it.
    navigation.setSelection(I{I::WorkSettings{QStringLiteral("ops")}});
    server.fail(Rpc::ConnectionService::ListWorkConnections, {"unavailable", "The server is down.", {}, 503});
    readWork();
    EXPECT_EQ(navigation.selection(), std::optional(I{I::WorkSettings{QStringLiteral("ops")}}));
}
