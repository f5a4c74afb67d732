/*
 * Chooses the login shell, builds the small environment a child process gets, and quotes text for
 * a shell script. The functions share no state; childEnvironment takes the shell path as an
 * argument and passes it on as SHELL.
 */
#include "git/LoginShell.h"

#include <QProcessEnvironment>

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
    // A name that is unset here stays unset in the child instead of becoming an empty value.
    for (const QString &name : {QStringLiteral("HOME"), QStringLiteral("USER"), QStringLiteral("LOGNAME"),
                               QStringLiteral("TMPDIR"), QStringLiteral("SSH_AUTH_SOCK")}) {
        if (own.contains(name))
            environment.insert(name, own.value(name));
    }
    return environment;
}

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
