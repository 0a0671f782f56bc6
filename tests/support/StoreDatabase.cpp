/*
 * Builds test databases by writing SQL scripts and feeding them to isql-fb. CreateStore turns
 * receipts into statements for Create, which wraps them in a script for RunIsql; Query and
 * LogicalDump use RunIsql on databases that already exist. The two script builders only return
 * text, to be run through Query. Backup runs gbak instead. Failures of either program surface as
 * FixtureError carrying its output.
 */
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
    // The output is searched as well as the exit code, so a statement error that isql-fb only
    // prints still fails the fixture.
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0 ||
        output.contains("Statement failed") || output.contains("SQLSTATE"))
        throw FixtureError{QString::fromLocal8Bit(output)};
    return output;
}

// A script that inserts `count` receipts inside the database, `values` being the row for :i.
QByteArray InsertedInALoop(int count, const QByteArray& values) {
    // The terminator becomes ^ for a while, so the semicolons inside the block do not end it
    // early. The INSERT names no columns, so the values must follow the table's order: branch,
    // PDV, machine, date.
    return "SET TERM ^;\n"
           "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN\n"
           "  WHILE (i < " +
           QByteArray::number(count) +
           ") DO BEGIN\n"
           "    INSERT INTO Encerra VALUES (" +
           values +
           ");\n"
           "    i = i + 1;\n"
           "  END\n"
           "END^\n"
           "SET TERM ;^\n"
           "COMMIT;\n";
}

} // namespace

StoreDatabases::StoreDatabases() : folder_(dir_.path()) {}

QByteArray SqlLiteral(const QByteArray& value) {
    if (value.isEmpty())
        return "NULL";
    // isql-fb drops bytes above 127 from its input, so those go in as ASCII_CHAR(n).
    QList<QByteArray> parts;
    QByteArray run;
    // Closes the current stretch of ASCII as one quoted piece. The bytes A, 0xC9, B become 'A' ||
    // ASCII_CHAR(201) || 'B'.
    const auto endRun = [&] {
        if (!run.isEmpty())
            parts.append('\'' + run.replace('\'', "''") + '\'');
        run.clear();
    };
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            run += c;
        } else {
            endRun();
            parts.append("ASCII_CHAR(" + QByteArray::number(byte) + ')');
        }
    }
    endRun();
    return parts.join(" || ");
}

QString StoreDatabases::Create(const QString& name, const QList<QByteArray>& statements,
                               int dialect) {
    const QString path = PathOf(name);
    // CREATE DATABASE refuses an existing file, so one left under the same name goes first.
    QFile::remove(path);
    // The dialect has to be set before CREATE DATABASE, because the new database takes it from the
    // session.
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

QByteArray StoreDatabases::GroupsScript(int groups) {
    // For i = 1000 this gives branch 00, PDV 0003 and machine 1000. Machine numbers above 9999
    // need a column wider than the default CHAR(4).
    return InsertedInALoop(groups, "LPAD(MOD(:i, 50), 2, '0'), LPAD(MOD(:i, 997), 4, '0'), :i, "
                                   "'2024-01-01'");
}

QByteArray StoreDatabases::ReceiptsScript(int receipts) {
    // For i = 1000 this gives branch 30, PDV 0000, machine 0012 and 2023-04-11.
    return InsertedInALoop(receipts, "LPAD(MOD(:i, 97), 2, '0'), LPAD(MOD(:i, 1000), 4, '0'), "
                                     "LPAD(MOD(:i, 13), 4, '0'), "
                                     "CAST('2023-01-01' AS DATE) + MOD(:i, 900)");
}

QByteArray StoreDatabases::Query(const QString& path, const QByteArray& script) const {
    return RunIsql({QStringLiteral("-q"), path}, script);
}

QByteArray LogicalDump(const QString& path) {
    QByteArray dump = RunIsql({QStringLiteral("-x"), path}, {});
    QByteArray script = "SET LIST ON;\n";
    for (const QByteArray& line : dump.split('\n'))
        if (line.startsWith("CREATE TABLE ")) {
            // 13 is the length of "CREATE TABLE " with its blank. A quoted name may contain
            // blanks, so it is cut after its closing quote, which is kept; a plain name ends at
            // the first blank.
            const QByteArray rest = line.mid(13);
            const qsizetype end =
                rest.startsWith('"') ? rest.indexOf('"', 1) + 1 : rest.indexOf(' ');
            script += "SELECT * FROM " + rest.left(end) + ";\n";
        }
    dump += RunIsql({QStringLiteral("-q"), path}, script);
    return dump;
}

QString StoreDatabases::Backup(const QString& database, const QString& name) const {
    const QString path = PathOf(name);
    QProcess gbak;
    gbak.setProcessChannelMode(QProcess::MergedChannels);
    gbak.start(QStringLiteral("gbak"), {QStringLiteral("-b"), database, path});
    // waitForFinished also returns false when gbak could not be started, so that case throws here
    // too.
    if (!gbak.waitForFinished(300000) || gbak.exitCode() != 0)
        throw FixtureError{QStringLiteral("gbak -b failed: ") +
                           QString::fromLocal8Bit(gbak.readAll())};
    return path;
}
