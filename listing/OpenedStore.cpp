/*
 * Chooses by the file's opening bytes between the given name and a restored copy.
 */
#include "OpenedStore.h"

#include "BackupHeader.h"

namespace listing {

OpenedStore OpenStore(const QString& named, const std::string& copyPrefix,
                      const backup::Progress& progress) {
    OpenedStore store;
    store.named_ = named;
    store.connectTo_ = named;
    // Also true for a truncated backup; false when the name opens no local file, as with a
    // server's database.
    if (backup::IsBackupFile(named)) {
        store.restored_ = std::make_unique<backup::RestoredBackup>(named, copyPrefix, progress);
        store.connectTo_ = store.restored_->DatabasePath();
    }
    return store;
}

} // namespace listing
