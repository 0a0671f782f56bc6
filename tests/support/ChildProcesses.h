#pragma once

#include <QList>
#include <sys/types.h>

// The processes `parent` started that are still its children, from the kernel's list for each
// of its threads.
QList<pid_t> ChildProcesses(pid_t parent);
