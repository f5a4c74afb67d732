// The page of a Jira work connection with its ticket list: the search and its typed keys, the
// lookup of a key the list does not hold, the Status header, "Clear Filters", the preview and its
// keys, and the text of the rows.
#include "support/AccessibleList.h"
#include "support/Eventually.h"
#include "support/FocusRings.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "ui/BoardChoices.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "work/views/TicketPreview.h"
#include "work/views/TicketSearchField.h"
#include "work/WorkFixture.h"
#include "work/WorkPins.h"
#include "work/views/JiraTicketsView.h"
#include "work/views/TicketListControls.h"
#include "work/views/TicketTable.h"
#include "work/views/WorkConnectionView.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace v1 = mirelo::v1;

// Drives a Jira connection's page against a fake tracker and reads back what the user, the work
// store and a screen reader would get. The constructor fills the fake world and stores settings
// before a page exists; a test may change either, and then show() builds the page and waits for
// its tickets. From there input goes in through the search field, key presses on the list or
// direct calls. Results come out of the page, the store, the recorded calls and signal spies. Held
// answers let a test act while a lookup is still on its way.
class JiraTicketListTest : public WorkFixture
{
protected:
    // An index is one less than the number in its key: tickets[1] is ABC-2 and tickets[2] is
    // ABC-3. The expected keys, row numbers and texts in the tests rest on this.
    JiraTicketListTest()
    {
        v1::Board board = FakeTrackerWorld::board(7);
        // The board and its tickets share the prefix ABC, so that a bare number typed in the
        // search can stand for a loaded ticket: 7 is ABC-7.
        board.set_project_key("ABC");
        world.boards = {board};
        world.tickets = FakeTrackerWorld::ticketsNamed(QStringLiteral("ABC"), 12);
        world.tickets[1].set_summary("Slow search on the board");
        world.tickets[1].mutable_assignee()->set_name("Ada Lovelace");
        world.tickets[1].set_status_category("indeterminate");
        world.tickets[1].set_status("In Progress");
        world.tickets[1].set_type("Bug");
        world.tickets[1].set_priority("High");
        world.tickets[1].mutable_epic()->set_key("ABC-100");
        world.tickets[1].mutable_epic()->set_summary("Search");
        // Characters that mean something in HTML let the tooltip test tell escaped text from
        // markup.
        world.tickets[2].set_summary("<b>Bold</b> & co");
        // Stored before any page is built, so the first load already asks for board 7. A test that
        // needs other settings stores them again before it calls show().
        storeSettings(onBoard(7));
    }

    // The expected number is what the load must end with, after the stored filters: twelve by
    // default, 1 in the filter test and 0 for an empty board. A load that does not get there is
    // recorded as a failure, but the test goes on.
    WorkConnectionView &show(qint64 expected = 12)
    {
        page = std::make_unique<WorkConnectionView>(account, store, work, pins, defaults, QString::fromLatin1(jiraID));
        // Tests of widths count on this size: a page 1400 wide leaves the preview at most 1400 -
        // 686 = 714.
        page->resize(1400, 800);
        page->show();
        // The end of loading is not enough by itself, since it also holds before a load has begun;
        // the count shows that the tickets arrived. With 0 expected both can hold early, so the
        // test of the empty list waits for its widget as well.
        EXPECT_TRUE(eventually([&] { return !work.loading() && qint64(work.tickets().size()) == expected; }));
        QCoreApplication::processEvents();
        return *page;
    }

    // Usable only where the page has a list. The page of an unlinked connection returns null from
    // ticketList(), so its test checks the pointer instead of calling this.
    JiraTicketsView &list() { return *page->ticketList(); }

    // A key on the list area, as when it has the focus.
    void press(int key) { QTest::keyClick(page->findChild<QScrollArea *>(QStringLiteral("listScroll")), Qt::Key(key)); }

    // Declared before the page, which is built with it: members are destroyed in reverse order, so
    // the page goes first.
    WorkPinsStore pins{account, defaults};
    std::unique_ptr<WorkConnectionView> page;
};

// The answer is held on the server while one more digit is typed, then released. It must neither
// open a ticket nor touch the field or the lookup state that now belong to another query.
TEST_F(JiraTicketListTest, ALateLookupAnswerAfterTheQueryChangedOpensNothing)
{
    // ABC-99 can be found at the tracker but is not among the twelve loaded tickets, so Return has
    // to ask for it.
    world.findable[QString::fromLatin1(jiraID)] = {FakeTrackerWorld::ticket(QStringLiteral("ABC-99"))};
    show();
    QSignalSpy opened(page.get(), &WorkConnectionView::openTicketRequested);
    // Holds one answer only. The later call for ABC-1 has to come back freely, as its return marks
    // the point where the held answer has been handled.
    world.holdFinds = 1;
    list().searchField()->setText(QStringLiteral("99"));
    list().submitSearch();
    ASSERT_TRUE(list().lookup());
    EXPECT_EQ(list().lookup()->state, JiraTicketsView::Lookup::State::looking);
    EXPECT_EQ(list().lookup()->key, QStringLiteral("ABC-99"));
    // The call must have reached the server and be waiting there, or the count below could still
    // be 0 and there would be nothing to release.
    ASSERT_TRUE(eventually([&] { return !world.held.isEmpty() && world.held.first()->waiting(); }));
    // A second Return on the same key asks nothing more.
    list().submitSearch();
    EXPECT_EQ(callsTo(Rpc::TicketService::FindTickets), 1);

    // One more 9 turns 99 into 999. The lookup is dropped on the key press itself, before its
    // answer is in.
    QTest::keyClick(list().searchField(), Qt::Key_9);
    EXPECT_EQ(list().searchField()->text(), QStringLiteral("999"));
    EXPECT_FALSE(list().lookup());
    world.held.first()->release();
    // An answer released first is read first: once a later call came back, the held one was handled.
    EXPECT_TRUE(runTask(work.findTickets(QStringLiteral("ABC-1"), QString::fromLatin1(jiraID))).has_value());
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.size(), 0);
    // A key that is found empties the field, as the next test shows, so the unchanged 999 also
    // proves that the late answer was ignored.
    EXPECT_EQ(list().searchField()->text(), QStringLiteral("999"));
    EXPECT_FALSE(list().lookup());
}

// Takes Return through its outcomes: a key found at the tracker, a key nobody has, a loaded key,
// text with one match and text with several.
TEST_F(JiraTicketListTest, AFoundKeyOpensAndAnUnknownOneSaysSoWithoutAnOpenButton)
{
    world.findable[QString::fromLatin1(jiraID)] = {FakeTrackerWorld::ticket(QStringLiteral("ABC-99"))};
    show();
    QSignalSpy opened(page.get(), &WorkConnectionView::openTicketRequested);
    // Typed in lower case, while the signal carries the key in capitals.
    list().searchField()->setText(QStringLiteral("abc-99"));
    list().submitSearch();
    ASSERT_TRUE(eventually([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.first(), (QVariantList{QString::fromLatin1(jiraID), QStringLiteral("ABC-99")}));
    EXPECT_EQ(list().searchField()->text(), QString());

    list().searchField()->setText(QStringLiteral("ABC-500"));
    list().submitSearch();
    // The lookup is empty until a search starts one, so it is tested before its state is read.
    ASSERT_TRUE(eventually([&] {
        return list().lookup() && list().lookup()->state == JiraTicketsView::Lookup::State::notFound;
    }));
    QCoreApplication::processEvents();
    const auto *state = list().findChild<QLabel *>(QStringLiteral("lookupState"));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->text(), QStringLiteral("account-jira-1 has no ticket ABC-500 that you can read."));
    // The button is not merely hidden: no such child exists, as there is no ticket to open.
    EXPECT_FALSE(list().findChild<StyledButton *>(QStringLiteral("lookupOpen")));

    // A loaded key opens at once; free text with one match opens it, with several previews the first.
    list().searchField()->setText(QStringLiteral("3"));
    list().submitSearch();
    // Read without waiting: ABC-3 is already loaded, so the signal comes before submitSearch()
    // returns.
    EXPECT_EQ(opened.last(), (QVariantList{QString::fromLatin1(jiraID), QStringLiteral("ABC-3")}));
    list().searchField()->setText(QStringLiteral("slow search"));
    list().submitSearch();
    EXPECT_EQ(opened.last(), (QVariantList{QString::fromLatin1(jiraID), QStringLiteral("ABC-2")}));
    list().searchField()->setText(QStringLiteral("work on"));
    list().submitSearch();
    EXPECT_EQ(page->previewed(), QStringLiteral("ABC-1"));
    // ABC-99, ABC-3 and ABC-2 make three. The unknown key and the preview of ABC-1 add none.
    EXPECT_EQ(opened.size(), 3);
}

// Three clicks lead from no order through ascending and descending back to none. Each click writes
// the order to the settings and loads again.
TEST_F(JiraTicketListTest, TheStatusHeaderCyclesTheStoredOrderAndTheCountFollowsTheSearch)
{
    show();
    SortHeader *header = list().table()->statusHeader();
    EXPECT_EQ(header->ascending(), std::nullopt);
    EXPECT_EQ(header->toolTip(), QStringLiteral("Sort by status, in Jira's order"));
    const qint64 cycle[] = {v1::TICKET_ORDER_STATUS, v1::TICKET_ORDER_STATUS_DESC, v1::TICKET_ORDER_UNSPECIFIED};
    for (const qint64 order : cycle) {
        header->click();
        // Waits for the stored order and for the load it causes, so that the next click does not
        // land in the middle of a load. The order is printed to tell which of the three steps
        // failed.
        ASSERT_TRUE(eventually([&] { return work.settings().order == order && !work.loading(); })) << order;
    }
    EXPECT_EQ(header->ascending(), std::nullopt);

    EXPECT_EQ(list().table()->countLine(), QStringLiteral("12 tickets shown"));
    // The leading blank and the lower case do not count, and a key matches by its beginning:
    // ABC-1, ABC-10, ABC-11 and ABC-12 are 4 of the 12. The rows narrow at once, so nothing is
    // waited for.
    list().searchField()->setText(QStringLiteral(" abc-1"));
    EXPECT_EQ(list().table()->countLine(), QStringLiteral("4 of 12 tickets match"));
    EXPECT_EQ(list().table()->rows()->shownKeys(),
              (QStringList{QStringLiteral("ABC-1"), QStringLiteral("ABC-10"), QStringLiteral("ABC-11"), QStringLiteral("ABC-12")}));
}

TEST_F(JiraTicketListTest, ClearFiltersKeepsTheBoardTheSprintAndTheOrder)
{
    // The same board and second argument are used again for the expected settings below; the order
    // is the third thing that has to survive.
    WorkSettings settings = onBoard(7, 0);
    settings.order = v1::TICKET_ORDER_UPDATED;
    settings.text = QStringLiteral("search");
    settings.updatedWithinDays = 7;
    settings.mine = true;
    storeSettings(settings);
    // One ticket is expected to pass these filters, so the wait is for 1 and not for the default
    // twelve.
    show(1);
    auto *clear = list().findChild<LinkButton *>(QStringLiteral("clearFilters"));
    // Visibility is asked relative to the page, so the answer does not depend on whether the
    // window itself is on the screen.
    ASSERT_TRUE(clear && clear->isVisibleTo(page.get()));
    page->resize(700, 600);
    QCoreApplication::processEvents();
    savePicture(page.get(), QStringLiteral("work-connection-filters"));
    clear->click();
    // Text, days and the own-tickets filter are left at what onBoard() gives. Whole settings are
    // compared, so a change to some other field would fail the test too.
    WorkSettings cleared = onBoard(7, 0);
    cleared.order = v1::TICKET_ORDER_UPDATED;
    ASSERT_TRUE(eventually([&] { return work.settings() == cleared && !work.loading(); }));
    // The bar of active filters stays a child of the list and is only hidden.
    EXPECT_FALSE(list().findChild<QWidget *>(QStringLiteral("activeFilters"))->isVisibleTo(page.get()));
}

// The list has no previewed row at first, so the first Down takes the top row. Up and Down then
// move by one among the rows the search shows, and Escape ends the preview.
TEST_F(JiraTicketListTest, TheArrowKeysWalkThePreviewThroughTheShownRowsAndReturnOpensIt)
{
    show();
    QSignalSpy opened(page.get(), &WorkConnectionView::openTicketRequested);
    press(Qt::Key_Down);
    EXPECT_EQ(page->previewed(), QStringLiteral("ABC-1"));
    EXPECT_TRUE(page->previewPane()->isVisibleTo(page.get()));
    press(Qt::Key_Down);
    EXPECT_EQ(page->previewed(), QStringLiteral("ABC-2"));
    // The preview pane takes its place when the layout runs.
    QCoreApplication::processEvents();
    // QRect::right() is left + width - 1, so a pane that touches the right edge of the page ends
    // at width - 1.
    EXPECT_EQ(page->previewPane()->geometry().right(), page->width() - 1);
    savePicture(page.get(), QStringLiteral("work-connection-preview"));
    press(Qt::Key_Up);
    // The first Up goes from ABC-2 to ABC-1. The second finds nothing above and stays, without
    // going round to the last row.
    press(Qt::Key_Up);
    EXPECT_EQ(page->previewed(), QStringLiteral("ABC-1"));

    // The walk follows the search: Down in the field previews its first match and hands the keys on.
    list().searchField()->setText(QStringLiteral("abc-1"));
    QTest::keyClick(list().searchField(), Qt::Key_Down);
    EXPECT_EQ(page->previewed(), QStringLiteral("ABC-1"));
    press(Qt::Key_Up);
    EXPECT_EQ(page->previewed(), QStringLiteral("ABC-1"));
    press(Qt::Key_Down);
    // The next shown row, not the next loaded one: with abc-1 searched, ABC-10 comes after ABC-1
    // and ABC-2 is passed over.
    EXPECT_EQ(page->previewed(), QStringLiteral("ABC-10"));
    press(Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), (QVariantList{QString::fromLatin1(jiraID), QStringLiteral("ABC-10")}));
    press(Qt::Key_Escape);
    // Closing clears the previewed key along with hiding the pane, which is what lets the check
    // without a match below start from no ticket.
    EXPECT_EQ(page->previewed(), std::nullopt);
    EXPECT_FALSE(page->previewPane()->isVisibleTo(page.get()));

    // With no match the keys are left alone.
    list().searchField()->setText(QStringLiteral("nothing like it"));
    press(Qt::Key_Down);
    EXPECT_EQ(page->previewed(), std::nullopt);
}

// Checks the rows as assistive technology gets them, then the two notions of a current row: the
// selected one, which follows the preview, and the focused one, which also needs the focus on the
// list.
TEST_F(JiraTicketListTest, AScreenReaderNamesEveryRowAndTheFocusedRowFollowsTheArrows)
{
    show();
    page->activateWindow();
    // Focus is given only within an active window, so the focus checks below would mean nothing
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get(), int(eventLimit.count())));
    TicketRows *rows = list().table()->rows();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rows)->role(), QAccessible::List);
    const QStringList names = accessibleRowNames(rows);
    ASSERT_EQ(names.size(), 12);
    // The name is put together from key, summary, status and assignee, in that order. Row numbers
    // start at 0, so ABC-2 is row 1.
    EXPECT_EQ(names[1], QStringLiteral("ABC-2, Slow search on the board, In Progress, Ada Lovelace"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rows)->child(1)->text(QAccessible::Description),
              QStringLiteral("Shows the ticket in the preview"));
    // No row is current before an arrow is pressed, which reads as -1. With false a selected row
    // counts even without the focus; with true it must have the focus.
    EXPECT_EQ(accessibleCurrentRow(rows, false), -1);

    // Tab reaches the list, which shows the ring; the arrows move the focused row with the preview.
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("listScroll"));
    list().searchField()->setFocus();
    // Counted while the search field has the focus. The later ring checks compare with this
    // number, so pixels of the ring's colour that are there anyway do not pass for a ring.
    const int unfocused = focusRingPixels(rows);
    // Each Tab goes to whatever has the focus by then. The limit of 40 lets a tab order that does
    // not reach the list fail the check below instead of looping for good.
    for (int presses = 0; presses < 40 && QApplication::focusWidget() != scroll; ++presses)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), scroll);
    EXPECT_TRUE(drawsFocusRing(rows, unfocused)) << "round the table before a row is chosen";
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(page->previewed(), QStringLiteral("ABC-2"));
    EXPECT_EQ(accessibleCurrentRow(rows, true), 1);
    press(Qt::Key_Up);
    EXPECT_EQ(accessibleCurrentRow(rows, true), 0);
    EXPECT_TRUE(drawsFocusRing(rows, unfocused)) << "round the previewed row";
    savePicture(page.get(), QStringLiteral("work-connection-keyboard"));

    // Typing a search narrows the rows the reader finds; the row stays selected, no longer focused.
    list().searchField()->setFocus();
    list().searchField()->setText(QStringLiteral("abc-1"));
    EXPECT_EQ(accessibleRowNames(rows).size(), 4);
    // ABC-1 was previewed and still matches, so it remains the selected row at place 0. The focus
    // is in the search field, so no row is the focused one.
    EXPECT_EQ(accessibleCurrentRow(rows, false), 0);
    EXPECT_EQ(accessibleCurrentRow(rows, true), -1);
}

// The page keeps 686 for the rest: 1200 - 686 = 514. At 900 only 214 would be left, so the lower
// bound of 300 holds, and at 3000 the result is 1440 rather than 2314.
TEST_F(JiraTicketListTest, APreviewIsNeverWiderThanThePageAllowsNorNarrowerThan300)
{
    EXPECT_EQ(WorkConnectionView::largestPreviewWidth(900), 300);
    EXPECT_EQ(WorkConnectionView::largestPreviewWidth(1200), 514);
    EXPECT_EQ(WorkConnectionView::largestPreviewWidth(3000), 1440);
    defaults.setValue(QStringLiteral("ticketPreviewWidth"), 900.0);
    show();
    // The stored 900 is more than this page allows, so 714 is used.
    EXPECT_EQ(page->previewWidth(), 1400 - 686);
    // The limit applies to the shown width only. The stored preference stays at 900 and is not
    // overwritten by a narrow window.
    EXPECT_EQ(defaults.value(QStringLiteral("ticketPreviewWidth")).toDouble(), 900.0);
}

TEST_F(JiraTicketListTest, ATrackersMarkupInASummaryShowsAsTextInTheRowsTooltip)
{
    show();
    TicketRows *rows = list().table()->rows();
    const std::optional<QRect> row = rows->rowRect(QStringLiteral("ABC-3"));
    ASSERT_TRUE(row);
    // The offset from the row's corner lands where the tooltip is the summary. Qt tooltips can
    // render HTML, so the angle brackets and the ampersand must arrive as entities.
    const QString tip = rows->toolTipAt(row->topLeft() + QPoint(40, 10));
    EXPECT_EQ(tip, QStringLiteral("&lt;b&gt;Bold&lt;/b&gt; &amp; co"));
}

TEST_F(JiraTicketListTest, TheEpicTagNamesTheEpicInItsTooltip)
{
    show();
    TicketRows *rows = list().table()->rows();
    const std::optional<QRect> row = rows->rowRect(QStringLiteral("ABC-2"));
    ASSERT_TRUE(row);
    // The tag sits after "Bug · High" on the title cell's second line.
    QStringList tips;
    // Probes the left 400 pixels of the row on a grid of 4 by 2 and keeps each different tooltip
    // once, in the order met. The exact place of the tag need not be known, as long as it is
    // larger than a grid step.
    for (int y = row->top(); y <= row->bottom(); y += 2) {
        for (int x = row->left(); x < row->left() + 400; x += 4) {
            const QString tip = rows->toolTipAt(QPoint(x, y));
            if (!tips.contains(tip))
                tips.append(tip);
        }
    }
    // The summary comes first because the scan starts at the top of the row. An empty tooltip
    // anywhere on the grid would be a third entry and fail the comparison.
    EXPECT_EQ(tips, (QStringList{QStringLiteral("Slow search on the board"), QStringLiteral("Epic ABC-100 \u00B7 Search")}));
}

TEST_F(JiraTicketListTest, WithoutAReadableBoardThePickerShowsAndAChosenBoardBringsTheTable)
{
    v1::Board other = FakeTrackerWorld::board(8);
    other.set_name("Platform");
    other.set_project_key("plt");
    other.set_project_name("Infrastructure");
    world.boards.push_back(other);
    // With board 0 stored no board is chosen, although the tracker offers two.
    storeSettings(onBoard(0));
    // Built by hand because show() waits for tickets, while here the boards are what has to
    // arrive.
    page = std::make_unique<WorkConnectionView>(account, store, work, pins, defaults, QString::fromLatin1(jiraID));
    page->resize(1400, 800);
    page->show();
    ASSERT_TRUE(eventually([&] { return work.boardsLoaded() && !work.loading(); }));
    QCoreApplication::processEvents();
    auto *picker = list().findChild<BoardPicker *>();
    ASSERT_TRUE(picker);
    savePicture(page.get(), QStringLiteral("work-connection-board-picker"));
    // The signal is sent in place of a click in the picker, so this covers what the page does with
    // a choice and not how the picker makes one.
    emit picker->boardChosen(8);
    ASSERT_TRUE(eventually([&] { return work.settings().boardID == 8 && !work.loading() && !work.tickets().empty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(list().table()->isVisibleTo(page.get()));
}

// Needs no fixture: the matching is a static function of the boards and the search text.
TEST(BoardPicker, ASearchFindsBoardsByNameProjectKeyOrProjectNameIgnoringCaseAndBlanks)
{
    // Only Platform has a project name, and Website has neither key nor project name, so each
    // search below shows which field matched.
    std::vector<v1::Board> boards(3);
    boards[0].set_name("Mobile");
    boards[0].set_project_key("MOB");
    boards[1].set_name("Platform");
    boards[1].set_project_key("plt");
    boards[1].set_project_name("Infrastructure");
    boards[2].set_name("Website");
    auto names = [&](const char *search) {
        QStringList found;
        for (const v1::Board &board : BoardPicker::matchingBoards(boards, QString::fromUtf8(search)))
            found.append(QString::fromStdString(board.name()));
        return found;
    };
    // A search of blanks alone counts as none and returns the boards in the order given.
    EXPECT_EQ(names("   "), (QStringList{QStringLiteral("Mobile"), QStringLiteral("Platform"), QStringLiteral("Website")}));
    EXPECT_EQ(names("  PLT \t"), QStringList{QStringLiteral("Platform")});
    EXPECT_EQ(names("infra"), QStringList{QStringLiteral("Platform")});
    // A match may lie inside a word: Mobile and Platform hold an o, while no field of Website
    // does.
    EXPECT_EQ(names("o"), (QStringList{QStringLiteral("Mobile"), QStringLiteral("Platform")}));
    EXPECT_EQ(names("nothing"), QStringList{});
}

TEST_F(JiraTicketListTest, ThePreviewReadsTheChosenTicketAndTheSearchNamesTheKeyOfAPastedAddress)
{
    // The details repeat the loaded ticket and add a description. The preview reads them by key in
    // a call of its own, apart from the list.
    v1::TicketDetails details;
    *details.mutable_ticket() = world.tickets[1];
    details.set_description_html("<p>Searching the board takes <b>seconds</b>.</p>");
    world.details[QStringLiteral("ABC-2")] = details;
    show();
    page->preview(QStringLiteral("ABC-2"));
    ASSERT_TRUE(eventually([&] { return page->previewPane()->details().has_value(); }));
    EXPECT_EQ(page->previewPane()->details()->ticket().summary(), "Slow search on the board");
    savePicture(page.get(), QStringLiteral("work-connection-ticket-preview"));

    QSignalSpy opened(page.get(), &WorkConnectionView::openTicketRequested);
    TicketSearchField *search = list().searchBox();
    list().searchField()->setFocus();
    ASSERT_TRUE(eventually([&] { return list().searchField()->hasFocus(); }));
    // A bare number takes the board's project key, so 7 is read as ABC-7 and the hint appears
    // before Return is pressed.
    list().searchField()->setText(QStringLiteral("7"));
    EXPECT_EQ(search->key(), QStringLiteral("ABC-7"));
    EXPECT_TRUE(search->showsHint());
    list().searchField()->setText(QStringLiteral("https://acme.atlassian.net/browse/abc-3?focus=comments"));
    // The key is taken from the path of the pasted address and put in capitals; what follows the
    // question mark is left out.
    EXPECT_EQ(search->key(), QStringLiteral("ABC-3"));
    QTest::keyClick(list().searchField(), Qt::Key_Return);
    // ABC-3 is loaded, so Return opens it at once and no lookup has to be waited for.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), (QVariantList{QString::fromLatin1(jiraID), QStringLiteral("ABC-3")}));
}

TEST_F(JiraTicketListTest, AutomateHandsOnTheListAsThePageShowsItWithHowManyTicketsMatch)
{
    // The flag says that more tickets exist than were counted, which turns the number into a lower
    // bound. The noun and the verb both change for exactly one.
    EXPECT_EQ(JiraTicketsView::matchesText(50, true), QStringLiteral("More than 50 tickets match"));
    EXPECT_EQ(JiraTicketsView::matchesText(1, false), QStringLiteral("1 ticket matches"));
    EXPECT_EQ(JiraTicketsView::matchesText(0, false), QStringLiteral("0 tickets match"));

    world.sprints.insert(7, {FakeTrackerWorld::sprint(70, "active")});
    WorkSettings settings = onBoard(7, -1);
    settings.mine = true;
    storeSettings(settings);
    show();
    QSignalSpy asked(page.get(), &WorkConnectionView::automateRequested);
    StyledButton *automate = list().automateButton();
    EXPECT_EQ(automate->text(), QStringLiteral("Automate…"));
    EXPECT_EQ(automate->toolTip(), QStringLiteral("Run a saved chain on the tickets that enter this list, or on a schedule"));
    automate->click();
    ASSERT_EQ(asked.size(), 1);
    // The signal carries the list as a QVariant, which is turned back into its type here.
    const auto handed = asked.first().first().value<ListToAutomate>();
    EXPECT_EQ(handed.connection, QString::fromLatin1(jiraID));
    // The receiver gets the stored settings whole, so the automation works on the same board and
    // filters as the page.
    EXPECT_EQ(handed.settings, work.settings());
    // The labels put the same settings into words: the project key with the board's name, the
    // sprint, then the filter on own tickets.
    EXPECT_EQ(handed.labels, (QStringList{QStringLiteral("ABC · ") + QString::fromStdString(world.boards.front().name()),
                                          QStringLiteral("The active sprint"), QStringLiteral("Only my tickets")}));
    EXPECT_EQ(handed.matches, QStringLiteral("12 tickets match"));
}

TEST_F(JiraTicketListTest, AnEmptyListShowsItsEmptyStateWithoutTheTableAboveIt)
{
    world.tickets.clear();
    show(0);
    // A count of 0 already holds before the first load, so only the widget shows that the page has
    // settled on its empty state.
    ASSERT_TRUE(eventually([&] { return list().findChild<QWidget *>(QStringLiteral("ticketsEmpty")) != nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(list().findChild<QWidget *>(QStringLiteral("ticketsEmpty"))->isVisibleTo(page.get()));
    EXPECT_FALSE(list().table()->isVisibleTo(page.get())) << "an empty table frame shows above the empty state";
    savePicture(page.get(), QStringLiteral("work-connection-empty-board"));
}

// The first click previews the ticket and the preview narrows the columns, so the second click lands
// where the status column now is: the double-click still opens the ticket whose summary it began on.
TEST_F(JiraTicketListTest, ADoubleClickOnASummaryOpensTheTicketThoughThePreviewNarrowedTheColumn)
{
    show();
    QSignalSpy opened(page.get(), &WorkConnectionView::openTicketRequested);
    TicketRows *rows = list().table()->rows();
    const std::optional<QRect> row = rows->rowRect(QStringLiteral("ABC-2"));
    ASSERT_TRUE(row);
    // On the summary, just after the key, where it stays once the preview narrows the list.
    const QPoint at(row->left() + TicketColumns::leading + 90, row->center().y());
    const std::optional<QRect> before = rows->rowRect(QStringLiteral("ABC-2"));
    // The double-click is sent in its parts, so that the layout can run between the first click
    // and the second.
    QTest::mousePress(rows, Qt::LeftButton, {}, at);
    QTest::mouseRelease(rows, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    ASSERT_EQ(page->previewed(), QStringLiteral("ABC-2"));
    // Without the narrowing the second click would land on the same column as the first and the
    // test would prove nothing.
    ASSERT_LT(rows->width(), before->width()) << "the preview did not narrow the list";
    // Uses the point of the first click again, although the columns have moved beneath it.
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(at), rows->mapToGlobal(QPointF(at)), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QApplication::sendEvent(rows, &second);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().at(1).toString(), QStringLiteral("ABC-2"));
}

// A connected Jira whose user has not linked an account lists nothing: its page shows the
// connection's card, which says so and offers the link.
TEST_F(JiraTicketListTest, AnUnlinkedConnectionsPageOffersToLinkTheAccount)
{
    // The connection itself works; only the user's own link to it is absent. That difference
    // decides between the card and the list.
    setWorkConnections({ConnectionsTesting::connectionOf(v1::PROVIDER_JIRA, jiraID, v1::CONNECTION_STATE_CONNECTED,
                                                         v1::LINK_STATE_NOT_LINKED)});
    // show() is of no use here, as no tickets will come and there is no list to return to.
    page = std::make_unique<WorkConnectionView>(account, store, work, pins, defaults, QString::fromLatin1(jiraID));
    page->resize(1400, 800);
    page->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->ticketList(), nullptr);
    auto *card = page->findChild<QWidget *>(QStringLiteral("unlinkedCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisibleTo(page.get()));
    QStringList buttons;
    // The texts are collected first, so that a failure can print the buttons that were there.
    for (const QAbstractButton *button : card->findChildren<QAbstractButton *>())
        buttons.append(button->text());
    EXPECT_TRUE(buttons.contains(QStringLiteral("Link Your Jira Account\u2026"))) << buttons.join(u'|').toStdString();
    QStringList texts;
    for (const QLabel *label : card->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("The workspace is connected. Link your own account to read its tickets.")));
    savePicture(page.get(), QStringLiteral("work-connection-unlinked"));
}

TEST(TicketColumns, TheUpdatedColumnHoldsItsPhraseWholeAndOnlyTheTitleGivesWay)
{
    const QFontMetricsF metrics(MireloFont::regular12());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Phrases for 14 and 47 minutes, 23 hours and 11 months of 30 days. Both times come from one
    // reading of the clock, so a slow run cannot change a phrase.
    for (const qint64 seconds : {14LL * 60, 47LL * 60, 23LL * 3600, 11LL * 30 * 86400}) {
        const QString phrase = relativeTime(now.addSecs(-seconds), now);
        // A cell is a pair of its left edge and its width, so second is the room for the phrase.
        // Cell 3 is the time.
        EXPECT_LE(metrics.horizontalAdvance(phrase), TicketColumns::cells(900)[3].second) << phrase.toStdString();
    }
    const auto narrow = TicketColumns::cells(760);
    const auto wide = TicketColumns::cells(1400);
    EXPECT_LT(narrow[0].second, wide[0].second);
    // Between 760 and 1400 only cell 0, the title, changes its width.
    for (std::size_t column = 1; column < narrow.size(); ++column)
        EXPECT_EQ(narrow[column].second, wide[column].second) << column;
}

// Narrower than the columns' widths, the status and the assignee share the narrowing down to their chips
// and the time gives way last, so that the title keeps room for a key and the start of its summary.
TEST(TicketColumns, TheOtherColumnsShareTheNarrowingDownToTheirChips)
{
    for (const int width : {680, 560, 460, 400}) {
        SCOPED_TRACE(width);
        const auto cells = TicketColumns::cells(width);
        EXPECT_GE(cells[0].second, TicketColumns::leastTitle);
        EXPECT_GE(cells[1].second, TicketColumns::leastStatus);
        EXPECT_GE(cells[2].second, TicketColumns::leastAssignee);
        // The right edge of the last cell plus the trailing space must give the row's width
        // exactly. Narrowing one cell therefore has to move those after it.
        EXPECT_EQ(cells[4].first + cells[4].second + TicketColumns::trailing, width) << "the row holds every cell";
    }
    // At 560 the status and the assignee have already given up room while the time is still whole.
    // At 400 the time is narrowed as well.
    const auto narrowed = TicketColumns::cells(560);
    EXPECT_LT(narrowed[1].second, TicketColumns::status);
    EXPECT_LT(narrowed[2].second, TicketColumns::assignee);
    EXPECT_EQ(narrowed[3].second, TicketColumns::updated()) << "the time gives way last";
    EXPECT_LT(TicketColumns::cells(400)[3].second, TicketColumns::updated());
}

// With the preview open in the page the window gives it at the default size and at twice the scale,
// every row still shows its key whole and enough of its summary to tell it from the others.
TEST_F(JiraTicketListTest, WithThePreviewOpenEveryRowShowsItsKeyAndTheStartOfItsSummary)
{
    show();
    for (const int width : {1140, 680}) {
        SCOPED_TRACE(width);
        page->resize(width, 800);
        page->preview(QStringLiteral("ABC-2"));
        QCoreApplication::processEvents();
        ASSERT_TRUE(page->previewPane()->isVisibleTo(page.get()));
        // The preview and the table both lie whole in the room given, the preview still wide enough to
        // read: a page that asks for more is cut off at the right in the window.
        for (const QWidget *pane : {static_cast<const QWidget *>(page->previewPane()), page->findChild<const QWidget *>(QStringLiteral("listPane"))}) {
            // Measured in the page's coordinates. QRect::right() is the last pixel inside, so it
            // has to be less than the width.
            const QRect placed(pane->mapTo(page.get(), QPoint()), pane->size());
            EXPECT_TRUE(placed.left() >= 0 && placed.right() < width)
                << pane->objectName().toStdString() << " lies at " << placed.x() << "+" << placed.width() << " in a page " << width << " wide";
        }
        EXPECT_GE(page->previewPane()->width(), 300);
        const TicketRows *rows = list().table()->rows();
        // Worked out from the width the rows have beside the open preview, not from that of the
        // page.
        const auto cells = TicketColumns::cells(rows->width());
        // ABC-12 has as many characters as the longest of the twelve keys. The title cell must
        // hold it, a gap of 8 and sixteen characters of a summary.
        const qreal key = QFontMetricsF(MireloFont::mono(11.5, QFont::Medium)).horizontalAdvance(QStringLiteral("ABC-12"));
        const qreal summaryStart = QFontMetricsF(MireloFont::ui(13, QFont::Medium)).horizontalAdvance(QStringLiteral("Slow search on t"));
        EXPECT_GE(cells[0].second, key + 8 + summaryStart) << "the title is " << cells[0].second << " of " << rows->width();
        EXPECT_GE(cells[2].second, 22) << "the assignee's initials";
        // What a narrowed cell leaves out, its tooltip says whole.
        const std::optional<QRect> row = rows->rowRect(QStringLiteral("ABC-2"));
        ASSERT_TRUE(row);
        // Two pixels into the cell is inside it however narrow it has become.
        EXPECT_EQ(rows->toolTipAt(QPoint(cells[1].first + 2, row->center().y())), QStringLiteral("In Progress"));
        EXPECT_EQ(rows->toolTipAt(QPoint(cells[2].first + 2, row->center().y())), QStringLiteral("Ada Lovelace"));
        // The header's titles stand over their columns, and one too wide for its column makes way.
        const QWidget *header = list().table()->findChild<QWidget *>(QStringLiteral("ticketHeader"));
        ASSERT_NE(header, nullptr);
        // The header and the rows use the same left edge, so the positions can be compared
        // directly.
        EXPECT_EQ(list().table()->statusHeader()->x(), cells[1].first);
        EXPECT_EQ(cutTexts(header), QStringList());
        QList<int> titlesAt;
        for (const QLabel *title : header->findChildren<QLabel *>())
            titlesAt.append(title->x());
        // findChildren() does not promise an order from left to right, so the positions are sorted
        // before they are compared.
        std::ranges::sort(titlesAt);
        // Three titles are plain labels. The status has its own clickable header, checked above,
        // and the last cell has no title.
        EXPECT_EQ(titlesAt, (QList<int>{TicketColumns::leading, cells[2].first, cells[3].first}));
        savePicture(page.get(), QStringLiteral("jira-list-preview-%1").arg(width));
    }
}

// Where the preview goes under the table, the table keeps half the page: the row clicked, and each row
// the arrows step to, stays in sight in that half.
TEST_F(JiraTicketListTest, ThePreviewUnderTheTableLeavesThePreviewedRowInSight)
{
    show();
    // Low and narrow enough for the preview to go under the table, which is confirmed below by
    // comparing their upper edges.
    page->resize(680, 560);
    QCoreApplication::processEvents();
    const auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("listScroll"));
    ASSERT_NE(scroll, nullptr);
    const TicketRows *rows = list().table()->rows();
    // A row counts as in sight only when it lies wholly inside the viewport. A key without a row
    // counts as out of sight.
    const auto inSight = [&](const QString &key) {
        const std::optional<QRect> row = rows->rowRect(key);
        return row && scroll->viewport()->rect().contains(QRect(rows->mapTo(scroll->viewport(), row->topLeft()), row->size()));
    };
    ASSERT_TRUE(inSight(QStringLiteral("ABC-5"))) << "the row stands in sight before the preview opens";
    page->preview(QStringLiteral("ABC-5"));
    QCoreApplication::processEvents();
    // Waits because the row may be brought into sight only after the new layout has been applied.
    EXPECT_TRUE(eventually([&] { return inSight(QStringLiteral("ABC-5")); }));
    EXPECT_GT(page->previewPane()->mapTo(page.get(), QPoint()).y(), scroll->mapTo(page.get(), QPoint()).y()) << "the preview is under the table";
    press(Qt::Key_Down);
    EXPECT_EQ(page->previewed(), QStringLiteral("ABC-6"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(eventually([&] { return inSight(QStringLiteral("ABC-6")); }));
    savePicture(page.get(), QStringLiteral("jira-list-preview-under"));
}

TEST_F(JiraTicketListTest, OpeningThePreviewLeavesTheTableWhereItWas)
{
    // A double-click on a row is two clicks on the same place: the first opens the preview, and the
    // second must find the same row there, not the header the narrower bar pushed under it.
    world.boards[0].set_name("Checkout and payments platform");
    show();
    auto *table = list().findChild<TicketTable *>();
    ASSERT_TRUE(table);
    for (const int width : {900, 1000, 1130, 1400}) {
        // Closes the preview of the round before, so that the table's place is measured without
        // one.
        press(Qt::Key_Escape);
        page->resize(width, 800);
        QCoreApplication::processEvents();
        const QPoint before = table->mapTo(page.get(), QPoint());
        press(Qt::Key_Down);
        ASSERT_TRUE(page->previewPane()->isVisibleTo(page.get()));
        QCoreApplication::processEvents();
        // Only the height on the page must stay; the table may get narrower.
        EXPECT_EQ(table->mapTo(page.get(), QPoint()).y(), before.y()) << width;
    }
}
