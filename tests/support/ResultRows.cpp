/*
 * Turns result tables and grid models into plain values that tests can compare, and supplies a
 * sample store with its expected listing. CreateSampleStore and SampleStoreRows describe the same
 * data from both ends, so a change to one needs a matching change to the other.
 */
#include "ResultRows.h"

#include "DBClient.h"
#include "StoreDatabase.h"

#include <QAbstractItemModel>
#include <QByteArray>

// QCOMPARE calls this to print a mismatch and frees the result with delete[], hence the qstrdup
// copy.
char* toString(const Row& r) {
    return qstrdup(qPrintable(QStringLiteral("(%1|%2|%3|%4)")
                                  .arg(r.codEmpresa, r.maquina, r.pdv,
                                       r.data.isValid() ? r.data.toString(Qt::ISODate) : "-")));
}

QList<QStringList> ShownRows(const QAbstractItemModel& model, int columns) {
    QList<QStringList> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < columns; ++column)
            cells.append(model.index(row, column).data().toString());
        rows.append(cells);
    }
    return rows;
}

QList<Row> Rows(const TClientDataSet& table) {
    const TField& codEmpresa = *table.FieldByName(QStringLiteral("CodEmpresa"));
    const TField& maquina = *table.FieldByName(QStringLiteral("Maquina"));
    const TField& pdv = *table.FieldByName(QStringLiteral("PDV"));
    const TField& data = *table.FieldByName(QStringLiteral("Data"));
    QList<Row> rows;
    for (int i = 0; i < table.RecordCount(); ++i)
        rows.append({codEmpresa.AsStringAt(i), maquina.AsStringAt(i), pdv.AsStringAt(i),
                     data.IsNullAt(i) ? QDate() : DateOf(data.AsDateTimeAt(i))});
    return rows;
}

QString CreateSampleStore(StoreDatabases& dbs, const QString& name) {
    // Receipts are given as branch, PDV, machine, while Row holds branch, machine, PDV. So {"02",
    // "0002", "12345"} is listed as 02, 1234, 0002.
    return dbs.CreateStore(
        name,
        {{"02", "0002", "12345", "2024-02-10 08:00"},
         {"01", "0001", "0001", "2024-01-05 10:00"},
         {"01", "0001", "0001", "2024-03-01 23:59"},
         {"01", "0001", "0002", "2023-12-31"},
         {"02", "0003", "0009", ""},
         {"02", "0003", "0009", ""}},
        "CodEmpresa CHAR(2), PDV CHAR(4), Maquina VARCHAR(6), Dt_movimento DATE");
}

QList<Row> SampleStoreRows() {
    return {{"01", "0001", "0001", QDate(2024, 3, 1)},
            {"01", "0002", "0001", QDate(2023, 12, 31)},
            {"02", "0009", "0003", QDate(1899, 12, 30)},
            {"02", "1234", "0002", QDate(2024, 2, 10)}};
}

QByteArray Csv(const QList<Row>& rows) {
    QByteArray csv = "CodEmpresa,Maquina,PDV,Data\r\n";
    // Values are not quoted, so they must hold no commas or quotes. An invalid date leaves its
    // field empty.
    for (const Row& r : rows)
        csv += (r.codEmpresa + u',' + r.maquina + u',' + r.pdv + u',' +
                r.data.toString(Qt::ISODate) + QStringLiteral("\r\n"))
                   .toUtf8();
    return csv;
}
