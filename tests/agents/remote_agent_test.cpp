/*
 * Checks how the entries for an SSH host are validated, how they become ssh options and a remote
 * command line, and how agents are searched for over ssh. The first tests compare messages and
 * strings; the later ones execute the command in local shells, so no remote host is needed. There,
 * a script writes what it received to a file in a fake home, separated by NUL bytes, and the test
 * reads it back. The expected batch options serve twice, for the option builder and for the
 * arguments that the search hands to ssh.
 */
#include "agents/AgentDiscovery.h"
#include "agents/RemoteAgent.h"
#include "process/ProcessRunner.h"

#include "AgentPrinters.h"
#include "FakeHome.h"
#include "support/FakePrograms.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Fills in the connection fields exactly as given and checks nothing, so malformed entries reach
// the method under test. Name, program and folder stay unset until a test needs them.
RemoteAgent remote(const QString &host, const QString &user = {}, const QString &port = {}, const QString &identity = {})
{
    RemoteAgent agent;
    agent.host = host;
    agent.user = user;
    agent.port = port;
    agent.identityFile = identity;
    return agent;
}

// Nineteen items: "-T" and nine "-o" pairs; other tests rely on that count as an offset. With
// these options ssh fails instead of asking a question, refuses hosts whose key it does not know,
// and gives up on a silent connection after about 45 seconds, three unanswered probes 15 seconds
// apart.
const QStringList batchOptions{"-T", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o", "ConnectTimeout=10",
                               "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "-o", "ForwardAgent=no",
                               "-o", "ClearAllForwardings=yes", "-o", "ControlMaster=no", "-o", "ControlPath=none"};

} // namespace

TEST(RemoteAgent, RefusesEntriesSshCouldMisread)
{
    const QString badHost = QStringLiteral("Enter a hostname, IP address, or SSH config alias, without spaces or a username.");
    const QString badUser = QStringLiteral("Enter a valid SSH username.");
    const QString badPort = QStringLiteral("The port must be between 1 and 65535, or empty to use SSH config.");
    const QString badPath = QStringLiteral("Paths must not contain control characters.");
    struct Case {
        const char *name;
        RemoteAgent agent;
        // Empty when the entry is accepted, otherwise the whole sentence that the person reads.
        std::optional<QString> error;
    };
    // The folder is no parameter of the helper, so this entry is completed by hand.
    RemoteAgent controlInFolder = remote(QStringLiteral("box"));
    controlInFolder.directory = QStringLiteral("/srv/a\nb");
    // The rows sit at the edges of each rule. Port 65535 passes and 65536 does not; "0022" passes
    // although "+22" fails; and the 23-digit port exceeds even 64 bits, so it must be refused
    // rather than wrap into range. A host may hold colons, as "fe80::1" needs, but neither
    // brackets nor letters outside ASCII, whereas a user name may hold such letters. A leading
    // dash is refused in both, since ssh would read it as an option.
    const Case cases[] = {
        {"an alias, an address and IPv6", remote(QStringLiteral("build-box.local:22")), std::nullopt},
        {"a full entry", remote(QStringLiteral("10.0.0.2"), QStringLiteral("zoë.m_1"), QStringLiteral("65535"), QStringLiteral("~/id")), std::nullopt},
        {"an empty host", remote(QString()), badHost},
        {"a host that reads as an option", remote(QStringLiteral("-oProxyCommand=x")), badHost},
        {"a user in the host", remote(QStringLiteral("me@box")), badHost},
        {"a space in the host", remote(QStringLiteral("my box")), badHost},
        {"a user that reads as an option", remote(QStringLiteral("box"), QStringLiteral("-l")), badUser},
        {"a user with a space", remote(QStringLiteral("box"), QStringLiteral("a b")), badUser},
        {"port zero", remote(QStringLiteral("box"), {}, QStringLiteral("0")), badPort},
        {"a port too large", remote(QStringLiteral("box"), {}, QStringLiteral("65536")), badPort},
        {"a port that is not digits", remote(QStringLiteral("box"), {}, QStringLiteral("+22")), badPort},
        {"a huge port", remote(QStringLiteral("box"), {}, QStringLiteral("99999999999999999999999")), badPort},
        {"a control character in the identity file", remote(QStringLiteral("box"), {}, {}, QStringLiteral("/k\tey")), badPath},
        {"a control character in the folder", controlInFolder, badPath},
        {"an IPv6 address", remote(QStringLiteral("fe80::1")), std::nullopt},
        {"an address in brackets", remote(QStringLiteral("[fe80::1]")), badHost},
        {"a host that chains a command", remote(QStringLiteral("box;reboot")), badHost},
        {"a host that substitutes a command", remote(QStringLiteral("$(id)")), badHost},
        {"a host with a line break", remote(QStringLiteral("box\n-oProxyCommand=x")), badHost},
        {"a host with a non-ASCII letter", remote(QStringLiteral("bo\u00efte")), badHost},
        {"the host is checked before everything", remote(QStringLiteral("-x"), QStringLiteral("-l"), QStringLiteral("0")), badHost},
        {"a user of dots, underscores and digits", remote(QStringLiteral("box"), QStringLiteral("dev.ops_1")), std::nullopt},
        {"a user with a combining mark", remote(QStringLiteral("box"), QStringLiteral("e\u0301mile")), std::nullopt},
        {"a user that reads as an ssh option", remote(QStringLiteral("box"), QStringLiteral("-oProxyCommand=x")), badUser},
        {"a user that chains a command", remote(QStringLiteral("box"), QStringLiteral("root;id")), badUser},
        {"a user with a dollar", remote(QStringLiteral("box"), QStringLiteral("a$b")), badUser},
        {"a user with an at sign", remote(QStringLiteral("box"), QStringLiteral("me@other")), badUser},
        {"a port with leading zeros", remote(QStringLiteral("box"), {}, QStringLiteral("0022")), std::nullopt},
        {"a port with a letter", remote(QStringLiteral("box"), {}, QStringLiteral("22a")), badPort},
        {"a port that reads as an option", remote(QStringLiteral("box"), {}, QStringLiteral("-1")), badPort},
        {"an invisible format character in the identity file",
         remote(QStringLiteral("box"), {}, {}, QStringLiteral("/k\u200Eey")), badPath},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = c.agent.validate();
        // Turns the result into an optional sentence, so one comparison covers accepted and
        // refused entries. The error is read only on failure, because an expected that holds a
        // value has none to read.
        EXPECT_EQ(checked ? std::nullopt : std::optional<QString>(checked.error().message), c.error);
    }
}

// Connecting asks for more than the field rules: a name that is not just white space, and a
// program given by its absolute path without control characters. Each of these gaps leads to the
// same sentence.
TEST(RemoteAgent, NeedsANameAndAnAbsoluteProgramBeforeConnecting)
{
    const QString choose = QStringLiteral("Discover and choose an agent before connecting.");
    const auto agent = [](const QString &name, const QString &executable) {
        RemoteAgent made = remote(QStringLiteral("box"));
        made.name = name;
        made.executable = executable;
        return made;
    };
    struct Case {
        const char *name;
        RemoteAgent agent;
        std::optional<QString> error;
    };
    // Name and program are valid here, so the host alone can cause the refusal. Getting the host's
    // own sentence shows that the field rules apply before connecting too.
    RemoteAgent badHost = agent(QStringLiteral("Box"), QStringLiteral("/usr/bin/codex"));
    badHost.host = QStringLiteral("-oProxyCommand=x");
    const Case cases[] = {
        {"a named agent with its program", agent(QStringLiteral("Box"), QStringLiteral("/usr/bin/codex")), std::nullopt},
        {"a name of spaces only", agent(QStringLiteral("  \n"), QStringLiteral("/usr/bin/codex")), choose},
        {"a relative program", agent(QStringLiteral("Box"), QStringLiteral("codex")), choose},
        {"no program", agent(QStringLiteral("Box"), QString()), choose},
        {"a program with a line break", agent(QStringLiteral("Box"), QStringLiteral("/usr/bin/codex\nid")), choose},
        {"the field rules come first", badHost,
         QStringLiteral("Enter a hostname, IP address, or SSH config alias, without spaces or a username.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = c.agent.validateForConnect();
        EXPECT_EQ(checked ? std::nullopt : std::optional<QString>(checked.error().message), c.error);
    }
}

TEST(RemoteAgent, BuildsSshOptionsForBatchAndInteractiveUse)
{
    // With no user, port or identity file, nothing is added, which leaves those choices to the
    // person's SSH config.
    EXPECT_EQ(remote(QStringLiteral("box")).sshArguments(false), batchOptions);
    // Interactive use changes values but not the count: "-tt" replaces "-T", and the nine pairs
    // remain.
    EXPECT_EQ(remote(QStringLiteral("box")).sshArguments(true).size(), 19);
    // The port reaches ssh as typed.
    EXPECT_EQ(remote(QStringLiteral("box"), {}, QStringLiteral("0022")).sshArguments(false).mid(19),
              (QStringList{"-p", "0022"}));
    const QStringList interactive =
        remote(QStringLiteral("box"), QStringLiteral("me"), QStringLiteral("2222"), QStringLiteral("~/.ssh/id")).sshArguments(true);
    // A terminal is forced and questions are allowed, so a person can type a password or confirm a
    // host key. The identity file lies on this machine, so its tilde becomes the local home folder
    // here, unlike the agent's folder, which the remote shell expands. IdentitiesOnly keeps ssh
    // from offering other keys of an SSH agent.
    const QStringList want{"-tt", "-o", "BatchMode=no", "-o", "StrictHostKeyChecking=ask", "-o", "ConnectTimeout=10",
                           "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "-o", "ForwardAgent=no",
                           "-o", "ClearAllForwardings=yes", "-o", "ControlMaster=no", "-o", "ControlPath=none",
                           "-l", "me", "-p", "2222", "-i", QDir::homePath() + "/.ssh/id", "-o", "IdentitiesOnly=yes"};
    EXPECT_EQ(interactive, want);
    // The 19 common items plus four pairs: user, port, identity file and IdentitiesOnly.
    EXPECT_EQ(want.size(), 27);
}

TEST(RemoteAgent, StartsTheAgentThroughTheRemoteLoginShellInItsFolder)
{
    RemoteAgent agent = remote(QStringLiteral("box"));
    agent.executable = QStringLiteral("/home/dev/.local/bin/codex");
    agent.directory = QStringLiteral("~/src/app");
    const auto example = agent.remoteCommand({}, {});
    ASSERT_TRUE(example);
    // The script for the login shell stands in single quotes, so each quote inside it is written
    // '\'' : close, an escaped quote, open again. The login shell thus reads cd --
    // "$HOME"/'src/app' && exec '/home/dev/.local/bin/codex', and it is this shell that expands
    // $HOME. The extra folders follow the existing PATH, so the user's own choice of a program
    // wins. The && keeps the agent from starting in a wrong folder when cd fails.
    EXPECT_EQ(*example, QStringLiteral(R"(exec "${SHELL:-/bin/sh}" -ilc 'export PATH="$PATH:$HOME/.local/bin:$HOME/.opencode/bin:)"
                                       R"($HOME/.hermes/hermes-agent/.venv/bin:/home/linuxbrew/.linuxbrew/bin:/usr/local/bin"; )"
                                       R"(cd -- "$HOME"/'\''src/app'\'' && exec '\''/home/dev/.local/bin/codex'\''')"));

    struct Case {
        const char *name;
        QString directory;
        QString change;
    };
    // Only "~" alone or a leading "~/" stands for the home folder; everything else is quoted and
    // taken literally. The "--" ends the options of cd, so "-P" is a folder name.
    const Case cases[] = {
        {"no folder is the home folder", QString(), QStringLiteral(R"(cd -- "$HOME" && )")},
        {"a tilde is the home folder", QStringLiteral("~"), QStringLiteral(R"(cd -- "$HOME" && )")},
        {"below the home folder", QStringLiteral("~/a b"), QStringLiteral(R"(cd -- "$HOME"/'\''a b'\'' && )")},
        {"another user's home is not expanded", QStringLiteral("~bob/x"), QStringLiteral(R"(cd -- '\''~bob/x'\'' && )")},
        {"a relative folder", QStringLiteral("src"), QStringLiteral(R"(cd -- '\''src'\'' && )")},
        {"a folder that reads as an option", QStringLiteral("-P"), QStringLiteral(R"(cd -- '\''-P'\'' && )")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        agent.directory = c.directory;
        const auto command = agent.remoteCommand({}, {});
        ASSERT_TRUE(command);
        EXPECT_TRUE(command->contains(c.change)) << command->toStdString();
    }

    // Exported in the order of their names, whatever order they were given in.
    const QMap<QString, QString> environment{{QStringLiteral("ZED"), QStringLiteral("1")},
                                             {QStringLiteral("ALPHA"), QStringLiteral("2")},
                                             {QStringLiteral("_b"), QStringLiteral("3")}};
    // The folder is still "-P" from the last row, which does not matter: the expected text ends
    // right after "cd -- ". Names sort by character code, where the underscore follows the
    // capitals, so _b comes last.
    const auto exported = agent.remoteCommand({}, environment);
    ASSERT_TRUE(exported);
    EXPECT_TRUE(exported->contains(QStringLiteral(R"(export ALPHA='\''2'\''; export ZED='\''1'\''; export _b='\''3'\''; cd -- )")))
        << exported->toStdString();
}

// A value can be quoted for the shell, but a variable name in an export cannot, so a name is
// checked instead. One bad name refuses the whole command rather than dropping the variable
// silently.
TEST(RemoteAgent, RefusesEnvironmentNamesThatAreNoShellVariables)
{
    RemoteAgent agent = remote(QStringLiteral("box"));
    agent.executable = QStringLiteral("/opt/agent");
    // "A;touch x" and "$(id)" would run a command, and "A=B" would set another variable than the
    // one named. The last name consists of letters, but not ASCII ones.
    const QString names[] = {QStringLiteral("A;touch x"), QStringLiteral("1A"), QStringLiteral("A B"), QStringLiteral("$(id)"),
                             QString(), QStringLiteral("A=B"), QStringLiteral("\u00c9T\u00c9")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto command = agent.remoteCommand({}, {{name, QStringLiteral("v")}});
        ASSERT_FALSE(command);
        EXPECT_EQ(command.error().message,
                  QStringLiteral("Mirelo cannot pass the environment variable \u201c%1\u201d to the remote agent: a variable "
                                 "name holds only ASCII letters, digits and underscores, and does not begin with a digit.")
                      .arg(name));
    }
}

// The remote side, played by a shell here: the command goes through the shell that ssh starts and
// the user's login shell, and every value must reach the agent as it was.
TEST(RemoteAgent, ValuesReachTheRemoteAgentUnchangedThroughBothShells)
{
    FakeHome home;
    home.write(QStringLiteral("bin/agent"),
               R"(#!/bin/sh
printf '%s\0' "$PWD" "$QUOTED" "$DOLLAR" "$@" > "$HOME/seen"
)",
               true);
    const QString folder = QStringLiteral("it's a $HOME folder");
    // The folder has to exist, or cd fails and the agent never runs.
    QDir(home.path()).mkpath(folder);
    RemoteAgent agent = remote(QStringLiteral("box"));
    agent.executable = home.filePath(QStringLiteral("bin/agent"));
    agent.directory = QStringLiteral("~/") + folder;
    // Each argument would be altered by a different slip in quoting: a lone quote, expansion, word
    // splitting, an option, a line break, and finally the very sequence that is used to escape a
    // quote.
    const QStringList arguments{QStringLiteral("it's"), QStringLiteral("$HOME and `id`"), QStringLiteral("  two  spaces "),
                                QStringLiteral("-n"), QStringLiteral("a\nb"), QStringLiteral(R"('\'')")};
    const QMap<QString, QString> environment{{QStringLiteral("QUOTED"), QStringLiteral("don't")},
                                             {QStringLiteral("DOLLAR"), QStringLiteral("$PATH; $(id)")}};
    const auto command = agent.remoteCommand(arguments, environment);
    ASSERT_TRUE(command) << command.error().message.toStdString();

    // This shell plays the one that ssh starts. The command then replaces it with the shell named
    // in SHELL, so both layers of quoting are undone for real.
    ProcessRun run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), *command}, QStringLiteral("Remote shell"), 60s);
    run.environment = {{QStringLiteral("HOME"), home.path()},
                       {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                       {QStringLiteral("SHELL"), QStringLiteral("/bin/sh")}};
    // The outer wait is longer than the 60 seconds given to the process, so a hanging shell is
    // reported by the run itself.
    const auto ran = runTask(runProcess(std::move(run)), 90s);
    ASSERT_TRUE(ran) << ran.error().message.toStdString();

    QList<QByteArray> seen = home.read(QStringLiteral("seen")).split('\0');
    // Every item ends with a NUL, so splitting leaves an empty piece after the last one.
    seen.removeLast();
    // In the order in which the script prints them: folder, QUOTED, DOLLAR, then the six
    // arguments, nine items in all.
    QList<QByteArray> want{QFile::encodeName(home.filePath(folder)), "don't", "$PATH; $(id)"};
    for (const QString &argument : arguments)
        want.append(argument.toUtf8());
    EXPECT_EQ(seen, want);
}

// ssh stands in for the remote side: it runs the remote command in a shell here, as the
// remote login session would, with the remote user's SHELL set or not.
TEST(RemoteDiscovery, RunsTheSearchInTheRemoteUsersShellAndKeepsRemotePaths)
{
    FakeHome home;
    FakePrograms programs;
    home.write(QStringLiteral(".local/bin/codex"), "#!/bin/sh\n", true);
    // Printed by the remote start-up files; a remote path is not checked here.
    const QByteArray startUp = "echo 'Last login: yesterday'\nprintf '@@mirelo-agent\\thermes\\t/remote/hermes\\n'\n";
    // Bash as a login shell reads .bash_profile and then ignores .profile, while sh reads
    // .profile. Writing both makes the same output appear in either case.
    home.write(QStringLiteral(".bash_profile"), startUp);
    home.write(QStringLiteral(".profile"), startUp);
    // Saves the arguments for the checks below. The empty loop then walks through them all, which
    // leaves the last one, the remote command, in $last.
    const QByteArray forwardRemoteCommand = "printf '%s\\0' \"$@\" > \"$HOME/ssh-args\"\nfor last; do :; done\n";
    struct Case {
        const char *name;
        QByteArray shellSetup;
    };
    const Case cases[] = {
        {"the remote user's shell", "export SHELL=/bin/bash\n"},
        {"no SHELL falls back to sh", "unset SHELL\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The parts run in this order: save the arguments, set or unset SHELL, then run the remote
        // command, which picks its login shell from that variable.
        const QString ssh = programs.add(QStringLiteral("ssh"), forwardRemoteCommand + c.shellSetup + "exec /bin/sh -c \"$last\"\n");
        const auto found = runTask(discoverRemoteAgents(remote(QStringLiteral("box")), {}, ssh));
        // Codex is found as a real file in the fake home, hermes only through the line that the
        // start-up file printed.
        const AgentPaths want{{AgentKind::codex, home.filePath(QStringLiteral(".local/bin/codex"))},
                              {AgentKind::hermes, QStringLiteral("/remote/hermes")}};
        EXPECT_EQ(found, want) << (found ? "" : found.error().message.toStdString());

        QList<QByteArray> arguments = home.read(QStringLiteral("ssh-args")).split('\0');
        arguments.removeLast();
        // Three items follow the 19 options: "--" at index 19, the host at 20 and the command at
        // 21. The "--" ensures that ssh does not take the host for an option.
        ASSERT_EQ(arguments.size(), batchOptions.size() + 3);
        EXPECT_EQ(arguments.at(batchOptions.size()), "--");
        EXPECT_EQ(arguments.at(batchOptions.size() + 1), "box");
        // Only the start is compared, which leaves the wording of the search free to change; the
        // agents found above show that it works.
        EXPECT_TRUE(arguments.last().startsWith("exec \"${SHELL:-/bin/sh}\" -ilc '"));
    }
}

TEST(RemoteDiscovery, ChecksTheEntriesBeforeRunningAnything)
{
    // No program exists at this ssh path, so an attempt to run it would give a different error.
    // The sentence about the host shows that validation came first.
    const auto refused = runTask(discoverRemoteAgents(remote(QStringLiteral("-oProxyCommand=touch /tmp/x")), {},
                                                      QStringLiteral("/nonexistent/ssh")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              QStringLiteral("Enter a hostname, IP address, or SSH config alias, without spaces or a username."));
}
