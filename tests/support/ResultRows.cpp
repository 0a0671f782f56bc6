#include "ResultRows.h"

#include "DBClient.h"

#include <QByteArray>

char* toString(const Row& r) {
    return qstrdup(qPrintable(QStringLiteral("(%1|%2|%3|%4)")
                                  .arg(r.codEmpresa, r.maquina, r.pdv,
                                       r.data.isValid() ? r.data.toString(Qt::ISODate) : "-")));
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
