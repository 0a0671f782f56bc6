// Damaged store files through both programs: whatever the engine does with a file (lists it,
// refuses it, crashes, never returns from opening it), the window and tarvelo-listar end the
// listing by themselves with a clear message, nothing is left running, and the window lists a
// good file afterwards.

#include "BothPrograms.h"
#include "ChildProcesses.h"
#include "DamagedStore.h"
#include "EngineMessages.h"
#include "ResultRows.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"
#include "UPrincipal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

using engine_messages::kStopped;
using engine_messages::kStuckOpening;

const QString kReport = QStringLiteral("test_damaged_listing"); // the error report's caption

// The exit status tarvelo-listar gives for what the window showed.
int StatusShownBy(const QStringList& captions) {
    if (captions.isEmpty())
        return 0;
    if (captions == QStringList{QString::fromUtf8("Informação")})
        return 2;
    return 3;
}

// What the engine does with the file, and so what both programs must show.
enum class Kind { Lists, Refused, ListingFails, Crashes, Hangs };

} // namespace

class TestDamagedListing : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    TemporaryLogin login_{QStringLiteral("x")};
    QString good_;

private slots:
    void initTestCase() {
        good_ = dir_.filePath(QStringLiteral("amostra.fb"));
        try {
            CreateSampleStore(good_);
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
    }

    void bothProgramsEndByThemselves_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("kind");
        for (const auto& seed : damaged_seeds::kCrash)
            QTest::addRow("crash %u", seed.seed) << seed.seed << static_cast<int>(Kind::Crashes);
        // Each costs the bound on opening a file, twice: two of them show the rule.
        for (const quint32 seed : {damaged_seeds::kHang[0], damaged_seeds::kHang[1]})
            QTest::addRow("hang %u", seed) << seed << static_cast<int>(Kind::Hangs);
        for (const auto& seed : damaged_seeds::kOrdinary) {
            const Kind kind = seed.exitStatus == 0   ? Kind::Lists
                              : seed.exitStatus == 2 ? Kind::Refused
                                                     : Kind::ListingFails;
            QTest::addRow("status %d, seed %u", seed.exitStatus, seed.seed)
                << seed.seed << static_cast<int>(kind);
        }
    }
    void bothProgramsEndByThemselves() {
        QFETCH(quint32, seed);
        QFETCH(int, kind);
        const QString damaged = dir_.filePath(QStringLiteral("danificado-%1.fb").arg(seed));
        try {
            WriteDamagedCopy(good_, damaged, seed);
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }

        const ListarRun listed = Listar(dir_.path(), damaged);
        const QString err = QString::fromUtf8(listed.err);
        switch (static_cast<Kind>(kind)) {
        case Kind::Lists:
            QCOMPARE(listed.status, 0);
            break;
        case Kind::Refused:
            QCOMPARE(listed.status, 2);
            break;
        case Kind::ListingFails:
            QCOMPARE(listed.status, 3);
            break;
        case Kind::Crashes:
            // Where the engine crashed decides which: opening the file, the listing, or closing
            // the file once every row was read (then the listing stands, and nothing is said).
            if (listed.status == 0)
                break;
            QVERIFY2(listed.status == 2 || listed.status == 3, listed.err.constData());
            QVERIFY2(err.contains(kStopped), listed.err.constData());
            break;
        case Kind::Hangs:
            QCOMPARE(listed.status, 2);
            QVERIFY2(err.contains(kStuckOpening), listed.err.constData());
            break;
        }
        if (listed.status != 0)
            QVERIFY2(!err.trimmed().isEmpty(), "no message");

        // The window: the same outcome in its own words, and it lists a good file afterwards.
        QList<Row> goodRows;
        {
            TfrmPrincipal frm;
            frm.show();
            QVERIFY(QTest::qWaitForWindowActive(&frm));
            const Shown shown = Show(frm, damaged);
            QStringList captions;
            for (const ModalBoxes::Box& box : shown.boxes)
                captions << box.caption;
            // Where the engine crashes can differ from one run to the next: then any of the
            // window's own outcomes will do, as long as a crash is reported as one.
            const int status =
                static_cast<Kind>(kind) == Kind::Crashes ? StatusShownBy(captions) : listed.status;
            switch (status) {
            case 0:
                QCOMPARE(captions, QStringList());
                QVERIFY(!frm.cdsDados->IsEmpty());
                break;
            case 2:
                QCOMPARE(captions, QStringList{QString::fromUtf8("Informação")});
                break;
            case 3:
                // Nothing was listed, or some rows were before the failure.
                QVERIFY2(captions == (QStringList{QStringLiteral("Alerta"), kReport}) ||
                             captions == QStringList{kReport},
                         qPrintable(captions.join(u',')));
                break;
            default:
                QFAIL(qPrintable(captions.join(u',')));
            }
            if (static_cast<Kind>(kind) == Kind::Crashes && status != 0)
                QVERIFY(shown.boxes.last().text.contains(kStopped));
            if (static_cast<Kind>(kind) == Kind::Hangs)
                QVERIFY(shown.boxes.last().text.contains(kStuckOpening));
            QVERIFY(frm.isVisible());

            const Shown again = Show(frm, good_);
            QCOMPARE(again.boxes.size(), 0);
            goodRows = Rows(*frm.cdsDados);
            frm.CnSorvala->SetConnected(false);
            // A connection left open would keep its worker.
            QCOMPARE(ChildProcesses(getpid()), QList<pid_t>());
        }
        QCOMPARE(goodRows.size(), 8);
        QFile::remove(damaged);
    }
};

QTEST_MAIN(TestDamagedListing)
#include "test_damaged_listing.moc"
