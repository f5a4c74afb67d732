// The content of one agent tab: where the agent may write, the header's button and view switch in
// each stage of a run, the notices of a tab that waits, the draft kept with its reason, the
// approval cards answered from the tab, and an answer that streams into it within the page.
#include "TicketPageFixture.h"

#include "agents/sessions/AgentSession.h"
#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "support/PaintedArea.h"
#include "support/Pictures.h"
#include "tickets/TicketPushPlan.h"
#include "tickets/views/TicketPageSteps.h"
#include "tickets/views/TicketSessionView.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/SmallControls.h"
#include "agents/widgets/ConversationView.h"
#include "agents/widgets/TranscriptRows.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QtMath>

namespace {

using Content = TicketSessionView::Content;

// Tests take a session from restoredTab(), give it a runner with run() when the stage calls for
// one, and build a TicketSessionView over the shared `page`. This reaches each stage directly,
// without pressing Continue first.
class TicketSessionViewTest : public TicketPageFixture
{
protected:
    // A tab brought back from a restart, with the agent's own session to continue when given.
    TicketSession *restoredTab(AgentKind kind, std::optional<QString> resume, QList<QByteArray> worktrees = {})
    {
        TicketSession::Record record;
        record.connection = QString::fromLatin1(jiraID);
        record.key = QString::fromLatin1(key);
        // A fresh id for each record keeps two tabs of the same ticket and the same agent apart,
        // which the test with two Codex tabs relies on.
        record.tab = QUuid::createUuid();
        record.agent = kind;
        record.launch.worktrees = std::move(worktrees);
        // An empty optional means that the agent has no session of its own to continue; a value is
        // the id it would continue with.
        record.launch.resume = std::move(resume);
        TicketSession *session = TicketSession::restored(record, {});
        tabs.registerTicketSession(session);
        return session;
    }
    static AgentSession *run(TicketSession *session)
    {
        auto *runner = new AgentSession(session->kind(), QByteArrayLiteral("/tmp"));
        session->setRunner(runner);
        return runner;
    }
    static QString buttonText(const TicketSessionView &view)
    {
        // An empty string stands for a hidden button, so one comparison covers both text and
        // visibility. isHidden() reads the button's own hidden flag and, unlike isVisible(), does
        // not depend on whether its parents are shown.
        return view.sessionButton()->isHidden() ? QString() : view.sessionButton()->text();
    }
    static QAbstractButton *cardButton(const QWidget *card, const QString &text)
    {
        // The match is on the exact text, at any depth below the card, and the result is nullptr
        // when no button has it.
        for (QAbstractButton *candidate : card->findChildren<QAbstractButton *>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    // Base classes are constructed before members, so the fixture's part exists by the time
    // pageStores() is called here.
    TicketPageState page{pageStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key)};
};

} // namespace

TEST(TicketSessionViewTexts, TheChipCountsTheWorktreesAndTheTipNamesThem)
{
    // Zero, one and three cover the three wordings: no worktree, the singular and the plural.
    EXPECT_EQ(TicketSessionView::accessText(0), QStringLiteral("Reads only"));
    EXPECT_EQ(TicketSessionView::accessText(1), QStringLiteral("Writes in 1 worktree"));
    EXPECT_EQ(TicketSessionView::accessText(3), QStringLiteral("Writes in 3 worktrees"));
    EXPECT_EQ(TicketSessionView::accessTip(QStringLiteral("Codex"), {}),
              QStringLiteral("Codex reads the repositories and changes no file until Implement."));
    // Worktree paths are bytes, so the home directory is encoded in the way Qt encodes file names.
    // Taking it from the running account makes the `~` expectation hold on any machine, while the
    // `/srv` path shows that a path outside home stays whole.
    const QByteArray home = QFile::encodeName(QDir::homePath());
    EXPECT_EQ(TicketSessionView::accessTip(QStringLiteral("Codex"), {home + "/w/api-MIR-12", "/srv/web-MIR-12"}),
              QStringLiteral("~/w/api-MIR-12\n/srv/web-MIR-12"));
    EXPECT_EQ(TicketSessionView::endedText(QStringLiteral("Gemini CLI"), 1),
              QStringLiteral("Gemini CLI ended with status 1. Close its tab to start a new one."));
    // Without an exit status the sentence drops its "with status" part and does not print a number
    // in its place.
    EXPECT_EQ(TicketSessionView::endedText(QStringLiteral("Gemini CLI"), std::nullopt),
              QStringLiteral("Gemini CLI ended. Close its tab to start a new one."));
}

TEST_F(TicketSessionViewTest, TheHeaderOffersWhatEachStageOfTheRunAllows)
{
    discover({AgentKind::claude, AgentKind::codex, AgentKind::gemini});
    struct Case {
        const char *name;
        AgentKind kind;
        std::optional<QString> resume;
        bool running;
        QString button;
        bool picker;
    };
    // An empty `button` means that the button must be hidden. The last row has an id to continue
    // and still expects no button, so the id alone does not decide it: the agent's kind counts
    // too. Codex while running is the one row that expects the mode picker.
    const Case cases[] = {
        {"restored with its own session", AgentKind::claude, QStringLiteral("c-1"), false, QStringLiteral("Continue"), false},
        {"restored with nothing to continue", AgentKind::claude, std::nullopt, false, QString(), false},
        {"Claude Code running", AgentKind::claude, QStringLiteral("c-1"), true, QStringLiteral("End Session"), false},
        {"Codex running", AgentKind::codex, QStringLiteral("t-1"), true, QStringLiteral("End Session"), true},
        {"Gemini CLI never continues", AgentKind::gemini, QStringLiteral("g-1"), false, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TicketSession *session = restoredTab(c.kind, c.resume);
        if (c.running)
            run(session);
        // The view is built after run(), so this loop checks what a view reads from the session
        // when it is created. Changes under a view that is already open are checked after the
        // loop.
        TicketSessionView view(page, *session);
        view.show();
        EXPECT_EQ(buttonText(view), c.button);
        EXPECT_EQ(!view.modeControl()->isHidden(), c.picker);
        EXPECT_EQ(view.content(), Content::conversation);
        EXPECT_EQ(view.accessChip()->shownText(), QStringLiteral("Reads only"));
        tabs.closeTicketSession(session);
    }

    TicketSession *codex = restoredTab(AgentKind::codex, QStringLiteral("t-1"), {"/w/api-MIR-12"});
    AgentSession *runner = run(codex);
    TicketSessionView view(page, *codex);
    view.show();
    EXPECT_EQ(view.accessChip()->shownText(), QStringLiteral("Writes in 1 worktree"));
    EXPECT_EQ(view.sessionButton()->toolTip(), QStringLiteral("Stop Codex. Continue starts it again on the same conversation."));
    // End Session stops the agent; the picker goes and Continue takes the button's place.
    view.sessionButton()->click();
    // Nothing is awaited after the click, so the runner must have stopped and the header must have
    // been updated by the time click() returns. Continue can appear because the session was
    // restored with the id `t-1`.
    EXPECT_FALSE(runner->isRunning());
    EXPECT_TRUE(view.modeControl()->isHidden());
    EXPECT_EQ(buttonText(view), QStringLiteral("Continue"));
}

TEST_F(TicketSessionViewTest, ContinueWithoutTheProgramSaysSoInTheConversation)
{
    // Only Codex is discovered, so the Claude tab has a session to continue but no program to run
    // it with.
    discover({AgentKind::codex});
    TicketSession *session = restoredTab(AgentKind::claude, QStringLiteral("c-1"));
    TicketSessionView view(page, *session);
    view.show();
    // The button is offered even though the program is absent; that is found out only once it is
    // pressed.
    ASSERT_EQ(buttonText(view), QStringLiteral("Continue"));
    view.sessionButton()->click();
    ASSERT_TRUE(eventually([&] { return session->conversation().error().has_value(); }));
    EXPECT_EQ(*session->conversation().error(),
              QStringLiteral("Mirelo does not find Claude Code on this computer. Refresh the Agents section after you install it."));
    // A failed start must leave no half-started state behind: no runner is set and the session no
    // longer counts as starting.
    EXPECT_EQ(session->runner(), nullptr);
    EXPECT_FALSE(session->isStarting());
    EXPECT_EQ(view.conversationView()->errorText(), session->conversation().error());
}

TEST_F(TicketSessionViewTest, AnAgentWithoutADriverShowsItsStartAndItsEnd)
{
    discover({AgentKind::gemini});
    TicketSession *session = restoredTab(AgentKind::gemini, std::nullopt, {"/w/api-MIR-12"});
    TicketSessionView view(page, *session);
    view.show();
    EXPECT_EQ(view.content(), Content::conversation);

    AgentSession *runner = run(session);
    // The view was open before the runner was set, so it has to follow the session from the
    // conversation to the terminal by itself.
    EXPECT_EQ(view.content(), Content::terminalOnly);
    EXPECT_EQ(buttonText(view), QStringLiteral("End Session"));
    EXPECT_EQ(view.sessionButton()->toolTip(), QStringLiteral("Stop Gemini CLI."));
    // The start text is looked for among all labels of the view, so the check does not depend on
    // which widget holds it.
    QStringList labels;
    for (const QLabel *label : view.findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains(QStringLiteral("Starting Gemini CLI\u2026")));
    session->conversation().setError(QStringLiteral("Gemini CLI cannot read its policy."));
    EXPECT_EQ(view.notices(), QStringList{QStringLiteral("Gemini CLI cannot read its policy.")});

    // The exit status passed here is the one quoted in the notice. The earlier error is kept and
    // stays first, because the list comparison below also checks the order. With nothing to
    // continue, the button goes away.
    runner->finish(1);
    EXPECT_EQ(buttonText(view), QString());
    EXPECT_EQ(view.notices(), (QStringList{QStringLiteral("Gemini CLI cannot read its policy."),
                                           QStringLiteral("Gemini CLI ended with status 1. Close its tab to start a new one.")}));
}

TEST_F(TicketSessionViewTest, AnotherTabInTheWorktreesHoldsTheMessageBackAndTheDraftStaysWithTheTab)
{
    discover({AgentKind::claude, AgentKind::codex});
    TicketSession *mine = restoredTab(AgentKind::codex, QStringLiteral("t-1"), {"/w/api-MIR-12"});
    TicketSession *other = restoredTab(AgentKind::codex, QStringLiteral("t-2"), {"/w/api-MIR-12"});
    // The view is held by a pointer so that it can be destroyed halfway through the test while the
    // session lives on.
    auto view = std::make_unique<TicketSessionView>(page, *mine);
    view->resize(700, 500);
    view->show();
    ConversationView *conversation = view->conversationView();
    ASSERT_NE(conversation, nullptr);
    EXPECT_TRUE(view->notices().isEmpty());

    // A draft of blanks is nothing to send.
    conversation->setDraft(QStringLiteral("  \n\t "));
    EXPECT_FALSE(conversation->sendButton()->isEnabled());
    conversation->setDraft(QStringLiteral("Which check declines the card?"));
    EXPECT_TRUE(conversation->sendButton()->isEnabled());
    // Setting the draft in the view writes it to the session at once; that is what lets it outlast
    // the view.
    EXPECT_EQ(mine->draft(), QStringLiteral("Which check declines the card?"));

    // The other tab starts in the same worktrees: this one waits, and says why.
    other->beginStart();
    EXPECT_EQ(view->notices(),
              QStringList{QStringLiteral("Codex 2 works in its tab. Codex can write in the worktrees, so your next "
                                         "message waits until that turn ends.")});
    // The draft still has text here, so it is the hold that disables the button, not an empty
    // field.
    EXPECT_FALSE(conversation->sendButton()->isEnabled());
    EXPECT_FALSE(conversation->field()->isEnabled());

    // A message sent meanwhile, from the start panel or a step, comes back as the draft with the reason.
    mine->setDraft(QString());
    // The draft was cleared first, so the text found afterwards can only come from this call.
    // send() finishes while the other tab is still busy: it hands the message back and does not
    // queue it until that turn ends.
    runTask(page.send(QStringLiteral("Fix the check."), mine));
    EXPECT_EQ(conversation->draft(), QStringLiteral("Fix the check."));
    EXPECT_EQ(view->notices().last(), QStringLiteral("Codex 2 works in the worktrees of MIR-12. Send this again once it is done."));
    savePicture(view.get(), QStringLiteral("ticket-session-view-held"));

    // The draft is the tab's: a page opened again finds it.
    view.reset();
    // The second page state and view are new objects over the same session, so the draft cannot
    // have been carried over by the old widgets.
    TicketPageState again(pageStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    TicketSessionView reopened(again, *mine);
    EXPECT_EQ(reopened.conversationView()->draft(), QStringLiteral("Fix the check."));

    // The other tab stops: the field opens again.
    other->stop();
    // `reopened` was built while the other tab was still starting, so it must react to the stop
    // itself. The send button is enabled again because the draft it found is not blank.
    EXPECT_TRUE(reopened.notices().isEmpty());
    EXPECT_TRUE(reopened.conversationView()->sendButton()->isEnabled());
}

TEST_F(TicketSessionViewTest, ApprovalCardsAnswerOnceFromTheTab)
{
    discover({AgentKind::claude});
    TicketSession *session = restoredTab(AgentKind::claude, QStringLiteral("c-1"));
    session->conversation().setMessages({
        {.id = QStringLiteral("p1"), .role = AgentConversation::Message::Role::person, .text = QStringLiteral("Move it when done."), .aside = false},
        {.id = QStringLiteral("a1"), .role = AgentConversation::Message::Role::agent, .text = QStringLiteral("The fix is in; moving MIR-12."), .aside = false},
    });
    TicketSessionView view(page, *session);
    view.resize(720, 520);
    view.show();

    // A QCoro task starts running when it is called, so both cards exist before either task is
    // awaited. Each task is kept in a variable, since its result is read only after its card has
    // been answered.
    QCoro::Task<bool> move = session->approve(QStringLiteral("Move MIR-12 to Review"), QStringLiteral("From In Progress"));
    QCoro::Task<bool> comment = session->approve(QStringLiteral("Comment on MIR-12"), QStringLiteral("Fixed in #42."));
    ConversationView *conversation = view.conversationView();
    ASSERT_EQ(conversation->requestCards().size(), 2);
    QApplication::processEvents();
    savePicture(&view, QStringLiteral("ticket-session-view-approvals"));

    QAbstractButton *accept = cardButton(conversation->requestCards()[0], QStringLiteral("Accept"));
    ASSERT_NE(accept, nullptr);
    accept->click();
    EXPECT_TRUE(runTask(std::move(move)));
    // The wait matters for the next step: until the first card is gone, index 0 is still the move
    // and not the comment.
    ASSERT_TRUE(eventually([&] { return conversation->requestCards().size() == 1; }));
    EXPECT_EQ(session->conversation().requests().size(), 1);

    cardButton(conversation->requestCards()[0], QStringLiteral("Decline"))->click();
    // Accept gave true for the move and Decline gives false for the comment, so each answer
    // reaches its own task although both were open together.
    EXPECT_FALSE(runTask(std::move(comment)));
    EXPECT_TRUE(session->conversation().requests().isEmpty());
}

// The commit turn's answer line is Mirelo's to read: the tab shows each commit in words, while the
// conversation keeps the line from which the plan is made.
TEST_F(TicketSessionViewTest, TheCommitAnswerReadsAsItsCommitsWhileTheConversationKeepsItsLine)
{
    TicketSession *session = restoredTab(AgentKind::claude, QStringLiteral("c-1"));
    // The two raw strings join in the middle of the title, so the JSON stays on a single line
    // below the sentence of prose.
    const QString answer = QStringLiteral("I committed the changes of MIR-12.\n")
                           + QStringLiteral(R"([{"path": "/w/web-app-MIR-12", "commit": "3c68a1b2", "title": "MIR-12: Round )"
                                            R"(the totals once", "body": "## What changed", "note": "Committed."}])");
    session->conversation().setMessages({
        {.id = QStringLiteral("p1"), .role = AgentConversation::Message::Role::person, .text = QStringLiteral("Commit it."), .aside = false},
        {.id = QStringLiteral("a1"), .role = AgentConversation::Message::Role::agent, .text = answer, .aside = false},
        {.id = QStringLiteral("a2"), .role = AgentConversation::Message::Role::agent, .text = QStringLiteral("[1] A footnote."), .aside = false},
    });
    TicketSessionView view(page, *session);
    view.resize(720, 520);
    view.show();

    const TranscriptRows *rows = view.conversationView()->transcript();
    ASSERT_EQ(rows->rowCount(), 3);
    // Traced from the answer: the title turns bold, `/w/web-app-MIR-12` is cut to its last part,
    // `3c68a1b2` to the seven characters `3c68a1b`, and the note gets a line of its own. The body
    // is not shown.
    const QString words = QStringLiteral("I committed the changes of MIR-12.\n**MIR-12: Round the totals once**\n"
                                         "web-app-MIR-12 \u00B7 commit `3c68a1b`\nCommitted.");
    EXPECT_EQ(rows->message(1).text, words);
    EXPECT_FALSE(rows->spokenText(1).contains(QStringLiteral("\"path\"")));
    EXPECT_EQ(rows->message(2).text, QStringLiteral("[1] A footnote.")) << "a reply without an answer stays as written";
    // Only the rows are reworded. The stored message must keep the JSON, since PushItem::parse()
    // reads the commits from that text, prose included.
    EXPECT_EQ(session->conversation().messages().at(1).text, answer);
    EXPECT_TRUE(PushItem::parse(session->conversation().messages().at(1).text));

    // Prose that comes after the line keeps the words.
    session->conversation().appendText(QStringLiteral("\nThat is all."), QStringLiteral("a1"));
    // The append names `a1`, so row 1 grows even though `a2` comes after it. The rows follow the
    // conversation with a delay, hence the wait.
    ASSERT_TRUE(eventually([&] { return rows->message(1).text == words + QStringLiteral("\nThat is all."); }));
}

// The page around a tab's conversation leaves it its scroll by a copy: an answer that streams at the
// bottom of a screenful paints only its new lines and the strip that comes into sight, with the
// pixels of a whole paint.
TEST_F(TicketSessionViewTest, AStreamedAnswerInThePageScrollsByACopy)
{
    FakeClaude claude;
    // The fake program is registered and discovered before the page opens, because the wait below
    // needs the session to be running.
    installed = {{AgentKind::claude, claude.program(QJsonObject{{"echo", true}})}};
    runTask(agents.discoverAgents());
    TicketSession *session = restoredTab(AgentKind::claude, std::nullopt);
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines.append(QStringLiteral("line %1 of the answer with `code` in it").arg(i));
    session->conversation().setMessages({
        {.id = QStringLiteral("p1"), .role = AgentConversation::Message::Role::person, .text = QStringLiteral("Explain it"), .aside = false},
        {.id = QStringLiteral("a1"), .role = AgentConversation::Message::Role::agent, .text = lines.join(u'\n'), .aside = false},
    });
    TicketView view(viewStores(), QString::fromLatin1(jiraID), QString::fromLatin1(key));
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, int(eventLimit.count())));
    ConversationView *conversation = nullptr;
    ASSERT_TRUE(eventually([&] {
        // The lookup is repeated on each poll because the view may not have its conversation yet,
        // and the pointer is kept for the rest of the test.
        conversation = view.findChild<ConversationView *>();
        // The page takes its final shape once its steps are read.
        return conversation && conversation->isVisible() && session->isRunning() && view.steps().steps();
    }));
    ASSERT_FALSE(conversation->errorText());
    QScrollBar *bar = conversation->scrollArea()->verticalScrollBar();
    // Both halves are needed: a maximum of 0 would mean that nothing scrolls, and a position above
    // the bottom would not move with new text.
    ASSERT_TRUE(eventually([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    QWidget *viewport = conversation->scrollArea()->viewport();
    PaintedArea painted(viewport);
    const int line = qCeil(TranscriptRows::lineHeight());

    struct Step {
        const char *name;
        QString piece;
        // The least number of lines the piece must add. The second piece is 320 characters long
        // and its real count depends on the width, so the paint limit below uses the measured
        // growth.
        int grows;
    };
    const Step steps[] = {
        {"a new line", QStringLiteral("\nline 60 is **new**"), 1},
        {"a line that wraps", QStringLiteral("\n") + QStringLiteral("the loader reads `items` first, ").repeated(10), 3},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        QApplication::processEvents();
        // Discards what was painted up to now, including the full grab at the end of the previous
        // step, so that the later take() covers this step alone.
        painted.take();
        const int maximum = bar->maximum();
        session->conversation().appendText(step.piece, QStringLiteral("a1"));
        ASSERT_TRUE(eventually([&] {
            // The one pixel of slack allows for `line` being rounded up: with a line of 20 pixels,
            // three lines need a growth of at least 59.
            return bar->maximum() >= maximum + step.grows * line - 1 && bar->value() == bar->maximum();
        }));
        QApplication::processEvents();
        // Sends the update requests still waiting in the queue, so that the painting of this step
        // is finished before it is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        // Rounds the growth to the nearest whole line: with a line of 20, 59 pixels give (59 + 10)
        // / 20 = 3.
        const int grown = (bar->maximum() - maximum + line / 2) / line;
        const QRect area = painted.take().boundingRect();
        // Three new lines of 20 pixels allow (3 + 2) * 20 + 16 = 116 pixels of height. The
        // bounding rectangle is strict: even a small repaint near the top would stretch it over
        // the whole viewport.
        EXPECT_LE(area.height(), (grown + 2) * line + 16) << "painted " << area.height() << " of " << viewport->height();
        // Pixels moved by the copy must equal a fresh render. grab() paints the viewport again, so
        // it has to come after the painted area was taken, and the conversion gives both images
        // one format, which QImage compares as well.
        EXPECT_EQ(onScreen(viewport), viewport->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}
