// A local store file goes through this machine's Firebird server when one answers, so the
// server is never locked out of it: the server opens the file while the window keeps its
// connection. The embedded engine serves when no server answers or the server cannot open the
// file, and then holds it as before. A server that refuses the login is reported with where the
// password lives; the password appears in nothing shown or written.

#include "BothPrograms.h"
#include "Listing.h"
#include "OtherEngine.h"
#include "PrivateServer.h"
#include "ResultRows.h"
#include "StoreDatabase.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

const QByteArray kPassword = "Servidor-Local-7731";
const QByteArray kWrongPassword = "Errada-Local-4410";
const QString kServerRefusal =
    QStringLiteral("Your user name and password are not defined. Ask your database "
                   "administrator to set up a Firebird login.");
const QString kLoginHint = QString::fromUtf8(
    "O servidor Firebird desta máquina atende este arquivo e recusou o usuário SYSDBA com a "
    "senha configurada.");
// The file the password was read from: the one XDG_CONFIG_HOME points at.
QString PasswordFrom(const QString& configHome) {
    return QString::fromUtf8("A senha vem da chave Password da seção [Login] de ") + configHome +
           QString::fromUtf8("/Tarvelo/Tarvelo.ini (veja SENHA em man tarvelo-listar).");
}
// The user a system's Firebird server runs as.
const char* const kServerUser = "firebird";

} // namespace

class TestServerFirst : public QObject {
    Q_OBJECT
    StoreDatabases dbs_;
    QTemporaryDir config_, shared_;
    std::unique_ptr<PrivateServer> server_;
    QString served_;     // in a folder the server's user may use
    QString unreadable_; // in a folder only root may enter

    void SetPassword(const QByteArray& password) {
        QDir(config_.path()).mkpath(QStringLiteral("Tarvelo"));
        QFile ini(config_.filePath(QStringLiteral("Tarvelo/Tarvelo.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Login]\nPassword=" + password + '\n');
    }

    // A client of the server, logged in as SYSDBA.
    QProcessEnvironment ServerClient() const {
        QProcessEnvironment env = DefaultEngine();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        env.insert(QStringLiteral("ISC_PASSWORD"), QString::fromLatin1(kPassword));
        return env;
    }

    // tarvelo-listar run from `folder`, so that a relative path is taken from there.
    static ListarRun ListarIn(const QString& configHome, const QString& folder,
                              const QString& database) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral(TARVELO_LISTAR),
                      {QStringLiteral("--formato"), QStringLiteral("csv"), database});
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    static void VerifyNoSecret(const QByteArray& output, const QList<ModalBoxes::Box>& boxes) {
        for (const QByteArray& secret : {kPassword, kWrongPassword}) {
            QVERIFY2(!output.contains(secret), output.constData());
            for (const ModalBoxes::Box& box : boxes)
                QVERIFY2(!box.text.contains(QString::fromLatin1(secret)), qPrintable(box.text));
        }
    }

private slots:
    void initTestCase() {
        if (geteuid() != 0)
            QSKIP("the server runs as user firebird, as a system's does: run this test as root");
        const passwd* user = getpwnam(kServerUser);
        QVERIFY2(user, "no user firebird (firebird3.0-server-core makes it)");
        try {
            // The server's user may enter the shared folder and write the file there.
            QVERIFY(chown(QFile::encodeName(shared_.path()).constData(), user->pw_uid,
                          user->pw_gid) == 0);
            const QString made = CreateSampleStore(dbs_, QStringLiteral("servida.fb"));
            served_ = shared_.filePath(QStringLiteral("loja.fb"));
            QVERIFY(QFile::copy(made, served_));
            QVERIFY(chown(QFile::encodeName(served_).constData(), user->pw_uid, user->pw_gid) == 0);
            unreadable_ = CreateSampleStore(dbs_, QStringLiteral("fechada.fb"));
            server_ = std::make_unique<PrivateServer>(kPassword, kServerUser);
            server_->Start();
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        // Tarvelo finds the server's port where the user's client configuration says.
        qputenv("FIREBIRD", QFile::encodeName(server_->Folder()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        SetPassword(kPassword);
    }

    void theServerOpensTheFileWhileTheWindowKeepsIt() {
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        const Shown shown = Show(frm, served_);
        QCOMPARE(shown.boxes.size(), 0);
        QCOMPARE(Rows(*frm.cdsDados), SampleStoreRows());
        QVERIFY(frm.CnSorvala->Connected());

        try {
            // The server opens the file, and sees the window's attachment among its own.
            QProcess isql;
            isql.setProcessEnvironment(ServerClient());
            isql.setProcessChannelMode(QProcess::MergedChannels);
            isql.start(QStringLiteral("isql-fb"),
                       {QStringLiteral("-q"), server_->RemotePath(served_)});
            QVERIFY(isql.waitForStarted());
            isql.write("SET LIST ON;\nSELECT COUNT(*) AS OTHERS FROM MON$ATTACHMENTS "
                       "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                       "AND MON$REMOTE_PROTOCOL = 'TCPv4';\n");
            isql.closeWriteChannel();
            QVERIFY(isql.waitForFinished(60000));
            const QByteArray output = isql.readAll();
            QVERIFY2(output.simplified().contains("OTHERS 1"), output.constData());

            // Firebird's own embedded engine is refused: the file is the server's.
            const IsqlRun embedded = CountOnce(served_, DefaultEngine());
            QVERIFY2(!embedded.read && embedded.output.contains(kOtherEngine),
                     embedded.output.constData());
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }

        // A second listing, by a relative path, goes through the server too.
        const ListarRun run = ListarIn(config_.path(), shared_.path(), QStringLiteral("loja.fb"));
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.out, Csv(SampleStoreRows()));
        QCOMPARE(run.status, 0);
        VerifyNoSecret(run.out + run.err + shown.output, shown.boxes);
    }

    void aFileTheServerCannotReadIsListedEmbedded() {
        try {
            const IsqlRun server = CountOnce(server_->RemotePath(unreadable_), ServerClient());
            QVERIFY2(!server.read && server.output.contains("I/O error during \"open\""),
                     server.output.constData());
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        const Shown shown = Show(frm, unreadable_);
        QCOMPARE(shown.boxes.size(), 0);
        QCOMPARE(Rows(*frm.cdsDados), SampleStoreRows());
        QVERIFY(frm.CnSorvala->Connected());
        const ListarRun run = Listar(config_.path(), served_);
        QCOMPARE(run.out, Csv(SampleStoreRows()));
        QCOMPARE(run.status, 0);
    }

    void aRefusedLoginSaysWhereThePasswordLives() {
        SetPassword(kWrongPassword);
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        const Shown shown = Show(frm, served_);
        QCOMPARE(shown.boxes.size(), 1);
        QCOMPARE(shown.boxes[0].text, listing::ConnectFailureText + u'\r' + kLoginHint + u'\n' +
                                          PasswordFrom(config_.path()) + u'\n' + kServerRefusal);
        QVERIFY(!frm.CnSorvala->Connected());

        const ListarRun run = Listar(config_.path(), served_);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, (listing::ConnectFailureText + u'\n' + kLoginHint + u'\n' +
                           PasswordFrom(config_.path()) + u'\n' + kServerRefusal + u'\n')
                              .toUtf8());
        QCOMPARE(run.status, 2);
        VerifyNoSecret(run.out + run.err + shown.output, shown.boxes);
        SetPassword(kPassword);
    }

    void withTheServerDownTheEmbeddedEngineListsAndHolds() {
        server_->Stop();
        {
            TfrmPrincipal frm;
            frm.show();
            QVERIFY(QTest::qWaitForWindowActive(&frm));
            const Shown shown = Show(frm, served_);
            QCOMPARE(shown.boxes.size(), 0);
            QCOMPARE(Rows(*frm.cdsDados), SampleStoreRows());
            QVERIFY(frm.CnSorvala->Connected());

            // A server that comes up now finds the file held, as before.
            try {
                server_->Start();
                const IsqlRun server = CountOnce(server_->RemotePath(served_), ServerClient());
                QVERIFY2(!server.read && server.output.contains(kOtherEngine),
                         server.output.constData());
            } catch (const FixtureError& e) {
                QFAIL(qPrintable(e.message));
            }
        }
        // Once the window is gone, the server has it.
        const IsqlRun server = CountOnce(server_->RemotePath(served_), ServerClient());
        QVERIFY2(server.read, server.output.constData());
    }
};

QTEST_MAIN(TestServerFirst)
#include "test_server_first.moc"
