// Reading single tickets through the caches, moving them, commenting, and reading whole lists.
#include "WorkFixture.h"

#include "support/ServerErrors.h"

#include <QSignalSpy>

namespace v1 = mirelo::v1;

// Seeds one ticket, ABC-1, with its details and a single possible move, ID 21. Tests tell cached
// answers from fresh ones by counting the requests that reached the fake server.
class WorkTicketsTest : public WorkFixture
{
protected:
    WorkTicketsTest()
    {
        v1::TicketDetails details;
        details.mutable_ticket()->set_key("ABC-1");
        details.set_description_html("<p>Fix it</p>");
        world.details[QStringLiteral("ABC-1")] = details;
        v1::TicketTransition start;
        start.set_id("21");
        start.set_name("Start work");
        start.set_to_status("In Progress");
        start.set_to_status_category("In Progress");
        world.transitions[QStringLiteral("ABC-1")] = {start};
        // The move is described twice: above as an offered transition, here as the status the
        // ticket ends up with.
        world.transitionTargets[QStringLiteral("21")] = QStringLiteral("In Progress");
        world.tickets = {FakeTrackerWorld::ticket(QStringLiteral("ABC-1"))};
    }

    // Without refresh a cached answer will do. With refresh set, the server is asked even when the
    // details are cached.
    std::expected<v1::TicketDetails, WorkError> read(bool refresh = false)
    {
        return runTask(work.ticket(QStringLiteral("ABC-1"), QString::fromLatin1(jiraID), refresh));
    }

    // An unchanged count after a read means that the cache answered it.
    qsizetype reads() const { return server.requestsTo(Rpc::TicketService::GetTicket).size(); }
};

// The expected count goes 1 for the first two reads, 2 after the forced one, 3 after the move and
// 4 after the comment.
TEST_F(WorkTicketsTest, DetailsComeFromTheCacheUntilAMoveOrACommentDropsThem)
{
    ASSERT_TRUE(read());
    EXPECT_EQ(read()->description_html(), "<p>Fix it</p>");
    EXPECT_EQ(reads(), 1);
    EXPECT_TRUE(read(true));
    EXPECT_EQ(reads(), 2);

    const auto moved = runTask(work.transition(QStringLiteral("ABC-1"), QStringLiteral("21"), QString::fromLatin1(jiraID)));
    // Two layers are checked: the expected says that the call succeeded, the optional inside that
    // it returned a ticket.
    ASSERT_TRUE(moved && *moved);
    EXPECT_EQ((*moved)->status(), "In Progress");
    // A plain read, yet it reaches the server, because the move changed the ticket and its cached
    // details were dropped.
    EXPECT_TRUE(read());
    EXPECT_EQ(reads(), 3);

    const auto comment = runTask(work.addComment(QStringLiteral("ABC-1"), QStringLiteral("Done here."), QString::fromLatin1(jiraID)));
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment->body_html(), "<p>Done here.</p>");
    EXPECT_EQ(world.comments.size(), 1);
    EXPECT_TRUE(read());
    EXPECT_EQ(reads(), 4);
}

TEST_F(WorkTicketsTest, FailedMoveKeepsTheCachedDetails)
{
    ASSERT_TRUE(read());
    // 99 is not among the moves seeded for the ticket, so the server refuses it.
    const auto moved = runTask(work.transition(QStringLiteral("ABC-1"), QStringLiteral("99"), QString::fromLatin1(jiraID)));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message, QStringLiteral("The ticket cannot make that move."));
    EXPECT_TRUE(read());
    // Nothing changed on the ticket, so the details from the first read are still valid and no
    // second request is sent.
    EXPECT_EQ(reads(), 1);
}

TEST_F(WorkTicketsTest, AnswerForAnAccountThatChangedMeanwhileIsDropped)
{
    v1::TicketDetails details = world.details.value(QStringLiteral("ABC-1"));
    // The workspace switches inside the handler, after the request was sent and before its answer
    // is back. That puts the answer in the hands of a different owner than the one who asked.
    server.handle(Rpc::TicketService::GetTicket, [this, details](const v1::GetTicketRequest &) {
        switchToWorkspace("ws-2");
        v1::GetTicketResponse answer;
        *answer.mutable_ticket() = details;
        return std::expected<v1::GetTicketResponse, ConnectErrorReply>(answer);
    });
    const auto answer = read();
    ASSERT_FALSE(answer);
    // The read ends as cancelled although the server answered well, and nothing may enter the
    // cache, or the new workspace would show the old one's ticket.
    EXPECT_EQ(answer.error().kind, WorkError::Kind::cancelled);
    EXPECT_TRUE(work.details().isEmpty());
}

TEST_F(WorkTicketsTest, TransitionsListDestinationsAndLookupsFindOneTicketOrNone)
{
    const auto options = runTask(work.transitions(QStringLiteral("ABC-1"), QString::fromLatin1(jiraID)));
    ASSERT_TRUE(options);
    // The option is named after the destination, "In Progress", and not after the transition,
    // "Start work".
    EXPECT_EQ(*options, (std::vector<StatusOption>{{QStringLiteral("21"), QStringLiteral("In Progress"),
                                                    QStringLiteral("In Progress"), false}}));

    world.findable[QString::fromLatin1(jiraID)] = {FakeTrackerWorld::ticket(QStringLiteral("ABC-1"))};
    const auto found = runTask(work.findTickets(QStringLiteral("ABC-1"), QString::fromLatin1(jiraID)));
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->key(), "ABC-1");
    const auto missing = runTask(work.findTickets(QStringLiteral("ABC-404"), QString::fromLatin1(jiraID)));
    // A key that is not found is a successful answer holding no ticket, not an error.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

// The call takes no connection ID, so the key alone identifies the cached answer. The second call
// must return the same count of 2 without another request.
TEST_F(WorkTicketsTest, RepositoriesAreCachedByKeyAcrossConnections)
{
    v1::ListTicketRepositoriesResponse repositories;
    repositories.set_unchecked(2);
    server.respond(Rpc::TicketService::ListTicketRepositories, repositories);
    ASSERT_TRUE(runTask(work.repositories(QStringLiteral("ABC-1"), false)));
    const auto again = runTask(work.repositories(QStringLiteral("ABC-1"), false));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->unchecked(), 2);
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::ListTicketRepositories).size(), 1);
}

// Ten tickets to a page and 200 in all make exactly 20 pages, so a limit of 20 is just enough.
class WholeListTest : public WorkFixture
{
protected:
    WholeListTest()
    {
        world.pageSize = 10;
        world.tickets = FakeTrackerWorld::ticketsNamed(QStringLiteral("ABC"), 200);
    }

    // The limit counts pages, not tickets.
    std::expected<std::vector<v1::Ticket>, WorkError> all(WorkSettings settings, qint64 limit)
    {
        return runTask(work.allTickets(settings, QString::fromLatin1(jiraID), limit));
    }
};

TEST_F(WholeListTest, ReadsUpToTheLimitAndNamesTheCountBeyondIt)
{
    WorkSettings settings = onBoard(7);
    settings.showClosed = true;
    const auto twenty = all(settings, 20);
    ASSERT_TRUE(twenty);
    EXPECT_EQ(twenty->size(), 200u);
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).size(), 20);

    // One more ticket needs a 21st page. The read stops after 20 pages and fails with 20 x 10 =
    // 200 in its message. The request total grows from 20 to 40, so page 21 was not asked for.
    world.tickets = FakeTrackerWorld::ticketsNamed(QStringLiteral("ABC"), 201);
    const auto tooLong = all(settings, 20);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error(), WorkError::listTooLong(200));
    EXPECT_EQ(tooLong.error().message(),
              QStringLiteral("The list holds more than 200 tickets. Make an automation from a list with more filters."));
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).size(), 40);
}

TEST_F(WholeListTest, NoPagesAllowedSendsNoSearch)
{
    // With zero or a negative number of pages the list is refused before any search, and the count
    // in the error is 0.
    for (const qint64 limit : {0, -1}) {
        SCOPED_TRACE(limit);
        const auto none = all(onBoard(7), limit);
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), WorkError::listTooLong(0));
    }
    EXPECT_TRUE(server.requestsTo(Rpc::TicketService::SearchTickets).isEmpty());
}

TEST_F(WholeListTest, ActiveSprintAndClosedStatusesAreAskedOnlyWhenNeeded)
{
    world.options[7].mutable_statuses()->Add(FakeTrackerWorld::option("done", "Done", v1::STATUS_CLASS_CLOSED));
    world.sprints[7] = {FakeTrackerWorld::sprint(3, "closed"), FakeTrackerWorld::sprint(4, "active")};
    // Sprint -1 stands for the active sprint, so the board's sprints are looked up and 4 is chosen
    // over the closed 3. No statuses are chosen and closed tickets are not wanted, so the closed
    // status "done" goes out as excluded.
    ASSERT_TRUE(all(onBoard(7, -1), 20));
    const v1::SearchTicketsRequest first = server.requestsTo(Rpc::TicketService::SearchTickets).first();
    EXPECT_EQ(first.filter().sprint_id(), 4);
    EXPECT_EQ(first.filter().excluded_status_ids(0), "done");
    EXPECT_TRUE(first.reload());

    // A concrete sprint and a chosen status leave nothing to resolve, so neither list may be
    // requested again.
    WorkSettings chosen = onBoard(7, 4);
    chosen.statusIDs = {QStringLiteral("s1")};
    const qsizetype sprints = server.requestsTo(Rpc::TicketService::ListSprints).size();
    const qsizetype options = server.requestsTo(Rpc::TicketService::ListFilterOptions).size();
    ASSERT_TRUE(all(chosen, 20));
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::ListSprints).size(), sprints);
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::ListFilterOptions).size(), options);

    // Now no sprint is active. The result is an empty list and not an error, and no search is
    // sent, since one without a sprint would ask for something else.
    world.sprints[7] = {FakeTrackerWorld::sprint(3, "closed")};
    const qsizetype searches = server.requestsTo(Rpc::TicketService::SearchTickets).size();
    const auto noSprint = all(onBoard(7, -1), 20);
    ASSERT_TRUE(noSprint);
    EXPECT_TRUE(noSprint->empty());
    EXPECT_EQ(server.requestsTo(Rpc::TicketService::SearchTickets).size(), searches);
}

TEST_F(WorkTicketsTest, ReplacingARowStoresThePageOnlyWhenTheTicketIsListed)
{
    storeSettings(onBoard(7));
    world.boards = {FakeTrackerWorld::board(7)};
    work.setConnectionID(QString::fromLatin1(jiraID));
    load();
    // Created after load, so the signals of loading are not counted.
    QSignalSpy pages(&work, &WorkStore::pagesChanged);

    work.replaceTicket(FakeTrackerWorld::ticket(QStringLiteral("ABC-404"), {}, QStringLiteral("Done")));
    // A ticket that is not listed changes no page and sends no signal.
    EXPECT_EQ(pages.size(), 0);
    work.replaceTicket(FakeTrackerWorld::ticket(QStringLiteral("ABC-1"), {}, QStringLiteral("Done")));
    EXPECT_EQ(work.tickets()[0].status(), "Done");
    EXPECT_EQ(pages.size(), 1);
    // The visible list and the stored page must both get the new row. Pages are stored under
    // account, workspace and connection.
    EXPECT_EQ(work.pages().value(QStringLiteral("ada@example.com|ws-1|jira-1")).tickets[0].status(), "Done");
}
