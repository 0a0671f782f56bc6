#include "BackupHeader.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The format version an attribute's value gives, or -1 when no version is that long.
int FormatVersion(const unsigned char* value, std::size_t length) {
    if (length == 0 || length > 4)
        return -1;
    unsigned version = 0;
    for (std::size_t i = length; i-- > 0;)
        version = version << 8 | value[i];
    return static_cast<int>(std::min(version, 0xFFFFu));
}

// Out of bytes: a backup's record cut short if the file ends there and the format attribute
// (gbak's first) began it.
Header CutShort(const unsigned char* bytes, const Header& header, bool format, bool wholeFile) {
    if (wholeFile && (format || bytes[1] == kFormatAttribute))
        return {Header::Kind::Truncated, header.version};
    return {};
}

Header ParseHeader(const unsigned char* bytes, std::size_t size, bool wholeFile) {
    if (size < 2 || bytes[0] != kDescriptionRecord)
        return {};
    Header header;
    bool format = false;
    std::size_t at = 1;
    while (at < size) {
        const unsigned char attribute = bytes[at++];
        if (attribute == kAttributeEnd)
            return format && header.version > 0 ? Header{Header::Kind::Backup, header.version}
                                                : Header{};
        if (attribute >= kAttributeLimit)
            return {};
        if (at >= size || at + 1 + bytes[at] > size)
            break;
        const std::size_t length = bytes[at++];
        if (attribute == kFormatAttribute) {
            header.version = FormatVersion(bytes + at, length);
            if (header.version < 0)
                return {};
            format = true;
        }
        at += length;
    }
    return CutShort(bytes, header, format, wholeFile);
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

} // namespace backup
