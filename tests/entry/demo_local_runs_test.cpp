// The local runs that the demo's build starts on this computer.
#include "e2e/DemoLocalRuns.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// The web app's run serves where its address says, on a port that is free, even while the port
// development servers usually take is held by another program.
TEST(DemoLocalRuns, TheWebAppServesOnAFreePortThatItsAddressNames)
{
    QTcpServer usual;
    // Held here, or already held by something else: either way the demo must not need it.
    const bool heldHere = usual.listen(QHostAddress::LocalHost, 5173);
    SCOPED_TRACE(heldHere ? "5173 held by the test" : "5173 held elsewhere");

    const QList<LocalRunPlan> plans = demoLocalRunPlans(QStringLiteral("/demo/web"), QStringLiteral("/demo/billing"));
    ASSERT_EQ(plans.size(), 2);
    QList<int> ports;
    for (const LocalRunPlan &plan : plans) {
        SCOPED_TRACE(plan.repository.toStdString());
        ASSERT_TRUE(plan.url.has_value());
        const int port = plan.url->port();
        EXPECT_GT(port, 0);
        EXPECT_NE(port, 5173);
        ports.append(port);
        // The command serves on the port of the address.
        const QRegularExpression portWord(QStringLiteral("\\b%1\\b").arg(port));
        EXPECT_TRUE(plan.commands.last().contains(portWord)) << plan.commands.last().toStdString();
        QTcpServer free;
        EXPECT_TRUE(free.listen(QHostAddress::LocalHost, quint16(port))) << "the port is free for the run";
    }
    EXPECT_NE(ports.value(0), ports.value(1));
    EXPECT_EQ(plans.first().worktree, QStringLiteral("/demo/web"));
}

} // namespace
