#pragma once

// The part of the driver that speaks to the client library: attaching as a connection's
// parameters say, running a statement in a read-only transaction, reading its rows and decoding
// their values. Failures are thrown as FbError; what is open is released when its owner goes.

#include "DriverApi.h"
#include "FbHandles.h"
#include "WorkerProtocol.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class FbCursor;

// An attachment and the options its statements run with.
class FbSession {
public:
    // `route` is told when a local file is asked of this machine's server, and when the own
    // engine takes it over after that.
    FbSession(const FbClient& client, const DbxConnectParams& params,
              const std::function<void(bool)>& route);

    // Whether a Firebird server works for this attachment, not this process's engine.
    bool Served() const { return served_; }

    // Starts a read-only transaction, prepares and executes the statement.
    FbCursor OpenCursor(std::string_view sql);

private:
    const FbClient* client_;
    bool served_ = false;
    FbAttachment attachment_;
    std::string transactionParameters_;
    unsigned short dialect_;
    bool trimChar_;
};

// An executed statement's result, read forwards, with the transaction it runs in.
class FbCursor {
public:
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    const std::string& ColumnName(int column) const {
        return columns_[static_cast<std::size_t>(column)].name;
    }
    // Reads the next row; false, and nothing more asked of the client, once the result has ended.
    bool Fetch();
    // How a column's values travel to the plugin.
    worker::ColumnLayout Layout(int column) const noexcept;
    // Appends the current row as the client library wrote it.
    void PutRow(worker::Writer& writer) const {
        writer.PutBytes(reinterpret_cast<const char*>(row_.data()), rowBytes_);
    }
    // Drops the statement and commits, throwing the first failure. Ended either way.
    void Close();

private:
    friend class FbSession;
    FbCursor(const FbClient& client, FbAttachment& attachment, const std::string& tpb,
             std::string_view sql, unsigned short dialect, bool trimChar);

    struct Column {
        std::string name;
        worker::ColumnLayout layout;
    };
    XSQLDA* Sqlda() { return reinterpret_cast<XSQLDA*>(sqldaStorage_.data()); }
    const XSQLDA* Sqlda() const { return reinterpret_cast<const XSQLDA*>(sqldaStorage_.data()); }
    void AllocateSqlda(short count);
    void BindColumns();

    // In this order, so that the statement is dropped before its transaction ends.
    FbTransaction transaction_;
    FbStatement statement_;
    std::vector<std::max_align_t> sqldaStorage_;
    std::vector<Column> columns_;
    // The current row, where the client writes it, and its size.
    std::vector<std::max_align_t> row_;
    std::size_t rowBytes_ = 0;
    bool trimChar_;
    bool eof_ = false;
};
