// Finding the tickets of linked worktrees from their branch and folder names, and keeping each
// ticket's status per account and workspace.
#include "../account/AccountFixture.h"
#include "support/FakeTrackerWorld.h"
#include "support/GitRepoBuilder.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"
#include "work/WorktreeTickets.h"

#include "../connections/ConnectionsFixture.h"

#include <QTimeZone>

namespace v1 = mirelo::v1;
using namespace ConnectionsTesting;

namespace {

// The path need not exist, because the keys are read from names alone. No branch stands for a
// detached head.
LinkedWorktree worktree(const char *folder, std::optional<QString> branch)
{
    LinkedWorktree linked;
    linked.path = QByteArray("/work/clones/") + folder;
    linked.branch = std::move(branch);
    return linked;
}

} // namespace

// Keys are collected from the branch first and then from the folder, turned to upper case, with
// repeats dropped and at most three kept.
TEST(WorktreeTicketKeys, ReadFromTheBranchThenTheFolder)
{
    struct Case
    {
        const char *name;
        LinkedWorktree worktree;
        QStringList want;
    };
    // In "at most three" the branch already gives A-1, B-2 and C-3, so D-4 from the folder is left
    // out. "ABC-123x" gives nothing because a letter follows the digits. "xABC-1" gives XABC-1,
    // since the x belongs to the run of letters and a key cannot begin in the middle of it.
    const Case cases[] = {
        {"branch", worktree("login", QStringLiteral("feature/abc-123-login")), {QStringLiteral("ABC-123")}},
        {"branch and folder agree", worktree("abc-123", QStringLiteral("ABC-123")), {QStringLiteral("ABC-123")}},
        {"two keys in a row", worktree("x", QStringLiteral("ABC-12-DEF-34")), {QStringLiteral("ABC-12"), QStringLiteral("DEF-34")}},
        {"letters after the digits", worktree("x", QStringLiteral("ABC-123x")), {}},
        {"a key starts after a non-alphanumeric", worktree("x", QStringLiteral("xABC-1")), {QStringLiteral("XABC-1")}},
        {"detached head reads the folder", worktree("fix-ops-7", std::nullopt), {QStringLiteral("OPS-7")}},
        {"at most three, branch first", worktree("d-4", QStringLiteral("a-1/b-2/c-3")),
         {QStringLiteral("A-1"), QStringLiteral("B-2"), QStringLiteral("C-3")}},
        {"folder key after the branch's", worktree("zz-9", QStringLiteral("ab-1")), {QStringLiteral("AB-1"), QStringLiteral("ZZ-9")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorktreeTicketsStore::ticketKeys(c.worktree), c.want);
    }
}

TEST(WorktreeTicketsPrune, KeepsTheTwoThousandMostRecentlyChecked)
{
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());
    // Exactly at the limit, where nothing is dropped, and one above it, where one entry has to go.
    for (const qsizetype count : {2000, 2001}) {
        SCOPED_TRACE(count);
        WorktreeTicketsStore::Entries entries;
        // K-i was checked i seconds before now, so the highest number is the oldest. With 2001
        // entries that is K-2000, the one expected to go, while K-1999 is the last to stay.
        for (qsizetype i = 0; i < count; ++i)
            entries.insert(QStringLiteral("K-%1").arg(i), {QStringLiteral("jira-1"), {}, now.addSecs(-i), std::nullopt});
        // Without a connection list, no entry is dropped for belonging to a connection that is
        // gone.
        const auto kept = WorktreeTicketsStore::prune(entries, now, std::nullopt);
        EXPECT_EQ(kept.size(), 2000);
        EXPECT_TRUE(kept.contains(QStringLiteral("K-1999")));
        EXPECT_FALSE(kept.contains(QStringLiteral("K-2000")));
    }
}

TEST(WorktreeTicketsPrune, AgesOutStatusesAndUnknownKeysAfterADay)
{
    const QDateTime now(QDate(2026, 1, 2), QTime(12, 0), QTimeZone::utc());
    // A day is 86400 seconds, and reaching that age is already too old. NEW-1 below, with a status
    // one second younger, keeps it.
    const QDateTime dayAgo = now.addSecs(-86400);
    WorktreeTicketsStore::Entries entries;
    // The ticket was found on a connection, so only its status ages out and the entry stays.
    entries.insert(QStringLiteral("OLD-1"), {QStringLiteral("jira-1"), {}, dayAgo, WorktreeTicket::Status{QStringLiteral("Done"), {}, {}, dayAgo}});
    entries.insert(QStringLiteral("NEW-1"), {QStringLiteral("jira-1"), {}, now, WorktreeTicket::Status{QStringLiteral("Done"), {}, {}, now.addSecs(-86399)}});
    // No connection had this key. The record that it was looked for lapses after a day, so that a
    // ticket created since can be found.
    entries.insert(QStringLiteral("NONE-1"), {std::nullopt, {QStringLiteral("jira-1")}, dayAgo, std::nullopt});
    // Checked just now, but jira-9 is not in the list passed to prune, so its age does not save
    // it.
    entries.insert(QStringLiteral("GONE-1"), {QStringLiteral("jira-9"), {}, now, std::nullopt});
    const auto kept = WorktreeTicketsStore::prune(entries, now, QStringList{QStringLiteral("jira-1")});
    // OLD-1 and NEW-1 remain.
    EXPECT_EQ(kept.size(), 2);
    EXPECT_FALSE(kept.value(QStringLiteral("OLD-1")).status);
    EXPECT_TRUE(kept.value(QStringLiteral("NEW-1")).status);
}

class WorktreeTicketsTest : public AccountFixture
{
protected:
    // Members are built before this body runs, so the store already exists when the account signs
    // in.
    WorktreeTicketsTest()
    {
        signIn();
        world.install(server);
    }

    // Passing nullopt means that the connections are not known, which differs from an empty list.
    // Force reads a status again even when it is still fresh.
    void refreshAll(const QList<LinkedWorktree> &worktrees, std::optional<std::vector<v1::Connection>> connections,
                    bool force = false)
    {
        runTask(tickets.refresh(worktrees, std::move(connections), force));
    }

    // Each call becomes one list with the connection ID first and the requested keys after it, so
    // the number of keys is the size minus one.
    QList<QStringList> findCalls() const
    {
        QList<QStringList> calls;
        for (const v1::FindTicketsRequest &request : server.requestsTo(Rpc::TicketService::FindTickets)) {
            QStringList keys{QString::fromStdString(request.connection_id())};
            for (const std::string &key : request.keys())
                keys.append(QString::fromStdString(key));
            calls.append(keys);
        }
        return calls;
    }

    QDateTime clock = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
    FakeTrackerWorld world;
    // The store asks the lambda for the time, so a test moves it forward by changing clock,
    // without waiting. Clock is declared earlier and therefore outlives the store.
    WorktreeTicketsStore tickets{account, defaults, [this] { return clock; }};
};

// Runs against a real repository with three linked worktrees, which yield a key from the branch,
// from the folder of a detached head, and from the second of two candidates.
TEST_F(WorktreeTicketsTest, RealWorktreesAnswerTheirTicketsFromTheLinkedConnection)
{
    GitRepoBuilder repo;
    repo.write(QStringLiteral("a.txt"), "a\n");
    repo.commit(QStringLiteral("First"));
    ScratchDir folders;
    repo.worktreeAdd(folders.filePath(QStringLiteral("login")), QStringLiteral("feature/abc-12-login"));
    // Detached, so there is no branch to read and OPS-4 must come from the folder name.
    repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--detach"), folders.filePath(QStringLiteral("ops-4-hotfix"))});
    // The branch gives ZZZ-1. The folder gives ZZZ-1 again and then ABC-12, so the keys to try are
    // those two, in that order.
    repo.worktreeAdd(folders.filePath(QStringLiteral("zzz-1-then-abc-12")), QStringLiteral("zzz-1"));
    const auto listed = runTask(LinkedWorktree::list(repo.path().toUtf8()));
    ASSERT_TRUE(listed);
    QList<LinkedWorktree> linked;
    for (const LinkedWorktree &worktree : *listed) {
        // The list also holds the repository's own main worktree, which is left out. Its path is
        // made canonical before comparing, because a scratch folder may be reached through a
        // symbolic link.
        if (worktree.path != QFileInfo(repo.path()).canonicalFilePath().toUtf8())
            linked.append(worktree);
    }
    // Fatal, because linked[0] is used at the end.
    ASSERT_EQ(linked.size(), 3);

    world.findable[QStringLiteral("jira-1")] = {FakeTrackerWorld::ticket(QStringLiteral("ABC-12"), QStringLiteral("Login"), QStringLiteral("In Review")),
                                                FakeTrackerWorld::ticket(QStringLiteral("OPS-4"))};
    refreshAll(linked, std::vector{connectionOf(v1::PROVIDER_JIRA, "jira-1")});

    // Keyed by folder name, so the test does not depend on the order in which the worktrees are
    // listed.
    QHash<QString, std::optional<WorktreeTicket>> answers;
    for (const LinkedWorktree &worktree : linked)
        answers.insert(QFileInfo(QString::fromUtf8(worktree.path)).fileName(), tickets.ticket(worktree));
    ASSERT_TRUE(answers.value(QStringLiteral("login")));
    EXPECT_EQ(answers.value(QStringLiteral("login"))->key, QStringLiteral("ABC-12"));
    EXPECT_EQ(answers.value(QStringLiteral("login"))->status->name, QStringLiteral("In Review"));
    ASSERT_TRUE(answers.value(QStringLiteral("ops-4-hotfix")));
    EXPECT_EQ(answers.value(QStringLiteral("ops-4-hotfix"))->key, QStringLiteral("OPS-4"));
    // Its first key is unknown everywhere; the second still answers.
    ASSERT_TRUE(answers.value(QStringLiteral("zzz-1-then-abc-12")));
    EXPECT_EQ(answers.value(QStringLiteral("zzz-1-then-abc-12"))->key, QStringLiteral("ABC-12"));
    // The unknown key is recorded with the connection that was asked.
    EXPECT_EQ(tickets.entries().value(QStringLiteral("ZZZ-1")).checked, QStringList{QStringLiteral("jira-1")});
    // Once refresh has finished, no key may still be marked as being read.
    EXPECT_TRUE(tickets.reading().isEmpty());

    // Another store over the same defaults answers from the stored cache once it knows its owner.
    WorktreeTicketsStore again(account, defaults, [this] { return clock; });
    // There are no worktrees and no connections, so nothing can be looked up and the answer below
    // has to come from the stored entries.
    runTask(again.refresh({}, std::nullopt, false));
    EXPECT_EQ(again.ticket(linked[0]), tickets.ticket(linked[0]));
}

TEST_F(WorktreeTicketsTest, StatusIsReadAgainFromAnHourOn)
{
    world.findable[QStringLiteral("jira-1")] = {FakeTrackerWorld::ticket(QStringLiteral("ABC-1"))};
    const QList<LinkedWorktree> worktrees{worktree("abc-1", std::nullopt)};
    const std::vector<v1::Connection> connections{connectionOf(v1::PROVIDER_JIRA, "jira-1")};
    refreshAll(worktrees, connections);
    ASSERT_EQ(findCalls().size(), 1);

    // One second short of an hour, so the status is still fresh. The next second makes it 3600,
    // and the key is requested again.
    clock = clock.addSecs(3599);
    refreshAll(worktrees, connections);
    EXPECT_EQ(findCalls().size(), 1);
    clock = clock.addSecs(1);
    refreshAll(worktrees, connections);
    EXPECT_EQ(findCalls().size(), 2);
    EXPECT_EQ(findCalls().last(), (QStringList{QStringLiteral("jira-1"), QStringLiteral("ABC-1")}));
    // The time of reading moves to the current clock, which starts a new hour.
    EXPECT_EQ(tickets.ticket(worktrees[0])->status->read, clock);
    // No time has passed since the last read, so only force explains the third call.
    refreshAll(worktrees, connections, true);
    EXPECT_EQ(findCalls().size(), 3);
}

TEST_F(WorktreeTicketsTest, ManyKeysGoInSlicesOfAHundredThenToTheNextConnection)
{
    QList<LinkedWorktree> worktrees;
    // The shared folder name contains no key, so each worktree adds exactly one, from its branch.
    for (int i = 1; i <= 250; ++i)
        worktrees.append(worktree("folder", QStringLiteral("K-%1").arg(i)));
    world.findable[QStringLiteral("jira-1")] = {FakeTrackerWorld::ticket(QStringLiteral("K-1")),
                                                FakeTrackerWorld::ticket(QStringLiteral("K-2"))};
    refreshAll(worktrees, std::vector{connectionOf(v1::PROVIDER_JIRA, "jira-1"), connectionOf(v1::PROVIDER_JIRA, "jira-2")});

    QList<QPair<QString, qsizetype>> calls;
    for (const QStringList &call : findCalls())
        calls.append({call[0], call.size() - 1});
    // 250 keys go to jira-1 as 100, 100 and 50. It knows K-1 and K-2, so the 248 left over go to
    // jira-2 as 100, 100 and 48. Found keys are not asked for again.
    const QList<QPair<QString, qsizetype>> want{{QStringLiteral("jira-1"), 100}, {QStringLiteral("jira-1"), 100},
                                                {QStringLiteral("jira-1"), 50},  {QStringLiteral("jira-2"), 100},
                                                {QStringLiteral("jira-2"), 100}, {QStringLiteral("jira-2"), 48}};
    EXPECT_EQ(calls, want);
    // Found nowhere, so both connections are noted, in the order they were asked.
    EXPECT_EQ(tickets.entries().value(QStringLiteral("K-250")).checked,
              (QStringList{QStringLiteral("jira-1"), QStringLiteral("jira-2")}));
}

TEST_F(WorktreeTicketsTest, FailedLookupLeavesUnknownKeysForTheNextRefresh)
{
    // The first connection answers properly but finds nothing, and the second fails with a 503.
    server.handle(Rpc::TicketService::FindTickets, [](const v1::FindTicketsRequest &request) {
        using Answer = std::expected<v1::FindTicketsResponse, ConnectErrorReply>;
        if (request.connection_id() == "jira-2")
            return Answer(std::unexpect, ConnectErrorReply{QStringLiteral("unavailable"), QStringLiteral("Down."), {}, 503});
        return Answer(v1::FindTicketsResponse());
    });
    const QList<LinkedWorktree> worktrees{worktree("abc-1", std::nullopt)};
    refreshAll(worktrees, std::vector{connectionOf(v1::PROVIDER_JIRA, "jira-1"), connectionOf(v1::PROVIDER_JIRA, "jira-2")});
    // The key may still exist on the connection that failed, so it must not be recorded as
    // unknown. That would keep it from being looked for until the record aged out.
    EXPECT_FALSE(tickets.entries().contains(QStringLiteral("ABC-1")));
    EXPECT_TRUE(tickets.reading().isEmpty());
    refreshAll(worktrees, std::vector{connectionOf(v1::PROVIDER_JIRA, "jira-1"), connectionOf(v1::PROVIDER_JIRA, "jira-2")});
    // Two calls for each refresh. The second refresh asks both connections again because the first
    // left no entry behind.
    EXPECT_EQ(findCalls().size(), 4);
}

TEST_F(WorktreeTicketsTest, TicketsAreKeptPerAccountAndWorkspace)
{
    world.findable[QStringLiteral("jira-1")] = {FakeTrackerWorld::ticket(QStringLiteral("ABC-1"))};
    const QList<LinkedWorktree> worktrees{worktree("abc-1", std::nullopt)};
    refreshAll(worktrees, std::vector{connectionOf(v1::PROVIDER_JIRA, "jira-1")});
    ASSERT_TRUE(tickets.ticket(worktrees[0]));

    // The same account in another workspace. The ticket must disappear at once, before any
    // refresh, or it would show in a workspace it does not belong to.
    account.setState(AccountStore::SignedIn{{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), QStringLiteral("ws-2"), {}}});
    EXPECT_FALSE(tickets.ticket(worktrees[0]));
    refreshAll(worktrees, std::nullopt);
    // The refresh loads the entries of the new workspace, which has none yet.
    EXPECT_TRUE(tickets.entries().isEmpty());

    // Back in the first workspace. Connections are not given, so the ticket cannot come from a new
    // lookup, which proves that its entries survived the switch.
    signIn();
    refreshAll(worktrees, std::nullopt);
    EXPECT_TRUE(tickets.ticket(worktrees[0]));
}
