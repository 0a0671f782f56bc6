/*
 * Owns the client library's attachment, transaction and statement handles, one per object, and
 * turns failed calls into FbError. A handle of 0 means nothing is owned; moves leave 0 behind, so
 * each handle is released once. Destructors release silently, while Commit and Free report
 * failure. Each object keeps a pointer to the FbClient, which must outlive it, and statements and
 * transactions should be gone before their attachment is.
 */
#include "FbHandles.h"

#include "OdsExplanation.h"

#include <utility>

namespace {

// What isc_dsql_fetch returns after the last row (SQLCODE 100, "no more rows"); ibase.h has no
// name for it.
constexpr ISC_STATUS kNoMoreRows = 100;

void Check(const FbClient& client, ISC_STATUS failed, const ISC_STATUS* status) {
    // The text is built at once, while the caller's status vector still exists.
    if (failed)
        throw FbError(client.Interpret(status));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FbAttachment

FbAttachment::FbAttachment(const FbClient& client, const char* database, const std::string& dpb)
    : client_(&client) {
    ISC_STATUS_ARRAY status{};
    // Zero is success. On failure the constructor throws, so the destructor does not run and there
    // is nothing to detach.
    if (!client.isc_attach_database(status, 0, database, &handle_, static_cast<short>(dpb.size()),
                                    dpb.data()))
        return;
    // A file of another Firebird generation, or one another program holds: say so and what to
    // do, above the engine's words.
    std::string reason = client.Interpret(status);
    // The first explanation that is not empty is used; with neither, the engine's text stands
    // alone.
    if (const std::string explanation = OdsExplanation(status); !explanation.empty())
        reason = explanation + '\n' + reason;
    else if (const std::string held = HeldExplanation(status); !held.empty())
        reason = held + '\n' + reason;
    // The error code is the vector's second element, but only when the first marks it as one;
    // otherwise 0 is passed.
    throw FbError(reason, status[0] == isc_arg_gds ? status[1] : 0);
}

FbAttachment::~FbAttachment() {
    Detach();
}

FbAttachment::FbAttachment(FbAttachment&& other) noexcept
    : client_(other.client_), handle_(std::exchange(other.handle_, 0)) {}

FbAttachment& FbAttachment::operator=(FbAttachment&& other) noexcept {
    if (this != &other) {
        // The attachment held so far is released before its handle is overwritten; without the
        // self-check, this would detach the very one being assigned.
        Detach();
        client_ = other.client_;
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

void FbAttachment::Detach() noexcept {
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status{};
    client_->isc_detach_database(status, &handle_);
    // Cleared even when the detach failed, so a second Detach does nothing.
    handle_ = 0;
}

// ---------------------------------------------------------------------------------------------
// FbTransaction

FbTransaction::FbTransaction(const FbClient& client, FbAttachment& attachment,
                             const std::string& tpb)
    : client_(&client) {
    // The element isc_start_multiple reads for each database, in this field order; the count of 1
    // below says there is one.
    struct TransactionElement {
        isc_db_handle* db;
        long tpbLength;
        const char* tpb;
    };
    TransactionElement element{attachment.Handle(), static_cast<long>(tpb.size()), tpb.data()};
    ISC_STATUS_ARRAY status{};
    Check(client, client.isc_start_multiple(status, &handle_, 1, &element), status);
}

FbTransaction::~FbTransaction() {
    Rollback();
}

FbTransaction::FbTransaction(FbTransaction&& other) noexcept
    : client_(other.client_), handle_(std::exchange(other.handle_, 0)) {}

FbTransaction& FbTransaction::operator=(FbTransaction&& other) noexcept {
    if (this != &other) {
        Rollback();
        client_ = other.client_;
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

void FbTransaction::Commit() {
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status{};
    // On success the library sets the handle to 0, so the destructor's Rollback finds nothing to
    // do.
    if (!client_->isc_commit_transaction(status, &handle_))
        return;
    // Read before the rollback, which may reuse the client's buffers for its own status.
    const std::string reason = client_->Interpret(status);
    // A failed commit leaves the transaction open. Rolling back here ends it before the throw.
    Rollback();
    throw FbError(reason);
}

void FbTransaction::Rollback() noexcept {
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status{};
    client_->isc_rollback_transaction(status, &handle_);
    // Nothing more can be done with a transaction that cannot be rolled back.
    handle_ = 0;
}

// ---------------------------------------------------------------------------------------------
// FbStatement

FbStatement::FbStatement(const FbClient& client, FbAttachment& attachment) : client_(&client) {
    ISC_STATUS_ARRAY status{};
    Check(client, client.isc_dsql_allocate_statement(status, attachment.Handle(), &handle_),
          status);
}

FbStatement::~FbStatement() {
    Drop();
}

FbStatement::FbStatement(FbStatement&& other) noexcept
    : client_(other.client_), handle_(std::exchange(other.handle_, 0)) {}

FbStatement& FbStatement::operator=(FbStatement&& other) noexcept {
    if (this != &other) {
        Drop();
        client_ = other.client_;
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

void FbStatement::Prepare(FbTransaction& transaction, std::string_view sql, unsigned short dialect,
                          XSQLDA* columns) {
    ISC_STATUS_ARRAY status{};
    // The length is passed explicitly, so the text needs no terminating zero. It travels as 16
    // bits, which bounds a statement at 65535 bytes.
    Check(*client_,
          client_->isc_dsql_prepare(status, transaction.Handle(), &handle_,
                                    static_cast<unsigned short>(sql.size()), sql.data(), dialect,
                                    columns),
          status);
}

void FbStatement::Describe(XSQLDA* columns) {
    ISC_STATUS_ARRAY status{};
    // Fills in the columns of a statement already prepared, which serves when the XSQLDA given to
    // Prepare had too few entries.
    Check(*client_, client_->isc_dsql_describe(status, &handle_, SQLDA_VERSION1, columns), status);
}

void FbStatement::Execute(FbTransaction& transaction, unsigned short dialect) {
    ISC_STATUS_ARRAY status{};
    // The null argument means the statement is run without input parameters.
    Check(*client_,
          client_->isc_dsql_execute(status, transaction.Handle(), &handle_, dialect, nullptr),
          status);
}

bool FbStatement::Fetch(XSQLDA* columns) {
    // Once a row, so not cleared first: the client library starts it afresh on every call.
    ISC_STATUS_ARRAY status;
    const ISC_STATUS result = client_->isc_dsql_fetch(status, &handle_, SQLDA_VERSION1, columns);
    // Tested before Check, which would take the nonzero 100 for a failure and throw at the end of
    // every result.
    if (result == kNoMoreRows)
        return false;
    Check(*client_, result, status);
    return true;
}

void FbStatement::Free() {
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS failed = client_->isc_dsql_free_statement(status, &handle_, DSQL_drop);
    // Cleared before Check can throw, so the destructor does not free the statement a second time.
    handle_ = 0;
    Check(*client_, failed, status);
}

void FbStatement::Drop() noexcept {
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status{};
    // The same release as in Free, with the result ignored because destructors and move assignment
    // cannot report it.
    client_->isc_dsql_free_statement(status, &handle_, DSQL_drop);
    handle_ = 0;
}
