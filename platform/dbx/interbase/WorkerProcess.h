#pragma once

#include <string>
#include <sys/types.h>

// The worker process the driver talks to: started with a socket pair as its descriptor 3, and
// always ended and reaped by its owner. It never outlives the program: the kernel kills it when
// the thread that started it goes.
class WorkerProcess {
public:
    WorkerProcess() = default;
    ~WorkerProcess() { Kill(); }
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts `program` with the environment of this process; false when it cannot be.
    bool Start(const std::string& program);
    // Takes over the worker `other` started; `other` is left with none.
    void Adopt(WorkerProcess& other);
    // The descriptor to talk on; -1 once stopped.
    int Channel() const { return channel_; }
    // The worker's process id; -1 once reaped.
    pid_t Pid() const { return pid_; }

    // Closes the channel, which tells the worker to end, and waits for it as long as it makes
    // progress (see HangWatch); a worker stuck then is killed.
    void Stop();
    // Ends the worker at once.
    void Kill();
    // After the worker has gone by itself: how it ended, for support staff ("sinal 11, SIGSEGV"
    // or "saída 3"). Waits for it as Stop does, then kills it.
    std::string Ending();

private:
    // Waits for the worker to end while it makes progress; true once it has and is reaped.
    bool Reap();

    pid_t pid_ = -1;
    int channel_ = -1;
    int status_ = 0;
};
