#pragma once

// A name the engine cannot misread for a local file whose path holds ':'. The engine takes
// "a:b" for host:path, even after following a symbolic link, so the file gets a hard link of
// the user's own, in a folder without ':' on the same file system, for as long as it is being
// opened: the same file (one inode, so one OS lock, one engine), another name. The engine keeps
// the file open, not the name.

#include <string>

class PlainName {
public:
    // Links `path` (absolute, holding ':') under a plain name; throws FbError with a Portuguese
    // reason when no folder for it will do.
    explicit PlainName(const std::string& path);
    ~PlainName();
    PlainName(const PlainName&) = delete;
    PlainName& operator=(const PlainName&) = delete;

    // The name to give the engine.
    const std::string& Name() const { return name_; }

private:
    std::string folder_;
    std::string name_;
};
