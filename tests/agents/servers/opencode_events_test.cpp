/*
 * Feeds hand-written opencode events, as JSON text, to OpencodeEvents::handle and checks what they
 * leave in an AgentConversation: messages, activity, error and request cards. The fixture binds
 * the parser to session ses_1 and gives each test one parser and one conversation, so an event
 * builds on those fed before it; a part's role, for instance, comes from a message.updated event
 * that went ahead of it. No process or network takes part. Messages and cards are mostly compared
 * as whole lists, so an extra, missing or reordered entry fails just as a wrong one does.
 */
#include "agents/servers/OpencodeEvents.h"

#include "ConversationPrinters.h"
#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using Activity = AgentConversation::Activity;
using Message = AgentConversation::Message;
using Request = AgentConversation::Request;
using Role = Message::Role;

namespace {

// Text that does not parse gives an empty object rather than a failure, since fromJson then
// returns a null document. A slip in a test's JSON therefore acts as an event without a type, and
// a test that expects no effect would go on passing.
QJsonObject opencodeEvent(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

class OpencodeEventsTest : public ::testing::Test
{
protected:
    // The parser drops events until it knows its session, so this must come before the first feed.
    // The tests use ses_1 for the parser's own session and ses_2 for a foreign one.
    OpencodeEventsTest() { events.setSessionID(QStringLiteral("ses_1")); }

    // Applies the events in the order given to the shared conversation. A second call in the same
    // test carries on from the state that the first one left.
    void feed(std::initializer_list<const char *> jsons)
    {
        for (const char *json : jsons)
            events.handle(opencodeEvent(json), conversation);
    }

    AgentConversation conversation;
    OpencodeEvents events;
};

} // namespace

TEST_F(OpencodeEventsTest, PartsBecomeMessagesWithTheirMessagesRoles)
{
    // Order matters here: msg_u and msg_a are announced before their parts, which is how p1
    // becomes the person's and p2 the agent's. p2 comes twice under one id, and its second text
    // replaces the first instead of adding a message.
    feed({
        R"({"type":"message.updated","properties":{"info":{"id":"msg_u","sessionID":"ses_1","role":"user"}}})",
        R"({"type":"message.part.updated","properties":{"part":{"id":"p1","sessionID":"ses_1","messageID":"msg_u","type":"text","text":"Fix it"}}})",
        R"({"type":"message.updated","properties":{"info":{"id":"msg_a","sessionID":"ses_1","role":"assistant"}}})",
        R"({"type":"message.part.updated","properties":{"part":{"id":"p2","sessionID":"ses_1","messageID":"msg_a","type":"text","text":"Look"}}})",
        R"({"type":"message.part.updated","properties":{"part":{"id":"p2","sessionID":"ses_1","messageID":"msg_a","type":"text","text":"Looking now"}}})",
        // Never announced: the agent's.
        R"({"type":"message.part.updated","properties":{"part":{"id":"p3","sessionID":"ses_1","messageID":"msg_x","type":"text","text":"Unannounced"}}})",
        R"({"type":"message.part.updated","properties":{"part":{"id":"p4","sessionID":"ses_1","type":"text","text":"No message"}}})",
        R"({"type":"message.part.updated","properties":{"part":{"id":"p5","sessionID":"ses_1","type":"text","text":"hidden","synthetic":true}}})",
        R"({"type":"message.part.updated","properties":{"part":{"id":"p6","sessionID":"ses_1","type":"text","text":"hidden","ignored":true}}})",
        R"({"type":"message.part.updated","properties":{"part":{"sessionID":"ses_1","type":"text","text":"no id"}}})",
        R"({"type":"message.part.updated","properties":{"part":{"id":"p7","sessionID":"ses_1","type":"text"}}})",
        R"({"type":"message.part.updated","properties":{"part":{"id":"p8","sessionID":"ses_1","type":"reasoning","text":"thinking"}}})",
    });
    // Ten part updates leave four messages, in the order in which their ids first appeared. The
    // synthetic part, the ignored one, the one without an id, p7 without a text and the reasoning
    // part leave none.
    const QList<Message> want{
        {QStringLiteral("p1"), Role::person, QStringLiteral("Fix it"), false},
        {QStringLiteral("p2"), Role::agent, QStringLiteral("Looking now"), false},
        {QStringLiteral("p3"), Role::agent, QStringLiteral("Unannounced"), false},
        {QStringLiteral("p4"), Role::agent, QStringLiteral("No message"), false},
    };
    EXPECT_EQ(conversation.messages(), want);
}

TEST_F(OpencodeEventsTest, TextDeltasGrowTheirPartAsTheyCome)
{
    // Each part is first announced with an empty text, which fixes its id, type and role. The
    // deltas then only append: "Look" and "ing" give "Looking".
    feed({
        R"({"type":"message.updated","properties":{"info":{"id":"msg_u","sessionID":"ses_1","role":"user"}}})",
        R"({"type":"message.part.updated","properties":{"part":{"id":"p1","sessionID":"ses_1","messageID":"msg_u","type":"text","text":""}}})",
        R"({"type":"message.part.delta","properties":{"sessionID":"ses_1","messageID":"msg_u","partID":"p1","field":"text","delta":"Fix it"}})",
        R"({"type":"message.updated","properties":{"info":{"id":"msg_a","sessionID":"ses_1","role":"assistant"}}})",
        R"({"type":"message.part.updated","properties":{"part":{"id":"p2","sessionID":"ses_1","messageID":"msg_a","type":"text","text":""}}})",
        R"({"type":"message.part.delta","properties":{"sessionID":"ses_1","messageID":"msg_a","partID":"p2","field":"text","delta":"Look"}})",
        R"({"type":"message.part.delta","properties":{"sessionID":"ses_1","messageID":"msg_a","partID":"p2","field":"text","delta":"ing"}})",
    });
    // This is an ASSERT because the checks below call last(), which needs a list that is not
    // empty.
    ASSERT_EQ(conversation.messages(), (QList<Message>{{QStringLiteral("p1"), Role::person, QStringLiteral("Fix it"), false},
                                                       {QStringLiteral("p2"), Role::agent, QStringLiteral("Looking"), false}}));

    feed({
        // Reasoning streams too, and is not shown; neither is a part never announced, another
        // field, or another session's part.
        R"({"type":"message.part.updated","properties":{"part":{"id":"r1","sessionID":"ses_1","messageID":"msg_a","type":"reasoning","text":""}}})",
        R"({"type":"message.part.delta","properties":{"sessionID":"ses_1","messageID":"msg_a","partID":"r1","field":"text","delta":"thinking"}})",
        R"({"type":"message.part.delta","properties":{"sessionID":"ses_1","messageID":"msg_a","partID":"p9","field":"text","delta":"stray"}})",
        R"({"type":"message.part.delta","properties":{"sessionID":"ses_1","messageID":"msg_a","partID":"p2","field":"other","delta":"!!"}})",
        R"({"type":"message.part.delta","properties":{"sessionID":"ses_2","messageID":"msg_a","partID":"p2","field":"text","delta":"!!"}})",
        R"({"type":"message.part.delta","properties":{"sessionID":"ses_1","messageID":"msg_a","partID":"p2","field":"text","delta":" now"}})",
    });
    // The final delta " now" still lands on "Looking", so the events ignored before it neither
    // changed p2 nor stopped its stream.
    EXPECT_EQ(conversation.messages().last(), (Message{QStringLiteral("p2"), Role::agent, QStringLiteral("Looking now"), false}));
    // Neither r1 nor p9 may add a message: a delta does not create the part it names.
    EXPECT_EQ(conversation.messages().size(), 2);

    // The part's last update carries its whole text, which wins.
    feed({R"({"type":"message.part.updated","properties":{"part":{"id":"p2","sessionID":"ses_1","messageID":"msg_a","type":"text","text":"Looking now."}}})"});
    // The full stop came in no delta. Appending the update would have given "Looking nowLooking
    // now.", so this text can only come from a replacement.
    EXPECT_EQ(conversation.messages().last().text, QStringLiteral("Looking now."));
}

TEST_F(OpencodeEventsTest, FinishedToolPartsReadAsActions)
{
    // `part` holds only what differs between the cases; the loop adds the id, session and type. An
    // absent `want` means that the part must leave no message at all.
    struct Case {
        const char *name;
        const char *part;
        std::optional<QString> want;
    };
    // A title gives "tool: title". Without one the input names the call, by its command or file
    // path, so "git push" is shown and not its description "Push". An error's wording picks the
    // ending: a rejected permission reads [declined], a rule that prevents the call reads [not
    // allowed], and other errors read [failed]. An MCP name splits at its first underscore, so
    // mirelo_draft_slack_message becomes "mirelo draft_slack_message", while apply_patch stays
    // whole.
    const Case cases[] = {
        {"completed with a title", R"({"tool":"bash","state":{"status":"completed","title":"git status"}})",
         QStringLiteral("bash: git status")},
        {"failed without a title", R"({"tool":"edit","state":{"status":"error"}})", QStringLiteral("edit [failed]")},
        // A call that did not run: opencode ends its part in an error that says why, with the input
        // and no title.
        {"a declined command",
         R"({"tool":"bash","state":{"status":"error","input":{"command":"rm -rf build","description":"Remove the build"},)"
         R"("error":"Error: The user rejected permission to use this specific tool call."}})",
         QStringLiteral("Did not run rm -rf build [declined]")},
        {"a command declined with a correction",
         R"({"tool":"bash","state":{"status":"error","input":{"command":"npm test"},"error":"Error: The user rejected )"
         R"(permission to use this specific tool call with the following feedback: use make"}})",
         QStringLiteral("Did not run npm test [declined]")},
        {"a declined edit",
         R"({"tool":"edit","state":{"status":"error","input":{"filePath":"/w/a.ts"},)"
         R"("error":"Error: The user rejected permission to use this specific tool call."}})",
         QStringLiteral("Did not change /w/a.ts [declined]")},
        {"a command a rule forbids",
         R"({"tool":"bash","state":{"status":"error","input":{"command":"curl x"},"error":"Error: The user has specified )"
         R"(a rule which prevents you from using this specific tool call. Here are some of the relevant rules []"}})",
         QStringLiteral("Did not run curl x [not allowed]")},
        {"a command that failed", R"({"tool":"bash","state":{"status":"error","input":{"command":"make"},"error":"Error: exit 2"}})",
         QStringLiteral("bash: make [failed]")},
        {"a failed edit", R"({"tool":"edit","state":{"status":"error","input":{"filePath":"/w/a.ts"}}})",
         QStringLiteral("edit: /w/a.ts [failed]")},
        // A tool of an MCP server is "<server>_<tool>", and finishes without a title.
        {"an MCP call", R"({"tool":"mirelo_read_ticket","state":{"status":"completed","input":{"key":"ACME-7"},"title":"","output":"{}"}})",
         QStringLiteral("Used mirelo read_ticket")},
        {"a failed MCP call", R"({"tool":"mirelo_draft_slack_message","state":{"status":"error","input":{},"error":"Error: timed out"}})",
         QStringLiteral("Used mirelo draft_slack_message [failed]")},
        {"a declined MCP call",
         R"({"tool":"github_create_issue","state":{"status":"error","input":{"title":"x"},)"
         R"("error":"Error: The user rejected permission to use this specific tool call."}})",
         QStringLiteral("Did not use github create_issue [declined]")},
        {"opencode's own tool with an underscore", R"({"tool":"apply_patch","state":{"status":"completed","title":"a.ts"}})",
         QStringLiteral("apply_patch: a.ts")},
        {"without a tool name", R"({"state":{"status":"completed"}})", QStringLiteral("Used a tool")},
        // While it runs, and so before the card that asks for it, a call is named by what it asks for.
        {"running, with its title", R"({"tool":"bash","state":{"status":"running","title":"make"}})", QStringLiteral("bash: make")},
        {"running, waiting for a permission",
         R"({"tool":"bash","state":{"status":"running","input":{"command":"git push","description":"Push"}}})",
         QStringLiteral("bash: git push")},
        {"running, without an input", R"({"tool":"webfetch","state":{"status":"running"}})", QStringLiteral("webfetch")},
        {"still pending", R"({"tool":"bash","state":{"status":"pending"}})", std::nullopt},
        {"without a state", R"({"tool":"bash"})", std::nullopt},
    };
    for (const Case &c : cases) {
        // All cases use the part id t1, so in a shared conversation each would rewrite the message
        // of the one before, and the cases that expect no message would find an old one. The
        // parser itself is shared by the cases.
        AgentConversation fresh;
        QJsonObject part = opencodeEvent(c.part);
        // These three fields complete the part. The session has to be the one the fixture set, or
        // the event would be dropped and the cases without a `want` would pass for the wrong
        // reason.
        part.insert(QStringLiteral("id"), QStringLiteral("t1"));
        part.insert(QStringLiteral("sessionID"), QStringLiteral("ses_1"));
        part.insert(QStringLiteral("type"), QStringLiteral("tool"));
        events.handle({{QStringLiteral("type"), QStringLiteral("message.part.updated")},
                       {QStringLiteral("properties"), QJsonObject{{QStringLiteral("part"), part}}}},
                      fresh);
        // An empty list is required where nothing is wanted, so even a placeholder for a pending
        // call would fail.
        if (c.want)
            EXPECT_EQ(fresh.messages(), (QList<Message>{{QStringLiteral("t1"), Role::action, *c.want, false}})) << c.name;
        else
            EXPECT_TRUE(fresh.messages().isEmpty()) << c.name;
    }
}

TEST_F(OpencodeEventsTest, OnlyThisSessionsEventsCount)
{
    // The last event names no session at all and must be dropped like the foreign ones. Had it
    // been applied, the activity checked below would be idle.
    feed({
        R"({"type":"message.part.updated","properties":{"part":{"id":"a","sessionID":"ses_2","type":"text","text":"other"}}})",
        R"({"type":"session.status","properties":{"sessionID":"ses_2","status":{"type":"busy"}}})",
        R"({"type":"permission.asked","properties":{"id":"per_x","sessionID":"ses_2","permission":"edit"}})",
        R"({"type":"session.idle","properties":{}})",
    });
    EXPECT_TRUE(conversation.messages().isEmpty());
    EXPECT_TRUE(conversation.requests().isEmpty());
    // The value of a conversation that no status has reached yet; both the busy and the idle event
    // above would have changed it.
    EXPECT_EQ(conversation.activity(), Activity::starting);

    // Before the session is known nothing counts, not even this session's events.
    OpencodeEvents unknown;
    // The conversation is still at starting, so an idle event that was wrongly accepted would show
    // in the next check.
    unknown.handle(opencodeEvent(R"({"type":"session.idle","properties":{"sessionID":"ses_1"}})"), conversation);
    EXPECT_EQ(conversation.activity(), Activity::starting);

    // The session's identifier may come in any of the three places.
    feed({R"({"type":"message.part.updated","properties":{"sessionID":"ses_2","part":{"id":"b","sessionID":"ses_1","type":"text","text":"ours"}}})"});
    // The properties say ses_2 while the part says ses_1, and the part is kept: one matching place
    // is enough, even when another disagrees.
    EXPECT_EQ(conversation.messages().size(), 1);
}

TEST_F(OpencodeEventsTest, StatusesEndTurnsAndErrorsShowTheirMessage)
{
    int turnEnds = 0;
    // Set before the first step, so that each turn end is counted from the start.
    conversation.onTurnEnd = [&turnEnds] { ++turnEnds; };
    struct Step {
        const char *event;
        Activity activity;
    };
    // The steps share one conversation and run in order, because a turn can only end after work
    // began. A retry counts as working, session.idle does the same as an idle status, and a
    // session.status without a status reads as working.
    const Step steps[] = {
        {R"({"type":"session.status","properties":{"sessionID":"ses_1","status":{"type":"busy"}}})", Activity::working},
        {R"({"type":"session.status","properties":{"sessionID":"ses_1","status":{"type":"idle"}}})", Activity::idle},
        {R"({"type":"session.status","properties":{"sessionID":"ses_1","status":{"type":"retry"}}})", Activity::working},
        {R"({"type":"session.idle","properties":{"sessionID":"ses_1"}})", Activity::idle},
        {R"({"type":"session.status","properties":{"sessionID":"ses_1"}})", Activity::working},
    };
    for (const Step &step : steps) {
        events.handle(opencodeEvent(step.event), conversation);
        EXPECT_EQ(conversation.activity(), step.activity) << step.event;
    }
    // The second and fourth steps end a turn, one going from busy to idle and the other from retry
    // to idle. The remaining three leave the conversation working and must not count.
    EXPECT_EQ(turnEnds, 2);

    struct Case {
        const char *event;
        std::optional<QString> want;
    };
    // The message inside the error's data is preferred, then the error's name. With no error
    // object there is nothing to show.
    const Case errors[] = {
        {R"({"type":"session.error","properties":{"sessionID":"ses_1","error":{"name":"APIError","data":{"message":"Rate limited"}}}})",
         QStringLiteral("Rate limited")},
        {R"({"type":"session.error","properties":{"sessionID":"ses_1","error":{"name":"MessageAbortedError","data":{}}}})",
         QStringLiteral("MessageAbortedError")},
        {R"({"type":"session.error","properties":{"sessionID":"ses_1"}})", std::nullopt},
    };
    for (const Case &c : errors) {
        // An earlier error is put in place each time so that the last case proves something: the
        // event must clear it. On a conversation without an error, an ignored event would give the
        // same result.
        conversation.setError(QStringLiteral("earlier"));
        events.handle(opencodeEvent(c.event), conversation);
        EXPECT_EQ(conversation.error(), c.want) << c.event;
    }
}

TEST_F(OpencodeEventsTest, PermissionsAndQuestionsPutUpCardsThatRepliesTakeDown)
{
    // Collects the notices so that their number can be compared with the number of cards put up.
    std::vector<AgentConversation::Notice> notices;
    conversation.onNotice = [&notices](const AgentConversation::Notice &notice) { notices.push_back(notice); };
    // Two of these seven events must put up nothing: the second per_1, whose card already stands,
    // and the permission without an id, which no reply could name.
    feed({
        R"({"type":"permission.asked","properties":{"id":"per_1","sessionID":"ses_1","permission":"bash","patterns":["git status","ls *"]}})",
        R"({"type":"permission.asked","properties":{"id":"per_2","sessionID":"ses_1","permission":"edit","patterns":["src/a.cpp"]}})",
        R"({"type":"permission.asked","properties":{"id":"per_3","sessionID":"ses_1","permission":"webfetch"}})",
        R"({"type":"permission.asked","properties":{"id":"per_4","sessionID":"ses_1"}})",
        R"({"type":"permission.asked","properties":{"id":"per_1","sessionID":"ses_1","permission":"bash"}})",
        R"({"type":"permission.asked","properties":{"sessionID":"ses_1","permission":"bash"}})",
        R"({"type":"question.asked","properties":{"id":"que_1","sessionID":"ses_1","questions":[{"question":"Which branch?"},{"header":"none"},{"question":"Rebase?"}]}})",
    });
    // The permission's name picks the title: bash and edit have titles of their own, others read
    // "Allow " and the name, so an absent name leaves just the prefix. Patterns and questions are
    // joined by line breaks, and the entry with only a header is skipped. The first flag is true
    // for permissions and false for the question, which cannot be accepted from the card.
    const QList<Request> want{
        {QStringLiteral("per_1"), QStringLiteral("Run a command"), QStringLiteral("git status\nls *"), true, false},
        {QStringLiteral("per_2"), QStringLiteral("Change files"), QStringLiteral("src/a.cpp"), true, false},
        {QStringLiteral("per_3"), QStringLiteral("Allow webfetch"), QString(), true, false},
        {QStringLiteral("per_4"), QStringLiteral("Allow "), QString(), true, false},
        {QStringLiteral("que_1"), QStringLiteral("Answer a question"), QStringLiteral("Which branch?\nRebase?"), false, false},
    };
    EXPECT_EQ(conversation.requests(), want);
    // One notice for each card put up. The repeated per_1 must not notify a second time.
    EXPECT_EQ(notices.size(), 5u);

    // Replies name their card in requestID, where the asking event used id. A rejected question
    // takes its card down just as a reply does, and a reply to an unknown request changes nothing.
    feed({
        R"({"type":"permission.replied","properties":{"sessionID":"ses_1","requestID":"per_2"}})",
        R"({"type":"question.rejected","properties":{"sessionID":"ses_1","requestID":"que_1"}})",
        R"({"type":"question.replied","properties":{"sessionID":"ses_1","requestID":"nobody"}})",
    });
    EXPECT_EQ(conversation.requests(), (QList<Request>{want[0], want[2], want[3]}));
    // The reply removed the parser's own record as well as the card, so a late click on per_2
    // finds nothing to answer.
    EXPECT_FALSE(events.takeRequest(QStringLiteral("per_2"), conversation)) << "a replied request is forgotten";

    // takeRequest forgets the request, takes down its card and returns its kind, by which
    // permissions and questions can be told apart. The second call returns nothing, so one card
    // cannot be answered twice.
    EXPECT_EQ(events.takeRequest(QStringLiteral("per_1"), conversation), OpencodeEvents::RequestKind::permission);
    EXPECT_FALSE(events.takeRequest(QStringLiteral("per_1"), conversation)) << "a card is answered once";
    EXPECT_EQ(conversation.requests(), (QList<Request>{want[2], want[3]}));
}
