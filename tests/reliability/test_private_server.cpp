// The window and tarvelo-listar against a real Firebird server of the test's own, which checks
// the password: the right one lists, a wrong or empty one is refused with the server's reason,
// a server gone between two listings is reported and the program works again once it is back.
// The password appears in nothing either program shows or writes.

#include "BadInputs.h"
#include "BothPrograms.h"
#include "DBClient.h"
#include "Listing.h"
#include "ModalBoxes.h"
#include "OutputCapture.h"
#include "PrivateServer.h"
#include "SqlExpr.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

// Written by hand in Tarvelo.ini as it stands: blanks at both ends, a comma, a semicolon, a
// backslash sequence and a quote, all of which an INI reader could take for syntax.
const QByteArray kServerPassword = " Srv,Pass;7\\tQx\"!2 ";
const QByteArray kWrongPassword = "Errada-Ytr-5580";
const QString kRefused =
    QStringLiteral("Your user name and password are not defined. Ask your database "
                   "administrator to set up a Firebird login.");

bool ProcessExists(qint64 pid) {
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

class TestPrivateServer : public QObject {
    Q_OBJECT
    QTemporaryDir config_;
    StoreDatabases dbs_;
    std::unique_ptr<PrivateServer> server_;
    QString local_, remote_;
    QByteArray dumpBefore_;
    const QList<Row> rows_{{"01", "0007", "0002", QDate(2024, 4, 1)},
                           {"01", "0007", "0001", QDate(2024, 4, 2)}};

    // Tarvelo.ini as a user edits it: the line holds the password exactly.
    void SetPassword(const QByteArray& password) {
        QDir(config_.path()).mkpath("Tarvelo");
        QFile ini(config_.filePath("Tarvelo/Tarvelo.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[General]\nTheme=x\n\n[Login]\n");
        if (!password.isNull())
            ini.write("Password=" + password + "\r\n");
        ini.write("[Other]\nPassword=not this one\n");
    }

    // Neither password in anything shown or written.
    static void VerifyNoSecret(const QList<ModalBoxes::Box>& boxes, const QByteArray& output) {
        for (const QByteArray& secret : {kServerPassword, kWrongPassword}) {
            for (const ModalBoxes::Box& box : boxes)
                QVERIFY2(!box.text.contains(QString::fromUtf8(secret)), qPrintable(box.text));
            QVERIFY2(!output.contains(secret), output.constData());
        }
    }

    void VerifyRefused(TfrmPrincipal& frm, const Shown& shown, const QString& reason) {
        QCOMPARE(shown.boxes.size(), 1);
        QCOMPARE(shown.boxes[0].caption, QString::fromUtf8("Informação"));
        QCOMPARE(shown.boxes[0].text, listing::ConnectFailureText + u'\r' + reason);
        QCOMPARE(shown.boxes[0].icon, QMessageBox::Warning);
        QVERIFY(!frm.CnSorvala->Connected());
        QTRY_COMPARE(QApplication::focusWidget(), frm.EdBancoSorvala);
        VerifyNoSecret(shown.boxes, shown.output);
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        try {
            local_ = dbs_.CreateStore("servido.fb", {{"01", "0001", "0007", "2024-04-02 17:00"},
                                                     {"01", "0002", "0007", "2024-04-01"},
                                                     {"01", "0001", "0007", "2024-03-30"}});
            dumpBefore_ = LogicalDump(local_);
            server_ = std::make_unique<PrivateServer>(kServerPassword);
            server_->Start();
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        remote_ = server_->RemotePath(local_);
    }

    void rightPasswordListsThroughTheServer() {
        SetPassword(kServerPassword);
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        const Shown shown = Show(frm, remote_);
        QCOMPARE(shown.boxes.size(), 0);
        QCOMPARE(Rows(*frm.cdsDados), rows_);
        QVERIFY(frm.CnSorvala->Connected());
        VerifyNoSecret(shown.boxes, shown.output);

        const ListarRun run = Listar(config_.path(), remote_);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.out, QByteArray("CodEmpresa,Maquina,PDV,Data\r\n"
                                     "01,0007,0002,2024-04-01\r\n01,0007,0001,2024-04-02\r\n"));
        QCOMPARE(run.status, 0);
        VerifyNoSecret({}, run.out + run.err);
    }

    void wrongOrEmptyPasswordIsRefused_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("paramLines");
        QTest::newRow("wrong") << kWrongPassword << 14;
        QTest::newRow("empty") << QByteArray("") << 13;
        QTest::newRow("missing") << QByteArray() << 13;
    }
    void wrongOrEmptyPasswordIsRefused() {
        QFETCH(QByteArray, password);
        QFETCH(int, paramLines);
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        SetPassword(kServerPassword);
        QCOMPARE(Show(frm, remote_).boxes.size(), 0);

        SetPassword(password);
        // Where the password came from, the file XDG_CONFIG_HOME points at, or that none has it.
        const QString file = config_.filePath("Tarvelo/Tarvelo.ini");
        const QString hint =
            (password.isNull()
                 ? QString::fromUtf8("Nenhum Tarvelo.ini tem a chave Password da seção [Login] "
                                     "(nem ") +
                       file + " nem /etc/xdg/Tarvelo/Tarvelo.ini), e a senha foi vazia"
                 : QString::fromUtf8("A senha vem da chave Password da seção [Login] de ") + file) +
            " (veja SENHA em man tarvelo-listar).";
        const Shown shown = Show(frm, remote_);
        VerifyRefused(frm, shown, hint + u'\n' + kRefused);
        QCOMPARE(Rows(*frm.cdsDados), rows_); // the earlier rows stay
        QCOMPARE(frm.CnSorvala->Params.Count(), paramLines);
        QCOMPARE(frm.CnSorvala->Params.IndexOfName("Password") >= 0, paramLines == 14);

        const ListarRun run = Listar(config_.path(), remote_);
        QCOMPARE(run.err,
                 (listing::ConnectFailureText + u'\n' + hint + u'\n' + kRefused + u'\n').toUtf8());
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.status, 2);
        VerifyNoSecret({}, run.out + run.err);

        // The right password works again in the same window.
        SetPassword(kServerPassword);
        QCOMPARE(Show(frm, remote_).boxes.size(), 0);
        QCOMPARE(Rows(*frm.cdsDados), rows_);
    }

    void serverGoneBetweenTwoListings() {
        SetPassword(kServerPassword);
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        QCOMPARE(Show(frm, remote_).boxes.size(), 0);
        QVERIFY(frm.CnSorvala->Connected());

        server_->Stop();
        const Shown shown = Show(frm, remote_);
        VerifyRefused(frm, shown,
                      QStringLiteral("Unable to complete network request to host \"localhost\".\n"
                                     "Failed to establish a connection."));
        QCOMPARE(Rows(*frm.cdsDados), rows_);
        QVERIFY(QApplication::overrideCursor() == nullptr);

        const ListarRun run = Listar(config_.path(), remote_);
        QCOMPARE(run.status, 2);
        QVERIFY(run.err.startsWith(listing::ConnectFailureText.toUtf8() + '\n'));

        try {
            server_->Start();
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        QCOMPARE(Show(frm, remote_).boxes.size(), 0);
        QCOMPARE(Rows(*frm.cdsDados), rows_);
        QVERIFY(frm.CnSorvala->Connected());
    }

    // The fixture stops its server when the test using it leaves early, as a failing one does.
    void serverStopsWhenATestLeavesEarly() {
        qint64 pid = 0;
        quint16 port = 0;
        const auto failingTest = [&] {
            PrivateServer server("x");
            server.Start();
            pid = server.Pid();
            port = server.Port();
            QVERIFY(PrivateServer::Listening(port));
            throw FixtureError{QStringLiteral("a failure")};
        };
        QVERIFY_THROWS_EXCEPTION(FixtureError, failingTest());
        QVERIFY(pid > 0);
        QVERIFY(!ProcessExists(pid));
        QVERIFY(!PrivateServer::Listening(port));
    }

    void cleanupTestCase() {
        if (!server_)
            return;
        const quint16 port = server_->Port();
        server_.reset();
        QVERIFY(!PrivateServer::Listening(port));
        // Nothing the server served was changed.
        QCOMPARE(LogicalDump(local_), dumpBefore_);
    }
};

QTEST_MAIN(TestPrivateServer)
#include "test_private_server.moc"
