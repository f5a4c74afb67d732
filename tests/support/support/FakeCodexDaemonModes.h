// The fake `codex` program's modes that join a running daemon; FakeCodexDaemonModes.cpp describes
// their scenario.
#pragma once

#include <QStringList>

int runFakeCodexProxy(const QStringList &arguments);
int runFakeCodexDaemonVersion(const QStringList &arguments);
