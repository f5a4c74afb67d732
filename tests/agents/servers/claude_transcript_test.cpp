/*
 * Checks the reading of a session transcript from JSON Lines bytes and the search for its file on
 * disk. The reading tests compare whole message lists, so a missing, extra or reordered message
 * fails them. The finding tests write small files with fixed dates beneath a fake home and a
 * scratch config folder, and hand the search its environment as a map instead of changing the
 * process's own.
 */
#include "ConversationPrinters.h"
#include "agents/servers/ClaudeTranscript.h"

#include "agents/FakeHome.h"
#include "support/QtPrinters.h"
#include "support/ScratchDir.h"

#include <QDateTime>

#include <gtest/gtest.h>

using Message = AgentConversation::Message;
using Role = Message::Role;

namespace {

Message message(const char *id, Role role, const char *text)
{
    return Message{.id = QString::fromUtf8(id), .role = role, .text = QString::fromUtf8(text), .aside = false};
}

TEST(ClaudeTranscriptReading, KeepThePersonAndTheAgentLineByLine)
{
    const QByteArray transcript = R"({"type":"summary","summary":"Parser work","leafUuid":"x"}
{"type":"user","uuid":"u1","message":{"role":"user","content":"Fix the parser."}}
{"type":"assistant","uuid":"a1","message":{"id":"msg_1","content":[{"type":"text","text":"Looking."},{"type":"tool_use","id":"toolu_1","name":"Read","input":{"file_path":"src/parser.cpp"}}]}}
{"type":"user","uuid":"u2","message":{"content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"..."}]}}
this line is damaged
{"type":"user","uuid":"u3","message":{"content":[{"type":"text","text":"And the"},{"type":"image"},{"type":"text","text":"tests."}]}}
{"type":"user","uuid":"u4","isSidechain":true,"message":{"content":"a subagent's prompt"}}
{"type":"user","uuid":"u5","isMeta":true,"message":{"content":"caveat"}}
{"type":"user","uuid":"u6","isMeta":"yes","message":{"content":"meta only counts as a Bool"}}
{"type":"user","uuid":"u7","message":{"content":"<command-name>/clear</command-name>"}}
{"type":"user","uuid":"u8","message":{"content":"<local-command-stdout></local-command-stdout>"}}
{"type":"user","uuid":"u9","message":"not an object"}
{"type":7,"uuid":"u10","message":{"content":"no type"}}
[1,2,3]
{"type":"assistant","message":{"content":[{"type":"text","text":"No uuid here."}]}}
{"type":"user","uuid":"","message":{"content":"An empty uuid is none."}}
)";
    // A person's message is named after its uuid, and the agent's blocks add their index, so a1
    // yields a1-0 for the text and a1-1 for the tool call. Without a uuid, or with an empty one,
    // the line's number takes its place. Skipped and damaged lines count too, which makes the last
    // two 14 and 15.
    EXPECT_EQ(readClaudeTranscript(transcript),
              (QList<Message>{message("transcript-u1", Role::person, "Fix the parser."),
                              message("transcript-a1-0", Role::agent, "Looking."),
                              message("transcript-a1-1", Role::action, "Read src/parser.cpp"),
                              message("transcript-u3", Role::person, "And the\ntests."),
                              message("transcript-u6", Role::person, "meta only counts as a Bool"),
                              message("transcript-14-0", Role::agent, "No uuid here."),
                              message("transcript-15", Role::person, "An empty uuid is none.")}));
}

TEST(ClaudeTranscriptReading, NumberLinesWithoutUuidAmongTheNonEmptyOnes)
{
    const QByteArray line = R"({"type":"user","message":{"content":"hello"}})";
    const QList<Message> want{message("transcript-1", Role::person, "hello")};
    EXPECT_EQ(readClaudeTranscript("{}\n" + line + "\n"), want);
    EXPECT_EQ(readClaudeTranscript("\n\n{}\n\n" + line), want);
}

TEST(ClaudeTranscriptReading, GiveNothingForWhatIsNotJsonLines)
{
    EXPECT_TRUE(readClaudeTranscript("").isEmpty());
    EXPECT_TRUE(readClaudeTranscript("\x89PNG\r\n\x1a\n\0\0\0").isEmpty());
    // A line cut off inside a string yields no message at all, not one with half its text.
    EXPECT_TRUE(readClaudeTranscript(R"({"type":"user","message":{"content":"cut)").isEmpty());
}

class ClaudeTranscriptFinding : public testing::Test {
protected:
    // Returns the path in the form it was built, because the tests compare path strings. A failure
    // is recorded with EXPECT, as gtest's ASSERT macros cannot be used in a function that returns
    // a value.
    QString write(const QString &root, const QString &project, const QString &session, const QDateTime &modified)
    {
        const QString folder = root + "/projects/" + project;
        QDir().mkpath(folder);
        const QString path = folder + "/" + session + ".jsonl";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}\n");
        // Written out first, or closing the file would date it now.
        file.flush();
        // Qt sets a file's time only through an open file, so this has to come before the QFile
        // closes at the end of the scope.
        EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        return path;
    }

    QMap<QString, QString> withConfig() const { return {{"CLAUDE_CONFIG_DIR", config.path()}}; }

    FakeHome home;
    ScratchDir config;
    // Fixed dates 60 seconds apart keep the order independent of how fast the files are written
    // and of the file system's time resolution.
    const QDateTime earlier = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const QDateTime later = earlier.addSecs(60);
};

TEST_F(ClaudeTranscriptFinding, TakeTheNewestFileOfTheSessionAcrossBothFolders)
{
    const QString homeFolder = home.path() + "/.claude";
    // This file is newer than s-1 in the same folder, so a search that went by date and ignored
    // the session's name would return it.
    write(homeFolder, "-work-app", "other-session", later);
    const QString older = write(homeFolder, "-work-app", "s-1", earlier);
    // A folder whose name starts with a dot is hidden on Unix, and QDir leaves hidden entries out
    // unless asked for them. The search has to find it all the same.
    const QString newer = write(config.path(), ".hidden-project", "s-1", later);

    EXPECT_EQ(findClaudeTranscript("s-1", withConfig()), newer);
    // Without the variable only the home folder is searched.
    EXPECT_EQ(findClaudeTranscript("s-1", {}), older);
    EXPECT_EQ(findClaudeTranscript("s-2", withConfig()), std::nullopt);
}

TEST_F(ClaudeTranscriptFinding, KeepTheHomeFoldersFileOnEqualDates)
{
    // With equal dates neither file is newer, so the first folder searched wins. A comparison that
    // also accepted equal dates would return the config folder's file.
    const QString first = write(home.path() + "/.claude", "p", "same", earlier);
    write(config.path(), "p", "same", earlier);
    EXPECT_EQ(findClaudeTranscript("same", withConfig()), first);
}

TEST_F(ClaudeTranscriptFinding, RefuseIdentifiersThatCouldLeaveTheProjectFolders)
{
    // Each of these names a file that exists, so only the identifier's check can refuse them.
    const QString projects = home.path() + "/.claude/projects";
    write(home.path() + "/.claude", "p", "ok", earlier);
    // QFile does not create missing folders, so `sub` must exist before sub/x.jsonl can be opened
    // below.
    QDir().mkpath(projects + "/p/sub");
    for (const QString &name : {QString("sub/x"), QString("a.b"), QString("a b")}) {
        QFile file(projects + "/p/" + name + ".jsonl");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    write(home.path() + "/.claude", "p", QString(64, 'a'), earlier);
    write(home.path() + "/.claude", "p", QString(65, 'a'), earlier);

    // The accepted 64 characters show that the refusal of 65 in the loop comes from the length
    // limit and not from the letters used.
    EXPECT_TRUE(findClaudeTranscript(QString(64, 'a'), {}).has_value());
    for (const QString &session : {QString("sub/x"), QString("a.b"), QString("a b"), QString(), QString(65, 'a'),
                                   QString("../p/ok")})
        EXPECT_EQ(findClaudeTranscript(session, {}), std::nullopt) << session.toStdString();
}

} // namespace
