#pragma once

#include "SysUtils.h"

#include <QList>
#include <QString>
#include <optional>

class TClientDataSet;

namespace listing {

// One machine of a shared PDV number, with the latest date of that number on it.
struct MachineUse {
    QString maquina;
    // None when the result table holds no date.
    std::optional<TDateTime> data;
};

// A PDV value used by more than one machine of a branch; its machines, the most recent first.
struct SharedNumber {
    QString pdv;
    QList<MachineUse> machines;
};

// What support staff ask of a branch: the PDV values in use, the shared ones and the lowest
// free number.
struct BranchSummary {
    QString codEmpresa;
    // Numbers in ascending numeric order, then the values that are no number, as they are.
    QStringList inUse;
    QList<SharedNumber> shared;
    // The lowest positive number not in use, zero-padded to the PDV field's width.
    QString lowestFree;
};

// The numeric value of a PDV text: ASCII digits, blanks around them allowed; none otherwise.
std::optional<qint64> PdvNumber(const QString& pdv);

// The summary of every branch of a filled result table, in the order the branches come in.
// Numbers are compared by value (0001 and 1 are one number), other values by their exact text.
QList<BranchSummary> Summarise(const TClientDataSet& table);

} // namespace listing
