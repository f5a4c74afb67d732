/*
 * Drives the choice picker from its filter functions up to the button that opens it, and checks
 * the words that boards and sprints get in it. The filter, header and label functions are called
 * on plain lists with no widget. The widget tests send keys and pointer events to a shown
 * ChoiceSearch and read back the highlight and the chosen signal; a ChoiceButton opens such a
 * search and turns its choice into a selection. The board and sprint tests build protobuf messages
 * and pass in a fixed time and a locale, so the expected words do not change with the day.
 */
#include "ThemedTest.h"

#include "support/Pictures.h"

#include "ui/BoardChoices.h"
#include "ui/Buttons.h"
#include "ui/ChoicePopover.h"

#include "mirelo/v1/tickets.pb.h"
#include "support/Eventually.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

using ChoicePopover = ThemedTest;

// Keeps the order of the choices, so one comparison checks both which rows are left and how they
// are ordered.
QStringList titles(const QList<Choice> &choices)
{
    QStringList result;
    for (const Choice &choice : choices)
        result << choice.title;
    return result;
}

// Each id is its row plus one, so a row mistaken for an id shows up. "PLT" is not part of
// "Platform", which lets a query reach that row through the detail alone.
const QList<Choice> kTeams{{1, QStringLiteral("Payments"), QStringLiteral("PAY"), {}},
                           {2, QStringLiteral("Platform"), QStringLiteral("PLT"), {}}};

TEST(Choices, FilterMatchesTitleOrDetailIgnoringCase)
{
    struct Case
    {
        const char *query;
        QStringList want;
    };
    // Spaces and tabs around a query are dropped, so "  PAY\t" finds Payments and a blank query
    // keeps both rows. A line feed is not dropped, so "pay\n" matches nothing. "1" finds nothing
    // either, because ids are not searched.
    const Case cases[] = {
        {"a", {"Payments", "Platform"}}, {"pay", {"Payments"}},   {"plt", {"Platform"}},
        {"   ", {"Payments", "Platform"}}, {"  PAY\t", {"Payments"}}, {"1", {}},
        {"pay\n", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(titles(filterChoices(kTeams, QString::fromUtf8(c.query))), c.want) << c.query;
    // A no-break space is trimmed like an ordinary one.
    EXPECT_EQ(trimmedQuery(QStringLiteral("\u00A0 x \t")), "x");
}

// A header depends only on the row directly above, so a section that comes back after another one
// gets its header again: row 5 repeats "Sprints" because row 4 is in "Archive".
TEST(Choices, HeadersAboveEachChangeOfSection)
{
    const QList<Choice> rows{{-1, QStringLiteral("The active sprint"), {}, {}},
                             {0, QStringLiteral("Every ticket of the board"), {}, {}},
                             {7, QStringLiteral("Sprint 7"), {}, QStringLiteral("Sprints")},
                             {8, QStringLiteral("Sprint 8"), {}, QStringLiteral("Sprints")},
                             {9, QStringLiteral("Old"), {}, QStringLiteral("Archive")},
                             {10, QStringLiteral("Sprint 10"), {}, QStringLiteral("Sprints")}};
    // An empty optional stands for no header at all, which is what rows without a section get.
    std::vector<std::optional<QString>> headers;
    for (qsizetype i = 0; i < rows.size(); ++i)
        headers.push_back(sectionHeaderAt(rows, i));
    EXPECT_EQ(headers, (std::vector<std::optional<QString>>{std::nullopt, std::nullopt, QStringLiteral("Sprints"),
                                                            std::nullopt, QStringLiteral("Archive"),
                                                            QStringLiteral("Sprints")}));
    // Id 8 is found at row 3; an id that no row has falls back to the first row.
    EXPECT_EQ(initialHighlight(rows, 8), 3);
    EXPECT_EQ(initialHighlight(rows, 99), 0);
}

// Keys go to the search field, which hands the arrows and Return on to the list. The steps build
// on each other: each starts from the highlight the previous one left.
TEST_F(ChoicePopover, KeyboardMovesTheHighlightWithinTheList)
{
    // The last argument is the selected id, not a row: id 2 is at row 1, already the last, so the
    // first Down has nowhere to go and must not wrap round.
    ChoiceSearch search(QStringLiteral("Search boards"), kTeams, 2);
    search.show();
    EXPECT_EQ(search.list()->highlighted(), 1);
    QTest::keyClick(search.field(), Qt::Key_Down);
    EXPECT_EQ(search.list()->highlighted(), 1);
    QTest::keyClick(search.field(), Qt::Key_Up);
    QTest::keyClick(search.field(), Qt::Key_Up);
    EXPECT_EQ(search.list()->highlighted(), 0);
    // Moves to row 1 first, so that the return to row 0 can be seen. "p" matches both titles, so
    // row 1 still exists after typing and the reset comes from the changed query, not from a
    // shorter list.
    QTest::keyClick(search.field(), Qt::Key_Down);
    QTest::keyClicks(search.field(), QStringLiteral("p"));
    EXPECT_EQ(search.list()->highlighted(), 0);

    QSignalSpy chosen(&search, &ChoiceSearch::chosen);
    QTest::keyClick(search.field(), Qt::Key_Down);
    QTest::keyClick(search.field(), Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toLongLong(), 2);

    // The message quotes the query as typed, with its spaces, although the filter trims it.
    search.field()->setText(QStringLiteral("  zzz "));
    EXPECT_TRUE(search.filtered().isEmpty());
    EXPECT_EQ(search.emptyMessage(), QStringLiteral("Nothing matches \u201C  zzz \u201D."));
    // The highlight reads 0 even with no rows, so 0 is no proof that a row exists. Return must
    // then emit nothing, and the count stays at the one choice made above.
    QTest::keyClick(search.field(), Qt::Key_Down);
    EXPECT_EQ(search.list()->highlighted(), 0);
    QTest::keyClick(search.field(), Qt::Key_Return);
    EXPECT_EQ(chosen.count(), 1);
}

TEST_F(ChoicePopover, PointerHighlightsAndClickChooses)
{
    QList<Choice> rows = kTeams;
    rows << Choice{2, QStringLiteral("Platform again"), {}, {}};
    ChoiceSearch search(QStringLiteral("Search boards"), rows, 2);
    search.show();
    // The steps below aim at positions in the list, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&search, int(eventLimit.count())));
    // Two rows with the selected id: the first of them is highlighted.
    EXPECT_EQ(search.list()->highlighted(), 1);
    QWidget *viewport = search.list()->viewport();
    const QPoint third = search.list()->rowRect(2).center().toPoint();
    // A move with no button held, sent directly to the viewport: it is handled before sendEvent
    // returns, so the highlight can be checked at once.
    QMouseEvent move(QEvent::MouseMove, third, viewport->mapToGlobal(third), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(viewport, &move);
    EXPECT_EQ(search.list()->highlighted(), 2);
    QSignalSpy chosen(&search, &ChoiceSearch::chosen);
    // Row 2 is highlighted while row 0 is clicked, so the id 1 shows that a click takes the row
    // under the pointer.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, search.list()->rowRect(0).center().toPoint());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toLongLong(), 1);
    savePicture(&search, QStringLiteral("choice-popover"));
}

// A header at the top of the list is 6 lower than one between rows, and a row without a header of
// its own has a header height of 0.
TEST_F(ChoicePopover, HeaderPaddingDependsOnItsPlace)
{
    QList<Choice> rows{{1, QStringLiteral("A"), {}, {}},
                       {2, QStringLiteral("B"), {}, {}},
                       {3, QStringLiteral("Sprint 3"), {}, QStringLiteral("Sprints")},
                       {4, QStringLiteral("Sprint 4"), {}, QStringLiteral("Sprints")}};
    ChoiceSearch search(QStringLiteral("Search sprints"), rows, 0);
    search.show();
    // Measured before filtering: the query "sprint" drops A and B, which turns row 2 into row 0
    // and its header into the first thing in the list.
    const qreal later = search.list()->headerRect(2).height();
    EXPECT_EQ(search.list()->headerRect(1).height(), 0);
    search.field()->setText(QStringLiteral("sprint"));
    ASSERT_EQ(search.filtered().size(), 2);
    EXPECT_EQ(search.list()->headerRect(0).height(), later - 6);
    EXPECT_EQ(search.list()->headerRect(1).height(), 0);
}

// Whoever reacts to the new selection must find the popover already closed.
TEST_F(ChoicePopover, ChoosingClosesThePopoverBeforeTheSelectionChanges)
{
    StyledButton button(QStringLiteral("Board"), ButtonKind::secondary);
    button.show();
    ChoiceButton picker(&button, QStringLiteral("Search boards"), kTeams, 1);
    button.click();
    ChoiceSearch *search = picker.openSearch();
    ASSERT_TRUE(search);
    bool closedFirst = false;
    // Looks at the popover while the signal is being delivered, since a check after the key press
    // would pass with either order. The flag also stays false if the signal never comes.
    QObject::connect(&picker, &ChoiceButton::selectionChanged, &picker, [&] { closedFirst = picker.openSearch() == nullptr; });
    QTest::keyClick(search->field(), Qt::Key_Down);
    QTest::keyClick(search->field(), Qt::Key_Return);
    EXPECT_TRUE(closedFirst);
    EXPECT_EQ(picker.selection(), 2);
    EXPECT_EQ(picker.openSearch(), nullptr);
}

mirelo::v1::Board board(qint64 id, const char *name, const char *key, const char *project, const char *type,
                        std::optional<QDateTime> updated)
{
    mirelo::v1::Board b;
    b.set_id(id);
    b.set_name(name);
    b.set_project_key(key);
    b.set_project_name(project);
    b.set_type(type);
    // Calling the mutable accessor creates the submessage, so it is called only when there is a
    // time; otherwise the board would seem updated at the epoch.
    if (updated)
        b.mutable_last_issue_update_at()->set_seconds(updated->toSecsSinceEpoch());
    return b;
}

// Without an end the end_at field stays unset, which sprintDetail must tell apart from an end in
// the past.
mirelo::v1::Sprint sprint(qint64 id, const char *name, const char *state, std::optional<QDateTime> end)
{
    mirelo::v1::Sprint s;
    s.set_id(id);
    s.set_name(name);
    s.set_state(state);
    if (end)
        s.mutable_end_at()->set_seconds(end->toSecsSinceEpoch());
    return s;
}

const QString kEnglish = QStringLiteral("en_US");
// Noon leaves room on both sides: five hours earlier is still the same day.
const QDateTime kNow(QDate(2026, 6, 10), QTime(12, 0));

// A detail joins the parts that are present with a middle dot and skips the missing ones, so a
// board with none gets an empty text. The type "simple" reads "Team-managed"; others have their
// words capitalised.
TEST(BoardChoices, DetailsOfBoards)
{
    EXPECT_EQ(boardDetail(board(1, "Team", "", "", "simple", std::nullopt), kNow, kEnglish), "Team-managed");
    EXPECT_EQ(boardDetail(board(1, "Empty", "", "", "", std::nullopt), kNow, kEnglish), QString());
    EXPECT_EQ(boardDetail(board(1, "Pay", "PAY", "Payments", "scrum", kNow.addDays(-1).addSecs(-3600)), kNow, kEnglish),
              QStringLiteral("Payments \u00B7 Scrum \u00B7 updated yesterday"));
    EXPECT_EQ(boardDetail(board(1, "K", "", "", "kanban board", kNow.addDays(-3)), kNow, kEnglish),
              QStringLiteral("Kanban Board \u00B7 updated 3 days ago"));
    // The rows put the project key in front of the detail, which boardDetail alone leaves out.
    const QList<Choice> choices = boardChoices({board(5, "Payments board", "PAY", "Payments", "scrum", kNow.addDays(-1)),
                                                board(6, "Team", "TM", "", "simple", std::nullopt)},
                                               kNow, kEnglish);
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0], (Choice{5, "Payments board", QStringLiteral("PAY \u00B7 Payments \u00B7 Scrum \u00B7 updated yesterday"), {}}));
    EXPECT_EQ(choices[1].detail, QStringLiteral("TM \u00B7 Team-managed"));
    EXPECT_TRUE(boardChoices({}, kNow, kEnglish).isEmpty());
    EXPECT_EQ(relativeTime(kNow.addSecs(-5 * 3600), kNow, kEnglish), "5 hours ago");
    EXPECT_EQ(relativeTime(kNow.addMonths(-14), kNow, kEnglish), "last year");
    // Amounts are rounded, not cut: 5 hours 50 minutes reads as 6 hours. One second short of seven
    // days likewise reads as a week.
    EXPECT_EQ(relativeTime(kNow.addSecs(-(5 * 3600 + 50 * 60)), kNow, kEnglish), "6 hours ago");
    EXPECT_EQ(relativeTime(kNow.addSecs(7 * 24 * 3600 - 1), kNow, kEnglish), "next week");
}

// LANG=C.UTF-8 names the locale "C", which ICU has no words for: it borrowed English words but kept the
// plural rules of no language, which read "1 hours ago".
TEST(BoardChoices, RelativeTimeCountsRightInEveryLocale)
{
    // Both 1 and 2 are asked for, because a wrong plural rule may spoil just one of them.
    for (const QString &locale : {QStringLiteral("C"), QStringLiteral("POSIX"), QStringLiteral("zz_ZZ"), QString()}) {
        EXPECT_EQ(relativeTime(kNow.addSecs(-3600), kNow, locale), "1 hour ago") << locale.toStdString();
        EXPECT_EQ(relativeTime(kNow.addSecs(-2 * 3600), kNow, locale), "2 hours ago") << locale.toStdString();
        EXPECT_EQ(shortDate(QDateTime(QDate(2026, 3, 4), QTime(12, 0)), kNow, locale), "Mar 4") << locale.toStdString();
    }
    EXPECT_EQ(relativeTime(kNow.addSecs(-3600), kNow, QStringLiteral("fr_FR")), QStringLiteral("il y a 1 heure"));
    EXPECT_EQ(relativeTime(kNow.addSecs(-3 * 60), kNow, QStringLiteral("de")), QStringLiteral("vor 3 Minuten"));
}

TEST(BoardChoices, DetailsOfSprints)
{
    struct Case
    {
        mirelo::v1::Sprint sprint;
        std::optional<QString> want;
    };
    // The state comes first: a closed or future sprint shows it whatever its end. An active one
    // compares its end with kNow, so March 4 has "ended" and July 1 "ends". The year appears only
    // when it differs from that of kNow, as for 2025.
    const Case cases[] = {
        {sprint(1, "S1", "closed", kNow.addDays(30)), QStringLiteral("closed")},
        {sprint(2, "S2", "future", kNow.addDays(-30)), QStringLiteral("future")},
        {sprint(3, "S3", "active", std::nullopt), std::nullopt},
        {sprint(4, "S4", "active", QDateTime(QDate(2026, 3, 4), QTime(12, 0))), QStringLiteral("ended Mar 4")},
        {sprint(5, "S5", "active", QDateTime(QDate(2026, 7, 1), QTime(12, 0))), QStringLiteral("ends Jul 1")},
        {sprint(6, "S6", "active", QDateTime(QDate(2025, 3, 4), QTime(12, 0))), QStringLiteral("ended Mar 4, 2025")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sprintDetail(c.sprint, kNow, kEnglish), c.want) << c.sprint.name();

    // The two fixed rows are offered even without sprints and belong to no section. Real sprints
    // follow from row 2, where the header appears.
    const QList<Choice> none = sprintChoices({}, kNow, kEnglish);
    EXPECT_EQ(titles(none), (QStringList{"The active sprint", "Every ticket of the board"}));
    EXPECT_FALSE(sectionHeaderAt(none, 1));
    const QList<Choice> some = sprintChoices({sprint(3, "S3", "active", std::nullopt)}, kNow, kEnglish);
    EXPECT_EQ(some[2], (Choice{3, "S3", QString(), "Sprints"}));
    EXPECT_EQ(sectionHeaderAt(some, 2), QStringLiteral("Sprints"));
}

TEST(BoardChoices, LabelsOfTheCurrentChoice)
{
    // The flag after the boards decides what an id not in the list means: an ellipsis while it is
    // false, an unreadable board once it is true. Id 0 reads "None" even with false.
    const std::vector<mirelo::v1::Board> boards{board(5, "Payments board", "PAY", "", "", std::nullopt),
                                                board(6, "Keyless", "", "", "", std::nullopt)};
    EXPECT_EQ(boardLabel(boards, true, {5, 0}), (PickerLabel{"Payments board", QStringLiteral("PAY"), false}));
    EXPECT_EQ(boardLabel(boards, true, {6, 0}), (PickerLabel{"Keyless", std::nullopt, false}));
    EXPECT_EQ(boardLabel({}, false, {0, 0}).title, "None");
    EXPECT_EQ(boardLabel(boards, false, {9, 0}).title, QStringLiteral("\u2026"));
    EXPECT_EQ(boardLabel(boards, true, {9, 0}).title, "A board your Jira account cannot read");

    // The second number of the pair picks the sprint: 0 means every ticket, -1 the active sprint,
    // anything else an id. With two active sprints, -1 names the first in the list, "Now", after
    // passing over the closed one.
    const std::vector<mirelo::v1::Sprint> sprints{sprint(1, "Old", "closed", std::nullopt),
                                                  sprint(2, "Now", "active", std::nullopt),
                                                  sprint(3, "Also now", "active", std::nullopt)};
    EXPECT_EQ(sprintLabel(sprints, {5, 0}, kNow, kEnglish).title, "Every ticket of the board");
    EXPECT_EQ(sprintLabel(sprints, {5, -1}, kNow, kEnglish), (PickerLabel{"Now", std::nullopt, true}));
    EXPECT_EQ(sprintLabel({sprints[0]}, {5, -1}, kNow, kEnglish).title, "No active sprint");
    EXPECT_EQ(sprintLabel(sprints, {5, 1}, kNow, kEnglish), (PickerLabel{"Old", QStringLiteral("closed"), false}));
    // Picked by its id, an active sprint is still marked active, though -1 would have named
    // another.
    EXPECT_EQ(sprintLabel(sprints, {5, 3}, kNow, kEnglish).isActive, true);
    EXPECT_EQ(sprintLabel(sprints, {5, 42}, kNow, kEnglish).title, "A sprint the board no longer has");
}

} // namespace
