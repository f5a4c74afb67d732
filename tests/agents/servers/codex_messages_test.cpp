/*
 * Feeds small JSON literals to the static functions of CodexMessages and compares the text,
 * transcript line or card that comes back. Completed and started items go through separate
 * functions that share the same item shapes but word the result differently, so the two item
 * tables are best changed together. The tests keep no state, need no connection and can run in any
 * order.
 */
#include "agents/servers/CodexMessages.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using Message = AgentConversation::Message;
using Role = AgentConversation::Message::Role;

namespace {

// Malformed text gives a null document and so an empty object, not an error. A typo in a literal
// below therefore shows up as a mismatch in the expected value, not as a parse failure.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Only the first action is consulted. In the third case it has no command, so the result is the
// item's own "make" and not "x" from the second action. In the last case commandActions is a
// string instead of an array and there is no command, which leaves the fixed words "a command".
TEST(CodexMessages, CommandsAreShownByTheirFirstActionThenTheirOwnCommand)
{
    struct Case {
        const char *name;
        const char *object;
        const char *want;
    };
    const Case cases[] = {
        {"the first action wins", R"({"command": "bash -lc 'ls'", "commandActions": [{"command": "ls"}, {"command": "pwd"}]})",
         "ls"},
        {"no actions", R"({"command": "bash -lc 'ls'", "commandActions": []})", "bash -lc 'ls'"},
        {"a first action without a command", R"({"command": "make", "commandActions": [{"type": "read"}, {"command": "x"}]})",
         "make"},
        {"neither", R"({"commandActions": "ls"})", "a command"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodexMessages::commandText(json(c.object)), QString::fromUtf8(c.want)) << c.name;
}

TEST(CodexMessages, FinishedItemsBecomeTranscriptLines)
{
    struct Case {
        const char *name;
        const char *item;
        // An empty optional means that the item adds no line to the transcript.
        std::optional<Message> want;
    };
    // The status changes the wording in two ways: a failure keeps the past tense and adds
    // "[failed]", while a declined item turns to "Did not ..." because nothing was run or changed.
    // An error object, even an empty one, marks a tool call as failed without any status. The exit
    // code 2 does not appear in the line. In the user message, the part without text is skipped
    // and the others are joined by a line break.
    const Case cases[] = {
        {"user message", R"({"type": "userMessage", "id": "m", "content": [{"text": "a"}, {"type": "image"}, {"text": "b"}]})",
         Message{"m", Role::person, "a\nb"}},
        {"agent message", R"({"type": "agentMessage", "id": "a", "text": "Done."})", Message{"a", Role::agent, "Done."}},
        {"command", R"({"type": "commandExecution", "id": "c", "command": "make"})", Message{"c", Role::action, "Ran make"}},
        {"completed command", R"({"type": "commandExecution", "id": "c", "command": "make", "status": "completed"})",
         Message{"c", Role::action, "Ran make"}},
        {"failed command", R"({"type": "commandExecution", "id": "c", "command": "make", "status": "failed", "exitCode": 2})",
         Message{"c", Role::action, "Ran make [failed]"}},
        {"declined command", R"({"type": "commandExecution", "id": "c", "command": "touch x", "status": "declined"})",
         Message{"c", Role::action, "Did not run touch x [declined]"}},
        {"declined file change", R"({"type": "fileChange", "id": "f", "changes": [{"path": "/work/a.cpp"}], "status": "declined"})",
         Message{"f", Role::action, "Did not change a.cpp [declined]"}},
        {"failed file change", R"({"type": "fileChange", "id": "f", "changes": [{"path": "/work/a.cpp"}], "status": "failed"})",
         Message{"f", Role::action, "Changed a.cpp [failed]"}},
        {"file change", R"({"type": "fileChange", "id": "f", "changes": [{"path": "/work/a.cpp"}, {"path": "/etc/b"},
          {"path": "/workshop/c"}]})",
         Message{"f", Role::action, "Changed a.cpp, /etc/b, /workshop/c"}},
        {"tool call", R"({"type": "mcpToolCall", "id": "t", "server": "mirelo", "tool": "ticket", "status": "completed"})",
         Message{"t", Role::action, "Used mirelo ticket"}},
        {"failed tool call", R"({"type": "mcpToolCall", "id": "t", "status": "failed"})",
         Message{"t", Role::action, "Used an MCP server tool [failed]"}},
        {"tool call with an error", R"({"type": "mcpToolCall", "id": "t", "tool": "x", "error": {}})",
         Message{"t", Role::action, "Used an MCP server x [failed]"}},
        {"reasoning", R"({"type": "reasoning", "id": "r", "text": "hmm"})", std::nullopt},
        {"a numeric id", R"({"type": "agentMessage", "id": 3, "text": "x"})", std::nullopt},
    };
    // "/work" is the directory that file paths are shortened against, so "/work/a.cpp" becomes
    // "a.cpp". "/workshop/c" must stay whole: it begins with the same characters but lies outside
    // the directory, which a bare prefix comparison would miss.
    for (const Case &c : cases)
        EXPECT_EQ(CodexMessages::completedItem(json(c.item), "/work"), c.want) << c.name;
}

// What the agent begins shows at once, above any card that asks to let it go on.
TEST(CodexMessages, StartedItemsBecomeActionLines)
{
    struct Case {
        const char *name;
        const char *item;
        std::optional<Message> want;
    };
    // The present tense sets these lines apart from the finished ones. A server given as the
    // number 4 counts as unnamed and gets the general words. An agent message yields nothing at
    // its start, and an item without an id yields nothing even when its server and tool are known.
    const Case cases[] = {
        {"command", R"({"type": "commandExecution", "id": "c", "command": "make"})", Message{"c", Role::action, "Runs make"}},
        {"file change", R"({"type": "fileChange", "id": "f", "changes": [{"path": "/work/a.cpp"}]})",
         Message{"f", Role::action, "Changes a.cpp"}},
        {"tool call", R"({"type": "mcpToolCall", "id": "t", "server": "browser", "tool": "open_page", "status": "inProgress"})",
         Message{"t", Role::action, "Uses browser open_page"}},
        {"unnamed tool call", R"({"type": "mcpToolCall", "id": "t", "server": 4})",
         Message{"t", Role::action, "Uses an MCP server tool"}},
        {"agent message", R"({"type": "agentMessage", "id": "a", "text": ""})", std::nullopt},
        {"no id", R"({"type": "mcpToolCall", "server": "browser", "tool": "open_page"})", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodexMessages::startedItem(json(c.item), "/work"), c.want) << c.name;
}

TEST(CodexMessages, RequestIdsBecomeCardIdsAsWritten)
{
    // The number 17 and the string "17" give the same text, so the JSON type of a request id can't
    // be recovered from the card id alone.
    EXPECT_EQ(CodexMessages::idText(QJsonValue(17)), QStringLiteral("17"));
    EXPECT_EQ(CodexMessages::idText(QJsonValue(QStringLiteral("17"))), QStringLiteral("17"));
    EXPECT_EQ(CodexMessages::idText(QJsonValue(QStringLiteral("req-a"))), QStringLiteral("req-a"));
    // A request method that is not recognised yields no card, even with a usable id.
    EXPECT_EQ(CodexMessages::card(QStringLiteral("item/unknown"), QStringLiteral("1"), {}, {}), std::nullopt);
}
