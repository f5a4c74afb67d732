// The list of all reviews: its filters and their key, the reload after a burst of typing, paging, stale
// answers, failures, the invitation to link a code host, and opening a row.
#include "../../account/AccountFixture.h"
#include "../ReviewSessionFixture.h"
#include "api/RemoteMethods.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "review/views/ReviewListView.h"
#include "core/UserDefaults.h"
#include "support/Eventually.h"
#include "support/FocusRings.h"
#include "support/Pictures.h"
#include "support/RunTask.h"
#include "ui/BoundedText.h"
#include "ui/Buttons.h"
#include "ui/KitStyle.h"
#include "ui/PageStates.h"
#include "ui/ThemeChoice.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QPixmap>
#include <QTest>
#include <QToolTip>

#include <cstdlib>

namespace v1 = mirelo::v1;

namespace {

// Colours within a little of each other, for pixels that antialiasing or blending touched.
::testing::AssertionResult nearColor(const QColor &actual, const QColor &expected, int tolerance)
{
    // Each channel is compared on its own and the limit is inclusive: with a tolerance of 3, 200
    // matches 203 but not 204. Alpha is not compared.
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// `top` drawn over the opaque `ground`.
QColor over(const QColor &top, const QColor &ground)
{
    // Each channel is top × a + ground × (1 − a). With a = 0.25, a top of 1.0 over a ground of 0.5
    // gives 0.25 + 0.375 = 0.625. The result is opaque, because fromRgbF defaults to full alpha.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + ground.redF() * (1 - a)), float(top.greenF() * a + ground.greenF() * (1 - a)),
                            float(top.blueF() * a + ground.blueF() * (1 - a)));
}

// Builds a row as the server would send it: an open GitHub pull request whose analysis is
// complete. Tests that need another source or state change the returned message.
v1::Review listed(const char *id, const char *title, int number = 0)
{
    v1::Review review;
    review.set_id(id);
    review.set_title(title);
    review.set_repository("acme/billing");
    review.set_source(v1::REVIEW_SOURCE_PULL_REQUEST);
    review.set_provider(v1::PROVIDER_GITHUB);
    review.set_pull_request_number(number);
    review.set_source_state(v1::SOURCE_STATE_OPEN);
    review.mutable_latest_job()->set_state(v1::JOB_STATE_COMPLETE);
    review.mutable_summary()->set_visible_blocks(7);
    review.mutable_summary()->set_collapsed_blocks(3);
    review.mutable_summary()->set_analyzed_files(5);
    review.mutable_summary()->set_files_read(2);
    return review;
}

}

// Runs the list view against a fake server with a sleeper that the tests wake by hand, so the
// delay before a load never costs real time. A test calls show(), changes something, then calls
// reload() to end the wait and let the answer arrive. The base fixture supplies the account,
// server and defaults.
class ReviewListTest : public AccountFixture
{
protected:
    ReviewListTest()
    {
        signIn();
        // Two pages: the first names the second.
        server.handle(Rpc::ReviewService::ListReviews, [this](const v1::ListReviewsRequest &request) {
            // Counts answers for both pages. The first row keeps its title for answers 1 and 2 and
            // becomes "Renamed later" from the third on, which lets a test tell a later load from
            // an earlier one.
            ++answered;
            v1::ListReviewsResponse response;
            if (request.page_token() == "page-2") {
                *response.add_reviews() = listed("rv-3", "Older change");
                return FakeConnectServer::Reply<v1::ListReviewsResponse>(response);
            }
            *response.add_reviews() = listed("rv-1", answered > 2 ? "Renamed later" : "Refund webhooks", 409);
            *response.add_reviews() = listed("rv-2", "Invoice rounding");
            // Only the first page carries a token. The answer for "page-2" leaves it empty, and
            // that ends the paging.
            response.set_next_page_token("page-2");
            return FakeConnectServer::Reply<v1::ListReviewsResponse>(response);
        });
    }

    ReviewListView &show()
    {
        // The injected sleep replaces the real delay, so the view sends nothing until the sleeper
        // is woken. The returned reference is valid until the view is reset or show() is called
        // again.
        view = std::make_unique<ReviewListView>(&store, &account, &connections, nullptr, sleeper.sleep());
        view->resize(1100, 600);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    // Ends the wait before the reload and the reload itself.
    void reload()
    {
        // Taken before the wake, since waking may send the request. Waiting for loading() to be
        // false would not be enough: it could already be false before the load starts, so the
        // count must have grown too.
        const qsizetype before = requests();
        sleeper.wakeAll();
        ASSERT_TRUE(eventually([this, before] { return requests() > before && !view->loading(); }));
        QCoreApplication::processEvents();
    }

    QStringList titles() const
    {
        QStringList titles;
        for (const v1::Review &review : view->reviews())
            titles.append(QString::fromStdString(review.title()));
        return titles;
    }

    // Counts from the start of the test and includes requests for later pages, so tests compare it
    // with a running total.
    qsizetype requests() const { return server.requestsTo(Rpc::ReviewService::ListReviews).size(); }

    void TearDown() override
    {
        // Pending waits end while the view still exists. The view then goes before the stores it
        // points to, and the last event pass runs what is still queued while those stores are
        // alive.
        sleeper.wakeAll();
        view.reset();
        QCoreApplication::processEvents();
    }

    int answered = 0;
    WakeableSleeper sleeper;
    AppStore store{account, defaults};
    ConnectionsStore connections{account};
    // Declared last so that it would also be destroyed first: it holds pointers to the store, the
    // connections and the account.
    std::unique_ptr<ReviewListView> view;
};

TEST_F(ReviewListTest, LoadsAfterItsWaitAndShowsTheRows)
{
    ReviewListView &list = show();
    // Showing the view must not send anything by itself; it registers one wait of reloadDelay, and
    // the request follows when that wait ends.
    EXPECT_EQ(requests(), 0);
    ASSERT_EQ(sleeper.requests().size(), 1u);
    EXPECT_EQ(sleeper.requests().front().duration, ReviewListView::reloadDelay);
    reload();
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Refund webhooks"), QStringLiteral("Invoice rounding")}));
    EXPECT_EQ(list.contentName(), QStringLiteral("table"));
    ASSERT_TRUE(list.pageHeading()->title());
    EXPECT_EQ(*list.pageHeading()->title(), (PageTitle{QStringLiteral("All Reviews"), QStringLiteral("Acme")}));
    savePicture(&list, QStringLiteral("review-list"));
}

TEST_F(ReviewListTest, AScreenReaderReadsEachCellAsItShows)
{
    ReviewListView &list = show();
    reload();
    // Goes through Qt's accessibility interface, as a screen reader does, and not through the
    // table's items. Either pointer may be null, hence the two assertions before the cells are
    // read.
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list.table());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    ASSERT_GE(table->tableInterface()->rowCount(), 1);
    QStringList first;
    for (int column = 0; column < table->tableInterface()->columnCount(); ++column) {
        QAccessibleInterface *cell = table->tableInterface()->cellAt(0, column);
        ASSERT_NE(cell, nullptr);
        first.append(cell->text(QAccessible::Name));
    }
    EXPECT_TRUE(first.value(0).startsWith(QStringLiteral("Refund webhooks"))) << first.join(u'|').toStdString();
    for (const QString &name : first)
        EXPECT_FALSE(name.isEmpty()) << first.join(u'|').toStdString();
    // value(3) returns an empty string if there are fewer than four columns, so a missing column
    // fails the check and does not read past the end of the list.
    EXPECT_TRUE(first.value(3).startsWith(QStringLiteral("Source: "))) << first.join(u'|').toStdString();
}

TEST_F(ReviewListTest, TabLeavesTheTableWhileTheArrowsWalkItsRows)
{
    ReviewListView &list = show();
    reload();
    list.activateWindow();
    // Key events and hasFocus() depend on the window being active, so the test stops here if it
    // does not become so.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list, int(eventLimit.count())));
    QTableWidget *table = list.table();
    ASSERT_NE(table, nullptr);
    table->setFocus(Qt::TabFocusReason);
    // The first page has two rows, so after two presses the current row is the last one, index 1.
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentRow(), 1);
    // A QTableWidget by default uses Tab to move between cells, which would trap keyboard users in
    // the table. The test expects the focus to leave in both directions.
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_FALSE(table->hasFocus()) << "Tab went from cell to cell";
    // Sent to whichever widget now has the focus, because Tab has just moved it away from the
    // table.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(table->hasFocus());
    QTest::keyClick(table, Qt::Key_Backtab);
    EXPECT_FALSE(table->hasFocus());
}

// The filters, the table's header and its selected row in the kit's look in light and dark, never Qt's own;
// the field that Tab reached shows the kit's ring. Pictures at scales 1 and 2.
TEST_F(ReviewListTest, DrawsItsFiltersHeaderAndSelectedRowInTheThemeAndRingsTheFocusedField)
{
    UserDefaults looks(QDir::home().filePath(QStringLiteral("looks.conf")));
    ThemeChoice choice(&looks);
    ThemeChoice::install(&choice);
    // Style and palette belong to the whole application, so the name is kept to restore the style
    // for the tests that follow.
    const QString previousStyle = QApplication::style()->name();
    installKitLook();
    ReviewListView &list = show();
    reload();
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list, int(eventLimit.count())));
    auto *query = list.findChild<QLineEdit *>(QStringLiteral("reviewQuery"));
    auto *repository = list.findChild<QLineEdit *>(QStringLiteral("reviewRepository"));
    auto *picker = list.findChild<QComboBox *>(QStringLiteral("analysisPicker"));
    QTableWidget *table = list.table();
    ASSERT_TRUE(query && repository && picker && table);
    table->selectRow(0);
    // The baseline has to be counted before the field gets the focus; the ring check in the loop
    // compares against it.
    const int unfocused = focusRingPixels(query);
    query->setFocus(Qt::TabFocusReason);
    // Qt sets this attribute on a window when the user moves the focus by keyboard. The focus is
    // set from code here, so the test sets the attribute itself.
    list.setAttribute(Qt::WA_KeyboardFocusChange);
    QCoreApplication::processEvents();

    // One view lives through both schemes, so each pass also shows that an open list repaints when
    // the setting changes.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString name = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        SCOPED_TRACE(name.toStdString());
        looks.setValue(QStringLiteral("appearance"), name);
        ASSERT_EQ(choice.scheme(), scheme);
        QCoreApplication::processEvents();
        const ChromeColors<QColor> &c = choice.chrome();
        const QImage image = list.grab().toImage();
        // mapTo gives logical coordinates, which equal the image's pixels as long as the grab has
        // a device pixel ratio of 1.
        const auto at = [&](const QWidget *widget, QPoint point) {
            return image.pixelColor(widget->mapTo(&list, point));
        };
        // The middle of the top edge is sampled to stay clear of the corners. The repository field
        // is used because the query field has the focus, and its ring could change these pixels.
        EXPECT_TRUE(nearColor(at(repository, QPoint(repository->width() / 2, 0)), c.controlBorder, 3)) << "the field's frame";
        EXPECT_TRUE(nearColor(at(repository, QPoint(repository->width() - 4, repository->height() / 2)), c.field, 2))
            << "the field's inside";
        // A drop-down looks like the kit's secondary button.
        const ButtonLook button = buttonLook(ButtonKind::secondary, false);
        // The button's colours may be translucent, so they are blended over the ground before the
        // comparison with what was drawn.
        EXPECT_TRUE(nearColor(at(picker, QPoint(3, picker->height() / 2)), over(button.fill, c.ground), 3)) << "the drop-down";
        EXPECT_TRUE(nearColor(at(picker, QPoint(picker->width() / 2, 0)), over(button.border, c.ground), 3))
            << "the drop-down's frame";
        QHeaderView *header = table->horizontalHeader();
        EXPECT_TRUE(nearColor(at(header, QPoint(header->sectionSize(0) / 2, 3)), c.ground, 2)) << "the header";
        // The hairline is expected in the header's last pixel row, while the check before it
        // samples near the top, at y = 3, for the plain background.
        EXPECT_TRUE(nearColor(at(header, QPoint(header->sectionSize(0) / 2, header->height() - 1)), c.hairline, 2))
            << "the header's hairline";
        // A point 4 pixels from the first column's right edge and halfway down the row, to keep
        // away from the text. Row positions are relative to the viewport, so the viewport and not
        // the table is mapped.
        const QPoint row(table->columnWidth(0) - 4, table->rowViewportPosition(0) + table->rowHeight(0) / 2);
        EXPECT_TRUE(nearColor(at(table->viewport(), row), c.selection, 2)) << "the selected row";
        EXPECT_TRUE(drawsFocusRing(query, unfocused)) << "the focused field shows no ring";
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), c.raised) << "the tooltips";
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), c.ink);

        savePicture(&list, QStringLiteral("review-list-look-") + name);
        if (const QString folder = qEnvironmentVariable("MIRELO_TEST_PICTURES"); !folder.isEmpty()) {
            // Twice the pixels with a device pixel ratio of 2 keeps the layout the same and
            // doubles the detail: a view of 1100 by 600 gives 2200 by 1200. A new pixmap's content
            // is undefined, so it is filled before rendering.
            QPixmap twice(list.size() * 2);
            twice.setDevicePixelRatio(2);
            twice.fill(Qt::transparent);
            list.render(&twice);
            twice.save(QDir(folder).filePath(QStringLiteral("review-list-look-%1@2x.png").arg(name)));
        }
    }
    // The view goes first, while the theme is still installed. The installed pointer refers to a
    // local variable, so it must be cleared before the test returns.
    view.reset();
    ThemeChoice::install(nullptr);
    QApplication::setStyle(previousStyle);
    // Comes after setStyle, because the standard palette has to be that of the restored style.
    QApplication::setPalette(QApplication::style()->standardPalette());
}

TEST_F(ReviewListTest, FiveKeystrokesSendOneRequestWithTheTrimmedQuery)
{
    ReviewListView &list = show();
    reload();
    list.queryField()->setFocus();
    // Five characters mean five changes of the query. The count of requests stays at the 1 from
    // the first load, and a single wait is pending, so each keystroke replaces the wait before it.
    QTest::keyClicks(list.queryField(), QStringLiteral(" fix "));
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(sleeper.pendingCount(), 1u);
    reload();
    const auto sent = server.requestsTo(Rpc::ReviewService::ListReviews);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last().query(), "fix");
    EXPECT_EQ(sent.last().page_token(), "");
    EXPECT_FALSE(sent.last().reading_started());
    // The key holds the query as typed, blanks included, although the request carries it trimmed.
    // Its parts are the query, the repository, two filter numbers and the workspace id, separated
    // by bars; the repository is empty here.
    EXPECT_EQ(list.filterKey(), QStringLiteral(" fix ||0|0|ws-1"));
}

TEST_F(ReviewListTest, BlanksAloneCountAsAFilter)
{
    ReviewListView &list = show();
    EXPECT_FALSE(list.hasFilters());
    // Two blanks make a filter and appear in the key, yet the request below sends an empty query,
    // since trimming happens when it is built.
    list.setQuery(QStringLiteral("  "));
    EXPECT_TRUE(list.hasFilters());
    list.setAnalysis(v1::JOB_STATE_FAILED);
    list.setSourceState(v1::SOURCE_STATE_MERGED);
    EXPECT_EQ(list.filterKey(), QStringLiteral("  ||6|2|ws-1"));
    reload();
    const v1::ListReviewsRequest sent = server.requestsTo(Rpc::ReviewService::ListReviews).last();
    EXPECT_EQ(sent.query(), "");
    EXPECT_EQ(sent.analysis_state(), v1::JOB_STATE_FAILED);
    EXPECT_EQ(sent.source_state(), v1::SOURCE_STATE_MERGED);
    // Clearing must reset the controls as well as the values, which is why the picker's text is
    // checked too.
    list.clearFilters();
    EXPECT_FALSE(list.hasFilters());
    EXPECT_EQ(list.analysisPicker()->currentText(), QStringLiteral("Any"));
}

TEST_F(ReviewListTest, PagesAppendUntilTheLastAndThePagerGoes)
{
    ReviewListView &list = show();
    reload();
    auto *older = list.findChild<StyledButton *>(QStringLiteral("olderReviews"));
    ASSERT_TRUE(older);
    older->click();
    // The pressed button goes with the content it was in; the content shown now has its own.
    const auto pager = [&list]() -> StyledButton * {
        // Two buttons may share this name for a moment. One is passed over if it or a parent below
        // the list was hidden on purpose; isHidden() alone would also reject content that is new
        // and not shown yet, so the explicit attribute is required as well.
        for (StyledButton *button : list.findChildren<StyledButton *>(QStringLiteral("olderReviews"))) {
            bool leaving = false;
            for (QWidget *up = button; up && up != &list; up = up->parentWidget())
                leaving = leaving || (up->isHidden() && up->testAttribute(Qt::WA_WState_ExplicitShowHide));
            if (!leaving)
                return button;
        }
        return nullptr;
    };
    ASSERT_TRUE(pager());
    // Read right after the click with no event pass, so the loading state must appear at once. The
    // disabled button keeps a second click from asking for the same page.
    EXPECT_EQ(pager()->text(), QStringLiteral("Loading\u2026"));
    EXPECT_FALSE(pager()->isEnabled());
    ASSERT_TRUE(eventually([&] { return !list.loading(); }));
    EXPECT_EQ(server.requestsTo(Rpc::ReviewService::ListReviews).last().page_token(), "page-2");
    // The older page is appended: its one row follows the two that were there, in the server's
    // order.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Refund webhooks"), QStringLiteral("Invoice rounding"), QStringLiteral("Older change")}));
    EXPECT_TRUE(list.nextPage().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(pager());
}

TEST_F(ReviewListTest, DropsAnAnswerToFiltersThatChangedMeanwhile)
{
    ReviewListView &list = show();
    reload();
    ASSERT_EQ(titles().first(), QStringLiteral("Refund webhooks"));
    // The second answer renames the first row; it arrives after the filters changed.
    QCoro::Task<> stale = list.load(true);
    // Changes the filter key while the answer is still on its way, so the load finishes with a key
    // that no longer matches.
    list.setRepository(QStringLiteral("acme/other"));
    runTask(std::move(stale));
    // Shows that the server did answer the stale load; the unchanged title below is then not due
    // to a request that was never made.
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(titles().first(), QStringLiteral("Refund webhooks"));
    // Dropping an answer must still end the loading state, or the list would seem busy until the
    // next load.
    EXPECT_FALSE(list.loading());
    // The new key's own load fills the list.
    reload();
    // This is the third answer, after the first load and the stale one, so the fixture's answered
    // > 2 sends the new title.
    EXPECT_EQ(titles().first(), QStringLiteral("Renamed later"));
}

TEST_F(ReviewListTest, AFailureShowsTheBannerAndTryAgainReloadsTheFirstPage)
{
    ReviewListView &list = show();
    reload();
    server.fail(Rpc::ReviewService::ListReviews, {QStringLiteral("unavailable"), QStringLiteral("The server is resting."), {}, 503});
    runTask(list.load(false));
    EXPECT_EQ(list.error(), QStringLiteral("The server is resting."));
    EXPECT_EQ(list.contentName(), QStringLiteral("error"));
    // The loaded rows stay in the view although the banner has taken the place of the table; a
    // failure does not discard them.
    EXPECT_EQ(titles().size(), 2);
    savePicture(&list, QStringLiteral("review-list-error"));

    // Replaces the failure before the click, so that the retry gets an answer, here one without
    // reviews.
    server.respond(Rpc::ReviewService::ListReviews, v1::ListReviewsResponse{});
    auto *banner = list.findChild<ErrorBanner *>();
    ASSERT_TRUE(banner);
    banner->actionButton()->click();
    ASSERT_TRUE(eventually([&] { return !list.loading() && !list.error(); }));
    // The first answer had named "page-2", but the empty token shows that trying again starts from
    // the beginning.
    EXPECT_EQ(server.requestsTo(Rpc::ReviewService::ListReviews).last().page_token(), "");
    EXPECT_TRUE(titles().isEmpty());
    EXPECT_EQ(list.contentName(), QStringLiteral("empty"));
}

TEST_F(ReviewListTest, SignedOutSendsNothingAndEmptiesTheRows)
{
    ReviewListView &list = show();
    reload();
    account.setState(AccountStore::SignedOut{});
    runTask(list.load(true));
    EXPECT_TRUE(list.reviews().empty());
    // The one request is from before the sign-out. The load still clears the rows, so nothing of
    // the account stays on screen.
    EXPECT_EQ(requests(), 1);
}

TEST_F(ReviewListTest, InvitesToLinkAnUnlinkedCodeHost)
{
    v1::ListConnectionsResponse hosts;
    // A provider counts if it is a code host and not fully linked. GitHub (not linked) and GitLab
    // (action required) qualify, Bitbucket is already linked, and Jira is no code host: two of the
    // four remain.
    for (const auto &[id, provider, link] : {std::tuple{"c-1", v1::PROVIDER_GITHUB, v1::LINK_STATE_NOT_LINKED},
                                             std::tuple{"c-2", v1::PROVIDER_GITLAB, v1::LINK_STATE_ACTION_REQUIRED},
                                             std::tuple{"c-3", v1::PROVIDER_BITBUCKET, v1::LINK_STATE_LINKED},
                                             std::tuple{"c-4", v1::PROVIDER_JIRA, v1::LINK_STATE_NOT_LINKED}}) {
        v1::Connection *connection = hosts.add_connections();
        connection->set_id(id);
        connection->set_provider(provider);
        connection->set_state(v1::CONNECTION_STATE_CONNECTED);
        connection->set_link_state(link);
    }
    server.respond(Rpc::ConnectionService::ListConnections, hosts);
    runTask(connections.refresh());
    // The invitation takes the place of an empty list, so the fixture's two pages are replaced by
    // an answer without reviews.
    server.respond(Rpc::ReviewService::ListReviews, v1::ListReviewsResponse{});
    ReviewListView &list = show();
    reload();
    ASSERT_EQ(list.unlinkedHosts().size(), 2u);
    EXPECT_EQ(list.contentName(), QStringLiteral("invitation"));
    QStringList buttons;
    // findChildren also returns buttons in content that is hidden, so only visible ones are
    // collected.
    for (const StyledButton *button : list.findChildren<StyledButton *>())
        if (button->isVisible())
            buttons.append(button->text());
    EXPECT_TRUE(buttons.contains(QStringLiteral("Link at GitHub\u2026")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Link at GitLab\u2026")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Add Local Folder\u2026")));
    savePicture(&list, QStringLiteral("review-list-invitation"));

    // A failed reload keeps the invitation and says why, in the server's words of any size.
    const QString line = QStringLiteral("upstream: the code host answered 502\n");
    // The line has 37 characters, so the message has 370,000. What is shown must stay within 4001
    // characters and still end with the last lines, without the final newline.
    server.fail(Rpc::ConnectionService::ListConnections, {QStringLiteral("unavailable"), line.repeated(10000), {}, 503});
    runTask(connections.refresh());
    ASSERT_TRUE(eventually([&] { return list.findChild<BoundedText *>(QStringLiteral("connectionMessage")) != nullptr; }));
    const QString shown = list.findChild<BoundedText *>(QStringLiteral("connectionMessage"))->label()->text();
    EXPECT_TRUE(shown.endsWith(line.repeated(3).chopped(1))) << shown.toStdString();
    EXPECT_LE(shown.size(), 4001);

    // With a filter set, an empty list may just mean that nothing matches, so the invitation gives
    // way. The check needs no reload: the content changes with the query.
    list.setQuery(QStringLiteral("x"));
    EXPECT_EQ(list.contentName(), QStringLiteral("empty"));
}

TEST_F(ReviewListTest, OpeningARowAsksTheStoreWithItsProvider)
{
    ReviewListView &list = show();
    reload();
    v1::Review review = listed("rv-1", "Refund webhooks", 409);
    // The answer names a local folder as its source, while the provider set by listed() stays
    // GitHub.
    review.set_source(v1::REVIEW_SOURCE_LOCAL_FOLDER);
    v1::GetReviewResponse answer;
    *answer.mutable_review() = review;
    server.respond(Rpc::ReviewService::GetReview, answer);
    list.openSelection(QStringLiteral("rv-1"));
    // The id must be marked as opening as soon as the call returns. The spinner is looked for
    // after an event pass, and the mark has to go once the answer has been handled.
    EXPECT_TRUE(store.reviewStore().opening().contains(QStringLiteral("rv-1")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(list.table()->findChild<QWidget *>(QStringLiteral("openingSpinner")));
    ASSERT_TRUE(eventually([&] { return !store.reviewStore().opening().contains(QStringLiteral("rv-1")); }));
    EXPECT_EQ(server.requestsTo(Rpc::ReviewService::GetReview).size(), 1);
}
