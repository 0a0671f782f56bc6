/*
 * Binds the client library's functions at run time and wraps two of its services, error texts and
 * the configured port. Load must have succeeded before the other methods are called, since they go
 * through the pointers it fills.
 */
#include "FbClient.h"

#include <dlfcn.h>
#include <firebird/Interface.h>
#include <memory>

namespace {
// Closes the library on Load's early returns.
struct LibraryClose {
    void operator()(void* library) const noexcept { dlclose(library); }
};
} // namespace

bool FbClient::Load(const char* libraryName) {
    // Never unloaded (RTLD_NODELETE): the embedded engine keeps threads running in it.
    std::unique_ptr<void, LibraryClose> library(
        dlopen(libraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!library)
        return false;
    bool complete = true;
// After the first missing name the remaining lookups are skipped.
#define TARVELO_FB_RESOLVE(name)                                                                   \
    if (complete) {                                                                                \
        name = reinterpret_cast<decltype(name)>(dlsym(library.get(), #name));                      \
        complete = name != nullptr;                                                                \
    }
    TARVELO_FB_FUNCTIONS(TARVELO_FB_RESOLVE)
#undef TARVELO_FB_RESOLVE
    if (!complete)
        return false;
    // Looked up outside the list, so its absence does not fail Load.
    fb_get_master_interface =
        reinterpret_cast<void* (*)()>(dlsym(library.get(), "fb_get_master_interface"));
    // The handle is let go, not closed: the library stays for the life of the process.
    library.release();
    return true;
}

std::string FbClient::Interpret(const ISC_STATUS* status) const {
    std::string text;
    const ISC_STATUS* vector = status;
    char line[1024];
    // Each call moves `vector` on to the next message and returns 0 after the last.
    while (fb_interpret(line, sizeof line, &vector) > 0) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    if (text.empty())
        text = "Unknown database error";
    return text;
}

int FbClient::ServerPort() const {
    constexpr int kFirebirdPort = 3050;
    if (!fb_get_master_interface)
        return kFirebirdPort;
    auto* master = static_cast<Firebird::IMaster*>(fb_get_master_interface());
    Firebird::IFirebirdConf* conf = master->getConfigManager()->getFirebirdConf();
    const unsigned key = conf->getKey("RemoteServicePort");
    // getKey answers ~0U for a name it does not know; the resulting 0 then falls to the default
    // below, as does any value outside 1 to 65535.
    const ISC_INT64 port = key == ~0U ? 0 : conf->asInteger(key);
    conf->release();
    return port > 0 && port < 65536 ? static_cast<int>(port) : kFirebirdPort;
}
