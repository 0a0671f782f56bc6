// tarvelo-listar given a Firebird backup (made here by gbak -b from real store databases): the
// same listing as the database's, the backup untouched, the temporary copy gone in every outcome
// (success, a failing listing, a refusal, SIGINT and SIGTERM during the restore), refusals of
// backups this Firebird cannot restore, and the restore's progress only on a terminal.

#include "BackupHeader.h"
#include "ChildProcesses.h"
#include "InProcessListar.h"
#include "Listing.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The gbak among the listing's children: beside it runs the database's worker, started ahead.
pid_t Restorer(pid_t listar) {
    for (const pid_t child : ChildProcesses(listar))
        if (QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child))).fileName() ==
            QStringLiteral("gbak"))
            return child;
    return 0;
}

using Receipts = QList<StoreDatabases::Receipt>;

// The file's bytes and modification time, to the nanosecond.
struct Snapshot {
    QByteArray bytes;
    qint64 seconds = 0, nanoseconds = 0;
    bool operator==(const Snapshot&) const = default;
};
Snapshot Take(const QString& path) {
    Snapshot snapshot;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        snapshot.bytes = file.readAll();
    struct stat status {};
    if (stat(QFile::encodeName(path).constData(), &status) == 0) {
        snapshot.seconds = status.st_mtim.tv_sec;
        snapshot.nanoseconds = status.st_mtim.tv_nsec;
    }
    return snapshot;
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

const QByteArray kConnectFailure = listing::ConnectFailureText.toUtf8() + '\n';

} // namespace

class TestBackup : public QObject {
    Q_OBJECT
    TemporaryLogin login_{QStringLiteral("pw-in-settings")};
    QTemporaryDir temporary_; // $TMPDIR of the command, in this process and its children
    StoreDatabases dbs_;
    QString store_, empty_, noTable_, big_, controls_;
    QString storeBackup_, emptyBackup_, noTableBackup_, bigBackup_, controlsBackup_;

    QProcessEnvironment Environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary_.path());
        return environment;
    }

    // Files made from the backup and the database: copies under each other's names, cut,
    // changed and damaged backups, files that are neither.
    void MakeDerivedFiles() {
        QFile backup(storeBackup_);
        QVERIFY(backup.open(QIODevice::ReadOnly));
        const QByteArray bytes = backup.readAll();
        QFile database(store_);
        QVERIFY(database.open(QIODevice::ReadOnly));
        QVERIFY(WriteFile(dbs_.PathOf("backup-named.fb"), bytes));
        QVERIFY(WriteFile(dbs_.PathOf("database-named.fbk"), database.readAll()));
        QVERIFY(WriteFile(dbs_.PathOf("zeros.fbk"), QByteArray(8192, '\0')));
        QVERIFY(WriteFile(dbs_.PathOf("text.fbk"),
                          QByteArray("CodEmpresa,Maquina,PDV,Data\r\n").repeated(300)));
        QVERIFY(WriteFile(dbs_.PathOf("nothing.fbk"), {}));
        QVERIFY(WriteFile(dbs_.PathOf("cut-early.fbk"), bytes.left(20)));
        QVERIFY(WriteFile(dbs_.PathOf("cut-version.fbk"), bytes.left(5)));
        QVERIFY(WriteFile(dbs_.PathOf("half.fbk"), bytes.left(bytes.size() / 2)));
        // The description record opens with the format version: attribute 2, four bytes, 10.
        QCOMPARE(bytes.left(4), QByteArray("\x00\x02\x04\x0A", 4));
        for (const int version : {11, 12}) {
            QByteArray changed = bytes;
            changed[3] = static_cast<char>(version);
            QVERIFY(WriteFile(dbs_.PathOf(QStringLiteral("version-%1.fbk").arg(version)), changed));
        }
        // The records after the description zeroed: gbak stops.
        QByteArray zeroed = bytes;
        for (qsizetype i = 0x50; i < 0x200 && i < zeroed.size(); ++i)
            zeroed[i] = '\0';
        QVERIFY(WriteFile(dbs_.PathOf("zeroed.fbk"), zeroed));
        // The description's block-size attribute (6) given a code gbak does not know: it
        // carries on.
        QByteArray damaged = bytes;
        QCOMPARE(int(damaged[19]), 6);
        damaged[19] = 20;
        QVERIFY(WriteFile(dbs_.PathOf("damaged.fbk"), damaged));
    }

private slots:
    void initTestCase() {
        try {
            store_ = dbs_.CreateStore(
                "store.fb",
                Receipts{{"01", "0001", "0001", "2024-01-05 10:00"},
                         {"01", "0001", "0001", "2024-03-01 23:59"},
                         {"01", "0002", "1234", "2024-02-10 08:00"},
                         {"02", "0001", "0001", ""},
                         {"03", "0002", "0002", "1800-01-01 10:00"},
                         {"01", "a,\"b", "0003", "2023-12-31"},
                         {"\xC7"
                          "1",
                          "0009", "0009", "2022-07-04"}},
                "CodEmpresa CHAR(2), PDV VARCHAR(6), Maquina VARCHAR(8), Dt_movimento DATE");
            empty_ = dbs_.CreateStore("empty.fb", {});
            noTable_ = dbs_.Create("notable.fb", {"CREATE TABLE Outra (Id INTEGER)"});
            // Big enough that the restore runs for a good while: long enough to be caught.
            big_ = dbs_.CreateStore("big.fb", {});
            dbs_.Query(big_, StoreDatabases::ReceiptsScript(300000));
            storeBackup_ = dbs_.Backup(store_, "store.fbk");
            emptyBackup_ = dbs_.Backup(empty_, "empty.fbk");
            noTableBackup_ = dbs_.Backup(noTable_, "notable.fbk");
            bigBackup_ = dbs_.Backup(big_, "big.fbk");
            // A table whose name, in the backup, holds ESC c (resets a terminal), BEL and CR:
            // SQL refuses such names, a damaged or forged backup need not.
            controls_ = dbs_.CreateStore("controls.fb", {{"01", "0001", "0001", "2024-01-05"}});
            dbs_.Query(controls_, "CREATE TABLE TQQQQB (Id INTEGER); COMMIT;"
                                  "INSERT INTO TQQQQB VALUES (1); COMMIT;");
            QFile plain(dbs_.Backup(controls_, "controls-plain.fbk"));
            QVERIFY(plain.open(QIODevice::ReadOnly));
            QByteArray bytes = plain.readAll();
            QVERIFY(bytes.count("TQQQQB") > 0);
            bytes.replace("TQQQQB", "T\x1B"
                                    "c\a\rB");
            controlsBackup_ = dbs_.PathOf("controls.fbk");
            QVERIFY(WriteFile(controlsBackup_, bytes));
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        MakeDerivedFiles();
        // After every QTemporaryDir is made, which follow $TMPDIR too.
        qputenv("TMPDIR", QFile::encodeName(temporary_.path()));
    }

    void cleanup() { QCOMPARE(Entries(temporary_.path()), QStringList()); }

    void sameListingAsTheDatabase_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        for (const QString format : {"tabela", "csv", "json"}) {
            QTest::addRow("%s", qPrintable(format))
                << store_ << storeBackup_ << QStringList{"-f", format} << int(listar::Listed);
            QTest::addRow("%s, nothing found", qPrintable(format))
                << empty_ << emptyBackup_ << QStringList{"-f", format} << int(listar::NothingFound);
        }
        QTest::addRow("listing fails: no table Encerra")
            << noTable_ << noTableBackup_ << QStringList{} << int(listar::ListingFailed);
    }

    // The same bytes on both streams and the same status as the database's own listing; the
    // backup unchanged, the temporary copy gone (checked after every test).
    void sameListingAsTheDatabase() {
        QFETCH(QString, database);
        QFETCH(QString, backup);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        const Snapshot before = Take(backup);
        const Run fromDatabase = Listar(options + QStringList{database});
        const Run fromBackup = Listar(options + QStringList{backup});
        QCOMPARE(fromDatabase.status, status);
        QCOMPARE(fromBackup.out, fromDatabase.out);
        QCOMPARE(fromBackup.err, fromDatabase.err);
        QCOMPARE(fromBackup.status, fromDatabase.status);
        QVERIFY(Take(backup) == before);
    }

    void recognisedByContent_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("version");
        using Kind = backup::Header::Kind;
        QTest::newRow("backup") << storeBackup_ << int(Kind::Backup) << 10;
        QTest::newRow("backup named .fb")
            << dbs_.PathOf("backup-named.fb") << int(Kind::Backup) << 10;
        QTest::newRow("database") << store_ << int(Kind::NotBackup) << 0;
        QTest::newRow("database named .fbk")
            << dbs_.PathOf("database-named.fbk") << int(Kind::NotBackup) << 0;
        QTest::newRow("zeros") << dbs_.PathOf("zeros.fbk") << int(Kind::NotBackup) << 0;
        QTest::newRow("text") << dbs_.PathOf("text.fbk") << int(Kind::NotBackup) << 0;
        QTest::newRow("empty file") << dbs_.PathOf("nothing.fbk") << int(Kind::NotBackup) << 0;
        QTest::newRow("folder") << dbs_.Folder() << int(Kind::NotBackup) << 0;
        QTest::newRow("missing") << dbs_.PathOf("missing.fbk") << int(Kind::NotBackup) << 0;
        QTest::newRow("version 11") << dbs_.PathOf("version-11.fbk") << int(Kind::Backup) << 11;
        QTest::newRow("cut in its description")
            << dbs_.PathOf("cut-early.fbk") << int(Kind::Truncated) << 10;
        QTest::newRow("cut in its version")
            << dbs_.PathOf("cut-version.fbk") << int(Kind::Truncated) << 0;
    }

    void recognisedByContent() {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(int, version);
        const backup::Header header = backup::ReadHeader(path);
        QCOMPARE(int(header.kind), kind);
        QCOMPARE(header.version, version);
    }

    // The name decides nothing: a backup named like a database is restored, a database named
    // like a backup is opened, the listing the same.
    void namesDecideNothing() {
        const Run expected = Listar({"-f", "csv", store_});
        QCOMPARE(expected.status, int(listar::Listed));
        for (const QString name : {"backup-named.fb", "database-named.fbk"}) {
            const Run run = Listar({"-f", "csv", dbs_.PathOf(name)});
            QCOMPARE(run.out, expected.out);
            QCOMPARE(run.status, int(listar::Listed));
        }
    }

    // Relative names that gbak would read as an option, as its standard input or, for the
    // engine, as server:path, are still this local file.
    void awkwardNames() {
        const Run expected = Listar({"-f", "csv", store_});
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dbs_.Folder()));
        for (const QString name : {"-rep.fbk", "stdin", "loja:1.fbk"}) {
            QFile::remove(name);
            QVERIFY(QFile::copy(storeBackup_, name));
            const Run run = Listar({"-f", "csv", "--", name});
            QCOMPARE(run.err, QByteArray());
            QCOMPARE(run.out, expected.out);
        }
        QVERIFY(QDir::setCurrent(before));
    }

    // $TMPDIR with ':' would have the engine create the copy on a server of that name.
    void temporaryFolderWithAColon() {
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("loja:1"));
        QVERIFY(QDir().mkdir(folder));
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(folder));
        const Run run = Listar({storeBackup_});
        qputenv("TMPDIR", saved);
        QCOMPARE(run.err, kConnectFailure + "A pasta temporária " + QFile::encodeName(folder) +
                              " (de TMPDIR) tem «:», que o Firebird lê como nome de servidor; "
                              "indique em TMPDIR uma pasta sem «:».\n");
        QCOMPARE(run.status, int(listar::NoConnection));
        QCOMPARE(Entries(folder), QStringList());
    }

    // A file that is neither keeps the engine's own message.
    void neitherBackupNorDatabase() {
        for (const QString name : {"zeros.fbk", "text.fbk"}) {
            const Run run = Listar({dbs_.PathOf(name)});
            QVERIFY2(run.err.startsWith(kConnectFailure + "file " +
                                        QFile::encodeName(dbs_.PathOf(name)) +
                                        " is not a valid database"),
                     run.err.constData());
            QCOMPARE(run.status, int(listar::NoConnection));
        }
    }

    void refused_data() {
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QByteArray>("reason");
        const QByteArray server = "Liste o banco pelo servidor da loja (servidor[/porta]:caminho, "
                                  "com a senha de Tarvelo.ini) em vez da cópia.\n";
        QTest::newRow("version 11: Firebird 4 or 5")
            << dbs_.PathOf("version-11.fbk")
            << "Esta é uma cópia de segurança do Firebird 4 ou 5 (versão 11), que o gbak desta "
               "máquina não restaura: ele restaura as versões 1 a 10, até o Firebird 3. " +
                   server;
        QTest::newRow("version 12")
            << dbs_.PathOf("version-12.fbk")
            << "Esta é uma cópia de segurança de um Firebird posterior ao 5 (versão 12), que o "
               "gbak desta máquina não restaura: ele restaura as versões 1 a 10, até o "
               "Firebird 3. " +
                   server;
        QTest::newRow("cut in half")
            << dbs_.PathOf("half.fbk")
            << QByteArray("Não foi possível restaurar a cópia de segurança: ela pode estar "
                          "danificada ou incompleta. O gbak informou:\nBackup incomplete\n");
        QTest::newRow("cut in its description")
            << dbs_.PathOf("cut-early.fbk")
            << QByteArray("A cópia de segurança está incompleta: o arquivo termina antes do fim "
                          "da sua descrição.\n");
        QTest::newRow("zeroed records")
            << dbs_.PathOf("zeroed.fbk")
            << QByteArray("Não foi possível restaurar a cópia de segurança: ela pode estar "
                          "danificada ou incompleta. O gbak informou:\nExpected database "
                          "description record\n");
        QTest::newRow("damaged, gbak carrying on")
            << dbs_.PathOf("damaged.fbk")
            << QByteArray("A cópia de segurança está danificada: o gbak não reconheceu parte do "
                          "conteúdo, e a listagem não seria fiel. O gbak informou:\ndo not "
                          "recognize backup attribute 20 -- continuing\n");
    }

    // Status 2 (no connection) with the reason; nothing listed, nothing left behind, the
    // backup unchanged.
    void refused() {
        QFETCH(QString, backup);
        QFETCH(QByteArray, reason);
        const Snapshot before = Take(backup);
        const Run run = Listar({backup});
        QVERIFY2(run.err.startsWith(kConnectFailure + reason), run.err.constData());
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.status, int(listar::NoConnection));
        QVERIFY(Take(backup) == before);
    }

    // What the header check stands for: this gbak itself refuses version 11.
    void gbakRefusesVersion11() {
        QProcess gbak;
        gbak.setProcessChannelMode(QProcess::MergedChannels);
        gbak.start(QStringLiteral("gbak"),
                   {QStringLiteral("-c"), dbs_.PathOf("version-11.fbk"),
                    QDir(temporary_.path()).filePath(QStringLiteral("refused.fdb"))});
        QVERIFY(gbak.waitForFinished(60000));
        QCOMPARE(gbak.exitCode(), 1);
        QVERIFY2(gbak.readAll().contains("Expected backup version 1..10.  Found 11"),
                 "gbak's own refusal");
        QCOMPARE(Entries(temporary_.path()), QStringList());
    }

    void interrupted_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("130");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("143");
    }

    // During the restore (gbak running, the copy half written): gbak is stopped, the folder
    // removed, and a shell sees the usual status of a command ended by that signal.
    void interrupted() {
        QFETCH(int, signal);
        QFETCH(QByteArray, status);
        const Snapshot before = Take(bigBackup_);
        QProcess shell;
        shell.setProcessEnvironment(Environment());
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" >/dev/null; echo $?"),
                     QStringLiteral(TARVELO_LISTAR), bigBackup_});
        QVERIFY(shell.waitForStarted());

        pid_t listar = 0, gbak = 0;
        QString copy;
        const QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && gbak == 0) {
            if (shell.state() == QProcess::NotRunning)
                QFAIL("the listing ended before the restore could be caught");
            const QList<pid_t> children = ChildProcesses(static_cast<pid_t>(shell.processId()));
            listar = children.isEmpty() ? 0 : children.front();
            const QStringList folders = Entries(temporary_.path());
            if (listar > 0 && folders.size() == 1) {
                copy = QDir(temporary_.path()).filePath(folders.front() + "/copia.fdb");
                const pid_t restorer = Restorer(listar);
                if (QFile::exists(copy) && restorer > 0) {
                    gbak = restorer;
                    // Held still, so the restore is surely under way when the signal comes.
                    kill(gbak, SIGSTOP);
                }
            }
            QTest::qWait(1);
        }
        QVERIFY2(gbak > 0, "gbak never seen restoring");
        QVERIFY(QFile::exists(copy));
        struct stat folder {};
        QCOMPARE(stat(QFile::encodeName(QFileInfo(copy).path()).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 07777, 0700u);

        QCOMPARE(kill(listar, signal), 0);
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.readAllStandardOutput(), status + '\n');
        QVERIFY2(kill(gbak, 0) != 0 && errno == ESRCH, "gbak left running");
        QCOMPARE(Entries(temporary_.path()), QStringList());
        QVERIFY(Take(bigBackup_) == before);
    }

    // On a terminal, one line shows the stage, names from the backup as pictures of their
    // control characters, and is blanked before the listing; elsewhere standard error stays
    // empty.
    void progressOnlyOnATerminal() {
        const Run expected = Listar({"-f", "csv", controls_});
        QProcess plain;
        plain.setProcessEnvironment(Environment());
        plain.start(QStringLiteral(TARVELO_LISTAR), {"-f", "csv", controlsBackup_});
        QVERIFY(plain.waitForFinished(120000));
        QCOMPARE(plain.readAllStandardError(), QByteArray());
        QCOMPARE(plain.readAllStandardOutput(), expected.out);
        QCOMPARE(plain.exitCode(), 0);

        // script(1) gives the command a terminal and copies what it shows.
        const auto quoted = [](QString text) {
            return u'\'' + text.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
        };
        QProcess terminal;
        terminal.setProcessEnvironment(Environment());
        terminal.start(QStringLiteral("script"),
                       {QStringLiteral("-qec"),
                        quoted(QStringLiteral(TARVELO_LISTAR)) + QStringLiteral(" -f csv ") +
                            quoted(controlsBackup_),
                        QStringLiteral("/dev/null")});
        terminal.closeWriteChannel();
        QVERIFY(terminal.waitForFinished(120000));
        QCOMPARE(terminal.exitCode(), 0);
        const QByteArray shown = terminal.readAllStandardOutput();
        QVERIFY2(shown.contains("\rRestaurando a cópia de segurança: dados da tabela ENCERRA"),
                 shown.constData());
        QVERIFY2(shown.contains("dados da tabela T␛c␇␍B"), shown.constData());
        for (const char control : {'\x1B', '\a'})
            QVERIFY2(!shown.contains(control), "a control character reached the terminal");
        // The last line blanked, then the rows (the terminal turns LF into CR LF).
        const qsizetype rows = shown.indexOf("CodEmpresa,");
        QVERIFY(rows > 0);
        const QByteArray beforeRows = shown.left(rows);
        const qsizetype lastReturn = beforeRows.lastIndexOf('\r', rows - 2);
        QVERIFY(beforeRows.endsWith('\r'));
        QVERIFY(lastReturn >= 0);
        QCOMPARE(beforeRows.mid(lastReturn + 1, rows - lastReturn - 2).trimmed(), QByteArray());
        QVERIFY(rows - lastReturn > 10);
        QCOMPARE(shown.mid(rows).replace("\r\r\n", "\r\n"), expected.out);
    }

    // A backup may declare shadow files anywhere; the restore makes none.
    void aDeclaredShadowIsNotMade() {
        const QTemporaryDir elsewhere;
        const QString shadow = elsewhere.filePath(QStringLiteral("planted.shd"));
        QString shadowed, backup;
        try {
            shadowed = dbs_.CreateStore("shadowed.fb", {{"01", "0001", "0001", "2024-01-05"}});
            dbs_.Query(shadowed, "CREATE SHADOW 1 '" + QFile::encodeName(shadow) + "'; COMMIT;");
            QVERIFY2(QFile::exists(shadow), "the store's shadow was not made");
            backup = dbs_.Backup(shadowed, "shadowed.fbk");
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        QVERIFY(QFile::remove(shadow));
        const Run run = Listar({"-f", "csv", backup});
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.out, QByteArray("CodEmpresa,Maquina,PDV,Data\r\n01,0001,0001,2024-01-05\r\n"));
        QCOMPARE(run.status, int(listar::Listed));
        QCOMPARE(Entries(elsewhere.path()), QStringList());
    }

    // Told before anything is written: a backup far larger than the room left (a sparse file
    // with a backup's opening).
    void noRoomIsSaidFirst() {
        QFile real(storeBackup_);
        QVERIFY(real.open(QIODevice::ReadOnly));
        const QString huge = dbs_.PathOf("huge.fbk");
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(real.read(4096)) > 0);
        QVERIFY(file.resize(qint64{8} << 40));
        file.close();
        const Run run = Listar({huge});
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.startsWith(kConnectFailure +
                                    "Não há espaço para restaurar a cópia de "
                                    "segurança em " +
                                    QFile::encodeName(temporary_.path()) + ':'),
                 run.err.constData());
        QCOMPARE(run.status, int(listar::NoConnection));
        QFile::remove(huge);
    }

    // As many at once as are listed at once, each restored whole.
    void manyAtOnce() {
        QStringList backups;
        for (int i = 0; i < 8; ++i) {
            backups << dbs_.PathOf(QStringLiteral("copy-%1.fbk").arg(i));
            QVERIFY(QFile::copy(storeBackup_, backups.back()));
        }
        const Run one = Listar({"-f", "csv", storeBackup_});
        const Run run = Listar(QStringList{"-f", "csv", "--paralelo", "8"} + backups);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.status, int(listar::Listed));
        // Every store's rows, each under its own name.
        const QList<QByteArray> lines = one.out.split('\n');
        for (const QByteArray& row : lines.mid(1))
            if (!row.isEmpty())
                QCOMPARE(run.out.count(row), qsizetype(8));
        for (const QString& backup : backups)
            QFile::remove(backup);
    }

    // A run killed outright (SIGKILL) leaves its copy; the next run that restores removes it,
    // and only it.
    void aKilledRunsCopyGoesNextTime() {
        QProcess listar;
        listar.setProcessEnvironment(Environment());
        listar.start(QStringLiteral(TARVELO_LISTAR), {bigBackup_});
        QVERIFY(listar.waitForStarted());
        const auto pid = static_cast<pid_t>(listar.processId());
        pid_t gbak = 0;
        QString folder;
        const QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && gbak == 0) {
            if (listar.state() == QProcess::NotRunning)
                QFAIL("the listing ended before the restore could be caught");
            const QStringList folders = Entries(temporary_.path());
            const pid_t restorer = Restorer(pid);
            if (folders.size() == 1 && restorer > 0 &&
                QFile::exists(temporary_.filePath(folders.front() + "/copia.fdb"))) {
                folder = folders.front();
                gbak = restorer;
            }
            QTest::qWait(1);
        }
        QVERIFY2(gbak > 0, "gbak never seen restoring");
        QCOMPARE(folder, QStringLiteral("tarvelo-listar-%1-").arg(pid) + folder.right(6));
        kill(pid, SIGKILL);
        kill(gbak, SIGKILL);
        QVERIFY(listar.waitForFinished(60000));
        // One of a live process stays, and so does another user's (when the test may make one).
        const QString others = QStringLiteral("tarvelo-listar-%1-ZzZzZz").arg(pid);
        QStringList kept{QStringLiteral("tarvelo-listar-%1-AbCdEf").arg(getpid())};
        if (geteuid() == 0)
            kept << others;
        // In the folder listing's order, which the process numbers' digits decide.
        kept.sort(Qt::CaseInsensitive);
        for (const QString& name : kept)
            QVERIFY(QDir(temporary_.path()).mkdir(name));
        if (geteuid() == 0)
            QCOMPARE(
                chown(QFile::encodeName(temporary_.filePath(others)).constData(), 65534, 65534), 0);
        QStringList all = kept + QStringList{folder};
        all.sort(Qt::CaseInsensitive);
        QCOMPARE(Entries(temporary_.path()), all);

        const Run run = Listar({"-f", "csv", storeBackup_});
        QCOMPARE(run.status, int(listar::Listed));
        QCOMPARE(Entries(temporary_.path()), kept);
        for (const QString& name : kept)
            QVERIFY(QDir(temporary_.filePath(name)).removeRecursively());
    }

    void helpNamesBackups() {
        const QByteArray help = Listar({"--help"}).out;
        for (const char* words : {"cópia de segurança", "$TMPDIR", ".fbk"})
            QVERIFY2(help.contains(words), words);
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
