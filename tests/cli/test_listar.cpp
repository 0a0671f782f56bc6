/*
 * Runs the tarvelo-listar command against small Firebird databases and compares its standard
 * output, standard error and exit status byte for byte with expected texts. initTestCase builds
 * the databases once and keeps their paths in members, which the data functions then put into
 * argument lists. Apart from the last test, the cases go through Listar, which hands back the
 * three results as one Run; the last starts the real executable and expects the same bytes. The
 * expected listings are shared constants, so a change of layout has to be made in the table, CSV
 * and JSON texts alike.
 */
#include "InProcessListar.h"
#include "Listing.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTextStream>

namespace {

using Receipts = QList<StoreDatabases::Receipt>;

// The messages end in a bare line feed on standard error, also when the listing itself is CSV with
// CR LF.
const QByteArray kNothingFound = listing::NothingFoundText.toUtf8() + '\n';
const QByteArray kConnectFailure = listing::ConnectFailureText.toUtf8() + '\n';

// What store_ must list: one row per branch, machine and PDV with the latest day, ordered by
// branch and then machine. Branch 01, machine 0001 has receipts on 05/01/2024 and 01/03/2024, so
// only 01/03/2024 appears. Columns are as wide as their titles plus two blanks: "Filial" takes 6 +
// 2, so the machine starts at column 8, counted in characters and not in UTF-8 bytes.
const QByteArray kTable = "Filial  Nº Máquina  Nº Seq. PDV  Última Data\n"
                          "01      0001        0001         01/03/2024\n"
                          "01      0003        a,\"b         31/12/2023\n"
                          "01      1234        0002         10/02/2024\n"
                          "02      0001        0001         30/12/1899\n"
                          "03      0001        0001         29/12/1899\n"
                          "03      0002        0002         01/01/1800\n"
                          "Ç1      0009        0009         04/07/2022\n";

// The same rows as kTable, with ISO dates and CR LF line ends. A field holding a comma or a quote
// is enclosed in quotes and its own quotes are doubled, so a,"b becomes "a,""b"; the other fields
// stay bare.
const QByteArray kCsv = "CodEmpresa,Maquina,PDV,Data\r\n"
                        "01,0001,0001,2024-03-01\r\n"
                        "01,0003,\"a,\"\"b\",2023-12-31\r\n"
                        "01,1234,0002,2024-02-10\r\n"
                        "02,0001,0001,1899-12-30\r\n"
                        "03,0001,0001,1899-12-29\r\n"
                        "03,0002,0002,1800-01-01\r\n"
                        "Ç1,0009,0009,2022-07-04\r\n";

const QByteArray kJson =
    "[\n"
    "  {\"CodEmpresa\": \"01\", \"Maquina\": \"0001\", \"PDV\": \"0001\", \"Data\": "
    "\"2024-03-01\"},\n"
    "  {\"CodEmpresa\": \"01\", \"Maquina\": \"0003\", \"PDV\": \"a,\\\"b\", \"Data\": "
    "\"2023-12-31\"},\n"
    "  {\"CodEmpresa\": \"01\", \"Maquina\": \"1234\", \"PDV\": \"0002\", \"Data\": "
    "\"2024-02-10\"},\n"
    "  {\"CodEmpresa\": \"02\", \"Maquina\": \"0001\", \"PDV\": \"0001\", \"Data\": "
    "\"1899-12-30\"},\n"
    "  {\"CodEmpresa\": \"03\", \"Maquina\": \"0001\", \"PDV\": \"0001\", \"Data\": "
    "\"1899-12-29\"},\n"
    "  {\"CodEmpresa\": \"03\", \"Maquina\": \"0002\", \"PDV\": \"0002\", \"Data\": "
    "\"1800-01-01\"},\n"
    "  {\"CodEmpresa\": \"Ç1\", \"Maquina\": \"0009\", \"PDV\": \"0009\", \"Data\": "
    "\"2022-07-04\"}\n"
    "]\n";

// Control characters in every field but the date: ESC c resets a terminal, CR rewrites the line,
// BEL rings; the last row has none.
const QByteArray kControlsTable = "Filial  Nº Máquina  Nº Seq. PDV  Última Data\n"
                                  "␛c      0001        0001         05/01/2024\n"
                                  "01      ␇12         ␍99          01/02/2024\n"
                                  "01      A␊B         ␡␉␀          01/03/2024\n"
                                  "02      0001        0001         01/04/2024\n";

// The literal is split after \x1B because a hex escape takes in every hex digit that follows, and
// the c would become part of it. The NUL is added as a separate character since QByteArray built
// from a C string stops at the first NUL. Only fields with a line feed or CR are quoted here; BEL,
// DEL, tab and NUL go out bare.
const QByteArray kControlsCsv = "CodEmpresa,Maquina,PDV,Data\r\n"
                                "\x1B"
                                "c,0001,0001,2024-01-05\r\n"
                                "01,\a12,\"\r99\",2024-02-01\r\n" +
                                QByteArray("01,\"A\nB\",\x7F\t") + '\0' +
                                ",2024-03-01\r\n"
                                "02,0001,0001,2024-04-01\r\n";

const QByteArray kControlsJson =
    "[\n"
    "  {\"CodEmpresa\": \"\\u001bc\", \"Maquina\": \"0001\", \"PDV\": \"0001\", \"Data\": "
    "\"2024-01-05\"},\n"
    "  {\"CodEmpresa\": \"01\", \"Maquina\": \"\\u000712\", \"PDV\": \"\\r99\", \"Data\": "
    "\"2024-02-01\"},\n"
    "  {\"CodEmpresa\": \"01\", \"Maquina\": \"A\\nB\", \"PDV\": \"\x7F\\t\\u0000\", \"Data\": "
    "\"2024-03-01\"},\n"
    "  {\"CodEmpresa\": \"02\", \"Maquina\": \"0001\", \"PDV\": \"0001\", \"Data\": "
    "\"2024-04-01\"}\n"
    "]\n";

// The values of kControlsJson's text fields, as stored.
const QList<QStringList> kControlsValues = {{"\x1B"
                                             "c",
                                             "0001", "0001"},
                                            {"01", "\a12", "\r99"},
                                            {"01", "A\nB", QString("\x7F\t") + QChar(0)},
                                            {"02", "0001", "0001"}};

// Second line of a usage error, after the one naming the fault.
const QByteArray kUsageHint = "Experimente 'tarvelo-listar --help' para ver as opções.\n";

} // namespace

// Qt Test runs the private slots in the order they are declared, calling initTestCase first and,
// before each test, the slot of the same name with _data. The names given to addColumn must match
// the variables in QFETCH, in name and type, or the test stops at run time.
class TestListar : public QObject {
    Q_OBJECT
    TemporaryLogin login_{QStringLiteral("pw-in-settings")};
    // Members are destroyed in reverse order, so the databases go before login_ does.
    StoreDatabases dbs_;
    // These paths are empty until initTestCase has run. Data functions may use them, as they are
    // called later; a static initialiser or the constructor could not.
    QString store_;
    QString empty_;
    QString noTable_;
    QString controls_;
    QString controlsDate_;
    QString undefined_;

private slots:
    // Values follow the column list, where PDV comes before Maquina, while the listing shows the
    // machine first. The receipt "01", "0002", "12345" is therefore listed as machine 1234, PDV
    // 0002, with the fifth character cut off. The receipt of branch 02 has no date and is listed
    // as 30/12/1899. Counting days from that date, 29/12/1899 06:00 is -1.25, so rounding down
    // instead of dropping the fraction would give the 28th.
    void initTestCase() {
        // Wider columns than the result table's, so a long value reaches it; a CHAR column
        // of the right width, a comma and a quote, a Windows-1252 letter, days before day zero
        // with a time of day.
        store_ = dbs_.CreateStore(
            "store.fb",
            Receipts{{"01", "0001", "0001", "2024-01-05 10:00"},
                     {"01", "0001", "0001", "2024-03-01 23:59"},
                     {"01", "0002", "12345", "2024-02-10 08:00"},
                     {"02", "0001", "0001", ""},
                     {"03", "0001", "0001", "1899-12-29 06:00"},
                     {"03", "0002", "0002", "1800-01-01 10:00"},
                     {"01", "a,\"b", "0003", "2023-12-31"}},
            "CodEmpresa CHAR(2), PDV VARCHAR(6), Maquina VARCHAR(8), Dt_movimento DATE");
        // isql-fb drops bytes above 127 from its input; a binary literal gets them through.
        dbs_.Query(store_, "INSERT INTO Encerra VALUES (x'C731', '0009', '0009', "
                           "'2022-07-04'); COMMIT;");
        // Two ways of having nothing to list that must stay apart: empty_ has the table Encerra
        // without rows and ends with NothingFound and an empty frame, while noTable_ has only
        // another table and ends with ListingFailed and no output.
        empty_ = dbs_.CreateStore("empty.fb", {});
        noTable_ = dbs_.Create("notable.fb", {"CREATE TABLE Outra (Id INTEGER)"});
        // Control characters as binary literals, which isql-fb takes as they are.
        controls_ = dbs_.CreateStore(
            "controls.fb", {},
            "CodEmpresa CHAR(2), PDV VARCHAR(6), Maquina VARCHAR(8), Dt_movimento DATE");
        // Again PDV precedes Maquina: x'0D3939' is CR 9 9 in the PDV, x'073132' is BEL 1 2 in the
        // machine, x'7F0900' is DEL, tab, NUL and x'410A42' is A, line feed, B. kControlsTable,
        // kControlsCsv, kControlsJson and kControlsValues all depend on these bytes.
        dbs_.Query(controls_, "INSERT INTO Encerra VALUES (x'1B63', '0001', '0001', '2024-01-05');"
                              "INSERT INTO Encerra VALUES ('01', x'0D3939', x'073132', "
                              "'2024-02-01');"
                              "INSERT INTO Encerra VALUES ('01', x'7F0900', x'410A42', "
                              "'2024-03-01');"
                              "INSERT INTO Encerra VALUES ('02', '0001', '0001', '2024-04-01');"
                              "COMMIT;");
        // The five bytes Windows-1252 leaves undefined.
        undefined_ = dbs_.CreateStore(
            "undefined.fb", {},
            "CodEmpresa CHAR(2), PDV VARCHAR(6), Maquina VARCHAR(8), Dt_movimento DATE");
        // The PDV holds the letter a and then 8D, 8F, 90; the machine holds 9D and 81.
        dbs_.Query(undefined_, "INSERT INTO Encerra VALUES ('01', x'618D8F90', x'9D81', "
                               "'2024-02-01'); COMMIT;");
        // A text date holding ESC ] 0 ; x BEL (sets a terminal's title) and a CR.
        controlsDate_ = dbs_.CreateStore(
            "controlsdate.fb", {},
            "CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento VARCHAR(30)");
        // Declaring the date column as VARCHAR lets text into it, so the query works and the
        // failure comes when the value is read as a date. The bytes end in "amanhã", its last
        // letter stored as E3 in Windows-1252 and expected as UTF-8 in the message.
        dbs_.Query(controlsDate_, "INSERT INTO Encerra VALUES ('01', '0001', '0001', "
                                  "x'1B5D303B78070D616D616E68E3'); COMMIT;");
    }

    // Each row gives the options, the listing of store_ and the listing of empty_, so both
    // outcomes are checked for every spelling of the format option.
    void formats_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("listed");
        QTest::addColumn<QByteArray>("nothing");
        // An empty store gives each format's frame with no record: the titles, the header, [].
        const QByteArray titles = kTable.left(kTable.indexOf('\n') + 1);
        // No option and "tabela" expect the same bytes, which fixes the table as the default
        // format. The rows after them cover the value as its own argument, joined with = and after
        // the short -f.
        QTest::newRow("default") << QStringList{} << kTable << titles;
        QTest::newRow("tabela") << QStringList{"--formato", "tabela"} << kTable << titles;
        QTest::newRow("csv") << QStringList{"--formato", "csv"} << kCsv
                             << QByteArray("CodEmpresa,Maquina,PDV,Data\r\n");
        QTest::newRow("json =") << QStringList{"--formato=json"} << kJson << QByteArray("[]\n");
        QTest::newRow("json -f") << QStringList{"-f", "json"} << kJson << QByteArray("[]\n");
    }

    // Widths, day only, order and date-time zero as the window has them; exit 0, nothing on
    // standard error. An empty table gives the warning and status 1.
    void formats() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, listed);
        QFETCH(QByteArray, nothing);

        // The options go before the database here; usageErrors_data also has rows with the
        // database first.
        const Run full = Listar(options + QStringList{store_});
        QCOMPARE(full.out, listed);
        QCOMPARE(full.err, QByteArray());
        QCOMPARE(full.status, int(listar::Listed));

        // Finding nothing still writes the frame to standard output, so a program reading the JSON
        // gets a valid empty array; the warning goes to standard error alone.
        const Run none = Listar(options + QStringList{empty_});
        QCOMPARE(none.out, nothing);
        QCOMPARE(none.err, kNothingFound);
        QCOMPARE(none.status, int(listar::NothingFound));
    }

    // All three rows list the same database, controls_, so the expected texts differ by format
    // only.
    void controlCharacters_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("listed");
        QTest::newRow("tabela") << "tabela" << kControlsTable;
        QTest::newRow("csv") << "csv" << kControlsCsv;
        QTest::newRow("json") << "json" << kControlsJson;
    }

    // The table shows each control character as its one-column picture, so every row keeps the
    // columns of the titles; CSV (quoting CR and LF) and JSON (escaping) keep the data exact.
    void controlCharacters() {
        QFETCH(QString, format);
        QFETCH(QByteArray, listed);
        const Run run = Listar({"-f", format, controls_});
        QCOMPARE(run.out, listed);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.status, int(listar::Listed));
        if (format == "tabela") {
            // Decoded to characters first, because º, á and the control pictures take two or three
            // bytes each in UTF-8 and byte offsets would not line up. SkipEmptyParts drops the
            // empty piece after the last line feed, which has no slash and would give -1 - 2 = -3
            // as its column.
            const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
            const qsizetype dateColumn = lines[0].indexOf(QString::fromUtf8("Última Data"));
            // The first slash of a row stands two characters after the start of its date, as in
            // 05/01/2024. With the date title at column 33 it must be at 35. This relies on no
            // other field of controls_ holding a slash.
            for (const QString& line : lines.mid(1))
                QCOMPARE(line.indexOf(u'/') - 2, dateColumn);
        }
        // The byte comparison fixes how the text is written; reading it back shows that an
        // ordinary parser recovers the stored values, including the NUL, since QString compares by
        // length and does not stop there.
        if (format == "json") {
            QJsonParseError error;
            const QJsonArray rows = QJsonDocument::fromJson(run.out, &error).array();
            // Checked before the values, because a parse error leaves an empty array and the later
            // comparison would only report missing rows.
            QCOMPARE(error.error, QJsonParseError::NoError);
            QList<QStringList> values;
            for (const QJsonValue row : rows)
                values.append({row["CodEmpresa"].toString(), row["Maquina"].toString(),
                               row["PDV"].toString()});
            QCOMPARE(values, kControlsValues);
        }
    }

    void undefinedCodePageBytes_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("listed");
        // Each of the five characters becomes one U+FFFD, so the field keeps its width: two for
        // the machine, the letter a and three for the PDV.
        QTest::newRow("tabela") << "tabela"
                                << QByteArray("Filial  Nº Máquina  Nº Seq. PDV  Última Data\n"
                                              "01      ��          a���         01/02/2024\n");
        // Going through toUtf8 gives the two-byte form of each character: the stored byte 9D
        // becomes U+009D and is written as C2 9D. The lone byte 9D would not be valid UTF-8.
        QTest::newRow("csv") << "csv"
                             << "CodEmpresa,Maquina,PDV,Data\r\n01," +
                                    QStringLiteral(u"\u009D\u0081").toUtf8() + ",a" +
                                    QStringLiteral(u"\u008D\u008F\u0090").toUtf8() +
                                    ",2024-02-01\r\n";
        QTest::newRow("json") << "json"
                              << "[\n  {\"CodEmpresa\": \"01\", \"Maquina\": \"" +
                                     QStringLiteral(u"\u009D\u0081").toUtf8() + "\", \"PDV\": \"a" +
                                     QStringLiteral(u"\u008D\u008F\u0090").toUtf8() +
                                     "\", \"Data\": \"2024-02-01\"}\n]\n";
    }

    // The five bytes Windows-1252 leaves undefined come out in csv and json as the control
    // characters of the same number, as Windows converts them, so the data stays exact; the
    // table shows them replaced, as every control character of that range.
    void undefinedCodePageBytes() {
        QFETCH(QString, format);
        QFETCH(QByteArray, listed);
        const Run run = Listar({"-f", format, undefined_});
        QCOMPARE(run.out, listed);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.status, int(listar::Listed));
    }

    // Three sources of text that can end up in a message: a value from the database, the path
    // given and an option name. Each row ends with a different status.
    void controlCharactersInMessages_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("status");
        // A value that can't be converted gives its error alone, without the nothing-found warning
        // that a missing table gets in listingFails.
        QTest::newRow("database value in the error report")
            << QStringList{controlsDate_}
            << QByteArray("'␛]0;x␇␍amanhã' is not a valid date and time.\n")
            << int(listar::ListingFailed);
        // No such file exists, so the connection fails and the server's message quotes the path.
        // The expected text builds the same path with the pictures already in the name, which
        // keeps the temporary directory identical on both sides.
        const QString path = dbs_.PathOf("\x1B[2J\rx.fb");
        QTest::newRow("path in the connection failure")
            << QStringList{path}
            << kConnectFailure + "I/O error during \"open\" operation for file \"" +
                   QFile::encodeName(dbs_.PathOf("␛[2J␍x.fb")) +
                   "\"\nError while trying to open file\nNo such file or directory\n"
            << int(listar::NoConnection);
        // U+0085 is a control character above 0x7F and has no picture, so it shows as U+FFFD,
        // while ESC shows as ␛. The database after it is a good one, yet the unknown option alone
        // ends the run.
        QTest::newRow("argument in a usage error")
            << QStringList{QString::fromUtf8("--\u0085\x1B"
                                             "c"),
                           controls_}
            << "tarvelo-listar: opção desconhecida: --�␛c\n" + kUsageHint
            << int(listar::UsageError);
    }

    // Messages show control characters as the table does, keeping only their own line breaks.
    void controlCharactersInMessages() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        QFETCH(int, status);
        const Run run = Listar(args);
        QCOMPARE(run.err, message);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.status, status);
    }

    // The expected reason repeats the path as encodeName writes it, because the server's message
    // holds the file name in the system's encoding.
    void noConnection_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("missing file")
            << dbs_.PathOf("missing.fb")
            << "I/O error during \"open\" operation for file \"" +
                   QFile::encodeName(dbs_.PathOf("missing.fb")) +
                   "\"\nError while trying to open file\nNo such file or directory\n";
        // An empty argument still counts as a database given: it reaches the connection and fails
        // there, whereas leaving the argument out is the usage error "falta o BANCO".
        QTest::newRow("empty") << QString() << QByteArray("Missing Database property\n");
    }

    // The window's message, a line break in place of its CR, then the reason.
    void noConnection() {
        QFETCH(QString, database);
        QFETCH(QByteArray, reason);
        // JSON is asked for, yet standard output must stay empty: [] would tell a reader that the
        // store was opened and had no receipts.
        const Run run = Listar({"--formato", "json", database});
        QCOMPARE(run.err, kConnectFailure + reason);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.status, int(listar::NoConnection));
    }

    // The file exists and can be opened, so the failure comes from its content and the reason
    // differs from that of a missing file. Only the start of the message is compared.
    void notADatabase() {
        QFile file(dbs_.PathOf("text.fb"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
        // Closing writes out the buffered bytes before the command opens the file.
        file.close();
        const Run run = Listar({file.fileName()});
        QVERIFY2(run.err.startsWith(kConnectFailure + "file " + QFile::encodeName(file.fileName()) +
                                    " is not a valid database"),
                 run.err.constData());
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.status, int(listar::NoConnection));
    }

    // As in the window, the warning that nothing was found, then the server's reason with the
    // report's full stop; no partial listing on standard output.
    void listingFails() {
        const Run run = Listar({"-f", "csv", noTable_});
        QCOMPARE(run.err, kNothingFound +
                              QByteArray("Dynamic SQL Error\nSQL error code = -204\nTable unknown\n"
                                         "ENCERRA\nAt line 5, column 7.\n"));
        // Not even the CSV header may appear, unlike with an empty table, where the header is the
        // whole listing.
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.status, int(listar::ListingFailed));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        // The path need not exist, as these rows expect the fault in the arguments to be reported
        // before any connection is tried.
        const QString db = QStringLiteral("/tmp/x.fb");
        QTest::newRow("no database") << QStringList{} << QByteArray("falta o BANCO");
        QTest::newRow("only options") << QStringList{"-f", "csv"} << QByteArray("falta o BANCO");
        // An option at the end of the line has no value at all, which is a different fault from an
        // empty one: "--paralelo" gives "falta o valor", while "--paralelo=" gives "valor
        // inválido", as the empty entry in the loop below expects.
        QTest::newRow("parallel without value") << QStringList{db, "outro.fb", "--paralelo"}
                                                << QByteArray("falta o valor de --paralelo");
        // Digits only: no sign, no blank.
        for (const char* count : {"0", "-1", "x", "65", "+2", "", " 2", "2 ", "0x2", "1e1"})
            QTest::addRow("parallel %s", count)
                << QStringList{"--paralelo=" + QString(count), db, "outro.fb"}
                << "valor inválido de --paralelo: " + QByteArray(count) +
                       " (use um número de 1 a 64)";
        QTest::newRow("summary with a value")
            << QStringList{"--resumo=sim", db} << QByteArray("opção desconhecida: --resumo");
        QTest::newRow("format without value")
            << QStringList{db, "--formato"} << QByteArray("falta o valor de --formato");
        QTest::newRow("unknown format") << QStringList{"--formato=xml", db}
                                        << QByteArray("formato desconhecido: xml (use tabela, "
                                                      "csv ou json)");
        // Format names are case sensitive: csv is taken, CSV is refused.
        QTest::newRow("format in capitals") << QStringList{"-f", "CSV", db}
                                            << QByteArray("formato desconhecido: CSV (use "
                                                          "tabela, csv ou json)");
        QTest::newRow("unknown option")
            << QStringList{"--server", db} << QByteArray("opção desconhecida: --server");
        // The message names the option only: --user=segredo is cut at the equals sign and, in the
        // next row, -xsegredo after its first letter.
        QTest::newRow("unknown option with value")
            << QStringList{"--user=segredo", db} << QByteArray("opção desconhecida: --user");
        QTest::newRow("unknown short option")
            << QStringList{"-xsegredo", db} << QByteArray("opção desconhecida: -x");
        // One message for four spellings. They are recognised so that the user learns where the
        // password belongs, instead of reading that the option is unknown. In the form "--senha
        // segredo" the password is a separate argument, which must not be taken for a database and
        // quoted in a message.
        const QByteArray password =
            "a senha não é aceita na linha de comando, onde outros a veriam; ela vem da chave "
            "Password da seção [Login] de Tarvelo.ini";
        QTest::newRow("--senha=") << QStringList{"--senha=segredo", db} << password;
        QTest::newRow("--senha") << QStringList{"--senha", "segredo", db} << password;
        QTest::newRow("--password") << QStringList{db, "--password=segredo"} << password;
        QTest::newRow("-p") << QStringList{"-psegredo", db} << password;
    }

    // Status 64, one line naming the fault and a hint; a value typed with an option is never
    // echoed; nothing is listed.
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        const Run run = Listar(args);
        QCOMPARE(run.err, "tarvelo-listar: " + message + '\n' + kUsageHint);
        // After the exact comparison this can fail only if a row's own expected message holds the
        // word, so it guards the table above against such a row.
        QVERIFY(!run.err.contains("segredo"));
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.status, int(listar::UsageError));
    }

    // The counterpart of the refused counts in usageErrors_data: 0 and 65 lie just outside the
    // limits, 1 and 64 on them. A leading zero is allowed, 02 being plain two.
    void parallelDigits_data() {
        QTest::addColumn<QString>("count");
        QTest::newRow("one") << "1";
        QTest::newRow("leading zero") << "02";
        QTest::newRow("the most") << "64";
    }

    // Any count written in digits from 1 to 64 lists as one at a time does.
    void parallelDigits() {
        QFETCH(QString, count);
        // The count is its own argument here and joined with = in usageErrors_data. With a single
        // database the listing must equal kCsv whatever the count.
        const Run run = Listar({"--paralelo", count, "-f", "csv", store_});
        QCOMPARE(run.out, kCsv);
        QCOMPARE(run.status, int(listar::Listed));
    }

    // After "--" a name starting with a dash is the database.
    void endOfOptions() {
        // Without the "--", a lone -f is a usage error for its missing value, as the last row of
        // executable_data shows. Here it is a relative path, so the test counts on the working
        // directory having no file called -f.
        const Run run = Listar({"--", "-f"});
        QCOMPARE(run.status, int(listar::NoConnection));
        QVERIFY2(run.err.startsWith(kConnectFailure + "I/O error during \"open\" operation for "
                                                      "file \"-f\""),
                 run.err.constData());
    }

    void helpAndVersion_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("--help") << QStringList{"--help"} << QByteArray("Uso: tarvelo-listar ");
        // Help wins over the unknown option after it: no error is reported and the status is 0.
        QTest::newRow("-h before a fault")
            << QStringList{"-h", "--nada"} << QByteArray("Uso: tarvelo-listar ");
        // TARVELO_VERSION is joined to the text by the preprocessor's neighbouring literals, so it
        // has to be defined as a quoted string. The line feed in the expected start makes sure
        // nothing follows the version on its line.
        QTest::newRow("--version")
            << QStringList{"--version"} << QByteArray("tarvelo-listar " TARVELO_VERSION "\n");
        // The database given is not listed, since the output must start with the version line.
        QTest::newRow("-V") << QStringList{"-V", store_}
                            << QByteArray("tarvelo-listar " TARVELO_VERSION "\n");
    }

    void helpAndVersion() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, start);
        const Run run = Listar(args);
        QVERIFY2(run.out.startsWith(start), run.out.constData());
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.status, 0);
    }

    // Looks for single words, so the help may be reworded or laid out anew around them. The
    // missing word itself is the failure message.
    void helpNamesEveryFormatAndStatus() {
        const QByteArray help = Listar({"--help"}).out;
        for (const char* word : {"tabela", "csv", "json", "--formato", "Password", "[Login]",
                                 "0 linhas listadas", "64 erro de uso", "caractere de controle"})
            QVERIFY2(help.contains(word), word);
    }

    // Which files open here, and the two ways to the others, each with an example.
    void helpTellsTheRoutes() {
        // The double backslashes are C++ escapes; the help shows C:\Sorvala\LOJA.FB. Its single
        // quotes matter too, as a Unix shell would otherwise remove the backslashes.
        const QByteArray help = Listar({"--help"}).out;
        for (const char* words : {"Firebird 3 (estrutura ODS 12)", "Firebird 1.5 a 2.5",
                                  "Firebird 4 ou 5", "tarvelo-listar 'loja1:C:\\Sorvala\\LOJA.FB'",
                                  "tarvelo-listar loja.fbk", "loja1/3050:"})
            QVERIFY2(help.contains(words), words);
    }

    // The real executable: the same bytes on its standard output, its status as exit code.
    void executable_data() {
        // The statuses are plain numbers here, not the names from listar. Renumbering those names
        // would pass every test above and fail only in these rows, which hold the exit codes that
        // scripts see.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        QTest::newRow("table") << QStringList{store_} << kTable << QByteArray() << 0;
        QTest::newRow("json") << QStringList{"-f", "json", store_} << kJson << QByteArray() << 0;
        QTest::newRow("control characters")
            << QStringList{controls_} << kControlsTable << QByteArray() << 0;
        QTest::newRow("empty") << QStringList{empty_} << kTable.left(kTable.indexOf('\n') + 1)
                               << kNothingFound << 1;
        QTest::newRow("no table") << QStringList{noTable_} << QByteArray()
                                  << kNothingFound +
                                         QByteArray(
                                             "Dynamic SQL Error\nSQL error code = -204\nTable "
                                             "unknown\nENCERRA\nAt line 5, column 7.\n")
                                  << 3;
        QTest::newRow("usage") << QStringList{"-f"} << QByteArray()
                               << "tarvelo-listar: falta o valor de -f\n" + kUsageHint << 64;
    }

    void executable() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        QProcess process;
        // The arguments are passed as a list with no shell between, so they reach the program
        // unchanged.
        process.start(QStringLiteral(TARVELO_LISTAR), args);
        // False after a minute, and also when the program could not be started. QProcess collects
        // both outputs while waiting, so a long listing can't block the child on a full pipe.
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.readAllStandardOutput(), out);
        QCOMPARE(process.readAllStandardError(), err);
        // Checked before the exit code, which means nothing if the process crashed.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included after
// it because a Q_OBJECT class defined in a source file needs its generated code in that same file.
QTEST_GUILESS_MAIN(TestListar)
#include "test_listar.moc"
