/*
 * Pins down the command line and settings that claudeArguments builds for a read-only and an
 * editing run, and how mergeSettings joins two settings objects. Argument lists are compared whole
 * and in order, so an added, dropped or moved flag fails a test. Settings are compared as parsed
 * JSON, where the order of keys does not count.
 */
#include "agents/servers/ClaudeArguments.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QJsonObject object(const char *json)
{
    // Malformed JSON gives an empty object rather than an error, so a typo in an expected literal
    // shows up as a mismatch against {}.
    return QJsonDocument::fromJson(json).object();
}

const QStringList streamArguments{"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose"};

TEST(ClaudeArguments, ReadOnlyRunGetsTheReadingToolsAndAsksThroughHooks)
{
    const ClaudeCommandLine line = claudeArguments("0f1e2d3c-aaaa-bbbb-cccc-000000000001", false, std::nullopt, {}, {});
    const QStringList want = streamArguments
                             + QStringList{"--session-id", "0f1e2d3c-aaaa-bbbb-cccc-000000000001", "--restricted",
                                           "--chrome", "--allowedTools", "WebFetch,WebSearch", "--tools",
                                           "Read,Grep,Glob,WebFetch,WebSearch"};
    EXPECT_EQ(line.arguments, want);
    // Mirelo's MCP tools are allowed by a hook that answers for them, and nothing is sandboxed.
    // The matcher names Mirelo's server alone: another server's tools keep Claude Code's prompt.
    EXPECT_EQ(line.settings.keys(), QStringList{"hooks"});
    const QJsonObject entry = line.settings["hooks"]["PreToolUse"][0].toObject();
    const QRegularExpression matcher(entry["matcher"].toString());
    EXPECT_TRUE(matcher.match("mcp__mirelo__create_worktrees").hasMatch());
    EXPECT_FALSE(matcher.match("mcp__browser__click").hasMatch());
    // A pattern that stopped at mcp__mirelo would let this name through too; the double underscore
    // after the server's name tells them apart.
    EXPECT_FALSE(matcher.match("mcp__mirelo_x__run").hasMatch());
    const QString command = entry["hooks"][0]["command"].toString();
    EXPECT_TRUE(command.contains(R"("permissionDecision":"allow")")) << command.toStdString();
}

TEST(ClaudeArguments, EditingRunResumesWithToolsWorktreesAndSandbox)
{
    const MireloToolsEndpoint tools{.url = QUrl("http://127.0.0.1:4711/mcp/abc"), .token = "f00d"};
    // /w/app, the first folder, is expected in neither --add-dir nor allowWrite, while /w/lib and
    // /w/docs are in both. /r/app, from the last list, is only made writable.
    const ClaudeCommandLine line = claudeArguments("session-7", true, tools, {"/w/app", "/w/lib", "/w/docs"}, {"/r/app"});
    // Compared as text, so the keys must stand in the sorted order in which QJsonObject writes
    // them: headers, type, url.
    const QString mcp = R"({"mcpServers":{"mirelo":{"headers":{"Authorization":"Bearer ${MIRELO_MCP_TOKEN}"},)"
                        R"("type":"http","url":"http://127.0.0.1:4711/mcp/abc"}}})";
    const QStringList want = streamArguments
                             + QStringList{"--resume", "session-7", "--restricted", "--chrome", "--allowedTools",
                                           "WebFetch,WebSearch", "--mcp-config", mcp, "--tools",
                                           "Bash,Read,Edit,Write,Glob,Grep,NotebookEdit,TodoWrite,WebFetch,WebSearch",
                                           "--permission-mode", "acceptEdits", "--permission-prompts", "none",
                                           "--add-dir", "/w/lib", "--add-dir", "/w/docs"};
    EXPECT_EQ(line.arguments, want);
    EXPECT_EQ(line.settings["sandbox"].toObject(),
              object(R"({"enabled":true,"autoAllowBashIfSandboxed":true,"failIfUnavailable":true,"allowUnsandboxedCommands":false,
                         "filesystem":{"allowWrite":["/w/lib","/w/docs","/r/app"]}})"));
    // Other processes can read a command line, so only the variable's name may stand there.
    EXPECT_FALSE(line.arguments.join(' ').contains("f00d"));
}

TEST(ClaudeArguments, MergeSettingsOneLevelDownWithTheOverlayWinning)
{
    const QJsonObject base = object(R"({"hooks":{"PreToolUse":[1],"Stop":[2]},"sandbox":{"enabled":true},"model":"a"})");
    const QJsonObject overlay = object(R"({"hooks":{"PermissionRequest":[3],"Stop":[4]},"sandbox":false,"env":{"A":"1"}})");
    // Stop is in both, so [4] replaces [2] instead of joining it, while PreToolUse survives from
    // the base. The overlay's sandbox is no object, so false replaces the base's object whole.
    EXPECT_EQ(mergeSettings(base, overlay),
              object(R"({"hooks":{"PreToolUse":[1],"Stop":[4],"PermissionRequest":[3]},"sandbox":false,
                         "model":"a","env":{"A":"1"}})"));
}

} // namespace
