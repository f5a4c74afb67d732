// The start panel: its facts, the agent picker, menu and cards, the notes of each agent, the brief
// it shows, and a question that starts the session once it holds more than blanks.
#include "TicketPageFixture.h"

#include "support/Eventually.h"
#include "support/Pictures.h"
#include "tickets/views/TicketAgentChoice.h"
#include "tickets/views/TicketPageLayout.h"
#include "tickets/views/TicketStartPanel.h"
#include "ui/Boxes.h"
#include "ui/PageStates.h"
#include "ui/StackingRow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace v1 = mirelo::v1;

namespace {

// Lets the posted layout requests and resizes run, as the event loop would before the next paint.
void settlePanel()
{
    // Posted events go first, which lets waiting layout requests take effect. The second call then
    // handles what comes from the window system and what the first one set off. Sizes read before
    // this may still be the old ones.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Collects the labels at any depth and does not ask whether they are visible, so a text found here
// exists in the widget but need not be on screen.
QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

} // namespace

// Tests the panel on a TicketPageState alone, without the page around it. The tests load the state
// themselves with runTask, so they decide what the panel already knows when it is built.
class TicketStartPanelTest : public TicketPageFixture
{
protected:
    // Only fills in the values; a test has to pass them to agents.saveRemote before the agent
    // counts. The id is new on each call, so a test keeps the returned value to name the same
    // agent later.
    RemoteAgent buildBox()
    {
        RemoteAgent remote;
        remote.id = QUuid::createUuid();
        remote.name = QStringLiteral("Build box");
        remote.host = QStringLiteral("build-box.lan");
        remote.kind = AgentKind::codex;
        remote.executable = QStringLiteral("/opt/codex");
        return remote;
    }

    // Built after the fixture's own members and destroyed before them, since a base class is
    // constructed first. That is why pageStores() can be used here.
    TicketPageState page{pageStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key)};
};

TEST_F(TicketStartPanelTest, WithoutAnAgentItShowsWhatToInstallAndNoQuestion)
{
    discover({});
    runTask(page.loadAll());
    // The last argument chooses the form: false gives the panel with facts and a picker, true the
    // one for a further tab, with cards in place of the picker.
    TicketStartPanel panel(page, app, false);
    panel.resize(900, 700);
    panel.show();
    EXPECT_TRUE(panel.findChild<EmptyStateView *>(QStringLiteral("noTicketAgent"))->isVisible());
    // The field and the picker exist even without an agent and are just hidden. The panel has to
    // be shown before these checks, since isVisible() is false for any child of a hidden window.
    EXPECT_FALSE(panel.question()->isVisible());
    EXPECT_FALSE(panel.picker()->isVisible());
    EXPECT_TRUE(panel.notes().isEmpty());
}

TEST_F(TicketStartPanelTest, BlanksSendNothingAndAQuestionGoesOutTrimmedWithTheBrief)
{
    discover({AgentKind::claude});
    // The folder need not exist: the brief lists it with the last part of its path as the name.
    folders = {QStringLiteral("/nowhere/billing")};
    runTask(page.loadAll());
    TicketStartPanel panel(page, app, false);
    panel.resize(900, 700);
    panel.show();
    EXPECT_EQ(panel.brief(), page.briefFor(TicketAgent::of(AgentKind::claude)));
    EXPECT_TRUE(panel.brief().contains(QStringLiteral("- billing: /nowhere/billing")));

    EXPECT_FALSE(panel.sendButton()->isEnabled());
    panel.question()->setPlainText(QStringLiteral("  \n\t "));
    EXPECT_FALSE(panel.sendButton()->isEnabled());
    // Return is tried as well as the button, because a disabled button does not by itself keep the
    // key from sending.
    QTest::keyClick(panel.question(), Qt::Key_Return);
    EXPECT_TRUE(tabs.ticketSessions(ref()).isEmpty());

    panel.question()->setPlainText(QStringLiteral("\n  Where is the card check?  \n"));
    EXPECT_TRUE(panel.sendButton()->isEnabled());
    settlePanel();
    // The field grows with its lines and the box around it stays just as tall as they need.
    EXPECT_LT(panel.findChild<QWidget *>(QStringLiteral("questionBox"))->height(), panel.question()->height() + 30);
    savePicture(&panel, QStringLiteral("ticket-start-panel"));
    QTest::keyClick(panel.question(), Qt::Key_Return);
    const QList<TicketSession *> sessions = tabs.ticketSessions(ref());
    ASSERT_EQ(sessions.size(), 1);
    // The session gets the very brief that the panel shows, so what the user could read beforehand
    // is what goes out.
    EXPECT_EQ(sessions[0]->brief(), panel.brief());
    EXPECT_TRUE(panel.question()->toPlainText().isEmpty());
    // The agent's program is not there: the question waits in its tab, never lost.
    ASSERT_TRUE(eventually([&] { return page.draftReason(sessions[0]->id()).has_value(); }));
    // The line breaks and blanks around the question are gone, while the text between them is
    // unchanged.
    EXPECT_EQ(page.draft(sessions[0]->id()), QStringLiteral("Where is the card check?"));
}

TEST_F(TicketStartPanelTest, TheFactsSayWhatIsKnownAndWhatIsStillSought)
{
    discover({AgentKind::claude});
    // Loads the ticket without its repositories and worktrees, so exactly those two facts still
    // say that they are being sought. The local folders are known at once and say "None".
    runTask(page.load(false));
    TicketStartPanel panel(page, app, false);
    // This pointer is used again after the loads below, so the panel has to refresh the facts
    // inside this widget and not replace it. The labels in it are collected anew.
    const QWidget *facts = panel.findChild<QWidget *>(QStringLiteral("ticketFacts"));
    EXPECT_EQ(labelTexts(facts).count(QStringLiteral("Looking for them\u2026")), 2);
    EXPECT_TRUE(labelTexts(facts).contains(QStringLiteral("None. Add your local repositories in the sidebar.")));

    v1::ListTicketRepositoriesResponse found;
    v1::TicketRepository &lab = *found.add_repositories();
    // The provider decides the wording: GitLab has merge requests where GitHub has pull requests.
    // One request and two branches also cover the singular and the plural in one line.
    lab.mutable_repository()->set_provider(v1::PROVIDER_GITLAB);
    lab.mutable_repository()->set_full_name("acme/<b>web</b>");
    lab.add_pull_requests()->set_number(7);
    lab.add_branches()->set_name("feature/MIR-12");
    lab.add_branches()->set_name("fix/MIR-12");
    found.add_repositories()->mutable_repository()->set_full_name("acme/quiet");
    world.repositories.insert(QString::fromLatin1(key), found);
    runTask(page.loadRepositories(false));
    runTask(page.findWorktrees());
    const QStringList texts = labelTexts(facts);
    EXPECT_TRUE(texts.contains(QStringLiteral("1 open merge request, 2 branches"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("acme/quiet")));
    // The ticket's repository has two branches, but the text names just feature/MIR-12, the first
    // of them.
    EXPECT_TRUE(texts.contains(QStringLiteral("No local repository has a worktree on feature/MIR-12.")));
    // With Qt's automatic text format the name would be drawn as bold "web" and lose its tags.
    // Plain text shows the server's words as they are. The last check makes sure that such a label
    // was there for the loop to find.
    for (const QLabel *label : facts->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("acme/<b>web</b>")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("acme/<b>web</b>")));
}

// In the ticket page's narrowest middle column the facts go under their titles and a repository's
// counts under its name, so that nothing scrolls sideways and the counts read as one line.
TEST_F(TicketStartPanelTest, TheNarrowestMiddleColumnStacksTheFactsAndScrollsNothingSideways)
{
    discover({AgentKind::claude});
    runTask(page.load(false));
    v1::ListTicketRepositoriesResponse found;
    v1::TicketRepository &billing = *found.add_repositories();
    billing.mutable_repository()->set_provider(v1::PROVIDER_GITHUB);
    billing.mutable_repository()->set_full_name("acme/billing-service");
    billing.add_pull_requests()->set_number(7);
    billing.add_branches()->set_name("feature/MIR-12");
    world.repositories.insert(QString::fromLatin1(key), found);
    runTask(page.loadRepositories(false));
    runTask(page.findWorktrees());
    TicketStartPanel panel(page, app, false);
    // The width comes from the page's layout constants, so the test follows when the smallest
    // middle column changes.
    panel.resize(int(TicketPageLayout::contentMinimum), 700);
    panel.show();
    settlePanel();

    const auto *scroll = panel.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // A maximum of 0 means that the contents are no wider than the visible part.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    const auto rows = panel.findChildren<StackingRow *>(QStringLiteral("ticketFact"));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows.first()->stacked()) << "the repositories go under their title";
    const auto *counts = panel.findChild<QLabel *>(QStringLiteral("repositorySummary"));
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->text(), QStringLiteral("1 open pull request, 1 branch"));
    // A wrapped text would be at least two line spacings high, so one spacing and 4 pixels tell
    // one line from two.
    EXPECT_LE(counts->height(), counts->fontMetrics().lineSpacing() + 4) << "the counts fit on one line";
    EXPECT_GE(panel.sendButton()->width(), panel.sendButton()->sizeHint().width());
    savePicture(&panel, QStringLiteral("ticket-start-panel-narrow"));

    // With room the title stands beside them again, the facts starting right after the titles. A window
    // manager gives the window its new size a moment after it was asked.
    panel.resize(900, 700);
    // The width is awaited first and the layout second, as the rows can only unstack once the
    // panel has its new size. The same row objects are asked again, so a resize has to rearrange
    // them and not build new ones.
    ASSERT_TRUE(eventually([&] { return panel.width() == 900; }));
    EXPECT_TRUE(eventually([&] { return !rows.first()->stacked(); }));
    const QLabel *name = nullptr;
    for (const QLabel *label : rows.first()->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("acme/billing-service"))
            name = label;
    }
    ASSERT_NE(name, nullptr);
    // The position is measured from the row's left edge and has to stay below 182 pixels, in a
    // panel 900 wide. A name pushed to the right-hand side would fail.
    EXPECT_LT(name->mapTo(rows.first(), QPoint(0, 0)).x(), 140 + 12 + 30) << "the facts stand at the far end of the row";
}

TEST_F(TicketStartPanelTest, EachAgentBringsItsNotesAndARemoteOneABriefWithoutLocalFolders)
{
    discover({AgentKind::claude, AgentKind::opencode, AgentKind::gemini});
    const RemoteAgent remote = buildBox();
    ASSERT_TRUE(agents.saveRemote(remote));
    folders = {QStringLiteral("/nowhere/billing")};
    runTask(page.loadAll());
    // The panel is built once and then follows the picks made through the page, with no call to
    // refresh it.
    TicketStartPanel panel(page, app, false);

    // The whole list is compared for this agent; for the others just the last note, which is where
    // the agents differ.
    EXPECT_EQ(panel.notes(),
              (QStringList{QStringLiteral("The brief and the pages that Claude Code reads go to its model provider."),
                           QStringLiteral("Claude Code can use the web and your MCP servers, such as Chrome or computer use. "
                                          "These tools work outside the sandbox, with your accounts.")}));
    page.setPicked(TicketAgent::of(AgentKind::opencode));
    EXPECT_TRUE(panel.notes().last().startsWith(QStringLiteral("opencode has no sandbox for commands.")));
    page.setPicked(TicketAgent::of(AgentKind::gemini));
    EXPECT_TRUE(panel.notes().last().startsWith(QStringLiteral("Gemini CLI runs in its terminal, without the Mirelo tools.")));

    page.setPicked(TicketAgent::onRemote(remote.id));
    EXPECT_EQ(panel.notes().last(), QStringLiteral("Build box runs on build-box.lan, where Mirelo cannot create worktrees or "
                                                   "limit what the agent writes. In a ticket session, it can only "
                                                   "investigate and answer questions."));
    // A local folder is set, so its absence is the remote agent's doing: paths on this computer
    // mean nothing on another host.
    EXPECT_FALSE(panel.brief().contains(QStringLiteral("Local repositories:")));
    EXPECT_FALSE(panel.brief().contains(QStringLiteral("/nowhere/billing")));
    // Counted after four different agents were shown, so boxes left behind by the earlier ones
    // would raise the number.
    EXPECT_EQ(panel.findChildren<NoteBox *>().size(), 3);
}

TEST_F(TicketStartPanelTest, TheMenuListsLocalAgentsThenRemoteOnesAndReportsTheChoice)
{
    discover({AgentKind::claude, AgentKind::codex});
    const RemoteAgent remote = buildBox();
    ASSERT_TRUE(agents.saveRemote(remote));
    runTask(page.loadAll());
    TicketStartPanel panel(page, app, false);
    panel.resize(900, 700);
    panel.show();
    TicketAgentPicker *picker = panel.picker();
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Agent: Claude Code"));

    // The click returns with the menu open, so the test can go on and inspect it while it shows.
    QTest::mouseClick(picker, Qt::LeftButton);
    TicketAgentMenu *menu = picker->menu();
    ASSERT_NE(menu, nullptr);
    const QList<TicketAgentOption *> rows = menu->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("Claude Code, default"));
    // Nothing was picked yet, so the default agent is the one that is checked.
    EXPECT_TRUE(rows[0]->isChecked());
    EXPECT_EQ(rows[2]->accessibleName(), QStringLiteral("Build box"));
    EXPECT_TRUE(labelTexts(rows[2]).contains(QStringLiteral("build-box.lan")));
    EXPECT_TRUE(labelTexts(menu).contains(QStringLiteral("Remote")));
    EXPECT_EQ(menu->findChildren<Chip *>(QStringLiteral("defaultChip")).size(), 1);
    settlePanel();
    EXPECT_EQ(cutTexts(menu), QStringList());
    savePicture(menu->window(), QStringLiteral("ticket-agent-menu"));
    // Both chips fill the same check column, selected or not.
    EXPECT_EQ(rows[0]->findChild<QWidget *>(QStringLiteral("checkSlot"))->x(),
              rows[1]->findChild<QWidget *>(QStringLiteral("checkSlot"))->x());

    // The keyboard starts on the current agent; Down and Return choose the next one.
    EXPECT_EQ(menu->focusWidget(), rows[0]);
    // The first key goes to the row that has the focus and the second to the row below it, so the
    // choice moves from Claude Code to Codex.
    QTest::keyClick(rows[0], Qt::Key_Down);
    QTest::keyClick(rows[1], Qt::Key_Return);
    EXPECT_EQ(page.picked(), TicketAgent::of(AgentKind::codex));
    // The menu goes a little after the choice, so this waits. The rows collected above must not be
    // used from here on.
    EXPECT_TRUE(eventually([&] { return picker->menu() == nullptr; }));
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Agent: Codex"));

    // Without a remote agent there is no "Remote" heading.
    agents.removeRemote(remote.id);
    picker->openMenu();
    ASSERT_NE(picker->menu(), nullptr);
    // The menu is made anew on opening and lists the agents as they are now: two local ones are
    // left of the three.
    EXPECT_EQ(picker->menu()->rows().size(), 2);
    EXPECT_FALSE(labelTexts(picker->menu()).contains(QStringLiteral("Remote")));
    // Closes the menu that is still open, so that it does not outlive the test's last check as a
    // popup on screen.
    picker->menu()->window()->close();
}

TEST_F(TicketStartPanelTest, TheCardsOfANewTabTellWhichAgentsHaveOneAlready)
{
    discover({AgentKind::claude, AgentKind::codex});
    const RemoteAgent remote = buildBox();
    ASSERT_TRUE(agents.saveRemote(remote));
    // The tab is added before the page loads and goes into adding, so Claude Code is already
    // taken. Codex, the next agent without a tab, is then picked by itself, as the placeholder and
    // the checked card show.
    addTab(AgentKind::claude);
    runTask(page.loadAll());
    page.addAgentTab();
    TicketStartPanel panel(page, app, true);
    panel.resize(900, 700);
    panel.show();
    // In this form there is no picker at all, not just a hidden one, so code that uses picker()
    // has to expect null here.
    EXPECT_EQ(panel.picker(), nullptr);
    EXPECT_EQ(panel.question()->placeholderText(), QStringLiteral("Ask Codex about MIR-12\u2026"));
    EXPECT_EQ(panel.findChild<QWidget *>(QStringLiteral("ticketFacts")), nullptr);

    const QList<TicketAgentOption *> cards = panel.cards()->cards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->accessibleName(), QStringLiteral("Claude Code, default, In a tab"));
    EXPECT_EQ(cards[1]->accessibleName(), QStringLiteral("Codex"));
    EXPECT_TRUE(cards[1]->isChecked());
    EXPECT_EQ(cards[2]->accessibleName(), QStringLiteral("Build box, build-box.lan"));
    // At least 200 wide each, as many side by side as the width holds.
    settlePanel();
    // Three cards of 200 need 600 pixels, which the panel's 900 hold, so they share one row and
    // have the same y.
    EXPECT_EQ(cards[1]->y(), cards[0]->y());
    EXPECT_EQ(cards[2]->y(), cards[0]->y());
    EXPECT_GE(cards[0]->width(), 200);
    savePicture(&panel, QStringLiteral("ticket-start-panel-adding"));

    // The cards are asked for again after the click as well, so the check does not depend on
    // whether a pick keeps the same card widgets.
    QTest::mouseClick(panel.cards()->cards()[2], Qt::LeftButton);
    EXPECT_EQ(page.picked(), TicketAgent::onRemote(remote.id));
    EXPECT_TRUE(panel.cards()->cards()[2]->isChecked());
    EXPECT_EQ(panel.question()->placeholderText(), QStringLiteral("Ask Build box about MIR-12\u2026"));
}
