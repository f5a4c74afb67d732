// Running tools and agents through the user's login shell, so that they see the PATH the
// user's own terminal sees.
#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// The user's login shell: $SHELL, else /bin/sh.
QString loginShellPath();

// The environment of a tool run through the login shell, built afresh so that
// nothing else of the application's environment reaches it.
QMap<QString, QString> childEnvironment(const QString &shell);

// `variables` as a process's whole environment.
QProcessEnvironment processEnvironment(const QMap<QString, QString> &variables);

// A text as one single-quoted shell word.
QString shellQuoted(const QString &text);

// The shell text, ending in "; ", that adds the folders where agent installers put their
// programs after the user's own PATH.
QString agentPathExport();

// The arguments of the login shell that replace it with `program` and `arguments` (the
// script's $0 and $@, so nothing in them is read as shell text), with `input` as its
// standard input when given.
QStringList loginShellArguments(const QString &program, const QStringList &arguments,
                                const std::optional<QString> &input = std::nullopt);

// `output` without the lines an interactive login shell writes of its own: the complaints that it
// has no terminal to control ("bash: cannot set terminal process group (-1): ...", "bash: no job
// control in this shell", "sh: 0: can't access tty; job control turned off", where dash names itself
// by its $0, the program it runs) and its job notices
// ("[1] 13045", "[1]+  Done  npm run dev"). What the program printed stays as it was.
QString withoutShellNotices(const QString &output);
