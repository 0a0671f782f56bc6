#pragma once

#include "SysUtils.h"

#include <QList>
#include <QString>
#include <optional>

namespace listing {

// A text value as the database holds it, blanks and all, whatever its length; none for NULL.
using StoredText = std::optional<QString>;

// One row of the listing statement as the database gave it, before the result table cuts its
// texts to the fields' widths.
struct StoredRow {
    StoredText codEmpresa;
    StoredText maquina;
    StoredText pdv;
    // Date-time zero when empty, as the listing reads it.
    TDateTime data = 0;
};

// One machine of a shared PDV number: the value it holds and the latest date of that value on it.
struct MachineUse {
    StoredText maquina;
    StoredText pdv;
    TDateTime data = 0;
};

// A PDV value used by more than one machine of a branch; its machines, the most recent first. A
// number is named by its digits at the PDV field's width (each machine keeps its own spelling),
// any other value as stored.
struct SharedNumber {
    StoredText pdv;
    QList<MachineUse> machines;
};

// What support staff ask of a branch: the PDV values in use, the shared ones, the lowest free
// number and the one after the highest in use.
struct BranchSummary {
    StoredText codEmpresa;
    // Numbers in ascending numeric order (each spelling once), then the values that are no
    // number, as stored, then NULL.
    QList<StoredText> inUse;
    QList<SharedNumber> shared;
    // The lowest positive number not in use, zero-padded to the PDV field's width; none when no
    // number of that width is free.
    std::optional<QString> lowestFree;
    // The number after the highest in use (1 when none is), zero-padded likewise; none when it
    // does not fit the width.
    std::optional<QString> afterHighest;
};

// How many digits a number the listing shows whole may have: the PDV field's width.
int PdvWidth();

// The numeric value of a PDV text: ASCII digits, blanks around them allowed; none otherwise.
std::optional<qint64> PdvNumber(const QString& pdv);

// The summary of every branch of the listing's rows, in the order the branches come in. Numbers
// are compared by value (0001 and 1 are one number), other values by their exact text, NULL
// only with NULL.
QList<BranchSummary> Summarise(const QList<StoredRow>& rows);

} // namespace listing
