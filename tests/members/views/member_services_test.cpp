/*
 * Builds the access and members pages through the window's services and follows a member to their
 * access. The signal from the members page must reach the app store by way of the navigation.
 */
#include "app/AppStore.h"
#include "app/SidebarItem.h"
#include "connections/ConnectionsStore.h"
#include "members/MembersFixture.h"
#include "members/views/AccessView.h"
#include "members/views/MemberServices.h"
#include "members/views/MembersView.h"
#include "navigation/AppNavigation.h"

#include <memory>

namespace {

using MemberServices = MembersFixture;

TEST_F(MemberServices, TheWindowGetsBothPagesAndAMemberLeadsToTheirAccess)
{
    AppStore app(account, defaults);
    StoreNavigation navigation(app);
    ConnectionsStore connections(account);
    const WindowServices services = withMembers(members, connections, navigation, {});
    ASSERT_TRUE(services.membersPage);
    // A page kind of another area gets a null pointer, not an empty page.
    EXPECT_EQ(services.membersPage(PageKind::connections), nullptr);

    const std::unique_ptr<QWidget> access(services.membersPage(PageKind::access));
    EXPECT_NE(qobject_cast<AccessView *>(access.get()), nullptr);
    const std::unique_ptr<QWidget> page(services.membersPage(PageKind::members));
    auto *membersPage = qobject_cast<MembersView *>(page.get());
    ASSERT_NE(membersPage, nullptr);
    // Emitted by hand, so no members need loading; both the member and the sidebar selection must
    // follow.
    emit membersPage->accessRequested(QStringLiteral("user-bob"));
    EXPECT_EQ(app.accessMember(), "user-bob");
    EXPECT_EQ(app.selection(), SidebarItem{SidebarItem::Access{}});
}

} // namespace
