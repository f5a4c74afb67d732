// Browsing a source on screen: what each state shows, where a row leads, searching as the user
// types, paging, and failures with their headline.
#include "knowledge/views/KnowledgeBrowseView.h"
#include "KnowledgeViewsFixture.h"

#include "api/RemoteMethods.h"
#include "support/FakeConnectionsWorld.h"
#include "support/FocusRings.h"
#include "support/Pictures.h"
#include "ui/Buttons.h"
#include "ui/PageStates.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace v1 = mirelo::v1;

namespace {

class KnowledgeBrowseViewTest : public KnowledgeViewsFixture
{
protected:
    // Builds the page without showing it, so that a test can look at the first state before
    // anything has loaded. An empty `parentID` stands for the top of the source; otherwise
    // `parentTitle` becomes the heading in place of "Team notes". The fixed size below keeps the
    // saved pictures alike.
    std::unique_ptr<KnowledgeBrowseView> browseView(KnowledgeSource source, const QString &parentID,
                                                    std::optional<v1::Provider> provider, const QString &parentTitle = {})
    {
        auto view = std::make_unique<KnowledgeBrowseView>(KnowledgeBrowseView::Stores{navigation, account, connections},
                                                          std::move(source), parentID,
                                                          KnowledgeBrowseView::Shown{QStringLiteral("Team notes"),
                                                                                     QStringLiteral("~/Team notes"), provider,
                                                                                     parentTitle});
        view->resize(900, 800);
        return view;
    }

    // What the tests wait for before they look at rows. A changed query makes the browser not
    // current at once, while a load still under way shows as busy, so both are asked. A failed
    // load counts as settled too.
    static bool settled(KnowledgeBrowseView &view)
    {
        return view.browser().isCurrent() && !view.browser().busy();
    }

    // Rows dropped by a rebuild can still be children of the page, so the ones it has hidden are
    // left out. The titles come in the order of the child widgets.
    static QStringList rowTitles(const QWidget &view)
    {
        QStringList titles;
        for (const QAbstractButton *button : view.findChildren<QAbstractButton *>(QStringLiteral("entryButton")))
            if (standing(button))
                titles.append(button->text());
        return titles;
    }

    // The first child of this name and type that the page still holds. A plain findChild could
    // return a dropped one with the same name. Gives null when there is none, so callers assert
    // before they use it.
    template<class T>
    static T *shown(const QWidget &view, const QString &name)
    {
        for (T *child : view.findChildren<T *>(name))
            if (standing(child))
                return child;
        return nullptr;
    }

    // Takes hidden labels as well and does not check for null, so pass a widget that shown() has
    // found.
    static QStringList labels(const QWidget *widget)
    {
        QStringList texts;
        for (const QLabel *label : widget->findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }

    // Members of this class are built after the base fixture, whose constructor has already signed
    // in by then.
    FakeConnectionsWorld world{server};
};

// The strings go straight into the message's fields, so none may be null; leave out `snippet` for
// an entry without one.
v1::KnowledgeEntry entry(const char *id, const char *title, bool isPage, const char *snippet = "")
{
    v1::KnowledgeEntry made;
    made.set_id(id);
    made.set_title(title);
    made.set_is_page(isPage);
    made.set_snippet(snippet);
    return made;
}

} // namespace

TEST_F(KnowledgeBrowseViewTest, AVaultFolderListsItsRowsAndEachOpensItsPageOrFolder)
{
    write(QStringLiteral("Projects/Plan.md"), "plan");
    // The folder exists but holds only a hidden note, which gives a folder row's page with nothing
    // to list.
    write(QStringLiteral("Projects/Empty/.hidden.md"), "x");
    write(QStringLiteral("Read me.md"), "hello");
    auto top = browseView(vaultSource(), QString(), std::nullopt);
    // Nothing loaded yet: the indicator, and Refresh waits.
    EXPECT_TRUE(shown<QWidget>(*top, QStringLiteral("loadingIndicator")));
    EXPECT_FALSE(top->refreshButton()->isEnabled());
    top->show();
    ASSERT_TRUE(eventually([&] { return settled(*top); }));
    EXPECT_TRUE(top->refreshButton()->isEnabled());
    // A note's row drops the ".md", while the identifier it opens below keeps it.
    EXPECT_EQ(rowTitles(*top), (QStringList{QStringLiteral("Projects"), QStringLiteral("Read me")}));
    // At the top there is no way back, and a vault's rows have no chevron.
    EXPECT_FALSE(top->findChild<QAbstractButton *>(QStringLiteral("backLink")));
    EXPECT_FALSE(top->findChild<QAbstractButton *>(QStringLiteral("browseChildren")));
    EXPECT_EQ(top->pageHeading()->title()->title, QStringLiteral("Team notes"));
    // Lets pending layout and paint events run, so that the picture shows the finished page.
    QCoreApplication::processEvents();
    savePicture(top.get(), QStringLiteral("knowledge-browse-vault"));

    // The buttons come in the order of the titles checked above: 0 is the folder, 1 the note.
    // Clicking changes only the navigation state; this view stays as it is, so the second button
    // is still there after the first click.
    QList<QAbstractButton *> buttons = top->findChildren<QAbstractButton *>(QStringLiteral("entryButton"));
    buttons[0]->click();
    // The identifier is a kind and a path from the vault's root: "folder:" for a container,
    // "note:" for a page.
    EXPECT_EQ(navigation.selection(),
              (SidebarItem{SidebarItem::KnowledgeContainer{vaultSource(), QStringLiteral("folder:Projects"), QStringLiteral("Projects")}}));
    buttons[1]->click();
    EXPECT_EQ(navigation.selection(),
              (SidebarItem{SidebarItem::KnowledgePage{vaultSource(), QStringLiteral("note:Read me.md"), std::nullopt}}));

    // Two levels down, so that the way back can be told apart from a step to the parent, which
    // would be "folder:Projects".
    auto inside = browseView(vaultSource(), QStringLiteral("folder:Projects/Empty"), std::nullopt, QStringLiteral("Empty"));
    inside->show();
    ASSERT_TRUE(eventually([&] { return settled(*inside); }));
    EXPECT_EQ(inside->pageHeading()->title()->title, QStringLiteral("Empty"));
    const EmptyStateView *empty = shown<EmptyStateView>(*inside, QStringLiteral("emptyState"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(labels(empty).contains(QStringLiteral("No pages here")));
    EXPECT_TRUE(labels(empty).contains(QStringLiteral("This location has no pages your account can read.")));
    // The way back goes to the source's top, whatever the depth.
    inside->findChild<QAbstractButton *>(QStringLiteral("backLink"))->click();
    // The vault itself is selected, not a container with an empty identifier.
    EXPECT_EQ(navigation.selection(), (SidebarItem{SidebarItem::KnowledgeVault{vaultURL()}}));
}

// Tab goes from the search field to the rows; the row that has the focus shows the ring, and
// Return or Space opens it.
TEST_F(KnowledgeBrowseViewTest, TheKeyboardReachesEachRowShowsItAndOpensIt)
{
    write(QStringLiteral("Alpha.md"), "a");
    write(QStringLiteral("Beta.md"), "b");
    auto view = browseView(vaultSource(), QString(), std::nullopt);
    view->show();
    view->activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the key presses below
    // would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), int(eventLimit.count())));
    // The rows show once the event loop has laid out the list.
    QList<QAbstractButton *> rows;
    // Each try collects the rows anew, and the last try leaves them in `rows` for the steps below.
    // isVisible() is stricter than standing(): a row must really be on screen to take the focus.
    ASSERT_TRUE(eventually([&] {
        rows = view->findChildren<QAbstractButton *>(QStringLiteral("entryButton"));
        rows.removeIf([](const QAbstractButton *row) { return !row->isVisible(); });
        return settled(*view) && rows.size() == 2;
    }));
    // Counted before any row has been given the focus, as the measure against which both rows'
    // rings are judged.
    const int unfocused = focusRingPixels(rows[0]);
    // Gives the walk a known start and the focus a keyboard reason, as if the user had tabbed into
    // the field.
    view->findChild<QLineEdit *>()->setFocus(Qt::TabFocusReason);
    struct Step {
        QAbstractButton *row;
        Qt::Key key;
        QString opened;
    };
    for (const Step &step : {Step{rows[0], Qt::Key_Return, QStringLiteral("note:Alpha.md")},
                             Step{rows[1], Qt::Key_Space, QStringLiteral("note:Beta.md")}}) {
        // Other controls may stand between the field and the row, so it presses Tab until the row
        // is reached. Eight presses at most keep a lost focus from looping for ever; the assertion
        // after the loop then reports it. The second step goes on from the first row.
        for (int i = 0; i < 8 && QApplication::focusWidget() != step.row; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), step.row) << step.opened.toStdString();
        EXPECT_TRUE(drawsFocusRing(step.row, unfocused)) << step.opened.toStdString();
        QTest::keyClick(step.row, step.key);
        EXPECT_EQ(navigation.selection(), (SidebarItem{SidebarItem::KnowledgePage{vaultSource(), step.opened, std::nullopt}}));
    }
}

TEST_F(KnowledgeBrowseViewTest, TypingSearchesOnceTheTextRestsAndClearingListsAgain)
{
    const KnowledgeSource notion = KnowledgeSource::ofConnection(QStringLiteral("notion-1"));
    // No spaces at all, so the top of the source is empty and shows its hint.
    server.handle(Rpc::KnowledgeService::ListSpaces, [](const v1::ListSpacesRequest &) {
        return FakeConnectServer::Reply<v1::ListSpacesResponse>(v1::ListSpacesResponse{});
    });
    // Answers only the exact text "plan", so a row in the list also shows that the space typed
    // after it was dropped.
    server.handle(Rpc::KnowledgeService::SearchPages, [](const v1::SearchPagesRequest &request) {
        v1::SearchPagesResponse response;
        if (request.query() == "plan")
            *response.add_entries() = entry("page-1", "Launch plan", true, "The plan for the launch.");
        return FakeConnectServer::Reply<v1::SearchPagesResponse>(response);
    });
    auto view = browseView(notion, QString(), v1::PROVIDER_NOTION);
    view->show();
    ASSERT_TRUE(eventually([&] { return settled(*view); }));
    // An empty Notion top asks to share more pages.
    const EmptyStateView *empty = shown<EmptyStateView>(*view, QStringLiteral("emptyState"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(labels(empty).contains(QStringLiteral("Renew access in Knowledge Base settings to share more pages from Notion.")));

    // Spaces alone are no search: nothing is asked and the list stays current.
    view->searchField()->setText(QStringLiteral("   "));
    EXPECT_TRUE(view->browser().isCurrent());
    // The three changes follow each other without the event loop running in between, so no timer
    // can fire and only the last text can be searched for.
    view->searchField()->setText(QStringLiteral("p"));
    view->searchField()->setText(QStringLiteral("pl"));
    view->searchField()->setText(QStringLiteral("plan "));
    // The old rows go at once, and Refresh waits for the new list.
    EXPECT_FALSE(view->browser().isCurrent());
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    ASSERT_TRUE(eventually([&] { return settled(*view); }));
    const QList<v1::SearchPagesRequest> searches = server.requestsTo(Rpc::KnowledgeService::SearchPages);
    // One request in all: the spaces, "p" and "pl" asked nothing.
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches[0].query(), "plan");
    EXPECT_EQ(rowTitles(*view), QStringList{QStringLiteral("Launch plan")});
    EXPECT_EQ(shown<QLabel>(*view, QStringLiteral("snippet"))->text(), QStringLiteral("The plan for the launch."));
    // A cloud page can be opened as the container of its children.
    QAbstractButton *children = shown<QAbstractButton>(*view, QStringLiteral("browseChildren"));
    ASSERT_TRUE(children);
    EXPECT_EQ(children->accessibleName(), QStringLiteral("Browse children of Launch plan"));
    children->click();
    // The page's own identifier serves as the container's, with the page's title as its heading.
    EXPECT_EQ(navigation.selection(),
              (SidebarItem{SidebarItem::KnowledgeContainer{notion, QStringLiteral("page-1"), QStringLiteral("Launch plan")}}));

    // The fake server has no entry for this text, so the empty state must name the query instead
    // of giving the hint about sharing.
    view->searchField()->setText(QStringLiteral("nothing"));
    ASSERT_TRUE(eventually([&] { return settled(*view); }));
    empty = shown<EmptyStateView>(*view, QStringLiteral("emptyState"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(labels(empty).contains(QStringLiteral("No page matches “nothing”")));
    // Counted before the click, because the first load has already asked for the spaces.
    const qsizetype listings = server.requestsTo(Rpc::KnowledgeService::ListSpaces).size();
    shown<QAbstractButton>(*view, QStringLiteral("clearSearch"))->click();
    EXPECT_TRUE(view->searchField()->text().isEmpty());
    // Waits for a further request as well as a settled view: clearing the search asks the server
    // again and does not bring back the old rows.
    ASSERT_TRUE(eventually([&] { return server.requestsTo(Rpc::KnowledgeService::ListSpaces).size() > listings && settled(*view); }));
}

TEST_F(KnowledgeBrowseViewTest, PagesLoadOnRequestAndFailuresShowTheirHeadline)
{
    const KnowledgeSource confluence = KnowledgeSource::ofConnection(QStringLiteral("conf-1"));
    // The first page is empty but names a next one, "p2"; the second has one entry and no token.
    // An empty answer is therefore not yet the end of the list.
    server.handle(Rpc::KnowledgeService::ListPages, [](const v1::ListPagesRequest &request) {
        v1::ListPagesResponse response;
        if (request.page_token().empty()) {
            response.set_next_page_token("p2");
        } else {
            *response.add_entries() = entry("page-9", "Runbook", true);
        }
        return FakeConnectServer::Reply<v1::ListPagesResponse>(response);
    });
    auto view = browseView(confluence, QStringLiteral("space-1"), v1::PROVIDER_CONFLUENCE, QStringLiteral("Engineering"));
    view->show();
    ASSERT_TRUE(eventually([&] { return settled(*view); }));
    // With more pages to come, "emptyState" is a plain label and not an EmptyStateView, so it is
    // looked up as a QLabel.
    const QLabel *more = shown<QLabel>(*view, QStringLiteral("emptyState"));
    ASSERT_TRUE(more);
    EXPECT_EQ(more->text(), QStringLiteral("There are more pages to check. Choose Load More to continue."));
    ASSERT_TRUE(view->loadMoreButton());
    view->loadMoreButton()->click();
    // Waits for the row itself, which only the second page can bring.
    ASSERT_TRUE(eventually([&] { return rowTitles(*view) == QStringList{QStringLiteral("Runbook")}; }));
    // The last answer had no token, so there is nothing more to load and the button is gone.
    EXPECT_FALSE(view->loadMoreButton());

    server.fail(Rpc::KnowledgeService::ListPages, {"permission_denied", "You have no access to this space.", {}, 403});
    view->refreshButton()->click();
    // Asks for the failure too, since the view was already settled before the click on Refresh.
    ASSERT_TRUE(eventually([&] { return settled(*view) && view->browser().failure(); }));
    ErrorBanner *banner = shown<ErrorBanner>(*view, QStringLiteral("errorBanner"));
    ASSERT_TRUE(banner);
    // The headline follows from the error's code, while the sentence below it is the server's own.
    EXPECT_TRUE(labels(banner).contains(QStringLiteral("You cannot read this page")));
    EXPECT_TRUE(labels(banner).contains(QStringLiteral("You have no access to this space.")));
    // Looked up as a QWidget, which covers both the plain label and the EmptyStateView that carry
    // this name: a failure must not pass for an empty folder.
    EXPECT_FALSE(shown<QWidget>(*view, QStringLiteral("emptyState")));
    QCoreApplication::processEvents();
    savePicture(view.get(), QStringLiteral("knowledge-browse-failed"));

    // A link that must be renewed tells the knowledge list, which then reads the connection again.
    server.fail(Rpc::KnowledgeService::ListPages, {"failed_precondition", "Link your account.", "link_required", 400});
    // Taken before the click, so the check below counts one further reading of the connections and
    // no more.
    const qsizetype listed = server.requestsTo(Rpc::KnowledgeService::ListKnowledgeConnections).size();
    // The banner's button asks for the pages again and now meets the second failure.
    banner->actionButton()->click();
    ASSERT_TRUE(eventually([&] { return server.requestsTo(Rpc::KnowledgeService::ListKnowledgeConnections).size() == listed + 1; }));
    // Looks the banner up again, because the rebuilt page may have dropped the one held in
    // `banner`.
    EXPECT_TRUE(labels(shown<ErrorBanner>(*view, QStringLiteral("errorBanner"))).contains(QStringLiteral("Reconnect your account to read pages")));
}
