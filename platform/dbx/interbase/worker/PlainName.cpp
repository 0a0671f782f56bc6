#include "PlainName.h"

#include "FbHandles.h"
#include "RunFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kPrefix = "nome";

// A folder of this user's, no link, closed to others, made if missing (its parent must exist).
bool OwnFolder(const std::string& folder) {
    std::string why;
    const int descriptor = run_folders::OwnFolder(-1, folder, why);
    if (descriptor >= 0)
        close(descriptor);
    return descriptor >= 0;
}

// Where the link may go, best first: the user's cache (often the stores' file system), then
// the engine's own folder.
std::vector<std::string> Candidates() {
    std::vector<std::string> folders;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache && cache[0] == '/')
        folders.push_back(std::string(cache) + "/tarvelo");
    else if (home && home[0] == '/')
        folders.push_back(std::string(home) + "/.cache/tarvelo");
    if (const char* root = std::getenv("FIREBIRD"); root && root[0] == '/') {
        const std::string base(root);
        folders.push_back(base.substr(0, base.rfind('/')));
    }
    return folders;
}

std::string Basename(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.find(':') == std::string::npos && !name.empty() ? name : "banco.fdb";
}

} // namespace

PlainName::PlainName(const std::string& path) {
    // A file that cannot be opened is said as the engine says it of any other path.
    if (const int file = open(path.c_str(), O_RDWR | O_CLOEXEC); file >= 0) {
        close(file);
    } else {
        throw FbError("I/O error during \"open\" operation for file \"" + path +
                          "\"\nError while trying to open file\n" + std::strerror(errno),
                      isc_io_error);
    }
    std::string tried;
    for (const std::string& folder : Candidates()) {
        if (folder.find(':') != std::string::npos)
            continue;
        // ~/.cache itself may be missing on a fresh account.
        mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
        if (!OwnFolder(folder))
            continue;
        run_folders::RemoveStale(folder, kPrefix);
        const std::string own = run_folders::Make(folder, kPrefix);
        if (own.empty())
            continue;
        const std::string name = own + '/' + Basename(path);
        if (link(path.c_str(), name.c_str()) == 0) {
            folder_ = own;
            name_ = name;
            return;
        }
        tried += (tried.empty() ? "" : "; ") + folder + ": " + std::strerror(errno);
        rmdir(own.c_str());
    }
    throw FbError("O Firebird lê um caminho local com «:» como servidor:caminho, e não foi "
                  "possível dar a este arquivo um nome sem «:» no mesmo sistema de arquivos (" +
                  (tried.empty() ? std::string("nenhuma pasta própria") : tried) +
                  "). Renomeie a pasta sem «:» ou copie o banco para outra pasta.");
}

PlainName::~PlainName() {
    unlink(name_.c_str());
    rmdir(folder_.c_str());
}
