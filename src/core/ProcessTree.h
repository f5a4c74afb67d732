#pragma once

#include <QByteArrayView>

#include <optional>
#include <vector>

#include <sys/types.h>

class QProcess;

// One process as /proc/<pid>/stat tells it ("pid (comm) state ppid pgrp session ...").
struct ProcessStat
{
    pid_t pid = 0;
    char state = 0; // 'Z' for a zombie
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;

    bool operator==(const ProcessStat &) const = default;
};

// Reads one stat line; none when it is cut short.
std::optional<ProcessStat> parseProcessStat(pid_t pid, QByteArrayView line);
// Every process that could be read; one that ended meanwhile is left out.
std::vector<ProcessStat> readProcessStats();

// Sends `signal` to `pid` and to every process descending from it, found through /proc. Used
// to stop a child together with whatever it started (a shell and its programs), which a plain
// kill() of the child would leave running.
void killProcessTree(pid_t pid, int signal);

// Kills the process group that `leader` leads and every process descending from it: the group reaches
// children that left the tree (a daemonising helper), the tree walk those that moved to groups of
// their own (a shell with job control). All are stopped first, so none starts new ones meanwhile.
void killGroupAndTree(pid_t leader);

// Lets a killed child be reaped from the event loop instead of waited for by its owner, which is
// going away. The application holds it until then, and its end waits for any not yet reaped.
void reapWhenFinished(QProcess *process);
