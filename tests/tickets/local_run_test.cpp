#include "tickets/LocalRun.h"

#include "agents/sessions/AgentTerminal.h"

#include "support/Eventually.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Long enough that a run which does end on Control-C always ends within it on a loaded machine.
constexpr auto generousLimit = std::chrono::milliseconds(30s);

// The processes of a terminal's session that still live (zombies hold nothing), from /proc.
QList<int> livingMembers(pid_t session)
{
    QList<int> members;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 4 && fields.at(0) != "Z" && fields.at(3).toInt() == session)
            members.append(pid);
    }
    return members;
}

struct LocalRunFixture : ::testing::Test {
    ScratchDir worktree;

    // /bin/sh as the login shell: the user's own may read a slow or noisy profile.
    std::unique_ptr<LocalRun> run(QStringList commands, LocalRun::Timing timing = {}, QString folder = {})
    {
        LocalRunPlan plan{QStringLiteral("shop"), folder.isEmpty() ? worktree.path() : folder, std::move(commands),
                          std::nullopt};
        return std::make_unique<LocalRun>(TicketRef{QStringLiteral("jira-1"), QStringLiteral("MIR-12")}, std::move(plan),
                                          QStringLiteral("/bin/sh"), timing);
    }

    static bool printed(const LocalRun &run, const QString &text)
    {
        return eventually([&] { return run.output(1000).contains(text); });
    }
    static bool ended(const LocalRun &run)
    {
        return eventually([&] { return run.state().kind == LocalRun::State::Kind::ended; });
    }
};

} // namespace

TEST(LocalRunCommandTest, EntersTheWorktreeQuotedAndRunsTheCommandsAsShellText)
{
    const LocalRunPlan plan{QStringLiteral("shop"), QStringLiteral("/tmp/it's"),
                            {QStringLiteral("npm install"), QStringLiteral("npm run dev")}, std::nullopt};
    const QString text = LocalRun::commandText(plan);
    EXPECT_TRUE(text.startsWith(QStringLiteral("export PATH=\"$PATH:$HOME/.local/bin:"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("; cd -- '/tmp/it'\\''s' && npm install && npm run dev"))) << text.toStdString();
    EXPECT_EQ(LocalRun::shellArguments(QStringLiteral("/usr/bin/zsh"), text),
              (QStringList{QStringLiteral("-zsh"), QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), text}));
}

TEST_F(LocalRunFixture, EndsWithTheShellsStatusAndKeepsItsLastOutput)
{
    const auto succeeding = run({QStringLiteral("pwd"), QStringLiteral("printf 'one\\n\\ntwo\\n\\n\\n'")});
    EXPECT_EQ(succeeding->state(), LocalRun::State::ended());
    EXPECT_EQ(succeeding->terminal(), nullptr);
    EXPECT_EQ(succeeding->output(80), QString());
    EXPECT_EQ(succeeding->statusText(), QStringLiteral("Stopped"));
    succeeding->start();
    EXPECT_EQ(succeeding->state(), LocalRun::State::running());
    EXPECT_EQ(succeeding->statusText(), QStringLiteral("Running"));
    ASSERT_TRUE(ended(*succeeding));
    EXPECT_EQ(succeeding->state(), LocalRun::State::ended(0));
    EXPECT_EQ(succeeding->statusText(), QStringLiteral("Ended"));
    // The worktree is where the commands ran; trailing blank lines are not counted.
    EXPECT_EQ(succeeding->output(4), worktree.path() + QStringLiteral("\none\n\ntwo"));
    EXPECT_EQ(succeeding->output(0), QString());
    ASSERT_NE(succeeding->terminal(), nullptr);

    // A failing command ends the chain, and its status is the run's.
    const auto failing = run({QStringLiteral("echo first"), QStringLiteral("exit 3"), QStringLiteral("echo never")});
    failing->start();
    ASSERT_TRUE(ended(*failing));
    EXPECT_EQ(failing->state(), LocalRun::State::ended(3));
    EXPECT_EQ(failing->statusText(), QStringLiteral("Ended \u00B7 exit status 3"));
    EXPECT_FALSE(failing->output(80).contains(QStringLiteral("never")));

    const auto nowhere = run({QStringLiteral("true")}, {}, worktree.filePath(QStringLiteral("gone")));
    nowhere->start();
    ASSERT_TRUE(ended(*nowhere));
    EXPECT_EQ(nowhere->state(), LocalRun::State::ended(126));
    EXPECT_EQ(nowhere->output(80), QStringLiteral("Mirelo cannot open the folder of this terminal."));
}

TEST_F(LocalRunFixture, StopsWithControlCWhichTheCommandsCanAnswer)
{
    // The inner shell is the foreground job: only Control-C on the terminal reaches its trap.
    const auto server = run({QStringLiteral("sh -c 'trap \"echo interrupted; exit 3\" INT; echo ready; "
                                            "while :; do sleep 1; done'")});
    server->start();
    AgentTerminal *terminal = server->terminal();
    ASSERT_TRUE(printed(*server, QStringLiteral("ready")));

    // Starting again while it runs changes nothing.
    server->start();
    EXPECT_EQ(server->terminal(), terminal);

    QSignalSpy states(server.get(), &LocalRun::stateChanged);
    QCoro::Task<> stopping = server->stop(generousLimit);
    EXPECT_EQ(server->state(), LocalRun::State::stopping());
    // A second stop while the first waits returns at once.
    EXPECT_TRUE(server->stop(generousLimit).isReady());
    runTask(std::move(stopping));

    EXPECT_EQ(server->state(), LocalRun::State::ended(3));
    EXPECT_EQ(server->statusText(), QStringLiteral("Ended \u00B7 exit status 3"));
    EXPECT_TRUE(server->output(80).contains(QStringLiteral("interrupted")));
    EXPECT_EQ(states.size(), 2);
    EXPECT_EQ(server->terminal(), terminal);

    // Run Again: the same run on a fresh terminal.
    const QUuid id = server->id();
    server->start();
    EXPECT_EQ(server->state(), LocalRun::State::running());
    EXPECT_NE(server->terminal(), terminal);
    EXPECT_EQ(server->id(), id);
    ASSERT_TRUE(printed(*server, QStringLiteral("ready")));
    runTask(server->stop(generousLimit));
    EXPECT_EQ(server->state(), LocalRun::State::ended(3));
}

TEST_F(LocalRunFixture, EndsEveryProcessOfARunThatIgnoresControlCOnceTheLimitHasPassedOrWhenTold)
{
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        // Ignored signals stay ignored in the programs the shell starts: only SIGKILL ends this one.
        const auto stubborn = run({QStringLiteral("trap '' INT TERM HUP"), QStringLiteral("echo ready"),
                                   QStringLiteral("sleep 1000 & sleep 1000")},
                                  LocalRun::Timing{.killGrace = 50ms});
        stubborn->start();
        ASSERT_TRUE(printed(*stubborn, QStringLiteral("ready")));
        const QPointer<AgentTerminal> terminal = stubborn->terminal();
        const pid_t session = terminal->pid();
        // The shell, and the two sleeps, one of them in a background job's group of its own.
        ASSERT_TRUE(eventually([&] { return livingMembers(session).size() >= 2; }));

        // Told to end by force, the stop does not wait for a limit that would outlast the test.
        CancellationToken forceNow;
        QCoro::Task<> stopping = stubborn->stop(forced ? eventLimit * 10 : 100ms, forceNow);
        EXPECT_EQ(stubborn->state(), LocalRun::State::stopping());
        if (forced)
            forceNow.cancel();
        runTask(std::move(stopping), eventLimit);
        EXPECT_EQ(stubborn->state(), LocalRun::State::ended());
        EXPECT_EQ(stubborn->statusText(), QStringLiteral("Stopped"));
        EXPECT_TRUE(eventually([&] { return livingMembers(session).isEmpty(); })) << livingMembers(session).size();

        // The killed shell's exit comes later and does not change the ended run.
        ASSERT_TRUE(eventually([&] { return terminal && terminal->hasExited(); }));
        EXPECT_EQ(stubborn->state(), LocalRun::State::ended());
        EXPECT_EQ(stubborn->terminal(), terminal);
    }
}

TEST(LocalRunAddressTest, ShowsTheHostAndPortOfTheAddress)
{
    struct Case {
        const char *url;
        std::optional<QString> address;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/", QStringLiteral("127.0.0.1:8080")},
        {"http://localhost/app", QStringLiteral("localhost")},
        {"https://[::1]:3000", QStringLiteral("::1:3000")},
        {nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        std::optional<QUrl> url;
        if (c.url)
            url = QUrl(QString::fromUtf8(c.url));
        const LocalRun run(TicketRef{}, LocalRunPlan{QStringLiteral("shop"), QStringLiteral("/tmp"), {}, url},
                           QStringLiteral("/bin/sh"));
        EXPECT_EQ(run.address(), c.address) << (c.url ? c.url : "none");
    }
}
