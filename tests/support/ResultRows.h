#pragma once

#include <QDate>
#include <QList>
#include <QString>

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
