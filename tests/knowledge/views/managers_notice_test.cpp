// The notice for a member who may not manage cloud knowledge bases: who can, once the members of the
// current workspace are loaded; a failed load with its way to try again; another workspace's managers
// after a switch; and the pages that show it for such a member.
#include "knowledge/views/KnowledgeSettingsView.h"
#include "members/MembersFixture.h"

#include "connections/ConnectionsStore.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/VaultStore.h"
#include "shell/AppNavigation.h"
#include "support/FakeConnectionsWorld.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/PageStates.h"

namespace v1 = mirelo::v1;

namespace {

class ManagersNoticeTest : public MembersFixture
{
protected:
    KnowledgeStores stores() { return KnowledgeStores{navigation, account, connections, vaults, pins, &members}; }

    NavigationState navigation;
    ConnectionsStore connections{account};
    KnowledgePinsStore pins{account, defaults};
    VaultStore vaults{defaults};
    FakeConnectionsWorld world{server};
};

} // namespace

TEST_F(ManagersNoticeTest, NamesTheOwnerAndTheAdministratorsOfTheCurrentWorkspace)
{
    startSignedInAcme();
    KnowledgeManagersNotice notice(stores());
    // Nothing loaded yet: a small indicator, no names.
    EXPECT_TRUE(notice.findChild<BusySpinner *>());
    notice.show();
    ASSERT_TRUE(eventually([&] { return !notice.listed().isEmpty(); }));
    // Cleo is a member and is never listed.
    EXPECT_EQ(notice.listed(), (QStringList{QStringLiteral("Ada Lovelace (Owner)"), QStringLiteral("Bob Stone (Administrator)")}));
    EXPECT_FALSE(notice.findChild<BusySpinner *>());

    // Another workspace has its own managers; Acme's are not shown meanwhile.
    ASSERT_TRUE(runTask(account.workspaces().switchWorkspace({globex, QStringLiteral("Globex")})).has_value());
    EXPECT_FALSE(notice.listed().contains(QStringLiteral("Bob Stone (Administrator)")));
    ASSERT_TRUE(eventually([&] { return notice.listed() == QStringList{QStringLiteral("Ada Lovelace (Owner)")}; }));
}

TEST_F(ManagersNoticeTest, AFailedLoadOffersToTryAgain)
{
    answerInstead("api/auth/organization/get-full-organization", json(R"({"code":"internal","message":"Down."})", 500));
    startSignedInAcme();
    KnowledgeManagersNotice notice(stores());
    notice.show();
    ErrorBanner *banner = nullptr;
    ASSERT_TRUE(eventually([&] { return (banner = notice.findChild<ErrorBanner *>()) != nullptr; }));
    EXPECT_TRUE(notice.listed().isEmpty());

    web.answerInstead = {};
    banner->actionButton()->click();
    ASSERT_TRUE(eventually([&] { return notice.listed().size() == 2; }));
    EXPECT_FALSE(notice.findChild<ErrorBanner *>());
}

TEST_F(ManagersNoticeTest, TheSourcesListShowsItToAMemberWhoMayNotManage)
{
    startSignedInAcme();
    world.canManage = false;
    world.knowledge = {FakeConnectionsWorld::connection(v1::PROVIDER_NOTION, QStringLiteral("notion-1"))};
    KnowledgeSourcesList list(stores());
    list.show();
    KnowledgeManagersNotice *notice = nullptr;
    ASSERT_TRUE(eventually([&] {
        notice = list.findChild<KnowledgeManagersNotice *>();
        return notice && notice->listed().size() == 2 && list.connectionCards().size() == 1;
    }));
}
