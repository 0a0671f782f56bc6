#pragma once

#include "GbakReport.h"

#include <QString>
#include <string>

namespace backup {

// A folder of the run's own for a restored copy: TemporaryBase()/PREFIX-PID-XXXXXX, mode 0700,
// known to the signal handler, removed with all in it when this object goes.
class CopyFolder {
public:
    // Throws Failure when it cannot be made.
    CopyFolder(const QString& base, const std::string& prefix);
    ~CopyFolder();
    CopyFolder(const CopyFolder&) = delete;
    CopyFolder& operator=(const CopyFolder&) = delete;

    int Slot() const { return slot_; }
    const QString& Path() const { return path_; }

private:
    int slot_ = -1;
    QString path_;
};

// The backup restored by `gbak -c` into a folder of its own, once that folder's file system is
// found to have room for it. The folder and all in it go when this object does, and also when
// SIGINT, SIGTERM or SIGHUP arrive meanwhile: the restore is stopped, the folder removed, and the
// process ends by that signal. The backup file is only read.
class RestoredBackup {
public:
    // Restores `backupPath` into a folder named after `folderPrefix` and this process, removing
    // first those of that name whose process is gone. `progress`, when given, follows the
    // restore and may stop it. Throws Failure (Cancelled when stopped), leaving nothing behind.
    RestoredBackup(const QString& backupPath, const std::string& folderPrefix,
                   const Progress& progress = {});
    RestoredBackup(const RestoredBackup&) = delete;
    RestoredBackup& operator=(const RestoredBackup&) = delete;

    // The restored database, to connect to.
    const QString& DatabasePath() const { return database_; }
    // The folder that holds it.
    const QString& Folder() const { return folder_.Path(); }

private:
    void Restore(const QString& backupPath, const Progress& progress);

    CopyFolder folder_;
    QString database_;
};

// Removes the folders TemporaryBase()/PREFIX-PID-XXXXXX of this user whose process is gone: the
// copies of runs that were killed before they could remove them.
void RemoveStaleCopies(const std::string& folderPrefix);

} // namespace backup
