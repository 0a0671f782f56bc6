// Every bad input through tarvelo-listar as a separate process: the exit status, the exact
// standard output and error, the file unchanged and the password never written.

#include "BadInputs.h"
#include "Listing.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("Sénha-Secreta-0xC0FFEE-9431");

// The rows as tarvelo-listar writes them in CSV.
QByteArray Csv(const QList<Row>& rows) {
    // The header line comes out even for an empty list. Fields are joined as they stand, without
    // quoting: 01, A, 7 and 5 March 2024 give "01,A,7,2024-03-05" and a CRLF.
    QByteArray csv = "CodEmpresa,Maquina,PDV,Data\r\n";
    for (const Row& r : rows)
        csv += (r.codEmpresa + u',' + r.maquina + u',' + r.pdv + u',' +
                r.data.toString(Qt::ISODate) + QStringLiteral("\r\n"))
                   .toUtf8();
    return csv;
}

} // namespace

class TestBadInputListar : public QObject {
    Q_OBJECT
    QTemporaryDir config_;
    // Built in initTestCase, not with the object, so that a FixtureError becomes a test failure
    // with its message.
    std::unique_ptr<BadInputs> inputs_;

    struct Run {
        int status = -1;
        QByteArray out, err;
    };
    Run Listar(const QString& database) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TARVELO_LISTAR),
                      {QStringLiteral("--formato"), QStringLiteral("csv"), database});
        // False also when the program could not be started. The default Run carries status -1,
        // which equals none of the expected statuses, so a timeout or crash fails the test.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

private slots:
    void initTestCase() {
        // The QSettings object is a temporary: its destructor writes the file at the end of this
        // statement, before any child process starts.
        QSettings(config_.path() + QStringLiteral("/Tarvelo/Tarvelo.ini"), QSettings::IniFormat)
            .setValue("Login/Password", kPassword);
        try {
            inputs_ = std::make_unique<BadInputs>();
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        // A good database must list first; if it does not, the failure here keeps Qt Test from
        // running the bad inputs at all.
        const Run good = Listar(inputs_->Good());
        QCOMPARE(good.err, QByteArray());
        QCOMPARE(good.out, Csv(inputs_->GoodRows()));
        QCOMPARE(good.status, 0);
    }

    void listar_data() {
        QTest::addColumn<QString>("tag");
        for (const BadInput& input : inputs_->All())
            QTest::newRow(qPrintable(input.tag)) << input.tag;
    }
    void listar() {
        QFETCH(QString, tag);
        const BadInput& input = inputs_->Find(tag);
        // Taken before another engine can hold the file, and compared again only after the holder
        // is gone.
        const QByteArray before = Snapshot(input.file, input.IsDatabase());
        Run run;
        {
            // Stays null unless the input asks for a held file. The inner block ends the hold
            // right after the run, before the second snapshot.
            std::unique_ptr<HeldByOtherEngine> holder;
            if (input.holdFile)
                holder = std::make_unique<HeldByOtherEngine>(input.file);
            run = Listar(input.path);
        }
        switch (input.outcome) {
        case Outcome::Lists:
            // Standard error is compared first: QCOMPARE leaves the function at the first
            // mismatch, so an unexpected message is what the failure shows.
            QCOMPARE(run.err, QByteArray());
            QCOMPARE(run.out, Csv(input.rows));
            QCOMPARE(run.status, 0);
            break;
        case Outcome::NoConnection:
            QCOMPARE(run.err,
                     (listing::ConnectFailureText + u'\n' + input.reason + u'\n').toUtf8());
            QCOMPARE(run.out, QByteArray());
            QCOMPARE(run.status, 2);
            break;
        case Outcome::ListingFails:
        case Outcome::RowThenReport:
            QCOMPARE(run.err, (input.reason + u'\n').toUtf8());
            QCOMPARE(run.out, QByteArray());
            QCOMPARE(run.status, 3);
            break;
        }
        // Searched as UTF-8 bytes, the encoding the expected messages are compared in; the
        // accented letter takes two bytes there.
        QVERIFY(!run.out.contains(kPassword.toUtf8()));
        QVERIFY(!run.err.contains(kPassword.toUtf8()));
        QCOMPARE(Snapshot(input.file, input.IsDatabase()), before);
    }
};

QTEST_GUILESS_MAIN(TestBadInputListar)
#include "test_bad_input_listar.moc"
