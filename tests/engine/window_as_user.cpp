// The window, run by test-any-user.sh as a user who is neither root nor in group firebird:
// it lists the sample store (scripts/create-sample-db.sh) named by TARVELO_STORE, and its gbak
// backup named by TARVELO_BACKUP (restored into $TMPDIR, removed with the window), and keeps
// its connection.

#include "BothPrograms.h"
#include "ResultRows.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <unistd.h>

class WindowAsUser : public QObject {
    Q_OBJECT

private slots:
    void listsTheSampleStore_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::newRow("database") << QByteArray("TARVELO_STORE");
        QTest::newRow("backup") << QByteArray("TARVELO_BACKUP");
    }

    void listsTheSampleStore() {
        QFETCH(QByteArray, variable);
        QVERIFY2(geteuid() != 0, "run by test-any-user.sh as an ordinary user");
        const QString store = QFile::decodeName(qgetenv(variable.constData()));
        QVERIFY(QFile::exists(store));
        ListIn(store);
        if (QTest::currentTestFailed())
            return;
        const QDir temporary(QFile::decodeName(qgetenv("TMPDIR")));
        QCOMPARE(temporary.entryList({QStringLiteral("tarvelo-janela-*")}, QDir::AllEntries),
                 QStringList());
    }

private:
    static void ListIn(const QString& store) {
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        const Shown shown = Show(frm, store);
        for (const ModalBoxes::Box& box : shown.boxes)
            qWarning("%s", qPrintable(box.text));
        QCOMPARE(shown.boxes.size(), 0);
        const QList<Row> rows{
            {"01", "0001", "0001", QDate(2026, 12, 14)},
            {"01", "0002", "0002", QDate(2026, 12, 14)},
            {"01", "0003", "0003", QDate(2025, 6, 30)},
            {"01", "0004", "0002", QDate(2026, 12, 13)},
            {"02", "0001", "0001", QDate(2026, 12, 12)},
            {"02", "0002", "0002", QDate(2026, 12, 14)},
            {"03", "0001", "0001", QDate(2026, 10, 1)},
            {"03", "0002", "0005", QDate(1899, 12, 30)},
        };
        QCOMPARE(Rows(*frm.cdsDados), rows);
        QVERIFY(frm.CnSorvala->Connected());
        // Listed again on the connection kept.
        QCOMPARE(Show(frm, store).boxes.size(), 0);
        QCOMPARE(Rows(*frm.cdsDados), rows);
    }
};

QTEST_MAIN(WindowAsUser)
#include "window_as_user.moc"
