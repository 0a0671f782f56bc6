#pragma once

#include <ibase.h>

#include <string>

// The client library's functions that the driver uses, resolved once from the loaded library.
struct FbClient {
#define TARVELO_FB_FUNCTIONS(X)                                                                    \
    X(isc_attach_database)                                                                         \
    X(isc_detach_database)                                                                         \
    X(isc_start_multiple)                                                                          \
    X(isc_commit_transaction)                                                                      \
    X(isc_rollback_transaction)                                                                    \
    X(isc_dsql_allocate_statement)                                                                 \
    X(isc_dsql_prepare)                                                                            \
    X(isc_dsql_describe)                                                                           \
    X(isc_dsql_execute)                                                                            \
    X(isc_dsql_fetch)                                                                              \
    X(isc_dsql_free_statement)                                                                     \
    X(fb_interpret)
#define TARVELO_FB_MEMBER(name) decltype(&::name) name = nullptr;
    TARVELO_FB_FUNCTIONS(TARVELO_FB_MEMBER)
#undef TARVELO_FB_MEMBER

    // The configuration interface, where the library has it (a stand-in may not): null otherwise.
    void* (*fb_get_master_interface)() = nullptr;

    // Loads the library by name and resolves every function; false when either fails. The
    // library stays loaded for the life of the process: the embedded engine keeps threads in it.
    bool Load(const char* libraryName);

    // The status vector's messages, one line each.
    std::string Interpret(const ISC_STATUS* status) const;

    // The port the client reaches a server on, as its configuration says (RemoteServicePort);
    // Firebird's own 3050 when it says none.
    int ServerPort() const;
};
