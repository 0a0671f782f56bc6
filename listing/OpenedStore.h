#pragma once

#include "BackupFailure.h"
#include "GbakReport.h"
#include "RestoredBackup.h"

#include <QString>
#include <memory>
#include <string>

namespace listing {

// What the user named, made something to connect to: a database file or a server's database as
// named, or a gbak backup (recognised by its content, whatever its name) restored into a copy of
// the run's own, held until this object goes.
class OpenedStore {
public:
    OpenedStore() = default;

    // The name as the user gave it.
    const QString& Named() const { return named_; }
    // What the connection opens: the name itself, or the restored copy.
    const QString& ConnectTo() const { return connectTo_; }
    bool FromBackup() const { return restored_ != nullptr; }

private:
    friend OpenedStore OpenStore(const QString&, const std::string&, const backup::Progress&);

    QString named_;
    QString connectTo_;
    std::unique_ptr<backup::RestoredBackup> restored_;
};

// Opens what the user named. A backup is restored into a folder named after `copyPrefix` and
// this process (see backup::RestoredBackup), `progress` following the restore; throws
// backup::Failure (backup::Cancelled when `progress` stopped it), leaving nothing behind.
OpenedStore OpenStore(const QString& named, const std::string& copyPrefix,
                      const backup::Progress& progress = {});

} // namespace listing
