#include "GbakProcess.h"

#include "BackupFailure.h"
#include "CleanupRegistry.h"

#include <QString>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace backup {

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// gbak's descriptors and signals, for posix_spawn.
class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // No terminal to ask on (gbak asks for the next volume of a backup cut short); the report
    // on both output streams; nothing else of the program's (its files, its sockets) reaches
    // the engine. gbak starts in /, since the engine takes a file in its working folder named
    // like a library it loads (ICU) for that library; its paths are absolute.
    void Redirect(int report) {
        posix_spawn_file_actions_addchdir_np(&actions_, "/");
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, report, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, report, STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }

    // The handled signals at their defaults and none blocked; should the program vanish
    // (SIGKILL), gbak ends at its next report line (SIGPIPE).
    void DefaultSignals() {
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The strings as the null-ended array exec takes; they must outlive it.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& text : strings)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

void Descriptor::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

GbakProcess::GbakProcess(int slot, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment)
    : slot_(slot) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw Failure(
            QStringLiteral("Não foi possível iniciar o gbak: %1.").arg(SystemError(errno)));
    Descriptor report(ends[0]), reportEnd(ends[1]);
    SpawnSettings settings;
    settings.Redirect(reportEnd.Get());
    settings.DefaultSignals();
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    int error;
    {
        // The handler must know gbak from the moment it exists.
        SignalsHeld held;
        error = posix_spawn(&pid_, argv[0], settings.Actions(), settings.Attributes(), argv.data(),
                            envp.data());
        if (error == 0)
            cleanup::SetRestorer(slot_, pid_);
    }
    if (error != 0)
        throw Failure(QStringLiteral("Não foi possível executar %1, que restaura a cópia de "
                                     "segurança (pacote firebird3.0-utils): %2.")
                          .arg(QString::fromStdString(arguments[0]), SystemError(error)));
    report_.Reset(report.Release());
}

GbakProcess::~GbakProcess() {
    Stop();
}

int GbakProcess::Wait() {
    report_.Close();
    // Waited for without reaping, so that the handler never signals a process id reused since;
    // then reaped by whoever takes the id first, this thread or the handler.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    ended_ = true;
    int status = 0;
    if (cleanup::TakeRestorer(slot_) == pid_) {
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
    // The handler has it, and this process is ending by its signal.
    return info.si_code == CLD_EXITED ? info.si_status << 8 : SIGKILL;
}

void GbakProcess::Stop() {
    report_.Close();
    if (ended_ || pid_ <= 0)
        return;
    ended_ = true;
    if (cleanup::TakeRestorer(slot_) != pid_)
        return; // the handler has it
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace backup
