#pragma once

#include "Classes.h"
#include "DriverApi.h"
#include "SysUtils.h"

#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class TSQLQuery;

// A connection to a database through a driver plugin loaded when it opens.
class TSQLConnection {
public:
    TSQLConnection();
    ~TSQLConnection();
    TSQLConnection(const TSQLConnection&) = delete;
    TSQLConnection& operator=(const TSQLConnection&) = delete;

    QString ConnectionName;
    QString DriverName;
    QString GetDriverFunc;
    QString LibraryName;
    QString VendorLib;
    bool LoginPrompt = true;
    bool KeepConnection = true;
    TStringList Params;

    bool Connected() const { return connection_ != nullptr; }
    // False closes an open connection; true opens it with the settings and Params.
    void SetConnected(bool value);

private:
    friend class TSQLQuery;
    void Open();
    // Closes the open queries and the connection and releases the driver; the first failure
    // of a query to close is reported once everything is released.
    void Close();

    struct LibraryClose {
        void operator()(void* library) const noexcept;
    };
    struct DriverRelease {
        void operator()(DbxDriver* driver) const noexcept;
    };
    // In this order, so that the driver is released before its library is closed.
    std::unique_ptr<void, LibraryClose> library_;
    std::unique_ptr<DbxDriver, DriverRelease> driver_;
    DbxConnection* connection_ = nullptr;
    std::vector<TSQLQuery*> openQueries_;
};

// For a program that will connect: lets the driver `libraryName` start its worker now, beside the
// program's own start-up; the first connection takes it. Nothing when the driver cannot.
void StartDriverAhead(const QString& libraryName);

// One column of an open query's current row.
class TSQLField {
public:
    const QString& FieldName() const { return name_; }
    bool IsNull() const;
    // An empty value reads as empty text.
    QString AsString() const;
    // The same text into `value`, whose room is used again: no allocation row after row.
    void GetString(QString& value) const;
    // A text's bytes in the stores' code page as the driver holds them, valid until the next row;
    // empty for an empty value, none for a value of another kind.
    std::optional<QByteArrayView> AnsiText() const;
    // An empty value reads as date-time zero.
    TDateTime AsDateTime() const;

private:
    friend class TSQLQuery;
    TSQLField(const TSQLQuery* query, int index, QString name)
        : query_(query), index_(index), name_(std::move(name)) {}
    // A text's date-time; any other kind cannot be one.
    TDateTime ParsedDateTime(const DbxValue& v) const;

    const TSQLQuery* query_;
    int index_;
    QString name_;
};

// A statement sent on a connection, its result read once, forwards.
class TSQLQuery {
public:
    TSQLQuery() = default;
    ~TSQLQuery();
    TSQLQuery(const TSQLQuery&) = delete;
    TSQLQuery& operator=(const TSQLQuery&) = delete;

    TSQLConnection* SQLConnection = nullptr;
    TStringList SQL;

    // Sends the statement and stands on the first row, or at the end when there is none.
    void Open();
    void Close();
    bool Active() const { return cursor_ != nullptr; }
    // True once the query has moved past its last row.
    bool Eof() const { return eof_; }
    void Next();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    // The first column whose name matches without regard to letter case.
    TSQLField& FieldByName(const QString& name);

private:
    friend class TSQLField;
    friend class TSQLConnection;
    void Fetch();
    void Detach() noexcept;
    // A column of the current row.
    const DbxValue& Value(int index) const {
        if (!rowRead_)
            NoCurrentRecord();
        return row_[static_cast<std::size_t>(index)];
    }
    [[noreturn]] static void NoCurrentRecord();

    DbxCursor* cursor_ = nullptr;
    TSQLConnection* openOn_ = nullptr;
    std::vector<std::unique_ptr<TSQLField>> fields_;
    // The current row's values, read from the driver once for each row.
    std::vector<DbxValue> row_;
    // Whether `row_` holds a row: not at the end, nor after a row failed to come (the values
    // before it are gone with their batch).
    bool rowRead_ = false;
    bool eof_ = true;
};

// Inline: a listing reads every text of every row through it.
inline std::optional<QByteArrayView> TSQLField::AnsiText() const {
    const DbxValue& v = query_->Value(index_);
    if (v.isNull)
        return QByteArrayView();
    if (v.type != DBX_TEXT)
        return std::nullopt;
    return QByteArrayView(v.text, static_cast<qsizetype>(v.textLength));
}
