// Children that end with the application, however it ends: quit, crash or SIGKILL.
#pragma once

#include <sys/types.h>

// Called in the child between fork and exec, so only async-signal-safe calls: asks the kernel to
// send the child SIGTERM when the thread that forked it ends. Children are started from the main
// thread, whose end is the application's. `parent` is the application's process id, read before
// the fork: a child whose parent ended before the request took hold ends at once.
//
// SIGTERM rather than SIGKILL, as a stop by the application begins: git removes its lock files,
// and an agent's launcher (Codex's, through npm) passes the signal on to the program it started.
// The request survives exec, but not a set-user-ID program (pkexec) nor the child's own forks;
// those that stay in the child's group are ended by the group's kill on every other end.
void endWithParent(pid_t parent);
