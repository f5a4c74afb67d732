// A turn that only reads starts nothing that a repository names: Prepare Worktrees and a headless
// step run over a repository whose own agent settings each leave a marker when they start a program,
// with each kind's stand-in, which loads a folder's own settings as its real program does.
#include "agents/store/AgentsStore.h"
#include "agents/store/TicketTabs.h"
#include "tickets/TicketSession.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "tickets/workflow/WorktreePreparations.h"

#include "core/UserDefaults.h"
#include "git/WorktreeSetupStore.h"
#include "support/FakeClaude.h"
#include "support/PlantedRepository.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const TicketRef readingTicket{QStringLiteral("jira-1"), QStringLiteral("ABC-12")};

// One agent kind with the executable that plays it. The name only labels a failure in the test
// output.
struct StandIn {
    const char *name;
    AgentKind kind;
    QString program;
};

// Each stand-in answers both questions of the preparation by itself.
const StandIn standIns[] = {
    {"Claude Code", AgentKind::claude, FakeClaude::binary()},
    {"Codex", AgentKind::codex, QStringLiteral(MIRELO_FAKE_CODEX)},
    {"opencode", AgentKind::opencode, QStringLiteral(MIRELO_FAKE_OPENCODE)},
    {"Gemini CLI", AgentKind::gemini, QStringLiteral(MIRELO_FAKE_GEMINI)},
};

AgentPaths everyKind()
{
    AgentPaths paths;
    for (const StandIn &kind : standIns)
        paths.insert(kind.kind, kind.program);
    return paths;
}

} // namespace

// Each kind has to finish the preparation and leave the repository as it was. The finish matters
// as much as the rest: a preparation that broke off early would leave no marker either.
TEST(ReadOnlyTurns, APreparationStartsNothingTheRepositoryNamesAndWritesNothingInIt)
{
    for (const StandIn &kind : standIns) {
        SCOPED_TRACE(kind.name);
        // A new repository for each kind, so that a marker left by one kind cannot be counted
        // against the next.
        const PlantedRepository repository;
        UserDefaults defaults;
        WorktreeSetupStore setups{&defaults};
        WorktreePreparations preparations{defaults, setups};
        // The preparation gets a pointer to this session, so it has to live until the task has run
        // to its end below.
        TicketSession session{readingTicket, kind.kind, std::nullopt};

        auto task = preparations.prepare({readingTicket, QStringLiteral("Make the login faster."), {repository.path()}, kind.kind,
                                          std::nullopt, &session},
                                         {AgentPaths{{kind.kind, kind.program}}, QStringLiteral("/bin/sh"), std::nullopt});
        // The result holds a task only if the preparation was accepted. A refused one gives
        // nothing to run, as the last test in this group shows.
        ASSERT_TRUE(task);
        runTask(std::move(*task), 120s);

        // The state stays available after the task has ended, with the failure text that is
        // printed if the step is not the finished one.
        const WorktreePreparation state = *preparations.preparation(readingTicket);
        EXPECT_EQ(state.step, WorktreePreparation::Step::finished) << state.failure.toStdString();
        EXPECT_EQ(repository.markers(), QStringList{});
        EXPECT_EQ(repository.changes(), QString());
    }
}

TEST(ReadOnlyTurns, AHeadlessStepRunStartsNothingTheRepositoryNames)
{
    const AgentPaths installed = everyKind();
    AgentsStore::Setup setup;
    setup.shell = QStringLiteral("/bin/sh");
    // The paths are captured by value, so the closure that moves into the store carries its own
    // copy.
    setup.discovery = [installed](QString, CancellationToken) -> QCoro::Task<std::expected<AgentPaths, AgentServerError>> {
        co_return installed;
    };
    AgentsStore agents(std::move(setup));
    // The store has to know the programs before a step asks it for one, so discovery runs to its
    // end first.
    runTask(agents.discoverAgents());
    TicketTabs tabs({}, agents);
    TicketWorkflow workflow({}, tabs);
    for (const StandIn &kind : standIns) {
        SCOPED_TRACE(kind.name);
        const PlantedRepository repository;
        // Built directly and not opened through the tabs. The step gets its agent kind and its
        // folder from here.
        TicketSession session{readingTicket, kind.kind, std::nullopt};
        // The folder that a tab started on the ticket page works in: the repository itself.
        session.setParentFolder(QFile::encodeName(repository.path()));
        const QString prompt = QStringLiteral("Investigate ABC-12 in its worktrees:\n- api: ") + repository.path() + '\n';

        // The message below is evaluated only when the expectation fails, so the error is read
        // only when there is one.
        const auto ran = runTask(workflow.runSoloStep(TicketStep::investigate, &session, prompt, {}), 120s);
        EXPECT_TRUE(ran) << ran.error().message.toStdString();
        EXPECT_EQ(repository.markers(), QStringList{});
        EXPECT_EQ(repository.changes(), QString());
    }
}

// Hermes and Droid cannot be held to reading: the preparation never starts them and says why.
TEST(ReadOnlyTurns, APreparationOfAnAgentThatCannotRunReadOnlyFailsWithItsReason)
{
    for (const AgentKind kind : {AgentKind::hermes, AgentKind::droid}) {
        const PlantedRepository repository;
        UserDefaults defaults;
        WorktreeSetupStore setups{&defaults};
        WorktreePreparations preparations{defaults, setups};
        TicketSession session{readingTicket, kind, std::nullopt};
        // Both files lie beside the repository and not in it, so they do not count as a change of
        // its contents.
        const QString started = repository.path() + QStringLiteral("/../started");
        const QString program = repository.path() + QStringLiteral("/../agent");
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script does nothing but create the file, so the file exists exactly if the agent was
        // started.
        script.write("#!/bin/sh\ntouch '" + QFile::encodeName(started) + "'\n");
        // Closing writes out the buffered text. It also has to come before any start, because
        // Linux refuses to execute a file that is still open for writing.
        script.close();
        // The shell named in the first line has to read the script, so the execute permission
        // alone would not do.
        script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);

        // No task comes back, yet the refusal is recorded as a preparation of the ticket; the
        // lookup below relies on that.
        EXPECT_FALSE(preparations.prepare({readingTicket, QStringLiteral("Make the login faster."), {repository.path()}, kind,
                                           std::nullopt, &session},
                                          {AgentPaths{{kind, program}}, QStringLiteral("/bin/sh"), std::nullopt}));
        const WorktreePreparation state = *preparations.preparation(readingTicket);
        EXPECT_EQ(state.step, WorktreePreparation::Step::failed);
        EXPECT_EQ(state.failure, agentKindDisplayName(kind) + QStringLiteral(" cannot run Prepare Worktrees: Mirelo cannot start it read-only."));
        // A refused preparation does not keep the ticket busy.
        EXPECT_FALSE(preparations.isRunning(readingTicket));
        EXPECT_FALSE(QFile::exists(started));
    }
}
