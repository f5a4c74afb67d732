// The registry in which the areas list their pages, and the window that knows its pages only through it.
#include "NavigationFixture.h"

#include "navigation/pages/PageRegistry.h"
#include "navigation/PendingPages.h"
#include "shell/PageChrome.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using I = SidebarItem;

namespace {

// A route made by hand, without routePage. Workspace and connection are fixed, so two of these
// routes differ in nothing but the ticket, which stands both in the key that keyPage reads and in
// the item.
PageRoute ticketRoute(const QString &key)
{
    PageRoute route;
    route.kind = PageKind::ticket;
    route.key = {.workspaceID = QStringLiteral("ws-1"), .connectionID = QStringLiteral("jira"), .ticketKey = key};
    route.item = I{I::Ticket{QStringLiteral("jira"), key}};
    return route;
}

// A page that shows the ticket key of the route it was built for.
QWidget *keyPage(const PageRoute &route, const PageContext &)
{
    // The fallback text makes a route that lost its key fail the comparison with a readable value.
    return new QLabel(route.key.ticketKey.value_or(QStringLiteral("no key")));
}

class PageRegistryTest : public NavigationFixture
{
protected:
    // Enough for factories that ignore the context, as keyPage does: the callbacks are empty and
    // there is no store or window, so a factory that uses them needs the context of a real window,
    // as showRoot gives it.
    PageContext context()
    {
        return PageContext{.account = account, .store = nullptr, .select = {}, .showShortcuts = {}, .reveal = {}, .window = nullptr, .section = {}};
    }

    // Takes the registry by value and moves it into the window, so whatever a test wants
    // registered has to be added before this call.
    void showRoot(PageRegistry registry)
    {
        root = std::make_unique<RootView>(account, navigation, layout, services, std::move(registry), sleeper.sleep());
        root->resize(1400, 880);
        root->show();
    }

    // Asked for again after each change of selection, since the window may have put another page
    // in place of the one returned before.
    QWidget *shown() const { return root->working()->pages()->page(); }
};

} // namespace

TEST_F(PageRegistryTest, BuildsAKindsPageFromTheRoutesKey)
{
    PageRegistry pages;
    pages.add(PageKind::ticket, &keyPage);
    // The label is made without a parent, so the test has to delete it, which the unique_ptr does.
    const std::unique_ptr<QWidget> first(pages.build(ticketRoute(QStringLiteral("ENG-1")), context()));
    const std::unique_ptr<QWidget> second(pages.build(ticketRoute(QStringLiteral("ENG-2")), context()));
    ASSERT_NE(qobject_cast<QLabel *>(first.get()), nullptr);
    ASSERT_NE(qobject_cast<QLabel *>(second.get()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel *>(first.get())->text(), QStringLiteral("ENG-1"));
    EXPECT_EQ(qobject_cast<QLabel *>(second.get())->text(), QStringLiteral("ENG-2"));
    EXPECT_TRUE(pages.heading(PageKind::ticket).isEmpty());
}

TEST_F(PageRegistryTest, AnUnknownKindOrADecliningFactoryBuildsNothing)
{
    PageRegistry pages;
    EXPECT_EQ(pages.find(PageKind::ticket), nullptr);
    EXPECT_EQ(pages.build(ticketRoute(QStringLiteral("ENG-1")), context()), nullptr);
    EXPECT_TRUE(pages.heading(PageKind::ticket).isEmpty());

    pages.add(PageKind::members, &keyPage);
    EXPECT_EQ(pages.build(ticketRoute(QStringLiteral("ENG-1")), context()), nullptr) << "another kind's factory";

    pages.add(PageKind::ticket, [](const PageRoute &, const PageContext &) -> QWidget * { return nullptr; },
              QStringLiteral("Ticket"));
    // A declining factory still counts as registered: find and heading answer for the kind, and
    // build alone gives null.
    EXPECT_NE(pages.find(PageKind::ticket), nullptr);
    EXPECT_EQ(pages.build(ticketRoute(QStringLiteral("ENG-1")), context()), nullptr);
    EXPECT_EQ(pages.heading(PageKind::ticket), QStringLiteral("Ticket"));

    // Registered again, the kind takes the later factory and heading.
    pages.add(PageKind::ticket, &keyPage);
    const std::unique_ptr<QWidget> page(pages.build(ticketRoute(QStringLiteral("ENG-1")), context()));
    EXPECT_NE(page, nullptr);
    EXPECT_TRUE(pages.heading(PageKind::ticket).isEmpty());
}

// The window shows a registered page, which reaches the window through its context; a kind none
// registered, or whose factory declines, shows a stand-in that takes the registered heading.
TEST_F(PageRegistryTest, TheWindowBuildsItsPagesFromTheRegistryAlone)
{
    startSignedInAcme();
    PageRegistry pages;
    // Counts the factory's runs, which tells a page that was kept from one that was built again
    // with the same text.
    int built = 0;
    pages.add(PageKind::members, [&built](const PageRoute &route, const PageContext &context) -> QWidget * {
        ++built;
        auto *page = new QPushButton(route.item && route.item->is<I::Members>() ? QStringLiteral("Members page")
                                                                                : QStringLiteral("wrong item"));
        // The click comes after the factory has returned, so the handler keeps its own copy of the
        // select callback instead of a reference to the context.
        QObject::connect(page, &QPushButton::clicked, page, [select = context.select] { select(I{I::Access{}}); });
        return page;
    });
    pages.add(PageKind::access, [](const PageRoute &, const PageContext &) -> QWidget * { return nullptr; },
              QStringLiteral("Access"));
    showRoot(std::move(pages));

    // Nothing is selected yet, which routes to the welcome, a kind this registry does not hold.
    auto *welcome = qobject_cast<PendingPage *>(shown());
    ASSERT_NE(welcome, nullptr) << "no area registered the welcome";
    EXPECT_EQ(welcome->name(), QStringLiteral("Welcome"));

    navigation.setSelection(I{I::Members{}});
    auto *members = qobject_cast<QPushButton *>(shown());
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->text(), QStringLiteral("Members page"));
    // Members was registered without a heading, so the window keeps the application's name. Access
    // below has one, and the title follows it.
    EXPECT_EQ(root->window()->windowTitle(), QStringLiteral("Mirelo"));
    navigation.setSelection(I{I::Members{}});
    // The same selection set twice leaves the first page in place.
    EXPECT_EQ(built, 1);

    members->click();
    EXPECT_EQ(navigation.selection(), std::optional<SidebarItem>(I{I::Access{}}));
    auto *access = qobject_cast<PendingPage *>(shown());
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->name(), QStringLiteral("Repository Access"));
    EXPECT_EQ(root->working()->pageTitle(), (PageTitle{QStringLiteral("Access"), QString()}));
    EXPECT_EQ(root->window()->windowTitle(), QStringLiteral("Access"));
}
