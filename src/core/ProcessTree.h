#pragma once

#include <sys/types.h>

// Sends `signal` to `pid` and to every process descending from it, found through /proc. Used
// to stop a child together with whatever it started (a shell and its programs), which a plain
// kill() of the child would leave running.
void killProcessTree(pid_t pid, int signal);
