/*
 * Drives AgentsStore and TicketTabs with a fixed clock and a discovery that finishes when the test
 * says so, so results do not depend on the time of day or on the agents installed on the machine.
 * Sessions are created directly, registered with the store or the tabs, and then moved along
 * through their conversation, stop() and finish(). Signal spies are set up after registration, so
 * their counts cover just the calls under test and show that a repeated call stays silent. Tests
 * that need installed agents keep one order: start the discovery, release a result, then run the
 * task to its end.
 */
#include "agents/sessions/AgentSession.h"
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "tickets/TicketSession.h"

#include "agents/AgentPrinters.h"
#include "support/GitRepoBuilder.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QJsonDocument>
#include <QTimeZone>
#include <QSignalSpy>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace {

// The clock handed to the store always returns this instant, so a usage timestamp can be compared
// for equality and session ages can be written as offsets from it.
const QDateTime storeNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());

// A discovery that finishes only when the test releases it, and counts how often it was started.
class HeldDiscovery : public QObject
{
    Q_OBJECT
public:
    // The returned function is a coroutine lambda: it reads its captured pointer from the closure,
    // also after it resumes. Both the closure and this object must therefore live until the task
    // has ended.
    AgentsStore::Discovery discovery()
    {
        return [this](QString shell, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
            shells.append(shell);
            // Waits for the next emission. A release() made before the task gets here is missed
            // and the task would wait on, which is why the tests start the discovery first.
            co_await qCoro(this, &HeldDiscovery::released);
            co_return answer;
        };
    }
    void release(std::expected<AgentPaths, AgentServerError> result)
    {
        // The answer must be in place before the signal, because the waiting coroutine may resume
        // during the emit and read it at once.
        answer = std::move(result);
        emit released();
    }

    // Gains one entry per started discovery, so its size counts the starts and its content shows
    // which shell the store passed on.
    QStringList shells;
    std::expected<AgentPaths, AgentServerError> answer;

signals:
    void released();
};

// Member order matters. The store holds a function that points into held, and tabs works on the
// store, so they are built in this order and destroyed in reverse.
struct StoreFixture : ::testing::Test {
    HeldDiscovery held;
    AgentsStore store{QStringLiteral("/bin/test-shell"), held.discovery(), [] { return storeNow; }};
    TicketTabs tabs{{}, store};

    // The caller gets a plain pointer and does not delete it. Several tests go on reading the
    // session after the store has stopped or dropped it.
    AgentSession *addSession(AgentKind kind, QByteArray folder = "/work/app", std::optional<AgentJoin> joined = {})
    {
        auto *session = new AgentSession(kind, std::move(folder), std::move(joined));
        store.registerSession(session);
        return session;
    }
    // Registers with the tabs and not with the store's session list. Usage and activity of such a
    // session are still expected to reach the store.
    TicketSession *addTicketSession(TicketRef ref, AgentKind kind, std::optional<RemoteAgent> remote = {})
    {
        auto *session = new TicketSession(std::move(ref), kind, std::move(remote));
        tabs.registerTicketSession(session);
        return session;
    }
};

// The id is new on each call. A test that wants two tabs of one remote agent keeps the value and
// passes it twice, as the title test does with its build box.
RemoteAgent remoteNamed(const QString &name)
{
    RemoteAgent agent;
    agent.id = QUuid::createUuid();
    agent.name = name;
    agent.host = QStringLiteral("build.example");
    return agent;
}

// In these tests Claude reports carry their limits in windows and Codex reports carry them as JSON
// text. Text that does not parse gives an empty object without an error, so a typing slip in the
// JSON looks like a report without limits.
AgentUsage::Report usageReport(AgentUsage::Report::Kind kind, QList<AgentUsage::Window> windows, const char *rateLimits = "{}")
{
    AgentUsage::Report report;
    report.kind = kind;
    report.windows = std::move(windows);
    report.rateLimits = QJsonDocument::fromJson(rateLimits).object();
    return report;
}

} // namespace

TEST_F(StoreFixture, StoppingASessionEndsItOnceWithoutStatusAndDropsItsCards)
{
    AgentSession *session = addSession(AgentKind::codex);
    AgentConversation &conversation = session->conversation();
    // Working is set first so that there is a turn for stop() to end. Together with the open
    // request below, it makes the later checks on activity, requests and turn ends mean something.
    conversation.setActivity(AgentConversation::Activity::working);
    AgentConversation::Request request;
    request.id = QStringLiteral("r1");
    conversation.addRequest(request);
    int turnEnds = 0;
    conversation.onTurnEnd = [&turnEnds] { ++turnEnds; };
    QSignalSpy changes(session, &AgentSession::stateChanged);

    session->stop();
    session->stop();
    // A status that arrives after the stop must not count. The state stays without an exit status
    // instead of taking the 3, and no second change is announced.
    session->finish(3);

    EXPECT_EQ(session->state(), (AgentSession::State{.running = false, .exitStatus = std::nullopt}));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(conversation.activity(), AgentConversation::Activity::ended);
    EXPECT_TRUE(conversation.requests().isEmpty());
    // One turn was open, so one end is reported, although three calls tried to end the session.
    EXPECT_EQ(turnEnds, 1);
}

// The counterpart of the test above: with no stop() before it, the status passed to finish() is
// kept, here 2.
TEST_F(StoreFixture, AnAgentThatExitsByItselfKeepsItsStatus)
{
    AgentSession *session = addSession(AgentKind::claude);
    session->finish(2);
    EXPECT_EQ(session->state(), (AgentSession::State{.running = false, .exitStatus = 2}));
}

TEST_F(StoreFixture, ClosingASessionStopsItAndRemovesItOnce)
{
    AgentSession *first = addSession(AgentKind::claude);
    AgentSession *second = addSession(AgentKind::codex);
    ASSERT_EQ(store.sessionWithID(second->id()), second);
    QSignalSpy changes(&store, &AgentsStore::sessionsChanged);
    QSignalSpy secondEnded(second, &AgentSession::stateChanged);

    // One call has to do two things, stop the session and take it off the list, and each is
    // announced once by its own object.
    store.closeSession(second);

    EXPECT_EQ(store.sessions(), QList<AgentSession *>{first});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(secondEnded.count(), 1);
    // The closed session is still read here for its id, so closing must not delete it on the spot.
    EXPECT_EQ(store.sessionWithID(second->id()), nullptr);
}

TEST_F(StoreFixture, ClosingASessionThatIsNotListedOnlyStopsIt)
{
    addSession(AgentKind::claude);
    // This session lives on the stack and was not registered. Closing it must leave its lifetime
    // to the test and must not touch the list or announce a change to it.
    AgentSession stray(AgentKind::gemini, "/tmp/x");
    QSignalSpy changes(&store, &AgentsStore::sessionsChanged);

    store.closeSession(&stray);

    EXPECT_FALSE(stray.isRunning());
    EXPECT_EQ(store.sessions().size(), 1);
    EXPECT_EQ(changes.count(), 0);
}

TEST(AgentSessionFolder, NamesTheLastComponentOfTheFolder)
{
    struct Case {
        QByteArray folder;
        QString name;
    };
    // Covers the edges of taking the last component: a trailing slash does not yield an empty
    // name, and the root, which has no component, is named by its slash. The folder is held as
    // bytes, so the last case checks that the UTF-8 pair c3 a9 comes out as one letter.
    const Case cases[] = {
        {"/home/me/app", QStringLiteral("app")},
        {"/home/me/app/", QStringLiteral("app")},
        {"/", QStringLiteral("/")},
        {"/home/me/caf\xc3\xa9 shop", QStringLiteral("café shop")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(AgentSession(AgentKind::claude, c.folder).folderName(), c.name);
    }
}

// The key is compared before the connection. Z-9 comes last although its connection, aaa, sorts
// before jira-1, and tabs of one ticket keep the order in which they were added.
TEST_F(StoreFixture, TicketSessionsListTicketsByKeyThenConnectionAndTabsInTheOrderAdded)
{
    TicketSession *b1 = addTicketSession({QStringLiteral("jira-1"), QStringLiteral("B-1")}, AgentKind::claude);
    TicketSession *a2 = addTicketSession({QStringLiteral("jira-1"), QStringLiteral("A-2")}, AgentKind::codex);
    TicketSession *other = addTicketSession({QStringLiteral("aaa"), QStringLiteral("Z-9")}, AgentKind::codex);
    TicketSession *b2 = addTicketSession({QStringLiteral("jira-1"), QStringLiteral("B-1")}, AgentKind::gemini);

    // Added last, yet expected second: it shares the key B-1 with two other tabs, and aaa sorts
    // before jira-1.
    TicketSession *sameKey = addTicketSession({QStringLiteral("aaa"), QStringLiteral("B-1")}, AgentKind::codex);

    EXPECT_EQ(tabs.allTicketSessions(), (QList<TicketSession *>{a2, sameKey, b1, b2, other}));
    // The connection is part of a ticket's identity, so the B-1 of the other connection is not in
    // this list.
    EXPECT_EQ(tabs.ticketSessions({QStringLiteral("jira-1"), QStringLiteral("B-1")}), (QList<TicketSession *>{b1, b2}));
}

TEST_F(StoreFixture, OpeningATabMakesItTheTicketsShownTab)
{
    const TicketRef ticket{QStringLiteral("jira-1"), QStringLiteral("B-1")};
    TicketSession *first = addTicketSession(ticket, AgentKind::claude);
    TicketSession *second = addTicketSession(ticket, AgentKind::codex);
    QSignalSpy changes(&tabs, &TicketTabs::openTabsChanged);

    // Registering tabs opens none of them. Until one is opened, the ticket has no recorded tab.
    EXPECT_EQ(tabs.openTab(ticket), std::nullopt);
    tabs.openTab(second);
    // Opening the tab that is already shown changes nothing and must stay silent. The two changes
    // counted below are the step to the second tab and the step back to the first.
    tabs.openTab(second);
    EXPECT_EQ(tabs.openTab(ticket), second->id());
    tabs.openTab(first);
    EXPECT_EQ(tabs.openTab(ticket), first->id());
    EXPECT_EQ(changes.count(), 2);
}

// A title's number counts the earlier tabs with the same name within one ticket. The second Claude
// tab is the third tab overall but gets 2, and the first one carries no number.
TEST_F(StoreFixture, TabTitlesNumberLaterTabsOfTheSameAgent)
{
    const TicketRef ticket{QStringLiteral("jira-1"), QStringLiteral("B-1")};
    const RemoteAgent buildBox = remoteNamed(QStringLiteral("Build box"));
    TicketSession *claude = addTicketSession(ticket, AgentKind::claude);
    TicketSession *codex = addTicketSession(ticket, AgentKind::codex);
    TicketSession *claude2 = addTicketSession(ticket, AgentKind::claude);
    // A remote tab is named and counted by its agent's name, not by its kind. It is the third tab
    // of kind claude here, but its title is the plain Build box.
    TicketSession *remote = addTicketSession(ticket, AgentKind::claude, buildBox);
    TicketSession *remote2 = addTicketSession(ticket, AgentKind::claude, buildBox);
    TicketSession *otherRemote = addTicketSession(ticket, AgentKind::claude, remoteNamed(QStringLiteral("Laptop")));
    // Counting starts again for each ticket, so this tab has no number although the other ticket
    // already has Claude tabs.
    TicketSession *otherTicket = addTicketSession({QStringLiteral("jira-1"), QStringLiteral("B-2")}, AgentKind::claude);

    EXPECT_EQ(tabs.ticketSessionTitle(claude), QStringLiteral("Claude Code"));
    EXPECT_EQ(tabs.ticketSessionTitle(codex), QStringLiteral("Codex"));
    EXPECT_EQ(tabs.ticketSessionTitle(claude2), QStringLiteral("Claude Code 2"));
    EXPECT_EQ(tabs.ticketSessionTitle(remote), QStringLiteral("Build box"));
    EXPECT_EQ(tabs.ticketSessionTitle(remote2), QStringLiteral("Build box 2"));
    EXPECT_EQ(tabs.ticketSessionTitle(otherRemote), QStringLiteral("Laptop"));
    EXPECT_EQ(tabs.ticketSessionTitle(otherTicket), QStringLiteral("Claude Code"));
}

TEST_F(StoreFixture, ClosingATabForgetsItAndTheTicketFallsBackToItsFirstTab)
{
    const TicketRef ticket{QStringLiteral("jira-1"), QStringLiteral("B-1")};
    TicketSession *codex = addTicketSession(ticket, AgentKind::codex);
    TicketSession *claude = addTicketSession(ticket, AgentKind::claude);
    TicketSession *codex2 = addTicketSession(ticket, AgentKind::codex);
    TicketSession *codex3 = addTicketSession(ticket, AgentKind::codex);
    // A remote agent that bears a kind's name is numbered with that kind's tabs.
    TicketSession *namedLikeClaude = addTicketSession(ticket, AgentKind::codex, remoteNamed(QStringLiteral("Claude Code")));
    EXPECT_EQ(tabs.ticketSessionTitle(namedLikeClaude), QStringLiteral("Claude Code 2"));
    tabs.openTab(codex3);
    EXPECT_EQ(tabs.currentTicketSession(ticket), codex3);

    tabs.closeTicketSession(codex3);
    // A second close of the same tab must do no harm, so the pointer still has to be usable after
    // the first one.
    tabs.closeTicketSession(codex3);
    tabs.closeTicketSession(codex);

    EXPECT_FALSE(tabs.holdsTicketSession(codex3));
    EXPECT_EQ(tabs.ticketSessions(ticket), (QList<TicketSession *>{claude, codex2, namedLikeClaude}));
    // The shown tab, codex3, is gone, and so is codex, which was added first. The fallback is the
    // first tab that remains, claude.
    EXPECT_EQ(tabs.currentTicketSession(ticket), claude);
    // Titles follow the tabs that are open now. This one was the second Codex tab and moves up to
    // the plain name once the first is closed.
    EXPECT_EQ(tabs.ticketSessionTitle(codex2), QStringLiteral("Codex"));

    // Each pass removes a tab, so the list being walked must be separate from the one the tabs
    // keep. Otherwise the loop would run over a list that shrinks beneath it.
    for (TicketSession *tab : tabs.ticketSessions(ticket))
        tabs.closeTicketSession(tab);
    EXPECT_EQ(tabs.currentTicketSession(ticket), nullptr);
    EXPECT_TRUE(tabs.allTicketSessions().isEmpty());
}

TEST_F(StoreFixture, ATabWaitingForItsWorktreesBlocksTheOtherTabsOfItsTicket)
{
    const TicketRef ticket{QStringLiteral("jira-1"), QStringLiteral("B-1")};
    TicketSession *first = addTicketSession(ticket, AgentKind::claude);
    TicketSession *second = addTicketSession(ticket, AgentKind::codex);
    TicketSession *elsewhere = addTicketSession({QStringLiteral("jira-1"), QStringLiteral("B-2")}, AgentKind::codex);
    EXPECT_EQ(tabs.blockingTicketSession(first), nullptr);

    second->setWaitsForPreparation(true);
    // Waits as well, but for another ticket, so it must not turn up as the blocker of either tab
    // below.
    elsewhere->setWaitsForPreparation(true);

    EXPECT_EQ(tabs.blockingTicketSession(first), second);
    // A waiting tab does not block itself, or it could not go on once its own worktrees are ready.
    EXPECT_EQ(tabs.blockingTicketSession(second), nullptr);
}

TEST_F(StoreFixture, ATicketSessionReportsItsRunnerStartingAndEnding)
{
    TicketSession *session = addTicketSession({QStringLiteral("c"), QStringLiteral("K-1")}, AgentKind::claude);
    QSignalSpy changes(&tabs, &TicketTabs::ticketSessionsChanged);
    EXPECT_FALSE(session->isRunning());

    // A new session counts as running from its construction, so handing it over is what makes the
    // tab run. No separate start call is needed here.
    auto *runner = new AgentSession(AgentKind::claude, "/w");
    session->setRunner(runner);
    EXPECT_TRUE(session->isRunning());
    runner->finish(0);
    EXPECT_FALSE(session->isRunning());
    // One change for the runner set and one for its end. The registration came before the spy and
    // is not counted.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(StoreFixture, TheTabWorkingInAWorktreeIsTheFirstWhoseRunningAgentMayWriteThere)
{
    // Builds the tab from a saved record, since that is where its worktrees are listed. The tab
    // has no runner until the test sets one.
    const auto tabIn = [this](const QString &key, QList<QByteArray> worktrees) {
        TicketSession::Record record;
        record.connection = QStringLiteral("jira-1");
        record.key = key;
        record.launch.worktrees = std::move(worktrees);
        TicketSession *session = TicketSession::restored(record, {});
        tabs.registerTicketSession(session);
        return session;
    };
    // Worktree paths are compared after tidying. Both this path and the one with the dot and
    // trailing slash below come to /work/wt/api.
    TicketSession *later = tabIn(QStringLiteral("B-2"), {"/work/wt/b-2/../api"});
    TicketSession *first = tabIn(QStringLiteral("B-1"), {"/work/other", "/work/wt/./api/"});
    // Its path begins with the one asked for but names another folder. A-1 also sorts before both
    // other tickets, so a plain prefix comparison would return this tab instead of the right one.
    TicketSession *elsewhere = tabIn(QStringLiteral("A-1"), {"/work/wt/api-2"});
    EXPECT_EQ(tabs.ticketSessionWorkingIn("/work/wt/api"), nullptr) << "no agent runs yet";

    auto *laterRunner = new AgentSession(AgentKind::claude, "/work/wt/api");
    later->setRunner(laterRunner);
    auto *firstRunner = new AgentSession(AgentKind::codex, "/work/wt/api");
    first->setRunner(firstRunner);
    elsewhere->setRunner(new AgentSession(AgentKind::codex, "/work/wt/api-2"));
    // First means ticket order and not the order of registration or start: B-1 wins although B-2
    // was registered and began running earlier.
    EXPECT_EQ(tabs.ticketSessionWorkingIn("/work/wt/api"), first);

    firstRunner->finish(0);
    EXPECT_EQ(tabs.ticketSessionWorkingIn("/work/wt/api"), later);
    // Ending without a status counts as ended too, so no tab is left working there.
    laterRunner->finish(std::nullopt);
    EXPECT_EQ(tabs.ticketSessionWorkingIn("/work/wt/api"), nullptr);
}

TEST_F(StoreFixture, DiscoveryRunsOneAtATimeAndKeepsTheLastGoodResultOnFailure)
{
    EXPECT_EQ(store.installed(), std::nullopt);
    // The call runs up to the held signal and then returns with the task suspended. The task is
    // kept so that it can be finished after the release.
    QCoro::Task<> first = store.discoverAgents();
    EXPECT_TRUE(store.discovering());
    // A second ask while the first runs returns at once.
    runTask(store.discoverAgents());
    // One entry proves that the second ask started no discovery of its own.
    EXPECT_EQ(held.shells, QStringList{QStringLiteral("/bin/test-shell")});

    const AgentPaths found{{AgentKind::codex, QStringLiteral("/usr/bin/codex")},
                           {AgentKind::claude, QStringLiteral("/usr/bin/claude")}};
    held.release(found);
    // Runs the rest of the task before the checks, since the store's results may be read only once
    // the discovery has ended.
    runTask(std::move(first));
    EXPECT_FALSE(store.discovering());
    EXPECT_EQ(store.installed(), found);
    // The result above names codex first, but the kinds come out in their own fixed order, claude
    // before codex.
    EXPECT_EQ(store.installedKinds(), (QList<AgentKind>{AgentKind::claude, AgentKind::codex}));
    EXPECT_EQ(store.discoveryError(), std::nullopt);

    QCoro::Task<> failing = store.discoverAgents();
    held.release(std::unexpected(AgentServerError{QStringLiteral("The login shell did not answer.")}));
    runTask(std::move(failing));
    // A failure sets the error and leaves the earlier paths in place, so agents found before stay
    // available.
    EXPECT_EQ(store.installed(), found);
    EXPECT_EQ(store.discoveryError(), QStringLiteral("The login shell did not answer."));

    QCoro::Task<> again = store.discoverAgents();
    held.release(AgentPaths{});
    runTask(std::move(again));
    // An empty result is a success, unlike a failure: it replaces the paths and clears the error.
    // It also differs from having no result yet, which is nullopt.
    EXPECT_EQ(store.installed(), AgentPaths{});
    EXPECT_EQ(store.discoveryError(), std::nullopt);
    // Three starts for four asks: the first, the failing one and the last. The ask made during the
    // first is not among them.
    EXPECT_EQ(held.shells.size(), 3);
}

TEST_F(StoreFixture, TheDefaultAgentLeadsTheInstalledKinds)
{
    QCoro::Task<> discovery = store.discoverAgents();
    held.release(AgentPaths{{AgentKind::claude, QStringLiteral("/usr/bin/claude")},
                            {AgentKind::codex, QStringLiteral("/usr/bin/codex")},
                            {AgentKind::gemini, QStringLiteral("/usr/bin/gemini")}});
    runTask(std::move(discovery));
    QSignalSpy changed(&store, &AgentsStore::settingsChanged);
    store.setDefaultAgent(AgentKind::codex);
    store.setDefaultAgent(AgentKind::codex);
    // The second call sets the same default again and must not announce a change.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(store.installedKinds(), (QList<AgentKind>{AgentKind::codex, AgentKind::claude, AgentKind::gemini}));
    // A default that was not found changes nothing in the order.
    store.setDefaultAgent(AgentKind::droid);
    // Codex falls back to its usual place, because it is no longer the default and the new default
    // is not in the list to take the lead.
    EXPECT_EQ(store.installedKinds(), (QList<AgentKind>{AgentKind::claude, AgentKind::codex, AgentKind::gemini}));
}

// Two views are compared throughout: actionAgents() gives the choices as stored, while
// actionAgent() gives a choice only if it can be used right now.
TEST_F(StoreFixture, AnActionsAgentCountsOnlyWhileItCanRunReadOnlyAndIsInstalled)
{
    store.setActionAgent(AgentKind::codex, TicketStep::review);
    store.setActionAgent(AgentKind::hermes, TicketStep::investigate);
    // Steps that work in the ticket session take no agent of their own.
    store.setActionAgent(AgentKind::codex, TicketStep::implement);
    EXPECT_EQ(store.actionAgents(), (QMap<TicketStep, AgentKind>{{TicketStep::investigate, AgentKind::hermes},
                                                                 {TicketStep::review, AgentKind::codex}}));
    // Before discovery has found anything no choice applies, yet every one is kept.
    EXPECT_EQ(store.actionAgent(TicketStep::review), std::nullopt);

    QCoro::Task<> discovery = store.discoverAgents();
    held.release(AgentPaths{{AgentKind::codex, QStringLiteral("/usr/bin/codex")},
                            {AgentKind::hermes, QStringLiteral("/usr/bin/hermes")}});
    runTask(std::move(discovery));
    EXPECT_EQ(store.actionAgent(TicketStep::review), AgentKind::codex);
    // Hermes is installed by now, so installation is not what holds it back. The stored choice is
    // kept but does not apply.
    EXPECT_EQ(store.actionAgent(TicketStep::investigate), std::nullopt);
    EXPECT_EQ(store.actionAgent(TicketStep::implement), std::nullopt);

    QSignalSpy changed(&store, &AgentsStore::settingsChanged);
    // Passing no agent removes the stored choice itself, unlike a choice that merely does not
    // apply at the moment.
    store.setActionAgent(std::nullopt, TicketStep::review);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(store.actionAgent(TicketStep::review), std::nullopt);
    EXPECT_FALSE(store.actionAgents().contains(TicketStep::review));
}

TEST_F(StoreFixture, JoinableSessionsLeaveOutTheFollowedOnesAndComeNewestFirstWithTheirRepositories)
{
    GitRepoBuilder repository;
    repository.write(QStringLiteral("src/app.c"), "int main;\n").commit(QStringLiteral("Start"));
    ScratchDir outside;
    // Points to a folder inside the repository, so the store has to find the root above it instead
    // of returning the folder itself.
    const QByteArray inRepository = QFile::encodeName(repository.filePath(QStringLiteral("src")));
    const RunningSession followed{AgentJoin::codex(QStringLiteral("thread-followed")), QStringLiteral("Followed"),
                                  inRepository, storeNow.addSecs(-60), false, std::nullopt};
    const RunningSession older{AgentJoin::codex(QStringLiteral("thread-older")), QStringLiteral("Older"),
                               QFile::encodeName(outside.path()), storeNow.addSecs(-600), false, std::nullopt};
    const RunningSession newer{AgentJoin::codex(QStringLiteral("thread-newer")), QString(), inRepository,
                               storeNow.addSecs(-30), false, std::nullopt};
    // Still running and holding the thread, which is what keeps that thread out of the joinable
    // list.
    addSession(AgentKind::codex, inRepository, followed.join);
    // A session that followed a thread and ended no longer holds it.
    addSession(AgentKind::codex, inRepository, older.join)->stop();

    const QList<RunningSession> joinable = runTask(store.joinableSessions({older, followed, newer}));
    ASSERT_EQ(joinable.size(), 2);
    // The input order is older, followed, newer. Without the followed one, the session updated 30
    // seconds ago comes before the one updated 600 seconds ago.
    EXPECT_EQ(joinable[0].join, newer.join);
    EXPECT_EQ(joinable[0].repository, QFile::encodeName(QDir(repository.path()).canonicalPath()));
    EXPECT_EQ(joinable[1].join, older.join);
    // A folder outside a repository does not drop the session from the list; its repository is
    // just left unset.
    EXPECT_EQ(joinable[1].repository, std::nullopt);
}

TEST_F(StoreFixture, JoiningNeedsTheJoinedAgentInstalled)
{
    const RunningSession running{AgentJoin::opencode({QUrl(QStringLiteral("http://127.0.0.1:4096")), QString(), QStringLiteral("ses_a"), "/work/app"}),
                                 QStringLiteral("Fix login"), "/work/app", storeNow, false, std::nullopt};
    // Nothing has been discovered yet, so the join is refused with a null result. Callers have to
    // check for it.
    EXPECT_EQ(store.joinSession(running), nullptr);
    QCoro::Task<> discovery = store.discoverAgents();
    held.release(AgentPaths{{AgentKind::codex, QStringLiteral("/usr/bin/codex")}});
    runTask(std::move(discovery));
    // A finished discovery is not enough: it found codex, while this session belongs to opencode.
    EXPECT_EQ(store.joinSession(running), nullptr);
    // Refused joins must leave no session behind in the list.
    EXPECT_TRUE(store.sessions().isEmpty());

    QCoro::Task<> again = store.discoverAgents();
    held.release(AgentPaths{{AgentKind::opencode, QStringLiteral("/usr/bin/opencode")}});
    runTask(std::move(again));
    AgentSession *joined = store.joinSession(running);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->kind(), AgentKind::opencode);
    EXPECT_EQ(joined->folder(), QByteArray("/work/app"));
    EXPECT_EQ(joined->joined(), running.join);
    // A successful join also registers the session, so the caller does not do that itself.
    EXPECT_EQ(store.sessions(), QList<AgentSession *>{joined});
}

TEST_F(StoreFixture, UsageReportsOfTheSessionsReachTheStoreShortestWindowFirst)
{
    AgentSession *claude = addSession(AgentKind::claude);
    const QDateTime resets = storeNow.addSecs(3600);
    // Calls the usage callback directly, in place of a report from a running agent. The longer
    // window comes first on purpose, 10080 minutes before 300, so the order checked below must
    // come from the store.
    claude->conversation().onUsage(usageReport(
        AgentUsage::Report::Kind::claude,
        {{QStringLiteral("seven_day"), 10080, 40, resets}, {QStringLiteral("five_hour"), 300, 12, resets}}));

    ASSERT_TRUE(store.usage().contains(AgentKind::claude));
    const AgentUsage usage = store.usage().value(AgentKind::claude);
    EXPECT_EQ(usage.updated, storeNow);
    ASSERT_EQ(usage.windows.size(), 2);
    EXPECT_EQ(usage.windows[0].id, QStringLiteral("five_hour"));

    claude->conversation().onUsage(usageReport(AgentUsage::Report::Kind::claude, {}));
    // An empty report takes the whole entry away, because this agent has no spend that would still
    // need it.
    EXPECT_TRUE(store.usage().isEmpty());
}

TEST_F(StoreFixture, AResultsSpendIsKeptBesideTheLimitWindows)
{
    AgentSession *claude = addSession(AgentKind::claude);
    AgentUsage::Report spent;
    spent.kind = AgentUsage::Report::Kind::claudeSpend;
    spent.spend = {.inputTokens = 1200, .outputTokens = 450, .costUSD = 0.0421};

    // Signed in with an API key: results, and never a window.
    claude->conversation().onUsage(spent);
    ASSERT_TRUE(store.usage().contains(AgentKind::claude));
    EXPECT_EQ(store.usage().value(AgentKind::claude), (AgentUsage{{}, storeNow, spent.spend}));

    // Windows and spend each replace only their own part.
    const QList<AgentUsage::Window> windows{{QStringLiteral("five_hour"), 300, 12, storeNow.addSecs(3600)}};
    claude->conversation().onUsage(usageReport(AgentUsage::Report::Kind::claude, windows));
    EXPECT_EQ(store.usage().value(AgentKind::claude), (AgentUsage{windows, storeNow, spent.spend}));
    // A later result of the same session replaces its spend: the cost becomes 0.05, not 0.0421 and
    // 0.05 added up.
    spent.spend.costUSD = 0.05;
    claude->conversation().onUsage(spent);
    EXPECT_EQ(store.usage().value(AgentKind::claude), (AgentUsage{windows, storeNow, spent.spend}));
    claude->conversation().onUsage(usageReport(AgentUsage::Report::Kind::claude, {}));
    // The empty window report clears the windows, but here the entry stays because there is spend
    // to keep.
    EXPECT_EQ(store.usage().value(AgentKind::claude), (AgentUsage{{}, storeNow, spent.spend}));
}

TEST_F(StoreFixture, TheSpendAddsUpTheLastResultOfEverySession)
{
    AgentSession *first = addSession(AgentKind::claude);
    TicketSession *tab = addTicketSession({QStringLiteral("c"), QStringLiteral("K-1")}, AgentKind::claude);
    // The costs used below, 0.25, 0.5 and 1.0, are exact in binary, so the sums can be compared
    // for equality without a tolerance.
    const auto report = [](qint64 input, std::optional<double> cost) {
        AgentUsage::Report spent;
        spent.kind = AgentUsage::Report::Kind::claudeSpend;
        spent.spend = {.inputTokens = input, .outputTokens = 10, .costUSD = cost};
        return spent;
    };
    first->conversation().onUsage(report(100, 0.25));
    tab->conversation().onUsage(report(50, 0.5));
    // The session and the tab are added together although they are registered in different places:
    // 100 and 50 input tokens make 150, and 0.25 and 0.5 make 0.75.
    EXPECT_EQ(store.usage().value(AgentKind::claude).spend,
              (AgentUsage::Spend{.inputTokens = 150, .outputTokens = 20, .costUSD = 0.75}));
    // Each session reports its own running total: a later result replaces only that session's.
    first->conversation().onUsage(report(300, 1.0));
    // The first session's 300 takes the place of its 100, so the total is 350 and not 450. The
    // cost is 1.0 plus the tab's 0.5.
    EXPECT_EQ(store.usage().value(AgentKind::claude).spend,
              (AgentUsage::Spend{.inputTokens = 350, .outputTokens = 20, .costUSD = 1.5}));
    // A result without a cost adds its tokens and leaves the known costs.
    tab->conversation().onUsage(report(50, std::nullopt));
    // The tab's new result replaces its old one in full, so its 0.5 is gone and the first
    // session's 1.0 is what remains.
    EXPECT_EQ(store.usage().value(AgentKind::claude).spend,
              (AgentUsage::Spend{.inputTokens = 350, .outputTokens = 20, .costUSD = 1.0}));
}

TEST_F(StoreFixture, ConversationActivityIsAnnouncedAsTheStoresActivity)
{
    AgentSession *session = addSession(AgentKind::claude);
    TicketSession *tab = addTicketSession({QStringLiteral("c"), QStringLiteral("K-1")}, AgentKind::claude);
    QSignalSpy changes(&store, &AgentsStore::activityChanged);
    session->conversation().setActivity(AgentConversation::Activity::working);
    tab->conversation().setActivity(AgentConversation::Activity::working);
    tab->conversation().setActivity(AgentConversation::Activity::idle);
    // One change from the session and two from the tab, so the store speaks for both sorts of
    // session.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(StoreFixture, CodexUpdatesMergeIntoTheLastReadLimits)
{
    TicketSession *tab = addTicketSession({QStringLiteral("c"), QStringLiteral("K-1")}, AgentKind::codex);
    QSignalSpy changes(&store, &AgentsStore::usageChanged);
    // A read describes the limits in full and gives the later update something to merge into.
    tab->conversation().onUsage(usageReport(
        AgentUsage::Report::Kind::codexRead, {},
        R"({"primary": {"usedPercent": 10, "windowDurationMins": 300, "resetsAt": 1772370000},
            "secondary": {"usedPercent": 50, "windowDurationMins": 10080, "resetsAt": 1772900000}})"));
    // The update names only the share used; the window's length and reset survive from the read.
    tab->conversation().onUsage(usageReport(AgentUsage::Report::Kind::codexUpdate, {},
                                            R"({"primary": {"usedPercent": 35, "resetsAt": null}})"));

    const QList<AgentUsage::Window> windows = store.usage().value(AgentKind::codex).windows;
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0].percent, 35);
    EXPECT_EQ(windows[0].minutes, 300);
    // The update does not mention the secondary window at all. That means unchanged, not removed,
    // so its 50 percent stays.
    EXPECT_EQ(windows[1].percent, 50);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(StoreFixture, RequestsAndEndedTurnsOfSessionsAndTabsAreAnnouncedWithTheirSession)
{
    AgentSession *session = addSession(AgentKind::claude);
    TicketSession *tab = addTicketSession({QStringLiteral("c"), QStringLiteral("K-1")}, AgentKind::codex);
    QList<AgentSession *> sessionNotices;
    QList<TicketSession *> tabNotices;
    // The handler checks what sort of notice arrives, and the list compared at the end checks who
    // sent it and how often.
    QObject::connect(&store, &AgentsStore::sessionNoticed, &store,
                     [&sessionNotices](AgentSession *noticed, const AgentConversation::Notice &notice) {
                         EXPECT_TRUE(std::holds_alternative<AgentConversation::Waiting>(notice));
                         sessionNotices.append(noticed);
                     });
    QObject::connect(&tabs, &TicketTabs::ticketSessionNoticed, &tabs,
                     [&tabNotices](TicketSession *noticed, const AgentConversation::Notice &notice) {
                         EXPECT_TRUE(std::holds_alternative<AgentConversation::TurnEnded>(notice));
                         tabNotices.append(noticed);
                     });

    AgentConversation::Request request;
    request.id = QStringLiteral("q1");
    session->conversation().addRequest(request);
    // The tab has to be working first, because the step from working to idle is what ends a turn.
    // Starting to work brings no notice.
    tab->conversation().setActivity(AgentConversation::Activity::working);
    tab->conversation().setActivity(AgentConversation::Activity::idle);

    EXPECT_EQ(sessionNotices, QList<AgentSession *>{session});
    EXPECT_EQ(tabNotices, QList<TicketSession *>{tab});
}

TEST_F(StoreFixture, StoppingAllEndsEverySessionAndEveryTabsAgent)
{
    AgentSession *session = addSession(AgentKind::claude);
    AgentSession *ended = addSession(AgentKind::codex);
    // Ends on its own before the general stop, to show that stopping everything does not wipe a
    // status that is already known.
    ended->finish(1);
    TicketSession *tab = addTicketSession({QStringLiteral("c"), QStringLiteral("K-1")}, AgentKind::opencode);
    tab->setRunner(new AgentSession(AgentKind::opencode, "/w"));
    TicketSession *notStarted = addTicketSession({QStringLiteral("c"), QStringLiteral("K-2")}, AgentKind::claude);

    tabs.stopAll(false);
    // Ticket tabs and listed sessions are stopped by separate calls, one for each owner.
    store.stopAll();

    EXPECT_FALSE(session->isRunning());
    // Read after the list was emptied, so the stopped sessions must still exist at this point.
    EXPECT_EQ(ended->state().exitStatus, 1);
    EXPECT_FALSE(tab->runner()->isRunning());
    // A tab without a runner must get through the stop unharmed, and the stop must not give it
    // one.
    EXPECT_EQ(notStarted->runner(), nullptr);
    // The Agents section starts empty after a stop of everything; the tabs stay.
    EXPECT_TRUE(store.sessions().isEmpty());
    EXPECT_EQ(tabs.allTicketSessions(), (QList<TicketSession *>{tab, notStarted}));
}

TEST_F(StoreFixture, JoinableSessionsAreTheNewestFirstWithTheirRepositoriesAndNotTheOnesJoined)
{
    GitRepoBuilder repository;
    repository.write(QStringLiteral("README"), "hello\n").commit(QStringLiteral("First"));
    // The folder is made after the commit and stays untracked. It just has to exist on disk for
    // the repository above it to be found.
    QDir(repository.path()).mkpath(QStringLiteral("src"));
    const QByteArray inRepository = QFile::encodeName(repository.filePath(QStringLiteral("src")));
    const QDateTime ten(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());
    const auto candidate = [](AgentJoin join, QByteArray directory, QDateTime updated) {
        return RunningSession{std::move(join), QStringLiteral("A thread"), std::move(directory), updated, false, std::nullopt};
    };
    OpencodeServer::Joining server{QUrl(QStringLiteral("http://127.0.0.1:4096")), QStringLiteral("pw"), QStringLiteral("ses_1"), "/w"};
    // Same address and password, different session. Joins are told apart by the session as well,
    // so following ses_1 must not hide ses_2.
    OpencodeServer::Joining sameServerOtherSession = server;
    sameServerOtherSession.sessionID = QStringLiteral("ses_2");
    AgentSession *joined = addSession(AgentKind::codex, "/w", AgentJoin::codex(QStringLiteral("t-joined")));
    addSession(AgentKind::opencode, "/w", AgentJoin::opencode(server));

    // Given out of order on purpose. The offsets put t-12 at 12:00, t-joined at 12:30, both
    // opencode sessions at 11:30 and t-11 at 11:00, so t-joined would lead the list if it were not
    // left out.
    const QList<RunningSession> candidates{
        candidate(AgentJoin::codex(QStringLiteral("t-10")), "/nowhere/at/all", ten),
        candidate(AgentJoin::codex(QStringLiteral("t-12")), inRepository, ten.addSecs(7200)),
        candidate(AgentJoin::codex(QStringLiteral("t-joined")), "/w", ten.addSecs(9000)),
        candidate(AgentJoin::opencode(sameServerOtherSession), "/w", ten.addSecs(5400)),
        candidate(AgentJoin::opencode(server), "/w", ten.addSecs(5400)),
        candidate(AgentJoin::codex(QStringLiteral("t-11")), "/nowhere/at/all", ten.addSecs(3600)),
    };
    const QList<RunningSession> joinable = runTask(store.joinableSessions(candidates));

    QStringList labels;
    for (const RunningSession &session : joinable)
        labels.append(session.join.label);
    // The order runs from 12:00 through 11:30 and 11:00 to 10:00. An opencode label is made of the
    // server address and the session id.
    EXPECT_EQ(labels, (QStringList{"t-12", "http://127.0.0.1:4096 ses_2", "t-11", "t-10"}));
    EXPECT_EQ(joinable.first().repository, QFile::encodeName(repository.path()));
    // The folder of this candidate does not exist, which gives no repository rather than an error
    // or a missing entry.
    EXPECT_EQ(joinable.last().repository, std::nullopt);

    // Once the joined session has ended, its thread can be joined again.
    joined->finish(0);
    // Asks about t-joined alone, the third candidate, so a result of one can come from nothing
    // else.
    EXPECT_EQ(runTask(store.joinableSessions({candidates[2]})).size(), 1);
}

#include "agents_store_test.moc"
