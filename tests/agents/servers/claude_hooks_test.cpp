/*
 * Drives ClaudeHooks over real loopback connections and checks both the HTTP answers and what
 * happens to the AgentConversation behind it. Most events are answered at once, while a permission
 * request keeps its connection open and shows a card until something settles it. The tests go
 * through the ways that can happen: the person's answer, a new prompt, the turn's end, the tool
 * having run, the client leaving, or the hooks being stopped. Client and server share one thread,
 * so the server gets its turn only while a wait runs the event loop.
 */
#include "agents/servers/ClaudeHooks.h"

#include "agents/AgentConversation.h"

#include "ConversationPrinters.h"
#include "RawHttpClient.h"
#include "support/Eventually.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using Activity = AgentConversation::Activity;
using Message = AgentConversation::Message;
using Request = AgentConversation::Request;

namespace {

// Compared byte for byte with the response body, so spacing and key order count here.
const QByteArray allowAnswer =
    R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";
const QByteArray denyAnswer = R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"The person declined this in Mirelo."},"hookEventName":"PermissionRequest"}})";

QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Both arguments are pasted in unescaped: the tool must need no JSON escaping, and the input must
// itself be a complete JSON value.
QByteArray permission(const char *tool, const char *input)
{
    return QByteArray(R"({"hook_event_name":"PermissionRequest","tool_name":")") + tool + R"(","tool_input":)" + input + '}';
}

// Every test gets its own conversation and its own listening hooks, so cards and messages never
// carry over from one test to the next.
class ClaudeHooksTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::expected<QString, QString> settings = hooks.start();
        ASSERT_TRUE(settings.has_value());
        // The port is taken from the returned settings, the same place an agent learns it from. A
        // missing key makes each further step yield an empty value instead of failing.
        const QJsonObject entry = parsed(*settings)
                                      .value("hooks").toObject()
                                      .value("PermissionRequest").toArray().first().toObject()
                                      .value("hooks").toArray().first().toObject();
        port = static_cast<quint16>(QUrl(entry.value("url").toString()).port());
        ASSERT_NE(port, 0);
    }

    // The path is the same for every event, because the body's hook_event_name decides how an
    // event is handled. The valid token goes in front of any extra headers.
    QByteArray request(const QByteArray &body, QList<QByteArray> extra = {})
    {
        extra.prepend(bearer(hooks.token()));
        return httpRequest("POST", "/Event", port, body, extra);
    }

    // Sends an event that is answered at once and returns the answer's status line and body.
    std::pair<QByteArray, QByteArray> exchange(const QByteArray &bytes)
    {
        RawHttpClient client(port);
        client.send(bytes);
        // The end of the connection marks the end of the response, so parsing starts only when all
        // bytes are in.
        EXPECT_TRUE(client.waitClosed());
        const std::optional<RawResponse> response = RawResponse::parse(client.received());
        // An incomplete response becomes two empty strings, which no expected status line equals,
        // so the caller's comparison fails.
        if (!response)
            return {};
        return {response->statusLine, response->body};
    }

    std::pair<QByteArray, QByteArray> send(const QByteArray &event) { return exchange(request(event)); }

    // Sends a permission request, which stays open until it is answered, and waits for its card.
    std::unique_ptr<RawHttpClient> hold(const QByteArray &event)
    {
        // Counted before sending, so the wait also works while earlier cards are still showing:
        // with two cards held, it ends at the third.
        const qsizetype cards = conversation.requests().size();
        auto client = std::make_unique<RawHttpClient>(port);
        client->send(request(event));
        EXPECT_TRUE(eventually([&] { return conversation.requests().size() > cards; }));
        // The caller must keep the client alive as long as the card is needed, since destroying it
        // closes the socket, and a closed connection takes its card away.
        return client;
    }

    static QByteArray bodyOf(RawHttpClient &client)
    {
        return RawResponse::parse(client.received()).value_or(RawResponse{}).body;
    }

    // Declared before the hooks, which hold a pointer to it, so that it is built first and
    // destroyed last.
    AgentConversation conversation;
    ClaudeHooks hooks{&conversation, false};
    quint16 port = 0;
};

TEST(ClaudeHookSettings, PointsEachEventAtItsOwnPathAndNamesTheVariableNotTheToken)
{
    const auto entry = [](const char *event) {
        QJsonObject object{
            {"type", "http"},
            {"url", QStringLiteral("http://127.0.0.1:5151/") + QLatin1StringView(event)},
            {"headers", QJsonObject{{"Authorization", "Bearer $MIRELO_HOOK_TOKEN"}}},
            {"allowedEnvVars", QJsonArray{"MIRELO_HOOK_TOKEN"}},
        };
        // Only this event gets a timeout of its own, as it is the one that stays open while a
        // person decides.
        if (QLatin1StringView(event) == QLatin1StringView("PermissionRequest"))
            object.insert("timeout", 86400);
        return QJsonArray{QJsonObject{{"hooks", QJsonArray{object}}}};
    };

    const QString approvals = ClaudeHooks::hookSettings(5151, true);
    EXPECT_EQ(parsed(approvals), QJsonObject({{"hooks", QJsonObject{{"PermissionRequest", entry("PermissionRequest")}}}}));
    // Parsing hides key order and whitespace, so the start of the raw text is checked as well:
    // compact, with sorted keys.
    EXPECT_TRUE(approvals.startsWith(QStringLiteral(R"({"hooks":{"PermissionRequest":[{"hooks":[{"allowedEnvVars":)")));

    QJsonObject all;
    for (const char *event : {"PermissionRequest", "UserPromptSubmit", "PostToolUse", "Notification", "Stop"})
        all.insert(QLatin1StringView(event), entry(event));
    EXPECT_EQ(parsed(ClaudeHooks::hookSettings(5151, false)), QJsonObject({{"hooks", all}}));
}

TEST_F(ClaudeHooksTest, TheTokenTravelsOnlyInTheEnvironment)
{
    EXPECT_EQ(hooks.token().size(), 64);
    // SetUp has already started the hooks, so this is a second call on the same object, and it
    // must return settings again.
    EXPECT_FALSE(hooks.start()->contains(hooks.token()));
}

TEST_F(ClaudeHooksTest, RefusesStrangersAndAnAgentsBodiesThatAreNotObjects)
{
    const QByteArray stop = R"({"hook_event_name":"Stop","last_assistant_message":"done"})";
    struct Case {
        const char *name;
        QByteArray request;
        QByteArray statusLine;
    };
    // The cases built with request() carry the valid token, so their refusal comes from the body
    // or the Origin header alone.
    const Case cases[] = {
        {"no token", httpRequest("POST", "/Stop", port, stop), "HTTP/1.1 401 Unauthorized"},
        {"the variable's name as sent by a shell that did not expand it",
         httpRequest("POST", "/Stop", port, stop, {"Authorization: Bearer $MIRELO_HOOK_TOKEN"}), "HTTP/1.1 401 Unauthorized"},
        {"a JSON array", request("[" + stop + "]"), "HTTP/1.1 400 Bad Request"},
        {"not JSON", request("Stop"), "HTTP/1.1 400 Bad Request"},
        {"no body", request({}), "HTTP/1.1 400 Bad Request"},
        {"a browser page", request(stop, {"Origin: http://localhost:3000"}), "HTTP/1.1 403 Forbidden"},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(exchange(each.request), std::make_pair(each.statusLine, QByteArray()));
    }
    // The stop event, if applied, would have added the message "done" and set the activity to
    // idle. Neither happened, so a refused request leaves the conversation untouched.
    EXPECT_TRUE(conversation.messages().isEmpty());
    EXPECT_EQ(conversation.activity(), Activity::starting);
}

TEST_F(ClaudeHooksTest, TurnsPromptsAndTurnEndsIntoMessagesAndActivity)
{
    const std::pair<QByteArray, QByteArray> acknowledged{"HTTP/1.1 200 OK", "{}"};
    EXPECT_EQ(send(R"({"hook_event_name":"UserPromptSubmit","prompt_id":"p1","prompt":"Fix the build"})"), acknowledged);
    EXPECT_EQ(conversation.activity(), Activity::working);
    const QList<Message> prompt{{.id = "p1", .role = Message::Role::person, .text = "Fix the build", .aside = false}};
    EXPECT_EQ(conversation.messages(), prompt);

    // The repeated prompt_id p1 makes this a new text for the same message, so the count stays at
    // one.
    EXPECT_EQ(send(R"({"hook_event_name":"UserPromptSubmit","prompt_id":"p1","prompt":"Fix the tests"})"), acknowledged);
    EXPECT_EQ(conversation.messages().size(), 1);
    EXPECT_EQ(conversation.messages().first().text, QStringLiteral("Fix the tests"));

    EXPECT_EQ(send(R"({"hook_event_name":"Stop","last_assistant_message":"Done."})"), acknowledged);
    EXPECT_EQ(conversation.activity(), Activity::idle);
    ASSERT_EQ(conversation.messages().size(), 2);
    EXPECT_EQ(conversation.messages().last().role, Message::Role::agent);
    EXPECT_EQ(conversation.messages().last().text, QStringLiteral("Done."));

    // Without their texts the events only move the activity.
    EXPECT_EQ(send(R"({"hook_event_name":"UserPromptSubmit"})"), acknowledged);
    EXPECT_EQ(conversation.activity(), Activity::working);
    EXPECT_EQ(send(R"({"hook_event_name":"Stop"})"), acknowledged);
    EXPECT_EQ(conversation.activity(), Activity::idle);
    EXPECT_EQ(send(R"({"hook_event_name":"Notification","message":"Claude needs you"})"), acknowledged);
    // An event name without a handler, like the missing name after it, still gets a 200 with {}
    // and changes nothing.
    EXPECT_EQ(send(R"({"hook_event_name":"SessionStart"})"), acknowledged);
    EXPECT_EQ(send(R"({"prompt":"no event name"})"), acknowledged);
    EXPECT_EQ(conversation.messages().size(), 2);
    EXPECT_EQ(conversation.activity(), Activity::idle);
}

TEST_F(ClaudeHooksTest, APermissionRequestBecomesACard)
{
    struct Case {
        const char *name;
        QByteArray event;
        const char *title;
        const char *detail;
    };
    // The cases also fix the order of choice: Bash has both a command and a description, and the
    // command wins. Values of the wrong type are passed over, so the command 7 leaves the detail
    // empty.
    const Case cases[] = {
        {"a shell command", permission("Bash", R"({"command":"rm -rf build","description":"Clean"})"),
         "Allow Bash", "rm -rf build"},
        {"a file edit", permission("Edit", R"({"file_path":"/src/a.cpp","old_string":"x"})"),
         "Allow Edit", "/src/a.cpp"},
        {"the tool's own words", permission("WebFetch", R"({"description":"Read the docs","url":1})"),
         "Allow WebFetch", "Read the docs"},
        {"nothing to show", permission("Task", R"({"command":7})"), "Allow Task", ""},
        {"no tool name", R"({"hook_event_name":"PermissionRequest"})", "Allow a tool", ""},
    };
    // Keeps every earlier connection open, so the cards pile up and the newest is the last one.
    std::vector<std::unique_ptr<RawHttpClient>> held;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        held.push_back(hold(each.event));
        const Request card = conversation.requests().last();
        EXPECT_EQ(card.id.size(), 36);
        // The id differs from run to run, so it is copied from the card, and only its length is
        // checked above.
        const Request want{.id = card.id, .title = each.title, .detail = each.detail, .canAccept = true, .showsAll = false};
        EXPECT_EQ(card, want);
        EXPECT_FALSE(held.back()->isClosed());
    }
}

TEST_F(ClaudeHooksTest, WritesThePersonsDecisionAsTheAnswer)
{
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "allow" : "deny");
        std::unique_ptr<RawHttpClient> client = hold(permission("Bash", R"({"command":"make"})"));
        const QString id = conversation.requests().last().id;
        hooks.answer(id, allow);
        // Checked before the event loop turns again: answer() must remove the card itself, not
        // wait for the connection to close.
        EXPECT_TRUE(conversation.requests().isEmpty());
        ASSERT_TRUE(client->waitClosed());
        const RawResponse response = RawResponse::parse(client->received()).value_or(RawResponse{});
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(response.body, allow ? allowAnswer : denyAnswer);

        // A second answer finds nothing held and sends nothing.
        hooks.answer(id, !allow);
        EXPECT_TRUE(conversation.requests().isEmpty());
    }
}

TEST_F(ClaudeHooksTest, ANewPromptReleasesEveryHeldRequestBeforeItAppears)
{
    std::unique_ptr<RawHttpClient> first = hold(permission("Bash", R"({"command":"a"})"));
    std::unique_ptr<RawHttpClient> second = hold(permission("Edit", R"({"file_path":"b"})"));
    // Stays -1 if the signal never fires, so the 0 expected below proves both that the prompt
    // appeared and that the two cards were gone by then.
    qsizetype cardsWhenThePromptAppeared = -1;
    QObject::connect(&conversation, &AgentConversation::messagesChanged,
                     [&] { cardsWhenThePromptAppeared = conversation.requests().size(); });

    send(R"({"hook_event_name":"UserPromptSubmit","prompt":"next"})");
    EXPECT_EQ(cardsWhenThePromptAppeared, 0);
    for (RawHttpClient *client : {first.get(), second.get()}) {
        ASSERT_TRUE(client->waitClosed());
        // An empty object carries no decision, unlike the allow and deny answers.
        EXPECT_EQ(bodyOf(*client), "{}");
    }
}

TEST_F(ClaudeHooksTest, TheTurnsEndReleasesHeldRequests)
{
    std::unique_ptr<RawHttpClient> client = hold(permission("Bash", R"({"command":"a"})"));
    send(R"({"hook_event_name":"Stop"})");
    EXPECT_TRUE(conversation.requests().isEmpty());
    ASSERT_TRUE(client->waitClosed());
    EXPECT_EQ(bodyOf(*client), "{}");
}

TEST_F(ClaudeHooksTest, AToolThatRanReleasesOnlyTheRequestForThatCall)
{
    // Both requests name the same tool and differ only in their input, so matching on the tool's
    // name alone would release the wrong one too.
    std::unique_ptr<RawHttpClient> ran = hold(permission("Bash", R"({"command":"make","timeout":5})"));
    std::unique_ptr<RawHttpClient> other = hold(permission("Bash", R"({"command":"make test"})"));
    const QString otherId = conversation.requests().last().id;

    // The same input with its keys in another order is the same call.
    send(R"({"hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":{"timeout":5,"command":"make"},"tool_response":{}})");
    EXPECT_EQ(conversation.activity(), Activity::working);
    ASSERT_TRUE(ran->waitClosed());
    EXPECT_EQ(bodyOf(*ran), "{}");
    ASSERT_EQ(conversation.requests().size(), 1);
    EXPECT_EQ(conversation.requests().first().id, otherId);

    // The request left over must still be connected and answerable after its neighbour was
    // released.
    hooks.answer(otherId, true);
    ASSERT_TRUE(other->waitClosed());
    EXPECT_EQ(bodyOf(*other), allowAnswer);
}

TEST_F(ClaudeHooksTest, AClientThatGivesUpTakesItsCardAway)
{
    std::unique_ptr<RawHttpClient> client = hold(permission("Bash", R"({"command":"a"})"));
    const QString id = conversation.requests().last().id;
    client->close();
    // The server learns of the closed connection only through the event loop, so the card's
    // removal has to be waited for.
    EXPECT_TRUE(eventually([&] { return conversation.requests().isEmpty(); }));

    // Nothing is left to answer.
    hooks.answer(id, true);
    EXPECT_TRUE(conversation.requests().isEmpty());
}

TEST_F(ClaudeHooksTest, StoppingDropsHeldRequestsWithoutAnAnswerAndLeavesTheirCards)
{
    RawHttpClient early(port);
    const QByteArray stop = request(R"({"hook_event_name":"Stop","last_assistant_message":"late"})");
    // Ten bytes are just "POST /Even", an unfinished request line, so the server has to wait for
    // the rest.
    early.send(stop.first(10));
    // Connected later, so by the time its card shows the early connection has been accepted.
    std::unique_ptr<RawHttpClient> held = hold(permission("Bash", R"({"command":"a"})"));

    hooks.stop();
    ASSERT_TRUE(held->waitClosed());
    // Not even a status line arrives, which sets a stop apart from a release, where the client
    // gets 200 and {}.
    EXPECT_TRUE(held->received().isEmpty());
    EXPECT_EQ(conversation.requests().size(), 1);

    // A connection accepted before the stop is still handled.
    early.send(stop.sliced(10));
    ASSERT_TRUE(early.waitClosed());
    EXPECT_EQ(bodyOf(early), "{}");
    // The message proves that the late event was really applied to the conversation and not merely
    // acknowledged.
    EXPECT_EQ(conversation.messages().last().text, QStringLiteral("late"));
}

TEST(ClaudeHooksApprovalsOnly, RegistersOnlyThePermissionHook)
{
    AgentConversation conversation;
    ClaudeHooks hooks(&conversation, true);
    const std::expected<QString, QString> settings = hooks.start();
    ASSERT_TRUE(settings.has_value());
    // The whole key list is compared, so one more registered event would fail here.
    EXPECT_EQ(parsed(*settings).value("hooks").toObject().keys(), QStringList{"PermissionRequest"});
}

} // namespace
