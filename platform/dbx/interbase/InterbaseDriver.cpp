// Driver plugin over the Firebird client library's InterBase-compatible C API: the C entry points
// of the driver's table, each a thin adapter over the Firebird-facing session.

#include "DriverApi.h"
#include "FbClient.h"
#include "FbSession.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

struct DbxConnection {
    FbSession session;
};

struct DbxCursor {
    FbCursor cursor;
};

namespace {

struct Driver : DbxDriver {
    FbClient client;
    std::string lastError;
    bool outOfMemory = false;

    int Fail(const char* message) noexcept {
        try {
            lastError = message;
            outOfMemory = false;
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
        return 1;
    }

    // Runs one piece of work and keeps the reason when it fails: no C++ exception crosses the C
    // boundary.
    template <typename Work> int Run(Work&& work) noexcept {
        try {
            work();
            return 0;
        } catch (const std::bad_alloc&) {
            return Fail("Out of memory");
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }
};

Driver& Self(DbxDriver* driver) {
    return *static_cast<Driver*>(driver);
}

const char* LastError(DbxDriver* self) {
    const Driver& driver = Self(self);
    return driver.outOfMemory ? "Out of memory" : driver.lastError.c_str();
}

int Connect(DbxDriver* self, const DbxConnectParams* params, DbxConnection** out) {
    Driver& driver = Self(self);
    return driver.Run([&] { *out = new DbxConnection{FbSession(driver.client, *params)}; });
}

void Disconnect(DbxDriver* /*self*/, DbxConnection* connection) {
    // Detaches on the way; the table gives a failure to detach no way back.
    delete connection;
}

int OpenCursor(DbxDriver* self, DbxConnection* connection, const char* sql, size_t sqlLength,
               DbxCursor** out) {
    return Self(self).Run([&] {
        *out = new DbxCursor{connection->session.OpenCursor({sql, sqlLength})};
    });
}

int ColumnCount(DbxCursor* cursor) {
    return cursor->cursor.ColumnCount();
}

const char* ColumnName(DbxCursor* cursor, int column) {
    if (column < 0 || column >= cursor->cursor.ColumnCount())
        return "";
    return cursor->cursor.ColumnName(column).c_str();
}

int Fetch(DbxDriver* self, DbxCursor* cursor, int* eof) {
    return Self(self).Run([&] { *eof = cursor->cursor.Fetch() ? 0 : 1; });
}

void Value(DbxCursor* cursor, int column, DbxValue* out) {
    cursor->cursor.Value(column, *out);
}

int CloseCursor(DbxDriver* self, DbxCursor* cursor) {
    const std::unique_ptr<DbxCursor> closing(cursor);
    return Self(self).Run([&] { closing->cursor.Close(); });
}

void Release(DbxDriver* self) {
    delete &Self(self);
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
