#include "Listar.h"
#include "SqlExpr.h"
#include "StoredDefinitions.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <cstring>

namespace {

// A database is named and no help asked for: the listing will connect.
bool WillConnect(int argc, char* argv[]) {
    bool database = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help") ||
            !std::strcmp(argv[i], "-V") || !std::strcmp(argv[i], "--version"))
            return false;
        database = database || argv[i][0] != '-';
    }
    return database;
}

} // namespace

int main(int argc, char* argv[]) {
    // The database's worker starts up while this program does.
    if (WillConnect(argc, argv)) {
        const std::string_view library = stored::CnSorvala.LibraryName;
        StartDriverAhead(QString::fromUtf8(library.data(), static_cast<qsizetype>(library.size())));
    }
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RunListar(QCoreApplication::arguments().mid(1), out, err);
}
