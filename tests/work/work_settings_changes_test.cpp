// Changing a list's settings: what is stored, what is reset with a new board, and what is loaded.
#include "WorkFixture.h"

namespace v1 = mirelo::v1;

class WorkSettingsChangesTest : public WorkFixture
{
protected:
    // Five tickets at two per page make pages of 2, 2 and 1. The load finishes before a test body
    // runs, so the server's log already holds one pass and tests have to count from there.
    WorkSettingsChangesTest()
    {
        world.boards = {FakeTrackerWorld::board(7), FakeTrackerWorld::board(8)};
        world.tickets = FakeTrackerWorld::ticketsNamed(QStringLiteral("ABC"), 5);
        world.pageSize = 2;
        storeSettings(onBoard(7));
        work.setConnectionID(QString::fromLatin1(jiraID));
        load();
    }

    // Reads the settings back from storage rather than from work, so tests can tell a written
    // change from one held only in memory. Gives no value when the key is absent.
    std::optional<WorkSettings> stored() const
    {
        const QVariant data = defaults.value(QStringLiteral("work.ws-1.jira-1"));
        return data.isValid() ? WorkSettings::fromJson(data.toByteArray()) : std::nullopt;
    }
};

TEST_F(WorkSettingsChangesTest, AnotherBoardResetsTheOldBoardsFiltersAndKeepsTheRest)
{
    WorkSettings wanted = work.settings();
    wanted.boardID = 8;
    wanted.sprintID = 44;
    wanted.statusIDs = {QStringLiteral("s1")};
    wanted.typeIDs = {QStringLiteral("t1")};
    wanted.assigneeIDs = {QStringLiteral("a1")};
    wanted.quickFilterIDs = {QStringLiteral("q1")};
    wanted.epicKey = QStringLiteral("E-1");
    wanted.priorityIDs = {QStringLiteral("p1")};
    wanted.labels = {QStringLiteral("ui")};
    wanted.text = QStringLiteral("Work");
    wanted.updatedWithinDays = 3;
    wanted.order = 4;
    runTask(work.updateSettings(wanted));

    // Sprint, statuses, types, assignees, quick filters and epic are reset although they arrive
    // together with board 8; sprint 44 becomes -1. Priorities, labels, text, updatedWithinDays and
    // order carry over.
    WorkSettings want = wanted;
    want.sprintID = -1;
    want.statusIDs.clear();
    want.typeIDs.clear();
    want.assigneeIDs.clear();
    want.quickFilterIDs.clear();
    want.epicKey.clear();
    EXPECT_EQ(work.settings(), want);
    EXPECT_EQ(stored(), want);
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::ListSprints).last().board_id(), 8);
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).last().filter().board_id(), 8);
}

TEST_F(WorkSettingsChangesTest, EqualSettingsOrNoWorkspaceChangeNothing)
{
    const qsizetype searches = server.requestsTo(Rpc::TicketService::SearchTickets).size();
    // With the stored value gone, a write would bring it back, so its absence afterwards shows
    // that equal settings aren't saved.
    defaults.remove(QStringLiteral("work.ws-1.jira-1"));
    runTask(work.updateSettings(work.settings()));
    EXPECT_FALSE(stored());

    // Signed in, but without a workspace to store settings for. The list falls back to default
    // settings, and the change below is neither applied, stored nor searched for.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), std::nullopt, std::nullopt}});
    load();
    WorkSettings wanted = work.settings();
    wanted.text = QStringLiteral("x");
    runTask(work.updateSettings(wanted));
    EXPECT_EQ(work.settings(), WorkSettings());
    EXPECT_FALSE(stored());
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).size(), searches);
}

TEST_F(WorkSettingsChangesTest, SettingsThatCannotBeWrittenKeepTheStoredOnes)
{
    WorkSettings wanted = work.settings();
    // 0xD800 is the first half of a surrogate pair without its second half, which has no valid
    // UTF-8 form. The change still takes effect in memory, but the earlier stored settings stay.
    wanted.text = QString(QChar(0xD800));
    runTask(work.updateSettings(wanted));
    EXPECT_EQ(work.settings(), wanted);
    EXPECT_EQ(stored(), onBoard(7));
}

TEST_F(WorkSettingsChangesTest, SameBoardSearchesAgainAndRevalidatesAnOldAnswer)
{
    // Set after the constructor's load, so only the answers to this change are 120 seconds old,
    // past the 60 second limit. That is why one change leads to two searches.
    world.readAt = clock.addSecs(-120);
    WorkSettings wanted = work.settings();
    wanted.text = QStringLiteral("Work on ABC-1");
    const qsizetype before = server.requestsTo(Rpc::TicketService::SearchTickets).size();
    runTask(work.updateSettings(wanted));
    const auto searches = server.requestsTo(Rpc::TicketService::SearchTickets).mid(before);
    ASSERT_EQ(searches.size(), 2);
    EXPECT_FALSE(searches[0].reload());
    EXPECT_TRUE(searches[1].reload());
    EXPECT_EQ(searches[1].filter().text(), "Work on ABC-1");
    // The one ListSprints call is the constructor's: neither pass reads the sprints again while
    // the board stays the same.
    EXPECT_TRUE(server.requestsTo(Rpc::TicketService::ListSprints).size() == 1);
}

TEST_F(WorkSettingsChangesTest, NextPageAddsToTheListAndEndsWithTheLastPage)
{
    ASSERT_EQ(work.tickets().size(), 2u);
    // The list grows from 2 to 4 to 5 tickets. The last page leaves nextPage() empty, and a
    // further call then returns without a request.
    runTask(work.loadNextPage());
    runTask(work.loadNextPage());
    EXPECT_EQ(work.tickets().size(), 5u);
    EXPECT_TRUE(work.nextPage().isEmpty());
    const qsizetype searches = server.requestsTo(Rpc::TicketService::SearchTickets).size();
    runTask(work.loadNextPage());
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).size(), searches);
}

TEST_F(WorkSettingsChangesTest, NextPageThatRepeatsTicketsListsEachOnceWhereTheNewestPageHasIt)
{
    // The tracker moved ABC-2 while the user read the first page.
    world.tickets = {FakeTrackerWorld::ticket(QStringLiteral("ABC-1")), FakeTrackerWorld::ticket(QStringLiteral("ABC-3")),
                     FakeTrackerWorld::ticket(QStringLiteral("ABC-2")), FakeTrackerWorld::ticket(QStringLiteral("ABC-4"))};
    // The next page starts after two tickets, so it now holds ABC-2 and ABC-4. ABC-2 was already
    // on the first page and must be listed once, giving ABC-1, ABC-2, ABC-4.
    runTask(work.loadNextPage());
    QStringList keys;
    for (const v1::Ticket &ticket : work.tickets())
        keys.append(QString::fromStdString(ticket.key()));
    EXPECT_EQ(keys, (QStringList{QStringLiteral("ABC-1"), QStringLiteral("ABC-2"), QStringLiteral("ABC-4")}));
}

TEST_F(WorkSettingsChangesTest, ClosedTicketsAreHeldBackOnlyWhileNoStatusIsChosen)
{
    EXPECT_FALSE(work.hidesClosedTickets());
    // A closed status has to be among the board's options before anything can be held back, so the
    // list is loaded again after adding it. The search then excludes "done", the status given to
    // ABC-1, and ABC-2 leads the list.
    world.options[7].mutable_statuses()->Add(FakeTrackerWorld::option("done", "Done", v1::STATUS_CLASS_CLOSED));
    world.statusIDs[QStringLiteral("ABC-1")] = QStringLiteral("done");
    load(true);
    EXPECT_TRUE(work.hidesClosedTickets());
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).last().filter().excluded_status_ids(0), "done");
    EXPECT_EQ(work.tickets()[0].key(), "ABC-2");

    WorkSettings wanted = work.settings();
    wanted.showClosed = true;
    runTask(work.updateSettings(wanted));
    EXPECT_FALSE(work.hidesClosedTickets());
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).last().filter().excluded_status_ids_size(), 0);
}
