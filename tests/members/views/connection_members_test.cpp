// The connection views that name members: the notice for a member who may not connect lists who can,
// and a code host's page names the member who connected it with their role.
#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "connections/ConnectionsStore.h"
#include "connections/views/ConnectionDetailView.h"
#include "connections/views/FlowStepViews.h"
#include "members/MembersFixture.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "ui/Buttons.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

namespace v1 = mirelo::v1;

class ConnectionMembers : public MembersFixture
{
protected:
    ConnectionMembers() { startSignedInAcme(); }

    ConnectionsStore connections{account};
};

TEST_F(ConnectionMembers, TheNoticeListsTheOwnersAndAdministratorsOnceTheMembersAreRead)
{
    NotConnectedStep notice(account, connections, &members, v1::PROVIDER_GITHUB);
    // Nothing read yet: the members are stale and nobody is listed.
    EXPECT_TRUE(notice.listed().isEmpty());
    notice.show();
    EXPECT_TRUE(notice.loadingShown());
    // The spinner stays while the store still reads the links and the access after the members.
    ASSERT_TRUE(eventually([&] { return !notice.listed().isEmpty() && !notice.loadingShown(); }));
    EXPECT_EQ(notice.listed(), (QStringList{QStringLiteral("Ada Lovelace · Owner"), QStringLiteral("Bob Stone · Administrator")}));
    // Rows added to a shown step show from the event loop.
    QCoreApplication::processEvents();
    savePicture(&notice, QStringLiteral("connect-flow-who-can-connect"));

    // Another workspace's members are stale again: nobody is listed until the new ones are read.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada Lovelace"), ada, globex, QStringLiteral("Globex")}});
    EXPECT_TRUE(notice.listed().isEmpty());
    EXPECT_TRUE(notice.loadingShown());
}

TEST_F(ConnectionMembers, AFailedReadOffersToTryAgain)
{
    answerInstead("api/auth/organization/get-full-organization", json(R"({"code":"BOOM","message":"down"})", 500));
    NotConnectedStep notice(account, connections, &members, v1::PROVIDER_GITLAB);
    notice.show();
    ASSERT_TRUE(eventually([&] { return notice.tryAgainButton() != nullptr; }));
    EXPECT_TRUE(notice.listed().isEmpty());
    EXPECT_FALSE(notice.loadingShown());

    web.answerInstead = {};
    notice.tryAgainButton()->click();
    ASSERT_TRUE(eventually([&] { return notice.listed().size() == 2; }));
    EXPECT_EQ(notice.tryAgainButton(), nullptr);
}

TEST_F(ConnectionMembers, ACodeHostPageNamesTheMemberWhoConnectedIt)
{
    const auto answer = [](const QString &userId) {
        v1::GetConnectionResponse response;
        v1::Connection *connection = response.mutable_connection();
        connection->set_provider(v1::PROVIDER_GITHUB);
        connection->set_state(v1::CONNECTION_STATE_CONNECTED);
        connection->set_connected_by("bstone");
        connection->set_connected_by_user_id(userId.toStdString());
        return response;
    };
    const auto memberText = [](const ConnectionDetailView &page) -> std::optional<QString> {
        const auto *label = page.findChild<QLabel *>(QStringLiteral("connectedByMember"));
        return label ? std::optional(label->text()) : std::nullopt;
    };
    struct Case
    {
        QString userId;
        std::optional<QString> shown;
    };
    const Case cases[] = {
        {FakeWebApi::userIdOf(bob), QStringLiteral("· Bob Stone, administrator")},
        {FakeWebApi::userIdOf(cleo), QStringLiteral("· Cleo Park, member")},
        {FakeWebApi::userIdOf(ada), QStringLiteral("· Ada Lovelace, owner")},
        {QStringLiteral("user-gone"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userId.toStdString());
        server.respond(Rpc::ConnectionService::GetConnection, answer(c.userId));
        ConnectionDetailView page(account, connections, v1::PROVIDER_GITHUB, &members);
        page.show();
        // The page reads the members itself when the store holds none of this workspace.
        ASSERT_TRUE(eventually([&] { return page.detail().has_value() && members.workspace().has_value(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(memberText(page), c.shown);
    }
}

} // namespace
