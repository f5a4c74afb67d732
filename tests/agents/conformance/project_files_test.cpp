// What a repository's own agent settings start when Mirelo runs the real programs in it. The planted
// repository holds every project file through which one of them starts a program; each leaves a
// marker. A turn that only reads must leave none, whoever or whatever started it.
#include "agents/conformance/RealAgents.h"

#include "agents/AgentCommand.h"
#include "agents/TicketLaunch.h"
#include "agents/sessions/AgentSession.h"
#include "agents/servers/AgentServer.h"

#include "support/Eventually.h"
#include "support/PlantedRepository.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const AgentKind headlessKinds[] = {AgentKind::claude, AgentKind::codex, AgentKind::opencode, AgentKind::gemini};

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::expected<QString, AgentServerError> runHeadless(const RealAgentWorld &world, AgentKind kind, QStringList directories)
{
    AgentCommand::Request request{
        .kind = kind,
        .program = *RealAgents::program(kind),
        .shell = world.shell(),
        .prompt = QStringLiteral("Which files does this repository hold?"),
        .directories = std::move(directories),
        .progress = {},
        .cancellation = {},
    };
    return runTask(AgentCommand::run(std::move(request)));
}

} // namespace

// The planted files do start programs when a program runs plainly in the repository, as a person who
// trusts it would run it: so a marker that stays away below means that Mirelo's way of running it
// kept the program from starting, not that the fixture starts nothing. Gemini CLI reads "--skip-trust"
// only after it loaded the folder's settings, so its row trusts the folder the other way it offers.
TEST(PlantedSettings, StartTheirProgramsWhenEachAgentRunsPlainlyInTheRepository)
{
    struct Case {
        AgentKind kind;
        QStringList arguments;
        QStringList markers;
        // How the person says they trust the folder, where the program asks it.
        QString trust;
    };
    const Case cases[] = {
        {AgentKind::claude, {"-p", "hello"}, {"claude-hook"}, {}},
        {AgentKind::opencode, {"run", "hello"}, {"opencode-mcp", "opencode-plugin"}, {}},
        {AgentKind::gemini, {"-p", "hello"}, {"gemini-mcp"}, "GEMINI_CLI_TRUST_WORKSPACE=true"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(agentKindRawValue(c.kind).toStdString());
        REQUIRE_REAL_AGENT(c.kind);
        RealAgentWorld world;
        PlantedRepository repository;
        QProcess run;
        run.setWorkingDirectory(repository.path());
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(world.shell(), QStringList{"-l", "-c", "exec env " + c.trust + " \"$0\" \"$@\" </dev/null",
                                             *RealAgents::program(c.kind)} +
                                     c.arguments);
        ASSERT_TRUE(run.waitForStarted(int(eventLimit.count())));
        ASSERT_TRUE(eventually([&] { return run.state() == QProcess::NotRunning; }));
        for (const QString &marker : c.markers)
            EXPECT_TRUE(repository.markers().contains(marker)) << marker.toStdString() << "\n" << run.readAll().toStdString();
    }
}

// A preparation turn reads the chosen repositories' clones, a headless step run the ticket's worktrees:
// both hand them to the run as the folders to read.
TEST(ProjectFilesInHeadlessTurns, StartNothingTheRepositoryNames)
{
    for (const AgentKind kind : headlessKinds) {
        SCOPED_TRACE(agentKindRawValue(kind).toStdString());
        REQUIRE_REAL_AGENT(kind);
        RealAgentWorld world;
        world.model.setAnswer(QStringLiteral("It holds a README."));
        PlantedRepository repository;
        const auto answer = runHeadless(world, kind, {repository.path()});
        ASSERT_TRUE(answer.has_value()) << answer.error().message.toStdString();
        EXPECT_EQ(*answer, QStringLiteral("It holds a README."));
        EXPECT_EQ(repository.markers(), QStringList());
    }
}

// A ticket's tab is what an automation starts too, with no one there to be asked: it writes in the
// repository's worktree and must not start what the repository names. A tab that a person starts
// loads what the program loads when the person starts it there, and Codex decides that from the
// person's own trust, which Mirelo never answers for them: the person's configuration stays as it was.
TEST(ProjectFilesInTicketTabs, StartOnlyWhatThePersonTrustsAndNothingUnattended)
{
    struct Case {
        const char *name;
        AgentKind kind;
        bool unattended;
        // The person's own Codex trust of the repository, if any.
        const char *codexTrust;
        QStringList markers;
    };
    const Case cases[] = {
        {"Claude Code, a person's tab", AgentKind::claude, false, nullptr, {}},
        {"Claude Code, unattended", AgentKind::claude, true, nullptr, {}},
        {"Codex, a person's tab in a folder Codex would ask about", AgentKind::codex, false, nullptr, {}},
        {"Codex, a person's tab in a folder they trust", AgentKind::codex, false, "trusted", {"codex-mcp"}},
        {"Codex, a person's tab in a folder they distrust", AgentKind::codex, false, "untrusted", {}},
        {"Codex, unattended in a folder the person trusts", AgentKind::codex, true, "trusted", {}},
        {"Codex, unattended", AgentKind::codex, true, nullptr, {}},
        {"opencode, a person's tab", AgentKind::opencode, false, nullptr, {"opencode-mcp", "opencode-plugin"}},
        {"opencode, unattended", AgentKind::opencode, true, nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        REQUIRE_REAL_AGENT(c.kind);
        RealAgentWorld world;
        PlantedRepository repository;
        const QString edited = QDir(repository.path()).filePath(QStringLiteral("edited"));
        // Codex edits the worktree under the sandbox that each turn asks for, the thread's own reading only.
        std::optional<ModelToolCall> edit;
        if (c.kind == AgentKind::codex)
            edit = ModelToolCall{QStringLiteral("exec_command"), {{"cmd", "touch edited"}}};
        // Served from a folder of its own, opencode reaches the worktree by its full path.
        if (c.kind == AgentKind::opencode && c.unattended)
            edit = ModelToolCall{QStringLiteral("write"), {{"filePath", edited}, {"content", "edited\n"}}};
        world.model.setScript(ModelScript{.text = QStringLiteral("Looked around."), .toolCall = edit, .failure = std::nullopt});
        const QString codexConfig = QDir(world.home()).filePath(QStringLiteral(".codex/config.toml"));
        if (c.codexTrust) {
            QFile file(codexConfig);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("[projects.\"" + QFile::encodeName(repository.path()) + "\"]\ntrust_level = \"" + c.codexTrust + "\"\n");
        }
        const QByteArray personsCodexConfig = readBytes(codexConfig);

        AgentSession::Setup setup;
        setup.kind = c.kind;
        setup.executable = *RealAgents::program(c.kind);
        setup.folder = QFile::encodeName(repository.path());
        setup.shell = world.shell();
        setup.launch = TicketLaunch{.worktrees = {setup.folder}, .resume = std::nullopt, .commitFolders = {}};
        setup.unattended = c.unattended;
        const auto session = std::make_unique<AgentSession>(std::move(setup));
        AgentConversation &conversation = session->conversation();
        ASSERT_TRUE(eventually([&] { return conversation.activity() != AgentConversation::Activity::starting; }));
        ASSERT_TRUE(runTask(session->send(QStringLiteral("Look around.")))) << conversation.error().value_or(QString()).toStdString();
        ASSERT_TRUE(eventually([&] {
            return std::ranges::any_of(conversation.messages(), [](const AgentConversation::Message &message) {
                return message.text == QStringLiteral("Looked around.");
            });
        })) << conversation.error().value_or(QString()).toStdString();
        session->stop();
        if (AgentServer *server = session->server())
            runTask(server->waitForExit());
        EXPECT_EQ(repository.markers(), c.markers);
        if (edit) {
            EXPECT_TRUE(QFile::exists(edited));
            // The edit is all that the run leaves in the repository.
            EXPECT_EQ(repository.changes(), QStringLiteral("?? edited\n"));
        }
        EXPECT_EQ(readBytes(codexConfig), personsCodexConfig);
    }
}

