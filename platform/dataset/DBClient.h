#pragma once

#include "SysUtils.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class TClientDataSet;

enum class TFieldType { ftString, ftDate };

// A field of an in-memory table; reads and writes the table's current row.
class TField {
public:
    virtual ~TField() = default;
    const QString& FieldName() const { return name_; }
    TFieldType DataType() const { return type_; }
    int Size() const { return size_; }
    int Index() const { return index_; }

    // With no current row a field reads as empty.
    bool IsNull() const { return IsNullIn(Slot(CurrentRecord())); }
    QString AsString() const { return AsStringIn(CurrentRecord()); }
    TDateTime AsDateTime() const { return AsDateTimeIn(CurrentRecord()); }
    // Writing needs a row under construction.
    void SetAsString(const QString& value);
    void SetAsDateTime(TDateTime value);
    // Text in the stores' code page (Windows-1252), as a driver reads it.
    void SetAsAnsiString(QByteArrayView bytes);

    // The value of any stored row, for views that show every row.
    bool IsNullAt(int row) const { return IsNullIn(Slot(RowRecord(row))); }
    QString AsStringAt(int row) const { return AsStringIn(RowRecord(row)); }
    TDateTime AsDateTimeAt(int row) const { return AsDateTimeIn(RowRecord(row)); }

protected:
    TField(TClientDataSet& dataSet, QString name, TFieldType type, int size, int slotSize);

    // A record's slot of this field starts with a byte that is 0 while the field is empty, and
    // a byte that keeps the value after it aligned.
    static constexpr int kSlotHeader = 2;
    static bool IsNullIn(const std::byte* slot) { return !slot || slot[0] == std::byte{0}; }
    QString AsStringIn(const std::byte* record) const;
    TDateTime AsDateTimeIn(const std::byte* record) const;

    virtual QString ReadString(const std::byte* slot) const = 0;
    virtual TDateTime ReadDateTime(const std::byte* slot) const;
    virtual void WriteString(std::byte* slot, const QString& value);
    virtual void WriteAnsiString(std::byte* slot, QByteArrayView bytes);
    virtual void WriteDateTime(std::byte* slot, TDateTime value);
    [[noreturn]] void AccessError(const char* typeName) const;

    const std::byte* RowRecord(int row) const;
    const std::byte* Slot(const std::byte* record) const {
        return record ? record + offset_ : nullptr;
    }

private:
    friend class TClientDataSet;
    const std::byte* CurrentRecord() const;

    TClientDataSet& dataSet_;
    QString name_;
    TFieldType type_;
    int size_;
    int slotSize_;
    int index_ = 0;
    std::size_t offset_ = 0;
};

// Text of at most Size characters; a longer text keeps its first Size characters.
class TStringField : public TField {
public:
    // The slot's first byte holds the length plus one.
    static constexpr int kMaxSize = 254;

    TStringField(TClientDataSet& dataSet, const QString& name, int size);

    // The text of a stored row where the table keeps it, valid until the table changes; no
    // copy, for views that show every row.
    QStringView StringViewAt(int row) const;

protected:
    static QStringView View(const std::byte* slot);
    QString ReadString(const std::byte* slot) const override;
    void WriteString(std::byte* slot, const QString& value) override;
    void WriteAnsiString(std::byte* slot, QByteArrayView bytes) override;
};

// A day; a date-time written to it loses its time of day.
class TDateField : public TField {
public:
    TDateField(TClientDataSet& dataSet, const QString& name);

    // The day number of a stored row, none when empty; for views that show every row.
    std::optional<int> DayAt(int row) const;

protected:
    // The day in the user's short date format.
    QString ReadString(const std::byte* slot) const override;
    TDateTime ReadDateTime(const std::byte* slot) const override;
    void WriteDateTime(std::byte* slot, TDateTime value) override;
};

// An in-memory table: rows in the order they were appended, no index, no key. One row at a time
// is current; an appended row is under construction until it is posted.
class TClientDataSet : public QObject {
    Q_OBJECT
public:
    explicit TClientDataSet(QObject* parent = nullptr);
    ~TClientDataSet() override;

    TStringField* CreateStringField(const QString& name, int size);
    TDateField* CreateDateField(const QString& name);
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField* Field(int index) const { return fields_.at(static_cast<std::size_t>(index)).get(); }
    TField* FindField(const QString& name) const;
    TField* FieldByName(const QString& name) const;

    void Open();
    bool Active() const { return active_; }

    // Stored rows; a row under construction is not among them.
    int RecordCount() const {
        return recordSize_ ? static_cast<int>(rows_.size() / recordSize_) - (inserting_ ? 1 : 0)
                           : 0;
    }
    // True when there is no stored row and none under construction.
    bool IsEmpty() const { return RecordCount() == 0 && !inserting_; }
    bool Inserting() const { return inserting_; }
    // The current stored row, or -1.
    int RecNo() const { return recNo_; }
    void SetRecNo(int row);

    void EmptyDataSet();
    void Append();
    void Post();
    void Cancel();
    // Settles a row under construction (stored when any field was written, dropped otherwise)
    // and makes the first row current.
    void First();
    void Last();
    void Next();
    void Prior();
    // Removes the current row.
    void Delete();

    // While controls are disabled (the calls nest) the table sends no signal: a long load then
    // costs the controls nothing per row. The last EnableControls tells them, when anything
    // changed meanwhile, that the table is to be read afresh and which row is current.
    void DisableControls();
    void EnableControls();

signals:
    void dataReset();
    // A row was posted at `row`, and is now the current row: no currentRowChanged follows, once
    // per row being a cost a long load feels.
    void rowInserted(int row);
    void rowRemoved(int row);
    void currentRowChanged(int row);

private:
    friend class TField;
    template <class Field, class... Args> Field* AddField(Args&&... args);
    // Inline: it guards every append and field write.
    void CheckActive() const {
        if (!active_)
            ClosedError();
    }
    [[noreturn]] void ClosedError() const;
    [[noreturn]] void NotEditingError() const;
    void Settle();
    std::byte* PendingRecord() { return rows_.data() + rows_.size() - recordSize_; }
    const std::byte* PendingRecord() const { return rows_.data() + rows_.size() - recordSize_; }
    // Whether a change is to be signalled now; noted for EnableControls when not.
    bool Notifying();
    // Inline: every field write asks for it.
    std::byte* EditRecord() {
        CheckActive();
        if (!inserting_)
            NotEditingError();
        pendingModified_ = true;
        return PendingRecord();
    }

    std::vector<std::unique_ptr<TField>> fields_;
    std::size_t recordSize_ = 0;
    // The stored rows, one record after another, and after them the row under construction:
    // posting it moves nothing.
    std::vector<std::byte> rows_;
    bool inserting_ = false;
    bool pendingModified_ = false;
    bool active_ = false;
    int recNo_ = -1;
    int disabledControls_ = 0;
    bool changedUnseen_ = false;
};

// Inline: views read it for every cell they show.
inline const std::byte* TField::RowRecord(int row) const {
    if (row < 0 || row >= dataSet_.RecordCount())
        return nullptr;
    return dataSet_.rows_.data() + static_cast<std::size_t>(row) * dataSet_.recordSize_;
}

// Inline: a listing writes every text and date of every row through them.
inline void TField::SetAsAnsiString(QByteArrayView bytes) {
    WriteAnsiString(dataSet_.EditRecord() + offset_, bytes);
}
inline void TField::SetAsDateTime(TDateTime value) {
    WriteDateTime(dataSet_.EditRecord() + offset_, value);
}

// A table's controls disabled for as long as this lives.
class TControlsDisabled {
public:
    explicit TControlsDisabled(TClientDataSet& table) : table_(table) { table_.DisableControls(); }
    ~TControlsDisabled() { table_.EnableControls(); }
    TControlsDisabled(const TControlsDisabled&) = delete;
    TControlsDisabled& operator=(const TControlsDisabled&) = delete;

private:
    TClientDataSet& table_;
};
