#include "RecordWriter.h"

#include "DBClient.h"
#include "Listing.h"
#include "Writers.h"

#include <QLocale>

namespace listar {

namespace {

const TStringField& StringField(const TClientDataSet& table, stored::Column column) {
    return dynamic_cast<const TStringField&>(*table.FieldByName(listing::FieldName(column)));
}

} // namespace

ResultFields::ResultFields(const TClientDataSet& table)
    : codEmpresa(StringField(table, stored::Column::CodEmpresa)),
      maquina(StringField(table, stored::Column::Maquina)),
      pdv(StringField(table, stored::Column::PDV)),
      data(*table.FieldByName(listing::FieldName(stored::Column::Data))) {}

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
    if (!value)
        return none;
    const int day = DecomposeDateTime(*value).days;
    auto found = texts_.constFind(day);
    if (found == texts_.constEnd())
        found = texts_.insert(day, format_(DateFromDayNumber(day)));
    return *found;
}

const QString& DateTexts::At(const TField& field, int row) {
    return Of(field.IsNullAt(row) ? std::nullopt : std::optional(field.AsDateTimeAt(row)));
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
