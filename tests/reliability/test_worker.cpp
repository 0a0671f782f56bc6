// The Firebird engine runs in a worker process of the driver's: a worker never outlives the
// program that started it, even one killed while the worker waits on a server that stopped
// answering.

#include "PrivateServer.h"
#include "StoreDatabase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>

namespace {

// Running, neither gone nor a zombie waiting for whoever adopted it.
bool Alive(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state > 1 && state < text.size() && text[state] != 'Z' && text[state] != 'X';
}

// The children of a process, from the kernel's list of each of its threads.
QList<pid_t> Children(pid_t parent) {
    QList<pid_t> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(parent));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task) + QStringLiteral("/children"));
        if (list.open(QIODevice::ReadOnly))
            for (const QByteArray& pid : list.readAll().split(' '))
                if (pid.toInt() > 0)
                    children << pid.toInt();
    }
    return children;
}

// Sends a signal and sends the opposite one when it goes, so a frozen server is never left.
class Frozen {
public:
    explicit Frozen(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
    ~Frozen() { kill(pid_, SIGCONT); }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;

private:
    pid_t pid_;
};

} // namespace

class TestWorker : public QObject {
    Q_OBJECT
    StoreDatabases dbs_;
    QTemporaryDir config_;

private slots:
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
            while ((workers = Children(program)).isEmpty() && !deadline.hasExpired())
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

QTEST_GUILESS_MAIN(TestWorker)
#include "test_worker.moc"
