// The words of the notices of agent sessions, ticket sessions and chains, and when they are due.

#include "notifications/AgentNotices.h"

#include "NoticeBus.h"

#include <gtest/gtest.h>

namespace {

using Activity = AgentConversation::Activity;
using Message = AgentConversation::Message;
using State = AgentNotices::StepStatus::State;

// The id is the same for every request made here, which is enough because a test gives a
// conversation at most one.
AgentConversation::Request request(QString title)
{
    AgentConversation::Request made;
    made.id = QStringLiteral("r1");
    made.title = std::move(title);
    return made;
}

AgentNotices::StepStatus status(State state, QString reason = {})
{
    return AgentNotices::StepStatus{state, std::move(reason)};
}

// Each message gets a fresh id, so messages of one conversation stay distinct. An aside is an
// agent message with the flag set, not a role of its own.
Message agentMessage(QString text, bool aside = false)
{
    return Message{QUuid::createUuid().toString(), Message::Role::agent, std::move(text), aside};
}

// A case without a wanted text means that no notice is due, which is different from a notice with
// an empty body.
TEST(AgentNoticesTest, TurnEndBody)
{
    // Longer than the limit of 160, so it has to be cut. The ellipsis counts towards the limit:
    // 159 characters and the ellipsis are left.
    const QString line200(200, QLatin1Char('x'));
    // Family emoji: several code points, one user-perceived character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        const char *name;
        Activity activity;
        std::optional<QString> error;
        bool requestPending;
        QString lastText;
        std::optional<QString> want;
    };
    // The first non-empty line is quoted with its blanks intact, and a text without one falls back
    // to a sentence with the agent's name. One family emoji takes eight UTF-16 units, so 170 of
    // them are 1360 units but 170 characters; the cut keeps 159 whole ones and splits none. An
    // error replaces the last text, while an end without an error gives no notice.
    const Case cases[] = {
        {"first non-empty line", Activity::idle, {}, false, QStringLiteral("\n\nDone.\nMore"), QStringLiteral("Finished: Done.")},
        {"every line break ends a line", Activity::idle, {}, false, QStringLiteral("\r\n\u2028\u0085\vA\u2029B"), QStringLiteral("Finished: A")},
        {"no other trimming", Activity::idle, {}, false, QStringLiteral("  indented \nB"), QStringLiteral("Finished:   indented ")},
        {"long line cut to 160", Activity::idle, {}, false, line200,
         QStringLiteral("Finished: ") + QString(159, QLatin1Char('x')) + QChar(0x2026)},
        {"160 characters stay whole", Activity::idle, {}, false, QString(160, QLatin1Char('y')),
         QStringLiteral("Finished: ") + QString(160, QLatin1Char('y'))},
        {"user-perceived characters", Activity::idle, {}, false, family.repeated(170),
         QStringLiteral("Finished: ") + family.repeated(159) + QChar(0x2026)},
        {"no text", Activity::idle, {}, false, QString(), QStringLiteral("Codex finished its turn.")},
        {"only empty lines", Activity::idle, {}, false, QStringLiteral("\n\r\n"), QStringLiteral("Codex finished its turn.")},
        {"ended with an error", Activity::ended, QStringLiteral("rate limited"), false, QStringLiteral("Done."),
         QStringLiteral("Codex stopped: rate limited")},
        {"ended without an error", Activity::ended, {}, false, QStringLiteral("Done."), std::nullopt},
        {"request pending", Activity::idle, {}, true, QStringLiteral("Done."), std::nullopt},
        {"still working", Activity::working, {}, false, QStringLiteral("Done."), std::nullopt},
        {"starting", Activity::starting, {}, false, QStringLiteral("Done."), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AgentConversation conversation;
        conversation.setActivity(c.activity);
        conversation.setError(c.error);
        // A pending request keeps the finish quiet even though the activity is idle, because the
        // agent is still waiting for an answer.
        if (c.requestPending)
            conversation.setRequests({request(QStringLiteral("Run tests"))});
        EXPECT_EQ(AgentNotices::turnEndBody(conversation, QStringLiteral("Codex"), c.lastText), c.want);
    }
}

// The list ends with an action, so the search has to go back past messages that aren't the
// agent's. Counting asides it stops at "side note"; skipping them it also passes the person's
// question and reaches "reply". An empty list gives an empty text.
TEST(AgentNoticesTest, LastAgentTextSkipsAsidesOnlyForTicketSessions)
{
    const QList<Message> messages{agentMessage(QStringLiteral("reply")),
                                  Message{QStringLiteral("p"), Message::Role::person, QStringLiteral("question")},
                                  agentMessage(QStringLiteral("side note"), true),
                                  Message{QStringLiteral("a"), Message::Role::action, QStringLiteral("Ran tests")}};
    EXPECT_EQ(AgentNotices::lastAgentText(messages, AgentNotices::Asides::count), QStringLiteral("side note"));
    EXPECT_EQ(AgentNotices::lastAgentText(messages, AgentNotices::Asides::skip), QStringLiteral("reply"));
    EXPECT_EQ(AgentNotices::lastAgentText({}, AgentNotices::Asides::count), QString());
}

// Covers the three outcomes of a chain: a failure is reported, a fully done chain gets its
// summary, and anything else stays silent.
TEST(AgentNoticesTest, ChainEndBody)
{
    const QStringList steps{QStringLiteral("Implement"), QStringLiteral("Review")};
    struct Case {
        const char *name;
        QStringList steps;
        QList<AgentNotices::StepStatus> statuses;
        std::optional<QString> want;
    };
    // Failures are looked for first, in step order, so one after a stopped step is still reported.
    // In the last case there is one step but two statuses: the extra failure has no step to name,
    // yet it keeps the chain from counting as done, so nothing is posted. An empty status list has
    // nothing that isn't done, hence "All 2 steps ran."
    const Case cases[] = {
        {"all done", steps, {status(State::done), status(State::done)}, QStringLiteral("All 2 steps ran.")},
        {"first failure wins", steps, {status(State::failed, QStringLiteral("tests fail")), status(State::failed, QStringLiteral("late"))},
         QStringLiteral("Implement failed: tests fail")},
        {"failure after a stop", steps, {status(State::stopped), status(State::failed, QStringLiteral("no diff"))},
         QStringLiteral("Review failed: no diff")},
        {"stopped by the user", steps, {status(State::done), status(State::stopped)}, std::nullopt},
        {"skipped", steps, {status(State::done), status(State::skipped)}, std::nullopt},
        {"interrupted", steps, {status(State::interrupted), status(State::done)}, std::nullopt},
        {"no statuses counts as done", steps, {}, QStringLiteral("All 2 steps ran.")},
        {"failure past the steps is not paired", {QStringLiteral("Implement")},
         {status(State::done), status(State::failed, QStringLiteral("extra"))}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentNotices::chainEndBody(c.steps, c.statuses), c.want);
    }
}

TEST_F(NoticeBus, AgentSessionNoticesNameTheAgentAndItsFolder)
{
    const QUuid id = QUuid::createUuid();
    // The path ends in a slash, so taking the text after the last slash would give an empty folder
    // name. The title must still say "payments".
    const AgentNotices::AgentSession session{id, AgentKind::claude, QStringLiteral("/home/me/src/payments/")};
    AgentConversation conversation;
    AgentNotices::announceAgentNotice(notifications.get(), session, conversation,
                                      request(QStringLiteral("Run tests")));
    // Waiting here makes sure the first notice has arrived before the conversation changes, which
    // fixes the order of the two received entries.
    ASSERT_TRUE(waitForNotices(1));
    conversation.setActivity(Activity::idle);
    // The message is an aside, and its text still appears in the body: agent sessions count
    // asides, unlike ticket sessions.
    conversation.setMessages({agentMessage(QStringLiteral("All green."), true)});
    AgentNotices::announceAgentNotice(notifications.get(), session, conversation, std::nullopt);
    ASSERT_TRUE(waitForNotices(2));

    const auto &received = service->received();
    EXPECT_EQ(received[0].summary, QStringLiteral("Claude Code in payments"));
    EXPECT_EQ(received[0].body, QStringLiteral("Waits for you: Run tests"));
    EXPECT_EQ(received[1].body, QStringLiteral("Finished: All green."));
    // Both notices are about the same session, so the finish takes the place of the request
    // instead of stacking up beside it.
    EXPECT_EQ(received[1].replacesId, received[0].id);
}

TEST_F(NoticeBus, TicketSessionTurnsStayQuietWhileTheChainRuns)
{
    // The last field says that the chain is running. While it is set, a finished turn is not
    // announced, but a request still is, because the chain can't go on without an answer.
    AgentNotices::TicketSession session{QStringLiteral("jira-1"), QStringLiteral("PAY-12"), QStringLiteral("Claude Code 2"),
                                        QStringLiteral("Claude Code"), true};
    AgentConversation conversation;
    conversation.setActivity(Activity::idle);
    // The aside comes last, so the expected "Finished: Reply." shows that ticket sessions pass
    // over it.
    conversation.setMessages({agentMessage(QStringLiteral("Reply.")), agentMessage(QStringLiteral("aside"), true)});
    // Each quiet call comes before one that posts, so the service would have seen it first.
    AgentNotices::announceTicketNotice(notifications.get(), session, conversation, std::nullopt);
    AgentNotices::announceTicketNotice(notifications.get(), session, conversation,
                                       request(QStringLiteral("Edit files")));
    ASSERT_TRUE(waitForNotices(1));
    // The same idle conversation that was quiet before is announced now; the flag is the single
    // difference.
    session.chainRunning = false;
    AgentNotices::announceTicketNotice(notifications.get(), session, conversation, std::nullopt);
    ASSERT_TRUE(waitForNotices(2));
    // A stopped step gives no body, so nothing is posted. The done chain after it supplies the
    // third notice.
    AgentNotices::announceChainEnd(notifications.get(), session.connection, session.key,
                                   {QStringLiteral("Implement")}, {status(State::stopped)});
    AgentNotices::announceChainEnd(notifications.get(), session.connection, session.key,
                                   {QStringLiteral("Implement")}, {status(State::done)});
    ASSERT_TRUE(waitForNotices(3));

    QStringList seen;
    for (const auto &notice : service->received())
        seen << notice.summary + QStringLiteral(" | ") + notice.body;
    // The wait accepts more than three notices, so this comparison of the full list is what rules
    // out an extra one.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("PAY-12 · Claude Code 2 | Waits for you: Edit files"),
                                 QStringLiteral("PAY-12 · Claude Code 2 | Finished: Reply."),
                                 QStringLiteral("PAY-12 · The chain ended | All 1 steps ran.")}));
    // The turn, the request and the end of the chain share the ticket as their target, so three
    // posts leave one notice on screen.
    EXPECT_EQ(service->shown().size(), 1);
}

} // namespace
