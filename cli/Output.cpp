/*
 * Joins the databases' records into one framed output and sends their messages to the error
 * stream. For each database, Stream may run any number of times before Add, which takes the
 * remaining records and ends that database's turn; Finish comes last. Record bytes and frame texts
 * alike pass through Write, whose first failure is kept and overrides the final status.
 */
#include "Output.h"

#include "Listar.h"
#include "SysUtils.h"

#include <QFileDevice>
#include <QIODevice>
#include <QTextStream>
#include <algorithm>
#include <unistd.h>

namespace listar {

namespace {

QString Prefixed(const QString& prefix, const QString& lines) {
    QString text;
    for (const QString& line : lines.split(u'\n', Qt::SkipEmptyParts))
        text += prefix + line + u'\n';
    return text;
}

} // namespace

Output::Output(const Shape& shape, QTextStream& out, QTextStream& err)
    : shape_(shape), out_(out), err_(err), frame_(RecordWriter::For(shape, {})->Framing()) {}

void Output::Stream(const QByteArray& records) {
    Records(records);
    out_.flush();
}

void Output::Add(const QString& database, const StoreResult& result) {
    status_ = std::max(status_, result.status);
    const bool read = result.status == Listed || result.status == NothingFound;
    anyRead_ = anyRead_ || read;
    if (read && frame_.openedByAnyRead)
        Open();
    for (const QByteArray& piece : result.records)
        Records(piece);
    // Cleared only after the pieces, since they and any streamed records belong to one database;
    // the next one's first records then get a separator.
    storeHasRecords_ = false;
    out_.flush();
    if (!result.messages.isEmpty()) {
        err_ << (shape_.many
                     ? Prefixed(VisibleText(database) + QStringLiteral(": "), result.messages)
                     : result.messages);
        err_.flush();
    }
}

int Output::Finish() {
    // A header opened without records needs neither text, and when no database could be read
    // nothing is written.
    if (hasRecords_)
        Write(frame_.closing.toUtf8());
    else if (anyRead_ && !opened_)
        Write(frame_.empty.toUtf8());
    out_.flush();
    if (!writeFailure_.isEmpty()) {
        err_ << QStringLiteral("Não foi possível escrever a saída (%1); ela está incompleta.\n")
                    .arg(writeFailure_);
        err_.flush();
        return OutputFailed;
    }
    return status_;
}

bool Output::ToTerminal() const {
    const auto* file = qobject_cast<const QFileDevice*>(out_.device());
    return file && file->handle() >= 0 && isatty(file->handle()) == 1;
}

void Output::Open() {
    if (opened_)
        return;
    opened_ = true;
    Write(frame_.opening.toUtf8());
}

// A database's first records follow the separator from the records before them.
void Output::Records(const QByteArray& records) {
    if (records.isEmpty())
        return;
    // With records from A, none from B and some from C, one separator is written, between A and C.
    if (hasRecords_ && !storeHasRecords_)
        Write(frame_.separator.toUtf8());
    Open();
    Write(records);
    hasRecords_ = storeHasRecords_ = true;
}

void Output::Write(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    // Text still buffered in the stream must reach the device before these bytes, which bypass it.
    out_.flush();
    if (QIODevice* device = out_.device()) {
        auto* file = qobject_cast<QFileDevice*>(device);
        // A file device buffers too, so an error such as a full disk may show only at the flush.
        if ((device->write(bytes) != bytes.size() || (file && !file->flush())) &&
            writeFailure_.isEmpty())
            writeFailure_ = device->errorString();
    } else
        out_ << QString::fromUtf8(bytes);
}

} // namespace listar
