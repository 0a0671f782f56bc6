// The channel between the driver plugin and its worker cannot be abused: a worker that announces a
// huge message, cuts one short, sends a code that does not exist or fewer rows than it counts,
// falls silent mid-listing, cannot start or dies before opening anything ends the listing in
// bounded time with a message that says so, with nothing big allocated and no worker left. The
// plugin starts the worker from its own folder, so each case copies the real plugin beside a
// worker built for the test.

#include "ChildProcesses.h"
#include "EngineMessages.h"
#include "Login.h"
#include "SqlExpr.h"
#include "SysUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// Peak resident memory of this process, in KiB.
qint64 PeakResidentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Opens the connection and reads every row of a statement; the first failure's text.
QString ListingFailure(TSQLConnection& cn) {
    try {
        ConnectTo(cn, QStringLiteral("/nenhum/lugar/loja.fb"), QStringLiteral("pw"));
        TSQLQuery query;
        query.SQLConnection = &cn;
        query.SQL.SetText(QStringLiteral("SELECT PDV FROM ENCERRA"));
        query.Open();
        while (!query.Eof())
            query.Next();
        query.Close();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

class TestWorkerChannel : public QObject {
    Q_OBJECT

private slots:
    void aBrokenWorkerEndsTheListing_data() {
        QTest::addColumn<QString>("mode"); // empty: no worker program at all
        QTest::addColumn<QString>("message");
        const QString broke = engine_messages::kWorkerBrokeProtocol;
        QTest::newRow("huge length")
            << "huge"
            << broke + QStringLiteral("mensagem de 4294967280 bytes, acima do limite "
                                      "de 8388608");
        QTest::newRow("cut short, then silent")
            << "cut" << broke + QStringLiteral("mensagem interrompida no meio");
        QTest::newRow("unknown batch end")
            << "unknown-end" << broke + QStringLiteral("fim de lote desconhecido: 9");
        QTest::newRow("batch shorter than its rows")
            << "short-batch" << broke + QStringLiteral("lote mais curto que as suas linhas");
        QTest::newRow("silent mid-listing") << "silent" << engine_messages::kStuckReading;
        QTest::newRow("crash while loading")
            << "crash-at-load"
            << engine_messages::WorkerFailure(QStringLiteral("{worker}"),
                                              QStringLiteral("terminou sem responder (sinal 11, "
                                                             "SIGSEGV)"));
        QTest::newRow("no worker program")
            << ""
            << engine_messages::WorkerFailure(QStringLiteral("{worker}"),
                                              QStringLiteral("não foi encontrado"));
    }
    void aBrokenWorkerEndsTheListing() {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        const QTemporaryDir folder;
        QVERIFY(folder.isValid());
        message.replace(QStringLiteral("{worker}"),
                        folder.filePath(QStringLiteral("tarvelo-fbworker")));
        const QString plugin = folder.filePath(QStringLiteral("libdbexpint.so"));
        QVERIFY(QFile::copy(QStringLiteral(TARVELO_PLUGIN), plugin));
        if (!mode.isEmpty()) {
            const QString worker = folder.filePath(QStringLiteral("tarvelo-fbworker"));
            QVERIFY(QFile::copy(QStringLiteral(TARVELO_FAKE_WORKER), worker));
            QVERIFY(QFile::setPermissions(worker, QFile::ReadOwner | QFile::ExeOwner));
        }
        qputenv("TARVELO_FAKE_WORKER", mode.toUtf8());

        const qint64 peakBefore = PeakResidentKib();
        {
            TSQLConnection cn;
            LoadStoredSettings(cn);
            cn.LibraryName = plugin;
            QCOMPARE(ListingFailure(cn), message);
            // Closing says no more than the listing did.
            try {
                cn.SetConnected(false);
            } catch (const Exception& e) {
                QCOMPARE(e.Message(), message);
            }
        }
        // Nothing of the announced size was allocated, and the worker is gone.
        QVERIFY2(PeakResidentKib() - peakBefore < 64 * 1024,
                 qPrintable(QString::number(PeakResidentKib() - peakBefore)));
        QCOMPARE(ChildProcesses(getpid()), QList<pid_t>());
    }
};

QTEST_GUILESS_MAIN(TestWorkerChannel)
#include "test_worker_channel.moc"
