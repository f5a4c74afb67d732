// The local runs and the vault that the demo's build sets up on this computer.
#include "e2e/DemoLocalRuns.h"

#include "core/UserDefaults.h"
#include "entry/MireloApp.h"
#include "knowledge/VaultStore.h"
#include "support/MemorySecretStore.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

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

// The demo lists its vault once; starting again neither adds it twice nor leaves the add page an
// outcome that nobody asked for.
TEST(DemoLocalRuns, TheVaultIsListedOnceAndTheAddPageKeepsNothing)
{
    ScratchDir settingsFolder;
    UserDefaults defaults{settingsFolder.filePath(QStringLiteral("mirelo.conf"))};
    MemorySecretStore keyring;
    MireloApp mirelo{ServerURLs{QUrl(QStringLiteral("https://api.mirelo.test")), QUrl(QStringLiteral("https://mirelo.test"))},
                     keyring, defaults, QDBusConnection(QStringLiteral("no-bus")), UpdateSettings{}};
    for (int start = 0; start < 2; ++start) {
        runTask(addDemoVault(mirelo));
        ASSERT_EQ(mirelo.vaults().vaults().size(), 1);
        EXPECT_FALSE(mirelo.vaults().addition());
    }
}

} // namespace
