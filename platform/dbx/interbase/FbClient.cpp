/*
 * Binds the Firebird client library's functions at run time and turns its status vectors into
 * readable text; Interpret calls through a pointer that Load fills, so Load must succeed first.
 */
#include "FbClient.h"

#include <dlfcn.h>

bool FbClient::Load(const char* libraryName) {
    void* library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library)
        return false;
    // The first missing symbol turns this false, and the lookups after it are skipped.
    bool complete = true;
#define TARVELO_FB_RESOLVE(name)                                                                   \
    if (complete) {                                                                                \
        name = reinterpret_cast<decltype(name)>(dlsym(library, #name));                            \
        complete = name != nullptr;                                                                \
    }
    TARVELO_FB_FUNCTIONS(TARVELO_FB_RESOLVE)
#undef TARVELO_FB_RESOLVE
    if (!complete)
        dlclose(library);
    return complete;
}

std::string FbClient::Interpret(const ISC_STATUS* status) const {
    std::string text;
    const ISC_STATUS* vector = status;
    char line[1024];
    // Each call advances vector past one message and returns 0 after the last.
    while (fb_interpret(line, sizeof line, &vector) > 0) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    if (text.empty())
        text = "Unknown database error";
    return text;
}
