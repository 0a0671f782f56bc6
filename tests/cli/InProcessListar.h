#pragma once

// tarvelo-listar run in the test's own process.

#include "Listar.h"

#include <QByteArray>
#include <QStringList>
#include <QTextStream>

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the command in this process; both streams are captured as the bytes they would write.
inline Run Listar(const QStringList& args) {
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = RunListar(args, out, err);
    out.flush();
    err.flush();
    return run;
}
