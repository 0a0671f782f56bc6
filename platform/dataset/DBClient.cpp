/*
 * An in-memory table whose rows lie one after another in a single buffer, each recordSize_ bytes
 * long. A field holds no data: it knows its offset within a record and how to read and write the
 * slot there, whose first byte is 0 while the value is null. Fields are created before Open, which
 * fixes the layout. Append adds a pending record at the end of the buffer, and Post keeps it or
 * Cancel drops it; moving to another row settles it first. Changes are signalled to listeners, or
 * gathered into one reset while controls are disabled.
 */
#include "DBClient.h"

#include <QLocale>
#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TClientDataSet& dataSet, QString name, TFieldType type, int size, int slotSize)
    : dataSet_(dataSet), name_(std::move(name)), type_(type), size_(size), slotSize_(slotSize) {}

void TField::SetAsString(const QString& value) {
    WriteString(dataSet_.EditRecord() + offset_, value);
}

// Null is handled here, before the virtual read, so ReadString and ReadDateTime may count on a
// slot that is set.
QString TField::AsStringIn(const std::byte* record) const {
    const std::byte* slot = Slot(record);
    return IsNullIn(slot) ? QString() : ReadString(slot);
}

// A null slot gives 0 whatever the field's type; the access error of a type without dates comes
// only once a value is set.
TDateTime TField::AsDateTimeIn(const std::byte* record) const {
    const std::byte* slot = Slot(record);
    return IsNullIn(slot) ? 0 : ReadDateTime(slot);
}

// The base versions refuse the access; a field type overrides those that its values support.
TDateTime TField::ReadDateTime(const std::byte*) const {
    AccessError("DateTime");
}

void TField::WriteString(std::byte*, const QString&) {
    AccessError("String");
}

// Goes through a decoded QString, which serves any type that can write a string; TStringField
// overrides it to do without the temporary.
void TField::WriteAnsiString(std::byte* slot, QByteArrayView bytes) {
    WriteString(slot, DecodeWin1252(bytes.data(), bytes.size()));
}

void TField::WriteDateTime(std::byte*, TDateTime) {
    AccessError("DateTime");
}

void TField::AccessError(const char* typeName) const {
    throw Exception(
        QStringLiteral("Cannot access field '%1' as type %2").arg(name_, QLatin1String(typeName)));
}

// During an insert recNo_ still names the row that was current before it, so the pending record
// has to be chosen explicitly.
const std::byte* TField::CurrentRecord() const {
    if (dataSet_.inserting_)
        return dataSet_.PendingRecord();
    return RowRecord(dataSet_.recNo_);
}

// A string slot: the length plus one (0 while empty), then the characters; every slot's size
// is even, so that they stay aligned and are read where they are.
TStringField::TStringField(TClientDataSet& dataSet, const QString& name, int size)
    : TField(dataSet, name, TFieldType::ftString, size,
             kSlotHeader + size * static_cast<int>(sizeof(char16_t))) {}

// The view points into the record itself: it must not be kept across a call that adds or removes
// rows.
QStringView TStringField::StringViewAt(int row) const {
    const std::byte* slot = Slot(RowRecord(row));
    return IsNullIn(slot) ? QStringView() : View(slot);
}

// Needs a slot that is not null: a first byte of 4 means 3 characters, but 0 would give a length
// of -1.
QStringView TStringField::View(const std::byte* slot) {
    // The characters were copied in whole, which made them char16_t objects there.
    return QStringView(reinterpret_cast<const char16_t*>(slot + kSlotHeader),
                       static_cast<qsizetype>(slot[0]) - 1);
}

QString TStringField::ReadString(const std::byte* slot) const {
    return View(slot).toString();
}

// Text beyond the field's size is cut without an error: "abcd" in a field of size 3 stores the
// byte 4 and "abc". An empty string stores 1, which keeps it apart from null.
void TStringField::WriteString(std::byte* slot, const QString& value) {
    const qsizetype length = std::min<qsizetype>(value.size(), Size());
    slot[0] = static_cast<std::byte>(length + 1);
    std::memcpy(slot + kSlotHeader, value.constData(),
                static_cast<std::size_t>(length) * sizeof(char16_t));
}

// One byte is one character in the code page, so a text is cut where WriteString cuts it.
void TStringField::WriteAnsiString(std::byte* slot, QByteArrayView bytes) {
    const qsizetype length = std::min<qsizetype>(bytes.size(), Size());
    slot[0] = static_cast<std::byte>(length + 1);
    std::byte* out = slot + kSlotHeader;
    for (qsizetype i = 0; i < length; ++i, out += sizeof(char16_t)) {
        const char16_t c = win1252::Char(bytes[i]);
        std::memcpy(out, &c, sizeof c);
    }
}

// A date slot: 1 when set, then the day number.
TDateField::TDateField(TClientDataSet& dataSet, const QString& name)
    : TField(dataSet, name, TFieldType::ftDate, 0, kSlotHeader + static_cast<int>(sizeof(qint32))) {
}

std::optional<int> TDateField::DayAt(int row) const {
    const std::byte* slot = Slot(RowRecord(row));
    if (IsNullIn(slot))
        return std::nullopt;
    qint32 days = 0;
    // Copied out rather than read in place: slots are only sure to start at even offsets, which is
    // not enough for a qint32.
    std::memcpy(&days, slot + kSlotHeader, sizeof days);
    return days;
}

QString TDateField::ReadString(const std::byte* slot) const {
    return QLocale::system().toString(DateOf(ReadDateTime(slot)), QLocale::ShortFormat);
}

TDateTime TDateField::ReadDateTime(const std::byte* slot) const {
    qint32 days = 0;
    std::memcpy(&days, slot + kSlotHeader, sizeof days);
    return ComposeDateTime(days, 0);
}

// Keeps the day alone; the time of day is dropped, and ReadDateTime composes the value with a time
// of 0.
void TDateField::WriteDateTime(std::byte* slot, TDateTime value) {
    const qint32 days = DecomposeDateTime(value).days;
    slot[0] = std::byte{1};
    std::memcpy(slot + kSlotHeader, &days, sizeof days);
}

// ---------------------------------------------------------------------------------------------
// TClientDataSet

TClientDataSet::TClientDataSet(QObject* parent) : QObject(parent) {}

TClientDataSet::~TClientDataSet() = default;

// Lays the fields out in order of creation: the first has offset 0, the second starts where the
// first slot ends. A field added to an open dataset would change the record size under the rows
// already stored, hence the refusal. The pointer returned stays valid as fields_ grows, since the
// vector holds owners and not the fields themselves.
template <class Field, class... Args> Field* TClientDataSet::AddField(Args&&... args) {
    if (active_)
        throw Exception(QStringLiteral("Cannot perform this operation on an open dataset"));
    auto field = std::make_unique<Field>(*this, std::forward<Args>(args)...);
    Field* result = field.get();
    result->index_ = FieldCount();
    result->offset_ = recordSize_;
    recordSize_ += static_cast<std::size_t>(result->slotSize_);
    fields_.push_back(std::move(field));
    return result;
}

TStringField* TClientDataSet::CreateStringField(const QString& name, int size) {
    // The upper limit matters because a slot keeps the length plus one in a single byte.
    if (size < 1 || size > TStringField::kMaxSize)
        throw Exception(QStringLiteral("Invalid field size"));
    return AddField<TStringField>(name, size);
}

TDateField* TClientDataSet::CreateDateField(const QString& name) {
    return AddField<TDateField>(name);
}

// Ignores case; should two fields match, the one created first is returned. Gives nullptr where
// FieldByName throws.
TField* TClientDataSet::FindField(const QString& name) const {
    for (const auto& field : fields_)
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

TField* TClientDataSet::FieldByName(const QString& name) const {
    if (TField* field = FindField(name))
        return field;
    throw Exception(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
}

void TClientDataSet::Open() {
    if (fields_.empty())
        throw Exception(
            QStringLiteral("%1: Missing data provider or data packet").arg(objectName()));
    active_ = true;
}

void TClientDataSet::ClosedError() const {
    throw Exception(
        QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
}

void TClientDataSet::SetRecNo(int row) {
    CheckActive();
    // Done before the range is worked out, since it may add the pending row or drop it.
    Settle();
    if (RecordCount() == 0)
        return;
    // Out-of-range rows are brought to the nearest end: with 5 rows, 7 becomes 4 and -1 becomes 0.
    row = std::clamp(row, 0, RecordCount() - 1);
    if (row != recNo_) {
        recNo_ = row;
        if (Notifying())
            emit currentRowChanged(recNo_);
    }
}

void TClientDataSet::EmptyDataSet() {
    CheckActive();
    inserting_ = false;
    pendingModified_ = false;
    rows_.clear();
    rows_.shrink_to_fit();
    // -1 stands for no current row, which Delete tests for.
    recNo_ = -1;
    if (Notifying())
        emit dataReset();
}

// The new record is not announced and recNo_ does not move until Post. Growing the buffer may
// relocate it, so record pointers and string views taken earlier are no longer valid.
void TClientDataSet::Append() {
    CheckActive();
    Settle();
    rows_.resize(rows_.size() + recordSize_);
    inserting_ = true;
    pendingModified_ = false;
}

void TClientDataSet::NotEditingError() const {
    throw Exception(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
}

// Does nothing without a pending insert. An explicit Post keeps a record even if nothing was
// written to it, whereas Settle would drop it.
void TClientDataSet::Post() {
    CheckActive();
    if (!inserting_)
        return;
    inserting_ = false;
    pendingModified_ = false;
    recNo_ = RecordCount() - 1;
    if (Notifying())
        emit rowInserted(recNo_);
}

void TClientDataSet::Cancel() {
    // The pending record is the last in the buffer, so shortening the buffer by one record removes
    // it and leaves recNo_ right.
    if (inserting_)
        rows_.resize(rows_.size() - recordSize_);
    inserting_ = false;
    pendingModified_ = false;
}

// Ends a pending insert before the dataset moves on: a record that was written to is posted, an
// untouched one is dropped.
void TClientDataSet::Settle() {
    if (!inserting_)
        return;
    if (pendingModified_)
        Post();
    else
        Cancel();
}

void TClientDataSet::First() {
    SetRecNo(0);
}

void TClientDataSet::Last() {
    SetRecNo(RecordCount() - 1);
}

// With no insert pending, a call on the last row changes nothing and signals nothing, because
// SetRecNo clamps the number.
void TClientDataSet::Next() {
    SetRecNo(recNo_ + 1);
}

void TClientDataSet::Prior() {
    SetRecNo(recNo_ - 1);
}

void TClientDataSet::Delete() {
    CheckActive();
    // A pending insert is all that is deleted then; the posted rows stay.
    if (inserting_) {
        Cancel();
        return;
    }
    if (recNo_ < 0)
        throw Exception(QStringLiteral("%1: Cannot perform this operation on an empty dataset")
                            .arg(objectName()));
    // With records of 20 bytes, row 2 takes bytes 40 to 59; the rows after it move down.
    const auto begin =
        rows_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(recNo_) * recordSize_);
    rows_.erase(begin, begin + static_cast<std::ptrdiff_t>(recordSize_));
    const int removed = recNo_;
    // The following row takes the deleted one's number. Deleting row 4 of 0 to 4 makes 3 current,
    // and deleting the sole row gives -1.
    recNo_ = std::min(recNo_, RecordCount() - 1);
    if (Notifying()) {
        emit rowRemoved(removed);
        // Sent even when the number is unchanged, since another record now stands at it.
        emit currentRowChanged(recNo_);
    }
}

// Calls nest: signals resume only when each has been matched by EnableControls.
void TClientDataSet::DisableControls() {
    ++disabledControls_;
}

void TClientDataSet::EnableControls() {
    // The test for 0 comes first, so an unmatched call cannot take the count below zero. Nothing
    // is sent while an outer call still holds, or if nothing changed meanwhile.
    if (disabledControls_ == 0 || --disabledControls_ > 0 || !changedUnseen_)
        return;
    changedUnseen_ = false;
    emit dataReset();
    if (recNo_ >= 0)
        emit currentRowChanged(recNo_);
}

// Not a plain query: when signals are held back it records that one was missed, so it should be
// called only when there is a change to tell.
bool TClientDataSet::Notifying() {
    if (disabledControls_ == 0)
        return true;
    changedUnseen_ = true;
    return false;
}
