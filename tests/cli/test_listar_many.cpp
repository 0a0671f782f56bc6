// tarvelo-listar's summary per branch (--resumo) and many databases in one run: records that
// start with their database, in the order given whichever finishes first, the worst status, a
// failing database that does not stop the others, and Ctrl+C leaving no worker process behind.

#include "ChildProcesses.h"
#include "InProcessListar.h"
#include "Listing.h"
#include "PrivateServer.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// ThreadSanitizer runs a thread of its own in each program.
#ifdef __SANITIZE_THREAD__
constexpr int kSanitizerThreads = 1;
#else
// Added to the thread count orderIsTheOrderGiven waits for: without the sanitizer it waits for
// exactly 2 threads, with it for 3.
constexpr int kSanitizerThreads = 0;
#endif

using Receipts = QList<StoreDatabases::Receipt>;

// Every line of `text` with the database in front, as standard error shows it with several.
QByteArray Prefixed(const QString& database, const QByteArray& text) {
    // Splitting text that ends in a newline leaves an empty last piece. Skipping empty pieces
    // keeps a bare "path: " line out of the result; it also drops any blank line inside the text.
    QByteArray lines;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            lines += QFile::encodeName(database) + ": " + line + '\n';
    return lines;
}

// The text expected for a database file that does not exist, without the prefix that Prefixed adds
// for a run of several. It is compared byte for byte, so any change in the engine's own wording
// shows up as a failure here.
QByteArray MissingFile(const QString& path) {
    return listing::ConnectFailureText.toUtf8() +
           "\nI/O error during \"open\" operation for file \"" + QFile::encodeName(path) +
           "\"\nError while trying to open file\nNo such file or directory\n";
}

const QByteArray kNothingFound = listing::NothingFoundText.toUtf8() + '\n';

// Gaps, a number on two and on three machines (an older row of one group too), the same number
// written two ways, a value that is no number, a blank and an empty one; a branch whose lowest
// number is free, and one where zero is in use but is no free candidate.
const Receipts kSummaryReceipts = {
    {"01", "0001", "0001", "2024-01-05"}, {"01", "1", "0009", "2024-04-01"},
    {"01", "0002", "0002", "2024-02-10"}, {"01", "0002", "0003", "2024-03-01"},
    {"01", "0002", "0004", "2023-05-05"}, {"01", "0002", "0003", "2023-01-01"},
    {"01", "0005", "0005", "2024-01-01"}, {"01", "X1", "0006", "2024-01-01"},
    {"01", "    ", "0007", "2024-01-01"}, {"01", "", "0008", ""},
    {"02", "0004", "0001", "2024-01-01"}, {"02", "0003", "0002", "2024-01-01"},
    {"03", "0000", "0001", "2024-01-01"}, {"03", "0001", "0002", "2024-01-01"},
    {"03", "0002", "0003", "2024-01-01"}};

// In branch 01 the numbers 1, 2 and 5 are in use, so the lowest free is 0003 and the one after the
// highest is 0006. The older row of machine 0003 is not shown, just its latest date. The receipt
// with an empty PDV comes out as nulo, the blank one as four quoted spaces. Branch 02 leaves zero
// unused and still gets 0001, so the search for a free number starts at one.
const QByteArray kSummaryTable =
    "Filial 01\n"
    "  Nº Seq. PDV em uso:  0001, \"1   \", 0002, 0005, \"    \", \"X1  \", nulo\n"
    "  Menor livre:         0003\n"
    "  Após o maior:        0006\n"
    "  Compartilhado:       0001\n"
    "    Nº Máquina  Nº Seq. PDV  Última Data\n"
    "    0009        \"1   \"       01/04/2024\n"
    "    0001        0001         05/01/2024\n"
    "  Compartilhado:       0002\n"
    "    Nº Máquina  Nº Seq. PDV  Última Data\n"
    "    0003        0002         01/03/2024\n"
    "    0002        0002         10/02/2024\n"
    "    0004        0002         05/05/2023\n"
    "\n"
    "Filial 02\n"
    "  Nº Seq. PDV em uso:  0003, 0004\n"
    "  Menor livre:         0001\n"
    "  Após o maior:        0005\n"
    "  Compartilhado:       nenhum\n"
    "\n"
    "Filial 03\n"
    "  Nº Seq. PDV em uso:  0000, 0001, 0002\n"
    "  Menor livre:         0003\n"
    "  Após o maior:        0003\n"
    "  Compartilhado:       nenhum\n";

// The first field tells the kind of record, and fields that do not apply stay empty. Shared rows
// carry the number as stored, so "1   " and 0001 belong together by value though nothing in the
// row says so. NULL in use is the record with an empty PDV field.
const QByteArray kSummaryCsv = "Registro,CodEmpresa,PDV,Maquina,Data\r\n"
                               "uso,01,0001,,\r\n"
                               "uso,01,1   ,,\r\n"
                               "uso,01,0002,,\r\n"
                               "uso,01,0005,,\r\n"
                               "uso,01,    ,,\r\n"
                               "uso,01,X1  ,,\r\n"
                               "uso,01,,,\r\n"
                               "compartilhado,01,1   ,0009,2024-04-01\r\n"
                               "compartilhado,01,0001,0001,2024-01-05\r\n"
                               "compartilhado,01,0002,0003,2024-03-01\r\n"
                               "compartilhado,01,0002,0002,2024-02-10\r\n"
                               "compartilhado,01,0002,0004,2023-05-05\r\n"
                               "livre,01,0003,,\r\n"
                               "apos_maior,01,0006,,\r\n"
                               "uso,02,0003,,\r\n"
                               "uso,02,0004,,\r\n"
                               "livre,02,0001,,\r\n"
                               "apos_maior,02,0005,,\r\n"
                               "uso,03,0000,,\r\n"
                               "uso,03,0001,,\r\n"
                               "uso,03,0002,,\r\n"
                               "livre,03,0003,,\r\n"
                               "apos_maior,03,0003,,\r\n";

// The same facts nested: a shared group is headed by the number at full width, "0001", while each
// machine under it keeps its own spelling, here "1   " and "0001". NULL is a bare null in EmUso.
const QByteArray kSummaryJson =
    "[\n"
    "  {\"CodEmpresa\": \"01\", \"EmUso\": [\"0001\", \"1   \", \"0002\", \"0005\", \"    \", "
    "\"X1  \", null], \"Compartilhados\": [{\"PDV\": \"0001\", \"Maquinas\": [{\"Maquina\": "
    "\"0009\", \"PDV\": \"1   \", \"Data\": \"2024-04-01\"}, {\"Maquina\": \"0001\", \"PDV\": "
    "\"0001\", \"Data\": \"2024-01-05\"}]}, {\"PDV\": \"0002\", \"Maquinas\": [{\"Maquina\": "
    "\"0003\", \"PDV\": \"0002\", \"Data\": \"2024-03-01\"}, {\"Maquina\": \"0002\", \"PDV\": "
    "\"0002\", \"Data\": \"2024-02-10\"}, {\"Maquina\": \"0004\", \"PDV\": \"0002\", \"Data\": "
    "\"2023-05-05\"}]}], \"Livre\": \"0003\", \"AposMaior\": \"0006\"},\n"
    "  {\"CodEmpresa\": \"02\", \"EmUso\": [\"0003\", \"0004\"], \"Compartilhados\": [], "
    "\"Livre\": \"0001\", \"AposMaior\": \"0005\"},\n"
    "  {\"CodEmpresa\": \"03\", \"EmUso\": [\"0000\", \"0001\", \"0002\"], \"Compartilhados\": "
    "[], \"Livre\": \"0003\", \"AposMaior\": \"0003\"}\n"
    "]\n";

// Values wider than the result table's fields: one number spelt four ways on four machines, NULL
// and empty, two numbers of five digits; a branch where every number of four digits is taken.
const QByteArray kWideColumns =
    "CodEmpresa VARCHAR(4), PDV VARCHAR(6), Maquina VARCHAR(6), Dt_movimento DATE";
// The first four rows all have the numeric value 1 and must end up in one shared group. VARCHAR
// keeps their blanks as written, where CHAR would pad them. The changed terminator lets the
// semicolons inside the block pass without ending the statement. The loop then fills branch 02
// with 0001 to 9999, leaving no number of four digits free.
const QList<QByteArray> kWideRows = {
    "INSERT INTO Encerra VALUES ('01', '1', '0001', '2024-01-01')",
    "INSERT INTO Encerra VALUES ('01', '0001', '0002', '2024-01-02')",
    "INSERT INTO Encerra VALUES ('01', ' 1', '0003', '2024-01-03')",
    "INSERT INTO Encerra VALUES ('01', '1 ', '0004', '2024-01-04')",
    "INSERT INTO Encerra VALUES ('01', NULL, '0006', '2024-01-05')",
    "INSERT INTO Encerra VALUES ('01', '', '0007', '2024-01-05')",
    "INSERT INTO Encerra VALUES ('01', '12345', '0008', '2024-01-05')",
    "INSERT INTO Encerra VALUES ('01', '12346', '0009', '2024-01-05')",
    "SET TERM ^;\n"
    "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN\n"
    "  WHILE (i <= 9999) DO BEGIN\n"
    "    INSERT INTO Encerra VALUES ('02', LPAD(:i, 4, '0'), '0001', '2024-01-01');\n"
    "    i = i + 1;\n"
    "  END\n"
    "END^\n"
    "SET TERM ;^"};

// Branch 02's 9,999 numbers, as each format writes them.
QByteArray AllNumbers(const QByteArray& before, const QByteArray& between,
                      const QByteArray& after) {
    // The separator goes in front of every number but the first, so none trails at the end. With a
    // quote before and after and ", " between, the text starts "0001", "0002"; the CSV passes
    // whole line pieces and no separator.
    QByteArray text;
    for (int n = 1; n <= 9999; ++n)
        text += (n > 1 ? between : QByteArray()) + before +
                QByteArray::number(n).rightJustified(4, '0') + after;
    return text;
}

// Spellings of one number are in byte order: " 1", 0001, 1, "1 ". Values that are not digits alone
// are quoted so that their blanks can be seen. The highest number is 12346, and 12347 has more
// than four digits, so there is none after it; the free number keeps four digits although this
// column holds six characters.
const QByteArray kWideTable =
    "Filial 01\n"
    "  Nº Seq. PDV em uso:  \" 1\", 0001, 1, \"1 \", 12345, 12346, \"\", nulo\n"
    "  Menor livre:         0002\n"
    "  Após o maior:        nenhum com 4 dígitos (a largura do campo PDV)\n"
    "  Compartilhado:       0001\n"
    "    Nº Máquina  Nº Seq. PDV  Última Data\n"
    "    0004        \"1 \"         04/01/2024\n"
    "    0003        \" 1\"         03/01/2024\n"
    "    0002        0001         02/01/2024\n"
    "    0001        1            01/01/2024\n"
    "\n"
    "Filial 02\n"
    "  Nº Seq. PDV em uso:  " +
    AllNumbers("", ", ", "") +
    "\n"
    "  Menor livre:         nenhum com 4 dígitos (a largura do campo PDV)\n"
    "  Após o maior:        nenhum com 4 dígitos (a largura do campo PDV)\n"
    "  Compartilhado:       nenhum\n";

// An empty string is written as a quoted empty field and NULL as nothing at all, which keeps the
// two apart. A missing livre or apos_maior still gets its record, with the PDV field empty.
const QByteArray kWideCsv = "Registro,CodEmpresa,PDV,Maquina,Data\r\n"
                            "uso,01, 1,,\r\n"
                            "uso,01,0001,,\r\n"
                            "uso,01,1,,\r\n"
                            "uso,01,1 ,,\r\n"
                            "uso,01,12345,,\r\n"
                            "uso,01,12346,,\r\n"
                            "uso,01,\"\",,\r\n"
                            "uso,01,,,\r\n"
                            "compartilhado,01,1 ,0004,2024-01-04\r\n"
                            "compartilhado,01, 1,0003,2024-01-03\r\n"
                            "compartilhado,01,0001,0002,2024-01-02\r\n"
                            "compartilhado,01,1,0001,2024-01-01\r\n"
                            "livre,01,0002,,\r\n"
                            "apos_maior,01,,,\r\n" +
                            AllNumbers("uso,02,", "", ",,\r\n") +
                            "livre,02,,,\r\n"
                            "apos_maior,02,,,\r\n";

// Here a missing Livre or AposMaior is null, and the empty string stays "" beside the null that
// stands for a NULL value in EmUso.
const QByteArray kWideJson =
    "[\n"
    "  {\"CodEmpresa\": \"01\", \"EmUso\": [\" 1\", \"0001\", \"1\", \"1 \", \"12345\", "
    "\"12346\", \"\", null], \"Compartilhados\": [{\"PDV\": \"0001\", \"Maquinas\": "
    "[{\"Maquina\": \"0004\", \"PDV\": \"1 \", \"Data\": \"2024-01-04\"}, {\"Maquina\": "
    "\"0003\", \"PDV\": \" 1\", \"Data\": \"2024-01-03\"}, {\"Maquina\": \"0002\", \"PDV\": "
    "\"0001\", \"Data\": \"2024-01-02\"}, {\"Maquina\": \"0001\", \"PDV\": \"1\", \"Data\": "
    "\"2024-01-01\"}]}], \"Livre\": \"0002\", \"AposMaior\": null},\n"
    "  {\"CodEmpresa\": \"02\", \"EmUso\": [" +
    AllNumbers("\"", ", ", "\"") +
    "], \"Compartilhados\": [], \"Livre\": null, \"AposMaior\": null}\n"
    "]\n";

} // namespace

// The databases are made once, in initTestCase, and shared by all the tests, so a test must not
// change their rows. Most tests call Listar and compare its output, error text and status; the
// last two start the program with QProcess, since they need its process id to watch its threads
// and workers or to send it a signal.
class TestListarMany : public QObject {
    Q_OBJECT
    TemporaryLogin login_{QStringLiteral("segredo")};
    StoreDatabases dbs_;
    // Paths filled in by initTestCase, before any _data function puts them in its rows. missing_
    // names a file that must never be created.
    QString summary_, wide_, empty_, noTable_, a_, b_, big_, missing_;

    // A store of `groups` branch, PDV and machine groups, made inside the database.
    QString BigStore(const QString& name, int groups) {
        // Maquina is wider here than the four characters the small stores use, since tens of
        // thousands of groups need longer machine numbers. A FixtureError from either call goes up
        // to the catch in initTestCase.
        const QString path = dbs_.CreateStore(name, {},
                                              "CodEmpresa CHAR(2), PDV CHAR(4), "
                                              "Maquina VARCHAR(8), Dt_movimento DATE");
        dbs_.Query(path, StoreDatabases::GroupsScript(groups));
        return path;
    }

private slots:
    void initTestCase() {
        // A fixture that cannot be made must become a test failure, not an exception leaving the
        // slot. When initTestCase fails, Qt Test runs none of the test functions, so they never
        // meet half-made databases.
        try {
            summary_ = dbs_.CreateStore("resumo.fb", kSummaryReceipts);
            wide_ = dbs_.Create("largos.fb",
                                QList<QByteArray>{"CREATE TABLE Encerra (" + kWideColumns + ")"} +
                                    kWideRows);
            empty_ = dbs_.CreateStore("vazio.fb", {});
            noTable_ = dbs_.Create("semtabela.fb", {"CREATE TABLE Outra (Id INTEGER)"});
            a_ = dbs_.CreateStore("a.fb", {{"01", "0001", "0001", "2024-01-05"}});
            b_ = dbs_.CreateStore("b.fb", {{"02", "0002", "0007", "2024-02-01"}});
            big_ = BigStore("grande.fb", 30000);
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        // Just a path: nothing is created there, and the tests count on opening it to fail.
        missing_ = dbs_.PathOf("nenhum.fb");
    }

    // Each of the three stores goes through all three formats, so a difference between formats
    // shows as one failing row. For the empty store the table prints nothing, the CSV its header
    // and the JSON an empty array, all with the same message and status 1.
    void summary_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::newRow("tabela") << QStringList{"--resumo", summary_} << kSummaryTable
                                << QByteArray() << 0;
        QTest::newRow("csv") << QStringList{"--resumo", "-f", "csv", summary_} << kSummaryCsv
                             << QByteArray() << 0;
        QTest::newRow("json") << QStringList{"--formato=json", "--resumo", summary_} << kSummaryJson
                              << QByteArray() << 0;
        QTest::newRow("values as stored, tabela")
            << QStringList{"--resumo", wide_} << kWideTable << QByteArray() << 0;
        QTest::newRow("values as stored, csv")
            << QStringList{"--resumo", "-f", "csv", wide_} << kWideCsv << QByteArray() << 0;
        QTest::newRow("values as stored, json")
            << QStringList{"--resumo", "-f", "json", wide_} << kWideJson << QByteArray() << 0;
        QTest::newRow("empty tabela")
            << QStringList{"--resumo", empty_} << QByteArray() << kNothingFound << 1;
        QTest::newRow("empty csv")
            << QStringList{"--resumo", "-f", "csv", empty_}
            << QByteArray("Registro,CodEmpresa,PDV,Maquina,Data\r\n") << kNothingFound << 1;
        QTest::newRow("empty json") << QStringList{"--resumo", "-f", "json", empty_}
                                    << QByteArray("[]\n") << kNothingFound << 1;
    }

    // Per branch, from the listing's own rows: the values in use, numbers in numeric order and
    // the rest as they are; each shared value with its machines, the most recent first; the
    // lowest free number at the field's width. Nothing found is told as the listing tells it.
    void summary() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        const Run run = Listar(args);
        QCOMPARE(run.out, out);
        QCOMPARE(run.err, err);
        QCOMPARE(run.status, status);
        if (args.contains("json")) {
            QJsonParseError error;
            // The bytes already match the expected text by now, so parsing checks that the
            // expected text is itself valid JSON.
            QJsonDocument::fromJson(run.out, &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
        }
    }

    void manyDatabases_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("out");
        const QByteArray a = QFile::encodeName(a_);
        const QByteArray b = QFile::encodeName(b_);
        // The Banco column is as wide as the longest path given, and that is the missing
        // database's, although it adds no row. Taking the width from a_ would put the later
        // columns in the wrong place.
        const qsizetype width = missing_.size();
        // Pads to the column width plus the two blanks between columns. With both files in one
        // folder, a.fb is five characters shorter than nenhum.fb and so gets seven blanks. The
        // text must not be longer than missing_, or the count of blanks falls short.
        const auto cell = [&](const QByteArray& text) {
            return text + QByteArray(width - text.size() + 2, ' ');
        };
        QTest::newRow("tabela") << QStringList{}
                                << cell("Banco") +
                                       "Filial  Nº Máquina  Nº Seq. PDV  Última Data\n" + cell(a) +
                                       "01      0001        0001         05/01/2024\n" + cell(b) +
                                       "02      0007        0002         01/02/2024\n";
        QTest::newRow("csv") << QStringList{"-f", "csv"}
                             << "banco,CodEmpresa,Maquina,PDV,Data\r\n" + a +
                                    ",01,0001,0001,2024-01-05\r\n" + b +
                                    ",02,0007,0002,2024-02-01\r\n";
        QTest::newRow("json") << QStringList{"-f", "json"}
                              << "[\n  {\"banco\": \"" + a +
                                     "\", \"CodEmpresa\": \"01\", \"Maquina\": \"0001\", "
                                     "\"PDV\": \"0001\", \"Data\": \"2024-01-05\"},\n"
                                     "  {\"banco\": \"" +
                                     b +
                                     "\", \"CodEmpresa\": \"02\", \"Maquina\": \"0007\", "
                                     "\"PDV\": \"0002\", \"Data\": \"2024-02-01\"}\n]\n";
        // With several databases the heading names the database and the branch together. The first
        // uses just 0001, so both suggestions are 0002; the second uses just 0002, so 0001 is free
        // and 0003 comes after.
        QTest::newRow("resumo tabela") << QStringList{"--resumo"}
                                       << "Banco " + a +
                                              ", Filial 01\n"
                                              "  Nº Seq. PDV em uso:  0001\n"
                                              "  Menor livre:         0002\n"
                                              "  Após o maior:        0002\n"
                                              "  Compartilhado:       nenhum\n"
                                              "\n"
                                              "Banco " +
                                              b +
                                              ", Filial 02\n"
                                              "  Nº Seq. PDV em uso:  0002\n"
                                              "  Menor livre:         0001\n"
                                              "  Após o maior:        0003\n"
                                              "  Compartilhado:       nenhum\n";
        QTest::newRow("resumo csv")
            << QStringList{"--resumo", "-f", "csv"}
            << "banco,Registro,CodEmpresa,PDV,Maquina,Data\r\n" + a + ",uso,01,0001,,\r\n" + a +
                   ",livre,01,0002,,\r\n" + a + ",apos_maior,01,0002,,\r\n" + b +
                   ",uso,02,0002,,\r\n" + b + ",livre,02,0001,,\r\n" + b +
                   ",apos_maior,02,0003,,\r\n";
        QTest::newRow("resumo json")
            << QStringList{"--resumo", "-f", "json"}
            << "[\n  {\"banco\": \"" + a +
                   "\", \"CodEmpresa\": \"01\", \"EmUso\": [\"0001\"], \"Compartilhados\": [], "
                   "\"Livre\": \"0002\", \"AposMaior\": \"0002\"},\n  {\"banco\": \"" +
                   b +
                   "\", \"CodEmpresa\": \"02\", \"EmUso\": [\"0002\"], \"Compartilhados\": [], "
                   "\"Livre\": \"0001\", \"AposMaior\": \"0003\"}\n]\n";
    }

    // Each record starts with its database; a missing file in the middle stops nothing, its
    // message goes to standard error with the database in front of every line, and it gives
    // the status.
    void manyDatabases() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, out);
        const Run run = Listar(options + QStringList{a_, missing_, b_});
        QCOMPARE(run.out, out);
        // Compared whole, so a stray line from one of the two good databases would fail the test
        // too.
        QCOMPARE(run.err, Prefixed(missing_, MissingFile(missing_)));
        QCOMPARE(run.status, int(listar::NoConnection));
    }

    void worstStatus_data() {
        QTest::addColumn<QStringList>("databases");
        QTest::addColumn<int>("status");
        // The worst database stands last, in the middle or first from row to row, so taking the
        // status of the first or of the last one would not pass. An empty database gives 1, a
        // missing one 2 and one without the table 3.
        QTest::newRow("all listed") << QStringList{a_, b_} << 0;
        QTest::newRow("one empty") << QStringList{a_, empty_} << 1;
        QTest::newRow("empty, missing") << QStringList{empty_, missing_, a_} << 2;
        QTest::newRow("no table, missing") << QStringList{missing_, noTable_, a_} << 3;
        QTest::newRow("all empty") << QStringList{empty_, empty_} << 1;
        QTest::newRow("usage fault") << QStringList{a_, missing_, "--nada"} << 64;
    }

    // The worst of all, in the order 64, 3, 2, 1, 0; a usage fault lists nothing.
    void worstStatus() {
        QFETCH(QStringList, databases);
        QFETCH(int, status);
        // One at a time and three at a time must give the same status, so it cannot depend on
        // which database finishes last.
        for (const char* parallel : {"1", "3"}) {
            const Run run = Listar(QStringList{"--paralelo", parallel} + databases);
            QCOMPARE(run.status, status);
            if (status == 64)
                QCOMPARE(run.out, QByteArray());
            else if (databases.contains(a_))
                QVERIFY(run.out.contains(QFile::encodeName(a_) + ' ') &&
                        run.out.contains("01      0001        0001         05/01/2024\n"));
        }
    }

    // The help tells the summary's and the many databases' words as the output spells them.
    void helpNamesSummaryAndManyDatabases() {
        // The search is by bytes and minds the case, so livre from the CSV and Livre from the JSON
        // must both be there. A failure names the word that was not found.
        const QByteArray help = Listar({"--help"}).out;
        for (const char* word :
             {"BANCO...", "--resumo", "--paralelo N", "compartilhado", "livre",
              "Registro,CodEmpresa,PDV,Maquina,Data", "EmUso", "Compartilhados", "Livre",
              "campo banco", "64, 3, 2, 1, 0", "Após o maior", "apos_maior", "AposMaior",
              "nenhum com 4 dígitos", "NULL", "só com algarismos", "1899-12-30", "U+0081"})
            QVERIFY2(help.contains(word), word);
    }

    // One database twice, by the same name or by another that reaches the same file: read once,
    // under the name it was first given, and shown at each place.
    void sameDatabaseTwice_data() {
        QTest::addColumn<QString>("again");
        const QString folder = QFileInfo(a_).path();
        // The a_ row is the plain case; the rows after it reach the same file by a different path.
        // A hard link has a real path of its own, so resolving paths is not enough to see that it
        // is the same file.
        QTest::newRow("the same name") << a_;
        QTest::newRow("through ./ and ..")
            << folder + QStringLiteral("/./sub/../") + QFileInfo(a_).fileName();
        QTest::newRow("a symbolic link") << folder + QStringLiteral("/ligada.fb");
        QTest::newRow("a hard link") << folder + QStringLiteral("/dura.fb");
        QTest::newRow("relative") << QFileInfo(a_).fileName();
    }
    void sameDatabaseTwice() {
        QFETCH(QString, again);
        const QString folder = QFileInfo(a_).path();
        // The path through sub/.. can be opened only if sub exists. For later rows the folder is
        // already there, which mkpath counts as success.
        QDir(folder).mkpath(QStringLiteral("sub"));
        // The result is not checked because the link is already there from the second row on, and
        // making it again fails.
        QFile::link(a_, folder + QStringLiteral("/ligada.fb"));
        // Made by the first row, there for the others.
        QVERIFY(::link(QFile::encodeName(a_).constData(),
                       QFile::encodeName(folder + QStringLiteral("/dura.fb")).constData()) == 0 ||
                errno == EEXIST);
        // The relative name resolves only from the database's folder. The working directory
        // belongs to the whole process, so it is put back before any check on the run: a failed
        // check returns at once and would leave it changed for later tests.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder));
        const Run run = Listar({"-f", "csv", a_, b_, again});
        QVERIFY(QDir::setCurrent(before));
        const QByteArray row = ",01,0001,0001,2024-01-05\r\n";
        QCOMPARE(run.err, QByteArray());
        // The third place shows a_ as first given, not the link or relative name used there, and
        // b_ stays between the two copies.
        QCOMPARE(run.out, "banco,CodEmpresa,Maquina,PDV,Data\r\n" + QFile::encodeName(a_) + row +
                              QFile::encodeName(b_) + ",02,0007,0002,2024-02-01\r\n" +
                              QFile::encodeName(a_) + row);
        QCOMPARE(run.status, 0);
    }

    // The real program, side by side: the largest database first and one through a server
    // held still until the rest are done, so both finish after those named later; the output
    // keeps the order given all the same, each database's rows as it lists them alone.
    void orderIsTheOrderGiven() {
        try {
            PrivateServer server("segredo");
            server.Start();
            // Two machines share one number in branch 07 and one has no date, so the rows fetched
            // through the server are more than a single plain line.
            const QString remote = server.RemotePath(dbs_.CreateStore(
                "remoto.fb", {{"07", "0003", "0001", "2024-05-05"}, {"07", "0003", "0002", ""}}));
            const QStringList databases{big_, remote, missing_, a_, b_};

            QByteArray expected = "banco,CodEmpresa,Maquina,PDV,Data\r\n";
            for (const QString& database : databases) {
                // A database that cannot be opened adds no records, just its message and the
                // status checked at the end.
                if (database == missing_)
                    continue;
                // These single runs must come before the server is frozen, or the one for the
                // remote database would not return.
                const Run alone = Listar({"-f", "csv", database});
                QCOMPARE(alone.status, 0);
                // Drops the header of the single run. Splitting at the line feed leaves the
                // carriage return on each line, so adding the line feed back restores the full
                // line ending.
                for (const QByteArray& line : alone.out.split('\n').mid(1))
                    if (!line.isEmpty())
                        expected += QFile::encodeName(database) + ',' + line + '\n';
            }
            // Guards the test itself: without the big database's rows there would be no long
            // listing to finish out of turn. One header, 30000 rows and the 2, 1 and 1 of the
            // others make 30005 lines.
            QVERIFY(expected.count('\n') > 30000);

            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The program started here looks for its settings under the test's own login folder
            // instead of the user's.
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), login_.Path());
            process.setProcessEnvironment(env);
            {
                // The server stays stopped for this block and goes on at its closing brace, also
                // when a check fails and returns early. The process is declared outside, so it is
                // destroyed after the server runs again.
                const Frozen frozen(static_cast<pid_t>(server.Pid()));
                process.start(QStringLiteral(TARVELO_LISTAR),
                              QStringList{"-f", "csv", "--paralelo", "2"} + databases);
                QVERIFY(process.waitForStarted());
                // Two at a time: the server's listing waits; the other thread takes the rest
                // in turn, the big one too, and ends: only the waiting worker is left.
                const auto program = static_cast<pid_t>(process.processId());
                QDeadlineTimer deadline(120000);
                // Linux keeps one folder per thread under task, so counting them gives the number
                // of live threads.
                const auto threads = [&] {
                    return QDir(QStringLiteral("/proc/%1/task").arg(program))
                        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                        .size();
                };
                // Both conditions are needed: the thread count shows that the other thread has
                // ended, the child count that just one database worker is left. Polling with a
                // deadline avoids a fixed sleep.
                while (
                    !(threads() == 2 + kSanitizerThreads && ChildProcesses(program).size() == 1) &&
                    !deadline.hasExpired())
                    QThread::msleep(10);
                QVERIFY2(!deadline.hasExpired(), "the others were not listed");
                QCOMPARE(process.state(), QProcess::Running);
                QCOMPARE(process.readAllStandardOutput(), QByteArray());
            }
            // Waiting also reads the program's output into memory, so a listing far larger than a
            // pipe does not block it.
            QVERIFY(process.waitForFinished(120000));
            QCOMPARE(process.readAllStandardError(), Prefixed(missing_, MissingFile(missing_)));
            const QByteArray out = process.readAllStandardOutput();
            // The size goes first because it gives a readable failure; the contents are then
            // compared with QVERIFY, which does not try to print megabytes of rows.
            QCOMPARE(out.size(), expected.size());
            QVERIFY(out == expected);
            QCOMPARE(process.exitCode(), int(listar::NoConnection));
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
    }

    // Ctrl+C while every thread waits on a database: the program ends, and every worker
    // process with it.
    void interruptLeavesNoWorker() {
        try {
            PrivateServer server("segredo");
            server.Start();
            QStringList databases;
            // All three stores are reached through the one server, so stopping that process holds
            // up every connection at once.
            for (const char* name : {"c1.fb", "c2.fb", "c3.fb"})
                databases << server.RemotePath(
                    dbs_.CreateStore(name, {{"01", "0001", "0001", "2024-01-01"}}));
            // Frozen after the stores are made and before the program starts, so no connection can
            // complete. It is declared before the process and therefore outlives it.
            const Frozen frozen(static_cast<pid_t>(server.Pid()));

            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), login_.Path());
            process.setProcessEnvironment(env);
            // Three threads for four databases: the first three are held by the server, so a_
            // stays in the queue and exactly three workers are expected.
            process.start(QStringLiteral(TARVELO_LISTAR),
                          QStringList{"--paralelo", "3"} + databases + QStringList{a_});
            QVERIFY(process.waitForStarted());
            const auto program = static_cast<pid_t>(process.processId());
            QList<pid_t> workers;
            QDeadlineTimer deadline(120000);
            // The list is kept from the last poll because, once the program is gone, its workers
            // are no longer its children and could not be found this way.
            while ((workers = ChildProcesses(program)).size() < 3 && !deadline.hasExpired())
                QThread::msleep(10);
            QCOMPARE(workers.size(), 3);

            // The signal goes to the program alone, where a terminal would send it to the whole
            // foreground group. The workers must therefore end because their program did, not from
            // a signal of their own.
            kill(program, SIGINT);
            QVERIFY(process.waitForFinished(60000));
            // QProcess reports death by a signal as CrashExit, so the program has to die of the
            // signal and not turn it into an ordinary exit status.
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
            QCOMPARE(process.readAllStandardOutput(), QByteArray());
            // A fresh minute, whatever the wait for the workers to appear has used up. They may
            // outlive the program for a moment, so they are polled instead of being checked once.
            deadline.setRemainingTime(60000);
            const auto anyAlive = [&] {
                return std::any_of(workers.begin(), workers.end(), Alive);
            };
            while (anyAlive() && !deadline.hasExpired())
                QThread::msleep(10);
            QVERIFY2(!anyAlive(), "a worker outlived its program");
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestListarMany)
#include "test_listar_many.moc"
