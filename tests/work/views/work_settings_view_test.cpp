// The work settings page: which rows it shows for the store's list, how each control writes its one
// field, the text that waits for Return, "Clear Filters", the rows that a choice disables, and the
// multi picker's and the choice row's own rules.
#include "support/Eventually.h"
#include "support/Pictures.h"
#include "ui/Buttons.h"
#include "ui/ChoicePopover.h"
#include "work/WorkFixture.h"
#include "work/views/SettingsRows.h"
#include "work/views/WorkSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace v1 = mirelo::v1;

// Runs the settings widgets and the whole settings page against a fake tracker world, and reads
// results back from the widgets, the store and the signals. The first two tests need no store and
// check the picker's list rules and the rows' texts directly. The others fill the fixture's world
// and stored settings first, then build the page, because it starts from what is stored. A change
// travels from a control's signal through the store and back to the widgets asynchronously, so the
// tests poll for the stored value and settle before reading the page again.
TEST(MultiPickerRules, TheSummaryNamesOneChoiceAndCountsMore)
{
    const std::vector<PickerOption> options{{QStringLiteral("s1"), QStringLiteral("To Do")},
                                            {QStringLiteral("s2"), QStringLiteral("In Progress")}};
    // A name appears only for a single selected id that the options hold. Otherwise the count is
    // shown, so {"gone"} gives "1 chosen" and {"s2", "s1"} gives "2 chosen".
    const struct Case
    {
        const char *name;
        std::vector<PickerOption> options;
        QStringList selection;
        QString want;
    } cases[] = {
        {"nothing chosen", options, {}, QStringLiteral("Any")},
        {"no options", {}, {}, QStringLiteral("Any")},
        {"one", options, {QStringLiteral("s2")}, QStringLiteral("In Progress")},
        {"one the options no longer hold", options, {QStringLiteral("gone")}, QStringLiteral("1 chosen")},
        {"two", options, {QStringLiteral("s2"), QStringLiteral("s1")}, QStringLiteral("2 chosen")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MultiPickerRules::summary(c.options, c.selection), c.want) << c.name;

    // Both rules return a new list, so the result has to be assigned back: {} becomes {a}, then
    // {a, b}, and unticking a leaves {b}.
    QStringList selection = MultiPickerRules::ticked({}, QStringLiteral("a"));
    selection = MultiPickerRules::ticked(selection, QStringLiteral("b"));
    EXPECT_EQ(MultiPickerRules::unticked(selection, QStringLiteral("a")), QStringList{QStringLiteral("b")});
    // Unticking removes every copy of an id, not just the first, so a duplicate cannot keep a
    // choice alive.
    EXPECT_EQ(MultiPickerRules::unticked({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}, QStringLiteral("a")),
              QStringList{QStringLiteral("b")});
}

// The picker has no store behind it here. The spy stands in for the owner and records each list
// the picker asks for.
TEST(SettingsRowsTest, TheMenuOffersAnyThenTicksAndEachChangeAsksForTheWholeList)
{
    MultiPicker picker(QStringLiteral("Status"));
    QSignalSpy asked(&picker, &MultiPicker::selectionRequested);
    picker.button()->click();
    QStringList texts;
    for (QAction *action : picker.menu()->actions())
        texts.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(texts, (QStringList{"Any", "—"})) << "no options: Any and the divider only";
    picker.menu()->close();

    picker.setOptions({{QStringLiteral("s1"), QStringLiteral("To Do")}, {QStringLiteral("s2"), QStringLiteral("R&D")}});
    // The selection may hold an id that no option has. It has no menu entry, yet it must survive
    // the next tick.
    picker.setSelection({QStringLiteral("gone")});
    EXPECT_EQ(picker.summary(), QStringLiteral("1 chosen"));
    picker.button()->click();
    // The actions are fetched again after reopening, since the options have changed. Any, the
    // divider and two options make four, so index 3 is the option s2.
    QList<QAction *> items = picker.menu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[3]->text(), QStringLiteral("R&&D")) << "a name shows as it is, not as a shortcut";
    items[3]->trigger();
    // The request carries the complete new selection, with the unknown "gone" kept and "s2" added
    // after it, so a receiver can replace its field without merging.
    EXPECT_EQ(asked.last().first().toStringList(), (QStringList{"gone", "s2"}));
    items[0]->trigger();
    EXPECT_EQ(asked.last().first().toStringList(), QStringList()) << "Any clears even an id the options lack";
    picker.menu()->close();

    ChoiceRow row(QStringLiteral("Board"), QStringLiteral("Find a board or a project"));
    // The current value 42 is not among the choices, which hold only 0, so the button's text must
    // come from the text argument.
    row.show({Choice{0, QStringLiteral("None"), {}, {}}}, 42, QStringLiteral("A board your Jira account cannot read"),
             std::nullopt);
    EXPECT_EQ(row.button()->text(), QStringLiteral("A board your Jira account cannot read"))
        << "the caller's value, although no choice has it";
    EXPECT_EQ(row.button()->accessibleName(), QStringLiteral("Board"));
    EXPECT_EQ(row.button()->accessibleDescription(), QStringLiteral("A board your Jira account cannot read"));
    // With a detail given, the accessible description joins text and detail with a comma, while
    // the accessible name stays the row's label.
    row.show({}, 7, QStringLiteral("Payments"), QStringLiteral("PAY"));
    EXPECT_EQ(row.button()->accessibleDescription(), QStringLiteral("Payments, PAY"));
}

// Fills the fake world before any page exists. Board 7 has a sprint and at least one option of
// every kind; board 8 gets neither. A test may replace the boards or the stored settings, but must
// do so before show().
class WorkSettingsViewTest : public WorkFixture
{
protected:
    WorkSettingsViewTest()
    {
        v1::Board board = FakeTrackerWorld::board(7);
        board.set_project_key("ABC");
        world.boards = {board, FakeTrackerWorld::board(8)};
        world.sprints.insert(7, {FakeTrackerWorld::sprint(70, "active")});
        v1::ListFilterOptionsResponse options;
        v1::TicketUser *ada = options.add_assignees();
        ada->set_account_id("u-ada");
        ada->set_name("Ada Lovelace");
        *options.add_statuses() = FakeTrackerWorld::option("s-todo", "To Do");
        *options.add_statuses() = FakeTrackerWorld::option("s-doing", "In Progress");
        *options.add_types() = FakeTrackerWorld::option("t-bug", "Bug");
        *options.add_priorities() = FakeTrackerWorld::option("p-high", "High");
        *options.add_epics() = FakeTrackerWorld::option("ABC-100", "Search");
        *options.add_quick_filters() = FakeTrackerWorld::option("q-1", "Only bugs");
        options.add_labels("backend");
        world.options.insert(7, options);
        world.tickets = FakeTrackerWorld::ticketsNamed(QStringLiteral("ABC"), 3);
        storeSettings(onBoard(7, -1));
    }

    // Builds the page and returns once its sections are up. A connection that gets no sections
    // would never meet this wait, so such a test has to build the page itself.
    WorkSettingsView &show()
    {
        page = std::make_unique<WorkSettingsView>(work, store, QString::fromLatin1(jiraID));
        page->resize(700, 900);
        page->show();
        // Both conditions are needed: a store that is not loading does not prove that the page has
        // its sections. EXPECT is used because a gtest ASSERT cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(eventually([&] { return !work.loading() && page->showsSections(); }));
        settle();
        return *page;
    }

    // Waits for the store to finish loading, then runs the pending events so that queued widget
    // updates are done before a test reads them.
    void settle()
    {
        EXPECT_TRUE(eventually([&] { return !work.loading(); }));
        QCoreApplication::processEvents();
    }

    // Returns the first descendant of type T inside the named row, or null if the row or such a
    // child is missing. The row widget itself is not searched, so a row that is itself a
    // MultiPicker is cast from row() instead.
    template<class T>
    T *control(const QString &row) const
    {
        QWidget *found = page->row(row);
        return found ? found->findChild<T *>() : nullptr;
    }

    // Empty until show() or a test creates it. As a member of the derived fixture it is destroyed
    // before the WorkFixture base.
    std::unique_ptr<WorkSettingsView> page;
};

// The steps share one page and build on each other: "Only my tickets" stays on while the later
// fields change.
TEST_F(WorkSettingsViewTest, ShowsTheListsRowsAndEachControlWritesItsField)
{
    show();
    EXPECT_EQ(page->pageHeading()->title(), (PageTitle{QStringLiteral("Filters · Jira account-jira-1"), QString()}));
    for (const char *row : {"Site", "Your account", "Board", "Sprint", "Only my tickets", "Assignee",
                            "Include unassigned tickets", "Status", "Show closed tickets", "Type", "Priority", "Label",
                            "Epic", "Quick filters", "Text", "Updated", "Order"})
        EXPECT_NE(page->row(QString::fromLatin1(row)), nullptr) << row;
    EXPECT_EQ(control<RowChooser>(QStringLiteral("Board"))->text(), QStringLiteral("Board 7"));
    EXPECT_EQ(control<RowChooser>(QStringLiteral("Board"))->detail(), QStringLiteral("ABC"));

    control<QCheckBox>(QStringLiteral("Only my tickets"))->click();
    ASSERT_TRUE(eventually([&] { return work.settings().mine; }));
    settle();
    auto *assignees = qobject_cast<MultiPicker *>(page->row(QStringLiteral("Assignee")));
    ASSERT_TRUE(assignees);
    EXPECT_FALSE(assignees->isEnabled());
    EXPECT_FALSE(control<QCheckBox>(QStringLiteral("Include unassigned tickets"))->isEnabled());

    auto *statuses = qobject_cast<MultiPicker *>(page->row(QStringLiteral("Status")));
    // Emitting the signal directly skips the menu. The list sent becomes the whole stored status
    // selection.
    emit statuses->selectionRequested({QStringLiteral("s-doing")});
    ASSERT_TRUE(eventually([&] { return work.settings().statusIDs == QStringList{QStringLiteral("s-doing")}; }));
    settle();
    EXPECT_EQ(statuses->summary(), QStringLiteral("In Progress"));
    EXPECT_FALSE(control<QCheckBox>(QStringLiteral("Show closed tickets"))->isEnabled());
    EXPECT_FALSE(work.settings().showClosed) << "disabling keeps its value";

    auto *epic = control<QComboBox>(QStringLiteral("Epic"));
    // "Any" takes index 0, so the options are shifted by one: index 1 is the first epic, shown as
    // key and name but stored as the key alone.
    EXPECT_EQ(epic->itemText(0), QStringLiteral("Any"));
    EXPECT_EQ(epic->itemText(1), QStringLiteral("ABC-100 · Search"));
    // Qt emits activated only for a user's choice, not when code sets the index, so the test has
    // to emit it by hand.
    emit epic->activated(1);
    ASSERT_TRUE(eventually([&] { return work.settings().epicKey == u"ABC-100"; }));
    settle();
    emit epic->activated(0);
    ASSERT_TRUE(eventually([&] { return work.settings().epicKey.isEmpty(); }));
    settle();

    auto *order = control<QComboBox>(QStringLiteral("Order"));
    // The item is looked up by its text, so the check does not depend on its position in the list;
    // the stored value for it is 6.
    emit order->activated(order->findText(QStringLiteral("Status, reversed")));
    ASSERT_TRUE(eventually([&] { return work.settings().order == 6; }));
    auto *updated = control<QComboBox>(QStringLiteral("Updated"));
    // This second change follows without settling in between. The check on the order box
    // afterwards shows that the first choice was not undone by it.
    emit updated->activated(updated->findText(QStringLiteral("In the last 14 days")));
    ASSERT_TRUE(eventually([&] { return work.settings().updatedWithinDays == 14; }));
    settle();
    EXPECT_EQ(order->currentText(), QStringLiteral("Status, reversed"));
    EXPECT_TRUE(assignees->selection().isEmpty());
    savePicture(page.get(), QStringLiteral("work-settings-page"));
}

TEST_F(WorkSettingsViewTest, TheTextWaitsForReturnAndDoneDropsWhatWasTyped)
{
    WorkSettings stored = onBoard(7, -1);
    stored.text = QStringLiteral("login");
    // Replaces the settings stored by the fixture, and must come before show() because the field
    // takes its text when the page starts.
    storeSettings(stored);
    show();
    QSignalSpy done(page.get(), &WorkSettingsView::doneRequested);
    EXPECT_EQ(page->textField()->text(), QStringLiteral("login")) << "the start copies the stored text";

    page->textField()->setFocus();
    // The keys land after the existing text, so the field now holds "login page" while the store
    // still holds "login".
    QTest::keyClicks(page->textField(), QStringLiteral(" page"));
    QTest::keyClick(page->textField(), Qt::Key_Escape);
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(work.settings().text, QStringLiteral("login")) << "Escape closes without applying";

    // Escape only emitted the signal and left the typed text in the field, so Return now applies
    // "login page". Return itself asks for no closing: the count goes from 1 to 2 only with the
    // Done button.
    QTest::keyClick(page->textField(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return work.settings().text == u"login page"; }));
    page->findChild<StyledButton *>(QStringLiteral("settingsDone"))->click();
    EXPECT_EQ(done.size(), 2);
}

TEST_F(WorkSettingsViewTest, ClearFiltersKeepsBoardSprintAndOrderAndEmptiesTheTextAtOnce)
{
    WorkSettings stored = onBoard(7, 70);
    stored.order = 4;
    storeSettings(stored);
    show();
    EXPECT_FALSE(page->clearButton()->isEnabled()) << "only board, sprint and order differ from the defaults";

    // updateSettings takes a complete settings value, so the change starts from a copy of the
    // current one to carry board, sprint and order along.
    WorkSettings filtered = work.settings();
    filtered.typeIDs = {QStringLiteral("t-bug")};
    filtered.text = QStringLiteral("crash");
    runTask(work.updateSettings(filtered));
    settle();
    // Filling the field by hand makes sure that the check after the click cannot pass on a field
    // that was empty already.
    page->textField()->setText(QStringLiteral("crash"));
    ASSERT_TRUE(page->clearButton()->isEnabled());
    page->clearButton()->click();
    EXPECT_EQ(page->textField()->text(), QString()) << "before the store has applied anything";
    // Clearing reaches the store later than the field, so the kept and emptied fields are compared
    // only once the type filter is gone.
    ASSERT_TRUE(eventually([&] { return work.settings().typeIDs.isEmpty(); }));
    EXPECT_EQ(work.settings().boardID, 7);
    EXPECT_EQ(work.settings().sprintID, 70);
    EXPECT_EQ(work.settings().order, 4);
    EXPECT_EQ(work.settings().text, QString());
}

TEST_F(WorkSettingsViewTest, WithoutABoardOrItsOptionsTheFiltersStayAwayAndErrorsShowBelow)
{
    world.boards = {FakeTrackerWorld::board(8)};
    storeSettings(onBoard(0));
    show();
    EXPECT_EQ(page->row(QStringLiteral("Only my tickets")), nullptr);
    EXPECT_EQ(page->row(QStringLiteral("Sprint")), nullptr) << "board 0 has no sprints";
    EXPECT_EQ(control<RowChooser>(QStringLiteral("Board"))->text(), QStringLiteral("None"));
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::ListFilterOptions).size(), 0)
        << "missing options of no board do not cause a read";

    // Choosing a board sets the stored id, and its options arrive from a separate read. The wait
    // covers both, because the filter rows depend on the options.
    ChoiceButton *boards = qobject_cast<ChoiceRow *>(page->row(QStringLiteral("Board")))->chooser();
    emit boards->selectionChanged(8);
    ASSERT_TRUE(eventually([&] { return work.settings().boardID == 8 && work.options(); }));
    settle();
    EXPECT_NE(page->row(QStringLiteral("Only my tickets")), nullptr);
    EXPECT_EQ(page->row(QStringLiteral("Quick filters")), nullptr) << "board 8 has no quick filters";
    EXPECT_EQ(page->row(QStringLiteral("Sprint")), nullptr) << "nor sprints";

    // The failure is set up only after the page has loaded, so it hits the search that the next
    // click causes.
    server.fail(Rpc::TicketService::SearchTickets,
                ConnectErrorReply{QStringLiteral("unavailable"), QStringLiteral("Jira is not answering."), {}, 503});
    control<QCheckBox>(QStringLiteral("Only my tickets"))->click();
    ASSERT_TRUE(eventually([&] { return work.error().has_value(); }));
    auto *error = page->findChild<QLabel *>(QStringLiteral("settingsError"));
    // isVisibleTo asks whether the label would show within the page, whatever the state of the
    // window around it.
    EXPECT_TRUE(error->isVisibleTo(page.get()));
    EXPECT_EQ(error->text(), *work.error());
    EXPECT_TRUE(control<QCheckBox>(QStringLiteral("Only my tickets"))->isEnabled()) << "the controls stay usable";
}

TEST_F(WorkSettingsViewTest, AnUnlinkedConnectionLeadsToTheWorkConnections)
{
    // The account is connected but not linked, which is enough to withhold the sections and offer
    // the button instead.
    setWorkConnections({ConnectionsTesting::connectionOf(v1::PROVIDER_JIRA, jiraID, v1::CONNECTION_STATE_CONNECTED,
                                                         v1::LINK_STATE_NOT_LINKED)});
    page = std::make_unique<WorkSettingsView>(work, store, QString::fromLatin1(jiraID));
    page->show();
    settle();
    EXPECT_FALSE(page->showsSections());
    auto *open = page->findChild<StyledButton *>(QStringLiteral("openWorkConnections"));
    ASSERT_TRUE(open);
    QSignalSpy asked(page.get(), &WorkSettingsView::workConnectionsRequested);
    // The page only emits a request here; opening the connections is left to whoever listens.
    open->click();
    EXPECT_EQ(asked.size(), 1);

    // Building a page for another id leaves the store's connection alone, so the title still names
    // the first account. Only setConnectionID switches it, and an id without a connection leaves
    // the bare "Filters".
    WorkSettingsView missing(work, store, QStringLiteral("gone"));
    EXPECT_EQ(WorkSettingsView::titleOf(work), QStringLiteral("Filters · Jira account-jira-1"));
    work.setConnectionID(QStringLiteral("gone"));
    EXPECT_EQ(missing.pageHeading()->title()->title, QStringLiteral("Filters"));
    EXPECT_FALSE(missing.showsSections());
}
