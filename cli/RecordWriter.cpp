/*
 * Chooses the writer for a format, finds the result table's typed fields and turns dates into
 * text. A date from a value or from a table row is first reduced to its day number, then looked up
 * in one cache. The formatter, the system's short format or ISO, runs only when the day's place is
 * empty or holds another day.
 */
#include "RecordWriter.h"

#include "DBClient.h"
#include "Listing.h"
#include "Writers.h"

#include <QLocale>

namespace listar {

namespace {

// A reference cast: a column whose field is not a text field throws std::bad_cast.
const TStringField& StringField(const TClientDataSet& table, stored::Column column) {
    return dynamic_cast<const TStringField&>(*table.FieldByName(listing::FieldName(column)));
}

} // namespace

ResultFields::ResultFields(const TClientDataSet& table)
    : codEmpresa(StringField(table, stored::Column::CodEmpresa)),
      maquina(StringField(table, stored::Column::Maquina)),
      pdv(StringField(table, stored::Column::PDV)),
      data(dynamic_cast<const TDateField&>(
          *table.FieldByName(listing::FieldName(stored::Column::Data)))) {}

std::unique_ptr<RecordWriter> RecordWriter::For(const Shape& shape, const QString& database) {
    switch (shape.format) {
    case Format::Table:
        return MakeTableWriter(shape, database);
    case Format::Csv:
        return MakeCsvWriter(shape, database);
    case Format::Json:
        return MakeJsonWriter(shape, database);
    }
    return MakeTableWriter(shape, database);
}

const QString& DateTexts::Of(std::optional<TDateTime> value) {
    static const QString none;
    return value ? OfDay(DecomposeDateTime(*value).days) : none;
}

const QString& DateTexts::At(const TDateField& field, int row) {
    static const QString none;
    const std::optional<int> day = field.DayAt(row);
    return day ? OfDay(*day) : none;
}

const QString& DateTexts::OfDay(int day) {
    // Unsigned, so that a negative day still gives a valid place: of 4096, day -1 takes 4095.
    Cached& cached = cache_[static_cast<unsigned>(day) % cache_.size()];
    // Without `set`, day 0 would match an unused place.
    if (!cached.set || cached.day != day) {
        cached.text = format_(DateFromDayNumber(day));
        cached.day = day;
        cached.set = true;
    }
    return cached.text;
}

DateTexts ShortDates() {
    const QLocale locale = QLocale::system();
    return DateTexts([locale, format = locale.dateFormat(QLocale::ShortFormat)](QDate date) {
        return locale.toString(date, format);
    });
}

DateTexts IsoDates() {
    return DateTexts([](QDate date) { return date.toString(Qt::ISODate); });
}

} // namespace listar
