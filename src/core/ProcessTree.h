#pragma once

#include <chrono>
#include <sys/types.h>

class CancellationToken;
class QProcess;

// Sends `signal` to `pid` and to every process descending from it, found through /proc. Used
// to stop a child together with whatever it started (a shell and its programs), which a plain
// kill() of the child would leave running.
void killProcessTree(pid_t pid, int signal);

// Stops `process` and its descendants once `token` is cancelled: SIGTERM first, then SIGKILL
// when the process is still running after `grace`.
void stopProcessTreeOnCancel(QProcess *process, const CancellationToken &token,
                             std::chrono::milliseconds grace = std::chrono::seconds(5));
