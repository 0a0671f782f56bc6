/*
 * Creates, checks and clears private folders for one user. One path opens a folder of fixed name
 * and accepts it only after checking owner and mode. The other makes a randomly named folder
 * carrying its maker's process id, which a later run parses back out of the name to delete folders
 * whose process is gone. Maker and parser share that name layout, so they must change together.
 */
#include "RunFolders.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace run_folders {

namespace {

constexpr std::size_t kRandomPart = 6; // mkdtemp's XXXXXX

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAlnum(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct DirClose {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};

} // namespace

bool OwnAndClosed(const struct stat& info) {
    // Mode 0700 passes; 0750 leaves 050 under the mask and fails.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

int OwnFolder(int parent, const std::string& name, std::string& why) {
    // An existing name is no error yet: the open and the checks below decide whether it will do.
    if (mkdirat(parent < 0 ? AT_FDCWD : parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::string("mkdir: ") + std::strerror(errno);
        return -1;
    }
    const int folder = openat(parent < 0 ? AT_FDCWD : parent, name.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        why = errno == ELOOP || errno == ENOTDIR ? "não é uma pasta"
                                                 : std::string("open: ") + std::strerror(errno);
        return -1;
    }
    // Judged on the open descriptor, so swapping the name after openat cannot change what was
    // checked.
    struct stat info {};
    if (fstat(folder, &info) != 0 || !OwnAndClosed(info)) {
        close(folder);
        why = "pertence a outro usuário ou está aberta a outros";
        return -1;
    }
    return folder;
}

std::string Make(const std::string& parent, const std::string& prefix) {
    std::string name = parent + '/' + prefix + '-' + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so name then holds the final path.
    if (!mkdtemp(name.data()))
        return {};
    return name;
}

// With prefix "p", "p-812-a1B2c3" is cut down to "812" and gives 812. The 3 in the length check
// stands for two dashes and at least one digit.
pid_t RunOf(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() < prefix.size() + 3 + kRandomPart)
        return 0;
    name.remove_prefix(prefix.size());
    if (name[0] != '-')
        return 0;
    name.remove_prefix(1);
    const std::string_view random = name.substr(name.size() - kRandomPart);
    name.remove_suffix(kRandomPart);
    if (name.size() < 2 || name.back() != '-')
        return 0;
    name.remove_suffix(1);
    for (const char c : random)
        if (!IsAlnum(c))
            return 0;
    long long pid = 0;
    for (const char c : name) {
        // Refusing a leading zero also rules out process id 0, which kill would take for the
        // caller's own group.
        if (!IsDigit(c) || (pid == 0 && c == '0'))
            return 0;
        pid = pid * 10 + (c - '0');
        if (pid > 0x3FFFFFFF) // above any process id the kernel gives
            return 0;
    }
    return static_cast<pid_t>(pid);
}

void RemoveStale(const std::string& parent, const std::string& prefix) {
    const std::unique_ptr<DIR, DirClose> dir(opendir(parent.c_str()));
    if (!dir)
        return;
    const int parentFd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        const pid_t pid = RunOf(entry->d_name, prefix);
        // Signal 0 only probes. EPERM means the process exists under another user, so only ESRCH
        // counts as gone.
        if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat info {};
        if (fstatat(parentFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
            continue;
        // Only this user can change what is inside a folder of theirs in a sticky folder, and
        // remove_all removes links without following them.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(parent) / entry->d_name, ignored);
    }
}

} // namespace run_folders
