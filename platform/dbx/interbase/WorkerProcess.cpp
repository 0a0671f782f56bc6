#include "WorkerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "WorkerProtocol.h"

bool WorkerProcess::Start(const std::string& program) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const pid_t parent = getpid();
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        if (dup2(ends[1], worker::kChannelDescriptor) < 0)
            _exit(127);
        // Nothing else of the program's (its files, its sockets) reaches the engine.
        close_range(worker::kChannelDescriptor + 1, ~0U, 0);
        execv(program.c_str(), argv);
        _exit(127);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return false;
    }
    pid_ = pid;
    channel_ = ends[0];
    return true;
}

void WorkerProcess::Stop(int boundMs) {
    if (channel_ >= 0)
        close(channel_);
    channel_ = -1;
    if (pid_ > 0 && !Reap(boundMs))
        Kill();
}

void WorkerProcess::Kill() {
    if (channel_ >= 0)
        close(channel_);
    channel_ = -1;
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::string WorkerProcess::Ending(int boundMs) {
    if (pid_ > 0 && !Reap(boundMs))
        Kill();
    if (WIFSIGNALED(status_)) {
        const int signal = WTERMSIG(status_);
        const char* name = sigabbrev_np(signal);
        return "sinal " + std::to_string(signal) + (name ? std::string(", SIG") + name : "");
    }
    return "saída " + std::to_string(WEXITSTATUS(status_));
}

bool WorkerProcess::Reap(int boundMs) {
    // A process descriptor becomes readable when the worker ends: no time lost. Where there is
    // none (older kernels, valgrind), short naps.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (process >= 0) {
        pollfd entry{process, POLLIN, 0};
        while (poll(&entry, 1, boundMs) < 0 && errno == EINTR) {
        }
        close(process);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        const pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            pid_ = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
