#pragma once

// What the three record writers share, and how each is made.

#include "DBClient.h"
#include "RecordWriter.h"
#include "SysUtils.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace listar {

// The texts of date values, made once per day: a listing holds far more rows than days.
class DateTexts {
public:
    explicit DateTexts(std::function<QString(QDate)> format) : format_(std::move(format)) {}

    // Empty for an empty date.
    const QString& Of(std::optional<TDateTime> value);
    const QString& At(const TField& field, int row);

private:
    std::function<QString(QDate)> format_;
    QHash<int, QString> texts_;
};

// The date as the grid shows it.
DateTexts ShortDates();
// The date as csv and json give it: YYYY-MM-DD.
DateTexts IsoDates();

std::unique_ptr<RecordWriter> MakeTableWriter(const Shape& shape, const QString& database);
std::unique_ptr<RecordWriter> MakeCsvWriter(const Shape& shape, const QString& database);
std::unique_ptr<RecordWriter> MakeJsonWriter(const Shape& shape, const QString& database);

} // namespace listar
