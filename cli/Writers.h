#pragma once

// What the three record writers share, and how each is made.

#include "DBClient.h"
#include "RecordWriter.h"
#include "SysUtils.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace listar {

// The texts of date values, made once per day: a listing holds far more rows than days.
class DateTexts {
public:
    explicit DateTexts(std::function<QString(QDate)> format) : format_(std::move(format)) {}

    // Empty for an empty date. The text stays until the next one is asked for.
    const QString& Of(std::optional<TDateTime> value);
    const QString& At(const TDateField& field, int row);

private:
    const QString& OfDay(int day);

    struct Cached {
        int day = 0;
        bool set = false;
        QString text;
    };
    std::function<QString(QDate)> format_;
    // One place per day, by its number: the days of some eleven years never share a place, and
    // a day that finds its place taken is formatted again.
    std::vector<Cached> cache_ = std::vector<Cached>(4096);
};

// The date as the grid shows it.
DateTexts ShortDates();
// The date as csv and json give it: YYYY-MM-DD.
DateTexts IsoDates();

std::unique_ptr<RecordWriter> MakeTableWriter(const Shape& shape, const QString& database);
std::unique_ptr<RecordWriter> MakeCsvWriter(const Shape& shape, const QString& database);
std::unique_ptr<RecordWriter> MakeJsonWriter(const Shape& shape, const QString& database);

} // namespace listar
