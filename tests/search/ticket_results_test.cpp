// The Tickets scope: found tickets, tickets that an agent works, pinned tickets, the work list and the
// work connections, each ticket once; and the lookup of a typed key on the linked Jira connections.
#include "SearchSourcesFixture.h"

#include "agents/sessions/AgentSession.h"
#include "support/Eventually.h"
#include "tickets/TicketSession.h"

#include <QSignalSpy>

namespace {

namespace v1 = mirelo::v1;
using ConnectionsTesting::connectionOf;

// The identifier and the key get the same text, so a test can name a pinned ticket by its key
// alone.
WorkPin pinOf(v1::Provider provider, const char *connection, const char *key, const char *title, const char *status)
{
    WorkPin pin;
    pin.provider = provider;
    pin.connection = QString::fromLatin1(connection);
    pin.identifier = QString::fromLatin1(key);
    pin.key = QString::fromLatin1(key);
    pin.title = QString::fromLatin1(title);
    pin.status = QString::fromLatin1(status);
    return pin;
}

} // namespace

class TicketResults : public SearchSourcesFixture
{
protected:
    // Each call makes a separate session, even for a key that already has one, so two calls give
    // two agents on the same ticket. The session counts as running until its runner is finished.
    TicketSession *startTicketSession(const char *key, AgentKind kind)
    {
        auto *session = new TicketSession(TicketRef{QString::fromLatin1(jiraID), QString::fromLatin1(key)}, kind, {});
        tabs.registerTicketSession(session);
        session->setRunner(new AgentSession(kind, QByteArray("/work/tickets/") + key));
        return session;
    }

    // Types the query and lets its rest pass; true once the lookup has finished.
    // The current work list of the Jira connection, holding `tickets`.
    void loadWorkList(std::vector<v1::Ticket> tickets)
    {
        // The fake tracker and the stored settings are filled first, because load() reads from
        // them; the connection has to be the current one by then too.
        world.boards = {FakeTrackerWorld::board(7)};
        world.tickets = std::move(tickets);
        storeSettings(onBoard(7));
        work.setConnectionID(QString::fromLatin1(jiraID));
        load();
    }

    bool lookUp(const QString &query)
    {
        // The spy has to exist before the query is set, or a signal sent while the wait elapses
        // would be missed. elapse() ends the quiet time at once, so no real time passes before the
        // lookup starts.
        QSignalSpy found(&sources, &SearchCandidates::found);
        sources.setQuery(query);
        sleeps.elapse();
        return caught(found);
    }
};

// The groups come in the order found, worked on, pinned, work list, connections, and the first
// that holds a ticket decides its text. ABC-2 is in three of them and shows the tracker's title;
// ABC-3 shows its pin's title and status, not those of the work list.
TEST_F(TicketResults, EachTicketIsListedOnceInTheFirstGroupThatHoldsIt)
{
    setWorkConnections({connectionOf(v1::PROVIDER_JIRA, jiraID),
                        connectionOf(v1::PROVIDER_LINEAR, "linear-1", v1::CONNECTION_STATE_CONNECTED,
                                     v1::LINK_STATE_NOT_LINKED),
                        connectionOf(v1::PROVIDER_NOTION, "notion-1")});
    loadWorkList({FakeTrackerWorld::ticket("ABC-1", "Listed only", "To Do"),
                  FakeTrackerWorld::ticket("ABC-2", "Pinned too", "Done"),
                  FakeTrackerWorld::ticket("ABC-3", "Worked on", "In Progress")});
    pins.toggle(pinOf(v1::PROVIDER_JIRA, jiraID, "ABC-2", "Pinned title", "Pinned status"));
    pins.toggle(pinOf(v1::PROVIDER_JIRA, jiraID, "ABC-3", "Worked title", "Worked status"));
    pins.toggle(pinOf(v1::PROVIDER_LINEAR, "linear-1", "LIN-9", "An issue", "Backlog"));
    pins.toggle(pinOf(v1::PROVIDER_JIRA, jiraID, "ABC-4", "Agent ended", "Open"));
    startTicketSession("ABC-3", AgentKind::claude);
    // The second agent on ABC-3 gets a row of its own, told apart by the session's UUID in the id
    // and by the "2" in "Claude Code 2 runs". Once per ticket therefore means once per running
    // session here.
    startTicketSession("ABC-3", AgentKind::claude);
    // A finished runner no longer counts as work under way, so ABC-4 falls through to the pinned
    // tickets.
    startTicketSession("ABC-4", AgentKind::codex)->runner()->finish(0);
    world.findable[QString::fromLatin1(jiraID)] = {FakeTrackerWorld::ticket("ABC-2", "From the tracker", "Done")};
    ASSERT_TRUE(lookUp(QStringLiteral("abc-2")));

    std::vector<SearchResult> found = results(SearchScope::tickets);
    const QString jira = QStringLiteral("Jira account-jira-1");
    // LIN-9 is listed although its connection isn't linked, since a pin carries its own title and
    // status. The connection itself stays in the list and reads "Needs action".
    const std::vector<Shown> expected{
        {"ticket:jira-1:ABC-2", "ABC-2", "From the tracker", "Done", jira},
        {"ticket:jira-1:ABC-3:" + ResultTexts::uuid(tabs.allTicketSessions()[0]->id()), "ABC-3", "Worked title",
         "Worked status", "Claude Code runs"},
        {"ticket:jira-1:ABC-3:" + ResultTexts::uuid(tabs.allTicketSessions()[1]->id()), "ABC-3", "Worked title",
         "Worked status", "Claude Code 2 runs"},
        {"ticket:linear-1:LIN-9", "LIN-9", "An issue", "Backlog", "Pinned"},
        {"ticket:jira-1:ABC-4", "ABC-4", "Agent ended", "Open", "Pinned"},
        {"ticket:jira-1:ABC-1", "ABC-1", "Listed only", "To Do", jira},
        {"connection:jira-1", jira, "Tickets list", std::nullopt, ""},
        {"connection:linear-1", "Linear account-linear-1", "Issues list", std::nullopt, "Needs action"},
        {"connection:notion-1", "Notion account-notion-1", "Pages list", std::nullopt, ""},
    };
    EXPECT_EQ(shown(found), expected);
    EXPECT_EQ(found[0].keywords, "abc-2") << "the query itself, so a found ticket always ranks";
    EXPECT_EQ(found[0].mark, SearchResult::Mark{SearchResult::Mark::Provider{v1::PROVIDER_JIRA}});
    EXPECT_EQ(found[1].mark, SearchResult::Mark{SearchResult::Mark::Agent{AgentKind::claude}});
    EXPECT_EQ(found[3].mark, SearchResult::Mark{SearchResult::Mark::Provider{v1::PROVIDER_LINEAR}});

    // The found ABC-2 isn't thrown away by a new lookup, as the wait for this query never elapses;
    // it is left out because the query no longer equals its key. The first running session moves
    // up.
    sources.setQuery(QStringLiteral("abc-21"));
    EXPECT_EQ(ids(SearchScope::tickets).first(), "ticket:jira-1:ABC-3:" + ResultTexts::uuid(tabs.allTicketSessions()[0]->id()))
        << "the found ticket counts only while the query reads as its key";
}

TEST_F(TicketResults, WithoutACurrentWorkConnectionTheWorkListAddsNothing)
{
    loadWorkList({FakeTrackerWorld::ticket("ABC-1")});
    // Makes sure that the work list did supply the ticket, as otherwise the check after clearing
    // the connection would prove nothing.
    ASSERT_EQ(ids(SearchScope::tickets).first(), "ticket:jira-1:ABC-1");
    work.setConnectionID(std::nullopt);
    EXPECT_EQ(ids(SearchScope::tickets), QStringList{"connection:jira-1"});
}

// A Linear ticket is selected by the id of its pin, a Jira ticket by connection and key. A row
// that stands for a session also has to bring that session's tab to the front.
TEST_F(TicketResults, OpeningShowsTheTicketOrItsConnection)
{
    pins.toggle(pinOf(v1::PROVIDER_LINEAR, "linear-1", "LIN-9", "An issue", "Backlog"));
    pins.toggle(pinOf(v1::PROVIDER_JIRA, jiraID, "ABC-2", "Pinned", "Done"));
    TicketSession *first = startTicketSession("ABC-3", AgentKind::claude);
    TicketSession *second = startTicketSession("ABC-3", AgentKind::codex);
    // With the other session's tab in front, the last check can only pass if opening the row
    // switched tabs.
    tabs.openTab(second);

    // LIN-9 was pinned first, so it is the first pin.
    const QString linearPin = pins.pins().first().id();
    const struct
    {
        QString id;
        SidebarItem shows;
    } cases[] = {
        {"ticket:linear-1:LIN-9", {SidebarItem::LinearTicket{linearPin}}},
        {"ticket:jira-1:ABC-2", {SidebarItem::Ticket{"jira-1", "ABC-2"}}},
        {"connection:jira-1", {SidebarItem::WorkConnection{"jira-1"}}},
        {"ticket:jira-1:ABC-3:" + ResultTexts::uuid(first->id()), {SidebarItem::Ticket{"jira-1", "ABC-3"}}},
    };
    for (const auto &[id, shows] : cases) {
        // Cleared on each pass, so that a result which selects nothing can't pass on the selection
        // of the one before.
        navigation.setSelection(std::nullopt);
        open(SearchScope::tickets, id);
        EXPECT_EQ(navigation.selection(), shows) << id.toStdString();
    }
    EXPECT_EQ(tabs.openTab(first->ref()), first->id()) << "the session's tab is the one shown";
}

TEST_F(TicketResults, AKeyIsLookedUpOnceTheQueryRestsOnlyOnLinkedJiraConnections)
{
    // Only the last two qualify: the others are not Jira, not connected, or connected but not
    // linked.
    setWorkConnections({connectionOf(v1::PROVIDER_LINEAR, "linear-1"),
                        connectionOf(v1::PROVIDER_JIRA, "jira-off", v1::CONNECTION_STATE_NOT_CONNECTED),
                        connectionOf(v1::PROVIDER_JIRA, "jira-unlinked", v1::CONNECTION_STATE_CONNECTED,
                                     v1::LINK_STATE_NOT_LINKED),
                        connectionOf(v1::PROVIDER_JIRA, jiraID), connectionOf(v1::PROVIDER_JIRA, "jira-2")});
    world.findable[QString::fromLatin1(jiraID)] = {FakeTrackerWorld::ticket("ABC-7", "Seven", "Open")};
    world.findable[QStringLiteral("jira-2")] = {FakeTrackerWorld::ticket("ABC-7", "Other seven", "Done")};

    sources.setQuery(QStringLiteral("abc"));
    sources.setQuery(QStringLiteral("abc-"));
    EXPECT_TRUE(sleeps.durations().isEmpty()) << "text that reads as no key starts nothing";
    sources.setQuery(QStringLiteral("abc-7"));
    // A pasted address reads as the key ABC-7, in spite of the spaces around it, the lower case
    // and the part after the question mark. It replaces the query before it, whose wait hasn't
    // elapsed yet.
    sources.setQuery(QStringLiteral("  https://acme.atlassian.net/browse/abc-7?focus=1 "));
    QSignalSpy looking(&sources, &SearchCandidates::lookingChanged);
    QSignalSpy found(&sources, &SearchCandidates::found);
    sleeps.elapse();
    ASSERT_TRUE(caught(found));

    // Both queries began a wait, so there are two durations, but only the second led to requests:
    // one for each qualifying connection, two in all instead of four.
    EXPECT_EQ(sleeps.durations(), (QList<std::chrono::milliseconds>{TicketKeyLookup::quietTime, TicketKeyLookup::quietTime}));
    const auto asked = server.requestsTo(Rpc::TicketService::FindTickets);
    ASSERT_EQ(asked.size(), 2) << "the earlier query was overtaken before its rest ended";
    EXPECT_EQ(asked[0].connection_id(), jiraID);
    EXPECT_EQ(asked[1].connection_id(), "jira-2");
    EXPECT_EQ(asked[0].keys(0), "ABC-7");
    EXPECT_FALSE(sources.isLooking());
    // Looking turns on and off again for each of the two connections, which makes four changes.
    EXPECT_EQ(looking.size(), 4) << "each connection is asked in turn";
    const QStringList listed = ids(SearchScope::tickets).mid(0, 2);
    EXPECT_EQ(listed, (QStringList{"ticket:jira-1:ABC-7", "ticket:jira-2:ABC-7"}));
}

TEST_F(TicketResults, ANewerQueryCancelsTheLookupUnderWay)
{
    world.findable[QString::fromLatin1(jiraID)] = {FakeTrackerWorld::ticket("ABC-7")};
    // Holds back the reply to one find, so the lookup stays under way until the test releases it.
    world.holdFinds = 1;
    sources.setQuery(QStringLiteral("ABC-7"));
    sleeps.elapse();
    // Waits until the request has reached the fake tracker and hangs there; a newer query set
    // earlier could overtake the lookup before it had asked anything.
    ASSERT_TRUE(eventually([this] { return !world.held.isEmpty() && world.held.first()->waiting(); }));
    EXPECT_TRUE(sources.isLooking());

    QSignalSpy changed(&sources, &SearchCandidates::changed);
    sources.setQuery(QStringLiteral("ABC-8"));
    // The late reply does carry ABC-7, which is exactly what must not be stored. The wait for
    // ABC-8 hasn't elapsed, so no second lookup can blur the result.
    world.held.takeFirst()->release();
    ASSERT_TRUE(eventually([this] { return !sources.isLooking(); }));
    EXPECT_TRUE(changed.isEmpty()) << "a lookup that was overtaken stores nothing";
    EXPECT_EQ(ids(SearchScope::tickets), QStringList{"connection:jira-1"});

    // The same key is found when asked again, so a cancelled lookup leaves nothing behind that
    // blocks the next one.
    ASSERT_TRUE(lookUp(QStringLiteral("ABC-7")));
    EXPECT_EQ(ids(SearchScope::tickets).first(), "ticket:jira-1:ABC-7");
}
