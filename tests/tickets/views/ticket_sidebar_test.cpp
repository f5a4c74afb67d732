// The sidebar column: its texts, its rows and what a click chooses, and a worktree made with git that
// shows after "Look for repositories again", and the setup run its menu offers.
#include "TicketPageFixture.h"

#include "core/Paths.h"
#include "support/Eventually.h"
#include "support/GitRepoBuilder.h"
#include "support/Pictures.h"
#include "support/ScratchDir.h"
#include "git/WorktreeSetupStore.h"
#include "tickets/views/TicketStepRuns.h"
#include "tickets/views/TicketContentColumn.h"
#include "tickets/views/TicketSidebarColumn.h"
#include "ui/BoundedText.h"

#include "agents/widgets/ConversationView.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QLabel>
#include <QMenu>

namespace v1 = mirelo::v1;

// Checks the sidebar column at two levels. Its texts are compared straight from the column's
// static functions, with no page at all. The page tests build a TicketView on the fixture's
// stores, find widgets by object name and click them, then read the selection from page.state()
// and the middle column's contents from page.content(). Repository answers and failures are set
// before the page is made, so that its first look meets them. Loads, git and agents finish later,
// so their results are awaited with eventually, while a changed selection is checked right after
// the click.
TEST(TicketSidebarTextsTest, CountsTurnsAndNamesTheUncheckedRepositories)
{
    // Zero and a negative count both give an empty text, so a caller needs no check of its own
    // before it asks. From 1 on the text is a sentence, with "repository" for 1 and "repositories"
    // for 3.
    EXPECT_EQ(TicketSidebarColumn::uncheckedText(0), QString());
    EXPECT_EQ(TicketSidebarColumn::uncheckedText(-2), QString());
    EXPECT_EQ(TicketSidebarColumn::uncheckedText(1), QStringLiteral("1 tracked repository did not answer."));
    EXPECT_EQ(TicketSidebarColumn::uncheckedText(3), QStringLiteral("3 tracked repositories did not answer."));

    // The fields stand in the order of sessionSubtitle's arguments, with the wanted text last. The
    // rows below fill them by position, and four of them are bools, so two swapped values would
    // still compile and test another case.
    struct Case {
        const char *name;
        bool hasSession, running, restored, driven;
        int turns;
        QString want;
    };
    // The rows fix which input wins. Without a session the text is "Not started", and so it is for
    // a session that neither runs nor was restored. After that, driven decides between a turn
    // count and the bare word "Terminal", which drops the turns: 4 turns give "Terminal ·
    // stopped". The "stopped" part comes only with a session that does not run. A running one with
    // 0 turns says "0 turns", not "Not started".
    const Case cases[] = {
        {"placeholder", false, false, false, false, 0, QStringLiteral("Not started")},
        {"never started", true, false, false, true, 0, QStringLiteral("Not started")},
        {"restored and stopped", true, false, true, true, 3, QStringLiteral("3 turns \u00B7 stopped")},
        {"one turn, running", true, true, false, true, 1, QStringLiteral("1 turn")},
        {"no turn yet", true, true, false, true, 0, QStringLiteral("0 turns")},
        {"terminal stopped", true, false, true, false, 4, QStringLiteral("Terminal \u00B7 stopped")},
        {"remote running", true, true, false, false, 2, QStringLiteral("Terminal")},
    };
    for (const Case &c : cases) {
        // The rows share one EXPECT line, so a failure could not be told apart without the row's
        // name in its message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TicketSidebarColumn::sessionSubtitle(c.hasSession, c.running, c.restored, c.driven, c.turns), c.want);
    }
    // Counts bytes to prove that the middle dot is encoded once: "3 turns" is 7, the two blanks 2,
    // the dot 2 in UTF-8 and "stopped" 7, which makes 18. A dot encoded twice would take 4 bytes
    // and give 20.
    EXPECT_EQ(TicketSidebarColumn::sessionSubtitle(true, false, true, true, 3).toUtf8().size(), 18);

    EXPECT_EQ(TicketSidebarColumn::shortName(QStringLiteral("acme/billing")), QStringLiteral("billing"));
    // A slash at the end must not count as a separator, or the part after the last slash would be
    // empty.
    EXPECT_EQ(TicketSidebarColumn::shortName(QStringLiteral("acme/billing/")), QStringLiteral("billing"));
    EXPECT_EQ(TicketSidebarColumn::shortName(QStringLiteral("billing")), QStringLiteral("billing"));
}

// Adds two helpers for reading the sidebar's rows; the stores, the server and the ticket's key
// come from the fixture.
class TicketSidebarTest : public TicketPageFixture
{
protected:
    // Searches the whole tree below the view, not just its direct children. The tests index the
    // list, so they rely on the rows being children in the order in which they are shown.
    static QList<QAbstractButton *> rows(const QWidget *view, const char *name)
    {
        // A replaced row leaves the page at once, so every row found is one on screen.
        return view->findChildren<QAbstractButton *>(QString::fromLatin1(name));
    }
    // The cast is not checked at run time. It holds for the buttons that rows() finds under the
    // sidebar's row names; any other button passed here would be undefined behaviour.
    static bool selected(QAbstractButton *row) { return static_cast<TicketSidebarRow *>(row)->selected(); }
};

TEST_F(TicketSidebarTest, RowsChooseWhatTheMiddleColumnShows)
{
    // The first entry has two branches and one pull request, so its matchCount reads 2 + 1 = 3.
    // The second is left wholly at its defaults and reads 0, yet still gets a row.
    v1::ListTicketRepositoriesResponse found;
    v1::TicketRepository *billing = found.add_repositories();
    billing->mutable_repository()->set_provider(v1::PROVIDER_GITHUB);
    billing->mutable_repository()->set_id("r-1");
    billing->mutable_repository()->set_full_name("acme/billing");
    billing->add_branches()->set_name("feature/MIR-12");
    billing->add_branches()->set_name("MIR-12-hotfix");
    billing->add_pull_requests()->set_number(42);
    found.add_repositories();
    found.set_unchecked(1);
    // The answer is stored under the ticket's key, and before the view exists, because the page
    // asks by itself and the test does not trigger a second look.
    world.repositories.insert(QString::fromLatin1(key), found);

    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    page.show();
    ASSERT_TRUE(eventually([&] { return rows(&page, "repositoryRow").size() == 2; }));
    const QList<QAbstractButton *> repositories = rows(&page, "repositoryRow");
    EXPECT_EQ(repositories[0]->findChild<QLabel *>(QStringLiteral("matchCount"))->text(), QStringLiteral("3"));
    EXPECT_EQ(repositories[1]->findChild<QLabel *>(QStringLiteral("matchCount"))->text(), QStringLiteral("0"));
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("uncheckedLine"))->text(),
              QStringLiteral("1 tracked repository did not answer."));
    // Without tabs, the one "Ticket session" row stands for the sessions and is selected.
    ASSERT_EQ(rows(&page, "sessionRow").size(), 1);
    EXPECT_TRUE(selected(rows(&page, "sessionRow").first()));
    EXPECT_FALSE(selected(repositories[0]));

    repositories[0]->click();
    // A repository is chosen by provider and id together. Its full name plays no part in the
    // comparison.
    EXPECT_EQ(page.state().selection(), TicketSelection::repository({v1::PROVIDER_GITHUB, QStringLiteral("r-1")}));
    EXPECT_EQ(page.content()->shown().kind, TicketContentColumn::Shown::Kind::repository);
    // The rows are looked up again after the click, because a changed selection builds the sidebar
    // anew. The pointers in the list above may belong to widgets that are gone.
    EXPECT_TRUE(selected(rows(&page, "repositoryRow")[0]));
    EXPECT_FALSE(selected(rows(&page, "sessionRow").first()));

    // An entry without a repository selects provider 0 with an empty id.
    rows(&page, "repositoryRow")[1]->click();
    EXPECT_EQ(page.state().selection(), TicketSelection::repository({v1::PROVIDER_UNSPECIFIED, QString()}));

    rows(&page, "sessionRow").first()->click();
    EXPECT_EQ(page.state().selection(), TicketSelection::session());
    // The start panel waits for the ticket's details, which a loaded machine may still be reading.
    EXPECT_TRUE(eventually([&] { return page.content()->shown().kind == TicketContentColumn::Shown::Kind::startPanel; }));
}

TEST_F(TicketSidebarTest, TheOpenTabIsMarkedOnlyWhileTheSessionsShowAndNoAgentIsAdded)
{
    discover({AgentKind::claude, AgentKind::codex});
    addTab(AgentKind::claude);
    TicketSession *second = addTab(AgentKind::codex);
    // The second tab is opened explicitly, so that the mark has to follow the open tab and cannot
    // pass by simply sitting on the first row.
    tabs.openTab(second);
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    page.show();
    // No wait is needed here: the session rows come from the tabs that were added above, not from
    // an answer of the server.
    ASSERT_EQ(rows(&page, "sessionRow").size(), 2);
    EXPECT_FALSE(selected(rows(&page, "sessionRow")[0]));
    EXPECT_TRUE(selected(rows(&page, "sessionRow")[1]));
    ASSERT_TRUE(eventually([&] { return page.state().details().has_value(); }));
    savePicture(&page, QStringLiteral("ticket-page-two-sessions"));

    // The second tab stays the open one in the tabs, but while an agent is being added the middle
    // column does not show it, so its row must lose the mark.
    page.state().addAgentTab();
    EXPECT_FALSE(selected(rows(&page, "sessionRow")[1]));
    EXPECT_NE(page.findChild<QWidget *>(QStringLiteral("newAgentTab")), nullptr);

    // Choosing a tab ends the adding.
    rows(&page, "sessionRow")[0]->click();
    EXPECT_FALSE(page.state().adding());
    EXPECT_TRUE(selected(rows(&page, "sessionRow")[0]));
}

TEST_F(TicketSidebarTest, AWorktreeMadeWithGitShowsAfterLookingAgain)
{
    GitRepoBuilder billing;
    billing.write(QStringLiteral("README.md"), "billing\n");
    // The worktrees made further down need a commit from which their branches can start.
    billing.commit(QStringLiteral("First"));
    // The page looks in the workspace's folders, as the user added them.
    app.folderStore().addFolders({LocalFolder::fromPath(billing.path())}, QStringLiteral("ws-1"));
    // Stops early if the folder was not taken, since the later wait for a worktree row would then
    // run out without saying why.
    ASSERT_EQ(app.folderStore().folders().size(), 1);

    // The repository comes without branches or pull requests, so the worktree row that appears
    // later owes nothing to the server's answer changing.
    v1::ListTicketRepositoriesResponse found;
    v1::TicketRepository *entry = found.add_repositories();
    entry->mutable_repository()->set_provider(v1::PROVIDER_GITHUB);
    entry->mutable_repository()->set_id("r-1");
    entry->mutable_repository()->set_full_name("acme/billing");
    world.repositories.insert(QString::fromLatin1(key), found);

    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    page.show();
    // Both results must have arrived before the rows are counted. Otherwise the empty list below
    // could just mean that nobody has looked yet.
    ASSERT_TRUE(eventually([&] { return page.state().worktrees().has_value() && page.state().found().has_value(); }));
    EXPECT_TRUE(rows(&page, "worktreeRow").isEmpty());

    ScratchDir worktrees;
    const QString folder = worktrees.filePath(QStringLiteral("billing-MIR-12"));
    billing.worktreeAdd(folder, QStringLiteral("feature/MIR-12"));
    // Another branch in another worktree is not the ticket's.
    billing.worktreeAdd(worktrees.filePath(QStringLiteral("billing-other")), QStringLiteral("feature/MIR-13"));
    // The requests made while the page opened are counted first, so that the check after the click
    // sees just the one that the button causes.
    const qsizetype asked = server.requestsTo(Rpc::TicketService::ListTicketRepositories).size();

    QAbstractButton *again = page.findChild<QAbstractButton *>(QStringLiteral("lookAgain"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->toolTip(), QStringLiteral("Look for repositories again"));
    again->click();
    // Both halves of the look: the server is asked again, not its cached answer, and git finds the worktree.
    ASSERT_TRUE(eventually([&] {
        return rows(&page, "worktreeRow").size() == 1
            && server.requestsTo(Rpc::TicketService::ListTicketRepositories).size() == asked + 1;
    }));
    QAbstractButton *row = rows(&page, "worktreeRow").first();
    // The texts are compared as a whole list, which fixes their order and also fails if the row
    // gains another label. The first one is the name of the clone's folder on disk, not
    // "acme/billing".
    QStringList texts;
    for (const QLabel *label : row->findChildren<QLabel *>())
        texts.append(label->text());
    // The row names the clone, whose worktree it is, and the ticket's branch; its help gives the folder.
    EXPECT_EQ(texts, (QStringList{QFileInfo(billing.path()).fileName(), QStringLiteral("feature/MIR-12")}));
    EXPECT_EQ(row->toolTip(), Paths::abbreviatedPath(folder));

    row->click();
    // A worktree is selected by its folder, so the selection has nothing left to point to once
    // that folder is removed.
    EXPECT_EQ(page.state().selection(), TicketSelection::worktree(folder));
    EXPECT_EQ(page.content()->shown().kind, TicketContentColumn::Shown::Kind::worktree);
    savePicture(&page, QStringLiteral("ticket-page-worktree"));

    // The worktree goes: the next look falls back to the sessions.
    billing.git({QStringLiteral("worktree"), QStringLiteral("remove"), QStringLiteral("--force"), folder});
    // The sidebar is built anew when the selection changes, its button too.
    again = page.findChild<QAbstractButton *>(QStringLiteral("lookAgain"));
    ASSERT_NE(again, nullptr);
    again->click();
    ASSERT_TRUE(eventually([&] { return rows(&page, "worktreeRow").isEmpty(); }));
    // The selection is empty here, not TicketSelection::session(): that value stands for a click
    // on the session row, while a vanished worktree clears the choice. It is read without another
    // wait, so it has to be cleared by the time the row is gone.
    EXPECT_EQ(page.state().selection(), std::nullopt);
}

// Follows one setup from the menu to its end: when it is offered, what it blocks while it runs,
// and what it leaves in the folder and in the conversation.
TEST_F(TicketSidebarTest, AWorktreesMenuRunsItsRepositorysSetupInTheTabWhileNothingWaits)
{
    GitRepoBuilder billing;
    billing.write(QStringLiteral("README.md"), "billing\n");
    billing.commit(QStringLiteral("First"));
    app.folderStore().addFolders({LocalFolder::fromPath(billing.path())}, QStringLiteral("ws-1"));
    ScratchDir worktrees;
    const QString folder = worktrees.filePath(QStringLiteral("billing-MIR-12"));
    billing.worktreeAdd(folder, QStringLiteral("feature/MIR-12"));
    // Declared before the page, so that it is destroyed after it: the page's menu depends on the
    // setups for as long as the page lives.
    WorktreeSetupStore setups(&defaults);
    workflow.setWorktreeSetups(&setups);
    // The setup reports into a session's conversation, so the ticket needs a tab before the run;
    // its messages are read at the end.
    TicketSession *tab = addTab(AgentKind::claude);

    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.state().details() && rows(&page, "worktreeRow").size() == 1; }));
    auto *sidebar = page.findChild<TicketSidebarColumn *>();
    ASSERT_NE(sidebar, nullptr);
    // Copied out of the state, so the lambdas keep a valid worktree even when a later look
    // replaces the list.
    const TicketWorktree worktree = page.state().worktrees()->first();
    // Builds a new menu and hands it over without triggering anything, so each call sees the setup
    // as it is stored at that moment. The menu has the sidebar as parent, but the unique_ptr
    // deletes it first, and a deleted QObject takes itself off its parent's list. The callers keep
    // it just for one statement, which is long enough for trigger() to return.
    const auto runSetup = [&] {
        auto *menu = sidebar->worktreeMenu(worktree, sidebar);
        QAction *action = menu->findChild<QAction *>(QStringLiteral("runSetup"));
        EXPECT_EQ(action->text(), QStringLiteral("Run Setup"));
        return std::unique_ptr<QMenu>(menu);
    };
    const auto offered = [&] { return runSetup()->findChild<QAction *>(QStringLiteral("runSetup"))->isEnabled(); };

    // Only a setup that copies or runs something is offered.
    EXPECT_FALSE(offered());
    // Setups are stored under the clone's folder, not the worktree's, so one setup serves the
    // worktrees of that repository.
    const QUrl repository = QUrl::fromLocalFile(billing.path());
    // A comment with blank lines counts as nothing in the first text, and so do blanks in the
    // second. The command in the third text does not make the setup worth offering by itself.
    setups.setSetup(WorktreeSetup{QStringLiteral("# nothing\n\n"), QStringLiteral(" \n"), QStringLiteral("rm -rf tmp")}, repository);
    EXPECT_FALSE(offered());
    setups.setSetup(WorktreeSetup{QString(), QStringLiteral("touch setup-ran"), QString()}, repository);
    EXPECT_TRUE(offered());

    // Moves the selection away from the sessions first. Without this, the check that the run
    // brings them back would prove nothing.
    page.state().setSelection(TicketSelection::worktree(folder));
    runSetup()->findChild<QAction *>(QStringLiteral("runSetup"))->trigger();
    // Triggering only starts the run. The checks up to the next wait happen before the event loop
    // turns again, so they see the setup still under way.
    EXPECT_TRUE(workflow.isSettingUp(ref()));
    EXPECT_EQ(page.state().selection(), TicketSelection::session());
    // While the setup runs, the steps wait and the menu offers no second run.
    EXPECT_EQ(page.runs().waitReason(), QStringLiteral("Mirelo sets up the worktrees. The steps wait until it ends."));
    EXPECT_FALSE(offered());

    ASSERT_TRUE(eventually([&] { return !workflow.isSettingUp(ref()); }));
    // The command names its file without a folder, so finding it here shows that the setup ran
    // inside the worktree and not in the clone.
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("setup-ran"))));
    const QString name = QFileInfo(billing.path()).fileName();
    ASSERT_FALSE(tab->conversation().messages().isEmpty());
    // Just the first and the last message are fixed; what the run writes between them is left
    // open.
    EXPECT_EQ(tab->conversation().messages().first().text, QStringLiteral("Set up the worktree of ") + name);
    EXPECT_EQ(tab->conversation().messages().last().text, QStringLiteral("The setup of ") + name + QStringLiteral(" finished."));
    EXPECT_EQ(page.runs().waitReason(), std::nullopt);
    EXPECT_TRUE(offered());
}

TEST_F(TicketSidebarTest, TheRepositoriesWaitThenShowTheirError)
{
    server.fail(Rpc::TicketService::ListTicketRepositories,
                ConnectErrorReply{QStringLiteral("unavailable"), QStringLiteral("The ticket service is down."), {}, 503});
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    // Checked before show() and before any wait: the spinner has to be there from the moment the
    // page is built, while the failed answer has not yet been handled.
    EXPECT_NE(page.findChild<QWidget *>(QStringLiteral("repositoriesSpinner")), nullptr);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.findChild<QLabel *>(QStringLiteral("repositoriesError")) != nullptr; }));
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("repositoriesError"))->text(), QStringLiteral("The ticket service is down."));
}

// The server's words may be of any size: the column shows their first lines with their size.
TEST_F(TicketSidebarTest, AHugeRepositoriesErrorShowsItsFirstLines)
{
    // The line has 35 characters with its line break, so 10,000 of them make 350,000 bytes, the
    // "350 KB" expected below with 1,000 bytes to a KB. The break at the very end does not count
    // as one more line.
    const QString line = QStringLiteral("upstream: the tracker answered 502\n");
    server.fail(Rpc::TicketService::ListTicketRepositories,
                ConnectErrorReply{QStringLiteral("unavailable"), line.repeated(10000), {}, 503});
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.findChild<BoundedText *>(QStringLiteral("repositoriesError")) != nullptr; }));
    const auto *shown = page.findChild<BoundedText *>(QStringLiteral("repositoriesError"));
    // Twenty lines are kept without the last line break: 20 × 35 - 1 = 699 characters.
    EXPECT_EQ(shown->label()->text(), line.repeated(20).chopped(1));
    EXPECT_EQ(shown->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 350 KB in 10,000 lines"));
    // In the narrow column the size line wraps and Show All keeps its width.
    EXPECT_TRUE(cutTexts(shown).isEmpty()) << cutTexts(shown).join(u'|').toStdString();
    const auto *showAll = shown->findChild<QAbstractButton *>(QStringLiteral("boundedTextShowAll"));
    EXPECT_GE(showAll->width(), showAll->sizeHint().width());
    savePicture(&page, QStringLiteral("ticket-sidebar-huge-error"));
}

TEST_F(TicketSidebarTest, AQuestionTheAgentCannotTakeStaysInItsNewTabWithTheReason)
{
    // The agent is listed, but its program is gone: the question cannot go out.
    discover({AgentKind::claude});
    installed[AgentKind::claude] = QStringLiteral("/nonexistent/claude");
    // Discovery runs again after the path was changed, so that the agent is started from the path
    // that leads nowhere.
    runTask(agents.discoverAgents());
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    page.show();
    ASSERT_TRUE(eventually([&] { return page.findChild<QWidget *>(QStringLiteral("ticketStartPanel")) != nullptr; }));
    auto *panel = page.findChild<QWidget *>(QStringLiteral("ticketStartPanel"));
    auto *question = panel->findChild<QPlainTextEdit *>(QStringLiteral("question"));
    question->setPlainText(QStringLiteral("Which check declines the card?"));
    panel->findChild<QAbstractButton *>(QStringLiteral("send"))->click();

    // The tab is there as soon as the click returns. That its agent cannot start shows only later,
    // which is why the reason below is awaited.
    ASSERT_EQ(tabs.ticketSessions(ref()).size(), 1);
    TicketSession *session = tabs.ticketSessions(ref()).first();
    EXPECT_EQ(session->kind(), AgentKind::claude);
    ASSERT_TRUE(eventually([&] { return page.state().draftReason(session->id()).has_value(); }));
    // The draft is kept in the page's state under the session's id. The checks below make sure
    // that the view's own field shows the same words, so the question can be sent again without
    // typing it.
    EXPECT_EQ(page.state().draft(session->id()), QStringLiteral("Which check declines the card?"));
    auto *pane = page.findChild<QWidget *>(QStringLiteral("ticketSessionView"));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->findChild<ConversationView *>()->draft(), QStringLiteral("Which check declines the card?"));
    EXPECT_EQ(pane->findChild<QLabel *>(QStringLiteral("draftReason"))->text(),
              QStringLiteral("Claude Code did not take the message. Send it again once the agent runs."));
    // The conversation says why, with the status and the shell's own words: it used to say nothing.
    ASSERT_TRUE(eventually([&] { return session->conversation().error().has_value(); }));
    const QString failure = *session->conversation().error();
    // 127 is the status with which a shell reports a command that it cannot find.
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Claude Code failed (status 127): "))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("/nonexistent/claude"))) << failure.toStdString();
    savePicture(&page, QStringLiteral("ticket-page-kept-question"));
}

TEST_F(TicketSidebarTest, ASessionRowCountsTheTurnsAsMessagesCome)
{
    TicketSession *tab = addTab(AgentKind::claude);
    TicketView page(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    page.resize(1300, 760);
    page.show();
    // Looks the row up anew on each call, because rows are replaced. With no row, or more than
    // one, it gives an empty text, so the comparison fails instead of the test crashing.
    const auto subtitle = [&] {
        const QList<QAbstractButton *> sessions = rows(&page, "sessionRow");
        const QLabel *line = sessions.size() == 1 ? sessions.first()->findChild<QLabel *>(QStringLiteral("sessionSubtitle")) : nullptr;
        return line ? line->text() : QString();
    };
    EXPECT_EQ(subtitle(), QStringLiteral("0 turns \u00B7 stopped"));
    using Message = AgentConversation::Message;
    // The subtitle is read right after each message with no wait, so the row has to follow the
    // conversation directly.
    tab->conversation().upsert(Message{.id = QStringLiteral("p1"), .role = Message::Role::person, .text = QStringLiteral("Why?")});
    EXPECT_EQ(subtitle(), QStringLiteral("1 turn \u00B7 stopped"));
    // The agent's streamed text is no turn.
    tab->conversation().upsert(Message{.id = QStringLiteral("a1"), .role = Message::Role::agent, .text = QStringLiteral("Because")});
    tab->conversation().upsert(Message{.id = QStringLiteral("p2"), .role = Message::Role::person, .text = QStringLiteral("And?")});
    // Three messages have come by now, but only the two by a person count as turns.
    EXPECT_EQ(subtitle(), QStringLiteral("2 turns \u00B7 stopped"));
}
