// A local store whose folder's name holds ':' (as "hora 10:30"), which the engine would read as
// host:path: both programs list it, also named relative, a missing one is reported under the user's
// own path, and the name given to the engine in its place is gone once the store is open.

#include "BothPrograms.h"
#include "ResultRows.h"
#include "StoreDatabase.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLocalPaths : public QObject {
    Q_OBJECT
    StoreDatabases dbs_;
    QTemporaryDir config_, cache_, folders_;
    QString store_, missing_;

    QStringList CacheEntries() const {
        return QDir(cache_.filePath(QStringLiteral("tarvelo")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path()));
        const QString colon = folders_.filePath(QStringLiteral("hora 10:30"));
        QVERIFY(QDir().mkpath(colon));
        try {
            QVERIFY(QFile::copy(CreateSampleStore(dbs_, QStringLiteral("loja.fb")),
                                colon + QStringLiteral("/loja.fb")));
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        store_ = colon + QStringLiteral("/loja.fb");
        missing_ = colon + QStringLiteral("/outra.fb");
    }

    void bothProgramsListIt() {
        {
            TfrmPrincipal frm;
            frm.show();
            QVERIFY(QTest::qWaitForWindowActive(&frm));
            const Shown shown = Show(frm, store_);
            QCOMPARE(shown.boxes.size(), 0);
            QCOMPARE(Rows(*frm.cdsDados), SampleStoreRows());
            QVERIFY(frm.CnSorvala->Connected());
            // Held open under no name of ours.
            QCOMPARE(CacheEntries(), QStringList());
        }
        const ListarRun run = Listar(config_.path(), store_);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.out, Csv(SampleStoreRows()));
        QCOMPARE(run.status, 0);
        QCOMPARE(CacheEntries(), QStringList());
    }

    // Named from the folder above it, "hora 10:30/loja.fb" cannot be a server's database (no
    // server's name has a blank): it is listed as the file it is.
    void aRelativeOneIsAFileToo() {
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folders_.path()));
        const ListarRun run = Listar(config_.path(), QStringLiteral("hora 10:30/loja.fb"));
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.out, Csv(SampleStoreRows()));
        QCOMPARE(run.status, 0);
        QCOMPARE(CacheEntries(), QStringList());
    }

    void aMissingOneIsNamedAsGiven() {
        const ListarRun run = Listar(config_.path(), missing_);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("I/O error during \"open\" operation for file \"" +
                                  QFile::encodeName(missing_) + "\"\n"),
                 run.err.constData());
        QVERIFY2(run.err.contains("No such file or directory"), run.err.constData());
        QCOMPARE(CacheEntries(), QStringList());
    }
};

QTEST_MAIN(TestLocalPaths)
#include "test_local_paths.moc"
