// A client library that hands every call on to the real one, except one chosen call, which fails
// as a lost connection would. TARVELO_FAKE_FAIL_AT=N, read on every call since the library stays
// loaded, makes the Nth isc_* call since the library was loaded or last reset fail without
// reaching the real library. The calls made are recorded for the tests to read.

#include <ibase.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

void* RealLibrary() {
    static void* const library = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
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

constexpr int kKept = 256;
int callCount = 0;
const char* callNames[kKept];

// Counts the call and, when it is the chosen one, fills in the status of a broken connection
// with the function's name as its second line, so a test can tell which call failed.
bool Fails(const char* name, ISC_STATUS* status) {
    if (callCount < kKept)
        callNames[callCount] = name;
    ++callCount;
    const char* failAt = std::getenv("TARVELO_FAKE_FAIL_AT");
    if (!failAt || std::atoi(failAt) != callCount)
        return false;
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

void tarvelo_fake_reset() {
    callCount = 0;
}

int tarvelo_fake_call_count() {
    return callCount;
}

// The name of the call made at `index` (from 0) since the last reset.
const char* tarvelo_fake_call_name(int index) {
    return index >= 0 && index < callCount && index < kKept ? callNames[index] : "";
}

} // extern "C"
