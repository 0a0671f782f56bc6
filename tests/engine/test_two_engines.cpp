// Two engines never open one store file at once. Tarvelo's engine runs with a Firebird root and
// lock folder of the user's own, in ServerMode Super, which takes the file's OS lock for itself:
// whichever engine comes second, in whatever mode and with whatever lock folder, is refused.

#include "BothPrograms.h"
#include "Listing.h"
#include "OtherEngine.h"
#include "ResultRows.h"
#include "StoreDatabase.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// The user's client configuration: a port nobody listens on, so that no server on this machine
// takes Tarvelo's attach, and a ServerMode that Tarvelo's engine must not take up.
constexpr const char* kClientConfiguration = "RemoteServicePort = 1\nServerMode = Classic\n";

// The other engine, by how it is set up.
QProcessEnvironment OtherEngineEnvironment(const QByteArray& mode, std::unique_ptr<OwnRoot>& root) {
    if (mode.isEmpty())
        return DefaultEngine();
    root = std::make_unique<OwnRoot>(mode);
    return root->Environment();
}

} // namespace

class TestTwoEngines : public QObject {
    Q_OBJECT
    StoreDatabases dbs_;
    QTemporaryDir client_;
    QString store_;

private slots:
    void initTestCase() {
        try {
            store_ = CreateSampleStore(dbs_, QStringLiteral("loja.fb"));
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        QFile conf(client_.filePath(QStringLiteral("firebird.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(kClientConfiguration);
        conf.close();
        qputenv("FIREBIRD", QFile::encodeName(client_.path()));
        qunsetenv("FIREBIRD_LOCK");
    }

    void orders_data() {
        QTest::addColumn<QByteArray>("mode"); // empty: Firebird's defaults
        QTest::addColumn<bool>("tarveloFirst");
        const QList<QPair<const char*, QByteArray>> engines{
            {"default config (Super, /tmp/firebird)", {}},
            {"Classic, own lock folder", "Classic"},
            {"SuperClassic, own lock folder", "SuperClassic"},
            {"Super, own lock folder", "Super"},
        };
        for (const auto& [name, mode] : engines) {
            QTest::addRow("Tarvelo first, then %s", name) << mode << true;
            QTest::addRow("%s first, then Tarvelo", name) << mode << false;
        }
    }
    void orders() {
        QFETCH(QByteArray, mode);
        QFETCH(bool, tarveloFirst);
        try {
            std::unique_ptr<OwnRoot> root;
            const QProcessEnvironment other = OtherEngineEnvironment(mode, root);
            const QString refusal = QStringLiteral("I/O error during \"lock\" operation for file "
                                                   "\"%1\"\n%2")
                                        .arg(store_, QLatin1String(kOtherEngine));
            TfrmPrincipal frm;
            frm.show();
            QVERIFY(QTest::qWaitForWindowActive(&frm));
            if (tarveloFirst) {
                const Shown shown = Show(frm, store_);
                QCOMPARE(shown.boxes.size(), 0);
                QCOMPARE(Rows(*frm.cdsDados), SampleStoreRows());
                QVERIFY(frm.CnSorvala->Connected());
                const IsqlRun run = CountOnce(store_, other);
                QVERIFY2(!run.read, run.output.constData());
                // isql-fb marks the lines after the first with '-'.
                QVERIFY2(run.output.contains(QString(refusal).replace(u'\n', "\n-").toUtf8()),
                         run.output.constData());
                // The window still holds and reads the file.
                QCOMPARE(Show(frm, store_).boxes.size(), 0);
                QCOMPARE(Rows(*frm.cdsDados), SampleStoreRows());
            } else {
                const HeldBy held(store_, other);
                QVERIFY2(held.Attached(), held.Output().constData());
                const Shown shown = Show(frm, store_);
                QCOMPARE(shown.boxes.size(), 1);
                QCOMPARE(shown.boxes[0].text, listing::ConnectFailureText + u'\r' +
                                                  QString::fromUtf8(kHeldExplanation) + u'\n' +
                                                  refusal);
                QVERIFY(!frm.CnSorvala->Connected());
                QCOMPARE(Rows(*frm.cdsDados), QList<Row>());
            }
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
    }

    // Two Classic engines with lock folders of their own open the file together: the danger a
    // Super engine rules out. Shown here so the test above cannot pass for another reason.
    void twoClassicEnginesShareAFile() {
        try {
            const OwnRoot first("Classic"), second("Classic");
            const HeldBy held(store_, first.Environment());
            QVERIFY2(held.Attached(), held.Output().constData());
            const IsqlRun run = CountOnce(store_, second.Environment());
            QVERIFY2(run.read, run.output.constData());
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
    }
};

QTEST_MAIN(TestTwoEngines)
#include "test_two_engines.moc"
