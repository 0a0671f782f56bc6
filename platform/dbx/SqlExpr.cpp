/*
 * Opens a database through a driver plugin loaded at run time and reads query results forward, one
 * row at a time. A connection owns the library, the driver and the database handle, and lists the
 * queries open on it so that closing it closes them first. A query opens its connection when
 * needed, builds one field per column and fetches the first row at once. Fields hold no data: they
 * convert the value the query last fetched into its row buffer, so their results change with each
 * move. Driver failures come back as nonzero results and are thrown here as exceptions with the
 * driver's text.
 */
#include "SqlExpr.h"

#include "DBScreen.h"
#include "DriverApi.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <exception>
#include <mutex>

namespace {

// The driver counts the time of day in ticks of 1/10000 s.
constexpr quint32 kTicksPerMillisecond = 10;
// 864,000,000 ticks make a day, so noon, 432,000,000 ticks, becomes the day fraction 0.5.
constexpr double kTicksPerDay = 86400000.0 * kTicksPerMillisecond;

bool IsTrue(const QString& value) {
    return TrimControl(value).compare(u"TRUE", Qt::CaseInsensitive) == 0;
}

// Unknown or empty text falls back to read committed.
int Isolation(const QString& value) {
    const QString lower = value.toLower();
    if (lower == u"repeatableread")
        return DBX_REPEATABLE_READ;
    if (lower == u"dirtyread")
        return DBX_DIRTY_READ;
    return DBX_READ_COMMITTED;
}

// A bare library name is looked for next to the program first; a sanitizer's own dlopen would
// otherwise search from its folder, not the program's run path. Connections opened side by side
// load the driver one at a time: the loader's own lock is invisible to ThreadSanitizer, and the
// driver reads what the first load wrote (its own file name, through dladdr).
void* LoadLibrary(const QString& name) {
    static std::mutex loading;
    const std::lock_guard lock(loading);
    if (!name.contains(u'/')) {
        const QString programFolder =
            QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
        const QString local = programFolder + u'/' + name;
        if (QFileInfo::exists(local))
            return dlopen(QFile::encodeName(local).constData(), RTLD_NOW | RTLD_LOCAL);
    }
    // Null on failure, which both callers test. RTLD_NOW makes a library with unresolved functions
    // fail here, not at a later call.
    return dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
}

// Empty text, text that is not a number and a number beyond int all give the fallback.
int IntValue(const QString& value, int fallback) {
    bool ok = false;
    const int number = TrimControl(value).toInt(&ok);
    return ok ? number : fallback;
}

// The value is value × 10^scale, written with digits alone so that no rounding through a double
// occurs. Scale 3 turns 12 into 12000, while zero stays a single 0.
QString ScaledIntegerText(qint64 value, int scale) {
    if (scale >= 0) {
        QString text = QString::number(value);
        return value == 0 ? text : text + QString(scale, u'0');
    }
    const bool negative = value < 0;
    // Through the unsigned magnitude so the smallest value does not overflow.
    const quint64 magnitude =
        negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    // Padding to one digit more than the decimals guarantees a digit before the point. For -5 with
    // scale -2, "5" becomes "005", the point goes in at 3 - 2 = 1 to give "0.05", and the sign is
    // put back last.
    QString digits = QString::number(magnitude).rightJustified(-scale + 1, u'0');
    digits.insert(digits.size() + scale, u'.');
    return negative ? u'-' + digits : digits;
}

QString TimeText(quint32 ticks) {
    // Fractions of a second are cut, not rounded: 452,967,890 ticks are 45,296,789 ms and read
    // 12:34:56.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ticks / kTicksPerMillisecond))
        .toString(QStringLiteral("HH:mm:ss"));
}

QString DateText(int days) {
    return QLocale::system().toString(DateFromDayNumber(days), QLocale::ShortFormat);
}

// Text as a date, a date and time, or a time, in the user's short format or ISO 8601.
bool ParseDateTime(const QString& raw, TDateTime& result) {
    const QString text = TrimControl(raw);
    const QLocale locale = QLocale::system();
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // The user's own format is tried first, so it decides how a text that fits both is read. A
    // format must match the whole text, hence the separate tries with no time, with seconds and
    // with minutes only. On failure the result is left untouched.
    for (const QString& format : {shortDate, QStringLiteral("yyyy-MM-dd")}) {
        for (const QString& timeFormat :
             {QString(), QStringLiteral(" HH:mm:ss"), QStringLiteral(" HH:mm")}) {
            const QDateTime value = locale.toDateTime(text, format + timeFormat);
            if (value.isValid()) {
                result = EncodeDateTime(value.date(), value.time().msecsSinceStartOfDay());
                return true;
            }
        }
    }
    return false;
}

} // namespace

void StartDriverAhead(const QString& libraryName) {
    // Kept loaded to the end: the worker waits in it for the first connection.
    void* library = LoadLibrary(libraryName);
    if (!library)
        return;
    using StartAhead = int (*)();
    // A driver without this entry is simply left loaded; its first connection then starts in the
    // ordinary way.
    if (auto start = reinterpret_cast<StartAhead>(dlsym(library, "tarveloStartWorkerAhead")))
        start();
}

// ---------------------------------------------------------------------------------------------
// TSQLConnection

TSQLConnection::TSQLConnection() = default;

TSQLConnection::~TSQLConnection() {
    try {
        Close();
    } catch (...) {
        // Nobody is left to tell; everything was released all the same.
    }
}

// Runs only for a non-null handle, as unique_ptr skips its deleter otherwise. The loader counts
// openings, so a library also loaded by StartDriverAhead stays in memory.
void TSQLConnection::LibraryClose::operator()(void* library) const noexcept {
    dlclose(library);
}

void TSQLConnection::DriverRelease::operator()(DbxDriver* driver) const noexcept {
    driver->vtbl->Release(driver);
}

// Asking for the state it already has does nothing, which lets every query request the connection
// before it runs.
void TSQLConnection::SetConnected(bool value) {
    if (value == Connected())
        return;
    if (value)
        Open();
    else
        Close();
}

void TSQLConnection::Open() {
    const QString database = Params.Values(QStringLiteral("Database"));
    if (database.isEmpty())
        throw Exception(QStringLiteral("Missing Database property"));

    TDBWait wait;
    // Library and driver stay in locals until the connection stands. A throw on the way releases
    // them in reverse order, driver before library, and leaves the members as they were.
    std::unique_ptr<void, LibraryClose> library(LoadLibrary(LibraryName));
    if (!library)
        throw Exception(QStringLiteral("Unable to Load %1").arg(LibraryName));
    auto entry = reinterpret_cast<DbxGetDriverFunc>(
        dlsym(library.get(), GetDriverFunc.toLatin1().constData()));
    if (!entry)
        throw Exception(QStringLiteral("Unable to Find Procedure %1").arg(GetDriverFunc));
    DbxDriver* loaded = nullptr;
    if (entry(QFile::encodeName(VendorLib).constData(),
              QFile::encodeName(Params.Values(QStringLiteral("ErrorResourceFile"))).constData(),
              &loaded) != 0 ||
        !loaded)
        throw Exception(QStringLiteral("Unable to Load %1").arg(VendorLib));
    std::unique_ptr<DbxDriver, DriverRelease> driver(loaded);

    // These byte arrays need names: params keeps bare pointers into them, which must last through
    // the Connect call.
    const QByteArray path = QFile::encodeName(TrimControl(database));
    const QByteArray user = Params.Values(QStringLiteral("User_Name")).toUtf8();
    const QByteArray password = Params.Values(QStringLiteral("Password")).toUtf8();
    const QByteArray role = Params.Values(QStringLiteral("RoleName")).toUtf8();
    DbxConnectParams params{};
    params.database = path.constData();
    params.userName = user.constData();
    params.password = password.constData();
    params.roleName = role.constData();
    params.sqlDialect = IntValue(Params.Values(QStringLiteral("SQLDialect")), 3);
    // The setting's name starts with the driver's name: with DriverName "Abc" it is "Abc
    // TransIsolation".
    params.isolation = Isolation(Params.Values(DriverName + QStringLiteral(" TransIsolation")));
    params.waitOnLocks = IsTrue(Params.Values(QStringLiteral("WaitOnLocks")));
    params.commitRetain = IsTrue(Params.Values(QStringLiteral("CommitRetain")));
    params.trimChar = IsTrue(Params.Values(QStringLiteral("Trim Char")));
    params.blobSize = IntValue(Params.Values(QStringLiteral("BlobSize")), -1);

    DbxConnection* connection = nullptr;
    // The message is copied into the exception before unwinding releases the driver that holds it.
    if (driver->vtbl->Connect(driver.get(), &params, &connection) != 0)
        throw Exception(QString::fromUtf8(driver->vtbl->LastError(driver.get())));
    driver_ = std::move(driver);
    library_ = std::move(library);
    connection_ = connection;
}

void TSQLConnection::Close() {
    std::exception_ptr failure;
    // Each query removes itself from the list even when its closing fails, so the loop ends. It
    // needs the driver still connected.
    while (!openQueries_.empty()) {
        try {
            openQueries_.back()->Close();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (connection_)
        driver_->vtbl->Disconnect(driver_.get(), connection_);
    connection_ = nullptr;
    // The driver's release code lives in the library, so the library must go last.
    driver_.reset();
    library_.reset();
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// TSQLField

bool TSQLField::IsNull() const {
    const DbxValue& v = query_->Value(index_);
    return v.isNull != 0;
}

QString TSQLField::AsString() const {
    const DbxValue& v = query_->Value(index_);
    if (v.isNull)
        return {};
    switch (v.type) {
    case DBX_TEXT:
        return DecodeWin1252(v.text, static_cast<qsizetype>(v.textLength));
    case DBX_INTEGER:
        return ScaledIntegerText(v.integer, v.scale);
    case DBX_FLOAT:
        return QString::number(v.real, 'g', 15);
    case DBX_BOOLEAN:
        return v.integer ? QStringLiteral("True") : QStringLiteral("False");
    case DBX_DATE:
        return DateText(v.days);
    case DBX_TIME:
        return TimeText(v.timeTicks);
    case DBX_TIMESTAMP:
        // A timestamp at exactly midnight shows its date alone, like a plain date.
        return v.timeTicks == 0 ? DateText(v.days)
                                : DateText(v.days) + u' ' + TimeText(v.timeTicks);
    default:
        throw Exception(QStringLiteral("Cannot access field '%1' as type String").arg(name_));
    }
}

// Null and text values, the common cases, work in the caller's buffer; other kinds build a new
// string through AsString.
void TSQLField::GetString(QString& value) const {
    const DbxValue& v = query_->Value(index_);
    if (v.isNull)
        value.truncate(0);
    else if (v.type == DBX_TEXT)
        DecodeWin1252Into(v.text, static_cast<qsizetype>(v.textLength), value);
    else
        value = AsString();
}

// Null and blank text both give zero, which is also a real date-time; IsNull tells a null apart. A
// time alone is placed on day 0.
TDateTime TSQLField::AsDateTime() const {
    const DbxValue& v = query_->Value(index_);
    if (v.isNull)
        return 0;
    switch (v.type) {
    case DBX_TIMESTAMP:
        return ComposeDateTime(v.days, v.timeTicks / kTicksPerDay);
    case DBX_DATE:
        return ComposeDateTime(v.days, 0);
    case DBX_TIME:
        return ComposeDateTime(0, v.timeTicks / kTicksPerDay);
    default:
        return ParsedDateTime(v);
    }
}

// Apart, so that the dates a listing reads row after row need none of its room.
Q_NEVER_INLINE TDateTime TSQLField::ParsedDateTime(const DbxValue& v) const {
    if (v.type != DBX_TEXT)
        throw Exception(QStringLiteral("Cannot access field '%1' as type DateTime").arg(name_));
    const QString text = DecodeWin1252(v.text, static_cast<qsizetype>(v.textLength));
    TDateTime result = 0;
    // Blank text counts as empty rather than as a malformed date.
    if (TrimControl(text).isEmpty())
        return 0;
    if (!ParseDateTime(text, result))
        throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return result;
}

// ---------------------------------------------------------------------------------------------
// TSQLQuery

TSQLQuery::~TSQLQuery() {
    if (cursor_) {
        // Nobody is left to tell if closing fails; the cursor is gone all the same.
        openOn_->driver_->vtbl->CloseCursor(openOn_->driver_.get(), cursor_);
        // Takes this query off the connection's list, which would otherwise keep a pointer to a
        // destroyed object.
        Detach();
    }
}

// Does nothing on an open query; new SQL takes effect only after Close.
void TSQLQuery::Open() {
    if (Active())
        return;
    if (!SQLConnection)
        throw Exception(QStringLiteral("SQLConnection property not set"));
    SQLConnection->SetConnected(true);
    TSQLConnection& connection = *SQLConnection;
    DbxDriver* driver = connection.driver_.get();
    const QByteArray statement = EncodeWin1252(SQL.Text());
    DbxCursor* cursor = nullptr;
    if (driver->vtbl->OpenCursor(driver, connection.connection_, statement.constData(),
                                 static_cast<size_t>(statement.size()), &cursor))
        throw Exception(QString::fromUtf8(driver->vtbl->LastError(driver)));
    cursor_ = cursor;
    // The connection used is remembered apart from SQLConnection, so closing reaches the right
    // driver even if that property is changed meanwhile.
    openOn_ = &connection;
    try {
        connection.openQueries_.push_back(this);
        const int count = driver->vtbl->ColumnCount(cursor_);
        for (int i = 0; i < count; ++i) {
            const char* name = driver->vtbl->ColumnName(cursor_, i);
            fields_.push_back(std::unique_ptr<TSQLField>(
                new TSQLField(this, i, DecodeWin1252(name, static_cast<qsizetype>(strlen(name))))));
        }
        // The driver writes one value per column straight into this buffer, so it must have its
        // full size before the first fetch.
        row_.resize(fields_.size());
        eof_ = false;
        Fetch();
    } catch (...) {
        // A result whose first row cannot be read is closed again; the first failure is told.
        driver->vtbl->CloseCursor(driver, cursor_);
        Detach();
        throw;
    }
}

void TSQLQuery::Close() {
    if (!cursor_)
        return;
    // Taken before Detach clears openOn_; the connection keeps the driver alive for the error text
    // below.
    DbxDriver* driver = openOn_->driver_.get();
    const int failed = driver->vtbl->CloseCursor(driver, cursor_);
    Detach();
    if (failed)
        throw Exception(QString::fromUtf8(driver->vtbl->LastError(driver)));
}

// Returns the query to its unopened state, ready for another Open. Fields are destroyed here, so
// references obtained from FieldByName end with it.
void TSQLQuery::Detach() noexcept {
    auto& queries = openOn_->openQueries_;
    queries.erase(std::remove(queries.begin(), queries.end(), this), queries.end());
    cursor_ = nullptr;
    openOn_ = nullptr;
    fields_.clear();
    row_.clear();
    rowRead_ = false;
    eof_ = true;
}

void TSQLQuery::NoCurrentRecord() {
    throw Exception(QStringLiteral("No current record"));
}

// At the end or on a closed query this does nothing.
void TSQLQuery::Next() {
    if (cursor_ && !eof_)
        Fetch();
}

void TSQLQuery::Fetch() {
    DbxDriver* driver = openOn_->driver_.get();
    int eof = 0;
    // Cleared before the call, so that after a failure the fields refuse to read a half-written
    // row. The end flag stays unset then, since a failed fetch is not the end.
    rowRead_ = false;
    if (driver->vtbl->Fetch(driver, cursor_, &eof, row_.data()))
        throw Exception(QString::fromUtf8(driver->vtbl->LastError(driver)));
    eof_ = eof != 0;
    rowRead_ = !eof_;
}

// Searches the columns one by one, so a long loop does better to keep the reference, which stays
// valid from row to row until the query closes. A closed query has no fields and throws.
TSQLField& TSQLQuery::FieldByName(const QString& name) {
    for (auto& field : fields_)
        if (field->name_.compare(name, Qt::CaseInsensitive) == 0)
            return *field;
    throw Exception(QStringLiteral("Field '%1' not found").arg(name));
}
