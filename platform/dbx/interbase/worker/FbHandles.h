#pragma once

// Owners of the client library's handles. Each releases its handle quietly when it goes, so that
// nothing is left behind when a failure cuts a piece of work short; where the reason of a failure
// to release matters, an explicit call reports it. They move, never copy.

#include "FbClient.h"

#include <stdexcept>
#include <string>
#include <string_view>

// A failure of the client library, with the text the driver reports for it.
class FbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    FbError(const std::string& reason, ISC_STATUS code) : std::runtime_error(reason), code_(code) {}
    // The status vector's first error code; 0 when the failure is not the library's.
    ISC_STATUS Code() const { return code_; }

private:
    ISC_STATUS code_ = 0;
};

// An attachment to a database; detached when its owner goes.
class FbAttachment {
public:
    FbAttachment(const FbClient& client, const char* database, const std::string& dpb);
    ~FbAttachment();
    FbAttachment(FbAttachment&& other) noexcept;
    FbAttachment& operator=(FbAttachment&& other) noexcept;

    isc_db_handle* Handle() { return &handle_; }

private:
    void Detach() noexcept;

    const FbClient* client_;
    isc_db_handle handle_ = 0;
};

// A transaction; rolled back when its owner goes without committing.
class FbTransaction {
public:
    FbTransaction(const FbClient& client, FbAttachment& attachment, const std::string& tpb);
    ~FbTransaction();
    FbTransaction(FbTransaction&& other) noexcept;
    FbTransaction& operator=(FbTransaction&& other) noexcept;

    isc_tr_handle* Handle() { return &handle_; }
    // Throws the reason when the commit fails, after rolling back. Ended either way.
    void Commit();

private:
    void Rollback() noexcept;

    const FbClient* client_;
    isc_tr_handle handle_ = 0;
};

// A statement; dropped when its owner goes.
class FbStatement {
public:
    FbStatement(const FbClient& client, FbAttachment& attachment);
    ~FbStatement();
    FbStatement(FbStatement&& other) noexcept;
    FbStatement& operator=(FbStatement&& other) noexcept;

    void Prepare(FbTransaction& transaction, std::string_view sql, unsigned short dialect,
                 XSQLDA* columns);
    void Describe(XSQLDA* columns);
    void Execute(FbTransaction& transaction, unsigned short dialect);
    // False at the end of the result.
    bool Fetch(XSQLDA* columns);
    // Throws the reason when dropping fails. Given up either way.
    void Free();

private:
    void Drop() noexcept;

    const FbClient* client_;
    isc_stmt_handle handle_ = 0;
};
