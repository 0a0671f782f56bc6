#pragma once

// Runs one listing through each program: the window's show command in this process, and
// tarvelo-listar as a separate process.

#include "ModalBoxes.h"

#include <QByteArray>
#include <QList>
#include <QString>

class TfrmPrincipal;

struct Shown {
    QList<ModalBoxes::Box> boxes;
    QByteArray output; // what this process wrote to standard output and error meanwhile
};
// Puts the path into the path box and presses the show button.
Shown Show(TfrmPrincipal& frm, const QString& path);

struct ListarRun {
    int status = -1; // -1 when it did not end normally
    QByteArray out, err;
};
// tarvelo-listar --formato csv on the database, with the settings of `configHome`.
ListarRun Listar(const QString& configHome, const QString& database);
