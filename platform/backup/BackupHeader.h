#pragma once

#include <QString>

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

} // namespace backup
