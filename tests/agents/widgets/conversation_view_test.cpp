/*
 * Checks the conversation view from the choice of messages it opens with down to the pixels it
 * paints. A test fills an AgentConversation, builds the view over it, changes the conversation and
 * reads what the view shows; the view reports answers and sends as signals and leaves the requests
 * to its caller. Layout, scrolling and painting come as posted events, so tests run the event loop
 * before they measure. Counters of layouts and characters show that growing or huge texts are not
 * laid out again as a whole.
 */
#include "ui/BoundedText.h"
#include "ui/Buttons.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"
#include "agents/widgets/ConversationView.h"
#include "agents/widgets/TranscriptRows.h"

#include "support/Eventually.h"
#include "support/PaintedArea.h"
#include "support/Pictures.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QtMath>

#include <gtest/gtest.h>

#include <utility>

namespace {

using Message = AgentConversation::Message;
using Role = Message::Role;
using Activity = AgentConversation::Activity;

Message message(QString id, Role role, QString text, bool aside = false)
{
    return Message{std::move(id), role, std::move(text), aside};
}

// The text is plain ASCII, so `bytes` is both its length and its size in UTF-8. The ids count from
// m0, so an id tells the place of a message in the list.
QList<Message> sameSizeMessages(int count, int bytes)
{
    QList<Message> messages;
    for (int i = 0; i < count; ++i)
        messages.append(message(QStringLiteral("m%1").arg(i), Role::agent, QString(bytes, u'a')));
    return messages;
}

// In the order of the rows, the oldest shown message first.
QList<QString> shownIds(const ConversationView &view)
{
    QList<QString> ids;
    for (int i = 0; i < view.transcript()->rowCount(); ++i)
        ids.append(view.transcript()->message(i).id);
    return ids;
}

// Finds a button by its exact text and passes over hidden ones. Visibility is judged relative to
// the window, so a window that is not on screen works too. Null means that no such button shows.
QAbstractButton *button(const QWidget *within, const QString &text)
{
    for (QAbstractButton *candidate : within->findChildren<QAbstractButton *>()) {
        if (candidate->text() == text && candidate->isVisibleTo(within->window()))
            return candidate;
    }
    return nullptr;
}

AgentConversation::Request request(QString id, QString title, QString detail, bool canAccept, bool showsAll = false)
{
    return AgentConversation::Request{std::move(id), std::move(title), std::move(detail), canAccept, showsAll};
}

} // namespace

// windowStart() gives the index of the first message to show when the window ends before index
// `end`. It goes back from there until 60 messages or 32768 bytes are reached, but takes at least
// one message if there is one.
TEST(ConversationWindow, HoldsSixtyMessagesWithinTheByteBudgetAndAlwaysTheNewest)
{
    struct Case {
        const char *name;
        QList<Message> messages;
        qsizetype end;
        qsizetype want;
    };
    // Two messages of 16384 bytes make exactly 32768, so the window starts at 1; the third one
    // back would pass the budget.
    QList<Message> exact = sameSizeMessages(3, 16384);
    QList<Message> oneLong = sameSizeMessages(1, 100);
    oneLong.append(message(QStringLiteral("long"), Role::agent, QString(50000, u'b')));
    // 8193 characters of four bytes are 32772 bytes, 4 over the budget, so the last message stands
    // alone. Counted in UTF-16 units they would be 16386, and all three messages would fit. A
    // QChar cannot hold such a character, hence the detour through replace().
    QList<Message> wide = sameSizeMessages(2, 100);
    // Four bytes in UTF-8 each: 8193 of them are just over the budget.
    wide.append(message(QStringLiteral("emoji"), Role::agent, QString(8193, QChar(0x00E9)).replace(QChar(0x00E9), QStringLiteral("\U0001F600"))));
    const Case cases[] = {
        {"100 of 100 bytes: the newest 60", sameSizeMessages(100, 100), 100, 40},
        {"5 of 10000 bytes: 3, a fourth passes the budget", sameSizeMessages(5, 10000), 5, 2},
        {"a window ending earlier", sameSizeMessages(100, 100), 40, 0},
        {"exactly 32768 bytes still fit", exact, 3, 1},
        {"one long message shows alone", oneLong, 2, 1},
        {"bytes, not characters, count", wide, 3, 2},
        {"nothing before the end", sameSizeMessages(3, 10), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversationView::windowStart(c.messages, c.end), c.want);
    }
}

TEST(ConversationWindow, OpensAtTheNewestWindowAndShowsEarlierMessagesOnRequest)
{
    struct Case {
        const char *name;
        int count;
        int bytes;
        qsizetype shown;
        std::optional<QString> earlier;
        qsizetype afterOnePress;
    };
    // With 5 messages of 10000 bytes the window takes three, 30000 bytes, because a fourth makes
    // 40000. One press adds a further window in front, here the 2 that are left.
    const Case cases[] = {
        {"100 short messages", 100, 100, 60, QStringLiteral("40 earlier"), 100},
        {"5 long messages", 5, 10000, 3, QStringLiteral("2 earlier"), 5},
        {"everything fits", 10, 100, 10, std::nullopt, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AgentConversation conversation;
        conversation.setMessages(sameSizeMessages(c.count, c.bytes));
        ConversationView view(conversation, QStringLiteral("Codex"), {});
        view.resize(600, 500);
        view.show();
        EXPECT_EQ(view.transcript()->rowCount(), c.shown);
        EXPECT_EQ(view.earlierText(), c.earlier);
        EXPECT_EQ(shownIds(view).constLast(), QStringLiteral("m%1").arg(c.count - 1));
        // The button is absent when everything fits, and then the count has to stay as it is.
        if (QAbstractButton *earlier = button(&view, QStringLiteral("Show Earlier Messages")))
            earlier->click();
        EXPECT_EQ(view.transcript()->rowCount(), c.afterOnePress);
        EXPECT_EQ(view.earlierText().has_value(), c.afterOnePress < c.count);
    }
}

TEST(ConversationWindow, ALongNewestMessageLeavesTheEarlierOneBehindTheButton)
{
    AgentConversation conversation;
    QList<Message> messages = sameSizeMessages(1, 10);
    messages.append(message(QStringLiteral("long"), Role::agent, QString(50000, u'x')));
    conversation.setMessages(messages);
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.show();
    // 50000 bytes pass the budget alone, so not even a message of 10 bytes joins them.
    EXPECT_EQ(shownIds(view), QList<QString>{QStringLiteral("long")});
    EXPECT_EQ(view.earlierText(), QStringLiteral("1 earlier"));
}

TEST(ConversationWindow, OnceOnScreenTheWindowGrowsWithNewMessagesAndFallsBackWhenItsFirstGoes)
{
    AgentConversation conversation;
    conversation.setMessages(sameSizeMessages(100, 100));
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    // The first message is pinned when the view comes on screen, not when it is built.
    EXPECT_FALSE(view.firstShown());
    view.show();
    EXPECT_EQ(view.firstShown(), QStringLiteral("m40"));

    QList<Message> grown = conversation.messages();
    // Takes m100 to m109 from a longer list, so the new messages have ids of their own.
    grown.append(sameSizeMessages(110, 100).mid(100));
    conversation.setMessages(grown);
    // The pin holds the start at m40 and the window grows past 60: 110 messages less 40 earlier
    // ones are 70.
    EXPECT_EQ(view.transcript()->rowCount(), 70);
    EXPECT_EQ(view.earlierText(), QStringLiteral("40 earlier"));

    // The pinned message leaves: the newest window shows, and it is not pinned again.
    grown.removeAt(40);
    conversation.setMessages(grown);
    // Of the 109 messages left, the newest 60 show, which puts 49 before them.
    EXPECT_EQ(view.transcript()->rowCount(), 60);
    EXPECT_EQ(view.earlierText(), QStringLiteral("49 earlier"));
    // The pin still names the message that is gone, although the rows now start at m50. Showing
    // the view again does not replace it either.
    EXPECT_EQ(view.firstShown(), QStringLiteral("m40"));
    view.hide();
    view.show();
    EXPECT_EQ(view.firstShown(), QStringLiteral("m40"));
    // The next press pins anew.
    button(&view, QStringLiteral("Show Earlier Messages"))->click();
    EXPECT_EQ(view.firstShown(), QStringLiteral("m0"));
    // The press takes another window before index 49, which reaches the first message, so all 109
    // show.
    EXPECT_EQ(view.transcript()->rowCount(), 109);
}

TEST(ConversationWindow, AnEmptyConversationShowsItsSentenceAndPinsNothing)
{
    AgentConversation conversation;
    conversation.addRequest(request(QStringLiteral("r1"), QStringLiteral("Run it?"), {}, true));
    // The markup in the error has to come out as typed. The loop below checks the format of each
    // label, since a label that guesses its format could take this for rich text.
    conversation.setError(QStringLiteral("The agent stopped: <b>exit 1</b>"));
    ConversationView view(conversation, QStringLiteral("Claude Code"), {});
    view.show();
    EXPECT_EQ(view.emptyText(), QStringLiteral("Messages to Claude Code and its answers show here."));
    EXPECT_FALSE(view.earlierText());
    EXPECT_FALSE(view.firstShown());
    EXPECT_EQ(view.requestCards().size(), 1);
    EXPECT_EQ(view.errorText(), QStringLiteral("The agent stopped: <b>exit 1</b>"));
    for (const QLabel *label : view.findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    // Without a pin the window keeps following the newest messages.
    conversation.setMessages(sameSizeMessages(70, 10));
    EXPECT_FALSE(view.emptyText());
    EXPECT_EQ(view.earlierText(), QStringLiteral("10 earlier"));
    conversation.setMessages(sameSizeMessages(75, 10));
    // With a pin this would still say 10: the start would have stayed while the window grew.
    EXPECT_EQ(view.earlierText(), QStringLiteral("15 earlier"));
}

TEST(ConversationRows, SpacingFollowsTheRolesAndLongActionsAndStepsAreCut)
{
    // The long texts get a space after each four letters, so that they can wrap and the cut falls
    // after whole lines instead of in one endless word.
    AgentConversation conversation;
    conversation.setMessages({
        message(QStringLiteral("a"), Role::agent, QStringLiteral("Looking.")),
        message(QStringLiteral("b"), Role::action, QStringLiteral("Read README.md")),
        message(QStringLiteral("c"), Role::action, QString(QStringLiteral("Ran ")).append(QString(2000, u'x').replace(QStringLiteral("xxxxx"), QStringLiteral("xxxx ")))),
        message(QStringLiteral("d"), Role::step, QString(2000, u'y').replace(QStringLiteral("yyyyy"), QStringLiteral("yyyy "))),
    });
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(500, 600);
    view.show();
    // How many lines a text has depends on the width, so the rows are measured after the layout at
    // 500.
    QApplication::processEvents();
    const TranscriptRows *rows = view.transcript();
    ASSERT_EQ(rows->rowCount(), 4);
    EXPECT_EQ(rows->rowTop(0), 0);
    EXPECT_EQ(rows->contentTop(0), 0);
    // The gap belongs to the top of the lower row. The first row has none, a change from agent to
    // action gives a full line, and two actions in a row stand only 2 apart.
    EXPECT_DOUBLE_EQ(rows->contentTop(1) - rows->rowTop(1), TranscriptRows::lineHeight());
    EXPECT_DOUBLE_EQ(rows->contentTop(2) - rows->rowTop(2), 2);
    // An action is cut after three lines and a step after two, however long the text is.
    EXPECT_EQ(rows->shownLines(2), 3);
    EXPECT_EQ(rows->shownLines(3), 2);
    EXPECT_EQ(TranscriptRows::rowSpacing(Role::action, Role::action), 2);
    EXPECT_EQ(TranscriptRows::rowSpacing(Role::action, Role::agent), TranscriptRows::lineHeight());
    EXPECT_EQ(TranscriptRows::rowSpacing(Role::person, Role::action), TranscriptRows::lineHeight());
}

TEST(ConversationRows, EachRoleReadsItsTextItsOwnWayAndAForeignLinkStaysText)
{
    AgentConversation conversation;
    conversation.setMessages({
        message(QStringLiteral("p"), Role::person, QStringLiteral("**not bold** [x](https://example.com)")),
        message(QStringLiteral("a"), Role::agent, QStringLiteral("## Plan\nSee [the notes](javascript:alert(1)) or [docs](https://example.com/docs)")),
        message(QStringLiteral("s"), Role::step, QStringLiteral("# Implement")),
        message(QStringLiteral("t"), Role::action, QStringLiteral("Edited `src/a.cpp`")),
    });
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    const TranscriptRows *rows = view.transcript();
    ASSERT_EQ(rows->rowCount(), 4);
    // The person's and the step's texts are verbatim.
    EXPECT_EQ(rows->styledText(0), (StyledText{QStringLiteral("**not bold** [x](https://example.com)"), {}}));
    EXPECT_EQ(rows->styledText(2), (StyledText{QStringLiteral("# Implement"), {}}));
    // The agent's Markdown keeps a link only to a web address; the other shows as typed.
    const StyledText agent = rows->styledText(1);
    // The heading's marks go and "docs" loses its address to a span, while the refused link keeps
    // its brackets and target in the text.
    EXPECT_EQ(agent.text, QStringLiteral("Plan\nSee [the notes](javascript:alert(1)) or docs"));
    QList<QString> targets;
    for (const TextSpan &span : agent.spans) {
        if (span.kind == TextSpan::Kind::link)
            targets.append(span.target);
    }
    EXPECT_EQ(targets, QList<QString>{QStringLiteral("https://example.com/docs")});
    // An action's text keeps its backquotes.
    EXPECT_EQ(rows->styledText(3).text, QStringLiteral("Edited `src/a.cpp`"));
}

TEST(ConversationRows, SelectionCopiesThePersonsAndTheAgentsTextsButNoActions)
{
    AgentConversation conversation;
    conversation.setMessages({
        message(QStringLiteral("p"), Role::person, QStringLiteral("Fix it")),
        message(QStringLiteral("t"), Role::action, QStringLiteral("Read a.cpp")),
        message(QStringLiteral("a"), Role::agent, QStringLiteral("Done with **care**")),
    });
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(500, 400);
    view.show();
    view.transcript()->selectAll();
    // The action between the two texts is left out, an empty line parts them, and the agent's text
    // is copied without its Markdown marks.
    EXPECT_EQ(view.transcript()->selectedText(), QStringLiteral("Fix it\n\nDone with care"));
}

TEST(ConversationRows, OnlyNewOrChangedMessagesAreLaidOutAgainAndASelectionStaysWithItsRows)
{
    AgentConversation conversation;
    conversation.setMessages(sameSizeMessages(100, 100));
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(600, 500);
    view.show();
    QApplication::processEvents();
    const TranscriptRows *rows = view.transcript();
    const int opened = rows->layoutsMade();
    // One layout for each message of the opening window; the 40 before it cost nothing yet.
    EXPECT_EQ(opened, 60);
    view.transcript()->selectAll();
    // Kept for comparison: the text of m40 to m99, which must stay the same while rows come in
    // after and before them.
    const QString selected = rows->selectedText();

    // A new message at the end.
    conversation.upsert(message(QStringLiteral("new"), Role::agent, QStringLiteral("Next")));
    QApplication::processEvents();
    EXPECT_EQ(rows->layoutsMade(), opened + 1);
    // A row added at the end does not join a selection made before, even one made with
    // selectAll().
    EXPECT_EQ(rows->selectedText(), selected);

    // Forty earlier ones at the front: the selection moves down with its rows.
    button(&view, QStringLiteral("Show Earlier Messages"))->click();
    QApplication::processEvents();
    EXPECT_EQ(rows->rowCount(), 101);
    // One for the new message and 40 for the earlier ones; the 61 rows already there were not laid
    // out again.
    EXPECT_EQ(rows->layoutsMade(), opened + 41);
    EXPECT_EQ(rows->selectedText(), selected);

    // The newest message grows as the agent writes: only it is read again, and a selection that
    // reached into it goes.
    conversation.appendText(QStringLiteral(" and more"), QStringLiteral("new"));
    QApplication::processEvents();
    EXPECT_EQ(rows->layoutsMade(), opened + 42);
    // With the earlier messages in front, m0 to m99 take the rows 0 to 99, so the growing message
    // is row 100.
    EXPECT_EQ(rows->styledText(100).text, QStringLiteral("Next and more"));
}

// An answer that grows while the agent writes it lays out only its new text, and its lines stay
// where the pointer finds them.
TEST(ConversationRows, AGrowingMessageLaysOutOnlyItsLastLineAndKeepsItsLinesInPlace)
{
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    AgentConversation conversation;
    conversation.setMessages({message(QStringLiteral("a"), Role::agent, lines.join(u'\n'))});
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(600, 1200);
    view.show();
    QApplication::processEvents();
    TranscriptRows *rows = view.transcript();
    // All characters laid out so far. The checks below count from here, so they measure only what
    // each piece costs.
    const qsizetype opened = rows->charactersLaidOut();

    conversation.appendText(QStringLiteral(" and more"), QStringLiteral("a"));
    QApplication::processEvents();
    // The last line is laid out again as a whole, 16 characters, and not only the 9 that came; the
    // 29 lines above it cost nothing.
    EXPECT_EQ(rows->charactersLaidOut(), opened + QStringLiteral("line 29 and more").size());
    conversation.appendText(QStringLiteral("\na new line"), QStringLiteral("a"));
    QApplication::processEvents();
    // The piece begins with a line feed, so the line before it is finished and stays as it is:
    // only the 10 characters of the new line are added. The joined literal is there just for its
    // length.
    EXPECT_EQ(rows->charactersLaidOut(), opened + QStringLiteral("line 29 and morea new line").size());
    EXPECT_EQ(rows->shownLines(0), 31);

    // From the start of the third line to the end of the fourth, with the mouse.
    const qreal line = TranscriptRows::lineHeight();
    const QPoint from(1, int(rows->contentTop(0) + 2.5 * line));
    const QPoint to(rows->width() - 1, int(rows->contentTop(0) + 3.5 * line));
    QTest::mousePress(rows, Qt::LeftButton, {}, from);
    // Built by hand so that the move carries the left button as held down, which makes it a drag.
    QMouseEvent move(QEvent::MouseMove, to, rows->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rows, &move);
    QTest::mouseRelease(rows, Qt::LeftButton, {}, to);
    EXPECT_EQ(rows->selectedText(), QStringLiteral("line 2\nline 3"));
}

// Pieces of an answer that arrive together, as several do in one read of an agent's output, are
// laid out once; a message that arrives after them shows at once, with the pieces before it.
TEST(ConversationRows, PiecesThatArriveTogetherAreLaidOutOnce)
{
    AgentConversation conversation;
    conversation.setMessages({message(QStringLiteral("a"), Role::agent, QStringLiteral("first line\nThe"))});
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(600, 400);
    view.show();
    QApplication::processEvents();
    const TranscriptRows *rows = view.transcript();
    const qsizetype opened = rows->charactersLaidOut();

    // The event loop does not run between the pieces, so they wait together for one layout.
    for (const QString &piece : {QStringLiteral(" loader"), QStringLiteral(" reads"), QStringLiteral(" first")})
        conversation.appendText(piece, QStringLiteral("a"));
    QApplication::processEvents();
    EXPECT_EQ(rows->styledText(0).text, QStringLiteral("first line\nThe loader reads first"));
    // One layout of the last line costs 22 characters. A layout after each piece would have cost
    // 10, 16 and 22, together 48.
    EXPECT_EQ(rows->charactersLaidOut(), opened + QStringLiteral("The loader reads first").size());

    // No events run from here to the end: the new message itself has to bring the waiting piece
    // into its row first, or the row would show without its full stop.
    conversation.appendText(QStringLiteral("."), QStringLiteral("a"));
    conversation.upsert(message(QStringLiteral("b"), Role::action, QStringLiteral("Read loader.cpp")));
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->styledText(0).text, QStringLiteral("first line\nThe loader reads first."));
}

// An answer streamed at the bottom of a screenful: what shows scrolls up by a copy, and only the
// line that grows and the strip that comes into sight are painted, with the same pixels as a
// view painted whole; cards or an error under the answer, which move down as it grows, are painted
// besides.
TEST(ConversationRows, AStreamedAnswerPaintsOnlyWhatChangedAndWhatScrollsIntoSight)
{
    // What stands under the answer is pushed down as it grows, so it has to be painted again and
    // widens the area that a step may paint.
    struct Below {
        const char *name;
        QList<AgentConversation::Request> requests;
        std::optional<QString> error;
    };
    const Below belows[] = {
        {"nothing below the answer", {}, std::nullopt},
        {"an error below the answer", {}, QStringLiteral("Mirelo cannot receive the agent's hooks.")},
        {"a card below the answer", {request(QStringLiteral("r1"), QStringLiteral("Run `make check`"), QString(), true)}, std::nullopt},
    };
    // Enough lines to pass the height of the view, since nothing scrolls otherwise.
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines.append(QStringLiteral("line %1 of the answer with `code` in it").arg(i));
    for (const Below &below : belows) {
        SCOPED_TRACE(below.name);
        AgentConversation conversation;
        conversation.setMessages({message(QStringLiteral("q"), Role::person, QStringLiteral("Explain it")),
                                  message(QStringLiteral("a"), Role::agent, lines.join(u'\n'))});
        conversation.setRequests(below.requests);
        conversation.setError(below.error);
        ConversationView view(conversation, QStringLiteral("Codex"), {});
        view.resize(600, 500);
        view.show();
        // Painting needs a window that is really on screen; until it is exposed, the paint events
        // to be measured may not come.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, int(eventLimit.count())));
        for (int pass = 0; pass < 4; ++pass)
            QApplication::processEvents();
        QWidget *viewport = view.scrollArea()->viewport();
        QScrollBar *bar = view.scrollArea()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        // The view has to start at its end: only there does it follow the answer as it grows.
        ASSERT_EQ(bar->value(), bar->maximum());
        PaintedArea painted(viewport);
        // Throws away what the opening painted, so the first step is measured alone.
        painted.take();
        // Rounded up to whole pixels, so the sums below may be slightly larger than the real
        // heights.
        const int line = qCeil(TranscriptRows::lineHeight());
        // What lies under the answer moves with it and is painted again.
        int belowHeight = 0;
        // Each card counts with one line for the gap beside it, and so does the error.
        for (QWidget *shown : view.requestCards())
            belowHeight += shown->height() + line;
        if (below.error)
            belowHeight += view.findChild<BoundedText *>()->height() + line;

        // `grows` is the least number of lines a piece adds, 0 when it stays within the last line.
        struct Step {
            const char *name;
            QString piece;
            int grows;
        };
        const Step steps[] = {
            {"within the last line", QStringLiteral(" and more"), 0},
            {"a new line", QStringLiteral("\nline 60 is **new**"), 1},
            {"two new lines", QStringLiteral("\n- one\n- two"), 2},
            {"a line that wraps", QStringLiteral("\n") + QStringLiteral("the loader reads `items` first, ").repeated(8), 3},
            {"within the last of the wrapped lines", QStringLiteral(" then"), 0},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.name);
            // Read before the piece comes, because the growth of the scroll range tells how far
            // the content grew.
            const int maximum = bar->maximum();
            conversation.appendText(step.piece, QStringLiteral("a"));
            // The reading of the pieces, the layout, the scroll and the paint each come as an event
            // of their own.
            for (int pass = 0; pass < 4; ++pass)
                QApplication::processEvents();
            // The pixel less allows for the line height that was rounded up.
            EXPECT_GE(bar->maximum(), maximum + step.grows * line - 1);
            EXPECT_EQ(bar->value(), bar->maximum()) << "the view stays at the newest line";
            // Rounds to the nearest whole line: with a line of 20, a growth of 39 gives (39 + 10)
            // / 20 = 2.
            const int grown = (bar->maximum() - maximum + line / 2) / line;
            const QRect area = painted.take().boundingRect();
            // Allowed are the lines that came, two more for the line that grows and its neighbour,
            // and a small margin. The cards and the error count only when something grew, since
            // they stay in place otherwise.
            EXPECT_LE(area.height(), (grown + 2) * line + 16 + (grown > 0 ? belowHeight : 0))
                << "painted " << area.height() << " of " << viewport->height();
            // The painted area must also reach down to the end of the answer, so a view that
            // painted too little fails here.
            EXPECT_GE(area.bottom(), viewport->height() - 1 - 16 - belowHeight);
            // grab() paints the whole viewport anew, so it shows what the copied and the freshly
            // painted parts have to look like together.
            EXPECT_EQ(onScreen(viewport), viewport->grab().toImage().convertToFormat(QImage::Format_RGB32));
            // The grab above was a paint as well, and it would count against the next step if it
            // stayed recorded.
            painted.take();
        }
    }
}

TEST(ConversationRows, FollowTheTheme)
{
    // The choice is shared by the whole process, so a theme left behind here would reach the tests
    // that run later.
    ThemeChoice &choice = ThemeChoice::shared();
    const ColorTheme &original = choice.theme();
    AgentConversation conversation;
    conversation.setMessages({message(QStringLiteral("a"), Role::agent, QStringLiteral("Run `make` and [read](https://example.com)"))});
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.show();
    // The first format is the code, known by its background, and the second the link, known by its
    // text colour. value() gives an empty format when one is absent, so the comparison fails
    // without a crash.
    const auto colours = [&] {
        const QList<QTextLayout::FormatRange> formats = view.transcript()->rowFormats(0);
        return std::pair(formats.value(0).format.background().color(), formats.value(1).format.foreground().color());
    };
    EXPECT_EQ(colours(), std::pair(currentChrome().strip, currentChrome().accent));
    const int before = view.transcript()->layoutsMade();

    const ColorTheme *other = nullptr;
    for (const ColorTheme *theme : ColorTheme::all()) {
        if (theme->id != original.id && !other)
            other = theme;
    }
    ASSERT_TRUE(other);
    choice.setTheme(*other);
    QApplication::processEvents();
    const std::pair<QColor, QColor> themed = colours();
    // Read while the other theme is still set, because currentChrome() follows the choice and
    // would give the old colours after the change back.
    const std::pair<QColor, QColor> wanted(currentChrome().strip, currentChrome().accent);
    const int after = view.transcript()->layoutsMade();
    // Set back before the comparisons. Nothing between the two changes may leave the test early.
    choice.setTheme(original);
    EXPECT_EQ(themed, wanted);
    EXPECT_GT(after, before) << "the rows are laid out again in the new colours";
}

TEST(RequestCards, AnswerThroughTheCallerAndShowWhatTheRequestAllows)
{
    AgentConversation conversation;
    conversation.setActivity(Activity::working);
    const AgentConversation::Request approve =
        request(QStringLiteral("r1"), QStringLiteral("Run `rm -rf build`?"), QStringLiteral("rm -rf build"), true);
    const AgentConversation::Request question = request(QStringLiteral("r2"), QStringLiteral("Which branch?"), {}, false);
    conversation.setRequests({approve, question});
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    // Switches off the field for messages; the cards do not depend on it.
    view.setInputEnabled(false);
    view.resize(600, 600);
    view.show();
    QSignalSpy answers(&view, &ConversationView::answerRequested);

    const QList<QWidget *> cards = view.requestCards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->accessibleName(), QStringLiteral("Codex asks: Run `rm -rf build`?"));
    EXPECT_TRUE(button(cards[0], QStringLiteral("Accept")));
    EXPECT_FALSE(button(cards[1], QStringLiteral("Accept")));
    const QString cannot =
        QStringLiteral("Mirelo cannot show this question yet. Answer it in the Terminal view, or decline it here.");
    QStringList secondTexts;
    for (const QLabel *label : cards[1]->findChildren<QLabel *>())
        secondTexts.append(label->text());
    // The question has no detail, and in the place of one stands the sentence that says why it
    // cannot be accepted here.
    EXPECT_EQ(secondTexts, (QStringList{QStringLiteral("Which branch?"), cannot}));

    // The input is off, but the cards still answer; the view never changes the conversation.
    button(cards[0], QStringLiteral("Accept"))->click();
    button(cards[1], QStringLiteral("Decline"))->click();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0][0].value<AgentConversation::Request>(), approve);
    EXPECT_TRUE(answers[0][1].toBool());
    EXPECT_EQ(answers[1][0].value<AgentConversation::Request>(), question);
    EXPECT_FALSE(answers[1][1].toBool());
    // The answers went out as signals, and both requests are still there: removing them is up to
    // the receiver.
    EXPECT_EQ(conversation.requests().size(), 2);

    // A caller that removes the request while its button is being clicked is safe.
    QObject::connect(&view, &ConversationView::answerRequested, &conversation,
                     [&](const AgentConversation::Request &answered, bool) { conversation.removeRequest(answered.id); });
    // The signal is delivered directly, so the request goes while the click on its own button is
    // still running. The card must not be destroyed before that click has returned.
    button(view.requestCards()[0], QStringLiteral("Decline"))->click();
    QApplication::processEvents();
    EXPECT_EQ(view.requestCards().size(), 1);
}

TEST(RequestCards, DetailsShowWholeScrollOrAreCut)
{
    const QString longDetail = QStringList(QList<QString>(60, QStringLiteral("line"))).join(u'\n');
    AgentConversation conversation;
    // The last argument is `showsAll`: with it a detail scrolls when it is long, without it the
    // detail is cut. The empty detail gets no label at all.
    conversation.setRequests({
        request(QStringLiteral("short"), QStringLiteral("Short"), QStringLiteral("one\ntwo"), true, true),
        request(QStringLiteral("long"), QStringLiteral("Long"), longDetail, true, true),
        request(QStringLiteral("cut"), QStringLiteral("Cut"), longDetail, true, false),
        request(QStringLiteral("none"), QStringLiteral("None"), {}, true, false),
    });
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(600, 900);
    view.show();
    QApplication::processEvents();
    const QList<QWidget *> cards = view.requestCards();
    ASSERT_EQ(cards.size(), 4);
    // Null when the card has no scroll area, which is how a cut detail is told from a scrolling
    // one.
    const auto scroller = [](QWidget *card) { return card->findChild<QScrollArea *>(); };
    ASSERT_TRUE(scroller(cards[0]));
    EXPECT_EQ(scroller(cards[0])->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_LT(scroller(cards[0])->height(), 320);
    ASSERT_TRUE(scroller(cards[1]));
    EXPECT_EQ(scroller(cards[1])->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // 60 lines are higher than the limit, so the area stops at 320 and its bar stays in sight to
    // show that there is more. The short detail keeps its own height without a bar.
    EXPECT_EQ(scroller(cards[1])->height(), 320);
    EXPECT_FALSE(scroller(cards[2]));
    const QLabel *cut = cards[2]->findChild<QLabel *>(QStringLiteral("requestDetail"));
    ASSERT_TRUE(cut);
    // Exactly eight lines in the label's own font, so no line is cut through its letters.
    EXPECT_EQ(cut->height(), 8 * QFontMetrics(cut->font()).lineSpacing());
    EXPECT_FALSE(cards[3]->findChild<QLabel *>(QStringLiteral("requestDetail")));
}

TEST(ConversationInput, SendsTheDraftAsTypedOnlyWhenThereIsSomethingToSend)
{
    AgentConversation conversation;
    ConversationView view(conversation, QStringLiteral("Codex"), QStringLiteral("  hello there \n"));
    view.show();
    QSignalSpy sent(&view, &ConversationView::sendRequested);
    QSignalSpy drafts(&view, &ConversationView::draftChanged);
    EXPECT_EQ(view.field()->placeholderText(), QStringLiteral("Message Codex"));

    // Starting: nothing goes, whatever the draft.
    EXPECT_FALSE(view.sendButton()->isEnabled());
    // submit() checks for itself whether a message may go, so calling it past the disabled button
    // sends nothing.
    view.submit();
    EXPECT_TRUE(sent.isEmpty());

    conversation.setActivity(Activity::working);
    EXPECT_TRUE(view.sendButton()->isEnabled());
    QString draftWhenSent;
    // Reads the draft from inside the signal: the field is already empty when the receiver gets
    // the text, so a draft it sets itself is not wiped out afterwards.
    QObject::connect(&view, &ConversationView::sendRequested, &view, [&] { draftWhenSent = view.draft(); });
    view.field()->setFocus();
    QTest::keyClick(view.field(), Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1);
    // The spaces and the line feed around the text are sent too; white space only decides whether
    // there is anything to send.
    EXPECT_EQ(sent[0][0].toString(), QStringLiteral("  hello there \n"));
    EXPECT_EQ(draftWhenSent, QString());
    EXPECT_EQ(drafts.constLast()[0].toString(), QString());

    // Only white space and line ends: Return does nothing and the draft stays.
    view.setDraft(QStringLiteral(" \n\t \n"));
    // Sending is allowed in this state, so it is the blank draft alone that disables the button.
    EXPECT_FALSE(view.sendButton()->isEnabled());
    QTest::keyClick(view.field(), Qt::Key_Return);
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(view.draft(), QStringLiteral(" \n\t \n"));

    // Shift-Return breaks the line.
    view.setDraft(QStringLiteral("a"));
    // setDraft() need not leave the cursor behind the text, and the line must break after the "a".
    view.field()->moveCursor(QTextCursor::End);
    QTest::keyClick(view.field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view.draft(), QStringLiteral("a\n"));

    conversation.setActivity(Activity::ended);
    // An ended conversation still takes a message, unlike one that is starting.
    EXPECT_TRUE(view.canSend());
    view.setInputEnabled(false);
    EXPECT_FALSE(view.field()->isEnabled());
    EXPECT_FALSE(view.sendButton()->isEnabled());
    // With the input off, the draft "a\n" has something to send and still does not go.
    view.submit();
    EXPECT_EQ(sent.size(), 1);
}

TEST(ConversationPicture, MixedRolesARequestAndAnError)
{
    // One message of each role, two actions together, a code block, an aside, a card, an error and
    // a draft: the spacing and styles that meet in use are all in one picture.
    AgentConversation conversation;
    conversation.setActivity(Activity::working);
    conversation.setMessages({
        message(QStringLiteral("1"), Role::step, QStringLiteral("Implement")),
        message(QStringLiteral("2"), Role::person, QStringLiteral("Make the parser skip damaged records, and add a test.")),
        message(QStringLiteral("3"), Role::agent,
                QStringLiteral("## Plan\nI will change `decodeMessages` so that *one* bad record is **skipped**, "
                               "as [the guide](https://example.com/guide) says.\n\n```cpp\nfor (const auto &value : array) {\n"
                               "    if (auto m = Message::fromJson(value))\n        out.append(*m);\n}\n```\nThen run the tests.")),
        message(QStringLiteral("4"), Role::action, QStringLiteral("Read src/agents/AgentConversation.cpp")),
        message(QStringLiteral("5"), Role::action, QStringLiteral("Edited src/agents/AgentConversation.cpp")),
        message(QStringLiteral("6"), Role::agent, QStringLiteral("A side note: the old test used [a file](file:///tmp/x)."), true),
    });
    conversation.setRequests({request(QStringLiteral("r"), QStringLiteral("Run ctest -R agents?"),
                                      QStringLiteral("ctest --test-dir build -R agents --output-on-failure"), true)});
    conversation.setError(QStringLiteral("The agent's connection closed."));
    ConversationView view(conversation, QStringLiteral("Codex"), QStringLiteral("Looks good, commit it"));
    view.resize(720, 1000);
    view.show();
    QApplication::processEvents();
    savePicture(&view, QStringLiteral("conversation-view"));
    // No text may be cut off at this size; the message lists those that are.
    EXPECT_TRUE(cutTexts(&view).isEmpty()) << cutTexts(&view).join(u'|').toStdString();
}

TEST(RequestCards, AHugeDetailShowsItsFirstLinesAndTheWholeTextOnDemand)
{
    // A draft as large as a tool's arguments may be: laid out whole it would hold the window for minutes.
    QString draft;
    // 40000 lines of 63 characters make 2520000 bytes, shown as 2.5 MB, so the sizes count in
    // thousands and not in 1024s.
    for (int i = 0; i < 40000; ++i)
        draft += QStringLiteral("Line %1 of the draft comment, long enough to wrap a little.\n").arg(i, 5, 10, QChar(u'0'));
    const QString oneLine(300000, u'x');
    AgentConversation conversation;
    conversation.setRequests({
        request(QStringLiteral("draft"), QStringLiteral("Comment on MIR-12"), draft, true, true),
        request(QStringLiteral("line"), QStringLiteral("Run a command"), oneLine, true, false),
    });
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(600, 900);
    view.show();
    QApplication::processEvents();
    const QList<QWidget *> cards = view.requestCards();
    ASSERT_EQ(cards.size(), 2);
    for (QWidget *card : cards) {
        const QLabel *preview = card->findChild<QLabel *>(QStringLiteral("requestDetail"));
        ASSERT_TRUE(preview);
        // 4000 characters of text and the ellipsis that marks a cut inside a line. The editor for
        // the whole text is made only on demand, so none may exist yet.
        EXPECT_LE(preview->text().size(), 4001);
        EXPECT_TRUE(card->findChild<QAbstractButton *>(QStringLiteral("boundedTextShowAll")));
        EXPECT_FALSE(card->findChild<QPlainTextEdit *>());
    }
    EXPECT_TRUE(cards[0]->findChild<QLabel *>(QStringLiteral("requestDetail"))->text().startsWith(QStringLiteral("Line 00000 of")));
    EXPECT_EQ(cards[0]->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 2.5 MB in 40,000 lines"));
    EXPECT_EQ(cards[1]->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text(),
              QStringLiteral("The first lines of 300 KB in 1 line"));

    cards[0]->findChild<QAbstractButton *>(QStringLiteral("boundedTextShowAll"))->click();
    const QPlainTextEdit *whole = cards[0]->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->isReadOnly());
    EXPECT_EQ(whole->toPlainText(), draft);
    // The whole text gets the height limit of a scrolling detail, so a huge draft does not push
    // its buttons far down.
    EXPECT_EQ(whole->height(), 320);
    // A line of megabytes shows in blocks the view lays out one at a time.
    cards[1]->findChild<QAbstractButton *>(QStringLiteral("boundedTextShowAll"))->click();
    const QPlainTextEdit *line = cards[1]->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(line);
    // The line is broken after each 10000 characters, and 300000 of them give 30 blocks. The
    // breaks are for display only: without them the text is the same as before.
    EXPECT_EQ(line->document()->blockCount(), 30);
    EXPECT_EQ(line->toPlainText().remove(u'\n'), oneLine);
    // Accept still answers for the whole request.
    EXPECT_TRUE(button(cards[0], QStringLiteral("Accept")));
}

namespace {

// A tool's output of 4 MiB in short lines, as a log has them.
QString hugeLog()
{
    QString text;
    // Each line has 58 characters with its line feed, so the loop passes 4194304 after 72316 lines
    // and 4194328 bytes. The size lines expected below, 4.2 MB in 72,316 lines, come from these
    // numbers.
    for (int line = 0; text.size() < 4 * 1024 * 1024; ++line)
        text += QStringLiteral("Line %1 of the log, with `code` and *emphasis* in it.\n").arg(line, 6, 10, QChar(u'0'));
    return text;
}

// The label must exist: a test asks for it only after it has found the bounded text.
QString sizeLine(const BoundedText *bounded)
{
    return bounded->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->text();
}

// Presses the button as a person does and lets the layout settle, so the caller can measure
// heights at once. Null means that no editor was made.
QPlainTextEdit *showAll(BoundedText *bounded)
{
    bounded->findChild<QAbstractButton *>(QStringLiteral("boundedTextShowAll"))->click();
    QApplication::processEvents();
    return bounded->findChild<QPlainTextEdit *>();
}

} // namespace

// A tool call may name a command of megabytes in the card's heading: the heading shows its first
// characters with the size, the whole title on demand, and a reader hears only what shows.
TEST(RequestCards, AHugeTitleShowsItsFirstCharactersAndTheWholeTitleOnDemand)
{
    // 838860 words of 5 characters with what stands around them make 4194311 bytes and no line
    // feed, so the size line says 4.2 MB in 1 line.
    const QString command = QStringLiteral("echo ") + QStringLiteral("word ").repeated(4 * 1024 * 1024 / 5);
    const QString title = QStringLiteral("Run `") + command + u'`';
    // A title is cut much earlier than a detail, after 500 characters.
    const QString shown = title.first(500) + u'\u2026';
    AgentConversation conversation;
    conversation.setRequests({request(QStringLiteral("run"), title, command, true)});
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(600, 900);
    view.show();
    QApplication::processEvents();
    ASSERT_EQ(view.requestCards().size(), 1);
    QWidget *card = view.requestCards().first();
    // The name for screen readers is made from the cut title, or a reader would have to go through
    // megabytes.
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Codex asks: ") + shown);
    auto *heading = card->findChild<BoundedText *>(QStringLiteral("requestTitlePreview"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->label()->text(), shown);
    EXPECT_EQ(heading->label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sizeLine(heading), QStringLiteral("The first lines of 4.2 MB in 1 line"));
    // The whole card fits into the window, so its buttons stay in reach under the huge title.
    EXPECT_LT(card->height(), 900);
    savePicture(&view, QStringLiteral("request-card-huge-title"));

    const QPlainTextEdit *whole = showAll(heading);
    ASSERT_TRUE(whole);
    // One long line is shown in blocks, and the title has no line feed of its own, so removing
    // them gives it back exactly.
    EXPECT_EQ(whole->toPlainText().remove(u'\n'), title);
    EXPECT_EQ(whole->height(), 320);
    EXPECT_TRUE(button(card, QStringLiteral("Accept")));

    // A title within a few lines shows whole, as it always did.
    conversation.setRequests({request(QStringLiteral("short"), QStringLiteral("Run `npm test`?"), {}, true)});
    QApplication::processEvents();
    ASSERT_EQ(view.requestCards().size(), 1);
    // A short title is a plain label with another object name, without the preview and its size
    // line.
    EXPECT_FALSE(view.requestCards().first()->findChild<BoundedText *>());
    EXPECT_EQ(view.requestCards().first()->findChild<QLabel *>(QStringLiteral("requestTitle"))->text(),
              QStringLiteral("Run `npm test`?"));
}


// Laid out whole, a message of megabytes held the window for seconds: its row lays out only its first
// lines, with its size and "Show All" under them, which puts the whole text in their place. A message
// within the limits shows as it always did.
TEST(ConversationRows, AHugeMessageShowsItsFirstLinesWithItsSizeAndTheWholeTextOnDemand)
{
    const QString log = hugeLog();
    // 1000 lines are more than the 200 a cut message shows, but still within the limit for showing
    // whole: being cut and how much then shows are two separate limits.
    QStringList longAnswer;
    for (int i = 0; i < 1000; ++i)
        longAnswer.append(QStringLiteral("line %1 of an answer that runs long").arg(i));
    struct Case {
        const char *name;
        Message message;
        std::optional<QString> size;
        int lines;
    };
    // In a cut log the 200 lines decide, since they hold 11600 characters and 16000 would be
    // allowed. An action keeps its own three lines even when its text is huge.
    const Case cases[] = {
        {"an agent's answer", message(QStringLiteral("agent"), Role::agent, log),
         QStringLiteral("The first lines of 4.2 MB in 72,316 lines"), 200},
        {"a person's paste", message(QStringLiteral("person"), Role::person, log, true),
         QStringLiteral("The first lines of 4.2 MB in 72,316 lines"), 200},
        {"a command of one line", message(QStringLiteral("action"), Role::action, QStringLiteral("Ran ") + QString(300000, u'x')),
         QStringLiteral("The first lines of 300 KB in 1 line"), 3},
        {"a long answer shows whole", message(QStringLiteral("within"), Role::agent, longAnswer.join(u'\n')), std::nullopt,
         1000},
    };
    QList<Message> messages;
    for (const Case &c : cases)
        messages.append(c.message);
    // A short row after all the cases, so that each case has a next row to measure against and the
    // rows below a change can be seen to move.
    messages.append(message(QStringLiteral("last"), Role::agent, QStringLiteral("Done.")));
    TranscriptRows rows;
    rows.setMessages(messages);
    rows.resize(600, 400);
    rows.show();
    QApplication::processEvents();
    // Three cut messages of at most 16000 characters and an ellipsis each; the 40000 leave room
    // for the long answer, which has 36889, and the last row. A whole log would pass the bound
    // many times over.
    EXPECT_LT(rows.charactersLaidOut(), 3 * 16001 + 40000) << "only the first lines are laid out";
    // As high as all the rows together, so the picture and the positions below cover each of them.
    rows.resize(600, rows.sizeHint().height());
    QApplication::processEvents();
    savePicture(&rows, QStringLiteral("transcript-huge-messages"));

    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows.shownLines(i), c.lines);
        BoundedText *bounded = rows.boundedText(i);
        if (!c.size) {
            EXPECT_FALSE(bounded);
            // A message within the limits has no bounded text and keeps its whole text in the row.
            EXPECT_EQ(rows.styledText(i).text, c.message.text);
            continue;
        }
        ASSERT_TRUE(bounded);
        EXPECT_LE(rows.styledText(i).text.size(), 16001);
        EXPECT_TRUE(rows.styledText(i).text.startsWith(c.message.text.first(20)));
        EXPECT_EQ(sizeLine(bounded), *c.size);
        EXPECT_FALSE(bounded->findChild<QPlainTextEdit *>());
        // The size line stands under the row's first lines, within the row.
        EXPECT_TRUE(bounded->isVisible());
        EXPECT_GE(bounded->y(), rows.contentTop(i) + TranscriptRows::lineHeight());
        EXPECT_LE(bounded->geometry().bottom(), rows.rowTop(i + 1));
    }

    // Show All: the whole text in place of the first lines, and the rows below follow its height.
    const int layouts = rows.layoutsMade();
    // The height of the first row's lines and size line together, which the editor is going to
    // replace.
    const qreal before = rows.rowTop(1) - rows.contentTop(0);
    const qreal lastTop = rows.contentTop(4);
    const QPlainTextEdit *whole = showAll(rows.boundedText(0));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->isReadOnly());
    EXPECT_EQ(whole->toPlainText(), log);
    // The row paints no lines of its own now: the editor stands exactly where they began.
    EXPECT_EQ(rows.shownLines(0), 0);
    EXPECT_EQ(rows.boundedText(0)->y(), qRound(rows.contentTop(0)));
    EXPECT_EQ(rows.rowTop(1) - rows.contentTop(0), whole->height());
    // The last row moves by the difference between the new height and the old one, so nothing
    // overlaps and no gap stays.
    EXPECT_DOUBLE_EQ(rows.contentTop(4) - lastTop, whole->height() - before);
    // The other rows were only moved, not laid out again.
    EXPECT_EQ(rows.layoutsMade(), layouts);
}

// An answer that streams past the limit stops being read and laid out: later pieces move only its
// size line on, and the whole text, once shown, takes them in.
TEST(ConversationRows, AStreamedAnswerPastTheLimitMovesOnlyItsSizeLine)
{
    AgentConversation conversation;
    conversation.setMessages({message(QStringLiteral("q"), Role::person, QStringLiteral("Print the log"))});
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(600, 800);
    view.show();
    QApplication::processEvents();
    TranscriptRows *rows = view.transcript();
    QString piece;
    // 20 lines of 37 characters, 740 in each piece.
    for (int i = 0; i < 20; ++i)
        piece += QStringLiteral("A line of the log with `code` in it.\n");
    // The event loop runs after each piece, so pieces are not gathered into one layout. The first
    // one names an id that is not there yet and so starts the answer.
    const auto stream = [&] {
        conversation.appendText(piece, QStringLiteral("a"));
        QApplication::processEvents();
    };
    stream();
    ASSERT_EQ(rows->rowCount(), 2);
    // Ends as soon as the answer is cut. The bound of 3000 lines keeps a failure from looping
    // forever.
    while (!rows->boundedText(1) && rows->shownLines(1) < 3000)
        stream();
    ASSERT_TRUE(rows->boundedText(1));
    // 100 pieces are exactly 2000 lines and still show whole; the next piece makes 2020 and brings
    // the cut.
    EXPECT_EQ(conversation.messages().constLast().text.count(u'\n'), 2020) << "cut as it passes 2,000 lines";
    EXPECT_EQ(rows->shownLines(1), 200);

    // Taken after the cut. From here on these counters and the shown text must stand still.
    const qsizetype laidOut = rows->charactersLaidOut();
    const int layouts = rows->layoutsMade();
    const StyledText firstLines = rows->styledText(1);
    for (int i = 0; i < 30; ++i)
        stream();
    EXPECT_EQ(rows->charactersLaidOut(), laidOut);
    EXPECT_EQ(rows->layoutsMade(), layouts);
    EXPECT_EQ(rows->styledText(1), firstLines);
    // 30 more pieces add 600 lines to the 2020. 2620 lines of 37 bytes are 96940 bytes, shown as
    // 97 KB.
    EXPECT_EQ(sizeLine(rows->boundedText(1)), QStringLiteral("The first lines of 97 KB in 2,620 lines"));

    // Shown whole while it streams, the text keeps growing there.
    const QPlainTextEdit *whole = showAll(rows->boundedText(1));
    ASSERT_TRUE(whole);
    stream();
    stream();
    // The editor found before the last two pieces is still the one in use: they were added to it,
    // and the row laid out nothing for them.
    EXPECT_EQ(whole->toPlainText(), conversation.messages().constLast().text);
    EXPECT_EQ(rows->charactersLaidOut(), laidOut);
}

TEST(ConversationWindow, AHugeErrorShowsItsFirstLines)
{
    const QString log = hugeLog();
    AgentConversation conversation;
    conversation.setError(log);
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(600, 800);
    view.show();
    QApplication::processEvents();
    ASSERT_TRUE(view.errorText());
    // errorText() gives what shows, not what was set: at most 4000 characters and an ellipsis.
    EXPECT_LE(view.errorText()->size(), 4001);
    EXPECT_TRUE(log.startsWith(view.errorText()->first(100)));
    const auto *bounded = view.findChild<BoundedText *>();
    ASSERT_TRUE(bounded);
    EXPECT_EQ(sizeLine(bounded), QStringLiteral("The first lines of 4.2 MB in 72,316 lines"));

    conversation.setError(QStringLiteral("The agent's connection closed."));
    EXPECT_EQ(view.errorText(), QStringLiteral("The agent's connection closed."));
    // The same widget serves the next error, so the pointer from before stays valid and the size
    // line is only hidden.
    EXPECT_FALSE(bounded->findChild<QLabel *>(QStringLiteral("boundedTextSize"))->isVisibleTo(&view));
}

// A text that grows is counted only in its new end, and a character split between two pieces counts
// as one.
TEST(BoundedTextSize, CountsATextThatGrowsInPiecesAsAWhole)
{
    const QString lineFeeds(201, u'\n');
    // Two UTF-16 units and four bytes in UTF-8, so first(1) below is half a character.
    const QString emoji = QStringLiteral("\U0001F600");
    BoundedText bounded(lineFeeds, QFont(), &ChromeColors<QColor>::ink, BoundedText::longPreview);
    EXPECT_EQ(sizeLine(&bounded), QStringLiteral("The first lines of 201 bytes in 201 lines"));
    bounded.setText(lineFeeds + emoji.first(1));
    bounded.setText(lineFeeds + emoji + u'x');
    // 201 line feeds, four bytes for the emoji and one for the x are 206. The last line has no
    // line feed and still counts, which makes 202 lines.
    EXPECT_EQ(sizeLine(&bounded), QStringLiteral("The first lines of 206 bytes in 202 lines"));
    // This text does not continue the one before it, so the count has to start anew instead of
    // adding to 206.
    bounded.setText(QString(300, u'\n'));
    EXPECT_EQ(sizeLine(&bounded), QStringLiteral("The first lines of 300 bytes in 300 lines"));
    bounded.setText(QStringLiteral("short"));
    EXPECT_FALSE(bounded.findChild<QLabel *>(QStringLiteral("boundedTextSize"))->isVisibleTo(&bounded));
    EXPECT_EQ(bounded.label()->text(), QStringLiteral("short"));
}

TEST(BoundedTextPreview, KeepsTheFirstLinesWithinBothLimits)
{
    struct Case {
        const char *name;
        QString text;
        BoundedText::Limits limits;
        std::optional<QString> want;
    };
    // No result means that the text fits and shows whole. A line feed at the end starts no further
    // line, so "a\nb\n" is two lines. A cut between lines adds no ellipsis, a cut inside one does.
    // When the limit falls inside a surrogate pair, the whole pair is left out: 3 characters of
    // the fourth text leave just "ab".
    const Case cases[] = {
        {"fits", QStringLiteral("a\nb\n"), {.lines = 2, .characters = 10}, std::nullopt},
        {"one line too many", QStringLiteral("a\nb\nc"), {.lines = 2, .characters = 10}, QStringLiteral("a\nb")},
        {"cut inside a line", QStringLiteral("abcdef\ng"), {.lines = 8, .characters = 4}, QStringLiteral("abcd\u2026")},
        {"a pair of surrogates stays whole", QStringLiteral("ab\U0001F600cd"), {.lines = 8, .characters = 3},
         QStringLiteral("ab\u2026")},
        {"empty", QString(), {.lines = 8, .characters = 10}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoundedText::preview(c.text, c.limits), c.want) << c.name;
}

TEST(RequestCards, DirectionControlsShowAsMarksWhereTheyStand)
{
    // Drawn with its controls, the command reads "npm run dev #rm -rf ~"; it runs "rm -rf ~" after the comment sign.
    const QString command = QStringLiteral("npm run dev #\u202E~ fr- mr\u202C");
    AgentConversation conversation;
    conversation.setRequests({request(QStringLiteral("run"), QStringLiteral("Run \u2067MIR-12\u2069 locally"), command, true)});
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(600, 900);
    view.show();
    QApplication::processEvents();
    ASSERT_EQ(view.requestCards().size(), 1);
    QStringList texts;
    for (const QLabel *label : view.requestCards().first()->findChildren<QLabel *>())
        texts.append(label->text());
    // Each control becomes one visible mark in its own place, in the title as in the detail, and
    // the other characters stay in the order in which they are stored.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Run \u21C4MIR-12\u21C4 locally"),
                                  QStringLiteral("npm run dev #\u21C4~ fr- mr\u21C4")}));
}

// A screen reader reads the painted transcript as a list of its messages, each as who said it and
// then what, and as a text of them one a line that grows at its end as messages arrive; the cards
// read as their question, with their buttons inside them. (The offscreen platform has no reader
// switched on, so the announcements themselves do not reach a test.)
TEST(ConversationReader, ReadsEachMessageAsWhoSaidWhatAndTheTextGrowsAsMessagesArrive)
{

    AgentConversation conversation;
    conversation.setMessages({message(QStringLiteral("m1"), Role::person, QStringLiteral("Fix the tests")),
                              message(QStringLiteral("m2"), Role::action, QStringLiteral("Ran npm test")),
                              message(QStringLiteral("m3"), Role::agent, QStringLiteral("Two tests fail."))});
    conversation.setRequests({request(QStringLiteral("r1"), QStringLiteral("Run `npm test`?"), QStringLiteral("npm test"), true)});
    ConversationView view(conversation, QStringLiteral("Codex"), {});
    view.resize(600, 600);
    view.show();
    QApplication::processEvents();

    // The rows are painted and are no widgets of their own, so what a reader can find has to come
    // from this interface.
    QAccessibleInterface *transcript = QAccessible::queryAccessibleInterface(view.transcript());
    ASSERT_NE(transcript, nullptr);
    EXPECT_EQ(transcript->role(), QAccessible::List);
    // Checks the links between list and items on each call, so also after messages have come: each
    // item must name the list as its parent and be found again at its own index.
    const auto items = [transcript] {
        QStringList read;
        for (int i = 0; i < transcript->childCount(); ++i) {
            EXPECT_EQ(transcript->child(i)->role(), QAccessible::ListItem);
            EXPECT_EQ(transcript->child(i)->parent(), transcript);
            EXPECT_EQ(transcript->indexOfChild(transcript->child(i)), i);
            read.append(transcript->child(i)->text(QAccessible::Name));
        }
        return read;
    };
    // An action is read under the agent's name, like an answer.
    EXPECT_EQ(items(), (QStringList{QStringLiteral("You: Fix the tests"), QStringLiteral("Codex: Ran npm test"),
                                    QStringLiteral("Codex: Two tests fail.")}));
    QAccessibleTextInterface *text = transcript->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()),
              QStringLiteral("You: Fix the tests\nCodex: Ran npm test\nCodex: Two tests fail."));
    const QRect first = transcript->child(0)->rect();
    EXPECT_FALSE(first.isEmpty());
    // rect() and childAt() both use screen coordinates, so the middle of an item has to lead back
    // to that item.
    EXPECT_EQ(transcript->childAt(first.center().x(), first.center().y()), transcript->child(0));

    // The answer grows as the agent writes it, then a message of the person's follows.
    conversation.appendText(QStringLiteral(" Both in checkout."), QStringLiteral("m3"));
    // Lets the grown answer reach its row before the next message comes.
    QApplication::processEvents();
    conversation.upsert(message(QStringLiteral("m4"), Role::person, QStringLiteral("Go ahead")));
    QApplication::processEvents();
    EXPECT_EQ(items().mid(2), (QStringList{QStringLiteral("Codex: Two tests fail. Both in checkout."), QStringLiteral("You: Go ahead")}));
    // The interface taken before the changes is used again and has to see the new text.
    EXPECT_TRUE(text->text(0, text->characterCount()).endsWith(QStringLiteral("fail. Both in checkout.\nYou: Go ahead")));

    const QList<QWidget *> cards = view.requestCards();
    ASSERT_EQ(cards.size(), 1);
    QAccessibleInterface *card = QAccessible::queryAccessibleInterface(cards.first());
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("Codex asks: Run `npm test`?"));
    QStringList buttons;
    for (int i = 0; i < card->childCount(); ++i) {
        // The labels of the card are children as well, so only the buttons are picked out, in
        // their order.
        if (card->child(i)->role() == QAccessible::Button)
            buttons.append(card->child(i)->text(QAccessible::Name));
    }
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Accept"), QStringLiteral("Decline")}));
}
