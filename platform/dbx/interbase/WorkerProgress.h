#pragma once

// Tells a worker whose engine is stuck from one on a slow or busy machine. Wall time cannot: on a
// loaded core a healthy attach waits for a CPU far longer than it runs. The engine's known hangs
// are blocked (asleep on a futex, no CPU, no reads); a healthy engine is always running, waiting
// for a CPU, or reading or writing. So a worker is judged stuck only after it has spent
// kStillBound of the watcher's own time in none of these, or has burnt kSpinBound of CPU in one
// step (an engine that loops).
//
// The engine serves each request on the worker's main thread, so that thread's scheduling is
// what counts, with the whole process's I/O: the engine's background threads wake every few
// seconds by themselves (measured: some 40 µs every ten seconds), stuck engine or not.

#include <array>
#include <chrono>
#include <cstdint>
#include <sys/types.h>

// What the kernel counts of a process's work, from /proc.
struct WorkerActivity {
    bool seen = false;                 // the process's entries could be read
    bool busy = false;                 // the main thread on a CPU, waiting for one, or for a disk
    std::uint64_t scheduledNs = 0;     // the main thread's time on a CPU and in a run queue
    std::array<std::uint64_t, 6> io{}; // rchar wchar syscr syscw read_bytes write_bytes
    std::uint64_t cpuTicks = 0;        // user and system time, the ended threads' included
};

WorkerActivity SampleActivity(pid_t pid);

class HangWatch {
public:
    static constexpr std::chrono::seconds kStillBound{15};
    static constexpr std::chrono::seconds kSpinBound{300};

    // Starts watching one step of the worker's work.
    explicit HangWatch(pid_t pid);

    // Asked after each slice of silence: false once the worker is judged stuck.
    bool Patient();

private:
    pid_t pid_;
    WorkerActivity last_;
    std::uint64_t cpuAtStart_;
    std::chrono::steady_clock::time_point lastLook_;
    std::chrono::steady_clock::duration still_{};
};
