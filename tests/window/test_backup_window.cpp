// The window given a gbak backup (made here by gbak -b from real store databases): named on the
// command line or typed into the chooser whatever its name, restored once under a box that names
// the table and can be cancelled, listed from the copy, the copy gone when another store is
// chosen, when the window goes, and, after the real program is killed mid-restore, at the next
// start.

#include "ChildProcesses.h"
#include "FileChooser.h"
#include "Forms.h"
#include "ModalBoxes.h"
#include "Program.h"
#include "ResultRows.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

using Receipts = QList<StoreDatabases::Receipt>;

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

// The branch, machine and PDV number of each row the grid shows.
QList<QStringList> Shown(const TfrmPrincipal& frm) {
    return ShownRows(*frm.dsDados, 3);
}

// The gbak among `parent`'s children, or 0.
pid_t GbakOf(pid_t parent) {
    for (const pid_t child : ChildProcesses(parent)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(child));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "gbak" && Alive(child))
            return child;
    }
    return 0;
}

// Watches for the restore box on every pass of the event loop: records its caption, buttons and
// each text it showed; with `cancel`, holds gbak still and presses "Cancelar" at once.
class RestoreBoxes : public QObject {
public:
    explicit RestoreBoxes(bool cancel = false) : cancel_(cancel) {
        connect(&timer_, &QTimer::timeout, this, &RestoreBoxes::Poll);
        timer_.start(0);
    }
    int Count() const { return count_; }
    const QStringList& Texts() const { return texts_; }
    const QString& Caption() const { return caption_; }
    const QStringList& Buttons() const { return buttons_; }
    pid_t Held() const { return held_; }

private:
    void Poll() {
        auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (!box->property("seen").toBool()) {
            box->setProperty("seen", true);
            ++count_;
            caption_ = box->windowTitle();
            buttons_.clear();
            for (const QPushButton* button : box->findChildren<QPushButton*>())
                buttons_.append(button->text());
        }
        for (const QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty() && texts_.value(texts_.size() - 1) != label->text())
                texts_.append(label->text());
        if (cancel_ && held_ == 0 && (held_ = GbakOf(getpid())) > 0) {
            kill(held_, SIGSTOP);
            for (QPushButton* button : box->findChildren<QPushButton*>())
                if (button->text() == u"Cancelar")
                    QTimer::singleShot(0, button, &QPushButton::click);
        }
    }

    QTimer timer_;
    bool cancel_;
    int count_ = 0;
    pid_t held_ = 0;
    QString caption_;
    QStringList buttons_;
    QStringList texts_;
};

} // namespace

class TestBackupWindow : public QObject {
    Q_OBJECT
    TemporaryLogin login_{QStringLiteral("pw")};
    QTemporaryDir temporary_; // $TMPDIR of the window and of the programs it runs
    QTemporaryDir runtime_;   // XDG_RUNTIME_DIR of the programs it runs
    StoreDatabases dbs_;
    QString store_, other_, backup_, bigBackup_;
    const QList<QStringList> storeRows_{
        {"01", "0001", "0001"}, {"01", "0002", "0002"}, {"02", "0001", "0003"}};

    QString Prefix() const {
        return QString::fromLatin1(TfrmPrincipal::CopyPrefix) +
               QStringLiteral("-%1-").arg(getpid());
    }

private slots:
    void initTestCase() {
        Application::Initialize();
        program::SetUp();
        try {
            store_ = dbs_.CreateStore("loja.fb", {{"01", "0001", "0001", "2024-01-05"},
                                                  {"01", "0002", "0002", "2024-02-05"},
                                                  {"02", "0003", "0001", "2024-03-05"}});
            other_ = dbs_.CreateStore("outra.fb", {{"07", "0009", "0009", "2024-04-05"}});
            backup_ = dbs_.Backup(store_, "loja.fbk");
            QVERIFY(QFile::copy(backup_, dbs_.PathOf("copia-sem-extensao")));
            QVERIFY(QFile::copy(backup_, dbs_.PathOf("parece-banco.fb")));
            // Long enough to restore that the program is caught in the middle.
            const QString big = dbs_.CreateStore("grande.fb", {});
            dbs_.Query(big, StoreDatabases::ReceiptsScript(50000));
            bigBackup_ = dbs_.Backup(big, "grande.fbk");
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        QVERIFY(QDir::setCurrent(dbs_.Folder()));
        // After every QTemporaryDir is made, which follow $TMPDIR too.
        qputenv("TMPDIR", QFile::encodeName(temporary_.path()));
    }

    void cleanup() {
        QCOMPARE(Entries(temporary_.path()), QStringList());
        QCOMPARE(GbakOf(getpid()), 0);
    }

    void listsABackup_data() {
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("chooser");
        QTest::newRow("command line, relative") << "loja.fbk" << false;
        QTest::newRow("chooser, .fbk") << dbs_.PathOf("loja.fbk") << true;
        QTest::newRow("chooser, no extension") << dbs_.PathOf("copia-sem-extensao") << true;
        QTest::newRow("chooser, named like a database") << dbs_.PathOf("parece-banco.fb") << true;
    }

    // Restored once under the box, connected to the copy; "Mostrar Números" lists it without a
    // second restore; the copy goes when another store is chosen, and when the window goes.
    void listsABackup() {
        QFETCH(QString, named);
        QFETCH(bool, chooser);
        const QString path = QFileInfo(named).absoluteFilePath();
        ModalBoxes boxes;
        {
            TfrmPrincipal frm;
            frm.show();
            QVERIFY(QTest::qWaitForWindowActive(&frm));
            RestoreBoxes restores;
            if (chooser) {
                FileChooser typing(named);
                QTest::mouseClick(frm.btAbrirSorvala, Qt::LeftButton);
            } else {
                program::OpenAtStart(frm, named);
            }
            QTRY_VERIFY_WITH_TIMEOUT(frm.CnSorvala->Connected(), 120000);
            QCOMPARE(boxes.Seen().size(), 0);
            QCOMPARE(frm.EdBancoSorvala->text(), path);
            QCOMPARE(restores.Count(), 1);
            QCOMPARE(restores.Caption(), Application::Title());
            QCOMPARE(restores.Buttons(), QStringList{"Cancelar"});
            QVERIFY2(restores.Texts().contains(
                         "Restaurando a cópia de segurança:\ndados da tabela ENCERRA"),
                     qPrintable(restores.Texts().join(u'|')));
            QVERIFY(!QApplication::activeModalWidget());
            const QStringList copies = Entries(temporary_.path());
            QCOMPARE(copies.size(), 1);
            QCOMPARE(copies.front(), Prefix() + copies.front().right(6));
            QCOMPARE(frm.CnSorvala->Params.Values("Database"),
                     temporary_.filePath(copies.front() + "/copia.fdb"));

            QTest::mouseClick(frm.btMostrar, Qt::LeftButton);
            QCOMPARE(boxes.Seen().size(), 0);
            QCOMPARE(Shown(frm), storeRows_);
            QCOMPARE(restores.Count(), 1);
            QCOMPARE(Entries(temporary_.path()), copies);

            // Another store chosen: the copy goes.
            frm.AbrirBanco(other_);
            QVERIFY(frm.CnSorvala->Connected());
            QCOMPARE(Entries(temporary_.path()), QStringList());
            QTest::mouseClick(frm.btMostrar, Qt::LeftButton);
            QCOMPARE(Shown(frm), QList<QStringList>({{"07", "0009", "0009"}}));

            // Restored again when chosen again, and gone with the window.
            frm.AbrirBanco(path);
            QVERIFY(frm.CnSorvala->Connected());
            QCOMPARE(restores.Count(), 2);
            QCOMPARE(Entries(temporary_.path()).size(), 1);
        }
        QCOMPARE(Entries(temporary_.path()), QStringList());
        QCOMPARE(boxes.Seen().size(), 0);
    }

    // "Cancelar" while gbak runs: no message, no copy, no gbak, no connection; the path stays.
    void cancelLeavesNothing() {
        ModalBoxes boxes;
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        RestoreBoxes restores(true);
        frm.AbrirBanco(backup_);
        QVERIFY2(restores.Held() > 0, "gbak never seen");
        QVERIFY(!Alive(restores.Held()));
        QCOMPARE(restores.Count(), 1);
        QVERIFY(!frm.CnSorvala->Connected());
        QCOMPARE(frm.EdBancoSorvala->text(), backup_);
        QCOMPARE(Entries(temporary_.path()), QStringList());
        QTest::qWait(0);
        QCOMPARE(boxes.Seen().size(), 0);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frm.EdBancoSorvala));
    }

    void refusedWithTheReason_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Firebird 4 or 5")
            << "versao-11.fbk"
            << "Esta é uma cópia de segurança do Firebird 4 ou 5 (versão 11), que o gbak desta "
               "máquina não restaura";
        QTest::newRow("damaged") << "zerada.fbk"
                                 << "Não foi possível restaurar a cópia de segurança: ela pode "
                                    "estar danificada ou incompleta. O gbak informou:\r";
    }

    // The window's box for a store it cannot connect to, with the reason; nothing left behind.
    void refusedWithTheReason() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QFile backup(backup_);
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QByteArray bytes = backup.readAll();
        // The format version opens the description record; the records after it, zeroed, stop
        // gbak.
        if (file.startsWith(u"versao"))
            bytes[3] = 11;
        else
            for (qsizetype i = 0x50; i < 0x200 && i < bytes.size(); ++i)
                bytes[i] = '\0';
        QFile changed(dbs_.PathOf(file));
        QVERIFY(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(changed.write(bytes), bytes.size());
        changed.close();

        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        ModalBoxes boxes;
        frm.AbrirBanco(changed.fileName());
        QCOMPARE(boxes.Seen().size(), 1);
        const ModalBoxes::Box& box = boxes.Seen()[0];
        QCOMPARE(box.caption, QString::fromUtf8("Informação"));
        QVERIFY2(box.text.startsWith(QString::fromUtf8("Impossível conectar ao banco de dados do "
                                                       "Sorvala pelo seguinte motivo: \r") +
                                     reason),
                 qPrintable(box.text));
        QVERIFY(!box.text.contains(u'\n'));
        QVERIFY(!frm.CnSorvala->Connected());
        QCOMPARE(Entries(temporary_.path()), QStringList());
    }

    // A box's text from the backup is plain text with its control characters as pictures.
    void namesFromTheBackupAreText() {
        QString backup;
        try {
            const QString odd = dbs_.CreateStore("odd.fb", {{"01", "0001", "0001", "2024-01-05"}});
            dbs_.Query(odd, "CREATE TABLE TQQQQQQQB (Id INTEGER); COMMIT;"
                            "INSERT INTO TQQQQQQQB VALUES (1); COMMIT;");
            QFile plain(dbs_.Backup(odd, "odd-plain.fbk"));
            QVERIFY(plain.open(QIODevice::ReadOnly));
            QByteArray bytes = plain.readAll();
            QVERIFY(bytes.count("TQQQQQQQB") > 0);
            bytes.replace("TQQQQQQQB", "<i>\x1B\a</i>");
            backup = dbs_.PathOf("odd.fbk");
            QFile file(backup);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        RestoreBoxes restores;
        ModalBoxes boxes;
        frm.AbrirBanco(backup);
        QCOMPARE(boxes.Seen().size(), 0);
        QVERIFY(frm.CnSorvala->Connected());
        QVERIFY2(restores.Texts().contains(QString::fromUtf8(
                     "Restaurando a cópia de segurança:\ndados da tabela <i>␛␇</i>")),
                 qPrintable(restores.Texts().join(u'|')));
        QCOMPARE(boxes.Seen().size(), 0);
    }

    // The real program killed outright while it restores leaves its copy; the next start
    // removes it, and only it.
    void aKilledWindowsCopyGoesAtTheNextStart() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary_.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(QStringLiteral(TARVELO_PROGRAM), {bigBackup_});
        QVERIFY(first.waitForStarted());
        const auto pid = static_cast<pid_t>(first.processId());
        pid_t gbak = 0;
        const QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && gbak == 0) {
            if (first.state() == QProcess::NotRunning)
                QFAIL("the window ended before its restore could be caught");
            if ((gbak = GbakOf(pid)) > 0)
                kill(gbak, SIGSTOP); // held still, so the restore is surely under way
            else
                QTest::qWait(1);
        }
        QVERIFY2(gbak > 0, "gbak never seen restoring");
        const QStringList left = Entries(temporary_.path());
        QVERIFY2(left.size() == 1, qPrintable(left.join(u'|')));
        QCOMPARE(left.front(), QString::fromLatin1(TfrmPrincipal::CopyPrefix) +
                                   QStringLiteral("-%1-").arg(pid) + left.front().right(6));
        kill(pid, SIGKILL);
        kill(gbak, SIGKILL);
        QVERIFY(first.waitForFinished(60000));
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(gbak), 60000);
        QCOMPARE(Entries(temporary_.path()), left);
        // One of a live process stays.
        const QString live = QString::fromLatin1(TfrmPrincipal::CopyPrefix) +
                             QStringLiteral("-%1-AbCdEf").arg(getpid());
        QVERIFY(QDir(temporary_.path()).mkdir(live));

        QProcess next;
        next.setProcessEnvironment(environment);
        next.start(QStringLiteral(TARVELO_PROGRAM), {store_});
        QVERIFY(next.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(Entries(temporary_.path()) == QStringList{live}, 120000);
        QCOMPARE(next.state(), QProcess::Running);
        next.terminate();
        QVERIFY(next.waitForFinished(60000));
        QVERIFY(QDir(temporary_.filePath(live)).removeRecursively());
    }
};

QTEST_MAIN(TestBackupWindow)
#include "test_backup_window.moc"
