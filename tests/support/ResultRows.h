#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class TClientDataSet;

// A row of the result table, as the tests compare it.
struct Row {
    QString codEmpresa, maquina, pdv;
    QDate data; // invalid for an empty date
    bool operator==(const Row&) const = default;
};
char* toString(const Row& r);

// Every stored row of the result table, in its order.
QList<Row> Rows(const TClientDataSet& table);

// The text of the first `columns` cells of each row a view's model shows, as the grid shows them.
QList<QStringList> ShownRows(const QAbstractItemModel& model, int columns);

// The rows as tarvelo-listar writes them in CSV.
QByteArray Csv(const QList<Row>& rows);

class StoreDatabases;

// A small store whose listing exercises grouping, the latest date, two machines with one PDV
// number, a machine cut to its width and empty dates; created under `name`.
QString CreateSampleStore(StoreDatabases& dbs, const QString& name);
// Its listing, in the order the server sorts it.
QList<Row> SampleStoreRows();
