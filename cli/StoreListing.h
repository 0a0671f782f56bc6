#pragma once

// One database: connect, list, and turn its rows into records and its failures into messages.

#include "Options.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class QTextStream;

namespace listar {

// What one database gave: its records for standard output (UTF-8) that were not streamed, in
// the pieces they were made in, its messages for standard error (each line ended) and its status.
struct StoreResult {
    int status = 0;
    QList<QByteArray> records;
    QString messages;
};

// Where records go while the listing runs, instead of waiting for its end.
struct RecordStream {
    std::function<void(const QByteArray&)> write;
    // Each row as soon as it is read (a terminal), else a piece of some 64 KiB at a time.
    bool rowByRow = false;
};

// Connects to `database`, lists it and makes its records, then ends the connection and with it
// its own driver worker process. With `stream`, the records go there as they are made, a piece
// at a time; without, they come back whole. A failed listing gives no more records: with a
// stream, only the pieces written before it are out. Safe to run in several threads at once; a
// failure nobody foresaw is the database's listing failure. `progress`, when given, shows a
// backup's restore on the terminal.
StoreResult ListStore(const QString& database, const QString& password, const Shape& shape,
                      QTextStream* progress, const RecordStream* stream = nullptr);

} // namespace listar
