// A local store file goes through this machine's Firebird server when one answers, so the
// server is never locked out of it: the server opens the file while the window keeps its
// connection. The embedded engine serves when no server answers or the server cannot open the
// file, and then holds it as before. A server that refuses the login is reported with where the
// password lives; the password appears in nothing shown or written. With the server on the
// client's own port, each file takes the route meant for it: the server's when it can open the
// file, the embedded engine's when it cannot.

#include "BothPrograms.h"
#include "ChildProcesses.h"
#include "Listing.h"
#include "OtherEngine.h"
#include "PrivateServer.h"
#include "ResultRows.h"
#include "StoreDatabase.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
const QString kLoginHint =
    QString::fromUtf8("O servidor Firebird desta máquina recusou o usuário SYSDBA com a "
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
    QString closed_;     // root's alone, in the folder the server's user may use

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

    // How many attachments the server has to the file besides the one asking.
    int RemoteAttachments(const QString& path) const {
        QProcess isql;
        isql.setProcessEnvironment(ServerClient());
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), server_->RemotePath(path)});
        if (!isql.waitForStarted())
            throw FixtureError{QStringLiteral("isql-fb did not start")};
        isql.write("SET LIST ON;\nSELECT COUNT(*) AS OTHERS FROM MON$ATTACHMENTS "
                   "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                   "AND MON$REMOTE_PROTOCOL = 'TCPv4';\n");
        isql.closeWriteChannel();
        if (!isql.waitForFinished(60000))
            throw FixtureError{QStringLiteral("isql-fb did not finish")};
        const QByteArray output = isql.readAll().simplified();
        const qsizetype at = output.indexOf("OTHERS ");
        if (at < 0)
            throw FixtureError{QString::fromLocal8Bit(output)};
        return output.mid(at + 7).split(' ').value(0).toInt();
    }

    // The driver's worker process of this program (the window's).
    static pid_t Worker() {
        for (const pid_t child : ChildProcesses(getpid()))
            if (QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child)))
                    .fileName() == QStringLiteral("tarvelo-fbworker"))
                return child;
        return 0;
    }

    // The process has the file open: an engine of its own reads it. A client of a server does
    // not.
    static bool HasOpen(pid_t pid, const QString& path) {
        const QString file = QFileInfo(path).canonicalFilePath();
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString& fd :
             descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(descriptors.filePath(fd)) == file)
                return true;
        return false;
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
            closed_ = shared_.filePath(QStringLiteral("da-raiz.fb"));
            QVERIFY(QFile::copy(made, closed_));
            QVERIFY(QFile::setPermissions(closed_, QFile::ReadOwner | QFile::WriteOwner));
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

    void theRouteFollowsWhoCanOpenTheFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("throughServer");
        QTest::newRow("a file of the server's user") << served_ << true;
        QTest::newRow("root's file in the server's user's folder") << closed_ << false;
        QTest::newRow("a folder the server's user cannot enter") << unreadable_ << false;
    }

    // The window's worker has the file open only when its own engine serves it, and the server
    // sees the window's attachment only when it does.
    void theRouteFollowsWhoCanOpenTheFile() {
        QFETCH(QString, path);
        QFETCH(bool, throughServer);
        {
            TfrmPrincipal frm;
            frm.show();
            QVERIFY(QTest::qWaitForWindowActive(&frm));
            const Shown shown = Show(frm, path);
            QCOMPARE(shown.boxes.size(), 0);
            QCOMPARE(Rows(*frm.cdsDados), SampleStoreRows());
            QVERIFY(frm.CnSorvala->Connected());
            const pid_t worker = Worker();
            QVERIFY(worker > 0);
            QCOMPARE(HasOpen(worker, path), !throughServer);
            if (throughServer) {
                try {
                    QCOMPARE(RemoteAttachments(path), 1);
                } catch (const FixtureError& e) {
                    QFAIL(qPrintable(e.message));
                }
            }
        }
        // The command's listing takes the same driver's route.
        const ListarRun run = Listar(config_.path(), path);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.out, Csv(SampleStoreRows()));
        QCOMPARE(run.status, 0);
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
