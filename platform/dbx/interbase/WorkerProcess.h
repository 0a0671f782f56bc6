#pragma once

#include <string>
#include <sys/types.h>

// The worker process the driver talks to: started with a socket pair as its descriptor 3, and
// always ended and reaped by its owner. It never outlives the program: the kernel kills it when
// the thread that started it goes.
class WorkerProcess {
public:
    WorkerProcess() = default;
    ~WorkerProcess() { Stop(0); }
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts `program` with the environment of this process; false when it cannot be.
    bool Start(const std::string& program);
    // The descriptor to talk on; -1 once stopped.
    int Channel() const { return channel_; }

    // Closes the channel, which tells the worker to end, and waits for it at most boundMs; a
    // worker still there then is killed.
    void Stop(int boundMs);
    // Ends the worker at once.
    void Kill();
    // After the worker has gone by itself: how it ended, for support staff ("sinal 11, SIGSEGV"
    // or "saída 3"). Waits for it at most boundMs, then kills it.
    std::string Ending(int boundMs);

private:
    // Waits at most boundMs for the worker to end; true once it has and is reaped.
    bool Reap(int boundMs);

    pid_t pid_ = -1;
    int channel_ = -1;
    int status_ = 0;
};
