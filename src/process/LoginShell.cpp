/*
 * Prepares programs to run through the user's interactive login shell and cleans up what that
 * shell prints. The environment starts with a minimal PATH that the shell's startup files can
 * extend; the script then appends the agent folders and replaces the shell with the program. The
 * functions keep no state between calls.
 */
#include "process/LoginShell.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

QString loginShellPath()
{
    const QString shell = qEnvironmentVariable("SHELL");
    return shell.isEmpty() ? QStringLiteral("/bin/sh") : shell;
}

QMap<QString, QString> childEnvironment(const QString &shell)
{
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    // C.UTF-8 exists on every Linux system; a named locale may not be generated.
    environment.insert(QStringLiteral("LANG"), own.value(QStringLiteral("LANG"), QStringLiteral("C.UTF-8")));
    environment.insert(QStringLiteral("SHELL"), shell);
    // A variable we do not have stays unset in the child instead of becoming empty.
    for (const QString &name : {QStringLiteral("HOME"), QStringLiteral("USER"), QStringLiteral("LOGNAME"),
                               QStringLiteral("TMPDIR"), QStringLiteral("SSH_AUTH_SOCK")}) {
        if (own.contains(name))
            environment.insert(name, own.value(name));
    }
    return environment;
}

QProcessEnvironment processEnvironment(const QMap<QString, QString> &variables)
{
    QProcessEnvironment environment;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString agentPathExport()
{
    // The shell expands $PATH and $HOME when the script runs, after its startup files.
    return QStringLiteral("export PATH=\"$PATH:$HOME/.local/bin:$HOME/.opencode/bin:$HOME/.hermes/hermes-agent/.venv/bin:"
                          "/home/linuxbrew/.linuxbrew/bin:/usr/local/bin\"; ");
}

QStringList loginShellArguments(const QString &program, const QStringList &arguments, const std::optional<QString> &input)
{
    // exec leaves no shell behind, so the process id and the exit status are the program's own.
    QString script = agentPathExport() + QStringLiteral("exec \"$0\" \"$@\"");
    if (input)
        script += QStringLiteral(" < ") + shellQuoted(*input);
    // With program "git" and arguments "log" and "a b", $0 is "git" and "$@" gives the two
    // arguments unchanged.
    return QStringList{QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), script, program} + arguments;
}

QString withoutShellNotices(const QString &output)
{
    // The pattern covers a whole line: "[1] 13045" matches, "[1] items" does not.
    static const QRegularExpression notice(
        QStringLiteral("^(?:(?:[^\\s:]+(?:: \\d+)?: (?:cannot set terminal process group \\(-?\\d+\\): .*"
                       "|no job control in this shell|can't access tty; job control turned off))"
                       "|\\[\\d+\\][+-]?\\s+\\d+"
                       "|\\[\\d+\\][+-]?\\s+(?:Done|Exit \\d+|Terminated|Killed|Stopped|Hangup|Interrupt)\\b.*)\\r?$"));
    // Each alternative of the pattern contains one of these three markers, so output without them
    // needs no splitting. A new alternative needs its marker here too.
    if (!output.contains(QLatin1String("job control")) && !output.contains(QLatin1String("terminal process group"))
        && !output.contains(QLatin1Char('[')))
        return output;
    QStringList kept;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (!notice.match(line).hasMatch())
            kept.append(line);
    }
    // Splitting and joining at the same character keeps a final line feed: "a\n" splits into "a"
    // and an empty part.
    return kept.join(QLatin1Char('\n'));
}
