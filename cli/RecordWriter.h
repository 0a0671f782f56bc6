#pragma once

// How records are written, one implementation per format (table, csv, json): the frame around
// the whole output, the listing's rows and the summary's branches.

#include "Options.h"

#include <QList>
#include <QString>
#include <memory>

class TClientDataSet;
class TField;
class TStringField;
class TDateField;

namespace listing {
struct BranchSummary;
}

namespace listar {

// What surrounds the records of every database, written once.
struct Frame {
    QString opening;   // before the first record
    QString separator; // between the records of two databases
    QString closing;   // after the last record
    QString empty;     // the whole output when the databases read gave no record
    // The opening comes with the first database read, even one without records, so that an
    // empty store gives the format's frame (the table's titles, the csv header).
    bool openedByAnyRead = false;
};

// The result table's fields, in the grid's order.
struct ResultFields {
    explicit ResultFields(const TClientDataSet& table);
    const TStringField& codEmpresa;
    const TStringField& maquina;
    const TStringField& pdv;
    const TDateField& data;
};

class RecordWriter {
public:
    // The writer of `shape`'s format for the records of `database`, which each record names
    // when there are several. One database's writer is used by one thread.
    static std::unique_ptr<RecordWriter> For(const Shape& shape, const QString& database);

    virtual ~RecordWriter() = default;

    virtual Frame Framing() const = 0;
    // Appends row `row` of the result table; `first` for the database's first row.
    virtual void AddRow(QString& text, const ResultFields& fields, int row, bool first) = 0;
    // Appends one database's summary, one record (or block) per branch.
    virtual void AddSummary(QString& text, const QList<listing::BranchSummary>& branches) = 0;
};

} // namespace listar
