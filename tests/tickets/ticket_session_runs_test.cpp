// A tab's agent starts again (a fix after a failed check, a resume after a restart) into the
// conversation it already filled: what an earlier run said stays where it was, even when the new
// agent numbers its messages with the same ids.
#include "tickets/TicketSession.h"

#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Message = AgentConversation::Message;

// An assistant message as Claude Code prints it.
QString assistantLine(const char *id, const char *text)
{
    const QJsonObject event{
        {"type", "assistant"},
        {"message", QJsonObject{{"id", id}, {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}}},
    };
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

class AgentRuns : public ::testing::Test
{
protected:
    void startRun(const char *id, const char *text)
    {
        TicketSession::Start start;
        start.program = fake.program({{"start", QJsonArray{QJsonObject{{"print", assistantLine(id, text)}}}},
                                      {"holdAtEnd", true}});
        start.shell = QStringLiteral("/bin/sh");
        start.token = session->beginStart();
        ASSERT_TRUE(runTask(session->startAgent(std::move(start))));
        ASSERT_TRUE(eventually([&] { return shows(text); }));
    }

    bool shows(const char *text) const
    {
        const QList<Message> &messages = session->conversation().messages();
        return std::ranges::find(messages, QString::fromUtf8(text), &Message::text) != messages.cend();
    }

    QStringList texts() const
    {
        QStringList all;
        for (const Message &message : session->conversation().messages())
            all.append(message.text);
        return all;
    }

    FakeClaude fake;
    std::unique_ptr<TicketSession> session =
        std::make_unique<TicketSession>(TicketRef{QStringLiteral("jira-1"), QStringLiteral("MIR-12")}, AgentKind::claude,
                                        std::nullopt);
};

TEST_F(AgentRuns, ALaterRunWithTheSameIdsAddsBelowWhatTheEarlierSaid)
{
    startRun("msg_1", "Implemented the parser.");
    startRun("msg_1", "Fixed the failing test.");
    EXPECT_EQ(texts(), QStringList({"Implemented the parser.", "Fixed the failing test."}));
}

TEST_F(AgentRuns, ARunAfterARestartKeepsTheRestoredMessages)
{
    TicketSession::Record record;
    record.connection = QStringLiteral("jira-1");
    record.key = QStringLiteral("MIR-12");
    record.agent = AgentKind::claude;
    session.reset(TicketSession::restored(record, {Message{.id = "msg_1-0", .role = Message::Role::agent,
                                                           .text = "Sent the summary.", .aside = false}}));
    startRun("msg_1", "Looked at the new comment.");
    EXPECT_EQ(texts(), QStringList({"Sent the summary.", "Looked at the new comment."}));
}

} // namespace

// The stored record names its folders by address, which keeps the bytes of a name that is not UTF-8.
TEST(TicketSessionRecord, KeepsTheBytesOfItsFoldersThroughTheStoredText)
{
    TicketSession::Record record;
    record.connection = QStringLiteral("jira-1");
    record.key = QStringLiteral("MIR-12");
    record.parent = "/work/caf\xe9";
    record.launch.worktrees = {"/work/worktrees/caf\xe9-MIR-12", "/work/worktrees/caf\xe8-MIR-12"};
    const QByteArray stored = QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact);
    EXPECT_EQ(TicketSession::Record::fromJson(QJsonDocument::fromJson(stored).object()), record);
}
