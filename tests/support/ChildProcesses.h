#pragma once

#include <QList>
#include <sys/types.h>

// The processes `parent` started that are still its children, from the kernel's list for each
// of its threads.
QList<pid_t> ChildProcesses(pid_t parent);

// Running, neither gone nor a zombie waiting for whoever adopted it.
bool Alive(pid_t pid);

// Stops a process and lets it go on when the test ends, however it ends, so a frozen server is
// never left.
class Frozen {
public:
    explicit Frozen(pid_t pid);
    ~Frozen();
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;

private:
    pid_t pid_;
};
