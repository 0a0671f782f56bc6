/*
 * Turns connection parameters into an attachment, and a statement into a cursor whose rows the
 * client library writes in the very layout they are sent in. The session builds its parameter
 * blocks once; OpenCursor hands them to the cursor's constructor, which starts a transaction,
 * prepares, binds the row buffer and executes. Fetch then overwrites that one row, so it has to be
 * taken with PutRow before the next Fetch. In the session, served_ must stay declared before
 * attachment_, whose initialiser writes to it.
 */
#include "FbSession.h"

#include "StoreRoute.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// A parameter block item's length is one byte.
constexpr std::size_t kMaxDpbItemLength = 255;
// isc_dsql_prepare takes the statement's length as an unsigned short.
constexpr std::size_t kMaxStatementLength = 0xFFFF;
// Columns described at the first prepare; a wider statement is described again.
constexpr short kFirstDescribedColumns = 8;

// How a described column's values travel, from its type as the client reports it.
worker::ColumnLayout LayoutOf(const XSQLVAR& var, bool trimChar) {
    using worker::ColumnKind;
    worker::ColumnLayout layout;
    // Zero or negative, a power of ten: a NUMERIC(9,2) value of 123.45 arrives as the integer
    // 12345 with scale -2.
    layout.scale = static_cast<std::int8_t>(var.sqlscale);
    const auto fixed = [&](ColumnKind kind, std::size_t size) {
        layout.kind = kind;
        layout.size = static_cast<std::uint16_t>(size);
    };
    // The low bit only says whether the column is nullable, so it is masked off: SQL_LONG is 496,
    // or 497 when nullable, and both land in one case.
    switch (var.sqltype & ~1) {
    case SQL_TEXT:
        // The client writes the full padded width either way, so trimming changes the kind and
        // leaves the size alone.
        fixed(trimChar ? ColumnKind::TrimmedText : ColumnKind::Text,
              static_cast<std::size_t>(var.sqllen));
        break;
    case SQL_VARYING:
        // sqllen counts the text alone, not the two-byte length the client writes before it; the
        // value's room has to hold both.
        fixed(ColumnKind::Varying, static_cast<std::size_t>(var.sqllen));
        break;
    case SQL_SHORT:
        fixed(ColumnKind::Int16, sizeof(short));
        break;
    case SQL_LONG:
        fixed(ColumnKind::Int32, sizeof(ISC_LONG));
        break;
    case SQL_INT64:
        fixed(ColumnKind::Int64, sizeof(ISC_INT64));
        break;
    case SQL_FLOAT:
        fixed(ColumnKind::Float32, sizeof(float));
        break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        fixed(ColumnKind::Float64, sizeof(double));
        break;
    case SQL_TIMESTAMP:
        fixed(ColumnKind::Timestamp, sizeof(ISC_TIMESTAMP));
        break;
    case SQL_TYPE_DATE:
        fixed(ColumnKind::Date, sizeof(ISC_DATE));
        break;
    case SQL_TYPE_TIME:
        fixed(ColumnKind::Time, sizeof(ISC_TIME));
        break;
    case SQL_BOOLEAN:
        fixed(ColumnKind::Boolean, 1);
        break;
    default:
        // Still written by the client, so given its room; never read.
        fixed(ColumnKind::Unsupported, static_cast<std::size_t>(var.sqllen));
        break;
    }
    return layout;
}

// The caller keeps value within 255 bytes: a length of 300 would be stored as 44, and the rest of
// the text would be read as further items.
void AppendDpb(std::string& dpb, char tag, const std::string& value) {
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
}

// Integers go low byte first whatever the machine's order: dialect 3 becomes the length 4, then 3,
// 0, 0, 0.
void AppendDpb(std::string& dpb, char tag, int value) {
    dpb += tag;
    dpb += static_cast<char>(4);
    for (int i = 0; i < 4; ++i)
        dpb += static_cast<char>((static_cast<unsigned>(value) >> (8 * i)) & 0xFF);
}

// The three strings must not be null; an empty role is left out of the block. Lengths are checked
// before the first item is appended, because AppendDpb does not check them.
std::string ConnectParameters(const DbxConnectParams& params) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    for (const char* item : {params.userName, params.password, params.roleName})
        if (std::strlen(item) > kMaxDpbItemLength)
            throw FbError("Login parameter too long");
    AppendDpb(dpb, isc_dpb_user_name, params.userName);
    AppendDpb(dpb, isc_dpb_password, params.password);
    if (*params.roleName)
        AppendDpb(dpb, isc_dpb_sql_role_name, params.roleName);
    AppendDpb(dpb, isc_dpb_sql_dialect, params.sqlDialect);
    return dpb;
}

std::string TransactionParameters(const DbxConnectParams& params) {
    std::string tpb;
    tpb += static_cast<char>(isc_tpb_version3);
    tpb += static_cast<char>(isc_tpb_read);
    // Concurrency is a snapshot: the whole transaction sees the data as it stood at its start.
    if (params.isolation == DBX_REPEATABLE_READ) {
        tpb += static_cast<char>(isc_tpb_concurrency);
    } else {
        // Firebird knows no dirty read; read committed is the nearest it offers.
        tpb += static_cast<char>(isc_tpb_read_committed);
        // Reads the newest committed version of a record even while another transaction holds an
        // uncommitted one.
        tpb += static_cast<char>(isc_tpb_rec_version);
    }
    tpb += static_cast<char>(params.waitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
    return tpb;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FbSession

FbSession::FbSession(const FbClient& client, const DbxConnectParams& params,
                     const std::function<void(bool)>& route)
    : client_(&client), attachment_(store_route::Attach(client, params.database,
                                                        ConnectParameters(params), route, served_)),
      transactionParameters_(TransactionParameters(params)),
      dialect_(static_cast<unsigned short>(params.sqlDialect)), trimChar_(params.trimChar != 0) {}

FbCursor FbSession::OpenCursor(std::string_view sql) {
    // Cut to an unsigned short, a length of 65536 would become 0, which isc_dsql_prepare takes for
    // zero-terminated text, and a string_view need not be terminated.
    if (sql.size() > kMaxStatementLength)
        throw FbError("Statement too long");
    return FbCursor(*client_, attachment_, transactionParameters_, sql, dialect_, trimChar_);
}

// ---------------------------------------------------------------------------------------------
// FbCursor

FbCursor::FbCursor(const FbClient& client, FbAttachment& attachment, const std::string& tpb,
                   std::string_view sql, unsigned short dialect, bool trimChar)
    : transaction_(client, attachment, tpb), statement_(client, attachment), trimChar_(trimChar) {
    AllocateSqlda(kFirstDescribedColumns);
    statement_.Prepare(transaction_, sql, dialect, Sqlda());
    // sqld is the number of columns the statement has, sqln the number there was room for. With 12
    // columns and room for 8, the area is allocated again for 12 and described anew.
    if (Sqlda()->sqld > Sqlda()->sqln) {
        AllocateSqlda(Sqlda()->sqld);
        statement_.Describe(Sqlda());
    }
    // Binding waits for the final description, since a new area would lose the pointers, and comes
    // before the first fetch, which writes through them.
    BindColumns();
    statement_.Execute(transaction_, dialect);
    // A statement without result columns has nothing to fetch, so its cursor starts at its end.
    eof_ = columns_.empty();
}

void FbCursor::AllocateSqlda(short count) {
    // In size_t, so the macro's arithmetic stays unsigned; count is at least 1.
    const std::size_t bytes = XSQLDA_LENGTH(static_cast<std::size_t>(count));
    // Counted in max_align_t units, rounded up, so that the block is aligned for the structure
    // laid over it: with units of 32 bytes, 100 bytes take 4.
    sqldaStorage_.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), {});
    Sqlda()->version = SQLDA_VERSION1;
    Sqlda()->sqln = count;
}

void FbCursor::BindColumns() {
    XSQLDA* sqlda = Sqlda();
    columns_.resize(static_cast<std::size_t>(sqlda->sqld));
    std::vector<worker::ColumnLayout> layouts;
    for (int i = 0; i < sqlda->sqld; ++i) {
        const XSQLVAR& var = sqlda->sqlvar[i];
        Column& column = columns_[static_cast<std::size_t>(i)];
        // The alias is a counted array, so its length is used and no terminator is looked for.
        column.name.assign(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
        column.layout = LayoutOf(var, trimChar_);
        layouts.push_back(column.layout);
    }
    // The client writes each row straight into the room it is sent from.
    const worker::RowShape shape = worker::ShapeOf(layouts);
    static_assert(alignof(std::max_align_t) >= alignof(std::int64_t));
    // Sized once, before any address is taken: resizing row_ later would leave the client writing
    // to freed memory. Moving the cursor is harmless, as a moved vector keeps its buffer.
    row_.assign((shape.bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), {});
    rowBytes_ = shape.bytes;
    char* const row = reinterpret_cast<char*>(row_.data());
    for (int i = 0; i < sqlda->sqld; ++i) {
        XSQLVAR& var = sqlda->sqlvar[i];
        const worker::ColumnPlace place = shape.places[static_cast<std::size_t>(i)];
        var.sqldata = row + place.valueAt;
        var.sqlind = reinterpret_cast<short*>(row + place.nullAt);
        // The low bit of sqltype asks for the null indicator: set on every column, so NULL is
        // reported whatever its described nullability.
        var.sqltype = static_cast<short>(var.sqltype | 1);
    }
}

bool FbCursor::Fetch() {
    if (eof_)
        return false;
    // A failure throws from here and leaves eof_ false; only a regular end of the result sets it.
    if (!statement_.Fetch(Sqlda()))
        eof_ = true;
    return !eof_;
}

void FbCursor::Close() {
    // The first failure is kept, not thrown at once, so that the commit is still tried when
    // dropping the statement fails. The statement goes first because it runs inside the
    // transaction.
    std::optional<FbError> failure;
    try {
        statement_.Free();
    } catch (const FbError& e) {
        failure = e;
    }
    try {
        transaction_.Commit();
    } catch (const FbError& e) {
        if (!failure)
            failure = e;
    }
    if (failure)
        throw *failure;
}

// The index is not checked: it must lie from 0 to ColumnCount() - 1.
worker::ColumnLayout FbCursor::Layout(int column) const noexcept {
    return columns_[static_cast<std::size_t>(column)].layout;
}
