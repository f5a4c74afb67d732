/*
 * Registers the access and members pages in a page registry, builds them by route and follows a
 * member to their access. The member goes into the app's selection store, while the sidebar item
 * arrives through the callback in the page context.
 */
#include "account/AccountStore.h"
#include "app/AppStore.h"
#include "app/SidebarItem.h"
#include "connections/ConnectionsStore.h"
#include "members/MembersFixture.h"
#include "members/views/AccessView.h"
#include "members/views/MembersPages.h"
#include "members/views/MembersView.h"
#include "navigation/pages/PageRegistry.h"

#include <memory>

namespace {

using MembersPages = MembersFixture;

TEST_F(MembersPages, TheWindowGetsBothPagesAndAMemberLeadsToTheirAccess)
{
    AppStore app(account, defaults);
    ConnectionsStore connections(account);
    PageRegistry pages;
    registerMembersPages(pages, members, &connections);
    std::optional<SidebarItem> selected;
    // The callback stands in for the window's navigation and only records the item it is given.
    const PageContext context{account, &app, [&](SidebarItem item) { selected = std::move(item); }, {}, {}, nullptr, {}};
    // Nothing is registered here for this kind, so build() returns null.
    EXPECT_EQ(pages.build(PageRoute{PageKind::connections, {}, {}, {}, false, {}}, context), nullptr);

    const std::unique_ptr<QWidget> access(pages.build(PageRoute{PageKind::access, {}, {}, {}, false, {}}, context));
    EXPECT_NE(qobject_cast<AccessView *>(access.get()), nullptr);
    const std::unique_ptr<QWidget> page(pages.build(PageRoute{PageKind::members, {}, {}, {}, false, {}}, context));
    auto *membersPage = qobject_cast<MembersView *>(page.get());
    ASSERT_NE(membersPage, nullptr);
    // Emitted by hand, so the link between the pages is checked without loading members.
    emit membersPage->accessRequested(QStringLiteral("user-bob"));
    EXPECT_EQ(app.selectionStore().accessMember(), "user-bob");
    EXPECT_EQ(selected, SidebarItem{SidebarItem::Access{}});
}

} // namespace
