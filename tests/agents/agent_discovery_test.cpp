/*
 * Checks how installed agents are found, at three levels: the parser on fixed output, a real bash
 * run over a prepared home folder, and the text of the script itself. The tests that run the shell
 * must write their programs and .bash_profile before they call discover, since the profile takes
 * effect during that run. Results are compared whole, as agent kinds with their paths or as an
 * error with its message.
 */
#include "agents/AgentDiscovery.h"

#include "AgentPrinters.h"
#include "FakeHome.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Compared word for word, both for the parser and for a real run, so a change to the message has
// to be made here as well.
const QString notFinished = QStringLiteral("Agent discovery did not finish. Check the shell configuration and try again.");

const QString bash = QStringLiteral("/bin/bash");

std::expected<AgentPaths, AgentServerError> discover(const QString &shell)
{
    return runTask(discoverLocalAgents(shell));
}

} // namespace

TEST(AgentDiscoveryOutput, ReadsWellFormedAgentLinesAmongShellNoise)
{
    struct Case {
        const char *name;
        QString output;
        std::expected<AgentPaths, AgentServerError> want;
    };
    // An empty result and an error are different outcomes. Malformed lines followed by the end
    // marker give an empty AgentPaths, while a valid claude line without the marker gives the
    // error and its path is dropped.
    const Case cases[] = {
        {"banners and prompts are skipped",
         QStringLiteral("Welcome!\n\n@@mirelo-agent\tclaude\t/usr/bin/claude\n$ \n@@mirelo-discovery-done\n"),
         AgentPaths{{AgentKind::claude, QStringLiteral("/usr/bin/claude")}}},
        {"the marker may stand anywhere; lines after it count too",
         QStringLiteral("@@mirelo-discovery-done\n@@mirelo-agent\tdroid\t/opt/droid\n"),
         AgentPaths{{AgentKind::droid, QStringLiteral("/opt/droid")}}},
        {"a later line for the same kind wins",
         QStringLiteral("@@mirelo-agent\tcodex\t/a/codex\n@@mirelo-agent\tcodex\t/b/codex\n@@mirelo-discovery-done"),
         AgentPaths{{AgentKind::codex, QStringLiteral("/b/codex")}}},
        {"leading tabs before the kind are skipped; spaces in a path are kept",
         QStringLiteral("@@mirelo-agent\t\t\tgemini\t/Users/me/my tools/gemini\n@@mirelo-discovery-done\n"),
         AgentPaths{{AgentKind::gemini, QStringLiteral("/Users/me/my tools/gemini")}}},
        {"malformed lines are skipped",
         QStringLiteral("@@mirelo-agent claude /usr/bin/claude\n"       // spaces, not tabs
                        "@@mirelo-agent\tClaude\t/usr/bin/claude\n"     // not a kind
                        "@@mirelo-agent\thermes\trelative/hermes\n"     // not absolute
                        "@@mirelo-agent\thermes\t/a\tb\n"               // a further tab
                        "@@mirelo-agent\thermes\t/a\u0007b\n"           // a control character
                        "@@mirelo-agent\thermes\t/a\u200Bb\n"           // a zero-width format character
                        "@@mirelo-agent\topencode\t\n"                  // no path
                        "@@mirelo-agent\topencode\n"                    // no second piece
                        "x@@mirelo-agent\topencode\t/x\n"
                        "@@mirelo-discovery-done\n"),
         AgentPaths{}},
        {"a carriage return before a line feed joins the lines",
         QStringLiteral("@@mirelo-agent\tclaude\t/c\r\n@@mirelo-discovery-done\n"), std::unexpected(AgentServerError{notFinished})},
        {"no end marker", QStringLiteral("@@mirelo-agent\tclaude\t/usr/bin/claude\n"),
         std::unexpected(AgentServerError{notFinished})},
        {"the end marker must be a whole line", QStringLiteral("@@mirelo-discovery-done and more\n"),
         std::unexpected(AgentServerError{notFinished})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseDiscoveryOutput(c.output), c.want);
    }
}

class LocalDiscovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a machine without bash reports a
        // skip and not a failure.
        if (!QFileInfo(bash).isExecutable())
            GTEST_SKIP() << "bash is not installed";
    }

    // Returns the path that home.write reports, which the tests then use as the expected value.
    QString agent(const QString &relativePath) const { return home.write(relativePath, "#!/bin/sh\nexit 0\n", true); }

    FakeHome home;
};

TEST_F(LocalDiscovery, FindsProgramsOnTheLoginShellsPathOnly)
{
    const QString claude = agent(QStringLiteral("tools/claude"));
    const QString codex = agent(QStringLiteral("my tools/codex"));
    // The profile below adds neither this folder nor the hermes one, so both programs have to be
    // found through the folders the script appends to PATH.
    const QString opencode = agent(QStringLiteral(".local/bin/opencode"));
    const QString hermes = agent(QStringLiteral(".hermes/hermes-agent/.venv/bin/hermes"));
    agent(QStringLiteral("other/gemini"));
    // The folder is on PATH but the file is written without the executable flag, so droid must
    // stay out of the result.
    home.write(QStringLiteral("not-executable/droid"), "exit 0\n");
    // The profile adds folders, prints banners and a line that looks like ours for a
    // program that is not here, and defines agents that are no programs.
    home.write(QStringLiteral(".bash_profile"),
               "export PATH=\"$HOME/tools:$HOME/my tools:$HOME/not-executable:$PATH\"\n"
               "echo 'Welcome to the machine'\n"
               "printf '@@mirelo-agent\\tdroid\\t/nowhere/droid\\n'\n"
               "alias gemini=\"$HOME/other/gemini\"\n"
               "droid() { :; }\n"
               "printf 'A last word without a line feed'\n");

    const AgentPaths want{{AgentKind::claude, claude},
                          {AgentKind::codex, codex},
                          {AgentKind::opencode, opencode},
                          {AgentKind::hermes, hermes}};
    EXPECT_EQ(discover(bash), want);
}

TEST_F(LocalDiscovery, ReportsAShellThatStopsBeforeTheSearch)
{
    // The shell ends with status 0 before the script runs, so only the absent end marker shows
    // that the search never happened.
    home.write(QStringLiteral(".bash_profile"), "exit 0\n");
    EXPECT_EQ(discover(bash), std::unexpected(AgentServerError{notFinished}));

    home.write(QStringLiteral(".bash_profile"), "echo 'profile is broken' >&2\nexit 1\n");
    const auto failed = discover(bash);
    // Has to be an ASSERT: calling error() on an expected that holds a value is undefined.
    ASSERT_FALSE(failed);
    // An interactive shell without a terminal may complain first; the profile's words come last.
    EXPECT_TRUE(failed.error().message.endsWith(QStringLiteral("profile is broken\n"))) << failed.error().message.toStdString();
}

TEST(AgentDiscoveryScript, ProbesEveryKindAfterTheExtendedPath)
{
    const QString script = agentDiscoveryScript();
    EXPECT_FALSE(script.contains(QLatin1Char('\n')));
    // The extra folders come after $PATH, so a program the user's own PATH already offers is found
    // first.
    EXPECT_TRUE(script.startsWith(QStringLiteral("export PATH=\"$PATH:$HOME/.local/bin:")));
    EXPECT_TRUE(script.endsWith(QStringLiteral("; printf '\\n@@mirelo-discovery-done\\n'")));
    // The tab before claude is a real tab character in the script, while the one before %s is a
    // backslash and a t that the shell's printf expands. Both reach the parser as tabs.
    EXPECT_TRUE(script.contains(QStringLiteral(
        "if p=$(command -v claude 2>/dev/null) && [ -x \"$p\" ]; then case \"$p\" in /*) printf '\\n@@mirelo-agent\tclaude\\t%s\\n' \"$p\" ;; esac; fi; ")));
}
