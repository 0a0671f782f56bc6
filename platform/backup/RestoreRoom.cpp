#include "RestoreRoom.h"

#include "BackupFailure.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <sys/statvfs.h>

namespace backup {

namespace {

// A restored database takes about twice its backup's size (measured: 107 MB became 211 MB; a
// backup stores each record compressed and no index), plus an empty database's pages.
constexpr qint64 kRestoreFactor = 2;
constexpr qint64 kRestoreOverhead = 16 * 1024 * 1024;

} // namespace

QString TemporaryBase() {
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    return QFileInfo(base).absoluteFilePath();
}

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
    throw Failure(
        QStringLiteral("Não há espaço para restaurar a cópia de segurança em %1: a "
                       "cópia restaurada precisa de cerca de %2 e há %3 livres. "
                       "Libere espaço ou indique em TMPDIR uma pasta com mais espaço.")
            .arg(base, locale.formattedDataSize(needed), locale.formattedDataSize(available)));
}

} // namespace backup
