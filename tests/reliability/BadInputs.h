#pragma once

// The bad inputs that both programs must survive: files in every state a store database reaches
// this tool in, built once in a temporary folder, and what stays of each one afterwards.

#include "ResultRows.h"
#include "StoreDatabase.h"

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QProcess>
#include <QString>
#include <memory>

// What the show command does with one input.
enum class Outcome {
    Lists,         // rows, no box
    NoConnection,  // the connection's message box
    ListingFails,  // the warning (table empty), then the error report
    RowThenReport, // the error report only: the row under construction counts as a row
};

struct BadInput {
    QString tag;
    QString path; // exactly as given to the program
    QString file; // the file or folder that must not change
    Outcome outcome;
    QString reason;        // the connection's reason or the error report's text
    QList<Row> rows;       // the result table afterwards (for NoConnection: unchanged)
    bool holdFile = false; // held by another process's engine during the call

    // A database the program can attach (by now or once released): compared by content.
    bool IsDatabase() const { return outcome != Outcome::NoConnection || holdFile; }
};

// What a file or folder holds, to compare before and after: a logical dump for a database, the
// bytes of anything else, the entries of a folder, or a mark for a missing path.
QByteArray Snapshot(const QString& file, bool database);

// Keeps a database attached by an isql-fb process (another engine) while alive.
class HeldByOtherEngine {
public:
    explicit HeldByOtherEngine(const QString& path);
    ~HeldByOtherEngine();

private:
    QProcess isql_;
};

class BadInputs {
public:
    BadInputs();
    const QList<BadInput>& All() const { return inputs_; }
    const BadInput& Find(const QString& tag) const;
    const QString& Good() const { return good_; }
    const QList<Row>& GoodRows() const { return goodRows_; }

private:
    StoreDatabases dbs_;
    QString good_;
    QList<Row> goodRows_;
    QList<BadInput> inputs_;
};

Q_DECLARE_METATYPE(Row)
