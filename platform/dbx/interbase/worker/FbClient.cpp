#include "FbClient.h"

#include <dlfcn.h>
#include <memory>

namespace {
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
#define TARVELO_FB_RESOLVE(name)                                                                   \
    if (complete) {                                                                                \
        name = reinterpret_cast<decltype(name)>(dlsym(library.get(), #name));                      \
        complete = name != nullptr;                                                                \
    }
    TARVELO_FB_FUNCTIONS(TARVELO_FB_RESOLVE)
#undef TARVELO_FB_RESOLVE
    if (!complete)
        return false;
    // The handle is let go, not closed: the library stays for the life of the process.
    library.release();
    return true;
}

std::string FbClient::Interpret(const ISC_STATUS* status) const {
    std::string text;
    const ISC_STATUS* vector = status;
    char line[1024];
    while (fb_interpret(line, sizeof line, &vector) > 0) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    if (text.empty())
        text = "Unknown database error";
    return text;
}
