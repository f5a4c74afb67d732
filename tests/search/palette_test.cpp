/*
 * Drives the search palette inside a shown window with simulated keys and mouse events, and checks
 * which row is chosen, what opens and when the palette closes. The fixture fills a set of fake
 * candidates, and open() then builds the palette over them in one scope. Input passes through the
 * palette to the navigation state, whose "searching" value says whether and where a search is on.
 * The open callbacks of the fake results report back to the fixture, which lets a test compare the
 * moment of opening with that of closing. The last test needs no window and checks how a single
 * result row shares out its width.
 */
#include "search/DoubleShift.h"
#include "search/FakeCandidates.h"
#include "search/ResultRow.h"
#include "search/SearchEverywhereView.h"
#include "search/SearchResultList.h"
#include "shell/WindowChrome.h"
#include "support/AccessibleList.h"
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "ui/ConfirmSheet.h"
#include "ui/ThemeChoice.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A palette over a window that the application knows as its main window, active and in front.
class Palette : public ::testing::Test
{
protected:
    Palette()
    {
        host.resize(1000, 720);
        // The callbacks run later, when a result is opened, and write into the fixture through the
        // captured pointer. In the All scope these three results make five rows, because each of
        // the two sections has a heading.
        candidates.set(SearchScope::tickets,
                       {fakeResult(QStringLiteral("ticket:ACME-1"), QStringLiteral("Fix the login page"),
                                   QStringLiteral("ACME-1 · In Progress"), [this] { opened("ACME-1"); }),
                        fakeResult(QStringLiteral("ticket:ACME-2"), QStringLiteral("Review the billing export"),
                                   QStringLiteral("ACME-2 · To Do"), [this] { opened("ACME-2"); })});
        candidates.set(SearchScope::reviews, {fakeResult(QStringLiteral("review:7"), QStringLiteral("Open Example Review"),
                                                         QString(), [this] { opened("review 7"); })});
    }

    // The scope is set in the navigation before the palette is built, so both agree from the
    // start. The connection uses the palette as its context object and therefore ends with it.
    void open(SearchScope scope)
    {
        navigation.setSearching(scope);
        palette = new SearchEverywhereView(navigation, candidates, scope, &host);
        palette->setGeometry(host.rect());
        // As the window does: the palette goes once nothing is searched, from within its own key handler too.
        QObject::connect(&navigation, &AppNavigation::searchingChanged, palette, [this] {
            if (!navigation.searching())
                palette->hide();
        });
        host.show();
        host.activateWindow();
        // Qt gives keyboard focus only within the active window, so the tests of focus and keys
        // have to wait for the activation that was asked for above.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host, int(eventLimit.count())));
        palette->show();
    }

    void opened(const char *what)
    {
        openings << QString::fromLatin1(what);
        // Kept at the moment of the call, as the value afterwards could not tell whether the
        // palette closed before or after the result opened.
        searchingWhenOpened = navigation.searching();
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // The key goes to the native window's handle rather than to a widget, so it takes the
        // normal route through the application and reaches whichever part handles it first.
        // QTest::keyClicks on the field, used elsewhere, sends to that widget directly.
        QTest::keyClick(host.windowHandle(), key, modifiers);
    }

    // chosenIndex() counts headings as well, so it can index rows() as it is. Call this only after
    // open() and while there is a result to choose.
    QString chosenId() const { return palette->rows().at(palette->chosenIndex()).id(); }

    // The navigation and the candidates are declared before the host and so are destroyed after
    // it. The palette is a child of the host and is deleted with it, while both objects that it
    // refers to still exist.
    NavigationState navigation;
    FakeCandidates candidates;
    QWidget host;
    WindowChrome chrome{&host};
    // Null until open() has run, then owned by the host. Closing merely hides the palette, so a
    // test may go on asking it questions afterwards.
    SearchEverywhereView *palette = nullptr;
    QStringList openings;
    // Starts with a scope rather than empty, so that a test expecting std::nullopt passes only if
    // a callback has run and found the search ended.
    std::optional<SearchScope> searchingWhenOpened = SearchScope::all;
};

} // namespace

TEST_F(Palette, OpensInItsScopeWithAnEmptyFocusedFieldAndTheFirstResultChosen)
{
    open(SearchScope::tickets);
    EXPECT_TRUE(palette->tab(SearchScope::tickets)->isChecked());
    EXPECT_FALSE(palette->tab(SearchScope::all)->isChecked());
    EXPECT_EQ(palette->field()->placeholderText(), QStringLiteral("Find a ticket, or type its key, such as MIR-12"));
    EXPECT_TRUE(palette->query().isEmpty());
    EXPECT_TRUE(palette->field()->hasFocus());
    EXPECT_EQ(chosenId(), QStringLiteral("ticket:ACME-1"));
    // The footer joins the title and the detail of the chosen result. The detail holds a dot of
    // its own, which is why two of them appear.
    EXPECT_EQ(palette->footerText(), QStringLiteral("Fix the login page · ACME-1 · In Progress"));
    EXPECT_EQ(palette->panel()->width(), 700);
    EXPECT_EQ(palette->panel()->y(), 36);
    // The expected list has one entry, an empty string. It is not an empty list, which would mean
    // that no query was announced.
    EXPECT_EQ(candidates.queries, QStringList{QString()}) << "the candidates hear that the query starts empty";
}

TEST_F(Palette, KeysWalkTheRowsSwitchScopesAndLetTypingThrough)
{
    open(SearchScope::all);
    // The rows are 0 the Tickets heading, 1 ACME-1, 2 ACME-2, 3 the Reviews heading and 4 the
    // review. The first row that can be chosen is therefore 1.
    ASSERT_EQ(palette->rows().size(), 5u);
    EXPECT_EQ(palette->chosenIndex(), 1);
    press(Qt::Key_Up);
    EXPECT_EQ(chosenId(), QStringLiteral("review:7")) << "up from the first result wraps to the last";
    press(Qt::Key_Down);
    EXPECT_EQ(chosenId(), QStringLiteral("ticket:ACME-1"));
    // From row 1 the two steps lead to 2 and then to 4, as row 3 is a heading.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(chosenId(), QStringLiteral("review:7")) << "down skips the Reviews heading";
    EXPECT_EQ(palette->list()->chosen(), 4);
    press(Qt::Key_Tab);
    EXPECT_EQ(palette->scope(), SearchScope::tickets);
    EXPECT_EQ(chosenId(), QStringLiteral("ticket:ACME-1")) << "a new scope chooses its first result";
    // The first step goes back from Tickets to All, the second wraps from the first scope to the
    // last one, Actions. The single Tab further down wraps the other way and returns to All.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(palette->scope(), SearchScope::actions);
    EXPECT_EQ(palette->emptyText(), (QStringList{"Nothing here yet", "Try All, or another word."}));
    press(Qt::Key_Tab);
    QTest::keyClicks(palette->field(), QStringLiteral("billing"));
    EXPECT_EQ(palette->query(), QStringLiteral("billing"));
    // The cursor moves from the end to before the "g", so Backspace removes the "n": "billing"
    // becomes "billig".
    press(Qt::Key_Left);
    press(Qt::Key_Backspace);
    EXPECT_EQ(palette->query(), QStringLiteral("billig")) << "the arrows sideways and Delete reach the field";
    EXPECT_EQ(candidates.queries.back(), QStringLiteral("billig"));
    EXPECT_EQ(palette->emptyText(),
              (QStringList{"Nothing matches \u201cbillig\u201d", "Try another word, or open a scope with Tab."}));
    EXPECT_TRUE(palette->clearButton()->isVisible());
    // Clearing the text also hides the button, which is there just while the field has something
    // to clear.
    palette->clearButton()->click();
    EXPECT_TRUE(palette->query().isEmpty());
    EXPECT_FALSE(palette->clearButton()->isVisible());
    press(Qt::Key_Escape);
    EXPECT_EQ(navigation.searching(), std::nullopt);
    EXPECT_TRUE(openings.isEmpty());
    // The fixture's handler hides the palette but never shows it again, so the palette stays
    // hidden although a search is on. The next Escape must not end that search.
    navigation.setSearching(SearchScope::all);
    press(Qt::Key_Escape);
    EXPECT_EQ(navigation.searching(), SearchScope::all) << "the closed palette left no key monitor behind";
}

TEST_F(Palette, AScreenReaderReadsTheRowsAndTheChosenOneFollowsTheArrows)
{
    open(SearchScope::all);
    SearchResultList *list = palette->list();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
    EXPECT_EQ(iface->role(), QAccessible::List);
    const QStringList names = accessibleRowNames(list);
    // The count includes the two headings, so an accessible child has the same index as its row.
    // The assertion guards names[1] and names[4] below.
    ASSERT_EQ(names.size(), 5);
    EXPECT_TRUE(names[1].contains(QStringLiteral("Fix the login page"))) << names[1].toStdString();
    EXPECT_TRUE(names[4].contains(QStringLiteral("Open Example Review"))) << names[4].toStdString();
    EXPECT_EQ(iface->child(0)->role(), QAccessible::StaticText) << "a heading is no item to choose";
    EXPECT_EQ(iface->child(1)->role(), QAccessible::ListItem);
    EXPECT_EQ(accessibleCurrentRow(list, false), 1);
    press(Qt::Key_Down);
    EXPECT_EQ(accessibleCurrentRow(list, false), 2);
    press(Qt::Key_Down);
    EXPECT_EQ(accessibleCurrentRow(list, false), 4) << "past the heading";
    press(Qt::Key_Tab);
    // A single scope shows no heading, which leaves just the two tickets.
    EXPECT_EQ(accessibleRowNames(list).size(), 2) << "the rows of the new scope";
}

TEST_F(Palette, ReturnClosesThePaletteBeforeTheResultOpens)
{
    open(SearchScope::all);
    QTest::keyClicks(palette->field(), QStringLiteral("review"));
    // "review" matches the title of ACME-2 and that of the review. Tickets come before Reviews, so
    // the ticket is the first result even though the other section bears the word as its name.
    EXPECT_EQ(chosenId(), QStringLiteral("ticket:ACME-2")) << "the sections come in scope order";
    press(Qt::Key_Return);
    EXPECT_EQ(openings, QStringList{"ACME-2"});
    // The callback saw no search any more, so the navigation had been cleared before the result
    // was opened.
    EXPECT_EQ(searchingWhenOpened, std::nullopt);
}

TEST_F(Palette, HoveringChoosesARowAndClickingOpensIt)
{
    open(SearchScope::tickets);
    SearchResultList *list = palette->list();
    // rowRect() measures from the top of the content, while the mouse events need a point in the
    // viewport. The two agree here because a list of two rows is not scrolled. Row 1 is the second
    // ticket, as this scope has no heading.
    const QPoint second = list->rowRect(1).center().toPoint();
    QTest::mouseMove(list->viewport(), second);
    EXPECT_EQ(chosenId(), QStringLiteral("ticket:ACME-2"));
    EXPECT_EQ(palette->footerText(), QStringLiteral("Review the billing export · ACME-2 · To Do"));
    // A point 40 pixels below the bottom edge of the list, and so over none of its rows.
    QTest::mouseMove(list->viewport(), QPoint(list->width() / 2, list->height() + 40));
    EXPECT_EQ(chosenId(), QStringLiteral("ticket:ACME-2")) << "leaving the rows keeps the choice";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(openings, QStringList{"ACME-2"});
    EXPECT_EQ(searchingWhenOpened, std::nullopt);
}

TEST_F(Palette, AClickBesideThePanelCloses)
{
    open(SearchScope::all);
    // A position is relative to the widget that gets the click: (300, 20) lies within the panel,
    // which is 700 wide. The second click is counted from the corner of the palette, which covers
    // the whole host.
    QTest::mouseClick(palette->panel(), Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_EQ(navigation.searching(), SearchScope::all) << "a click on the panel stays in it";
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(10, 600));
    EXPECT_EQ(navigation.searching(), std::nullopt);
}

TEST_F(Palette, KeysPassWhileASheetStandsOverTheWindow)
{
    open(SearchScope::all);
    auto *sheet = new QDialog(&host);
    // open() makes the dialog modal to its window and returns at once, so the test can go on while
    // the sheet stands there.
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, int(eventLimit.count())));
    QTest::keyClick(sheet->windowHandle(), Qt::Key_Down);
    EXPECT_EQ(palette->chosenIndex(), 1);
    // False means that the key was not taken. Escape is left to the sheet, and the search behind
    // it goes on.
    EXPECT_FALSE(palette->handleKeyInMainWindow(Qt::Key_Escape, {}));
    EXPECT_EQ(navigation.searching(), SearchScope::all);
    // Deleting the sheet does not make the host active by the next line, so the test activates it
    // and waits. The same call with the same key is then taken and closes the palette.
    delete sheet;
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host, int(eventLimit.count())));
    EXPECT_TRUE(palette->handleKeyInMainWindow(Qt::Key_Escape, {}));
    EXPECT_EQ(navigation.searching(), std::nullopt);
}

TEST_F(Palette, DoubleShiftSeesTheKeysThatThePaletteTakes)
{
    std::chrono::steady_clock::time_point now{};
    // Each reading moves the clock on by 20 ms. The events get rising times without any real
    // waiting, and the taps stay close enough together to count as a pair.
    DoubleShift detector([&now] { return now += std::chrono::milliseconds(20); });
    int toggles = 0;
    // The detector starts before the palette opens and must go on seeing keys that the palette
    // takes for itself, such as the arrow below.
    detector.start([&toggles] { ++toggles; });
    open(SearchScope::all);
    // Shift is absent on the press and present on the release, which is how a platform reports
    // modifiers when it gives the state before the event.
    const auto tapShift = [this] {
        QTest::keyPress(host.windowHandle(), Qt::Key_Shift);
        QTest::keyRelease(host.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
    };
    tapShift();
    press(Qt::Key_Down);
    tapShift();
    EXPECT_EQ(toggles, 0) << "the arrow that moved the choice came between the taps";
    EXPECT_EQ(chosenId(), QStringLiteral("ticket:ACME-2"));
    // The arrow spoiled the first pair, so the tap after it counts as the first of a new one. This
    // tap completes that pair and gives the single toggle.
    tapShift();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(navigation.searching(), SearchScope::all) << "the detector never consumes, the palette stays";
}

// Up, Down, Return and Enter return true, which means taken, even with nothing to act on.
// Otherwise they would travel on to whatever handles keys next. A letter returns false, so that it
// can reach the field.
TEST_F(Palette, NoRowsConsumeTheCommandKeysAndChangeNothing)
{
    open(SearchScope::knowledge);
    EXPECT_TRUE(palette->rows().empty());
    EXPECT_FALSE(palette->list()->isVisible());
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Enter})
        EXPECT_TRUE(palette->handleKey(key, {}));
    EXPECT_EQ(palette->chosen(), 0);
    EXPECT_EQ(palette->footerText(), QString());
    // Return had no result to open, so it did not close the palette either.
    EXPECT_EQ(navigation.searching(), SearchScope::knowledge);
    EXPECT_FALSE(palette->handleKey(Qt::Key_A, {}));
}

TEST_F(Palette, FollowsTheNavigationAndItsCandidates)
{
    open(SearchScope::all);
    palette->handleKey(Qt::Key_Down, {});
    // The scope changes from outside here, not by a key or a click on a tab, and the palette has
    // to take over its tab, placeholder and rows from the navigation.
    navigation.setSearching(SearchScope::actions);
    EXPECT_EQ(palette->scope(), SearchScope::actions);
    EXPECT_TRUE(palette->tab(SearchScope::actions)->isChecked());
    EXPECT_EQ(palette->field()->placeholderText(), QStringLiteral("Find an action"));
    candidates.set(SearchScope::actions, numberedResults(QStringLiteral("action"), 3));
    EXPECT_EQ(palette->rows().size(), 3u);
    // The height is 12 pixels plus 31 for each row, so three rows give 105.
    EXPECT_EQ(palette->list()->height(), 12 + 3 * 31);
    EXPECT_FALSE(palette->spinner()->isVisible());
    candidates.setLooking(true);
    EXPECT_TRUE(palette->spinner()->isVisible());
    // Moves the choice off row 0 first. Without this step the check for row 0 after found() would
    // pass even if the signal did nothing.
    palette->handleKey(Qt::Key_Down, {});
    Q_EMIT candidates.found();
    EXPECT_EQ(palette->chosenIndex(), 0) << "found results choose the first row";
    // Forty rows would need 12 + 40 * 31 = 1252 pixels, well above the limit of 440.
    candidates.set(SearchScope::actions, numberedResults(QStringLiteral("action"), 40));
    EXPECT_EQ(palette->list()->height(), 440) << "a long list stops at 440 and scrolls";
    // Up from the first row wraps to the last, row 39, which lies far below the visible part.
    palette->handleKey(Qt::Key_Up, {});
    const QRectF last = palette->list()->rowRect(39);
    EXPECT_GT(palette->list()->contentHeight(), 440);
    // The bottom of the row less the height of the viewport is the smallest scroll position that
    // shows the whole row, so the scroll bar must stand there or further down.
    EXPECT_LE(last.bottom() - palette->list()->viewport()->height(), qreal(palette->list()->verticalScrollBar()->value()))
        << "the chosen last row is scrolled into view";
}

TEST_F(Palette, LooksLikeAPaletteOfResults)
{
    // The results added here and below bring the folder, agent and workspace marks into the
    // picture, along with rows that have a chip and rows that have none.
    candidates.set(SearchScope::repositories,
                   {fakeResult(QStringLiteral("repository:acme/web"), QStringLiteral("acme/web"),
                               QStringLiteral("~/src/web")),
                    SearchResult{.id = QStringLiteral("folder:/home/ada/notes"),
                                 .mark = {SearchResult::Mark::Symbol{QStringLiteral("folder")}},
                                 .title = QStringLiteral("notes"),
                                 .detail = QStringLiteral("/home/ada/notes"),
                                 .chip = QStringLiteral("Missing"),
                                 .hint = QStringLiteral("Folder"),
                                 .keywords = {},
                                 .open = [] {}}});
    candidates.set(SearchScope::agents, {SearchResult{.id = QStringLiteral("installed:claude"),
                                                      .mark = {SearchResult::Mark::Agent{AgentKind::claude}},
                                                      .title = QStringLiteral("Claude Code"),
                                                      .detail = QString(),
                                                      .chip = std::nullopt,
                                                      .hint = QStringLiteral("Start"),
                                                      .keywords = {},
                                                      .open = [] {}}});
    candidates.set(SearchScope::actions, {SearchResult{.id = QStringLiteral("action:workspace:acme"),
                                                       .mark = {SearchResult::Mark::Workspace{QStringLiteral("Acme"),
                                                                                              QStringLiteral("w1")}},
                                                       .title = QStringLiteral("Switch to Acme"),
                                                       .detail = QString(),
                                                       .chip = std::nullopt,
                                                       .hint = QString(),
                                                       .keywords = {},
                                                       .open = [] {}}});
    open(SearchScope::all);
    // Each title set here and in the fixture contains an "e", so the search text is in use while
    // every result still has a match in its title.
    QTest::keyClicks(palette->field(), QStringLiteral("e"));
    EXPECT_TRUE(cutTexts(palette).isEmpty()) << cutTexts(palette).join(u'|').toStdString();
    savePicture(&host, QStringLiteral("search-palette"));
    ThemeChoice::shared().setSystemScheme(ColorScheme::dark);
    // Lets the events that wait in the queue after the change of scheme be handled before the
    // picture is taken.
    QCoreApplication::processEvents();
    savePicture(&host, QStringLiteral("search-palette-dark"));
    // The theme choice is shared by the whole process, so it is set back to light for the tests
    // that run after this one.
    ThemeChoice::shared().setSystemScheme(ColorScheme::light);
}

TEST(SearchResultRow, LaysOutItsPiecesTitleFirst)
{
    SearchResult result = fakeResult(QStringLiteral("review:1"), QStringLiteral("Open Example Review"));
    // Empty pieces are left out of the label, so no stray commas are read aloud. With all four
    // pieces present they are joined in the order title, detail, chip, hint.
    EXPECT_EQ(ResultRow(result, QString(), false).accessibleLabel(), QStringLiteral("Open Example Review"));
    const ResultRow::Pieces bare = ResultRow(result, QString(), false).layout(688);
    EXPECT_TRUE(bare.detail.isEmpty());
    EXPECT_TRUE(bare.chip.isEmpty());
    EXPECT_TRUE(bare.hint.isEmpty());
    // The optional now holds a value, an empty string, which is a different case from std::nullopt
    // but has to lay out the same way.
    result.chip = QString();
    EXPECT_TRUE(ResultRow(result, QString(), false).layout(688).chip.isEmpty()) << "an empty chip is not drawn";

    // Title and detail together are meant to exceed the 688 pixels of the row, which forces the
    // layout to choose what to cut.
    result.title = QStringLiteral("A rather long title that says a great deal about the review it names, and more");
    result.detail = QStringLiteral("acme/web · a long detail that goes on about the branches and the commits in them");
    result.chip = QStringLiteral("Draft");
    result.hint = QStringLiteral("Review");
    EXPECT_EQ(ResultRow(result, QString(), true).accessibleLabel(),
              QStringLiteral("%1, %2, Draft, Review").arg(result.title, result.detail));
    const ResultRow row(result, QStringLiteral("review"), true);
    const ResultRow::Pieces pieces = row.layout(688);
    // Measured with the font that the row itself names for its hint, so the width of the piece can
    // be compared with the full width of the text.
    const QFontMetricsF hint(ResultRow::hintFont());
    EXPECT_DOUBLE_EQ(pieces.hint.width(), hint.horizontalAdvance(result.hint)) << "the hint is never cut";
    // The hint ends at 678, which leaves a margin of 10 pixels to the right edge.
    EXPECT_DOUBLE_EQ(pieces.hint.right(), 688 - 10);
    EXPECT_LT(pieces.chip.right(), pieces.hint.left());
    EXPECT_GT(pieces.title.width(), 300) << "the title keeps its room";
    EXPECT_GE(pieces.chip.left() - pieces.detail.right(), 8) << "the detail is cut before the chip";
    // Together with the checks above, this fixes the order from left to right without overlap:
    // title, detail, chip, hint.
    EXPECT_GE(pieces.detail.left(), pieces.title.right());
}
