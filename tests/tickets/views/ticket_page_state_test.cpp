// The page's state: reading the ticket and its repositories, falling back to the sessions, the
// agent tabs, and questions that cannot be sent.
#include "TicketPageFixture.h"

#include "support/Eventually.h"

#include <QSignalSpy>
#include "tickets/views/TicketBrief.h"

namespace v1 = mirelo::v1;

namespace {

// Fills only the provider, the id and the full name, so the other fields keep their protobuf
// defaults. The provider and the id are the pair a repository selection is made of; the full name
// plays no part in it.
v1::TicketRepository trackedRepository(v1::Provider provider, const char *id, const char *fullName)
{
    v1::TicketRepository entry;
    entry.mutable_repository()->set_provider(provider);
    entry.mutable_repository()->set_id(id);
    entry.mutable_repository()->set_full_name(fullName);
    return entry;
}

} // namespace

// The page under test reads through the stores of the base fixture, which is built before it. A
// test therefore changes `world`, `server`, `tabs` or `folders` and then runs one of the page's
// tasks with runTask. The checks that follow count on that task having ended.
class TicketPageStateTest : public TicketPageFixture
{
protected:
    TicketPageState page{pageStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key)};
};

TEST_F(TicketPageStateTest, AFailedReloadKeepsTheDetailsWithTheErrorAndASuccessClearsIt)
{
    runTask(page.load(false));
    ASSERT_TRUE(page.details());
    EXPECT_EQ(page.details()->ticket().summary(), "Checkout fails in Brazil");
    EXPECT_FALSE(page.detailsError());

    // With no record left, the next read fails with "No such ticket." while the page still holds
    // what it read before.
    world.details.clear();
    runTask(page.load(true));
    ASSERT_TRUE(page.details());
    EXPECT_EQ(page.detailsError(), QStringLiteral("No such ticket."));

    // The record is put back from the page's own copy, so this step too needs the failed reload to
    // have left the details in place.
    world.details.insert(QString::fromLatin1(key), page.details().value());
    runTask(page.load(true));
    EXPECT_FALSE(page.detailsError());
}

TEST_F(TicketPageStateTest, AMoveMadeElsewhereShowsAtOnceAndIsReadAgainWhileOtherTicketsMovesAreNot)
{
    // The three moves below share transition "41", so only the ticket key and the connection id
    // tell them apart.
    world.transitionTargets.insert(QStringLiteral("41"), QStringLiteral("In Review"));
    const auto reads = [this] { return server.requestsTo(Rpc::TicketService::GetTicket).size(); };
    runTask(page.load(false));
    ASSERT_EQ(page.details()->ticket().status(), "In Progress");
    // Taken after the first load and before the foreign moves. The final count of `before + 1`
    // thus leaves room for one read by this page's own move and none for the two others.
    const qsizetype before = reads();

    // Another ticket, and the same key in another connection, are not this page's.
    ASSERT_TRUE(runTask(work.transition(QStringLiteral("MIR-99"), QStringLiteral("41"), QString::fromLatin1(jiraID))));
    ASSERT_TRUE(runTask(work.transition(QString::fromLatin1(key), QStringLiteral("41"), QStringLiteral("jira-2"))));
    EXPECT_EQ(page.details()->ticket().status(), "In Progress");
    // The world's records are keyed by the ticket key alone, without the connection. Putting the
    // status back here makes sure that an "In Review" seen later comes from the page's own move
    // and not from the one under jira-2.
    world.details[QString::fromLatin1(key)].mutable_ticket()->set_status("In Progress");

    // An agent's set_ticket_status moves the ticket through the store, as the status control does.
    QSignalSpy changed(&page, &TicketPageState::detailsChanged);
    ASSERT_TRUE(runTask(work.transition(QString::fromLatin1(key), QStringLiteral("41"), QString::fromLatin1(jiraID))));
    EXPECT_EQ(page.details()->ticket().status(), "In Review") << "the tracker's answer shows at once";
    ASSERT_TRUE(caught(changed, 2)) << "then the ticket is read again";
    EXPECT_EQ(reads(), before + 1);
    EXPECT_EQ(page.details()->ticket().status(), "In Review");
}

TEST_F(TicketPageStateTest, ATicketReadForAnotherWorkspaceIsDropped)
{
    const v1::TicketDetails details = world.details.value(QString::fromLatin1(key));
    // The workspace changes while the request is being answered, so the answer is complete and
    // valid but comes back to a page whose workspace is no longer the one it asked for.
    server.handle(Rpc::TicketService::GetTicket, [this, details](const v1::GetTicketRequest &) {
        switchToWorkspace("ws-2");
        v1::GetTicketResponse answer;
        *answer.mutable_ticket() = details;
        return std::expected<v1::GetTicketResponse, ConnectErrorReply>(answer);
    });
    runTask(page.load(false));
    EXPECT_FALSE(page.details());
    // A dropped answer is not a failure: neither the details nor an error may appear.
    EXPECT_FALSE(page.detailsError());
}

TEST_F(TicketPageStateTest, ASelectionWhoseItemIsGoneFallsBackToTheSessions)
{
    v1::ListTicketRepositoriesResponse found;
    *found.add_repositories() = trackedRepository(v1::PROVIDER_GITHUB, "r-1", "acme/billing");
    world.repositories.insert(QString::fromLatin1(key), found);
    runTask(page.loadRepositories(false));
    // Provider and id must equal those of the entry above, or the reload would not find the
    // selected repository again.
    const TicketSelection billing = TicketSelection::repository({v1::PROVIDER_GITHUB, QStringLiteral("r-1")});
    page.setSelection(billing);

    // Still tracked: the selection stays.
    runTask(page.loadRepositories(true));
    EXPECT_EQ(page.selection(), billing);

    // The ticket keeps an entry, but an empty one, so the reload gets a list without the selected
    // repository.
    world.repositories.insert(QString::fromLatin1(key), {});
    runTask(page.loadRepositories(true));
    EXPECT_EQ(page.selection(), std::nullopt);
    // selection() holds only an explicit choice and is empty after the fallback, while current()
    // still names something to show, here a session.
    EXPECT_TRUE(page.current().is<TicketSelection::Session>());

    // A worktree that was removed does too; with no folders there are no worktrees at all.
    page.setSelection(TicketSelection::worktree(QStringLiteral("/gone/billing-MIR-12")));
    runTask(page.findWorktrees());
    // worktrees() is optional: an empty list says that the search ran and found nothing, which is
    // not the same as not having searched.
    EXPECT_EQ(page.worktrees(), QList<TicketWorktree>());
    EXPECT_EQ(page.selection(), std::nullopt);
}

TEST_F(TicketPageStateTest, AddingAnAgentPicksTheFirstAvailableAgentWithoutATab)
{
    discover({AgentKind::claude, AgentKind::codex, AgentKind::hermes});
    // Hermes is discovered too but is not offered by the page. The order of this list decides
    // which agent "first available" means.
    EXPECT_EQ(page.availableAgents(), (QList<TicketAgent>{TicketAgent::of(AgentKind::claude), TicketAgent::of(AgentKind::codex)}));
    addTab(AgentKind::claude);
    // Starts from a selection that is not the sessions, to show that adding a tab leads back to
    // them.
    page.setSelection(TicketSelection::worktree(QStringLiteral("/somewhere")));

    page.addAgentTab();
    EXPECT_EQ(page.picked(), TicketAgent::of(AgentKind::codex));
    EXPECT_TRUE(page.adding());
    // Claude's tab is still open, but no session is current as long as an agent is being added.
    EXPECT_EQ(page.currentSession(), nullptr);
    // While adding, the page's agent follows the pick although the ticket has an open tab.
    EXPECT_EQ(page.agent(), TicketAgent::of(AgentKind::codex));
    EXPECT_EQ(page.selection(), TicketSelection::session());

    // Every available agent has a tab: the earlier pick stays.
    page.cancelAdd();
    // Now Claude and Codex both have a tab, so the search for an agent without one finds nothing
    // and must not clear or move the pick.
    addTab(AgentKind::codex);
    page.setPicked(TicketAgent::of(AgentKind::claude));
    page.addAgentTab();
    EXPECT_EQ(page.picked(), TicketAgent::of(AgentKind::claude));
}

TEST_F(TicketPageStateTest, ATicketListedAsAddingWithoutATabIsNotAdding)
{
    discover({AgentKind::claude});
    // Sets the mark in the tabs store directly, past the page. Without a tab beside which to add,
    // the page ignores the mark and its agent is the available one.
    tabs.setAddingAgent(ref(), true);
    EXPECT_FALSE(page.adding());
    EXPECT_EQ(page.agent(), TicketAgent::of(AgentKind::claude));
}

TEST_F(TicketPageStateTest, ClosingAnIdleTabIsImmediateAndAStartingOneAsksFirst)
{
    TicketSession *idle = addTab(AgentKind::claude);
    TicketSession *starting = addTab(AgentKind::codex);
    starting->beginStart();

    // For a starting session closeTab only remembers it in closing(). Nothing is removed until
    // confirmClose, and cancelClose forgets the request.
    page.closeTab(starting);
    EXPECT_EQ(page.closing(), starting);
    EXPECT_EQ(page.closeTitle(), QStringLiteral("Close Codex on MIR-12?"));
    EXPECT_EQ(page.closeMessage(), QStringLiteral("Mirelo ends Codex and forgets the conversation of this tab. The other "
                                                  "tabs go on."));
    page.cancelClose();
    EXPECT_EQ(tabs.ticketSessions(ref()).size(), 2);

    // The idle tab goes without passing through closing(), so no question is left open. It also
    // leaves Codex as the last tab, which changes the ending of the message below from "The other
    // tabs go on." to the start panel.
    page.closeTab(idle);
    EXPECT_EQ(page.closing(), nullptr);
    EXPECT_EQ(tabs.ticketSessions(ref()), QList<TicketSession *>{starting});

    page.closeTab(starting);
    EXPECT_EQ(page.closeMessage(), QStringLiteral("Mirelo ends Codex and forgets the conversation of this tab. The "
                                                  "ticket then shows the start panel again."));
    page.confirmClose();
    EXPECT_TRUE(tabs.ticketSessions(ref()).isEmpty());
    EXPECT_EQ(page.closing(), nullptr);
}

TEST_F(TicketPageStateTest, AskingBeforeTheTicketIsReadDoesNothing)
{
    discover({AgentKind::claude});
    // An agent is available, so the unread ticket is what stops the question here: no tab is made
    // for it.
    runTask(page.ask(QStringLiteral("Where is the card check?")));
    EXPECT_TRUE(tabs.ticketSessions(ref()).isEmpty());
}

TEST_F(TicketPageStateTest, AMessageThatCannotGoOutStaysAsTheDraftWithTheReason)
{
    discover({AgentKind::claude, AgentKind::codex});
    // Both tabs are given the same worktree path. Codex has begun to start and so counts as
    // working there, which holds back Claude's message.
    TicketSession *writer = addTab(AgentKind::codex, {QByteArrayLiteral("/tmp/billing-MIR-12")});
    writer->beginStart();
    TicketSession *asking = addTab(AgentKind::claude, {QByteArrayLiteral("/tmp/billing-MIR-12")});

    runTask(page.send(QStringLiteral("Why is the card declined?"), asking));
    EXPECT_EQ(page.draft(asking->id()), QStringLiteral("Why is the card declined?"));
    EXPECT_EQ(page.draftReason(asking->id()),
              QStringLiteral("Codex works in the worktrees of MIR-12. Send this again once it is done."));
    // The held message is not part of the conversation, so the draft, stored under the session's
    // id, is where the text survives.
    EXPECT_TRUE(asking->conversation().messages().isEmpty());
}

TEST_F(TicketPageStateTest, ANewTabGetsTheWholeBriefAndKeepsAQuestionItCannotSend)
{
    discover({AgentKind::claude});
    folders = {QStringLiteral("/nowhere/billing")};
    // The brief is made from the details, the tracked repositories and the worktrees, so all of
    // them are read before asking.
    runTask(page.loadAll());
    ASSERT_TRUE(page.details());
    runTask(page.ask(QStringLiteral("Where is the card check?")));

    const QList<TicketSession *> sessions = tabs.ticketSessions(ref());
    ASSERT_EQ(sessions.size(), 1);
    const std::optional<QString> brief = sessions[0]->brief();
    ASSERT_TRUE(brief);
    // The expected text comes from the same function with the page's own values, which checks what
    // ask() hands over rather than the wording. The line looked for below pins one piece of
    // wording: the folder "/nowhere/billing" is listed under its last part, "billing".
    EXPECT_EQ(*brief, TicketBrief::text({.details = *page.details(),
                                         .tracked = page.found(),
                                         .localRepositories = folders,
                                         .worktrees = page.worktrees(),
                                         .remote = false}));
    EXPECT_TRUE(brief->contains(QStringLiteral("- billing: /nowhere/billing")));
    // The agent program does not exist, so the question waits in the tab with the reason.
    EXPECT_EQ(page.draft(sessions[0]->id()), QStringLiteral("Where is the card check?"));
    EXPECT_TRUE(page.draftReason(sessions[0]->id()));
}
