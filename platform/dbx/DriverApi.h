/* The C boundary between the data-access layer and a driver plugin. Nothing crosses it but plain
   data; a plugin never lets a C++ exception out. Every int result is 0 on success; on failure the
   driver's LastError holds the reason. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum DbxIsolation { DBX_READ_COMMITTED = 0, DBX_REPEATABLE_READ = 1, DBX_DIRTY_READ = 2 };

typedef struct DbxConnectParams {
    const char* database; /* already trimmed */
    const char* userName;
    const char* password;
    const char* roleName;
    int sqlDialect;
    int isolation; /* DbxIsolation */
    int waitOnLocks;
    int commitRetain;
    int trimChar;
    int blobSize;
} DbxConnectParams;

enum DbxType {
    DBX_TEXT = 1,      /* bytes as stored */
    DBX_INTEGER = 2,   /* integer scaled by 10^scale */
    DBX_FLOAT = 3,     /* real */
    DBX_TIMESTAMP = 4, /* days and time */
    DBX_DATE = 5,      /* days */
    DBX_TIME = 6,      /* time */
    DBX_BOOLEAN = 7,   /* integer 0 or 1 */
    DBX_UNSUPPORTED = 99
};

typedef struct DbxValue {
    int isNull;
    int type; /* DbxType */
    const char* text;
    size_t textLength;
    int64_t integer;
    int scale;
    double real;
    int32_t days;       /* since 30 December 1899 */
    uint32_t timeTicks; /* since midnight, in 1/10000 s */
} DbxValue;

typedef struct DbxDriver DbxDriver;
typedef struct DbxConnection DbxConnection;
typedef struct DbxCursor DbxCursor;

typedef struct DbxDriverVtbl {
    const char* (*LastError)(DbxDriver* driver);
    int (*Connect)(DbxDriver* driver, const DbxConnectParams* params, DbxConnection** out);
    void (*Disconnect)(DbxDriver* driver, DbxConnection* connection);
    /* Starts a read-only transaction, prepares and executes the statement. */
    int (*OpenCursor)(DbxDriver* driver, DbxConnection* connection, const char* sql,
                      size_t sqlLength, DbxCursor** out);
    int (*ColumnCount)(DbxCursor* cursor);
    const char* (*ColumnName)(DbxCursor* cursor, int column);
    /* Moves to the next row: sets *eof when there is none, else puts its values in
       row[0 .. ColumnCount); their texts stay valid until the next Fetch. */
    int (*Fetch)(DbxDriver* driver, DbxCursor* cursor, int* eof, DbxValue* row);
    /* Ends the result and its transaction; the cursor is gone even on failure. */
    int (*CloseCursor)(DbxDriver* driver, DbxCursor* cursor);
    void (*Release)(DbxDriver* driver);
} DbxDriverVtbl;

struct DbxDriver {
    const DbxDriverVtbl* vtbl;
};

/* The entry a driver plugin exports under the name its connection is configured with. */
typedef int (*DbxGetDriverFunc)(const char* vendorLib, const char* errorResourceFile,
                                DbxDriver** out);

#ifdef __cplusplus
}
#endif
