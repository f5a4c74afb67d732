// What the window is handed: a knowledge page for each knowledge route and none for the others, the
// sidebar's section, and the vault refresh.
#include "knowledge/views/AddKnowledgeView.h"
#include "knowledge/views/KnowledgeSection.h"
#include "knowledge/views/KnowledgeServices.h"
#include "knowledge/views/KnowledgeSettingsView.h"
#include "knowledge/views/KnowledgeSourceView.h"
#include "KnowledgeViewsFixture.h"

#include "navigation/PageRouter.h"
#include "navigation/pages/PageRegistry.h"

namespace {

// A single withKnowledge call registers the knowledge pages in a registry and returns the services
// the window uses. The test then sends routes through that registry and tells the pages apart by
// their class. Sections are built in two ways, the sidebar's by a returned function and the
// connections page's by the registry.
class KnowledgeServicesTest : public KnowledgeViewsFixture
{
};

} // namespace

TEST_F(KnowledgeServicesTest, EachKnowledgeRouteGetsItsPageAndOtherRoutesNone)
{
    PageRegistry pages;
    const WindowServices services = withKnowledge(account, connections, vaults, pins, navigation, pages, {});
    ASSERT_TRUE(services.knowledgeSection);
    ASSERT_TRUE(services.refreshVaults);
    // Takes the way from a selection to a page: the item becomes route facts, routePage turns
    // these into a route, and the registry builds the widget. The result is null when no page is
    // registered for the route.
    const auto pageFor = [&](SidebarItem item) {
        RouteFacts facts;
        facts.selection = std::move(item);
        const PageContext context{account, nullptr, [](SidebarItem) {}, {}, {}, nullptr, {}};
        return std::unique_ptr<QWidget>(pages.build(routePage(facts), context));
    };
    EXPECT_TRUE(qobject_cast<KnowledgeSettingsView *>(pageFor(SidebarItem{SidebarItem::Knowledge{}}).get()));
    EXPECT_TRUE(qobject_cast<AddKnowledgeView *>(pageFor(SidebarItem{SidebarItem::AddKnowledge{}}).get()));
    // Held in a variable so that the page outlives the cast; the one-line checks keep theirs just
    // until the statement ends.
    const std::unique_ptr<QWidget> page =
        pageFor(SidebarItem{SidebarItem::KnowledgePage{vaultSource(), QStringLiteral("note:a.md"), std::nullopt}});
    EXPECT_TRUE(qobject_cast<KnowledgeSourceView *>(page.get()));
    EXPECT_TRUE(qobject_cast<KnowledgeSourceView *>(pageFor(SidebarItem{SidebarItem::KnowledgeConnection{QStringLiteral("c")}}).get()));
    // The registry was filled by withKnowledge alone, so routes of other areas find no builder.
    EXPECT_FALSE(pageFor(SidebarItem{SidebarItem::Automations{}}));
    EXPECT_FALSE(pageFor(SidebarItem{SidebarItem::AllReviews{}}));

    const std::unique_ptr<QWidget> section(services.knowledgeSection(navigation));
    EXPECT_TRUE(qobject_cast<KnowledgeSection *>(section.get()));

    // The connections page's knowledge base comes from here too, with the sources and the add cards.
    const PageContext context{account, nullptr, [](SidebarItem) {}, {}, {}, nullptr, {}};
    const std::unique_ptr<QWidget> onConnections(pages.buildSection(PageSection::connectionsKnowledge, context));
    auto *knowledge = qobject_cast<KnowledgeConnectionsSection *>(onConnections.get());
    // Stops the test here on a wrong class, as the next lines use the pointer.
    ASSERT_NE(knowledge, nullptr);
    EXPECT_NE(knowledge->sourcesList(), nullptr);
    EXPECT_NE(knowledge->findChild<KnowledgeAddCards *>(), nullptr);
}
