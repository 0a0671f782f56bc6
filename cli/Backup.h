#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QTextStream;

// A Firebird backup file (made by gbak) given where a database is expected: recognised by its
// opening bytes, restored into a private temporary folder by the system's gbak, listed there like
// the database, and removed.
namespace backup {

// What the opening bytes of a file say. A gbak backup opens with its description record: the
// record type 0, then attribute, length and value triples up to a 0, among them the backup
// format version (attribute 2, a little-endian integer). A database opens with its header page,
// whose page type is 1, so the two are never confused.
struct Header {
    enum class Kind {
        NotBackup,
        Backup,
        Truncated, // a backup's description record cut short by the end of the file
    };
    Kind kind = Kind::NotBackup;
    int version = 0; // the backup format version, for Backup
};
Header ReadHeader(const QString& path);

inline bool IsBackupFile(const QString& path) {
    return ReadHeader(path).kind != Header::Kind::NotBackup;
}

// The newest backup format the gbak of Firebird 3 restores (10; Firebird 4 and 5 write 11).
inline constexpr int kNewestRestorable = 10;

// Why a backup cannot be listed, in Portuguese, for standard error.
struct Failure {
    QString reason;
};

// Shows a text from the backup (a table's name) on the terminal without control characters.
using Visible = std::function<QString(const QString&)>;

// The backup restored into a private folder ($TMPDIR, else /tmp; mode 0700, named after this
// process, so that a later run removes it should this one be killed) by `gbak -c`, once the
// folder's file system is found to have room for it. The
// folder and all in it go when this object does, and also when SIGINT, SIGTERM or SIGHUP arrive
// meanwhile: the restore is stopped, the folder removed, and the process ends by that signal
// (status 130 for SIGINT in a shell). The backup file is only read.
class RestoredBackup {
public:
    // Restores `backupPath`, showing its stage on `err` while it runs if `err` is standard error
    // and that is a terminal. Throws Failure, leaving nothing behind.
    RestoredBackup(const QString& backupPath, QTextStream& err, const Visible& visible);
    ~RestoredBackup();
    RestoredBackup(const RestoredBackup&) = delete;
    RestoredBackup& operator=(const RestoredBackup&) = delete;

    // The restored database, to connect to.
    const QString& DatabasePath() const { return database_; }

private:
    void Discard();

    int slot_ = -1;
    QString folder_;
    QString database_;
};

// The environment gbak and the Firebird engine it loads run with ("NAME=value" entries): this
// process's, with the user's own engine folders, made once a run. Throws Failure when those
// cannot be made.
const std::vector<std::string>& RestoreEnvironment();

// As many restores at once as tarvelo-listar lists databases at once.
inline constexpr int kMostRestoresAtOnce = 64;

} // namespace backup
