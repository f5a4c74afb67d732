// What Claude Code's sandbox shows a command in a ticket's worktree, from the real program and from the
// stand-in that the fast tests use: the two must agree, or the fast tests prove Mirelo's handling of the
// sandbox against a sandbox that does not exist.
#include "agents/conformance/RealAgents.h"

#include "agents/servers/ClaudeStreamServer.h"

#include "support/Eventually.h"
#include "support/FakeClaude.h"
#include "support/GitRepoBuilder.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Lists the worktree's top and its `.claude` folder, one entry a line, as `ls -lA` shows them; a command
// the sandbox runs without asking (a loop or a pipe would need a person's approval).
const QString listing = QStringLiteral("ls -lA . .claude");

// The devices in such a listing: where the sandbox keeps a name from being written, a command sees a
// device in its place.
QStringList devices(const QString &listed)
{
    QStringList found;
    QString folder = QStringLiteral(".");
    const QStringList lines = listed.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.endsWith(QLatin1Char(':')) && !line.contains(QLatin1Char(' '))) {
            folder = line.chopped(1);
            continue;
        }
        if (line.startsWith(QLatin1Char('c')))
            found.append(folder + QLatin1Char('/') + line.section(QLatin1Char(' '), -1));
    }
    found.sort();
    return found;
}

struct Worktree {
    GitRepoBuilder repository;
    ScratchDir parent;
    QString path = parent.filePath(QStringLiteral("ticket"));

    Worktree()
    {
        repository.write(QStringLiteral("README.md"), "A project.\n").commit(QStringLiteral("Start"));
        repository.worktreeAdd(path, QStringLiteral("ticket"));
    }
};

// Runs one turn of a ticket tab that writes in `worktree`, as Mirelo starts it, with `program`, and
// returns the texts the conversation shows.
QStringList runTurn(const RealAgentWorld &world, const QString &program, const QString &worktree)
{
    AgentConversation conversation;
    const TicketLaunch launch{.worktrees = {QFile::encodeName(worktree)}, .resume = std::nullopt, .commitFolders = {}};
    ClaudeStreamServer server(&conversation, launch, std::nullopt);
    const auto started = runTask(server.start(world.shell(), program, QFile::encodeName(worktree), [](std::optional<int>) {}));
    EXPECT_TRUE(started.has_value()) << started.error().message.toStdString();
    if (started && runTask(server.send(QStringLiteral("List what the sandbox shows."))).has_value()) {
        EXPECT_TRUE(eventually([&] { return conversation.activity() == AgentConversation::Activity::idle; }))
            << conversation.error().value_or(QString()).toStdString();
    }
    server.stop();
    runTask(server.waitForExit());
    QStringList texts;
    for (const AgentConversation::Message &message : conversation.messages())
        texts.append(message.text);
    return texts;
}

} // namespace

TEST(ClaudeSandbox, TheStandInShowsTheWorktreeAsTheRealSandboxDoes)
{
    REQUIRE_REAL_AGENT(AgentKind::claude);
    RealAgentWorld world;
    world.model.setScript(ModelScript{.text = QStringLiteral("Listed."),
                                      .toolCall = ModelToolCall{QStringLiteral("Bash"), {{"command", listing}}},
                                      .failure = std::nullopt});

    const Worktree real;
    runTurn(world, *RealAgents::program(AgentKind::claude), real.path);
    ASSERT_FALSE(world.model.toolResults().isEmpty());
    const QStringList shownByClaude = devices(world.model.toolResults().first());
    // The real sandbox masks something in every worktree: a listing that shows nothing did not run in it.
    ASSERT_FALSE(shownByClaude.isEmpty()) << world.model.toolResults().first().toStdString();

    const Worktree standIn;
    FakeClaude fake;
    const QJsonArray turn{QJsonObject{{"bash", listing}},
                          QJsonObject{{"print", R"({"type":"result","subtype":"success","is_error":false,"result":"Listed."})"}}};
    const QStringList shownByStandIn = devices(runTurn(world, fake.program({{"turns", QJsonArray{turn}}}), standIn.path).join('\n'));
    EXPECT_EQ(shownByStandIn, shownByClaude);
}
