// Every call the driver makes into the client library during a listing, failing in turn, through
// a client library that hands the other calls on to the real one.

#include "DBClient.h"
#include "EngineMessages.h"
#include "Listing.h"
#include "Login.h"
#include "ResultRows.h"
#include "SqlExpr.h"
#include "StoreDatabase.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <memory>

namespace {

// The calls of one listing of the sample store, in order: the outcome each failing one has.
enum class Outcome {
    ConnectFails, // the connection does not open
    OpenFails,    // the query does not open
    NextFails,    // the query stops on a row
    CloseFails,   // the query closes, reporting why
    Silent,       // nothing can report it: closing a connection has no failure
};
struct Call {
    const char* name;
    Outcome outcome;
};
const Call kListingCalls[] = {
    {"isc_attach_database", Outcome::ConnectFails},
    {"isc_start_multiple", Outcome::OpenFails},
    {"isc_dsql_allocate_statement", Outcome::OpenFails},
    {"isc_dsql_prepare", Outcome::OpenFails},
    {"isc_dsql_execute", Outcome::OpenFails},
    {"isc_dsql_fetch", Outcome::OpenFails}, // the first row
    {"isc_dsql_fetch", Outcome::NextFails},
    {"isc_dsql_fetch", Outcome::NextFails},
    {"isc_dsql_fetch", Outcome::NextFails},
    {"isc_dsql_fetch", Outcome::NextFails}, // the end
    {"isc_dsql_free_statement", Outcome::CloseFails},
    {"isc_commit_transaction", Outcome::CloseFails},
    {"isc_detach_database", Outcome::Silent},
};
// Rows are read ahead in batches: opening the query reads the sample store's whole result.
constexpr int kCallsToOpen = 10;

QString FailureText(const QString& call) {
    return "Error reading data from the connection.\n" + call;
}

// The program's listing with a query the caller keeps, so that it can be used again.
QList<Row> List(TSQLConnection& cn, TSQLQuery& query, const QString& database) {
    ConnectTo(cn, database, "pw");
    TClientDataSet table;
    listing::CreateResultTable(table);
    query.SQLConnection = &cn;
    query.SQL.SetText(listing::Statement);
    query.Open();
    while (!query.Eof()) {
        table.Append();
        for (const char* name : {"CodEmpresa", "Maquina", "PDV"})
            table.FieldByName(name)->SetAsString(query.FieldByName(name).AsString());
        table.FieldByName("Data")->SetAsDateTime(query.FieldByName("Data").AsDateTime());
        table.Post();
        query.Next();
    }
    query.Close();
    cn.SetConnected(false);
    return Rows(table);
}

// What the calls left open: attachments, transactions and statements. Call `failed` (from 1)
// gave nothing; a release counts even when it fails, since the handle is given up then.
QList<int> LeftOpen(const QStringList& calls, int failed) {
    int attachments = 0, transactions = 0, statements = 0;
    for (int i = 0; i < calls.size(); ++i) {
        const int gave = i + 1 == failed ? 0 : 1;
        const QString& call = calls[i];
        if (call == "isc_attach_database")
            attachments += gave;
        else if (call == "isc_detach_database")
            --attachments;
        else if (call == "isc_start_multiple")
            transactions += gave;
        else if (call == "isc_commit_transaction")
            transactions -= gave; // a failed commit is followed by a rollback
        else if (call == "isc_rollback_transaction")
            --transactions;
        else if (call == "isc_dsql_allocate_statement")
            statements += gave;
        else if (call == "isc_dsql_free_statement")
            --statements;
    }
    return {attachments, transactions, statements};
}
const QList<int> kNothingOpen{0, 0, 0};

std::unique_ptr<TSQLConnection> Connection(const QString& vendorLib) {
    auto cn = std::make_unique<TSQLConnection>();
    LoadStoredSettings(*cn);
    cn->VendorLib = vendorLib;
    return cn;
}

} // namespace

class TestFailures : public QObject {
    Q_OBJECT
    StoreDatabases dbs_;
    QTemporaryDir files_;
    QString store_;
    QString fake_;
    QString log_;
    QString control_;

    // Counts calls from now on and makes call `n` fail (or crash, or hang); 0: none fails.
    void FailAt(int n, const QByteArray& how = "fail") {
        QFile::remove(log_);
        Choose(n, how);
    }
    // Makes call `n` fail, counting from the last FailAt.
    void Choose(int n, const QByteArray& how = "fail") {
        QFile control(control_);
        QVERIFY(control.open(QIODevice::WriteOnly | QIODevice::Truncate));
        control.write(QByteArray::number(n) + ' ' + how);
    }
    // The worker processes the calls ran in.
    QList<pid_t> Workers() const {
        QList<pid_t> pids;
        QFile log(log_);
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray& line : log.readAll().split('\n'))
                if (const pid_t pid = line.split(' ').value(1).toInt();
                    pid > 0 && !pids.contains(pid))
                    pids << pid;
        return pids;
    }
    QStringList CallsMade() const {
        QFile log(log_);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList calls;
        for (const QString& line :
             QString::fromLatin1(log.readAll()).split(u'\n', Qt::SkipEmptyParts))
            calls << line.section(u' ', 0, 0);
        return calls;
    }
    int CallCount() const { return static_cast<int>(CallsMade().size()); }
    QString CallName(int index) const { return CallsMade().value(index); }

private slots:
    void initTestCase() {
        store_ = CreateSampleStore(dbs_, "loja.fb");
        fake_ = QCoreApplication::applicationDirPath() + "/libfailingfbclient.so";
        QVERIFY(QFile::exists(fake_));
        log_ = files_.filePath("calls");
        control_ = files_.filePath("fail-at");
        // Read by the fake in the driver's worker process, which inherits them.
        qputenv("TARVELO_FAKE_LOG", QFile::encodeName(log_));
        qputenv("TARVELO_FAKE_CONTROL", QFile::encodeName(control_));
    }
    void cleanup() { Choose(0); }

    void aListingMakesTheseCalls() {
        auto cn = Connection(fake_);
        TSQLQuery query;
        FailAt(0);
        QCOMPARE(List(*cn, query, store_), SampleStoreRows());
        QStringList expected;
        for (const Call& call : kListingCalls)
            expected << call.name;
        QCOMPARE(CallsMade(), expected);
    }

    void eachCallFailing_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("outcome");
        int n = 0;
        for (const Call& call : kListingCalls) {
            ++n;
            QTest::addRow("%d %s", n, call.name)
                << n << call.name << static_cast<int>(call.outcome);
        }
    }
    void eachCallFailing() {
        QFETCH(int, n);
        QFETCH(QString, call);
        QFETCH(int, outcome);
        const QString expected =
            static_cast<Outcome>(outcome) == Outcome::Silent ? QString() : FailureText(call);

        // The program's own listing; its objects are dropped as the failure left them.
        {
            auto cn = Connection(fake_);
            TClientDataSet table;
            listing::CreateResultTable(table);
            FailAt(n);
            QString failure;
            try {
                ConnectTo(*cn, store_, "pw");
                listing::Load(*cn, table, [] {});
                cn->SetConnected(false);
            } catch (const Exception& e) {
                failure = e.Message();
            }
            QCOMPARE(failure, expected);
            QVERIFY(CallCount() >= n);
            QCOMPARE(CallName(n - 1), call);
        }
        QCOMPARE(LeftOpen(CallsMade(), n), kNothingOpen);

        // The same connection and query, after the failure, list again.
        auto cn = Connection(fake_);
        TSQLQuery query;
        FailAt(n);
        QString failure;
        try {
            List(*cn, query, store_);
        } catch (const Exception& e) {
            failure = e.Message();
        }
        QCOMPARE(failure, expected);
        switch (static_cast<Outcome>(outcome)) {
        case Outcome::ConnectFails:
            QVERIFY(!cn->Connected());
            break;
        case Outcome::OpenFails:
        case Outcome::CloseFails:
            QVERIFY(cn->Connected());
            QVERIFY(!query.Active());
            break;
        case Outcome::NextFails:
            QVERIFY(query.Active());
            break;
        case Outcome::Silent:
            QVERIFY(!cn->Connected());
            break;
        }
        FailAt(0);
        QCOMPARE(List(*cn, query, store_), SampleStoreRows());
    }

    // A connection closed, or dropped, with its query still open closes the query too.
    void closingWithAQueryOpen_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("dropped");
        for (const bool dropped : {false, true}) {
            int n = kCallsToOpen;
            for (const Call& call : kListingCalls)
                if (call.outcome == Outcome::CloseFails || call.outcome == Outcome::Silent)
                    QTest::addRow("%s %s", dropped ? "dropped" : "closed", call.name)
                        << ++n << call.name << dropped;
        }
    }
    void closingWithAQueryOpen() {
        QFETCH(int, n);
        QFETCH(QString, call);
        QFETCH(bool, dropped);
        auto cn = Connection(fake_);
        TSQLQuery query;
        FailAt(n);
        ConnectTo(*cn, store_, "pw");
        query.SQLConnection = cn.get();
        query.SQL.SetText(listing::Statement);
        query.Open();
        QVERIFY(!query.Eof());
        QCOMPARE(CallCount(), kCallsToOpen);
        QString failure;
        if (dropped) {
            cn.reset();
        } else {
            try {
                cn->SetConnected(false);
            } catch (const Exception& e) {
                failure = e.Message();
            }
            QVERIFY(!cn->Connected());
        }
        QVERIFY(!query.Active());
        QCOMPARE(CallName(n - 1), call);
        QCOMPARE(LeftOpen(CallsMade(), n), kNothingOpen);
        QCOMPARE(failure, dropped || call == "isc_detach_database" ? QString() : FailureText(call));
        if (!cn)
            cn = Connection(fake_);
        FailAt(0);
        QCOMPARE(List(*cn, query, store_), SampleStoreRows());
    }

    // An engine that crashes or never returns takes only its worker along: the call gives a clear
    // reason (a local file's engine that hangs is cut short at any step), the worker is gone, and
    // the next listing works.
    void workerEnds_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<QString>("expected");
        using namespace engine_messages;
        QTest::newRow("crash attaching") << 1 << QByteArray("crash") << kStoppedBySegv;
        QTest::newRow("hang attaching") << 1 << QByteArray("hang") << kStuckOpening;
        QTest::newRow("crash preparing") << 4 << QByteArray("crash") << kStoppedBySegv;
        QTest::newRow("hang preparing") << 4 << QByteArray("hang") << kStuckReading;
        QTest::newRow("crash reading a row") << 8 << QByteArray("crash") << kStoppedBySegv;
        QTest::newRow("hang reading a row") << 8 << QByteArray("hang") << kStuckReading;
        QTest::newRow("hang closing the result") << 11 << QByteArray("hang") << kHungClosing;
        QTest::newRow("hang committing") << 12 << QByteArray("hang") << kHungClosing;
        QTest::newRow("hang detaching") << 13 << QByteArray("hang") << QString();
    }
    void workerEnds() {
        QFETCH(int, n);
        QFETCH(QByteArray, how);
        QFETCH(QString, expected);
        auto cn = Connection(fake_);
        TSQLQuery query;
        FailAt(n, how);
        QString failure;
        try {
            List(*cn, query, store_);
        } catch (const Exception& e) {
            failure = e.Message();
        }
        QCOMPARE(failure, expected);
        QCOMPARE(CallName(n - 1), QString(kListingCalls[n - 1].name));
        try {
            cn->SetConnected(false);
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), expected);
        }
        const QList<pid_t> workers = Workers();
        QCOMPARE(workers.size(), 1);
        QCOMPARE(kill(workers[0], 0), -1); // ended and reaped
        QCOMPARE(errno, ESRCH);

        FailAt(0);
        QCOMPARE(List(*cn, query, store_), SampleStoreRows());
    }

    // A statement of more columns than the driver first asks about is described again.
    void describingFails() {
        auto cn = Connection(fake_);
        TSQLQuery query;
        FailAt(0);
        ConnectTo(*cn, store_, "pw");
        query.SQLConnection = cn.get();
        query.SQL.SetText("select 1 a, 2 b, 3 c, 4 d, 5 e, 6 f, 7 g, 8 h, 9 i from rdb$database");
        const int first = CallCount() + 1;
        // start, allocate, prepare, then describe.
        Choose(first + 3);
        QString failure;
        try {
            query.Open();
        } catch (const Exception& e) {
            failure = e.Message();
        }
        QCOMPARE(failure, FailureText("isc_dsql_describe"));
        QCOMPARE(CallName(first + 2), QString("isc_dsql_describe"));
        QVERIFY(!query.Active());
        QVERIFY(cn->Connected());
        QCOMPARE(LeftOpen(CallsMade(), first + 3), (QList<int>{1, 0, 0}));
        Choose(0);
        query.Open();
        QCOMPARE(query.FieldCount(), 9);
        QCOMPARE(query.FieldByName("I").AsString(), QString("9"));
    }
};

QTEST_GUILESS_MAIN(TestFailures)
#include "test_failures.moc"
