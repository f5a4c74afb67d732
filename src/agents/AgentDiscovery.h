// Finding which agent programs are installed, and where, by asking the user's own login
// shell, so that the search sees the PATH the user's terminal sees.
#pragma once

#include "agents/AgentKind.h"
#include "agents/RemoteAgent.h"
#include "core/Async.h"
#include "process/ProcessRunner.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>

// Absolute program paths by kind; a kind that was not found has no entry.
using AgentPaths = QMap<AgentKind, QString>;

inline constexpr std::chrono::seconds localDiscoveryTimeLimit{10};
inline constexpr std::chrono::seconds remoteDiscoveryTimeLimit{20};

// One line of shell text that prints a marked line per agent found, then an end marker.
QString agentDiscoveryScript();

// Reads the marked lines and skips everything else the shell's start-up files printed.
std::expected<AgentPaths, AgentServerError> parseDiscoveryOutput(QStringView output);

// Searches this machine through `shell` and keeps only programs that are executable here.
QCoro::Task<std::expected<AgentPaths, AgentServerError>> discoverLocalAgents(QString shell,
                                                                            CancellationToken cancellation = {});

// Runs the same search on `agent`'s host, in the remote user's own shell. The paths are
// the remote machine's and are not checked here. `ssh` is the client program to run.
QCoro::Task<std::expected<AgentPaths, AgentServerError>> discoverRemoteAgents(
    RemoteAgent agent, CancellationToken cancellation = {}, QString ssh = QStringLiteral("/usr/bin/ssh"));
