// A message written while the tab's agent is still coming up waits for it: it goes out once the
// agent takes messages, and is not taken when the agent stops before that.
#include "tickets/TicketSession.h"

#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Activity = AgentConversation::Activity;

class SendWhileStarting : public ::testing::Test
{
protected:
    // Starts the scripted Claude Code through a login shell that comes up only once the gate file
    // exists, so the agent stays starting until the test opens the gate.
    void startGatedAgent()
    {
        const QString shell = fake.filePath(QStringLiteral("gated-shell"));
        QFile script(shell);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nwhile [ ! -e '" + QFile::encodeName(gate()) + "' ]; do sleep 0.05; done\n"
                     "exec /bin/sh \"$@\"\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        TicketSession::Start start;
        start.program = fake.program({{"echo", true}, {"holdAtEnd", true}});
        start.shell = shell;
        start.token = session->beginStart();
        ASSERT_TRUE(runTask(session->startAgent(std::move(start))));
        ASSERT_EQ(session->conversation().activity(), Activity::starting);
    }

    QString gate() const { return fake.filePath(QStringLiteral("gate")); }

    void openGate()
    {
        QFile file(gate());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    bool inputHas(const QByteArray &text) const
    {
        const QList<QByteArray> lines = fake.input();
        return std::ranges::any_of(lines, [&text](const QByteArray &line) { return line.contains(text); });
    }

    FakeClaude fake;
    std::unique_ptr<TicketSession> session =
        std::make_unique<TicketSession>(TicketRef{QStringLiteral("jira-1"), QStringLiteral("MIR-12")}, AgentKind::claude,
                                        std::nullopt);
};

TEST_F(SendWhileStarting, AMessageWaitsUntilTheAgentTakesMessages)
{
    startGatedAgent();
    QCoro::Task<bool> sending = session->send(QStringLiteral("Look at the parser."));
    EXPECT_TRUE(session->isBusy());

    openGate();
    EXPECT_TRUE(runTask(std::move(sending), eventLimit));
    EXPECT_TRUE(eventually([&] { return inputHas("Look at the parser."); }));
}

TEST_F(SendWhileStarting, AMessageIsNotTakenWhenTheAgentStopsFirst)
{
    startGatedAgent();
    QCoro::Task<bool> sending = session->send(QStringLiteral("Look at the parser."));

    session->stop();
    EXPECT_FALSE(runTask(std::move(sending), eventLimit));
    EXPECT_TRUE(eventually([&] { return !session->isBusy(); }));
    EXPECT_FALSE(inputHas("Look at the parser."));
}

} // namespace
