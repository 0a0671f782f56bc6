/*
 * Turns a backup file into a restored database in a folder that lives as long as its
 * RestoredBackup. Construction runs in a fixed order: the header, the temporary base and the free
 * space are checked, the folder is made and registered with the signal handler, then gbak runs and
 * its exit status and report are judged. The slot taken by CopyFolder links the folder to the gbak
 * process, so that one signal deals with both. A failure at a later step throws, and the members
 * already built undo the earlier ones.
 */
#include "RestoredBackup.h"

#include "BackupFailure.h"
#include "BackupHeader.h"
#include "CleanupRegistry.h"
#include "GbakProcess.h"
#include "RestoreEnvironment.h"
#include "RestoreRoom.h"
#include "RunFolders.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace backup {

namespace {

// Reached only for versions above kNewestRestorable: 11 is put down to Firebird 4 or 5, and a
// greater number to a later release.
QString VersionRefusal(int version) {
    const QString writer = version == 11 ? QStringLiteral("do Firebird 4 ou 5")
                                         : QStringLiteral("de um Firebird posterior ao 5");
    return QStringLiteral("Esta é uma cópia de segurança %1 (versão %2), que o gbak desta máquina "
                          "não restaura: ele restaura as versões 1 a %3, até o Firebird 3. Liste "
                          "o banco pelo servidor da loja (servidor[/porta]:caminho, com a senha "
                          "de Tarvelo.ini) em vez da cópia.")
        .arg(writer)
        .arg(version)
        .arg(kNewestRestorable);
}

void CheckHeader(const QString& backupPath) {
    // The kind is settled before the version is looked at, so a file that is no backup is never
    // refused for its version.
    const Header header = ReadHeader(backupPath);
    if (header.kind == Header::Kind::Truncated)
        throw Failure(QStringLiteral("A cópia de segurança está incompleta: o arquivo termina "
                                     "antes do fim da sua descrição."));
    if (header.kind != Header::Kind::Backup)
        throw Failure(QStringLiteral("O arquivo não é uma cópia de segurança do Firebird."));
    if (header.version > kNewestRestorable)
        throw Failure(VersionRefusal(header.version));
}

// The base folder for the copy, once the backup and the room for it are checked.
QString CheckedBase(const QString& backupPath, const std::string& prefix) {
    // The backup is checked first, so that a wrong file is refused before anything in the
    // temporary folder is touched.
    CheckHeader(backupPath);
    const QString base = TemporaryBase();
    // The client library takes a name with ':' for server:path, and would send the restore to
    // that server.
    if (base.contains(u':'))
        throw Failure(QStringLiteral("A pasta temporária %1 (de TMPDIR) tem «:», que o Firebird "
                                     "lê como nome de servidor; indique em TMPDIR uma pasta sem "
                                     "«:».")
                          .arg(base));
    // Counted in encoded bytes, as the system counts paths. The 48 cover what is added to base and
    // prefix: with a ten-digit process id, "/", "-PID-XXXXXX" and "/copia.fdb" take 1 + 18 + 10 =
    // 29.
    const std::string encodedBase = QFile::encodeName(base).toStdString();
    if (encodedBase.size() + prefix.size() + 48 >= PATH_MAX)
        throw Failure(
            QStringLiteral("A pasta temporária %1 tem um caminho longo demais.").arg(base));
    // Stale copies go before the room is measured, so the space they held counts as free.
    run_folders::RemoveStale(encodedBase, prefix);
    CheckRoom(base, backupPath);
    return base;
}

// Words for an end without ERROR lines: a wait status of 9 gives "sinal 9 (SIGKILL)", and 256
// gives "saída 1". The name is left out when the system has none for the number.
QString Ending(int status) {
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        return QStringLiteral("o gbak terminou pelo sinal %1%2")
            .arg(WTERMSIG(status))
            .arg(name ? QStringLiteral(" (SIG%1)").arg(QString::fromLatin1(name)) : QString());
    }
    return QStringLiteral("o gbak terminou com a saída %1").arg(WEXITSTATUS(status));
}

// Throws Failure when gbak failed, or carried on over a damaged backup.
void Judge(int status, const GbakReport& report) {
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const QString said =
            report.Errors().isEmpty() ? Ending(status) + u'.' : report.Errors().join(u'\n');
        throw Failure(QStringLiteral("Não foi possível restaurar a cópia de segurança: ela "
                                     "pode estar danificada ou incompleta. O gbak informou:\n") +
                      said);
    }
    // Reached with exit status 0 too: gbak can finish normally after skipping what it did not
    // recognize.
    if (!report.Damage().isEmpty())
        throw Failure(QStringLiteral("A cópia de segurança está danificada: o gbak não "
                                     "reconheceu parte do conteúdo, e a listagem não seria "
                                     "fiel. O gbak informou:\n") +
                      report.Damage().join(u'\n'));
}

} // namespace

CopyFolder::CopyFolder(const QString& base, const std::string& prefix) {
    // Held from before the folder exists until it is registered; a signal taken by this thread in
    // between would end the process and leave the folder behind.
    SignalsHeld held;
    const std::string folder = run_folders::Make(QFile::encodeName(base).toStdString(), prefix);
    if (folder.empty())
        throw Failure(QStringLiteral("Não foi possível criar uma pasta temporária em %1 para "
                                     "restaurar a cópia de segurança: %2.")
                          .arg(base, QString::fromLocal8Bit(std::strerror(errno))));
    slot_ = cleanup::Register(folder);
    if (slot_ < 0) {
        // The destructor does not run for a constructor that throws, so the folder, still empty,
        // is removed here.
        rmdir(folder.c_str());
        throw Failure(QStringLiteral("Cópias de segurança demais restauradas ao mesmo tempo."));
    }
    path_ = QFile::decodeName(QByteArray::fromStdString(folder));
}

CopyFolder::~CopyFolder() {
    SignalsHeld held;
    // Takes the error instead of letting remove_all throw it out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path_).toStdString()),
                                ignored);
    // Released last, so the folder stays known to the handler until its removal has been tried.
    cleanup::Release(slot_);
}

// folder_ is declared before database_, whose path is built from it. When Restore throws, folder_
// is already complete, and its destructor removes the partial copy.
RestoredBackup::RestoredBackup(const QString& backupPath, const std::string& folderPrefix,
                               const Progress& progress)
    : folder_(CheckedBase(backupPath, folderPrefix), folderPrefix),
      database_(folder_.Path() + QStringLiteral("/copia.fdb")) {
    Restore(backupPath, progress);
}

void RestoredBackup::Restore(const QString& backupPath, const Progress& progress) {
    // An absolute path starts with '/', so gbak never takes the backup for an option nor for
    // "stdin". -i and -n: the copy is read once, by a statement that needs neither indexes nor
    // constraints, and an old backup whose data breaks them still restores. -k: no shadow
    // files, which a backup may declare anywhere.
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
    // Local to this function, so on every way out gbak is ended before folder_ can remove the
    // files it writes and free the slot it uses.
    GbakProcess gbak(folder_.Slot(), arguments, RestoreEnvironment());
    GbakReport report;
    if (!ReadReport(gbak.Report(), report, progress)) {
        gbak.Stop();
        throw Cancelled();
    }
    // Wait comes after ReadReport has met the end of the report; closing the pipe sooner would end
    // gbak by SIGPIPE at its next line.
    Judge(gbak.Wait(), report);
}

void RemoveStaleCopies(const std::string& folderPrefix) {
    // Looks only under the present TMPDIR; copies left under another one are not found.
    run_folders::RemoveStale(QFile::encodeName(TemporaryBase()).toStdString(), folderPrefix);
}

} // namespace backup
