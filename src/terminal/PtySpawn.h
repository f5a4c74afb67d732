#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>

// Starts `path` on a new pseudo-terminal whose slave becomes the child's controlling terminal.
// The caller builds every string and array before the call: between vfork and execve the child
// makes system calls only, on the parent's memory, while the calling thread waits.
// Returns the child's pid and writes the master descriptor (close-on-exec) to master_out,
// or returns -1 with errno set by the call that failed.
pid_t pty_spawn(const char *path, char *const argv[], char *const envp[], const char *directory,
                struct winsize size, int *master_out);

// ioctl(TIOCSWINSZ); returns its result unchanged.
int pty_set_window_size(int descriptor, struct winsize size);
