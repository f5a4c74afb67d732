#pragma once

#include <QMap>
#include <QString>

// The user's login shell: $SHELL, else /bin/sh.
QString loginShellPath();

// The environment of a tool run through the login shell, built afresh so that
// nothing else of the application's environment reaches it.
QMap<QString, QString> childEnvironment(const QString &shell);

// A text as one single-quoted shell word.
QString shellQuoted(const QString &text);
