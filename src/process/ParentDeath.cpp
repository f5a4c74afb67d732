/*
 * Ties a forked child's life to its parent's.
 */
#include "process/ParentDeath.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

void endWithParent(pid_t parent)
{
    // Parent checked after the request, so its end cannot slip between.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
        ::_exit(127);
}
