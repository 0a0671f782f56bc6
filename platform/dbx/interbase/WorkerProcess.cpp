#include "WorkerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "WorkerProgress.h"
#include "WorkerProtocol.h"

bool WorkerProcess::Start(const std::string& program) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    // With standard input, output or error closed, the pair takes their numbers: the program's
    // own output must never reach the worker, so this end moves above them.
    if (ends[0] <= STDERR_FILENO) {
        const int above = fcntl(ends[0], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(ends[0]);
        if (above < 0) {
            close(ends[1]);
            return false;
        }
        ends[0] = above;
    }
    const pid_t parent = getpid();
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // dup2 onto itself would keep close-on-exec: then only the flag is cleared.
        constexpr int kChannel = worker::kChannelDescriptor;
        if (ends[1] == kChannel ? fcntl(kChannel, F_SETFD, 0) < 0 : dup2(ends[1], kChannel) < 0)
            _exit(127);
        // Standard input, output and error are open in the worker, so that no file the engine
        // opens takes their numbers; one that is closed, or was the pair's, reads /dev/null.
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC))
                continue;
            const int null = open("/dev/null", O_RDWR);
            if (null < 0 || (null != fd && dup2(null, fd) < 0))
                _exit(127);
            if (null != fd && null != kChannel)
                close(null);
        }
        // Nothing else of the program's (its files, its sockets) reaches the engine.
        close_range(kChannel + 1, ~0U, 0);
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

void WorkerProcess::Adopt(WorkerProcess& other) {
    Kill();
    pid_ = std::exchange(other.pid_, -1);
    channel_ = std::exchange(other.channel_, -1);
    status_ = other.status_;
}

void WorkerProcess::Stop() {
    if (channel_ >= 0)
        close(channel_);
    channel_ = -1;
    if (pid_ > 0 && !Reap())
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

std::string WorkerProcess::Ending() {
    if (pid_ > 0 && !Reap())
        Kill();
    if (WIFSIGNALED(status_)) {
        const int signal = WTERMSIG(status_);
        const char* name = sigabbrev_np(signal);
        return "sinal " + std::to_string(signal) + (name ? std::string(", SIG") + name : "");
    }
    return "saída " + std::to_string(WEXITSTATUS(status_));
}

bool WorkerProcess::Reap() {
    // A process descriptor becomes readable when the worker ends: no time lost. Where there is
    // none (older kernels, valgrind), short naps.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    HangWatch watch(pid_);
    auto lastLook = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            if (process >= 0)
                close(process);
            pid_ = -1;
            return true;
        }
        if (process >= 0) {
            pollfd entry{process, POLLIN, 0};
            poll(&entry, 1, worker::kSilenceSliceMs);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook < std::chrono::milliseconds(worker::kSilenceSliceMs))
            continue;
        lastLook = now;
        if (!watch.Patient()) {
            if (process >= 0)
                close(process);
            return false;
        }
    }
}
