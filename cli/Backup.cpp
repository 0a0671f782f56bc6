#include "Backup.h"

#include "EngineRoot.h"
#include "RunFolders.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace backup {

namespace {

// The record that opens a backup, and the attributes of it read here.
constexpr unsigned char kDescriptionRecord = 0;
constexpr unsigned char kAttributeEnd = 0;
constexpr unsigned char kFormatAttribute = 2;
// Codes gbak has given this record's attributes lie far below this; beyond, the bytes are no
// backup's.
constexpr unsigned char kAttributeLimit = 32;
// Attribute, length and up to 255 bytes, for the dozen attributes there are: the record always
// fits.
constexpr std::size_t kHeaderBytes = 4096;

Header ParseHeader(const unsigned char* bytes, std::size_t size, bool wholeFile) {
    if (size < 2 || bytes[0] != kDescriptionRecord)
        return {};
    Header header;
    bool format = false;
    std::size_t at = 1;
    while (at < size) {
        const unsigned char attribute = bytes[at++];
        if (attribute == kAttributeEnd) {
            if (!format || header.version <= 0)
                return {};
            header.kind = Header::Kind::Backup;
            return header;
        }
        if (attribute >= kAttributeLimit)
            return {};
        if (at >= size)
            break;
        const std::size_t length = bytes[at++];
        if (at + length > size)
            break;
        if (attribute == kFormatAttribute) {
            if (length == 0 || length > 4)
                return {};
            unsigned value = 0;
            for (std::size_t i = length; i-- > 0;)
                value = value << 8 | bytes[at + i];
            header.version = static_cast<int>(std::min(value, 0xFFFFu));
            format = true;
        }
        at += length;
    }
    // Out of bytes: a backup's record cut short if the file ends there and the format attribute
    // (gbak's first) began it.
    if (wholeFile && (format || bytes[1] == kFormatAttribute))
        return {Header::Kind::Truncated, header.version};
    return {};
}

// --- What the signal handler needs, set before it can run -----------------------------------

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
// The columns of the progress line now on standard error, to blank it.
volatile sig_atomic_t progressColumns = 0;
constexpr int kMaxColumns = 200;

// Blocks the handled signals in this thread while it lives.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kSignals)
            sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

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

// Async-signal-safe: removes the folder's entries (gbak writes no subfolders), then the folder.
void RemoveFolderNow(const char* folder) {
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        alignas(8) char buffer[4096];
        bool removed = true;
        while (removed) {
            removed = false;
            lseek(dir, 0, SEEK_SET);
            ssize_t n;
            while ((n = getdents64(dir, buffer, sizeof buffer)) > 0) {
                for (ssize_t at = 0; at < n;) {
                    const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                    const char* name = entry->d_name;
                    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
                        unlinkat(dir, name, 0) == 0)
                        removed = true;
                    at += entry->d_reclen;
                }
            }
        }
        close(dir);
    }
    rmdir(folder);
}

void OnSignal(int signal) {
    if (const int columns = progressColumns; columns > 0) {
        char blank[kMaxColumns + 2];
        blank[0] = '\r';
        std::memset(blank + 1, ' ', static_cast<std::size_t>(columns));
        blank[columns + 1] = '\r';
        WriteAll(STDERR_FILENO, blank, static_cast<std::size_t>(columns) + 2);
    }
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

// With the signals held in this thread: a slot for `folder`, the handler installed for the first
// one.
int TakeSlot(const std::string& folder) {
    for (int i = 0; i < kMostRestoresAtOnce; ++i) {
        int expected = kFree;
        if (!restores[i].state.compare_exchange_strong(expected, kFilling))
            continue;
        std::memcpy(restores[i].folder, folder.c_str(), folder.size() + 1);
        restores[i].restorer.store(0);
        restores[i].state.store(kReady, std::memory_order_release);
        const std::lock_guard lock(handlerLock);
        if (users++ == 0) {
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
        return i;
    }
    return -1;
}

// With the signals held in this thread.
void ReleaseSlot(int slot) {
    restores[slot].state.store(kFree, std::memory_order_release);
    const std::lock_guard lock(handlerLock);
    if (--users == 0)
        for (std::size_t s = 0; s < kSignals.size(); ++s)
            if (handled[s])
                sigaction(kSignals[s], &previous[s], nullptr);
}

// --- The restore ----------------------------------------------------------------------------

const QString kServerAdvice =
    QStringLiteral("Liste o banco pelo servidor da loja (servidor[/porta]:caminho, com a senha de "
                   "Tarvelo.ini) em vez da cópia.");

QString VersionRefusal(int version) {
    const QString writer = version == 11 ? QStringLiteral("do Firebird 4 ou 5")
                                         : QStringLiteral("de um Firebird posterior ao 5");
    return QStringLiteral("Esta é uma cópia de segurança %1 (versão %2), que o gbak desta máquina "
                          "não restaura: ele restaura as versões 1 a %3, até o Firebird 3. ")
               .arg(writer)
               .arg(version)
               .arg(kNewestRestorable) +
           kServerAdvice;
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// $TMPDIR, else /tmp, as an absolute path.
QString TemporaryBase() {
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    return QFileInfo(base).absoluteFilePath();
}

// The stage of the restore, read from gbak's report line by line.
class Stage {
public:
    // True when the stage shown changes.
    bool Read(const QString& line) {
        static const QRegularExpression records(QStringLiteral("^(\\d+) records restored$"));
        QString text = line.startsWith(u"gbak:") ? line.mid(5).trimmed() : line.trimmed();
        QString stage = text_;
        if (text.startsWith(u"restoring data for table ")) {
            table_ = text.mid(25);
            stage = QStringLiteral("dados da tabela %1").arg(table_);
        } else if (const auto match = records.match(text); match.hasMatch()) {
            stage = QStringLiteral("dados da tabela %1: %2 registros")
                        .arg(table_, QLocale::system().toString(match.captured(1).toLongLong()));
        } else if (text.startsWith(u"creating indexes")) {
            stage = QStringLiteral("índices");
        } else if (text.startsWith(u"finishing")) {
            stage = QStringLiteral("conclusão");
        } else if (text.startsWith(u"restoring ")) {
            stage = QStringLiteral("definições");
        }
        if (stage == text_)
            return false;
        text_ = stage;
        return true;
    }
    const QString& Text() const { return text_; }

private:
    QString table_;
    QString text_ = QStringLiteral("início");
};

// One line on a terminal, rewritten in place and blanked at the end: plain text, no escape
// sequences.
class ProgressLine {
public:
    ProgressLine(QTextStream& err, const Visible& visible) : err_(err), visible_(visible) {
        auto* file = qobject_cast<QFile*>(err.device());
        on_ = file && file->handle() == STDERR_FILENO && isatty(STDERR_FILENO);
        if (!on_)
            return;
        winsize size{};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
            width_ = std::min<int>(size.ws_col - 1, kMaxColumns);
    }
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(const QString& stage) {
        if (!on_)
            return;
        QString text = visible_(QStringLiteral("Restaurando a cópia de segurança: ") + stage);
        text.truncate(width_);
        // Blanks over the rest of a longer line shown before.
        text.resize(std::max<qsizetype>(text.size(), progressColumns), u' ');
        err_ << '\r' << text;
        err_.flush();
        progressColumns = static_cast<sig_atomic_t>(text.size());
    }

    void Clear() {
        if (!on_ || progressColumns == 0)
            return;
        err_ << '\r' << QString(progressColumns, u' ') << '\r';
        err_.flush();
        progressColumns = 0;
    }

private:
    QTextStream& err_;
    const Visible& visible_;
    bool on_ = false;
    int width_ = 79;
};

// gbak's report lines that say the backup is damaged though gbak carried on.
bool IsDamageWarning(const QString& line) {
    return line.contains(u"do not recognize") || line.contains(u"invalid decompression length");
}

struct RestoreOutcome {
    int status = 0; // as waitpid gives it
    QStringList errors;
    QStringList damage;
};

// A descriptor closed by its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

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
    posix_spawn_file_actions_t* Actions() { return &actions_; }
    posix_spawnattr_t* Attributes() { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Runs gbak with `arguments`, reading its merged report; the process is in `slot` while it runs.
RestoreOutcome RunGbak(int slot, const std::vector<std::string>& arguments,
                       ProgressLine& progress) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw Failure{
            QStringLiteral("Não foi possível iniciar o gbak: %1.").arg(SystemError(errno))};
    Descriptor report(ends[0]), reportEnd(ends[1]);

    SpawnSettings settings;
    posix_spawn_file_actions_t* actions = settings.Actions();
    // No terminal to ask on: gbak asks for the next volume of a backup cut short.
    posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions, reportEnd.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions, reportEnd.Get(), STDERR_FILENO);
    // Nothing else of the program's (its files, its sockets) reaches the engine.
    posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
    posix_spawnattr_t* attributes = settings.Attributes();
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : kSignals)
        sigaddset(&defaults, signal);
    // Should this process vanish (SIGKILL), gbak ends at its next report line.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(attributes, &none);
    posix_spawnattr_setsigdefault(attributes, &defaults);
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : RestoreEnvironment())
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    int error;
    {
        // The handler must know gbak from the moment it exists.
        SignalsHeld held;
        error = posix_spawn(&pid, argv[0], actions, attributes, argv.data(), envp.data());
        if (error == 0)
            restores[slot].restorer.store(pid);
    }
    reportEnd.Close();
    if (error != 0) {
        throw Failure{QStringLiteral("Não foi possível executar %1, que restaura a cópia de "
                                     "segurança (pacote firebird3.0-utils): %2.")
                          .arg(QString::fromStdString(arguments[0]), SystemError(error))};
    }

    RestoreOutcome outcome;
    Stage stage;
    progress.Show(stage.Text());
    QByteArray pending;
    const auto readLine = [&](const QByteArray& bytes) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (const qsizetype at = line.indexOf(u"ERROR:"); at >= 0) {
            if (outcome.errors.size() < 10)
                outcome.errors.append(line.mid(at + 6).trimmed().left(300));
        } else if (IsDamageWarning(line)) {
            const QString text = line.startsWith(u"gbak:") ? line.mid(5) : line;
            if (outcome.damage.size() < 5 && !outcome.damage.contains(text))
                outcome.damage.append(text.left(300));
        } else if (stage.Read(line)) {
            progress.Show(stage.Text());
        }
    };
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(report.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            readLine(pending.left(end));
            pending.remove(0, end + 1);
        }
        if (pending.size() > 65536)
            pending.clear(); // no line is that long: not worth keeping
    }
    if (!pending.isEmpty())
        readLine(pending);
    report.Close();

    // Waited for without reaping, so that the handler never signals a process id reused since;
    // then reaped by whoever takes the id first, this thread or the handler.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    if (restores[slot].restorer.exchange(0) == pid) {
        while (waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
        }
    } else {
        // The handler has it, and this process is ending by its signal.
        outcome.status = info.si_code == CLD_EXITED ? info.si_status << 8 : SIGKILL;
    }
    progress.Clear();
    return outcome;
}

// Restored copies are named after the run, so that a later run finds those of runs that were
// killed.
constexpr const char* kFolderPrefix = "tarvelo-listar";

// A restored database takes about twice its backup's size (measured: 107 MB became 211 MB; a
// backup stores each record compressed and no index), plus an empty database's pages. The
// estimate is checked before anything is written, so that a full disk is said at once and not
// found by gbak half way.
constexpr qint64 kRestoreFactor = 2;
constexpr qint64 kRestoreOverhead = 16 * 1024 * 1024;

void CheckRoom(const QString& base, const QString& backupPath) {
    struct statvfs room {};
    if (statvfs(QFile::encodeName(base).constData(), &room) != 0)
        return; // the folder's own failure is said when it is made
    const qint64 available =
        static_cast<qint64>(room.f_bavail) * static_cast<qint64>(room.f_frsize);
    const qint64 needed = QFileInfo(backupPath).size() * kRestoreFactor + kRestoreOverhead;
    if (available >= needed)
        return;
    const QLocale locale = QLocale::system();
    throw Failure{
        QStringLiteral("Não há espaço para restaurar a cópia de segurança em %1: a "
                       "cópia restaurada precisa de cerca de %2 e há %3 livres. "
                       "Libere espaço ou indique em TMPDIR uma pasta com mais espaço.")
            .arg(base, locale.formattedDataSize(needed), locale.formattedDataSize(available))};
}

QString Ending(int status) {
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        return QStringLiteral("o gbak terminou pelo sinal %1%2")
            .arg(WTERMSIG(status))
            .arg(name ? QStringLiteral(" (SIG%1)").arg(QString::fromLatin1(name)) : QString());
    }
    return QStringLiteral("o gbak terminou com a saída %1").arg(WEXITSTATUS(status));
}

} // namespace

Header ReadHeader(const QString& path) {
    // Without blocking on a pipe or a device: only a regular file can be a backup.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status {};
    unsigned char bytes[kHeaderBytes];
    std::size_t size = 0;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        while (size < sizeof bytes) {
            const ssize_t n = read(fd, bytes + size, sizeof bytes - size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            size += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return ParseHeader(bytes, size, static_cast<off_t>(size) == status.st_size);
}

const std::vector<std::string>& RestoreEnvironment() {
    // The engine in gbak runs as the database worker's does: in the user's own engine folders,
    // so any user can restore, and never beside another engine on the new copy. Made once a
    // run, for every restore of it.
    struct Prepared {
        std::string refusal;
        std::vector<std::string> environment;
    };
    static const Prepared prepared = [] {
        Prepared made;
        engine_root::Folders folders;
        made.refusal = engine_root::MakeForUser(engine_root::ClientConfiguration(), folders);
        if (!made.refusal.empty())
            return made;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view variable(*entry);
            if (!variable.starts_with("FIREBIRD=") && !variable.starts_with("FIREBIRD_LOCK="))
                made.environment.emplace_back(variable);
        }
        made.environment.push_back("FIREBIRD=" + folders.root);
        made.environment.push_back("FIREBIRD_LOCK=" + folders.lock);
        return made;
    }();
    if (!prepared.refusal.empty())
        throw Failure{QString::fromStdString(prepared.refusal)};
    return prepared.environment;
}

RestoredBackup::RestoredBackup(const QString& backupPath, QTextStream& err,
                               const Visible& visible) {
    const Header header = ReadHeader(backupPath);
    if (header.kind == Header::Kind::Truncated)
        throw Failure{QStringLiteral("A cópia de segurança está incompleta: o arquivo termina "
                                     "antes do fim da sua descrição.")};
    if (header.kind != Header::Kind::Backup)
        throw Failure{QStringLiteral("O arquivo não é uma cópia de segurança do Firebird.")};
    if (header.version > kNewestRestorable)
        throw Failure{VersionRefusal(header.version)};

    const QString base = TemporaryBase();
    // The client library takes a name with ':' for server:path, and would send the restore to
    // that server.
    if (base.contains(u':'))
        throw Failure{QStringLiteral("A pasta temporária %1 (de TMPDIR) tem «:», que o Firebird "
                                     "lê como nome de servidor; indique em TMPDIR uma pasta sem "
                                     "«:».")
                          .arg(base)};
    const std::string encodedBase = QFile::encodeName(base).toStdString();
    if (encodedBase.size() + 64 >= PATH_MAX)
        throw Failure{
            QStringLiteral("A pasta temporária %1 tem um caminho longo demais.").arg(base)};
    // Copies left by runs that were killed before they could remove them.
    run_folders::RemoveStale(encodedBase, kFolderPrefix);
    CheckRoom(base, backupPath);
    {
        SignalsHeld held;
        const std::string folder = run_folders::Make(encodedBase, kFolderPrefix);
        if (folder.empty())
            throw Failure{QStringLiteral("Não foi possível criar uma pasta temporária em %1 para "
                                         "restaurar a cópia de segurança: %2.")
                              .arg(base, SystemError(errno))};
        slot_ = TakeSlot(folder);
        if (slot_ < 0) {
            rmdir(folder.c_str());
            throw Failure{QStringLiteral("Cópias de segurança demais restauradas ao mesmo tempo.")};
        }
        folder_ = QFile::decodeName(QByteArray::fromStdString(folder));
    }
    database_ = folder_ + QStringLiteral("/copia.fdb");

    try {
        // An absolute path starts with '/', so gbak never takes the backup for an option nor
        // for "stdin". -i and -n: the copy is read once, by a statement that needs neither
        // indexes nor constraints, and an old backup whose data breaks them still restores.
        // -k: no shadow files, which a backup may declare anywhere.
        const std::vector<std::string> arguments = {
            TARVELO_GBAK,
            "-c",
            "-i",
            "-n",
            "-k",
            "-verbint",
            "100000",
            QFile::encodeName(QFileInfo(backupPath).absoluteFilePath()).toStdString(),
            QFile::encodeName(database_).toStdString()};
        ProgressLine progress(err, visible);
        const RestoreOutcome outcome = RunGbak(slot_, arguments, progress);
        if (!WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0) {
            const QString said = outcome.errors.isEmpty() ? Ending(outcome.status) + u'.'
                                                          : outcome.errors.join(u'\n');
            throw Failure{
                QStringLiteral("Não foi possível restaurar a cópia de segurança: ela "
                               "pode estar danificada ou incompleta. O gbak informou:\n") +
                said};
        }
        if (!outcome.damage.isEmpty())
            throw Failure{QStringLiteral("A cópia de segurança está danificada: o gbak não "
                                         "reconheceu parte do conteúdo, e a listagem não seria "
                                         "fiel. O gbak informou:\n") +
                          outcome.damage.join(u'\n')};
    } catch (...) {
        Discard();
        throw;
    }
}

RestoredBackup::~RestoredBackup() {
    Discard();
}

void RestoredBackup::Discard() {
    if (slot_ < 0)
        return;
    SignalsHeld held;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(folder_).toStdString()),
                                ignored);
    ReleaseSlot(slot_);
    slot_ = -1;
}

} // namespace backup
