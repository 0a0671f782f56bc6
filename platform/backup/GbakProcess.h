#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace backup {

// A descriptor closed by its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Close();
    // Gives the descriptor up to the caller.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }

private:
    int fd_;
};

// A running gbak, known to the signal handler's slot from the moment it exists. Its standard
// output and error come merged through Report(), its input is /dev/null. Whoever owns it ends
// it: waited for, or stopped when the owner goes first.
class GbakProcess {
public:
    // Starts arguments[0] (a full path) with `environment` ("NAME=value" entries). Throws
    // Failure when it cannot.
    GbakProcess(int slot, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment);
    ~GbakProcess();
    GbakProcess(const GbakProcess&) = delete;
    GbakProcess& operator=(const GbakProcess&) = delete;

    int Report() const { return report_.Get(); }
    // Once the report has ended: waits for the end and gives the status as waitpid does.
    int Wait();
    // Kills and reaps it, if still this owner's.
    void Stop();

private:
    int slot_;
    pid_t pid_ = -1;
    bool ended_ = false;
    Descriptor report_;
};

} // namespace backup
