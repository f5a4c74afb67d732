/*
 * Checks the services from withConnections without building any window: a refresh through them
 * fills the code hosts, and a link attempt ends as an error text in navigation. Both tests use the
 * base fixture's store and scripted server.
 */
#include "ConnectionsFixture.h"

#include "app/ConnectionServices.h"
#include "navigation/AppNavigation.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ConnectionsTesting;
using Rpc::ConnectionService::ListConnections;

namespace {

class ConnectionWindowServicesTest : public ConnectionsFixture
{
protected:
    NavigationState navigation;
    // Initialised after navigation, which it uses, so the order of these two members matters.
    WindowServices services = withConnections(store, navigation, {});
};

TEST_F(ConnectionWindowServicesTest, TheWindowsRefreshFillsTheCodeHostsItNames)
{
    const v1::Connection github = connectionOf(v1::PROVIDER_GITHUB, "gh");
    server.respond(ListConnections, listing<v1::ListConnectionsResponse>({github}));
    ASSERT_TRUE(services.refreshConnections && services.codeHosts);
    QSignalSpy changed(services.codeHosts.data(), &CodeHostAccounts::connectionsChanged);
    EXPECT_EQ(services.codeHosts->connection(v1::PROVIDER_GITHUB), std::nullopt);

    runTask(services.refreshConnections());

    // One refresh gives exactly one change signal, counted from the spy's creation above.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(services.codeHosts->connection(v1::PROVIDER_GITHUB), github);
    EXPECT_EQ(services.codeHosts->connection(v1::PROVIDER_GITLAB), std::nullopt);
}

TEST_F(ConnectionWindowServicesTest, LinkingSaysItIsNotAvailableRatherThanDoingNothing)
{
    runTask(services.codeHosts->link(v1::PROVIDER_GITHUB, QString()));

    // Compared with the shared constant, so rewording the text does not break the test.
    EXPECT_EQ(navigation.errorMessage(), QString::fromLatin1(linkingUnavailableText));
}

} // namespace
