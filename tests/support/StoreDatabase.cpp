#include "StoreDatabase.h"

#include <QFile>
#include <QProcess>

namespace {
QByteArray RunIsql(const QStringList& arguments, const QByteArray& script) {
    QProcess isql;
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), arguments);
    if (!isql.waitForStarted())
        throw FixtureError{QStringLiteral("isql-fb did not start")};
    isql.write(script);
    isql.closeWriteChannel();
    isql.waitForFinished(60000);
    const QByteArray output = isql.readAll();
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0 ||
        output.contains("Statement failed") || output.contains("SQLSTATE"))
        throw FixtureError{QString::fromLocal8Bit(output)};
    return output;
}
} // namespace

StoreDatabases::StoreDatabases() : folder_(dir_.path()) {}

QByteArray SqlLiteral(const QByteArray& value) {
    if (value.isEmpty())
        return "NULL";
    QByteArray quoted = value;
    quoted.replace('\'', "''");
    return '\'' + quoted + '\'';
}

QString StoreDatabases::Create(const QString& name, const QList<QByteArray>& statements,
                               int dialect) {
    const QString path = PathOf(name);
    QFile::remove(path);
    QByteArray script = "SET SQL DIALECT " + QByteArray::number(dialect) + ";\n";
    script += "SET BAIL ON;\n";
    script += "CREATE DATABASE '" + QFile::encodeName(path).replace('\'', "''") +
              "' DEFAULT CHARACTER SET NONE;\n";
    for (const QByteArray& statement : statements)
        script += statement + ";\n";
    script += "COMMIT;\n";
    RunIsql({QStringLiteral("-q")}, script);
    return path;
}

QString StoreDatabases::CreateStore(const QString& name, const QList<Receipt>& receipts,
                                    const QByteArray& columns) {
    QList<QByteArray> statements{"CREATE TABLE Encerra (" + columns + ")"};
    for (const Receipt& r : receipts)
        statements.append("INSERT INTO Encerra (CodEmpresa, PDV, Maquina, Dt_movimento) VALUES (" +
                          SqlLiteral(r.codEmpresa) + ", " + SqlLiteral(r.pdv) + ", " +
                          SqlLiteral(r.maquina) + ", " + SqlLiteral(r.dtMovimento) + ")");
    return Create(name, statements);
}

QByteArray StoreDatabases::Query(const QString& path, const QByteArray& script) const {
    return RunIsql({QStringLiteral("-q"), path}, script);
}
