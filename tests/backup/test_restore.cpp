// The restore of a gbak backup (made here by gbak -b from a real store database) as the window
// and tarvelo-listar use it: told its stage, also while gbak is quiet; stopped by whoever
// watches it, at any stage, leaving no folder and no gbak; failures as exceptions with their
// text; the copy's folder alive exactly as long as its owner, and stale ones of dead runs
// removed.

#include "BackupFailure.h"
#include "ChildProcesses.h"
#include "RestoredBackup.h"
#include "StoreDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kPrefix = "tvbak-teste";

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

// This process's running gbak, or 0.
pid_t RunningGbak() {
    for (const pid_t child : ChildProcesses(getpid())) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(child));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "gbak" && Alive(child))
            return child;
    }
    return 0;
}

} // namespace

class TestRestore : public QObject {
    Q_OBJECT
    QTemporaryDir temporary_; // $TMPDIR of the restores
    StoreDatabases dbs_;
    QString store_, backup_;

private slots:
    void initTestCase() {
        try {
            store_ = dbs_.CreateStore("store.fb", {{"01", "0001", "0001", "2024-01-05"},
                                                   {"02", "0002", "0003", "2024-02-05"}});
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        backup_ = dbs_.PathOf("store.fbk");
        QProcess gbak;
        gbak.setProcessChannelMode(QProcess::MergedChannels);
        gbak.start(QStringLiteral("gbak"), {QStringLiteral("-b"), store_, backup_});
        QVERIFY(gbak.waitForFinished(300000));
        QVERIFY2(gbak.exitCode() == 0, gbak.readAll().constData());
        qputenv("TMPDIR", QFile::encodeName(temporary_.path()));
    }

    void cleanup() {
        QCOMPARE(Entries(temporary_.path()), QStringList());
        QCOMPARE(RunningGbak(), 0);
    }

    // The stages in order, the table by the backup's name; while gbak is held still (from the
    // first call on), the watcher is still called, told nothing changed.
    void toldTheStageAlsoWhileGbakIsQuiet() {
        QStringList texts;
        QSet<QString> tables;
        int quietCalls = 0;
        pid_t held = 0;
        {
            const backup::RestoredBackup restored(backup_, kPrefix, [&](const backup::Stage& s) {
                if (s.changed)
                    texts.append(s.text);
                if (!s.table.isEmpty())
                    tables.insert(s.table);
                if (texts.size() == 1 && held == 0) {
                    held = RunningGbak();
                    if (held > 0)
                        kill(held, SIGSTOP);
                } else if (held > 0 && !s.changed && ++quietCalls == 3) {
                    kill(held, SIGCONT);
                }
                return true;
            });
            QVERIFY(QFile::exists(restored.DatabasePath()));
        }
        QVERIFY2(held > 0, "gbak never seen running");
        QCOMPARE(quietCalls >= 3, true);
        QCOMPARE(texts.value(0), QStringLiteral("início"));
        QVERIFY2(texts.contains(QStringLiteral("dados da tabela ENCERRA")),
                 qPrintable(texts.join(u'|')));
        QVERIFY(tables.contains(QStringLiteral("ENCERRA")));
    }

    void stoppedByTheWatcher_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("at once") << "início";
        QTest::newRow("restoring a table") << "dados da tabela ENCERRA";
        QTest::newRow("with gbak held still") << "held";
    }

    // False from the watcher: Cancelled, no folder, no gbak left (checked after every test).
    void stoppedByTheWatcher() {
        QFETCH(QString, when);
        QString folder;
        int calls = 0;
        pid_t held = 0;
        const auto watch = [&](const backup::Stage& s) {
            ++calls;
            const QStringList made = Entries(temporary_.path());
            if (made.size() == 1)
                folder = made.front();
            if (when == u"held") {
                if (held == 0 && (held = RunningGbak()) > 0)
                    kill(held, SIGSTOP);
                return held == 0;
            }
            return s.text != when;
        };
        try {
            const backup::RestoredBackup restored(backup_, kPrefix, watch);
            QFAIL("the restore went on");
        } catch (const backup::Cancelled& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("A restauração da cópia de segurança foi cancelada."));
        }
        QVERIFY(calls > 0);
        QCOMPARE(folder, QString::fromStdString(kPrefix) + QStringLiteral("-%1-").arg(getpid()) +
                             folder.right(6));
        if (held > 0)
            QVERIFY2(!Alive(held), "the held gbak was left");
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no backup")
            << QByteArray("texto\n") << "O arquivo não é uma cópia de segurança do Firebird.";
        QTest::newRow("cut in its description")
            << QByteArray("\x00\x02\x04\x0A\x00", 5)
            << "A cópia de segurança está incompleta: o arquivo termina antes do fim da sua "
               "descrição.";
        QTest::newRow("version 11")
            << QByteArray("\x00\x02\x04\x0B\x00\x00\x00\x00", 8)
            << "Esta é uma cópia de segurança do Firebird 4 ou 5 (versão 11), que o gbak desta "
               "máquina não restaura: ele restaura as versões 1 a 10, até o Firebird 3. Liste o "
               "banco pelo servidor da loja (servidor[/porta]:caminho, com a senha de "
               "Tarvelo.ini) em vez da cópia.";
    }

    // A standard exception carrying the reason, the same in what() and Reason().
    void failures() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString path = dbs_.PathOf("falha.fbk");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        try {
            const backup::RestoredBackup restored(path, kPrefix);
            QFAIL("restored");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), reason);
            QCOMPARE(dynamic_cast<const backup::Failure&>(e).Reason(), reason);
        }
    }

    // The folder is the owner's while it lives: 0700, the copy in it; gone with it.
    void theCopyLivesAsLongAsItsOwner() {
        std::optional<backup::RestoredBackup> restored;
        restored.emplace(backup_, kPrefix);
        const QString folder = restored->Folder();
        QCOMPARE(restored->DatabasePath(), folder + QStringLiteral("/copia.fdb"));
        QVERIFY(QFile::exists(restored->DatabasePath()));
        struct stat info {};
        QCOMPARE(stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0700u);
        QCOMPARE(Entries(temporary_.path()), QStringList{QFileInfo(folder).fileName()});
        restored.reset();
        QVERIFY(!QFileInfo::exists(folder));
    }

    // Copies of runs that are gone go; one of a live run, and names of other forms, stay.
    void staleCopiesOfDeadRunsGo() {
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList{});
        QVERIFY(gone.waitForStarted());
        const auto deadPid = static_cast<qint64>(gone.processId());
        QVERIFY(gone.waitForFinished());
        const QString prefix = QString::fromStdString(kPrefix);
        const QString dead = prefix + QStringLiteral("-%1-AbCdEf").arg(deadPid);
        const QStringList kept{prefix + QStringLiteral("-%1-AbCdEf").arg(getpid()),
                               prefix + QStringLiteral("-outro")};
        for (const QString& name : kept + QStringList{dead}) {
            QVERIFY(QDir(temporary_.path()).mkdir(name));
            QFile file(temporary_.filePath(name + QStringLiteral("/copia.fdb")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        backup::RemoveStaleCopies(kPrefix);
        QStringList sorted = kept;
        sorted.sort();
        QCOMPARE(Entries(temporary_.path()), sorted);
        for (const QString& name : kept)
            QVERIFY(QDir(temporary_.filePath(name)).removeRecursively());
    }
};

QTEST_GUILESS_MAIN(TestRestore)
#include "test_restore.moc"
