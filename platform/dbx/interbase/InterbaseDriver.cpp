// Driver plugin over the Firebird client library's InterBase-compatible C API.

#include "DriverApi.h"
#include "FbClient.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Days between the client's day zero (17 November 1858) and 30 December 1899.
constexpr int kDayZeroOffset = 15018;

struct Driver : DbxDriver {
    FbClient client;
    std::string lastError;

    int Fail(const std::string& message) {
        lastError = message;
        return 1;
    }
    int Fail(const ISC_STATUS* status) { return Fail(client.Interpret(status)); }
};

} // namespace

struct DbxConnection {
    isc_db_handle db = 0;
    int dialect = 1;
    int isolation = DBX_READ_COMMITTED;
    bool waitOnLocks = true;
    bool trimChar = false;
};

struct DbxCursor {
    struct Column {
        std::string name;
        std::vector<char> data;
        short nullIndicator = 0;
    };
    Driver* driver = nullptr;
    isc_tr_handle transaction = 0;
    isc_stmt_handle statement = 0;
    std::vector<std::max_align_t> sqldaStorage;
    std::vector<Column> columns;
    bool trimChar = false;
    bool eof = false;

    XSQLDA* Sqlda() { return reinterpret_cast<XSQLDA*>(sqldaStorage.data()); }
    void AllocateSqlda(short count) {
        const std::size_t bytes = XSQLDA_LENGTH(count);
        sqldaStorage.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), {});
        Sqlda()->version = SQLDA_VERSION1;
        Sqlda()->sqln = count;
    }
};

namespace {

void AppendDpb(std::string& dpb, char tag, const std::string& value) {
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
}

void AppendDpb(std::string& dpb, char tag, int value) {
    dpb += tag;
    dpb += static_cast<char>(4);
    for (int i = 0; i < 4; ++i)
        dpb += static_cast<char>((static_cast<unsigned>(value) >> (8 * i)) & 0xFF);
}

// Frees the statement and ends the transaction, keeping the first failure.
bool EndCursor(Driver& driver, DbxCursor& cursor, bool commit) {
    ISC_STATUS_ARRAY status{};
    bool ok = true;
    if (cursor.statement &&
        driver.client.isc_dsql_free_statement(status, &cursor.statement, DSQL_drop)) {
        driver.Fail(status);
        ok = false;
        cursor.statement = 0;
    }
    if (cursor.transaction) {
        const ISC_STATUS failed =
            commit ? driver.client.isc_commit_transaction(status, &cursor.transaction)
                   : driver.client.isc_rollback_transaction(status, &cursor.transaction);
        if (failed) {
            if (ok)
                driver.Fail(status);
            ok = false;
            ISC_STATUS_ARRAY ignored{};
            if (commit)
                driver.client.isc_rollback_transaction(ignored, &cursor.transaction);
        }
    }
    return ok;
}

std::string TransactionParameters(const DbxConnection& connection) {
    std::string tpb;
    tpb += static_cast<char>(isc_tpb_version3);
    tpb += static_cast<char>(isc_tpb_read);
    if (connection.isolation == DBX_REPEATABLE_READ) {
        tpb += static_cast<char>(isc_tpb_concurrency);
    } else {
        // Firebird knows no dirty read; read committed is the nearest it offers.
        tpb += static_cast<char>(isc_tpb_read_committed);
        tpb += static_cast<char>(isc_tpb_rec_version);
    }
    tpb += static_cast<char>(connection.waitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
    return tpb;
}

bool Describe(Driver& driver, DbxCursor& cursor) {
    ISC_STATUS_ARRAY status{};
    if (cursor.Sqlda()->sqld > cursor.Sqlda()->sqln) {
        cursor.AllocateSqlda(cursor.Sqlda()->sqld);
        if (driver.client.isc_dsql_describe(status, &cursor.statement, 1, cursor.Sqlda())) {
            driver.Fail(status);
            return false;
        }
    }
    XSQLDA* sqlda = cursor.Sqlda();
    cursor.columns.resize(sqlda->sqld);
    for (int i = 0; i < sqlda->sqld; ++i) {
        XSQLVAR& var = sqlda->sqlvar[i];
        auto& column = cursor.columns[i];
        column.name.assign(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
        const int type = var.sqltype & ~1;
        std::size_t size = static_cast<std::size_t>(var.sqllen);
        if (type == SQL_VARYING)
            size += sizeof(short);
        column.data.assign(size + 1, 0);
        var.sqldata = column.data.data();
        var.sqlind = &column.nullIndicator;
        var.sqltype = static_cast<short>(var.sqltype | 1);
    }
    return true;
}

const char* LastError(DbxDriver* self) {
    return static_cast<Driver*>(self)->lastError.c_str();
}

int Connect(DbxDriver* self, const DbxConnectParams* params, DbxConnection** out) {
    auto& driver = *static_cast<Driver*>(self);
    try {
        std::string dpb(1, static_cast<char>(isc_dpb_version1));
        for (const char* item : {params->userName, params->password, params->roleName})
            if (std::strlen(item) > 255)
                return driver.Fail("Login parameter too long");
        AppendDpb(dpb, isc_dpb_user_name, params->userName);
        AppendDpb(dpb, isc_dpb_password, params->password);
        if (*params->roleName)
            AppendDpb(dpb, isc_dpb_sql_role_name, params->roleName);
        AppendDpb(dpb, isc_dpb_sql_dialect, params->sqlDialect);

        auto connection = std::make_unique<DbxConnection>();
        ISC_STATUS_ARRAY status{};
        if (driver.client.isc_attach_database(status, 0, params->database, &connection->db,
                                              static_cast<short>(dpb.size()), dpb.data()))
            return driver.Fail(status);
        connection->dialect = params->sqlDialect;
        connection->isolation = params->isolation;
        connection->waitOnLocks = params->waitOnLocks != 0;
        connection->trimChar = params->trimChar != 0;
        *out = connection.release();
        return 0;
    } catch (const std::bad_alloc&) {
        return driver.Fail("Out of memory");
    }
}

void Disconnect(DbxDriver* self, DbxConnection* connection) {
    auto& driver = *static_cast<Driver*>(self);
    ISC_STATUS_ARRAY status{};
    if (connection->db)
        driver.client.isc_detach_database(status, &connection->db);
    delete connection;
}

int OpenCursor(DbxDriver* self, DbxConnection* connection, const char* sql, size_t sqlLength,
               DbxCursor** out) {
    auto& driver = *static_cast<Driver*>(self);
    try {
        if (sqlLength > 0xFFFF)
            return driver.Fail("Statement too long");
        auto cursor = std::make_unique<DbxCursor>();
        cursor->driver = &driver;
        cursor->trimChar = connection->trimChar;
        ISC_STATUS_ARRAY status{};

        struct TransactionElement {
            isc_db_handle* db;
            long tpbLength;
            const char* tpb;
        };
        const std::string tpb = TransactionParameters(*connection);
        TransactionElement element{&connection->db, static_cast<long>(tpb.size()), tpb.data()};
        if (driver.client.isc_start_multiple(status, &cursor->transaction, 1, &element))
            return driver.Fail(status);

        cursor->AllocateSqlda(8);
        const auto dialect = static_cast<unsigned short>(connection->dialect);
        const bool ok = !driver.client.isc_dsql_allocate_statement(status, &connection->db,
                                                                   &cursor->statement) &&
                        !driver.client.isc_dsql_prepare(
                            status, &cursor->transaction, &cursor->statement,
                            static_cast<unsigned short>(sqlLength), sql, dialect, cursor->Sqlda());
        if (!ok) {
            driver.Fail(status);
            const std::string reason = driver.lastError;
            EndCursor(driver, *cursor, false);
            return driver.Fail(reason);
        }
        if (!Describe(driver, *cursor) ||
            driver.client.isc_dsql_execute(status, &cursor->transaction, &cursor->statement,
                                           dialect, nullptr)) {
            if (status[1])
                driver.Fail(status);
            const std::string reason = driver.lastError;
            EndCursor(driver, *cursor, false);
            return driver.Fail(reason);
        }
        cursor->eof = cursor->columns.empty();
        *out = cursor.release();
        return 0;
    } catch (const std::bad_alloc&) {
        return driver.Fail("Out of memory");
    }
}

int ColumnCount(DbxCursor* cursor) {
    return static_cast<int>(cursor->columns.size());
}

const char* ColumnName(DbxCursor* cursor, int column) {
    return cursor->columns.at(static_cast<std::size_t>(column)).name.c_str();
}

int Fetch(DbxDriver* self, DbxCursor* cursor, int* eof) {
    auto& driver = *static_cast<Driver*>(self);
    if (cursor->eof) {
        *eof = 1;
        return 0;
    }
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS result =
        driver.client.isc_dsql_fetch(status, &cursor->statement, 1, cursor->Sqlda());
    if (result == 100) {
        cursor->eof = true;
        *eof = 1;
        return 0;
    }
    if (result)
        return driver.Fail(status);
    *eof = 0;
    return 0;
}

void Value(DbxCursor* cursor, int column, DbxValue* out) {
    *out = DbxValue{};
    const XSQLVAR& var = cursor->Sqlda()->sqlvar[column];
    const char* data = var.sqldata;
    out->isNull = *var.sqlind < 0;
    out->scale = var.sqlscale;
    ISC_TIMESTAMP stamp{};
    switch (var.sqltype & ~1) {
    case SQL_TEXT: {
        out->type = DBX_TEXT;
        out->text = data;
        std::size_t length = static_cast<std::size_t>(var.sqllen);
        if (cursor->trimChar)
            while (length > 0 && data[length - 1] == ' ')
                --length;
        out->textLength = length;
        break;
    }
    case SQL_VARYING: {
        short length = 0;
        std::memcpy(&length, data, sizeof length);
        out->type = DBX_TEXT;
        out->text = data + sizeof length;
        out->textLength = static_cast<std::size_t>(length);
        break;
    }
    case SQL_SHORT: {
        short value = 0;
        std::memcpy(&value, data, sizeof value);
        out->type = DBX_INTEGER;
        out->integer = value;
        break;
    }
    case SQL_LONG: {
        ISC_LONG value = 0;
        std::memcpy(&value, data, sizeof value);
        out->type = DBX_INTEGER;
        out->integer = value;
        break;
    }
    case SQL_INT64: {
        ISC_INT64 value = 0;
        std::memcpy(&value, data, sizeof value);
        out->type = DBX_INTEGER;
        out->integer = value;
        break;
    }
    case SQL_FLOAT: {
        float value = 0;
        std::memcpy(&value, data, sizeof value);
        out->type = DBX_FLOAT;
        out->real = value;
        break;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        out->type = DBX_FLOAT;
        out->real = value;
        break;
    }
    case SQL_TIMESTAMP:
        std::memcpy(&stamp, data, sizeof stamp);
        out->type = DBX_TIMESTAMP;
        out->days = stamp.timestamp_date - kDayZeroOffset;
        out->timeTicks = stamp.timestamp_time;
        break;
    case SQL_TYPE_DATE:
        std::memcpy(&stamp.timestamp_date, data, sizeof stamp.timestamp_date);
        out->type = DBX_DATE;
        out->days = stamp.timestamp_date - kDayZeroOffset;
        break;
    case SQL_TYPE_TIME:
        std::memcpy(&stamp.timestamp_time, data, sizeof stamp.timestamp_time);
        out->type = DBX_TIME;
        out->timeTicks = stamp.timestamp_time;
        break;
    case SQL_BOOLEAN:
        out->type = DBX_BOOLEAN;
        out->integer = *data != 0;
        break;
    default:
        out->type = DBX_UNSUPPORTED;
        break;
    }
}

int CloseCursor(DbxDriver* self, DbxCursor* cursor) {
    auto& driver = *static_cast<Driver*>(self);
    const bool ok = EndCursor(driver, *cursor, true);
    delete cursor;
    return ok ? 0 : 1;
}

void Release(DbxDriver* self) {
    delete static_cast<Driver*>(self);
}

constexpr DbxDriverVtbl kVtbl = {LastError,  Connect, Disconnect, OpenCursor,  ColumnCount,
                                 ColumnName, Fetch,   Value,      CloseCursor, Release};

} // namespace

extern "C" __attribute__((visibility("default"))) int
getSQLDriverINTERBASE(const char* vendorLib, const char* /*errorResourceFile*/, DbxDriver** out) {
    try {
        auto driver = std::make_unique<Driver>();
        driver->vtbl = &kVtbl;
        if (!driver->client.Load(vendorLib))
            return 1;
        *out = driver.release();
        return 0;
    } catch (...) {
        return 1;
    }
}
