// A client library that hands every call on to the real one, except one chosen call, which fails
// as a lost connection would, or crashes, or never returns, as an engine does on some damaged
// files. It runs in the driver's worker process, so it talks to the test through two files: each
// isc_* call appends a line "name pid" to the file TARVELO_FAKE_LOG names, and the file
// TARVELO_FAKE_CONTROL names holds the number of the call to spoil (its line, from 1) and,
// after it, "fail" (the default), "crash" or "hang". Both are read on every call. The real
// library is TARVELO_FAKE_REAL, by default libfbclient.so.2.

#include <ibase.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

void* RealLibrary() {
    static void* const library = [] {
        const char* real = std::getenv("TARVELO_FAKE_REAL");
        return dlopen(real ? real : "libfbclient.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }();
    if (!library) {
        std::fprintf(stderr, "failing fbclient: %s\n", dlerror());
        std::abort();
    }
    return library;
}

template <typename Function> Function Real(Function, const char* name) {
    const auto function = reinterpret_cast<Function>(dlsym(RealLibrary(), name));
    if (!function) {
        std::fprintf(stderr, "failing fbclient: no %s in the real library\n", name);
        std::abort();
    }
    return function;
}

// Appends the call to the log; its number, counting every call logged so far.
int LogCall(const char* name) {
    const char* log = std::getenv("TARVELO_FAKE_LOG");
    if (!log)
        return 0;
    std::FILE* file = std::fopen(log, "a+");
    if (!file)
        return 0;
    int number = 1;
    for (int c; (c = std::fgetc(file)) != EOF;)
        number += c == '\n';
    std::fprintf(file, "%s %d\n", name, static_cast<int>(getpid()));
    std::fclose(file);
    return number;
}

struct Choice {
    int call = 0;
    char how[16] = "fail";
};

Choice Chosen() {
    Choice choice;
    const char* control = std::getenv("TARVELO_FAKE_CONTROL");
    std::FILE* file = control ? std::fopen(control, "r") : nullptr;
    if (!file)
        return choice;
    if (std::fscanf(file, "%d %15s", &choice.call, choice.how) < 1)
        choice.call = 0;
    std::fclose(file);
    return choice;
}

// Logs the call and, when it is the chosen one, fills in the status of a broken connection with
// the function's name as its second line, so a test can tell which call failed.
bool Fails(const char* name, ISC_STATUS* status) {
    const int number = LogCall(name);
    const Choice choice = Chosen();
    if (number == 0 || number != choice.call)
        return false;
    if (std::strcmp(choice.how, "crash") == 0) {
        // As the engine crashes: the process dies of the signal, whatever handler was set.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    if (std::strcmp(choice.how, "hang") == 0)
        for (;;)
            pause();
    const ISC_STATUS failure[] = {isc_arg_gds, isc_net_read_err, isc_arg_gds,
                                  isc_random,  isc_arg_string,   reinterpret_cast<ISC_STATUS>(name),
                                  isc_arg_end};
    for (const ISC_STATUS item : failure)
        *status++ = item;
    return true;
}

} // namespace

#define TARVELO_FORWARD(name, ...)                                                                 \
    if (Fails(#name, status))                                                                      \
        return isc_net_read_err;                                                                   \
    return Real(&::name, #name)(status, __VA_ARGS__);

extern "C" {

ISC_STATUS isc_attach_database(ISC_STATUS* status, short nameLength, const ISC_SCHAR* name,
                               isc_db_handle* db, short dpbLength, const ISC_SCHAR* dpb){
    TARVELO_FORWARD(isc_attach_database, nameLength, name, db, dpbLength, dpb)}

ISC_STATUS isc_detach_database(ISC_STATUS* status,
                               isc_db_handle* db){TARVELO_FORWARD(isc_detach_database, db)}

ISC_STATUS
    isc_start_multiple(ISC_STATUS* status, isc_tr_handle* transaction, short count, void* vector){
        TARVELO_FORWARD(isc_start_multiple, transaction, count, vector)}

ISC_STATUS isc_commit_transaction(ISC_STATUS* status, isc_tr_handle* transaction){
    TARVELO_FORWARD(isc_commit_transaction, transaction)}

ISC_STATUS isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* transaction){
    TARVELO_FORWARD(isc_rollback_transaction, transaction)}

ISC_STATUS
    isc_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle* db, isc_stmt_handle* statement){
        TARVELO_FORWARD(isc_dsql_allocate_statement, db, statement)}

ISC_STATUS isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* transaction,
                            isc_stmt_handle* statement, unsigned short length, const ISC_SCHAR* sql,
                            unsigned short dialect, XSQLDA* sqlda){
    TARVELO_FORWARD(isc_dsql_prepare, transaction, statement, length, sql, dialect, sqlda)}

ISC_STATUS
    isc_dsql_describe(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short version,
                      XSQLDA* sqlda){TARVELO_FORWARD(isc_dsql_describe, statement, version, sqlda)}

ISC_STATUS
    isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                     unsigned short version, const XSQLDA* sqlda){
        TARVELO_FORWARD(isc_dsql_execute, transaction, statement, version, sqlda)}

ISC_STATUS
    isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short version,
                   const XSQLDA* sqlda){TARVELO_FORWARD(isc_dsql_fetch, statement, version, sqlda)}

ISC_STATUS
    isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short option){
        TARVELO_FORWARD(isc_dsql_free_statement, statement, option)}

// Not an isc_* call: never counted, never failed.
ISC_LONG fb_interpret(ISC_SCHAR* buffer, unsigned int size, const ISC_STATUS** vector) {
    return Real(&::fb_interpret, "fb_interpret")(buffer, size, vector);
}

// The real library's configuration, so the driver reads the client settings (the server's port)
// the test gives, as with the real library itself. Never counted, never failed.
void* fb_get_master_interface() {
    using Master = void* (*)();
    const auto master = reinterpret_cast<Master>(dlsym(RealLibrary(), "fb_get_master_interface"));
    return master ? master() : nullptr;
}

} // extern "C"
