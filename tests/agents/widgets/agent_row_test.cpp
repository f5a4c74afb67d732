/*
 * Checks how a sidebar row and its status dot follow a session. The dot watches the conversation,
 * where a pending request goes before the activity; the row adds the folder, the title and a chip
 * for an ended session. Changes are made on the conversation or the session, and the widgets are
 * read right after, without running the event loop, so they have to update within the call.
 */
#include "agents/sessions/AgentSession.h"
#include "agents/widgets/AgentRow.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Activity = AgentConversation::Activity;

// The id matters: removing the request later needs the same "approve-1".
AgentConversation::Request pendingRequest()
{
    AgentConversation::Request request;
    request.id = QStringLiteral("approve-1");
    request.title = QStringLiteral("Run the tests?");
    return request;
}

} // namespace

TEST(AgentStatusDot, ARequestWinsOverTheActivityAndStartingOrEndedShowNothing)
{
    using C = ChromeColors<QColor>;
    // An expected status holds its two colours as pointers to members of the theme's colours, so a
    // case names a role and no fixed colour. No status means a hidden dot.
    struct Case {
        const char *name;
        Activity activity;
        bool request;
        std::optional<AgentStatusDot::Status> want;
    };
    const Case cases[] = {
        {"idle", Activity::idle, false, AgentStatusDot::Status{QStringLiteral("Idle"), &C::control, &C::muted}},
        {"working", Activity::working, false, AgentStatusDot::Status{QStringLiteral("Working"), &C::good, &C::good}},
        {"working with a request", Activity::working, true,
         AgentStatusDot::Status{QStringLiteral("Waiting for you"), &C::accent, &C::accent}},
        {"starting with a request", Activity::starting, true,
         AgentStatusDot::Status{QStringLiteral("Waiting for you"), &C::accent, &C::accent}},
        {"starting", Activity::starting, false, std::nullopt},
        {"ended", Activity::ended, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The conversation is complete before the dot is made, so this covers the state a dot
        // reads when it is built; the next test covers later changes.
        AgentConversation conversation;
        conversation.setActivity(c.activity);
        if (c.request)
            conversation.addRequest(pendingRequest());
        AgentStatusDot dot(conversation, false);
        EXPECT_EQ(dot.shownStatus(), c.want);
        EXPECT_EQ(dot.isHidden(), !c.want);
        // The label names the state for screen readers and in the tooltip also when only the dot shows.
        EXPECT_EQ(dot.accessibleName(), c.want ? c.want->label : QString());
        EXPECT_EQ(dot.toolTip(), dot.accessibleName());
    }
}

TEST(AgentStatusDot, FollowsTheConversationAndWidensForItsLabel)
{
    AgentConversation conversation;
    AgentStatusDot labelled(conversation, true);
    AgentStatusDot bare(conversation, false);
    // A new conversation is still starting, which has no status.
    EXPECT_TRUE(labelled.isHidden());

    conversation.setActivity(Activity::working);
    ASSERT_TRUE(labelled.shownStatus());
    EXPECT_EQ(labelled.shownStatus()->label, QStringLiteral("Working"));
    EXPECT_FALSE(labelled.isHidden());
    EXPECT_EQ(bare.sizeHint().width(), 8);
    // The bare dot stays 8 wide, so the labelled one has to be wider than 13.
    EXPECT_GT(labelled.sizeHint().width(), bare.sizeHint().width() + 5);

    conversation.addRequest(pendingRequest());
    EXPECT_EQ(labelled.shownStatus()->label, QStringLiteral("Waiting for you"));
    conversation.removeRequest(QStringLiteral("approve-1"));
    // The request only covered the activity: with it gone, "Working" is back without a new
    // setActivity().
    EXPECT_EQ(labelled.shownStatus()->label, QStringLiteral("Working"));
}

TEST(AgentRow, ShowsTheFolderAndTheTitleOrTheAgentsName)
{
    AgentSession session(AgentKind::codex, "/home/me/projects/a-rather-long-folder-name-for-the-sidebar");
    AgentRow row(session);
    EXPECT_EQ(row.folderText(), QStringLiteral("a-rather-long-folder-name-for-the-sidebar"));
    EXPECT_EQ(row.titleText(), QStringLiteral("Codex"));
    // Without a title the tooltip is made of the agent's name and the folder; a title takes the
    // place of both.
    EXPECT_EQ(row.toolTip(), QStringLiteral("Codex in a-rather-long-folder-name-for-the-sidebar"));

    session.setTitle(QStringLiteral("Fix the login flow"));
    EXPECT_EQ(row.titleText(), QStringLiteral("Fix the login flow"));
    EXPECT_EQ(row.toolTip(), QStringLiteral("Fix the login flow"));
}

TEST(AgentRow, AStartingSessionShowsNeitherDotNorChipAndAnEndedOneShowsEnded)
{
    AgentSession session(AgentKind::claude, "/w/app");
    AgentRow row(session);
    // isVisible() is true only when the parents show too, so the row must be on screen for the
    // checks of its dot to mean anything.
    row.show();
    EXPECT_FALSE(row.endedChipShown());
    EXPECT_FALSE(row.statusDot()->isVisible());

    session.conversation().setActivity(Activity::idle);
    EXPECT_TRUE(row.statusDot()->isVisible());

    session.conversation().addRequest(pendingRequest());
    session.stop();
    // Ending drops the cards; a card that comes late still does not bring the dot back.
    session.conversation().addRequest(pendingRequest());
    EXPECT_TRUE(row.endedChipShown());
    EXPECT_FALSE(row.statusDot()->isVisible());
}
