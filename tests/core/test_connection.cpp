/*
 * Opens Firebird databases through ConnectTo and checks what becomes of the settings, the
 * libraries, the error texts and the transaction. A typical test takes a fresh connection from
 * Stored, changes a setting, connects, and then reads the parameter lines, the text caught by
 * Failure or a value fetched by FirstValue. The tests share one small database made at the start
 * and one counting screen, which is reset before each of them. Their order matters at the start,
 * since the check that nothing is loaded holds only until a test has connected. The last test
 * reads passwords out of ini text and needs no connection.
 */
#include "DBScreen.h"
#include "Login.h"
#include "SqlExpr.h"
#include "StoreDatabase.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <memory>

namespace {

// Counts the calls that start and end a wait, so a test can see that each start was matched by an
// end even when opening failed.
struct CountingScreen : TDBScreen {
    int begins = 0;
    int ends = 0;
    void BeginWait() override { ++begins; }
    void EndWait() override { ++ends; }
};

// The order is part of what is tested: whole lists are compared, and parameterLinesAfterOneCall
// replaces entries 1, 3 and 4 by index. The counts of 13 and 14 in the tests below come from these
// fourteen lines.
const QStringList kStoredLines{"DriverName=Interbase",
                               "Database=",
                               "RoleName=RoleName",
                               "User_Name=sysdba",
                               "Password=",
                               "ServerCharSet=",
                               "SQLDialect=1",
                               "ErrorResourceFile=",
                               "LocaleCode=0000",
                               "BlobSize=-1",
                               "CommitRetain=False",
                               "WaitOnLocks=True",
                               "Interbase TransIsolation=ReadCommited",
                               "Trim Char=False"};

// Turns a thrown Exception into its message. When nothing is thrown it returns a marker text, so a
// comparison with an expected reason fails instead of passing unnoticed. Other exception types are
// not caught.
QString Failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no failure>");
}

// The statement must name its result column v: Firebird turns an unquoted name into capitals, and
// the value is looked up as "V". Only the first row is read, as text.
QString FirstValue(TSQLConnection& cn, const QString& sql) {
    TSQLQuery query;
    query.SQLConnection = &cn;
    query.SQL.SetText(sql);
    query.Open();
    const QString value = query.FieldByName("V").AsString();
    query.Close();
    return value;
}

} // namespace

// Qt runs the private slots in the order they are declared, and missingDatabaseLoadsNothing relies
// on that.
class TestConnection : public QObject {
    Q_OBJECT
    StoreDatabases dbs_;
    // Path of the database made in initTestCase. The tests connect to it but must leave its
    // content as it is, because later ones read the same row.
    QString db_;
    // SetDBScreen is given the address of this member, so it is reset by assignment and never
    // replaced by another object.
    CountingScreen screen_;

    // Gives a connection that holds the stored settings but is not open. Each test takes its own,
    // so changed settings do not leak into the next one.
    std::unique_ptr<TSQLConnection> Stored() {
        auto cn = std::make_unique<TSQLConnection>();
        LoadStoredSettings(*cn);
        return cn;
    }

private slots:
    // Runs once, before the first test. Making the database must not load the client library into
    // this process, or missingDatabaseLoadsNothing would fail.
    void initTestCase() {
        SetDBScreen(&screen_);
        // The two letters in a CHAR(4) column come back as "ab" and two blanks, which the padding
        // rows of openingHandsOnTheOptions depend on.
        db_ =
            dbs_.Create("plain.fb", {"CREATE TABLE T (C CHAR(4))", "INSERT INTO T VALUES ('ab')"});
    }
    // Qt calls this before each test and each data row, so the counts checked in a test are its
    // own.
    void init() { screen_ = CountingScreen{}; }

    // Runs first: nothing in this process has loaded the driver yet.
    void missingDatabaseLoadsNothing() {
        auto cn = Stored();
        // The empty path takes the Database line out, and the missing line is then what the
        // message complains about.
        QCOMPARE(Failure([&] { ConnectTo(*cn, "", "pw"); }), QString("Missing Database property"));
        QVERIFY(!cn->Connected());
        // Fourteen stored lines less the Database line.
        QCOMPARE(cn->Params.Count(), 13);
        QCOMPARE(cn->Params.IndexOfName("Database"), -1);
        // The failure comes before the wait is announced, so there is no end to match either.
        QCOMPARE(screen_.begins, 0);
        const QByteArray plugin =
            QFile::encodeName(QCoreApplication::applicationDirPath()) + "/libdbexpint.so";
        // Without this check a wrong path would also give a null handle below, and the test would
        // pass without proving anything.
        QVERIFY(QFile::exists(plugin));
        // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the
        // process, so null means it was not loaded.
        QVERIFY(dlopen(plugin.constData(), RTLD_NOW | RTLD_NOLOAD) == nullptr);
        QVERIFY(dlopen("libfbclient.so.2", RTLD_NOW | RTLD_NOLOAD) == nullptr);
    }

    void storedSettings() {
        auto cn = Stored();
        QCOMPARE(cn->ConnectionName, QString("IBConnection"));
        QCOMPARE(cn->DriverName, QString("Interbase"));
        QCOMPARE(cn->GetDriverFunc, QString("getSQLDriverINTERBASE"));
        QCOMPARE(cn->LibraryName, QString("libdbexpint.so"));
        QCOMPARE(cn->VendorLib, QString("libfbclient.so.2"));
        QVERIFY(!cn->LoginPrompt);
        QVERIFY(cn->KeepConnection);
        QVERIFY(!cn->Connected());
        // Compares the lines with their order, empty values included.
        QCOMPARE(cn->Params.Lines(), kStoredLines);
    }

    void parameterLinesAfterOneCall() {
        auto cn = Stored();
        ConnectTo(*cn, db_, "s3cr3t");
        QVERIFY(cn->Connected());
        // The counterpart of the check in missingDatabaseLoadsNothing: after a successful opening
        // the driver is in the process.
        QVERIFY(
            dlopen(QFile::encodeName(QCoreApplication::applicationDirPath()) + "/libdbexpint.so",
                   RTLD_NOW | RTLD_NOLOAD) != nullptr);
        QStringList expected = kStoredLines;
        // The line stays at index 1 but its name is now spelled DataBase. Names are matched
        // without regard to case, so a lookup of "Database" still finds it.
        expected[1] = "DataBase=" + db_;
        expected[3] = "User_Name=SYSDBA";
        expected[4] = "Password=s3cr3t";
        QCOMPARE(cn->Params.Lines(), expected);
        QCOMPARE(screen_.begins, 1);
        QCOMPARE(screen_.ends, 1);
    }

    // The failed first call has deleted the Database line, so the second has none to overwrite and
    // appends one. The count is 14 again, but the path stands at index 13 and not at 1.
    void emptyPathThenPathAddsTheLineLast() {
        auto cn = Stored();
        QCOMPARE(Failure([&] { ConnectTo(*cn, "", "pw"); }), QString("Missing Database property"));
        ConnectTo(*cn, db_, "pw");
        QVERIFY(cn->Connected());
        QCOMPARE(cn->Params.Count(), 14);
        QCOMPARE(cn->Params[13], "DataBase=" + db_);
    }

    void emptyPasswordDeletesItsLine() {
        auto cn = Stored();
        ConnectTo(*cn, db_, "");
        QVERIFY(cn->Connected()); // the embedded engine checks no password
        QCOMPARE(cn->Params.IndexOfName("Password"), -1);
        // Only the Password line is gone: 14 less 1.
        QCOMPARE(cn->Params.Count(), 13);
    }

    // Firebird gives every attachment its own number, so two different values show that the second
    // call closed the connection and opened a new one, though path and password were the same.
    void eachCallReconnects() {
        auto cn = Stored();
        ConnectTo(*cn, db_, "pw");
        const QString first = FirstValue(*cn, "select current_connection as v from rdb$database");
        ConnectTo(*cn, db_, "pw");
        const QString second = FirstValue(*cn, "select current_connection as v from rdb$database");
        // Guards the comparison below, which an empty first value would also satisfy.
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
    }

    // The trimming applies to the path used for opening. The parameter line keeps the text as it
    // was given, blanks and line end included.
    void pathIsTrimmedOfBlanksAndControls() {
        auto cn = Stored();
        ConnectTo(*cn, " \t" + db_ + " \r\n", "pw");
        QVERIFY(cn->Connected());
        QCOMPARE(cn->Params.Values("Database"), " \t" + db_ + " \r\n");
    }

    void loadingFailures_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("reason");
        QTest::newRow("driver missing") << "libdbexpint_missing.so"
                                        << "getSQLDriverINTERBASE"
                                        << "libfbclient.so.2"
                                        << "Unable to Load libdbexpint_missing.so";
        // The library itself loads, but the function named in GetDriverFunc is not in it, so the
        // reason names the function.
        QTest::newRow("entry missing") << "libdbexpint_noentry.so"
                                       << "getSQLDriverINTERBASE"
                                       << "libfbclient.so.2"
                                       << "Unable to Find Procedure getSQLDriverINTERBASE";
        QTest::newRow("client missing") << "libdbexpint.so"
                                        << "getSQLDriverINTERBASE"
                                        << "libfbclient_missing.so.2"
                                        << "Unable to Load libfbclient_missing.so.2";
        // A client library that lacks the needed functions is reported with the same words as one
        // that cannot be loaded.
        QTest::newRow("client without its functions") << "libdbexpint.so"
                                                      << "getSQLDriverINTERBASE"
                                                      << "libfakefbclient.so"
                                                      << "Unable to Load libfakefbclient.so";
    }
    void loadingFailures() {
        QFETCH(QString, library);
        QFETCH(QString, entry);
        QFETCH(QString, vendor);
        QFETCH(QString, reason);
        auto cn = Stored();
        // These replace the stored values before ConnectTo, which does the loading.
        cn->LibraryName = library;
        cn->GetDriverFunc = entry;
        cn->VendorLib = vendor;
        QCOMPARE(Failure([&] { ConnectTo(*cn, db_, "pw"); }), reason);
        QVERIFY(!cn->Connected());
        // The wait has begun by the time loading fails, and it must be ended on that path too, or
        // the screen would stay in its waiting state.
        QCOMPARE(screen_.begins, 1);
        QCOMPARE(screen_.ends, 1);
        // The same connection opens once its settings are right again.
        LoadStoredSettings(*cn);
        // A failed load must leave nothing behind that stops a later call on the same object.
        ConnectTo(*cn, db_, "pw");
        QVERIFY(cn->Connected());
    }

    void workerMissingOrBroken_data() {
        QTest::addColumn<QByteArray>("worker");
        QTest::addColumn<QFile::Permissions>("permissions");
        QTest::addColumn<QString>("why");
        const QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ExeGroup | QFile::ExeOther;
        // The null array tells the test to write no program at all; the permissions are then
        // unused.
        QTest::newRow("missing") << QByteArray() << QFile::Permissions() << "não foi encontrado";
        QTest::newRow("not executable")
            << QByteArray("#!/bin/sh\n") << (QFile::ReadOwner | QFile::WriteOwner)
            << "não pode ser executado (Permission denied)";
        // The script's exit code 3 must turn up in the message as "saída 3".
        QTest::newRow("ends at once")
            << QByteArray("#!/bin/sh\nexit 3\n") << runnable << "terminou sem responder (saída 3)";
        // The literal is split because a hex escape takes in every hex digit that follows:
        // unsplit, the E of ELF would become part of \x7F.
        QTest::newRow("not a program") << QByteArray("\x7F"
                                                     "ELF garbage")
                                       << runnable << "terminou sem responder (saída 127)";
    }

    // The driver in a folder of its own, beside a worker program that is missing or broken: the
    // reason names the program and the package, never the client library, which is fine.
    void workerMissingOrBroken() {
        QFETCH(QByteArray, worker);
        QFETCH(QFile::Permissions, permissions);
        QFETCH(QString, why);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString driver = folder.filePath("libdbexpint.so");
        // The link leads to the running test program, and the driver to copy lies beside it.
        const QString installed =
            QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath() + "/libdbexpint.so";
        QVERIFY(QFile::copy(installed, driver));
        const QString program = folder.filePath("tarvelo-fbworker");
        // Tests for null and not for empty, since null is the mark for a missing program.
        if (!worker.isNull()) {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(worker);
            // Closed before the program is started: the content must be written out, and Linux
            // refuses to run a file that is still open for writing.
            file.close();
            QVERIFY(file.setPermissions(permissions));
        }
        auto cn = Stored();
        // With the full path the copy is loaded and not the installed driver, so the worker is
        // looked for in the temporary folder.
        cn->LibraryName = driver;
        QCOMPARE(Failure([&] { ConnectTo(*cn, db_, "pw"); }),
                 "O programa auxiliar " + program +
                     ", que abre os bancos de dados para o Tarvelo, " + why +
                     ". Reinstale o pacote tarvelo.");
        QVERIFY(!cn->Connected());
        QCOMPARE(screen_.ends, screen_.begins);
    }

    // Empty content means that no file is written. The %1 in a reason stands for the full path,
    // filled in by the test.
    void serverReasons_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "nothere.fb" << QByteArray()
                                 << "I/O error during \"open\" operation for file \"%1\"\n"
                                    "Error while trying to open file\nNo such file or directory";
        QTest::newRow("short file") << "short.fb" << QByteArray("just some text\n")
                                    << "I/O error during \"read\" operation for file \"%1\"\n"
                                       "File size is less than expected";
        // At 32768 bytes the file is long enough to be read, so it fails on its content and not on
        // its size as the short one does.
        QTest::newRow("not a database")
            << "text.fb" << QByteArray(32768, 'x') << "file %1 is not a valid database";
    }
    void serverReasons() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = dbs_.PathOf(file);
        // The file object ends with this block, which writes out and closes the file before the
        // connection opens it.
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        auto cn = Stored();
        QCOMPARE(Failure([&] { ConnectTo(*cn, path, "pw"); }), reason.arg(path));
        QVERIFY(!cn->Connected());
        QCOMPARE(screen_.ends, screen_.begins);
    }

    void closingClosesOpenQueries() {
        auto cn = Stored();
        ConnectTo(*cn, db_, "pw");
        // Declared after the connection and so destroyed before it; the query holds a plain
        // pointer to it.
        TSQLQuery query;
        query.SQLConnection = cn.get();
        query.SQL.SetText("select c as v from t");
        query.Open();
        QVERIFY(query.Active());
        cn->SetConnected(false);
        QVERIFY(!query.Active());
        QVERIFY(!cn->Connected());
        cn->SetConnected(false); // closing a closed connection does nothing
    }

    // Each row gives changes as name and value in turn, a statement, and the text it must return.
    // An empty list tests the stored settings as they are.
    void openingHandsOnTheOptions_data() {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // Reads the row that describes the very transaction the query runs in, so the server
        // itself tells which options arrived.
        const QString tx = "select %1 as v from mon$transactions "
                           "where mon$transaction_id = current_transaction";
        QTest::newRow("read committed") << QStringList{} << tx.arg("mon$isolation_mode") << "2";
        QTest::newRow("any other isolation text")
            << QStringList{"Interbase TransIsolation", "Whatever"} << tx.arg("mon$isolation_mode")
            << "2";
        // The name is written in small letters to show that it still finds the stored line.
        QTest::newRow("repeatable read")
            << QStringList{"interbase transisolation", "RepeatableRead"}
            << tx.arg("mon$isolation_mode") << "1";
        QTest::newRow("read only") << QStringList{} << tx.arg("mon$read_only") << "1";
        QTest::newRow("wait on locks") << QStringList{} << tx.arg("mon$lock_timeout") << "-1";
        QTest::newRow("no wait") << QStringList{"WaitOnLocks", "False"}
                                 << tx.arg("mon$lock_timeout") << "0";
        // A value that does not read TRUE counts as false, so " yes " gives 0, no waiting, and not
        // -1, waiting without limit.
        QTest::newRow("true only when it reads TRUE")
            << QStringList{"WaitOnLocks", " yes "} << tx.arg("mon$lock_timeout") << "0";
        QTest::newRow("TRUE trimmed in any case")
            << QStringList{"WaitOnLocks", " tRuE\t"} << tx.arg("mon$lock_timeout") << "-1";
        // In dialect 1 dividing two integers keeps the fraction; in dialect 3 the result would be
        // 1.
        QTest::newRow("dialect 1") << QStringList{} << "select 3/2 as v from rdb$database"
                                   << "1.5";
        QTest::newRow("user") << QStringList{} << "select current_user as v from rdb$database"
                              << "SYSDBA";
        QTest::newRow("char kept padded") << QStringList{} << "select c as v from t"
                                          << "ab  ";
        QTest::newRow("char trimmed") << QStringList{"Trim Char", "True"} << "select c as v from t"
                                      << "ab";
    }
    void openingHandsOnTheOptions() {
        QFETCH(QStringList, changes);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        auto cn = Stored();
        // Takes the list two at a time and stops before an unpaired last entry. It must run before
        // ConnectTo, as the options are handed over when the connection opens.
        for (int i = 0; i + 1 < changes.size(); i += 2)
            cn->Params.SetValue(changes[i], changes[i + 1]);
        ConnectTo(*cn, db_, "pw");
        QCOMPARE(FirstValue(*cn, sql), expected);
    }

    void nothingIsWritten() {
        auto cn = Stored();
        ConnectTo(*cn, db_, "pw");
        TSQLQuery query;
        query.SQLConnection = cn.get();
        query.SQL.SetText("insert into t values ('zz')");
        // The statement is valid, so what refuses it is the transaction, which the stored settings
        // open as read-only.
        const QString reason = Failure([&] { query.Open(); });
        QVERIFY2(reason.contains("read-only transaction"), qPrintable(reason));
        cn->SetConnected(false);
        // The table starts with one row, so an insert that went through would make the count 2.
        QVERIFY(!dbs_.Query(db_, "select count(*) from t;").contains("2"));
    }

    // The password as its line holds it: the rest after the first '=', byte for byte.
    void passwordIsReadAsWritten_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("password"); // null: none
        QTest::newRow("plain") << QByteArray("[Login]\nPassword=s3cr3t\n") << "s3cr3t";
        QTest::newRow("comma") << QByteArray("[Login]\nPassword=Abc,123\n") << "Abc,123";
        QTest::newRow("semicolon") << QByteArray("[Login]\nPassword=pa;ss\n") << "pa;ss";
        // After the C++ escapes the line holds single backslashes. The \t must stay a backslash
        // and a t and not become a tab.
        QTest::newRow("backslashes")
            << QByteArray("[Login]\nPassword=C:\\dir\\t\n") << "C:\\dir\\t";
        QTest::newRow("quotes") << QByteArray("[Login]\nPassword=\"quoted\"\n") << "\"quoted\"";
        QTest::newRow("blanks") << QByteArray("[Login]\nPassword=  two  \n") << "  two  ";
        QTest::newRow("equals") << QByteArray("[Login]\nPassword=a=b\n") << "a=b";
        // The carriage return belongs to the line end and not to the password.
        QTest::newRow("CR LF") << QByteArray("[Login]\r\nPassword=x y\r\n") << "x y";
        QTest::newRow("no line end") << QByteArray("[Login]\nPassword=last") << "last";
        QTest::newRow("accents") << QByteArray("[Login]\nPassword=Sénha\n")
                                 << QString::fromUtf8("Sénha");
        // An empty password is still a written one: "" is an empty but not null QString, unlike
        // the QString() of the rows with no password.
        QTest::newRow("empty") << QByteArray("[Login]\nPassword=\n") << "";
        // Blanks around the key are ignored, while those after the '=' belong to the value, as the
        // blanks row shows.
        QTest::newRow("key with blanks") << QByteArray("[Login]\n Password =x\n") << "x";
        // A Password line counts only under [Login].
        QTest::newRow("another section")
            << QByteArray("[Other]\nPassword=no\n[Login]\nUser=x\n") << QString();
        QTest::newRow("after another section")
            << QByteArray("[Login]\nPassword=yes\n[Other]\nPassword=no\n") << "yes";
        QTest::newRow("missing") << QByteArray("[Login]\n") << QString();
    }
    void passwordIsReadAsWritten() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, password);
        const std::optional<QString> value = WrittenValue(ini, "Login", "Password");
        // Compares presence first, because comparing the texts alone would not tell a missing line
        // from an empty one: QString treats null and empty as equal.
        QCOMPARE(value.has_value(), !password.isNull());
        if (value)
            QCOMPARE(*value, password);
    }
};

// The application object is needed for applicationDirPath, which several tests use to find the
// driver.
QTEST_GUILESS_MAIN(TestConnection)
#include "test_connection.moc"
