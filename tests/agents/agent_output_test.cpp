/*
 * Feeds JSON event lines, as the various agents print them, to AgentCommand and checks the typed
 * lines, the display texts and the final answer. A complete output goes through parse, which is
 * not told the agent kind and so has to recognise events by their shape. Output that arrives in
 * parts goes through handleProgress, which carries unread Gemini pieces from one delivery to the
 * next in a Held object. The split behind that is also tested alone through splitGeminiChunk.
 */
#include "agents/AgentOutput.h"

#include "AgentPrinters.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using AgentCommand::Held;
using AgentCommand::Line;
using AgentCommand::ParsedOutput;

namespace {

Line message(const QString &text)
{
    return Line{Line::Kind::message, text};
}

Line tool(const QString &text)
{
    return Line{Line::Kind::tool, text};
}

// Ends each item with a line feed, the last one too. Adjacent raw strings without a comma between
// them are one item, as in the first Claude Code case, where one event is spread over two source
// lines.
QString lines(std::initializer_list<const char *> jsonLines)
{
    QString text;
    for (const char *line : jsonLines)
        text += QString::fromUtf8(line) + QLatin1Char('\n');
    return text;
}

// Every delivery of one run, as the runner would make them.
struct Progress {
    // Both lists grow by one entry for each callback, not for each delivery, so the same index in
    // texts and lines belongs to the same call.
    QList<QStringList> texts;
    QList<QList<Line>> lines;

    void feed(AgentKind kind, const QStringList &deliveries, const QString &folder = QStringLiteral("/work/repo"))
    {
        // One Held serves all deliveries of a call, which lets pieces from an earlier delivery
        // join later ones. A second feed on the same object would start with nothing held but
        // append to the same lists.
        Held held;
        for (const QString &delivery : deliveries) {
            AgentCommand::handleProgress(delivery, kind, folder, held, [this](const QStringList &t, const QList<Line> &l) {
                texts.append(t);
                lines.append(l);
            });
        }
    }
};

} // namespace

TEST(AgentOutput, ReadsEachAgentsEventsIntoLinesAndAnAnswer)
{
    struct Case {
        const char *name;
        QString output;
        // A Codex command gives a line when it starts and a second one only when it fails: git
        // status with exit code 0 appears once, ls with exit code 1 appears as "$ ls" and "$ ls
        // [exit 1]". For opencode a nonzero exit code takes precedence over the status, so "error"
        // with exit 3 ends in [exit 3], and [error] is used when no code is given.
        QList<Line> lines;
        // How the answer is built differs by agent. Codex keeps its last message, "Final.";
        // opencode joins its text parts with line feeds, "One.\nTwo."; Gemini pieces are joined
        // with nothing between them, even across a tool use, so "Hel", "lo." and " Done." give
        // "Hello. Done.". Claude Code's answer comes from the result event, not from its messages.
        std::optional<QString> answer;
    };
    // Tool inputs follow a fixed order, not the order in the JSON. In the last case glob stands
    // before path, yet the expected text has two spaces: "Tool", a space, the empty path, a space,
    // "*.h". The command there is an array and adds nothing.
    const Case cases[] = {
        {"Claude Code text and tool elements in order, then its result",
         lines({R"({"type":"system","subtype":"init","session_id":"s1"})",
                R"({"type":"assistant","message":{"content":[{"type":"text","text":"Looking at the code."},)"
                R"({"type":"tool_use","name":"Read","input":{"file_path":"/r/main.cpp"}},{"type":"tool_use","name":"Glob"}]}})",
                R"({"type":"result","subtype":"success","result":"Two worktrees."})"}),
         {message(QStringLiteral("Looking at the code.")), tool(QStringLiteral("Read /r/main.cpp")), tool(QStringLiteral("Glob"))},
         QStringLiteral("Two worktrees.")},
        {"Claude Code without a result has no answer",
         lines({R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hi"}]}})"}),
         {message(QStringLiteral("Hi"))}, std::nullopt},
        {"Codex commands lose their shell wrapper; a failed one is shown again with its status",
         lines({R"({"type":"thread.started","thread_id":"t"})",
                R"({"type":"item.started","item":{"id":"i0","type":"command_execution","command":"/bin/zsh -lc 'git status'","status":"in_progress"}})",
                R"({"type":"item.completed","item":{"id":"i0","type":"command_execution","command":"/bin/zsh -lc 'git status'","exit_code":0}})",
                R"({"type":"item.started","item":{"id":"i1","type":"command_execution","command":"/bin/bash -lc ls"}})",
                R"({"type":"item.completed","item":{"id":"i1","type":"command_execution","command":"/bin/bash -lc ls","exit_code":1}})",
                R"({"type":"item.completed","item":{"id":"i2","type":"agent_message","text":"First."}})",
                R"({"type":"item.completed","item":{"id":"i3","type":"agent_message","text":"Final."}})"}),
         {tool(QStringLiteral("$ 'git status'")), tool(QStringLiteral("$ ls")), tool(QStringLiteral("$ ls [exit 1]")),
          message(QStringLiteral("First.")), message(QStringLiteral("Final."))},
         QStringLiteral("Final.")},
        {"opencode tools with their endings, and its text parts as the answer",
         lines({R"({"type":"tool_use","part":{"tool":"bash","state":{"status":"error","input":{"command":"make"}}}})",
                R"({"type":"tool_use","part":{"tool":"bash","state":{"status":"completed","input":{"command":"false"},"metadata":{"exit":2}}}})",
                R"({"type":"tool_use","part":{"tool":"bash","state":{"status":"error","input":{"command":"x"},"metadata":{"exit":3}}}})",
                R"({"type":"tool_use","part":{"tool":"read","state":{"status":"completed","input":{"filePath":"/r/a"},"metadata":{"exit":0}}}})",
                R"({"type":"text","part":{"text":"One."}})", R"({"type":"text","part":{"text":"Two."}})"}),
         {tool(QStringLiteral("bash make [error]")), tool(QStringLiteral("bash false [exit 2]")),
          tool(QStringLiteral("bash x [exit 3]")), tool(QStringLiteral("read /r/a")), message(QStringLiteral("One.")),
          message(QStringLiteral("Two."))},
         QStringLiteral("One.\nTwo.")},
        {"Gemini CLI answer pieces become one message, split by a tool use",
         lines({R"({"type":"init","session_id":"g"})", R"({"type":"message","role":"user","content":"Go"})",
                R"({"type":"message","role":"assistant","content":"Hel","delta":true})",
                R"({"type":"message","role":"assistant","content":"lo.","delta":true})",
                R"({"type":"tool_use","tool_name":"read_file","parameters":{"absolute_path":"/r/a","dir_path":"/r"}})",
                R"({"type":"message","role":"assistant","content":" Done.","delta":true})",
                R"({"type":"result","status":"success"})"}),
         {message(QStringLiteral("Hello.")), tool(QStringLiteral("read_file /r")), message(QStringLiteral(" Done."))},
         QStringLiteral("Hello. Done.")},
        {"Droid tool calls; a completion without text clears the answer",
         lines({R"({"type":"tool_call","toolName":"Grep","parameters":{"pattern":"TODO","path":"src"}})",
                R"({"type":"completion","finalText":"Found it."})", R"({"type":"completion"})"}),
         {tool(QStringLiteral("Grep TODO src"))}, std::nullopt},
        {"errors become messages, with a sentence when they carry no text",
         lines({R"({"type":"error","message":"Quota exceeded"})", R"({"type":"error","error":"Bad key"})",
                R"({"type":"error","error":{"code":1}})"}),
         {message(QStringLiteral("Quota exceeded")), message(QStringLiteral("Bad key")),
          message(QStringLiteral("The agent reported an error."))},
         std::nullopt},
        {"plain text, arrays, broken JSON and untyped objects give nothing",
         QStringLiteral("Welcome back!\n[1,2]\n{\"type\":\n{\"kind\":\"assistant\"}\n{\"type\":3}\n"), {}, std::nullopt},
        {"a tool without a text name is a Tool; non-text inputs are left out, empty ones kept",
         lines({R"({"type":"tool_call","toolName":7,"parameters":{"glob":"*.h","path":"","command":["ls"]}})"}),
         {tool(QStringLiteral("Tool  *.h"))}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedOutput parsed = AgentCommand::parse(c.output);
        EXPECT_EQ(parsed.lines, c.lines);
        EXPECT_EQ(parsed.answer, c.answer);
        // In a full parse each line has exactly one display text. A mismatch ends the whole test,
        // whereas the two checks above let the remaining cases run.
        ASSERT_EQ(parsed.texts.size(), parsed.lines.size());
    }
}

TEST(AgentOutput, FlattensMessagesForDisplayButKeepsTheirInnerLineBreaks)
{
    const ParsedOutput parsed = AgentCommand::parse(
        lines({R"({"type":"assistant","message":{"content":[{"text":"\n\nFirst\r\n\nsecond\u2028third\n"},{"text":"\n\r\n"}]}})"}));
    EXPECT_EQ(parsed.texts, QStringList{QStringLiteral("First second third")});
    EXPECT_EQ(parsed.lines, QList<Line>{message(QStringLiteral("First\r\n\nsecond\u2028third"))});
}

TEST(AgentOutput, HoldsBackGeminiAnswerPiecesAtTheEndOfADelivery)
{
    const QString piece = QStringLiteral(R"({"type":"message","role":"assistant","content":"a"})");
    const QString tool = QStringLiteral(R"({"type":"tool_use","tool_name":"glob","parameters":{}})");
    struct Case {
        const char *name;
        QString text;
        AgentCommand::GeminiChunk want;
    };
    // In each expected pair the first part is read now and the second is held. Only an unbroken
    // run of answer pieces at the very end is held: after an inner empty line just the last piece
    // is kept back. Text to be read gains a closing line feed if it lacks one, while a held piece
    // without one stays as it is.
    const Case cases[] = {
        {"trailing pieces held", tool + u'\n' + piece + u'\n' + piece + u'\n',
         {tool + u'\n', piece + u'\n' + piece + u'\n'}},
        {"only pieces: all held", piece + u'\n', {QString(), piece + u'\n'}},
        {"a piece followed by another event is read", piece + u'\n' + tool + u'\n', {piece + u'\n' + tool + u'\n', QString()}},
        {"an inner empty line stops the hold", piece + QStringLiteral("\n\n") + piece, {piece + QStringLiteral("\n\n"), piece}},
        {"an unfinished last line is read", QStringLiteral("noise"), {QStringLiteral("noise\n"), QString()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentCommand::splitGeminiChunk(c.text), c.want);
    }
}

TEST(AgentOutput, JoinsGeminiAnswerPiecesSpreadOverDeliveries)
{
    // The content is put into the JSON unescaped, so it must not contain quotes or backslashes.
    const auto piece = [](const char *content) {
        return QStringLiteral(R"({"type":"message","role":"assistant","content":"%1","delta":true})").arg(QLatin1String(content))
               + u'\n';
    };
    Progress progress;
    // The first two deliveries are held whole and cause no callback. The third ends with a result
    // event, which releases all three pieces together as one message. The fourth is held again, so
    // four deliveries leave a single entry.
    progress.feed(AgentKind::gemini,
                  {piece("The "), piece("answer "), piece("is 42.") + QStringLiteral(R"({"type":"result","status":"success"})") + u'\n',
                   piece("Trailing.")});
    // Pieces still held when the agent ends are read only for the answer.
    EXPECT_EQ(progress.lines, QList<QList<Line>>{{message(QStringLiteral("The answer is 42."))}});
}

TEST(AgentOutput, ShowsProgressCleanedAndShortened)
{
    // Of these 500 characters the display keeps the first 200 and the last 100 around an ellipsis,
    // leaving out 50 a's and 150 b's. The typed line keeps them all.
    const QString longText = QString(250, QLatin1Char('a')) + QString(250, QLatin1Char('b'));
    Progress codex;
    // Colour codes surround the first event, so they have to be removed before the line can be
    // read as JSON.
    codex.feed(AgentKind::codex,
               {QStringLiteral("\x1B[1;32m") + QStringLiteral(R"({"type":"item.started","item":{"type":"command_execution","command":"/bin/sh -lc 'make test'"}})")
                    + QStringLiteral("\x1B[0m\n"),
                QStringLiteral(R"({"type":"item.completed","item":{"type":"agent_message","text":"%1"}})").arg(longText) + u'\n'});
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma between the braces.
    EXPECT_EQ(codex.texts, (QList<QStringList>{{QStringLiteral("$ 'make test' in /work/repo")},
                                               {QString(200, QLatin1Char('a')) + QStringLiteral(" \u2026 ") + QString(100, QLatin1Char('b'))}}));
    EXPECT_EQ(codex.lines.last(), QList<Line>{message(longText)});

    Progress hermes;
    // The plain text causes no callback, so two deliveries leave one entry, whose list of texts is
    // empty.
    hermes.feed(AgentKind::hermes, {QStringLiteral("Thinking...\n"), QStringLiteral(R"({"type":"error","message":"x"})") + u'\n'});
    // Hermes shows nothing while it runs; a JSON-looking line still reaches the lines.
    EXPECT_EQ(hermes.texts, QList<QStringList>{QStringList()});
    EXPECT_EQ(hermes.lines, QList<QList<Line>>{{message(QStringLiteral("x"))}});
}
