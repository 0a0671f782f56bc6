#include "WorkerProgress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A /proc entry is short; empty when it cannot be read (the process is gone).
std::string ReadEntry(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[1024];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// The fields of a stat line after the command name, which may hold blanks and parentheses.
const char* AfterName(const std::string& stat) {
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 > stat.size() ? nullptr
                                                                 : stat.c_str() + close + 2;
}

// R running or runnable, D uninterruptible sleep (the disk).
bool Busy(char state) {
    return state == 'R' || state == 'D';
}

std::uint64_t Field(const char* text, const char* name) {
    const char* at = std::strstr(text, name);
    return at ? std::strtoull(at + std::strlen(name), nullptr, 10) : 0;
}

// Under valgrind the worker runs tens of times slower, and burns as much more CPU.
int SpinFactor() {
#if __has_include(<valgrind/valgrind.h>)
    if (RUNNING_ON_VALGRIND)
        return 50;
#endif
    return 1;
}

} // namespace

WorkerActivity SampleActivity(pid_t pid) {
    WorkerActivity activity;
    const std::string root = "/proc/" + std::to_string(pid);
    // The process's stat line: the main thread's state, and the whole process's CPU time.
    const std::string stat = ReadEntry(root + "/stat");
    const char* fields = AfterName(stat);
    if (!fields)
        return activity;
    activity.seen = true;
    activity.busy = Busy(*fields);
    // State is field 3, utime and stime fields 14 and 15.
    unsigned long long user = 0, system = 0;
    if (std::sscanf(fields, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &system) == 2)
        activity.cpuTicks = user + system;
    // The main thread's time on a CPU and waiting in a run queue, in nanoseconds. The queue time
    // is added only once the thread gets its CPU: until then its state says it waits.
    unsigned long long run = 0, queued = 0;
    if (std::sscanf(ReadEntry(root + "/task/" + std::to_string(pid) + "/schedstat").c_str(),
                    "%llu %llu", &run, &queued) == 2)
        activity.scheduledNs = run + queued;

    // Readable by the worker's owner; missing only where the kernel keeps no I/O accounting.
    const std::string io = ReadEntry(root + "/io");
    const char* const names[] = {
        "rchar: ", "wchar: ", "syscr: ", "syscw: ", "read_bytes: ", "write_bytes: "};
    for (std::size_t i = 0; i < activity.io.size(); ++i)
        activity.io[i] = Field(io.c_str(), names[i]);
    return activity;
}

HangWatch::HangWatch(pid_t pid)
    : pid_(pid), last_(SampleActivity(pid)), cpuAtStart_(last_.cpuTicks), lastLook_(Clock::now()) {}

bool HangWatch::Patient() {
    const WorkerActivity now = SampleActivity(pid_);
    const Clock::time_point at = Clock::now();
    // Only the time this watcher itself saw go by counts: a watcher that waited long for a CPU
    // (or was stopped with its program) has not seen the worker idle all that while.
    const auto seen = std::min<Clock::duration>(at - lastLook_, std::chrono::seconds(1));
    lastLook_ = at;
    if (!now.seen)
        return true; // gone: the channel says so
    const bool progress = now.busy || now.scheduledNs != last_.scheduledNs || now.io != last_.io;
    last_ = now;
    still_ = progress ? Clock::duration{} : still_ + seen;
    if (still_ >= kStillBound)
        return false;
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const auto spinTicks =
        static_cast<std::uint64_t>(kSpinBound.count() * SpinFactor() * ticksPerSecond);
    return now.cpuTicks - cpuAtStart_ < spinTicks;
}
