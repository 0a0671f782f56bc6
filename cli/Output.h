#pragma once

// The whole standard output and error of a run.

#include "Options.h"
#include "RecordWriter.h"
#include "StoreListing.h"

#include <QByteArray>
#include <QString>

class QTextStream;

namespace listar {

// What opens the output once, each database's records in the order given, what closes it; each
// database's messages, prefixed with the database when there are several. The status is the
// worst of all, the highest number: 74 output failed, 64 usage, 3 listing failure, 2 no
// connection, 1 nothing found, 0 listed.
class Output {
public:
    Output(const Shape& shape, QTextStream& out, QTextStream& err);

    // Records of the database being listed, as they are made (UTF-8).
    void Stream(const QByteArray& records);
    // A database's outcome, with the records it did not stream.
    void Add(const QString& database, const StoreResult& result);
    // Closes the output; returns the run's status.
    int Finish();

    // Whether the records go to a terminal, read by someone as they come.
    bool ToTerminal() const;

private:
    void Open();
    void Records(const QByteArray& records);
    // Records are UTF-8 already: they go to the stream's device as they are.
    void Write(const QByteArray& bytes);

    const Shape& shape_;
    QTextStream& out_;
    QTextStream& err_;
    const Frame frame_;
    bool opened_ = false;
    bool hasRecords_ = false;
    bool storeHasRecords_ = false; // the database being listed, streamed or added
    bool anyRead_ = false;
    int status_ = 0;
    QString writeFailure_; // why the first write that failed did
};

} // namespace listar
