#pragma once

#include <QString>

namespace backup {

// Where restored copies go: $TMPDIR, else /tmp, as an absolute path.
QString TemporaryBase();

// Throws Failure, saying so and what to do, when the file system of `base` lacks room for the
// database restored from `backupPath`. Checked before anything is written, so that a full disk
// is said at once and not found by gbak half way.
void CheckRoom(const QString& base, const QString& backupPath);

} // namespace backup
