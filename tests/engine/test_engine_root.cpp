// The embedded engine's own Firebird root: what its firebird.conf says, and which folders are
// used for it (the user's own, closed to others) and which are refused.

#include "EngineRoot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so its absence shows up as a failed comparison in
// the caller.
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One object runs all the slots, so dir_ and the process environment carry over from one test to
// the next: each test sets or unsets FIREBIRD itself before relying on it.
class TestEngineRoot : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Makes a real file under the given name, however odd, and returns its absolute path. Since
    // the file exists, a row that expects no include is about the name and not about a missing
    // file.
    QString Client(const QString& name) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("RemoteServicePort = 3999\n") < 0)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // Each row gives a path for the user's configuration and whether the generated text may
    // include it. Only an absolute path to an existing regular file, with no character that
    // firebird.conf would read as syntax, is expected to pass.
    void configuration_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("included");
        QTest::newRow("plain") << Client(QStringLiteral("firebird.conf")) << true;
        QTest::newRow("blank inside") << Client(QStringLiteral("a b.conf")) << true;
        QTest::newRow("missing") << dir_.filePath(QStringLiteral("none.conf")) << false;
        // Written into an include line, this name would end the line after "a" and leave
        // "ServerMode = Classic" as a setting of its own.
        QTest::newRow("line break") << Client(QStringLiteral("a\nServerMode = Classic")) << false;
        QTest::newRow("comment mark") << Client(QStringLiteral("a#b.conf")) << false;
        QTest::newRow("quote") << Client(QStringLiteral("a\"b.conf")) << false;
        QTest::newRow("relative") << QStringLiteral("firebird.conf") << false;
        // The path is absolute and exists, so being a folder is all that rules it out.
        QTest::newRow("a folder") << dir_.path() << false;
    }
    void configuration() {
        QFETCH(QString, client);
        QFETCH(bool, included);
        const QByteArray path = QFile::encodeName(client);
        const QByteArray text =
            QByteArray::fromStdString(engine_root::ConfigurationText(path.toStdString()));
        // Comments and blank lines are dropped, so the explanatory text may change freely while
        // the settings must match exactly, order included.
        QList<QByteArray> settings;
        for (const QByteArray& line : text.split('\n'))
            if (!line.startsWith('#') && !line.isEmpty())
                settings << line;
        // The first value of a key wins: these before anything the user's file says.
        QList<QByteArray> expected{"ServerMode = Super", "ExternalFileAccess = None",
                                   "UdfAccess = None"};
        // The include comes last, so the user's file can still supply keys the three lines leave
        // open, such as RemoteServicePort.
        if (included)
            expected << "include " + path;
        QCOMPARE(settings, expected);
    }

    // Covers both sources in turn: the folder named by FIREBIRD when it is set, and the system's
    // path when it is not. The variable is left unset afterwards.
    void theClientConfigurationFollowsFirebird() {
        qputenv("FIREBIRD", "/opt/fb");
        QCOMPARE(engine_root::ClientConfiguration(), std::string("/opt/fb/firebird.conf"));
        qunsetenv("FIREBIRD");
        QCOMPARE(engine_root::ClientConfiguration(),
                 std::string("/etc/firebird/3.0/firebird.conf"));
    }

    void aFolderOfTheUsersOwnIsUsed() {
        // Nothing exists at base yet, so the first Prepare has to create it; an empty string is
        // its answer for success.
        const QString base = dir_.filePath(QStringLiteral("root"));
        const QString client = Client(QStringLiteral("client.conf"));
        QCOMPARE(engine_root::Prepare(QFile::encodeName(base).toStdString(),
                                      QFile::encodeName(client).toStdString()),
                 std::string());
        // Prepare hands its folders over through the environment, where the engine will look for
        // them, so the test reads them back from there.
        const QString root = QFile::decodeName(qgetenv("FIREBIRD"));
        const QString lock = QFile::decodeName(qgetenv("FIREBIRD_LOCK"));
        // The root only has to sit directly inside base, under whatever name Prepare chose, while
        // the lock folder's name is fixed.
        QCOMPARE(QFileInfo(root).path(), base);
        QCOMPARE(lock, base + QStringLiteral("/lock"));
        QCOMPARE(Read(root + QStringLiteral("/firebird.conf")),
                 QByteArray::fromStdString(
                     engine_root::ConfigurationText(QFile::encodeName(client).toStdString())));
        // The system's character sets, where the engine looks for them.
        QVERIFY(QFileInfo(root + QStringLiteral("/intl/fbintl.conf")).exists());
        for (const QString& folder : {base, root, lock}) {
            struct stat info {};
            // lstat does not follow links, so a link to a suitable folder would fail the S_ISDIR
            // check below.
            QCOMPARE(lstat(QFile::encodeName(folder).constData(), &info), 0);
            QVERIFY(S_ISDIR(info.st_mode));
            // The mask 07777 keeps the setuid, setgid and sticky bits along with the permissions,
            // so the mode must be exactly 0700 with none of them set.
            QCOMPARE(info.st_mode & 07777, mode_t{0700});
            QCOMPARE(info.st_uid, geteuid());
        }
        // Made again over what is there.
        QCOMPARE(engine_root::Prepare(QFile::encodeName(base).toStdString(),
                                      QFile::encodeName(client).toStdString()),
                 std::string());
    }

    // A kind is either a word naming a special case or an octal mode for the folder, which the
    // test parses as a number.
    void aFolderOthersCouldUseIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open to the group") << QStringLiteral("0770");
        QTest::newRow("open to all") << QStringLiteral("1777");
        QTest::newRow("a link to a folder of the user's") << QStringLiteral("link");
        QTest::newRow("a file") << QStringLiteral("file");
        // Giving a folder to another user takes root's rights, so this row exists only when the
        // test runs as root.
        if (geteuid() == 0)
            QTest::newRow("another user's") << QStringLiteral("other");
    }
    void aFolderOthersCouldUseIsRefused() {
        QFETCH(QString, kind);
        const QTemporaryDir work;
        const QString base = work.filePath(QStringLiteral("root"));
        const QByteArray name = QFile::encodeName(base);
        if (kind == QStringLiteral("link")) {
            // The link's target belongs to the user and has mode 0700, so it would do as a folder;
            // only the link itself can cause the refusal.
            QVERIFY(QDir(work.path()).mkdir(QStringLiteral("own")));
            QVERIFY(chmod(QFile::encodeName(work.filePath(QStringLiteral("own"))).constData(),
                          0700) == 0);
            QVERIFY(QFile::link(work.filePath(QStringLiteral("own")), base));
        } else if (kind == QStringLiteral("file")) {
            QFile file(base);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            // The umask can take bits away from mkdir's mode, so the wanted one is set by chmod
            // afterwards: "0770" read in base 8 opens the folder to its group.
            QVERIFY(mkdir(name.constData(), 0700) == 0);
            if (kind == QStringLiteral("other"))
                QVERIFY(chown(name.constData(), 65534, 65534) == 0);
            else
                QVERIFY(chmod(name.constData(), kind.toUInt(nullptr, 8)) == 0);
        }
        // A marker value that shows whether a refused Prepare touched the environment; it must
        // still be there at the end.
        qputenv("FIREBIRD", "unchanged");
        // A missing client file merely drops the include line, as the "missing" row of
        // configuration shows, so the refusal here comes from the folder.
        const std::string reason = engine_root::Prepare(name.toStdString(), "/none");
        // Comparing find with 0 demands that the message begin with this sentence and the folder's
        // path, not just contain them.
        QVERIFY(reason.find("O Tarvelo não pôde preparar a pasta do motor do Firebird " +
                            name.toStdString()) == 0);
        QVERIFY(reason.find("grupo firebird") != std::string::npos);
        QCOMPARE(qgetenv("FIREBIRD"), QByteArray("unchanged"));
    }
};

QTEST_MAIN(TestEngineRoot)
#include "test_engine_root.moc"
