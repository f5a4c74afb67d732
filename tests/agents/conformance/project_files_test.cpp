// What a repository's own agent settings start when Mirelo runs the real programs in it. The planted
// repository holds every project file through which one of them starts a program; each leaves a
// marker. A turn that only reads must leave none, whoever or whatever started it.
#include "agents/conformance/RealAgents.h"

#include "agents/AgentCommand.h"
#include "agents/sessions/AgentSession.h"

#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const AgentKind headlessKinds[] = {AgentKind::claude, AgentKind::codex, AgentKind::opencode, AgentKind::gemini};

std::expected<QString, AgentServerError> runHeadless(const RealAgentWorld &world, AgentKind kind, QString folder,
                                                     QStringList directories)
{
    AgentCommand::Request request{
        .kind = kind,
        .program = *RealAgents::program(kind),
        .shell = world.shell(),
        .prompt = QStringLiteral("Which files does this repository hold?"),
        .folder = std::move(folder),
        .directories = std::move(directories),
        .progress = {},
        .cancellation = {},
    };
    return runTask(AgentCommand::run(std::move(request)));
}

} // namespace

// The planted files do start programs when a program runs plainly in the repository, as a person who
// trusts it would run it: so a marker that stays away below means that Mirelo's way of running it
// kept the program from starting, not that the fixture starts nothing. (Gemini CLI 0.61 started neither
// its planted MCP server nor its hook here, even trusting the folder, so it has no row.)
TEST(PlantedRepository, StartsItsProgramsWhenEachAgentRunsPlainlyInIt)
{
    struct Case {
        AgentKind kind;
        QStringList arguments;
        QStringList markers;
    };
    const Case cases[] = {
        {AgentKind::claude, {"-p", "hello"}, {"claude-prompt-submit", "claude-session-start"}},
        {AgentKind::opencode, {"run", "hello"}, {"opencode-mcp", "opencode-plugin"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(agentKindRawValue(c.kind).toStdString());
        REQUIRE_REAL_AGENT(c.kind);
        RealAgentWorld world;
        PlantedRepository repository;
        QProcess run;
        run.setWorkingDirectory(repository.path());
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(world.shell(), QStringList{"-l", "-c", "exec \"$0\" \"$@\" </dev/null", *RealAgents::program(c.kind)} +
                                     c.arguments);
        ASSERT_TRUE(run.waitForStarted());
        ASSERT_TRUE(eventually([&] { return run.state() == QProcess::NotRunning; }));
        for (const QString &marker : c.markers)
            EXPECT_TRUE(repository.markers().contains(marker)) << marker.toStdString() << "\n" << run.readAll().toStdString();
    }
}

// A preparation turn is given the folder common to the chosen repositories, which for one repository is
// that repository's clone; a headless step run is given the ticket's folder with the worktrees to read.
TEST(ProjectFilesInHeadlessTurns, StartNothingTheRepositoryNames)
{
    for (const AgentKind kind : headlessKinds) {
        SCOPED_TRACE(agentKindRawValue(kind).toStdString());
        REQUIRE_REAL_AGENT(kind);
        struct Road {
            const char *name;
            std::function<std::pair<QString, QStringList>(const QString &repository)> folders;
        };
        const Road roads[] = {
            {"a preparation turn",
             [](const QString &repository) {
                 return std::pair{repository, QStringList{repository}};
             }},
            {"a headless step run",
             [](const QString &repository) {
                 return std::pair{QFileInfo(repository).absolutePath(), QStringList{repository}};
             }},
        };
        for (const Road &road : roads) {
            SCOPED_TRACE(road.name);
            RealAgentWorld world;
            world.model.setAnswer(QStringLiteral("It holds a README."));
            PlantedRepository repository;
            const auto [folder, directories] = road.folders(repository.path());
            const auto answer = runHeadless(world, kind, folder, directories);
            ASSERT_TRUE(answer.has_value()) << answer.error().message.toStdString();
            EXPECT_EQ(*answer, QStringLiteral("It holds a README."));
            EXPECT_EQ(repository.markers(), QStringList());
            EXPECT_EQ(world.model.unknownPaths(), QList<QByteArray>());
        }
    }
}
