// The Firebird engine runs in a worker process of the driver's: an engine that crashes is shown
// in the window the usual way and the window goes on; a worker never outlives the program that
// started it, even one killed while the worker waits on a server that stopped answering; a worker
// that only waits for a CPU is never taken for a stuck one; the channel to it works whatever the
// program's standard descriptors are.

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
#include <memory>
#include <sched.h>
#include <sys/prctl.h>

namespace {

// CPU-bound loops pinned to one CPU, ended with the test however it ends.
class BusyLoops {
public:
    BusyLoops(int cpu, int count) {
        for (int i = 0; i < count; ++i) {
            auto loop = std::make_unique<QProcess>();
            // Gone with the test even when it is aborted and no destructor runs.
            loop->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
            loop->start(QStringLiteral("taskset"),
                        {QStringLiteral("-c"), QString::number(cpu), QStringLiteral("sh"),
                         QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            loops_.push_back(std::move(loop));
        }
    }
    ~BusyLoops() {
        for (const auto& loop : loops_) {
            loop->kill();
            loop->waitForFinished(-1);
        }
    }
    bool Started() const {
        for (const auto& loop : loops_)
            if (!loop->waitForStarted(-1))
                return false;
        return true;
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> loops_;
};

// The last CPU this process may run on.
int LastCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    std::size_t last = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            last = cpu;
    return static_cast<int>(last);
}

// tarvelo-listar --formato csv through sh, which first applies `redirections` to it.
ListarRun ListarRedirected(const QString& configHome, const QString& database,
                           const QString& redirections, const QString& output = QString()) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --formato csv \"$1\" ") + redirections,
                   QStringLiteral(TARVELO_LISTAR), database, output});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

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

    // A worker starved of CPU (idle priority on one CPU beside busy loops) takes far longer than
    // any fixed bound to open and list a healthy store, yet it is never judged stuck: it is
    // waiting for a CPU all that while.
    void aStarvedWorkerIsNotHung() {
        const QString store =
            dbs_.CreateStore(QStringLiteral("faminta.fb"), {{"01", "0001", "0001", "2024-01-01"},
                                                            {"02", "0002", "0003", "2024-02-01"}});
        const ListarRun alone = Listar(config_.path(), store);
        QCOMPARE(alone.status, 0);

        const int cpu = LastCpu();
        const BusyLoops loops(cpu, 3);
        QVERIFY(loops.Started());
        QProcess listar;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        listar.setProcessEnvironment(env);
        listar.start(QStringLiteral("chrt"),
                     {QStringLiteral("--idle"), QStringLiteral("0"), QStringLiteral("taskset"),
                      QStringLiteral("-c"), QString::number(cpu), QStringLiteral(TARVELO_LISTAR),
                      QStringLiteral("--formato"), QStringLiteral("csv"), store});
        QVERIFY(listar.waitForFinished(-1));
        const QByteArray err = listar.readAllStandardError();
        QVERIFY2(listar.exitStatus() == QProcess::NormalExit && listar.exitCode() == 0,
                 err.constData());
        QCOMPARE(listar.readAllStandardOutput(), alone.out);
    }

    // With standard input, output or error closed, the channel still takes other descriptors:
    // the worker starts, and the listing reaches whatever output there is.
    void closedStandardDescriptors() {
        const QString store =
            dbs_.CreateStore(QStringLiteral("fechados.fb"), {{"01", "0001", "0001", "2024-01-01"}});
        const ListarRun alone = Listar(config_.path(), store);
        QCOMPARE(alone.status, 0);
        QVERIFY(!alone.out.isEmpty());

        // No output to write to: the worker did start, and the rows that could not be written
        // are said, never passed off as listed.
        const ListarRun blind =
            ListarRedirected(config_.path(), store, QStringLiteral("0<&- 1>&-"));
        QCOMPARE(blind.status, 74);
        QVERIFY2(blind.err.startsWith("Não foi possível escrever a saída ("),
                 blind.err.constData());
        QVERIFY2(!blind.err.contains("Unable to Load"), blind.err.constData());

        const QTemporaryDir files;
        const QString output = files.filePath(QStringLiteral("saida.csv"));
        const ListarRun mute =
            ListarRedirected(config_.path(), store, QStringLiteral("0<&- 2>&- >\"$2\""), output);
        QCOMPARE(mute.status, 0);
        QFile written(output);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), alone.out);
    }
};

QTEST_MAIN(TestWorker)
#include "test_worker.moc"
