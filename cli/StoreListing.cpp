#include "StoreListing.h"

#include "DBClient.h"
#include "Listar.h"
#include "Listing.h"
#include "Login.h"
#include "OpenedStore.h"
#include "RecordWriter.h"
#include "RestoreProgress.h"
#include "SqlExpr.h"
#include "Summary.h"
#include "SysUtils.h"

#include <QList>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace listar {

namespace {

QString Visible(const QString& text) {
    return VisibleText(text);
}

// A message for standard error, which may quote a database value or an argument.
QString Message(const QString& text) {
    return VisibleText(text, LineFeeds::Kept);
}

// The records' text, made as the rows arrive while the worker reads the next ones, and kept as
// UTF-8, the smaller, a piece at a time; or handed to a stream. Kept pieces stay apart: one
// growing array would copy everything made so far each time it outgrew its room.
class RecordText {
public:
    explicit RecordText(const RecordStream* stream) : stream_(stream) {}

    QString& Text() { return text_; }
    // After each record.
    void Added() {
        if (text_.size() >= kPiece || (stream_ && stream_->rowByRow))
            Flush();
    }
    QList<QByteArray> Take() {
        Flush();
        return std::move(pieces_);
    }

private:
    void Flush() {
        if (text_.isEmpty())
            return;
        if (stream_)
            stream_->write(text_.toUtf8());
        else
            pieces_.append(text_.toUtf8());
        // Keeps its room for the next piece.
        text_.truncate(0);
    }
    static constexpr qsizetype kPiece = 64 * 1024;
    const RecordStream* stream_;
    QString text_;
    QList<QByteArray> pieces_;
};

StoreResult ListOne(const QString& database, const QString& password, const Shape& shape,
                    QTextStream* progress, const RecordStream* stream) {
    StoreResult listed;
    TClientDataSet table;
    table.setObjectName(QStringLiteral("cdsDados"));
    listing::CreateResultTable(table);
    const ResultFields fields(table);
    const std::unique_ptr<RecordWriter> writer = RecordWriter::For(shape, database);
    RecordText records(stream);
    // The summary counts the values as stored, not as the table's fields cut them.
    QList<listing::StoredRow> storedRows;
    // A backup is listed from a restored copy, which lives until the connection has ended.
    listing::OpenedStore store;
    try {
        std::optional<RestoreProgress> line;
        if (progress)
            line.emplace(*progress, [](const QString& text) { return Visible(text); });
        store = listing::OpenStore(database, "tarvelo-listar",
                                   line ? line->Callback() : backup::Progress());
    } catch (const backup::Failure& e) {
        listed.status = listar::NoConnection;
        listed.messages = listing::ConnectFailureText + u'\n' + Message(e.Reason()) + u'\n';
        return listed;
    }
    {
        TSQLConnection connection;
        LoadStoredSettings(connection);
        try {
            ConnectTo(connection, store.ConnectTo(), password);
        } catch (const Exception& e) {
            // The window breaks the line with a lone CR; a terminal needs a line feed.
            listed.status = listar::NoConnection;
            listed.messages = listing::ConnectFailureText + u'\n' + Message(e.Message()) + u'\n';
            return listed;
        }
        // As in the window: the warning when the table holds nothing, also before the report
        // of a failed listing. Records not yet written then never are.
        const auto nothingFound = [&] { listed.messages = listing::NothingFoundText + u'\n'; };
        const auto failed = [&](const QString& reason) {
            listed.status = listar::ListingFailed;
            listed.messages += Message(ErrorReportText(reason)) + u'\n';
            return listed;
        };
        try {
            listing::Load(
                connection, table, nothingFound,
                [&](int row) {
                    if (shape.summary)
                        return;
                    writer->AddRow(records.Text(), fields, row, row == 0);
                    records.Added();
                },
                shape.summary
                    ? std::function([&](const listing::StoredRow& row) { storedRows.append(row); })
                    : std::function<void(const listing::StoredRow&)>());
        } catch (const Exception& e) {
            return failed(e.Message());
        } catch (const std::exception& e) {
            return failed(QString::fromLocal8Bit(e.what()));
        }
        // The records are out before the connection ends: its worker's exit keeps no reader
        // waiting for the last of them.
        if (shape.summary)
            writer->AddSummary(records.Text(), listing::Summarise(storedRows));
        listed.records = records.Take();
    }
    if (table.IsEmpty())
        listed.status = listar::NothingFound;
    return listed;
}

} // namespace

StoreResult ListStore(const QString& database, const QString& password, const Shape& shape,
                      QTextStream* progress, const RecordStream* stream) {
    try {
        return ListOne(database, password, shape, progress, stream);
    } catch (const std::exception& e) {
        return {listar::ListingFailed,
                {},
                Message(ErrorReportText(QString::fromLocal8Bit(e.what()))) + u'\n'};
    }
}

} // namespace listar
