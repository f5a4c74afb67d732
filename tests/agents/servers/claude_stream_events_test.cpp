/*
 * Feeds hand-written events, in the form Claude Code prints them, to the ClaudeStream functions
 * and compares what comes out. Most of the mapping is held in one table: an event's JSON goes
 * through event() into ClaudeStream::updates(), and the resulting list must equal the expected one
 * in content and order. Usage windows and generated ids have tests of their own, because they
 * check single fields or compare two calls. The last tests cover the steps that come before
 * updates(): cutting raw output into lines, and accepting a line as an event. No state is shared
 * between the tests.
 */
#include "agents/servers/ClaudeStreamEvents.h"

#include "support/QtPrinters.h"

#include <QDateTime>
#include <QJsonDocument>

#include <gtest/gtest.h>

using Message = AgentConversation::Message;
using Role = Message::Role;
using ClaudeStream::TurnEnded;
using ClaudeStream::Update;
using ClaudeStream::Usage;
using ClaudeStream::Spend;

// Googletest uses this to show an Update when a comparison fails. An error is printed in quotes
// and a missing one as none, so a turn that ended with an empty error ("") can be told from one
// that ended well. The last branch takes whatever is left to be Spend; std::get would throw for
// another kind, so a new kind of update needs its own branch before it.
inline void PrintTo(const Update &update, std::ostream *out)
{
    if (const auto *message = std::get_if<Message>(&update))
        *out << "message{" << message->id.toStdString() << ' ' << agentMessageRoleRawValue(message->role).toStdString()
             << " \"" << message->text.toStdString() << "\"}";
    else if (const auto *turn = std::get_if<TurnEnded>(&update))
        *out << "turnEnded{" << (turn->error ? '"' + turn->error->toStdString() + '"' : std::string("none")) << '}';
    else if (const auto *usage = std::get_if<Usage>(&update))
        *out << "usage{" << usage->windows.size() << " windows}";
    else
        *out << "spend{" << std::get<Spend>(update).spend.inputTokens << " in, " << std::get<Spend>(update).spend.outputTokens
             << " out}";
}

namespace {

// Text that does not parse becomes an empty object here, without a failure of its own.
QJsonObject event(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The id is given as it should come out, not as it stands in the event: for a text block that is
// the message's id, a hyphen and the block's position, as in "msg_1-0".
Message agent(const char *id, const char *text)
{
    return Message{.id = QString::fromUtf8(id), .role = Role::agent, .text = QString::fromUtf8(text), .aside = false};
}

// A tool use keeps its own id, such as "toolu_7"; the text is the tool's name, followed by one
// detail of its input if there is one.
Message action(const char *id, const char *text)
{
    return Message{.id = QString::fromUtf8(id), .role = Role::action, .text = QString::fromUtf8(text), .aside = false};
}

struct Case {
    const char *name;
    const char *event;
    QList<Update> want;
};

// Positions count all blocks, including those that give no update: the thinking block takes 0, so
// the Edit after it becomes "m-1". A value of the wrong type counts as missing, which is why the
// id 5 is replaced by a position and Glob passes over the pattern 7 to show its path. An empty
// string does count as a detail, so Write keeps the space after its name. For spending, a cost of
// 0 is still reported, and it comes before the end of the turn.
const Case cases[] = {
    {.name = "text, empty block and tool use, in block order",
     .event = R"({"type":"assistant","message":{"id":"msg_1","content":[
                  {"type":"text","text":"Reading the parser."},
                  {"type":"text","text":""},
                  {"type":"tool_use","id":"toolu_7","name":"Bash","input":{"command":"ls -la","description":"list"}}]}})",
     .want = {agent("msg_1-0", "Reading the parser."), action("toolu_7", "Bash ls -la")}},
    {.name = "tool details in their order, even an empty one; none gives the name alone",
     .event = R"({"type":"assistant","message":{"id":"m","content":[
                  {"name":"Read","id":"t1","input":{"path":"src","file_path":"a.cpp"}},
                  {"name":"Grep","id":"t2","input":{"path":"src","pattern":"TODO"}},
                  {"name":"WebFetch","id":"t3","input":{"url":"https://example.com","prompt":"x"}},
                  {"name":"Write","id":"t4","input":{"file_path":""}},
                  {"name":"TodoWrite","id":"t5","input":{"todos":[]}},
                  {"name":"Glob","id":"t6","input":{"pattern":7,"path":"lib"}}]}})",
     .want = {action("t1", "Read a.cpp"), action("t2", "Grep TODO"), action("t3", "WebFetch https://example.com"),
              action("t4", "Write "), action("t5", "TodoWrite"), action("t6", "Glob lib")}},
    {.name = "a tool use without an id, or with an empty one, is named by its position",
     .event = R"({"type":"assistant","message":{"id":"m","content":[
                  {"type":"thinking"},{"name":"Edit","id":5,"input":{}},{"name":"Read","id":"","input":{}}]}})",
     .want = {action("m-1", "Edit"), action("m-2", "Read")}},
    {.name = "a message whose content is not a list gives nothing",
     .event = R"({"type":"assistant","message":{"id":"m","content":"plain"}})",
     .want = {}},
    {.name = "a successful result ends the turn without an error",
     .event = R"({"type":"result","subtype":"success","is_error":false,"result":"All done."})",
     .want = {TurnEnded{}}},
    {.name = "a result without a subtype is a success",
     .event = R"({"type":"result"})",
     .want = {TurnEnded{}}},
    {.name = "is_error wins over the subtype, and the result is the error",
     .event = R"({"type":"result","subtype":"success","is_error":true,"result":"Credit balance is too low"})",
     .want = {TurnEnded{QStringLiteral("Credit balance is too low")}}},
    {.name = "an empty result text is still the error",
     .event = R"({"type":"result","is_error":true,"result":"","errors":["unused"]})",
     .want = {TurnEnded{QString()}}},
    {.name = "another subtype joins its errors with line feeds",
     .event = R"({"type":"result","subtype":"error_during_execution","is_error":false,"errors":["first",3,"second"]})",
     .want = {TurnEnded{QStringLiteral("first\nsecond")}}},
    {.name = "another subtype without errors says the turn did not finish",
     .event = R"({"type":"result","subtype":"error_max_turns"})",
     .want = {TurnEnded{QStringLiteral("Claude Code did not finish the turn.")}}},
    {.name = "a result's usage and cost are kept before the turn ends, as an API key gets no windows",
     .event = R"({"type":"result","subtype":"success","is_error":false,"result":"Done.","total_cost_usd":0.0421,
                 "usage":{"input_tokens":1200,"cache_creation_input_tokens":300,"cache_read_input_tokens":9000,"output_tokens":450}})",
     .want = {Spend{{.inputTokens = 1200, .outputTokens = 450, .cacheReadTokens = 9000, .cacheWriteTokens = 300, .costUSD = 0.0421}},
              TurnEnded{}}},
    {.name = "a failed result keeps its cost too",
     .event = R"({"type":"result","is_error":true,"result":"Overloaded","total_cost_usd":0})",
     .want = {Spend{{.costUSD = 0.0}}, TurnEnded{QStringLiteral("Overloaded")}}},
    {.name = "usage without known windows is not reported",
     .event = R"({"type":"rate_limit_event","rate_limit_info":{"unifiedWindows":{"hourly":{"utilization":0.5,"resetsAt":1}}}})",
     .want = {}},
    {.name = "other events are ignored",
     .event = R"({"type":"system","subtype":"init","session_id":"s"})",
     .want = {}},
    {.name = "an event without a text type is ignored",
     .event = R"({"type":7,"message":{"id":"m","content":[{"text":"hidden"}]}})",
     .want = {}},
};

TEST(ClaudeStreamEvents, TurnEachEventIntoItsUpdates)
{
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the case's name
    // says which one failed.
    for (const Case &c : cases)
        EXPECT_EQ(ClaudeStream::updates(event(c.event)), c.want) << c.name;
}

TEST(ClaudeStreamEvents, ReportUsageWindowsOfARateLimitEvent)
{
    const QList<Update> updates = ClaudeStream::updates(event(
        R"({"type":"rate_limit_event","rate_limit_info":{"unifiedWindows":{
              "seven_day":{"utilization":0.125,"resetsAt":1700000000},
              "five_hour":{"utilization":0.5,"resetsAt":1700003600}}}})"));
    // Both size checks must stop the test on failure, since first() and at() may not be called on
    // a list that is too short.
    ASSERT_EQ(updates.size(), 1);
    const QList<AgentUsage::Window> windows = std::get<Usage>(updates.first()).windows;
    ASSERT_EQ(windows.size(), 2);
    // The event names seven_day first, so the order of the windows does not follow the order in
    // the text.
    EXPECT_EQ(windows.at(0).id, "five_hour");
    // The event gives a fraction and the window holds a percentage: 0.5 becomes 50.
    EXPECT_EQ(windows.at(0).percent, 50);
    EXPECT_EQ(windows.at(1).id, "seven_day");
    EXPECT_EQ(windows.at(1).resetsAt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
}

TEST(ClaudeStreamEvents, GiveAMessageWithoutIdAFreshOneEachTime)
{
    // A missing id and an empty one must be treated alike.
    for (const char *json : {R"({"type":"assistant","message":{"content":[{"text":"again"}]}})",
                             R"({"type":"assistant","message":{"id":"","content":[{"text":"again"}]}})"}) {
        SCOPED_TRACE(json);
        const QJsonObject repeated = event(json);
        // The same object is passed twice, so a difference between the two ids can come from
        // nothing but updates() itself.
        const QList<Update> first = ClaudeStream::updates(repeated);
        const QList<Update> second = ClaudeStream::updates(repeated);
        ASSERT_EQ(first.size(), 1);
        ASSERT_EQ(second.size(), 1);
        const Message one = std::get<Message>(first.first());
        const Message two = std::get<Message>(second.first());
        EXPECT_EQ(one.text, "again");
        EXPECT_TRUE(one.id.endsWith("-0"));
        // The suffix "-0" is two characters long, so a longer id shows that something stands
        // before it.
        EXPECT_GT(one.id.size(), 2);
        EXPECT_NE(one.id, two.id);
    }
}

TEST(ClaudeStreamEvents, ReadOnlyJsonObjectsAsEvents)
{
    EXPECT_TRUE(ClaudeStream::parseLine(R"({"type":"result"})").has_value());
    // Besides broken text, this refuses valid JSON that is not an object, an object that is never
    // closed, and two objects on one line.
    for (const char *line : {"", "not json", "[1,2]", "\"text\"", R"({"type":"result")", "{} {}"})
        EXPECT_FALSE(ClaudeStream::parseLine(line).has_value()) << line;
}

TEST(ClaudeStreamEvents, CutOutputIntoTheSameLinesHoweverItArrives)
{
    // The blank line must come out as an empty entry, and the last piece must not come out at all,
    // because no line feed has ended it.
    const QByteArray output = "{\"a\":1}\n\n{\"b\":\"two\"}\n{\"c\":3}\n{\"unfinished\":";
    const QList<QByteArray> whole{"{\"a\":1}", "", "{\"b\":\"two\"}", "{\"c\":3}"};

    // The output is 43 bytes long. In pieces of 7 the first piece is exactly {"a":1} without its
    // line feed, so the line can be given out only with the second piece; the last piece starts at
    // 42 and std::min cuts it to 1 byte.
    for (qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(7), output.size()}) {
        // A reader carries the unfinished end of one piece over to the next, so each piece size
        // needs a fresh one.
        ClaudeStream::LineReader reader;
        QList<QByteArray> lines;
        for (qsizetype at = 0; at < output.size(); at += piece)
            lines += reader.take(QByteArrayView(output).sliced(at, std::min(piece, output.size() - at)));
        EXPECT_EQ(lines, whole) << "pieces of " << piece;
    }
}

} // namespace
