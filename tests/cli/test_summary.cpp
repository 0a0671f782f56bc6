// listing::Summarise on stores made with isql-fb: each store is listed by the real connection and
// the summary of the rows as stored is compared with what a technician must be told.

#include "DBClient.h"
#include "Listing.h"
#include "Login.h"
#include "SqlExpr.h"
#include "StoreDatabase.h"
#include "Summary.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

using listing::StoredText;

// Quotes make leading and trailing blanks visible and keep NULL apart from text: an empty value
// prints as two quotes, a NULL as the bare word null.
QString Quoted(const StoredText& value) {
    return value ? u'"' + *value + u'"' : QStringLiteral("null");
}

// Free numbers are worked out and not read from a row, so they print without quotes; no value
// prints as nenhum.
QString Free(const std::optional<QString>& number) {
    return number ? *number : QStringLiteral("nenhum");
}

// The summary as lines a reader can compare: every value quoted as stored, NULL as null.
QString Described(const QList<listing::BranchSummary>& branches) {
    // Nothing is sorted here: branches, values and machines print in the order Summarise gave
    // them, so the comparison checks that order too.
    QStringList lines;
    for (const listing::BranchSummary& branch : branches) {
        lines << "filial " + Quoted(branch.codEmpresa);
        QStringList inUse;
        for (const StoredText& pdv : branch.inUse)
            inUse << Quoted(pdv);
        lines << "  uso " + inUse.join(u' ');
        for (const listing::SharedNumber& shared : branch.shared) {
            QStringList machines;
            // One use reads as machine, value, date: "0005"="01"@2024-01-05. The value is repeated
            // per machine because machines sharing a number may have written it differently.
            for (const listing::MachineUse& use : shared.machines)
                machines << Quoted(use.maquina) + '=' + Quoted(use.pdv) + '@' +
                                DateOf(use.data).toString(Qt::ISODate);
            lines << "  compartilhado " + Quoted(shared.pdv) + ": " + machines.join(u' ');
        }
        lines << "  livre " + Free(branch.lowestFree);
        lines << "  após o maior " + Free(branch.afterHighest);
    }
    return lines.join(u'\n');
}

// The arguments are pasted in as SQL text, so the caller supplies the quotes around a string and
// can pass a bare NULL. They go in by position, so a column list used with it needs these four
// columns in this order.
QByteArray Insert(const QByteArray& codEmpresa, const QByteArray& pdv, const QByteArray& maquina,
                  const QByteArray& date) {
    return "INSERT INTO Encerra VALUES (" + codEmpresa + ", " + pdv + ", " + maquina + ", " + date +
           ")";
}

// Text columns wider than the result table's fields, so whole values reach the listing.
const QByteArray kWide =
    "CodEmpresa VARCHAR(4), PDV VARCHAR(6), Maquina VARCHAR(6), Dt_movimento DATE";

} // namespace

// Each data row of summarise builds its own database file, reads it back through the real
// connection and compares the summary as one text. pdvNumber needs no database and tests the
// number parsing alone.
class TestSummary : public QObject {
    Q_OBJECT
    StoreDatabases dbs_;
    // Numbers the database files. The same object serves all the data rows and keeps its files in
    // dbs_, so a fixed name would collide at the second row.
    int made_ = 0;

    // Settings must be loaded before ConnectTo, which adds the path to them. The empty password is
    // enough for these local files.
    QList<listing::StoredRow> StoredRows(const QString& path) {
        TSQLConnection connection;
        LoadStoredSettings(connection);
        ConnectTo(connection, path, QString());
        TClientDataSet table;
        listing::CreateResultTable(table);
        QList<listing::StoredRow> rows;
        // The rows are taken from the callback and not from the table, whose fields are narrower
        // than the kWide columns and could not show a long value whole.
        listing::Load(
            connection, table, [] {}, {}, [&](const listing::StoredRow& row) { rows.append(row); });
        return rows;
    }

private slots:
    // columns is the column list of the table, rows the statements run after it is created, and
    // summary the expected text from Described.
    void summarise_data() {
        QTest::addColumn<QByteArray>("columns");
        QTest::addColumn<QList<QByteArray>>("rows");
        QTest::addColumn<QString>("summary");

        // Every number of four digits in use in branch 02: none is free at the field's width,
        // and the number after the highest does not fit it either.
        QString all;
        // Every number gets a blank in front, as in ' "0001" "0002"', so the expected line below
        // can join it directly to "uso".
        for (int n = 1; n <= 9999; ++n)
            all += QStringLiteral(" \"%1\"").arg(n, 4, 10, QChar(u'0'));
        // Branch 01 stands beside the full branch 02 to show that numbers are counted per branch:
        // 0002 is still free there. The block changes the terminator to ^ because its own
        // statements end in semicolons, which would otherwise cut it into pieces.
        QTest::newRow("no free number fits")
            << QByteArray(StoreDatabases::kStoreColumns)
            << QList<QByteArray>{Insert("'01'", "'0001'", "'0001'", "'2024-01-01'"),
                                 "SET TERM ^;\n"
                                 "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN\n"
                                 "  WHILE (i <= 9999) DO BEGIN\n"
                                 "    INSERT INTO Encerra VALUES ('02', LPAD(:i, 4, '0'), "
                                 "LPAD(:i, 4, '0'), '2024-01-01');\n"
                                 "    i = i + 1;\n"
                                 "  END\n"
                                 "END^\n"
                                 "SET TERM ;^"}
            << "filial \"01\"\n  uso \"0001\"\n  livre 0002\n  após o maior 0002\n"
               "filial \"02\"\n  uso" +
                   all + "\n  livre nenhum\n  após o maior nenhum";

        // The highest is 9999 and 10000 has five digits, so nothing follows it, while 0001 is
        // still free below. The rows go in with 9999 first but come out sorted.
        QTest::newRow("the highest in use leaves no room after it")
            << kWide
            << QList<QByteArray>{Insert("'01'", "'9999'", "'0001'", "'2024-01-01'"),
                                 Insert("'01'", "'0002'", "'0002'", "'2024-01-01'")}
            << "filial \"01\"\n  uso \"0002\" \"9999\"\n  livre 0001\n  após o maior nenhum";

        // One number written five ways on five machines: each machine keeps its own spelling.
        QTest::newRow("each machine keeps its spelling")
            << kWide
            << QList<QByteArray>{Insert("'01'", "'1'", "'0001'", "'2024-01-01'"),
                                 Insert("'01'", "'0001'", "'0002'", "'2024-01-02'"),
                                 Insert("'01'", "' 1'", "'0003'", "'2024-01-03'"),
                                 Insert("'01'", "'1 '", "'0004'", "'2024-01-04'"),
                                 Insert("'01'", "'01'", "'0005'", "'2024-01-05'")}
            << "filial \"01\"\n  uso \" 1\" \"0001\" \"01\" \"1\" \"1 \"\n"
               "  compartilhado \"0001\": \"0005\"=\"01\"@2024-01-05 \"0004\"=\"1 \"@2024-01-04 "
               "\"0003\"=\" 1\"@2024-01-03 \"0002\"=\"0001\"@2024-01-02 "
               "\"0001\"=\"1\"@2024-01-01\n"
               "  livre 0002\n  após o maior 0002";

        // The two values are different, so no shared line is expected although neither holds a
        // number. With no number in use, both the lowest free and the one after the highest are
        // 0001.
        QTest::newRow("NULL is not empty")
            << kWide
            << QList<QByteArray>{Insert("'01'", "NULL", "'0001'", "'2024-01-01'"),
                                 Insert("'01'", "''", "'0002'", "'2024-01-02'")}
            << "filial \"01\"\n  uso \"\" null\n  livre 0001\n  após o maior 0001";

        // The same distinction holds for machines: NULL and the empty text are two machines, so
        // they share number 3. A shared number is headed with four digits, "0003", while the uses
        // keep "3", and the latest date comes first.
        QTest::newRow("NULL on two machines is one value")
            << kWide
            << QList<QByteArray>{Insert("'01'", "NULL", "'0001'", "'2024-01-01'"),
                                 Insert("'01'", "NULL", "'0002'", "'2024-01-02'"),
                                 Insert("'01'", "'3'", "NULL", "'2024-01-03'"),
                                 Insert("'01'", "'3'", "''", "'2024-01-04'")}
            << "filial \"01\"\n  uso \"3\" null\n"
               "  compartilhado \"0003\": \"\"=\"3\"@2024-01-04 null=\"3\"@2024-01-03\n"
               "  compartilhado null: \"0002\"=null@2024-01-02 \"0001\"=null@2024-01-01\n"
               "  livre 0001\n  após o maior 0004";

        // Cut to four characters, 12345 and 12346 would both read 1234 and look shared, and
        // machines 00071 and 00072 would merge into one. The highest number is 12346, so no
        // following number fits the field, yet 0001 is free.
        QTest::newRow("values longer than the field are not cut")
            << kWide
            << QList<QByteArray>{Insert("'01'", "'12345'", "'0001'", "'2024-01-01'"),
                                 Insert("'01'", "'12346'", "'0002'", "'2024-01-02'"),
                                 Insert("'01'", "'0007'", "'00071'", "'2024-01-03'"),
                                 Insert("'01'", "'0007'", "'00072'", "'2024-01-04'")}
            << "filial \"01\"\n  uso \"0007\" \"12345\" \"12346\"\n"
               "  compartilhado \"0007\": \"00072\"=\"0007\"@2024-01-04 "
               "\"00071\"=\"0007\"@2024-01-03\n"
               "  livre 0001\n  após o maior nenhum";

        // A store's CHAR columns hand back their blanks; the summary keeps them.
        QTest::newRow("blank-padded values keep their blanks")
            << QByteArray(StoreDatabases::kStoreColumns)
            << QList<QByteArray>{Insert("'01'", "'1'", "'0001'", "'2024-01-01'"),
                                 Insert("'01'", "' 1'", "'0002'", "'2024-01-02'"),
                                 Insert("'01'", "'X'", "'0003'", "'2024-01-03'")}
            << "filial \"01\"\n  uso \" 1  \" \"1   \" \"X   \"\n"
               "  compartilhado \"0001\": \"0002\"=\" 1  \"@2024-01-02 "
               "\"0001\"=\"1   \"@2024-01-01\n"
               "  livre 0002\n  após o maior 0002";

        // A till retired with its receipts purged leaves a gap below the highest number.
        QTest::newRow("the number after the highest beside the lowest gap")
            << kWide
            << QList<QByteArray>{Insert("'01'", "'0001'", "'0001'", "'2024-01-01'"),
                                 Insert("'01'", "'0002'", "'0002'", "'2024-01-01'"),
                                 Insert("'01'", "'0005'", "'0005'", "'2024-01-01'"),
                                 Insert("'01'", "'X1'", "'0006'", "'2024-01-01'"),
                                 Insert("'03'", "'0000'", "'0001'", "'2024-01-01'"),
                                 Insert("'04'", "'X'", "'0001'", "'2024-01-01'")}
            << "filial \"01\"\n  uso \"0001\" \"0002\" \"0005\" \"X1\"\n  livre 0003\n"
               "  após o maior 0006\n"
               "filial \"03\"\n  uso \"0000\"\n  livre 0001\n  após o maior 0001\n"
               "filial \"04\"\n  uso \"X\"\n  livre 0001\n  após o maior 0001";

        // The listing sorts NULL first.
        QTest::newRow("a NULL branch is not an empty one")
            << kWide
            << QList<QByteArray>{Insert("NULL", "'0001'", "'0001'", "'2024-01-01'"),
                                 Insert("''", "'0001'", "'0002'", "'2024-01-01'")}
            << "filial null\n  uso \"0001\"\n  livre 0002\n  após o maior 0002\n"
               "filial \"\"\n  uso \"0001\"\n  livre 0002\n  após o maior 0002";
    }

    // Runs once for each row of summarise_data.
    void summarise() {
        QFETCH(QByteArray, columns);
        QFETCH(QList<QByteArray>, rows);
        QFETCH(QString, summary);
        QString path;
        try {
            // The CREATE TABLE goes first in the list because the inserts need the table.
            path = dbs_.Create(QStringLiteral("resumo%1.fb").arg(++made_),
                               QList<QByteArray>{"CREATE TABLE Encerra (" + columns + ")"} + rows);
        } catch (const FixtureError& e) {
            // Reports why the database could not be made, so that a broken setup is not taken for
            // a wrong summary.
            QFAIL(qPrintable(e.message));
        }
        QCOMPARE(Described(listing::Summarise(StoredRows(path))), summary);
    }

    void pdvNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("number");
        QTest::newRow("digits") << "0012" << qint64(12);
        QTest::newRow("blanks around") << " 7  " << qint64(7);
        // Eighteen digits always fit a qint64, whatever the digits are.
        QTest::newRow("eighteen digits") << "123456789012345678" << qint64(123456789012345678);
        // This value would still fit a qint64, whose largest value also has nineteen digits. It is
        // refused all the same, so the limit is on length and not on overflow of the value itself.
        QTest::newRow("nineteen digits") << "1234567890123456789" << qint64(-1);
        QTest::newRow("a tab is no blank") << "\t7" << qint64(-1);
        QTest::newRow("a blank inside") << "1 2" << qint64(-1);
        QTest::newRow("a sign") << "+1" << qint64(-1);
        // Text without digits must give no number, not zero, or a blank value would count as a
        // number in use.
        QTest::newRow("only blanks") << "    " << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }

    // -1 stands for no number.
    void pdvNumber() {
        QFETCH(QString, text);
        QFETCH(qint64, number);
        QCOMPARE(listing::PdvNumber(text).value_or(-1), number);
    }
};

// Starts a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestSummary)
#include "test_summary.moc"
