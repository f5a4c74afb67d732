// Loading a Jira list: the page cache, its age, the revalidation pass and the generations that keep
// late answers out.
#include "WorkFixture.h"

#include "support/Eventually.h"

namespace v1 = mirelo::v1;
using namespace ConnectionsTesting;

namespace {

// Collects the reload flags in the order the requests were logged, so one comparison checks both
// how many calls were made and which of them asked for a reload. An empty list means no call, and
// {false, true} means an ordinary call followed by a reload.
template<class Request>
QList<bool> reloadsOf(const QList<Request> &requests)
{
    QList<bool> reloads;
    for (const Request &request : requests)
        reloads.append(request.reload());
    return reloads;
}

} // namespace

class WorkListTest : public WorkFixture
{
protected:
    WorkListTest()
    {
        world.boards = {FakeTrackerWorld::board(7)};
        world.tickets = FakeTrackerWorld::ticketsNamed(QStringLiteral("ABC"), 3);
        storeSettings(onBoard(7));
        work.setConnectionID(QString::fromLatin1(jiraID));
    }
};

TEST_F(WorkListTest, NoConnectionOrNoAccountOpensNoListAndSendsNothing)
{
    work.setConnectionID(std::nullopt);
    load();
    EXPECT_FALSE(work.owner());
    EXPECT_EQ(work.settings(), WorkSettings());

    work.setConnectionID(QString::fromLatin1(jiraID));
    account.setState(AccountStore::SignedOut{});
    load();
    EXPECT_FALSE(work.owner());
    EXPECT_TRUE(work.tickets().empty());
    EXPECT_TRUE(server.requestsTo(Rpc::TicketService::ListBoards).isEmpty());
    EXPECT_TRUE(server.requestsTo(Rpc::TicketService::SearchTickets).isEmpty());
}

TEST_F(WorkListTest, LoadsBoardsSprintsOptionsAndTheFirstPageUnderTheStoredSettings)
{
    load();
    EXPECT_TRUE(work.isCurrent());
    EXPECT_EQ(work.settings(), onBoard(7));
    ASSERT_EQ(work.tickets().size(), 3u);
    EXPECT_EQ(work.tickets()[0].key(), "ABC-1");
    EXPECT_FALSE(work.loading());
    EXPECT_TRUE(work.pages().contains(QStringLiteral("ada@example.com|ws-1|jira-1")));
    const auto searches = server.requestsTo(Rpc::TicketService::SearchTickets);
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches[0].filter().board_id(), 7);
    EXPECT_EQ(searches[0].connection_id(), jiraID);
}

// A list shown again comes from its page while the server's copy is under a minute old, and is
// shown from the page and read afresh once it is a minute old.
TEST_F(WorkListTest, RestoredPageIsReadAgainOnlyFromSixtySeconds)
{
    struct Case
    {
        qint64 age;
        // Flags expected from each of the four calls when the list is shown again: {} for a page
        // used as it is, {true} for one pass with reload.
        QList<bool> laterReloads;
    };
    for (const Case &c : {Case{59, {}}, Case{60, {true}}}) {
        SCOPED_TRACE(c.age);
        // A new store per case starts without the pages of the case before. The server's request
        // log runs on through the loop, which is why the checks compare against counts taken on
        // the way.
        WorkStore fresh(account, store, defaults);
        fresh.setConnectionID(QString::fromLatin1(jiraID));
        const qsizetype before = server.requestsTo(Rpc::TicketService::ListBoards).size();
        // Marks the server's copy as read just now, so the first load isn't followed by a reload
        // pass that would upset the count of 1 expected below.
        world.readAt = clock;
        runTask(fresh.load(false));
        // Another list, then this one again.
        fresh.setConnectionID(QStringLiteral("elsewhere"));
        runTask(fresh.load(false));
        advance(c.age);
        fresh.setConnectionID(QString::fromLatin1(jiraID));
        // Counted after the detour, so the requests from this index on belong to the last load
        // alone.
        const qsizetype shown = server.requestsTo(Rpc::TicketService::ListBoards).size();
        const qsizetype searched = server.requestsTo(Rpc::TicketService::SearchTickets).size();
        runTask(fresh.load(false));

        EXPECT_EQ(fresh.tickets().size(), 3u);
        EXPECT_EQ(shown - before, 1);
        EXPECT_EQ(reloadsOf(server.requestsTo(Rpc::TicketService::ListBoards).mid(shown)), c.laterReloads);
        // The ListBoards count serves as the index here and in the next check, which works only
        // while boards, sprints and options are requested equally often. Searches have an index of
        // their own.
        EXPECT_EQ(reloadsOf(server.requestsTo(Rpc::TicketService::ListSprints).mid(shown)), c.laterReloads);
        EXPECT_EQ(reloadsOf(server.requestsTo(Rpc::TicketService::ListFilterOptions).mid(shown)), c.laterReloads);
        EXPECT_EQ(reloadsOf(server.requestsTo(Rpc::TicketService::SearchTickets).mid(searched)), c.laterReloads);
    }
}

TEST_F(WorkListTest, PageMadeWithOtherSettingsIsNotRestored)
{
    load();
    work.setConnectionID(QStringLiteral("elsewhere"));
    load();
    // Changes the stored settings while another list is shown, so the page cached under onBoard(7)
    // no longer matches when the connection comes back. The single false flag below means an
    // ordinary load, not a restored page followed by a reload.
    storeSettings(onBoard(7, 12));
    work.setConnectionID(QString::fromLatin1(jiraID));
    const qsizetype before = server.requestsTo(Rpc::TicketService::ListBoards).size();
    load();
    EXPECT_EQ(reloadsOf(server.requestsTo(Rpc::TicketService::ListBoards).mid(before)), QList<bool>{false});
}

// A pass whose oldest server read is a minute old is followed by exactly one pass with reload; a
// younger read, or a forced pass, by none.
TEST_F(WorkListTest, OldServerCopyIsRevalidatedOnce)
{
    struct Case
    {
        qint64 readAgo;
        bool force;
        QList<bool> reloads;
    };
    // At 59 seconds the first answer stands; at 60 the ordinary pass is followed by a reload,
    // giving {false, true}. A third entry would mean that the reload pass had started another. The
    // forced case is far older and still expects only {true}, because its one pass already asked
    // for a reload.
    for (const Case &c : {Case{59, false, {false}}, Case{60, false, {false, true}}, Case{600, true, {true}}}) {
        SCOPED_TRACE(c.readAgo);
        const qsizetype before = server.requestsTo(Rpc::TicketService::ListBoards).size();
        WorkStore fresh(account, store, defaults);
        fresh.setConnectionID(QString::fromLatin1(jiraID));
        world.readAt = clock.addSecs(-c.readAgo);
        runTask(fresh.load(c.force));
        EXPECT_EQ(reloadsOf(server.requestsTo(Rpc::TicketService::ListBoards).mid(before)), c.reloads);
    }
}

TEST_F(WorkListTest, AnswersWithoutReadTimeNeverRevalidate)
{
    world.readAt.reset();
    // An hour goes by, so if a missing read time were taken for an old one, a second ListBoards
    // call would show it.
    advance(3600);
    load();
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::ListBoards).size(), 1);
}

TEST_F(WorkListTest, AnswerOfAnOlderSearchLeavesLoadingToTheNewest)
{
    load();
    world.tickets = FakeTrackerWorld::ticketsNamed(QStringLiteral("NEW"), 2);
    world.holdSearches = 2;
    // One at a time, so that the first held answer is the older search's.
    auto older = work.refresh(true, false);
    ASSERT_TRUE(eventually([this] { return world.held.size() == 1 && world.held[0]->waiting(); }));
    auto newer = work.refresh(true, false);
    ASSERT_TRUE(eventually([this] { return world.held.size() == 2 && world.held[1]->waiting(); }));

    // The older search finishes its task, but a newer one has started since. Its answer must
    // neither replace the tickets nor clear the loading flag, which now belongs to the newer
    // search.
    world.held[0]->release();
    runTask(std::move(older));
    EXPECT_TRUE(work.loading());
    EXPECT_EQ(work.tickets()[0].key(), "ABC-1");

    world.held[1]->release();
    runTask(std::move(newer));
    EXPECT_FALSE(work.loading());
    EXPECT_EQ(work.tickets()[0].key(), "NEW-1");
}

TEST_F(WorkListTest, BoardsWithoutTheChosenBoardEmptyTheBoardsLists)
{
    // The settings still name board 7. The load has to come to an end all the same, with the
    // boards loaded and the loading flag off.
    world.boards = {FakeTrackerWorld::board(8)};
    load();
    EXPECT_TRUE(work.boardsLoaded());
    EXPECT_TRUE(work.tickets().empty());
    EXPECT_TRUE(work.sprints().empty());
    EXPECT_FALSE(work.options());
    EXPECT_FALSE(work.loading());
}

TEST_F(WorkListTest, BoardOrSprintThatSelectsNothingSendsNoSearch)
{
    struct Case
    {
        const char *name;
        WorkSettings settings;
        std::vector<v1::Sprint> sprints;
        qsizetype sprintCalls;
        qsizetype searches;
        // Sprint ID expected in the search filter. No value means that no search is expected and
        // the list stays empty, while 0 is a real expectation: the ID sent for a board that has no
        // sprints.
        std::optional<qint64> sprintSearched;
    };
    // A sprint setting of -1 asks for the active sprint. With sprints 3 (future) and 4 (active)
    // the search carries 4; with only sprint 3 nothing is active and no search is sent; with no
    // sprints at all the search goes out with 0.
    const Case cases[] = {
        {"no board", onBoard(0), {}, 0, 0, {}},
        {"no active sprint", onBoard(7, -1), {FakeTrackerWorld::sprint(3, "future")}, 1, 0, {}},
        {"board without sprints", onBoard(7, -1), {}, 1, 1, 0},
        {"active sprint", onBoard(7, -1), {FakeTrackerWorld::sprint(3, "future"), FakeTrackerWorld::sprint(4, "active")}, 1, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Board 0 is listed too, so the "no board" case can't pass merely because its board is
        // missing from the answer.
        world.boards = {FakeTrackerWorld::board(0), FakeTrackerWorld::board(7)};
        world.sprints[7] = c.sprints;
        storeSettings(c.settings);
        const qsizetype sprintCalls = server.requestsTo(Rpc::TicketService::ListSprints).size();
        const qsizetype searches = server.requestsTo(Rpc::TicketService::SearchTickets).size();
        WorkStore fresh(account, store, defaults);
        fresh.setConnectionID(QString::fromLatin1(jiraID));
        runTask(fresh.load(false));
        EXPECT_EQ(server.requestsTo(Rpc::TicketService::ListSprints).size() - sprintCalls, c.sprintCalls);
        const auto sent = server.requestsTo(Rpc::TicketService::SearchTickets).mid(searches);
        ASSERT_EQ(sent.size(), c.searches);
        // Tests whether a value is present, not whether it is nonzero, so the expected 0 is
        // compared as well.
        if (c.sprintSearched)
            EXPECT_EQ(sent[0].filter().sprint_id(), *c.sprintSearched);
        else
            EXPECT_TRUE(fresh.tickets().empty());
    }
}

TEST_F(WorkListTest, OnlyTheFirstJiraConnectionReadsTheOlderWorkspaceSettings)
{
    setWorkConnections({connectionOf(v1::PROVIDER_JIRA, jiraID), connectionOf(v1::PROVIDER_JIRA, "jira-2")});
    // The constructor stored settings for jira-1 under this key. They have to go, or they could
    // hide the workspace-wide entry written next.
    defaults.remove(QStringLiteral("work.ws-1.jira-1"));
    defaults.setValue(QStringLiteral("work.ws-1"), *onBoard(9).toJson());

    // Opening jira-2 first shows that the order of the connection list decides which one gets the
    // older entry, not the order of opening.
    work.setConnectionID(QStringLiteral("jira-2"));
    load();
    EXPECT_EQ(work.settings(), WorkSettings());
    work.setConnectionID(QString::fromLatin1(jiraID));
    load();
    EXPECT_EQ(work.settings(), onBoard(9));
}

TEST_F(WorkListTest, PreloadFillsThePageCacheOnceAndTheListOpensFromIt)
{
    setWorkConnections({connectionOf(v1::PROVIDER_JIRA, jiraID), connectionOf(v1::PROVIDER_JIRA, "jira-2")});
    storeSettings(onBoard(7), "jira-2");
    const QString key = QStringLiteral("ada@example.com|ws-1|jira-2");
    work.preload(QStringLiteral("jira-2"));
    EXPECT_TRUE(work.preloaded().contains(key));
    ASSERT_TRUE(eventually([&] { return !work.isPreloading(key); }));
    EXPECT_TRUE(work.pages().contains(key));
    const qsizetype boards = server.requestsTo(Rpc::TicketService::ListBoards).size();
    // A second call for a key already preloaded starts nothing, so no preload is running right
    // after it.
    work.preload(QStringLiteral("jira-2"));
    EXPECT_FALSE(work.isPreloading(key));

    work.setConnectionID(QStringLiteral("jira-2"));
    load();
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::ListBoards).size(), boards);
    EXPECT_EQ(work.tickets().size(), 3u);
}

TEST_F(WorkListTest, WorkspaceChangeCancelsAPreloadAndKeepsItsPageOut)
{
    setWorkConnections({connectionOf(v1::PROVIDER_JIRA, jiraID), connectionOf(v1::PROVIDER_JIRA, "jira-2")});
    storeSettings(onBoard(7), "jira-2");
    world.holdSearches = 1;
    const QString key = QStringLiteral("ada@example.com|ws-1|jira-2");
    work.preload(QStringLiteral("jira-2"));
    ASSERT_TRUE(eventually([this] { return world.held.size() == 1 && world.held[0]->waiting(); }));

    switchToWorkspace("ws-2");
    // Has to drop the running preload and the record of preloaded keys at once, while the
    // preload's search is still held. The answer released afterwards then finds no place in the
    // page cache.
    work.checkCacheOwner();
    EXPECT_FALSE(work.isPreloading(key));
    EXPECT_TRUE(work.preloaded().isEmpty());
    world.held[0]->release();
    // A whole list load in the new workspace turns the loop past the preload's end.
    load();
    EXPECT_FALSE(work.pages().contains(key));
}

TEST_F(WorkListTest, PageOfTheListLeftBehindNeitherFillsNorEndsTheNewOne)
{
    setWorkConnections({connectionOf(v1::PROVIDER_JIRA, jiraID), connectionOf(v1::PROVIDER_JIRA, "jira-2")});
    storeSettings(onBoard(7), "jira-2");
    world.holdSearches = 2;
    auto first = work.load(false);
    ASSERT_TRUE(eventually([this] { return world.held.size() == 1 && world.held[0]->waiting(); }));

    work.setConnectionID(QStringLiteral("jira-2"));
    auto second = work.load(false);
    ASSERT_TRUE(eventually([this] { return world.held.size() == 2 && world.held[1]->waiting(); }));
    // The answer for jira-1 arrives after the switch to jira-2. Its task runs to the end, yet the
    // new list stays empty and loading, since only its own search may fill it or end it.
    world.held[0]->release();
    runTask(std::move(first));
    EXPECT_TRUE(work.loading());
    EXPECT_TRUE(work.tickets().empty());

    world.held[1]->release();
    runTask(std::move(second));
    EXPECT_FALSE(work.loading());
    EXPECT_EQ(work.tickets().size(), 3u);
    EXPECT_EQ(*work.owner(), QStringLiteral("ada@example.com|ws-1|jira-2"));
}
