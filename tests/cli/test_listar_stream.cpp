// One database's records reach standard output while it is still being listed; the frame stays
// whole when the listing fails after some of them went out.

#include "ChildProcesses.h"
#include "InProcessListar.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Rows enough for several pieces of output: each piece is written as soon as it is made.
constexpr int kGroups = 9000;

// The listing's CSV for those groups, in the statement's order: branch, then machine as text.
QByteArray ExpectedCsv(int groups) {
    struct Row {
        QByteArray codEmpresa, maquina, pdv;
    };
    QList<Row> rows;
    for (int i = 0; i < groups; ++i)
        rows.append({QByteArray::number(i % 50).rightJustified(2, '0'), QByteArray::number(i),
                     QByteArray::number(i % 997).rightJustified(4, '0')});
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.codEmpresa, a.maquina) < std::tie(b.codEmpresa, b.maquina);
    });
    QByteArray csv = "CodEmpresa,Maquina,PDV,Data\r\n";
    for (const Row& row : rows)
        csv += row.codEmpresa + ',' + row.maquina + ',' + row.pdv + ",2024-01-01\r\n";
    return csv;
}

// tarvelo-listar started with its standard output on `out` and its standard error on `err`.
pid_t Start(const QStringList& args, int out, int err) {
    QList<QByteArray> bytes{QByteArray(TARVELO_LISTAR)};
    for (const QString& arg : args)
        bytes << QFile::encodeName(arg);
    std::vector<char*> argv;
    for (QByteArray& arg : bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

bool IsWorker(pid_t pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid))
               .symLinkTarget()
               .endsWith(QStringLiteral("/tarvelo-fbworker")) &&
           Alive(pid);
}

// In write(2) on its standard output: with nobody reading the pipe, it stays there.
bool WritingOutput(pid_t pid) {
    QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
    return syscall.open(QIODevice::ReadOnly) &&
           syscall.readAll().startsWith(QByteArray::number(SYS_write) + " 0x1 ");
}

// The bytes waiting in a pipe.
int Waiting(int readEnd) {
    int count = 0;
    return ioctl(readEnd, FIONREAD, &count) == 0 ? count : -1;
}

QByteArray ReadToEnd(int readEnd) {
    QByteArray all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(readEnd, buffer, sizeof buffer);
        if (n > 0)
            all.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            return all;
    }
}

} // namespace

class TestListarStream : public QObject {
    Q_OBJECT
    TemporaryLogin login_{QStringLiteral("segredo")};
    StoreDatabases dbs_;
    QString many_, failsLast_;
    QByteArray expected_;

private slots:
    void initTestCase() {
        try {
            many_ = dbs_.CreateStore("muitos.fb", {},
                                     "CodEmpresa CHAR(2), PDV CHAR(4), Maquina VARCHAR(8), "
                                     "Dt_movimento DATE");
            dbs_.Query(many_, StoreDatabases::GroupsScript(kGroups));
            // The same rows, the date kept as text, and after them, last in the listing's
            // order, one whose date is no date: the listing fails there.
            failsLast_ = dbs_.CreateStore("falha-no-fim.fb", {},
                                          "CodEmpresa CHAR(2), PDV CHAR(4), Maquina VARCHAR(8), "
                                          "Dt_movimento VARCHAR(30)");
            dbs_.Query(failsLast_, StoreDatabases::GroupsScript(kGroups) +
                                       "INSERT INTO Encerra VALUES ('99', '0001', '0001', "
                                       "'amanha'); COMMIT;");
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        expected_ = ExpectedCsv(kGroups);
        const Run run = Listar({"-f", "csv", many_});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, expected_);
    }

    void firstRowsBeforeTheEnd_data() {
        QTest::addColumn<QStringList>("databases");
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<QByteArray>("listed");
        QTest::newRow("one database") << QStringList{many_} << true << expected_;
        // Named twice, listed once and written twice, after the listing: in the order given,
        // each database's records wait for it to end.
        QByteArray twice = "banco,CodEmpresa,Maquina,PDV,Data\r\n";
        for (int copy = 0; copy < 2; ++copy)
            for (const QByteArray& line : expected_.split('\n').mid(1))
                if (!line.isEmpty())
                    twice += QFile::encodeName(many_) + ',' + line + '\n';
        QTest::newRow("the same database twice") << QStringList{many_, many_} << false << twice;
    }

    // The program writes into a small pipe nobody reads, and stays blocked there.
    // With one database the listing is then still going on: the database worker, which lives
    // as long as the connection, is there. Then everything is read.
    void firstRowsBeforeTheEnd() {
        QFETCH(QStringList, databases);
        QFETCH(bool, streamed);
        QFETCH(QByteArray, listed);
        int pipeEnds[2];
        QCOMPARE(pipe2(pipeEnds, O_CLOEXEC), 0);
        const int readEnd = pipeEnds[0];
        fcntl(readEnd, F_SETPIPE_SZ, 4096);
        const int capacity = fcntl(readEnd, F_GETPIPE_SZ);
        QVERIFY(capacity > 0 && capacity < 65536);
        QFile errors(dbs_.PathOf("erros.txt"));
        QVERIFY(errors.open(QIODevice::ReadWrite | QIODevice::Truncate));
        const pid_t pid = Start(QStringList{"-f", "csv"} + databases, pipeEnds[1], errors.handle());
        close(pipeEnds[1]);
        QVERIFY(pid > 0);
        bool ended = false;
        const bool blocked = QTest::qWaitFor(
            [&] {
                ended = waitpid(pid, nullptr, WNOHANG) == pid;
                return ended || (Waiting(readEnd) > 0 && WritingOutput(pid));
            },
            300000);
        const QList<pid_t> children = ChildProcesses(pid);
        const bool workerThere = std::any_of(children.cbegin(), children.cend(), IsWorker);
        const QByteArray out = ReadToEnd(readEnd);
        close(readEnd);
        int status = -1;
        if (!ended)
            QCOMPARE(waitpid(pid, &status, 0), pid);
        QVERIFY2(blocked && !ended, "the program ended before filling the pipe");
        QCOMPARE(workerThere, streamed);
        QCOMPARE(out, listed);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(errors.readAll(), QByteArray());
    }

    void frameAfterAFailure_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("closing");
        QTest::addColumn<QByteArray>("recordEnd");
        QTest::newRow("tabela") << "tabela" << QByteArray() << QByteArray("\n");
        QTest::newRow("csv") << "csv" << QByteArray() << QByteArray("\r\n");
        QTest::newRow("json") << "json" << QByteArray("\n]\n") << QByteArray("}");
    }

    // The listing fails on its last row, after pieces of its records went out: what went out is
    // whole records, a beginning of the full listing, and the frame is closed.
    void frameAfterAFailure() {
        QFETCH(QString, format);
        QFETCH(QByteArray, closing);
        QFETCH(QByteArray, recordEnd);
        const Run full = Listar({"-f", format, many_});
        QCOMPARE(full.status, 0);
        const Run run = Listar({"-f", format, failsLast_});
        QCOMPARE(run.err, QByteArray("'amanha' is not a valid date and time.\n"));
        QCOMPARE(run.status, 3);
        QVERIFY(run.out.endsWith(closing));
        const QByteArray records = run.out.chopped(closing.size());
        QVERIFY(records.endsWith(recordEnd));
        QVERIFY2(full.out.startsWith(records), records.right(200).constData());
        // Some records, not all of them.
        const QByteArray fullRecords = full.out.chopped(closing.size());
        QVERIFY(records.size() > fullRecords.indexOf(recordEnd) + recordEnd.size());
        QVERIFY(records.size() < fullRecords.size());
        if (format == u"json") {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            QVERIFY(document.isArray() && !document.array().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestListarStream)
#include "test_listar_stream.moc"
