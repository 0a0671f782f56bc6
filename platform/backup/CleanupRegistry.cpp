#include "CleanupRegistry.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace backup {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// Threads take and give back slots while the handler may read them on any thread: a slot's
// state and gbak's process id are lock-free atomics, and its folder is written before the slot
// is marked ready.
enum SlotState : int { kFree, kFilling, kReady };
struct Slot {
    std::atomic<int> state;
    std::atomic<pid_t> restorer; // gbak's process id while it runs; taken by whoever reaps it
    char folder[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);
Slot restores[kMostRestoresAtOnce];
// Installing and restoring the handler, by the first and last restore of the process.
std::mutex handlerLock;
int users = 0;
std::array<struct sigaction, kSignals.size()> previous{};
std::array<bool, kSignals.size()> handled{};
volatile sig_atomic_t shownColumns = 0;

void WriteAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe: one pass over the folder's entries; true when one was removed.
bool RemoveEntries(int dir) {
    alignas(8) char buffer[4096];
    bool removed = false;
    lseek(dir, 0, SEEK_SET);
    ssize_t n;
    while ((n = getdents64(dir, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            const char* name = entry->d_name;
            const bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
            removed = (!dots && unlinkat(dir, name, 0) == 0) || removed;
            at += entry->d_reclen;
        }
    }
    return removed;
}

// Async-signal-safe: removes the folder's entries (gbak writes no subfolders), then the folder.
void RemoveFolderNow(const char* folder) {
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        while (RemoveEntries(dir)) {
        }
        close(dir);
    }
    rmdir(folder);
}

void BlankShownLine() {
    const int columns = shownColumns;
    if (columns <= 0 || columns > cleanup::kMaxColumns)
        return;
    char blank[cleanup::kMaxColumns + 2];
    blank[0] = '\r';
    std::memset(blank + 1, ' ', static_cast<std::size_t>(columns));
    blank[columns + 1] = '\r';
    WriteAll(STDERR_FILENO, blank, static_cast<std::size_t>(columns) + 2);
}

void OnSignal(int signal) {
    BlankShownLine();
    for (Slot& slot : restores) {
        if (slot.state.load(std::memory_order_acquire) != kReady)
            continue;
        if (const pid_t restorer = slot.restorer.exchange(0); restorer > 0) {
            kill(restorer, SIGKILL);
            while (waitpid(restorer, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        RemoveFolderNow(slot.folder);
    }
    // End as an interrupted command does, by the signal itself: it stays pending until this
    // handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void InstallHandler() {
    for (std::size_t s = 0; s < kSignals.size(); ++s) {
        sigaction(kSignals[s], nullptr, &previous[s]);
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        handled[s] = previous[s].sa_handler != SIG_IGN;
        if (!handled[s])
            continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (const int other : kSignals)
            sigaddset(&action.sa_mask, other);
        sigaction(kSignals[s], &action, nullptr);
    }
}

} // namespace

SignalsHeld::SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals)
        sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &before_);
}

SignalsHeld::~SignalsHeld() {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

namespace cleanup {

int Register(const std::string& folder) {
    if (folder.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kMostRestoresAtOnce; ++i) {
        int expected = kFree;
        if (!restores[i].state.compare_exchange_strong(expected, kFilling))
            continue;
        std::memcpy(restores[i].folder, folder.c_str(), folder.size() + 1);
        restores[i].restorer.store(0);
        restores[i].state.store(kReady, std::memory_order_release);
        const std::lock_guard lock(handlerLock);
        if (users++ == 0)
            InstallHandler();
        return i;
    }
    return -1;
}

void Release(int slot) {
    restores[slot].state.store(kFree, std::memory_order_release);
    const std::lock_guard lock(handlerLock);
    if (--users == 0)
        for (std::size_t s = 0; s < kSignals.size(); ++s)
            if (handled[s])
                sigaction(kSignals[s], &previous[s], nullptr);
}

void SetRestorer(int slot, pid_t pid) {
    restores[slot].restorer.store(pid);
}

pid_t TakeRestorer(int slot) {
    return restores[slot].restorer.exchange(0);
}

void SetShownColumns(int columns) {
    shownColumns = static_cast<sig_atomic_t>(columns);
}

int ShownColumns() {
    return shownColumns;
}

} // namespace cleanup

} // namespace backup
