// The Firebird engine runs in a worker process of the driver's: an engine that crashes is shown
// in the window the usual way and the window goes on; a worker never outlives the program that
// started it, even one killed while the worker waits on a server that stopped answering.

#include "BothPrograms.h"
#include "ChildProcesses.h"
#include "EngineMessages.h"
#include "PrivateServer.h"
#include "ResultRows.h"
#include "StoreDatabase.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>

namespace {

// The default error report adds a full stop; the connection box shows the reason as it stands.
QString ErrorReportTextFor(const QString& text, const QString& caption) {
    return caption == QString::fromUtf8("Informação") ? text : ErrorReportText(text);
}

} // namespace

class TestWorker : public QObject {
    Q_OBJECT
    StoreDatabases dbs_;
    QTemporaryDir config_;

private slots:
    // Through a client library that hands calls on to the real one and crashes at the call the
    // test chooses, as the engine does on some damaged files.
    void theWindowReportsACrashedEngine_data() {
        QTest::addColumn<int>("call");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("text");
        const QString& stopped = engine_messages::kStoppedBySegv;
        QTest::newRow("attaching")
            << 1 << QStringList{QString::fromUtf8("Informação")}
            << QString::fromUtf8(
                   "Impossível conectar ao banco de dados do Sorvala pelo seguinte motivo: \r") +
                   stopped;
        // The table is empty: the warning, then the error report.
        QTest::newRow("reading the rows")
            << 6 << QStringList{QStringLiteral("Alerta"), QStringLiteral("test_worker")} << stopped;
    }
    void theWindowReportsACrashedEngine() {
        QFETCH(int, call);
        QFETCH(QStringList, captions);
        QFETCH(QString, text);
        const QString store =
            dbs_.CreateStore(QStringLiteral("amostra.fb"), {{"01", "0001", "0001", "2024-01-01"}});
        const QTemporaryDir files;
        const QString log = files.filePath(QStringLiteral("calls"));
        const QString control = files.filePath(QStringLiteral("control"));
        qputenv("TARVELO_FAKE_LOG", QFile::encodeName(log));
        qputenv("TARVELO_FAKE_CONTROL", QFile::encodeName(control));
        QFile choice(control);
        QVERIFY(choice.open(QIODevice::WriteOnly));
        choice.write(QByteArray::number(call) + " crash");
        choice.close();

        TfrmPrincipal frm;
        frm.CnSorvala->VendorLib = QStringLiteral(TARVELO_FAKE_CLIENT);
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        const Shown crashed = Show(frm, store);
        QStringList seen;
        for (const ModalBoxes::Box& box : crashed.boxes)
            seen << box.caption;
        QCOMPARE(seen, captions);
        QCOMPARE(crashed.boxes.last().text, ErrorReportTextFor(text, captions.last()));
        QVERIFY(frm.isVisible());

        QVERIFY(QFile::remove(log));
        QVERIFY(QFile::remove(control));
        const Shown listed = Show(frm, store);
        QCOMPARE(listed.boxes.size(), 0);
        QCOMPARE(Rows(*frm.cdsDados).size(), 1);
    }

    void aKilledProgramTakesItsWorkerAlong() {
        try {
            const QString store =
                dbs_.CreateStore(QStringLiteral("loja.fb"), {{"01", "0001", "0001", "2024-01-01"}});
            PrivateServer server("segredo");
            server.Start();
            const Frozen frozen(static_cast<pid_t>(server.Pid()));

            QProcess listar;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
            listar.setProcessEnvironment(env);
            listar.start(QStringLiteral(TARVELO_LISTAR), {server.RemotePath(store)});
            QVERIFY(listar.waitForStarted());

            // The worker waits for the server's answer to its attach, which never comes.
            const auto program = static_cast<pid_t>(listar.processId());
            QList<pid_t> workers;
            QDeadlineTimer deadline(60000);
            while ((workers = ChildProcesses(program)).isEmpty() && !deadline.hasExpired())
                QThread::msleep(10);
            QCOMPARE(workers.size(), 1);
            QVERIFY(Alive(workers[0]));

            listar.kill();
            QVERIFY(listar.waitForFinished());
            deadline.setRemainingTime(60000);
            while (Alive(workers[0]) && !deadline.hasExpired())
                QThread::msleep(10);
            QVERIFY2(!Alive(workers[0]), "the worker outlived its program");
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
    }
};

QTEST_MAIN(TestWorker)
#include "test_worker.moc"
