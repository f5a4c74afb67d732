/*
 * Puts the session page over sessions in several states and checks its header button, banners,
 * title and content. Most sessions are built directly and run no program, so the tests set their
 * state by hand; one talks to a fake Codex proxy, and one runs a fake program in a real terminal.
 * The page only shows a session: title, draft, mode and terminal live in the session, which stays
 * when a page goes. Sessions given to the store leave it through closing, which is a separate step
 * from ending.
 */
#include "agents/views/AgentView.h"
#include "agents/sessions/AgentTerminal.h"
#include "terminal/views/TerminalHost.h"
#include "terminal/views/TerminalView.h"
#include "ui/Buttons.h"
#include "ui/SmallControls.h"
#include "agents/widgets/ConversationView.h"

#include "AgentsStoreFixture.h"
#include "support/Eventually.h"
#include "support/FakeCodexProxy.h"
#include "support/FakePrograms.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Content = AgentView::Content;

// The text of the emulator's screen and scrollback.
QString screenText(TerminalEmulator &emulator)
{
    return emulator.copyText(std::nullopt);
}

class AgentViewTest : public AgentsStoreFixture
{
protected:
    // A session whose program its owner runs: it never starts a terminal of its own.
    AgentSession *ownedSession(AgentKind kind, bool joined)
    {
        // Stays empty for a session of Mirelo's own. A joined one carries a thread id, and that
        // changes both the button's text and the ending sentence.
        std::optional<AgentJoin> join;
        if (joined)
            join = AgentJoin::codex(QStringLiteral("thread-1"));
        // Registering hands the session to the store, and closing it there is what later destroys
        // it. A test must not delete such a session itself.
        auto *session = new AgentSession(kind, "/work/app", join);
        store.registerSession(session);
        return session;
    }
};

} // namespace

TEST_F(AgentViewTest, TheHeaderButtonBannersAndContentFollowTheSessionsState)
{
    struct Case {
        const char *name;
        AgentKind kind;
        bool joined;
        // Two levels tell three states apart: the outer empty means running, the outer set with an
        // empty inner means ended without a status, and both set means ended with that status.
        // This is why the cases write `std::optional<int>()` for the middle state; a plain
        // `std::nullopt` would empty the outer level and leave the session running.
        std::optional<std::optional<int>> ended; // none: still running
        std::optional<QString> error;
        QString button;                          // empty: no header button
        std::optional<QString> banner;
        Content content;
    };
    // Status 0 is reported like any other, and a negative one is printed with its sign. A joined
    // session gets a different sentence that leaves the status out: the 2 in the last case appears
    // nowhere. An error alone does not end a session, so "did not start" keeps its "End Session"
    // button. Ended sessions stay on the starting content because none of them ever had a
    // terminal.
    const Case cases[] = {
        {"running", AgentKind::codex, false, std::nullopt, std::nullopt, QStringLiteral("End Session"), std::nullopt,
         Content::starting},
        {"running and joined", AgentKind::codex, true, std::nullopt, std::nullopt, QStringLiteral("Leave Session"),
         std::nullopt, Content::starting},
        {"did not start", AgentKind::opencode, false, std::nullopt, QStringLiteral("opencode refused the password."),
         QStringLiteral("End Session"), std::nullopt, Content::didNotStart},
        {"ended with status 0", AgentKind::codex, false, std::optional<int>(0), std::nullopt, QString(),
         QStringLiteral("Codex ended with status 0."), Content::starting},
        {"ended with a negative status", AgentKind::gemini, false, std::optional<int>(-3), std::nullopt, QString(),
         QStringLiteral("Gemini CLI ended with status -3."), Content::starting},
        {"ended without a status", AgentKind::claude, false, std::optional<int>(), std::nullopt, QString(),
         QStringLiteral("Claude Code ended."), Content::starting},
        {"joined and ended with a status", AgentKind::codex, true, std::optional<int>(2), std::nullopt, QString(),
         QStringLiteral("Mirelo no longer follows this session. Codex can still run in your terminal."),
         Content::starting},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AgentSession *session = ownedSession(c.kind, c.joined);
        // The error is set before the page exists and the ending comes after, so the loop covers
        // both reading the state at construction and following a later change.
        if (c.error)
            session->conversation().setError(*c.error);
        AgentView view(store, *session);
        if (c.ended)
            session->finish(*c.ended);
        // The page is not shown in this test, so a plain visibility check would be false for every
        // child. Asking relative to the page tells whether the button would appear with it.
        EXPECT_EQ(view.sessionButton()->isVisibleTo(&view), !c.button.isEmpty());
        if (!c.button.isEmpty()) {
            EXPECT_EQ(view.sessionButton()->text(), c.button);
        }
        EXPECT_EQ(view.endedBannerText(), c.banner);
        EXPECT_EQ(view.terminalBannerText(), std::nullopt);
        EXPECT_EQ(view.content(), c.content);
        // Only the agents with a driver can show their messages instead of the terminal.
        EXPECT_EQ(view.modeControl() != nullptr, agentKindHasServer(c.kind));
        if (c.error) {
            EXPECT_TRUE(shownTexts(&view).contains(*c.error));
        }
        // The page is still alive here and goes at the end of the pass, so it has to cope with its
        // session leaving the store first.
        store.closeSession(session);
    }
}

// A joined session whose proxy ends says, under its ending sentence, what the proxy said as it went,
// as plain text, and only there: the send that found the connection gone adds no copy of them.
TEST_F(AgentViewTest, AJoinedSessionsEndShowsTheProxysOwnWordsOnce)
{
    // The script answers the resume request with an idle thread, then meets the first turn by
    // writing one line to its error output and exiting with status 1. Sending a message is
    // therefore what ends the connection.
    FakeCodexProxy proxy(QJsonDocument::fromJson(R"({"on": {
        "thread/resume": [{"reply": {"thread": {"id": "t1", "status": {"type": "idle"}}}}],
        "turn/start": [{"stderr": "Error: the <b>daemon</b> went away"}, {"exit": 1}]
      }})").object());
    AgentSession::Setup setup;
    setup.kind = AgentKind::codex;
    setup.executable = proxy.codexPath();
    setup.shell = proxy.shellPath();
    setup.folder = QFile::encodeName(QDir::homePath());
    // The id is the same one the script's reply gives for the thread.
    setup.joined = AgentJoin::codex(QStringLiteral("t1"));
    auto *session = new AgentSession(std::move(setup));
    store.registerSession(session);
    AgentView view(store, *session);
    // The session turns idle once the resume request is answered. Only then is the thread joined
    // and ready for a message.
    ASSERT_TRUE(eventually([&] { return session->conversation().activity() == AgentConversation::Activity::idle; }));
    // The second segment is Stream mode. The conversation has to be on show, because that is where
    // a second copy of the proxy's words could turn up.
    view.modeControl()->segments().at(1)->click();
    ASSERT_EQ(view.content(), Content::conversation);

    runTask(session->send(QStringLiteral("Are you there?")));
    ASSERT_TRUE(eventually([&] { return view.endedBannerText().has_value(); }));
    // The banner has three parts on lines of their own: the ending sentence, the proxy's stop, and
    // the proxy's last output with its tags untouched.
    EXPECT_EQ(view.endedBannerText(), QStringLiteral("Mirelo no longer follows this session. Codex can still run in "
                                                     "your terminal.\nThe Codex proxy stopped.\nError: the <b>daemon</b> "
                                                     "went away"));
    const QStringList shown = shownTexts(&view);
    EXPECT_TRUE(shown.contains(*view.endedBannerText())) << "shown as it is, not as markup";
    EXPECT_EQ(session->conversation().error(), QStringLiteral("Mirelo lost the connection to Codex."));
    // The filter keeps each shown text that contains the phrase, so one match means that the
    // banner has it and the conversation does not.
    EXPECT_EQ(shown.filter(QStringLiteral("went away")).size(), 1) << shown.join(QLatin1Char('|')).toStdString();
    store.closeSession(session);
}

TEST_F(AgentViewTest, EndingAndClosingActOnTheSessionAndTheStore)
{
    AgentSession *session = ownedSession(AgentKind::codex, false);
    // Turns null by itself when the session is destroyed. The raw pointer could not tell, and must
    // not be used after the session is closed.
    const QPointer<AgentSession> alive(session);
    AgentView view(store, *session);
    // The first button ends the session but leaves it in the store, so the page can still say how
    // it ended. No exit status is known this way, and the banner names none.
    view.sessionButton()->click();
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(view.sessionButton()->isVisibleTo(&view));
    EXPECT_EQ(view.endedBannerText(), QStringLiteral("Codex ended."));

    view.closeSessionButton()->click();
    // The store forgets the session at once, while the object itself is destroyed later, so only
    // the second check has to wait.
    EXPECT_TRUE(store.sessions().isEmpty());
    EXPECT_TRUE(eventually([&alive] { return alive.isNull(); }));
}

TEST_F(AgentViewTest, TheTitleNamesTheSessionAndTheStreamModeShowsTheConversation)
{
    AgentSession *session = ownedSession(AgentKind::codex, false);
    AgentView view(store, *session);
    ASSERT_NE(view.pageHeading()->title(), std::nullopt);
    // The title is the last part of the folder, "app" from /work/app. Until the session has a
    // title of its own, the agent's name stands in as the second line.
    EXPECT_EQ(*view.pageHeading()->title(), (PageTitle{QStringLiteral("app"), QStringLiteral("Codex")}));
    EXPECT_EQ(view.headerTitle(), QStringLiteral("Codex"));
    // Both the page heading and the header take up the new title within this call, as no events
    // are processed before the checks.
    session->setTitle(QStringLiteral("Fix the login"));
    EXPECT_EQ(*view.pageHeading()->title(), (PageTitle{QStringLiteral("app"), QStringLiteral("Fix the login")}));
    EXPECT_EQ(view.headerTitle(), QStringLiteral("Fix the login"));
    EXPECT_EQ(view.modeControl()->toolTip(), QStringLiteral("Show the agent's terminal, or its messages"));

    // Without a stream, Stream mode is the conversation alone; the draft is the session's.
    session->setDraft(QStringLiteral("half a thought"));
    view.modeControl()->segments().at(1)->click();
    EXPECT_EQ(session->mode(), AgentSession::ViewMode::stream);
    EXPECT_EQ(view.content(), Content::conversation);
    ASSERT_NE(view.conversationView(), nullptr);
    EXPECT_EQ(view.conversationView()->draft(), QStringLiteral("half a thought"));
    EXPECT_TRUE(view.conversationView()->isInputEnabled());
    session->conversation().setActivity(AgentConversation::Activity::idle);
    // The open request is there for the picture, which shows the conversation with something to
    // approve.
    AgentConversation::Request request;
    request.id = QStringLiteral("approve-1");
    request.title = QStringLiteral("Allow Bash");
    request.detail = QStringLiteral("make test");
    request.canAccept = true;
    session->conversation().addRequest(request);
    view.resize(760, 420);
    savePicture(&view, QStringLiteral("agent-page-stream"));
    // The end of the session must switch the input off while the conversation stays on show.
    session->finish(std::nullopt);
    EXPECT_FALSE(view.conversationView()->isInputEnabled());
    EXPECT_EQ(view.endedBannerText(), QStringLiteral("Codex ended."));
    store.closeSession(session);
}

TEST_F(AgentViewTest, TheStreamsEmptyMessageNamesTheRepositoryAndHowTheSessionBegan)
{
    // Neither session is registered with a store, so the test owns both and deletes them. The
    // message names the last part of the folder, "src" here and not "app", and its ending depends
    // on whether the session was started or joined.
    auto *session = new AgentSession(AgentKind::codex, "/work/app/src", std::nullopt);
    EXPECT_EQ(AgentView::streamEmptyMessage(*session),
              QStringLiteral("This view shows what the agent changes in src since the session started."));
    delete session;
    session = new AgentSession(AgentKind::codex, "/work/app/src", AgentJoin::codex(QStringLiteral("t")));
    EXPECT_EQ(AgentView::streamEmptyMessage(*session),
              QStringLiteral("This view shows what the agent changes in src since Mirelo joined the session."));
    delete session;
}

// The terminal belongs to the session: a page that goes leaves the program and its screen, and the
// next page shows them again and types into the same program.
TEST_F(AgentViewTest, ClosingThePageKeepsTheTerminalAndItsProgramForTheNextPage)
{
    FakePrograms programs;
    ScratchDir folder;
    // Echoes what is typed, as an agent's prompt would, until its input ends.
    const QString program = programs.add(QStringLiteral("gemini"), "printf 'agent ready\\n'\nexec cat\n");
    // Maps the kind to the fake program, so that starting a session runs it instead of an
    // installed agent.
    discover(AgentPaths{{AgentKind::gemini, program}});
    AgentSession *session = store.startSession(AgentKind::gemini, QFile::encodeName(folder.path()), std::nullopt);
    ASSERT_NE(session, nullptr);

    auto page = std::make_unique<AgentView>(store, *session);
    page->resize(700, 400);
    page->show();
    // The terminal is not there as soon as the page is shown, so everything that reads it has to
    // wait for this content.
    ASSERT_TRUE(eventually([&] { return page->content() == Content::terminal; }));
    AgentTerminal *terminal = session->terminal();
    ASSERT_NE(terminal, nullptr);
    ASSERT_NE(page->terminalHost(), nullptr);
    TerminalView *view = page->terminalHost()->view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->channel(), terminal);
    // Typing waits until the program has printed its line, which shows that it is up.
    ASSERT_TRUE(eventually([&] { return screenText(terminal->emulator()).contains(QStringLiteral("agent ready")); }));

    QTest::keyClicks(view, QStringLiteral("first"));
    QTest::keyClick(view, Qt::Key_Return);
    // The word must appear twice: once as the terminal echoes the keys, and once as cat writes the
    // line back after Return. A single copy would not show that the program had received it.
    ASSERT_TRUE(eventually([&] { return screenText(terminal->emulator()).count(QStringLiteral("first")) >= 2; }));

    // This destroys the page and the terminal view in it, so `view` must not be used from here on.
    // The terminal belongs to the session and remains valid.
    page.reset();
    EXPECT_TRUE(terminal->isRunning());
    // Signal 0 delivers nothing; the call only reports whether the process exists, and 0 means
    // that it does.
    EXPECT_EQ(::kill(terminal->pid(), 0), 0);
    EXPECT_TRUE(session->isRunning());

    page = std::make_unique<AgentView>(store, *session);
    page->resize(700, 400);
    page->show();
    // No wait this time: the session already has its terminal, so the new page must show it from
    // the start.
    ASSERT_EQ(page->content(), Content::terminal);
    TerminalView *again = page->terminalHost()->view();
    EXPECT_EQ(again->channel(), terminal);
    EXPECT_TRUE(screenText(terminal->emulator()).contains(QStringLiteral("agent ready")));
    QTest::keyClicks(again, QStringLiteral("second"));
    QTest::keyClick(again, Qt::Key_Return);
    // The second copy comes from the same cat as before, so the new page's keys reach the old
    // program.
    EXPECT_TRUE(eventually([&] { return screenText(terminal->emulator()).count(QStringLiteral("second")) >= 2; }));
    savePicture(page.get(), QStringLiteral("agent-page-terminal"));

    // Stops the program while its script and folder still exist, as both go at the end of the
    // test. A stopped session has no status to name.
    session->stop();
    EXPECT_EQ(page->endedBannerText(), QStringLiteral("Gemini CLI ended."));
}
