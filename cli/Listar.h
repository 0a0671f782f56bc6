#pragma once

#include <QStringList>

class QTextStream;

namespace listar {

// Exit statuses of tarvelo-listar.
enum Status {
    Listed = 0,
    NothingFound = 1,
    NoConnection = 2,
    ListingFailed = 3,
    UsageError = 64,
    OutputFailed = 74, // the rows could not all be written: what came out is incomplete
};

} // namespace listar

// The whole command: `args` are the arguments after the program name. Rows go to `out`,
// messages to `err`; returns the exit status.
int RunListar(const QStringList& args, QTextStream& out, QTextStream& err);
