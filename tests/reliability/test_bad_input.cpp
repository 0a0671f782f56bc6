// Every bad input through the window's show command and through tarvelo-listar: the exact
// boxes, the result table and the focus, or the exit status and the exact output; both programs
// working afterwards; every input's file unchanged; the password never shown or written.

#include "BadInputs.h"
#include "BothPrograms.h"
#include "DBClient.h"
#include "Forms.h"
#include "Listing.h"
#include "ModalBoxes.h"
#include "OutputCapture.h"
#include "SqlExpr.h"
#include "TemporaryLogin.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("Sénha-Secreta-0xC0FFEE-9431");

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT
    TemporaryLogin login_{kPassword};
    std::unique_ptr<BadInputs> inputs_;
    QList<QByteArray> before_; // each input's file at the start, in the inputs' order

private slots:
    void initTestCase() {
        try {
            inputs_ = std::make_unique<BadInputs>();
            for (const BadInput& input : inputs_->All())
                before_.append(Snapshot(input.file, input.IsDatabase()));
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
    }

    void window_data() {
        QTest::addColumn<QString>("tag");
        for (const BadInput& input : inputs_->All())
            QTest::newRow(qPrintable(input.tag)) << input.tag;
    }
    void window() {
        QFETCH(QString, tag);
        const BadInput& input = inputs_->Find(tag);
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        QCOMPARE(Show(frm, inputs_->Good()).boxes.size(), 0);
        QCOMPARE(Rows(*frm.cdsDados), inputs_->GoodRows());

        Shown shown;
        {
            std::unique_ptr<HeldByOtherEngine> holder;
            if (input.holdFile)
                holder = std::make_unique<HeldByOtherEngine>(input.file);
            shown = Show(frm, input.path);
        }

        const auto& boxes = shown.boxes;
        switch (input.outcome) {
        case Outcome::Lists:
            QCOMPARE(boxes.size(), 0);
            QVERIFY(frm.CnSorvala->Connected());
            QCOMPARE(frm.cdsDados->RecNo(), 0);
            QCOMPARE(QApplication::focusWidget(), frm.btMostrar);
            break;
        case Outcome::NoConnection:
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].caption, QString::fromUtf8("Informação"));
            QCOMPARE(boxes[0].text, listing::ConnectFailureText + u'\r' + input.reason);
            QCOMPARE(boxes[0].icon, QMessageBox::Warning);
            QCOMPARE(boxes[0].buttons, QStringList{"OK"});
            QVERIFY(!boxes[0].waitCursor);
            QVERIFY(!frm.CnSorvala->Connected());
            QTRY_COMPARE(QApplication::focusWidget(), frm.EdBancoSorvala);
            break;
        case Outcome::ListingFails:
            QCOMPARE(boxes.size(), 2);
            QCOMPARE(boxes[0].caption, QString("Alerta"));
            QCOMPARE(boxes[0].text, listing::NothingFoundText);
            QCOMPARE(boxes[0].icon, QMessageBox::Warning);
            QCOMPARE(boxes[1].caption, Application::Title());
            QCOMPARE(boxes[1].text, input.reason);
            QCOMPARE(boxes[1].icon, QMessageBox::Critical);
            QCOMPARE(boxes[1].buttons, QStringList{"OK"});
            QVERIFY(frm.CnSorvala->Connected());
            // After the warning and the error report the window is active again.
            QTRY_COMPARE(QApplication::activeWindow(), &frm);
            QCOMPARE(QApplication::focusWidget(), frm.btMostrar);
            break;
        case Outcome::RowThenReport:
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].caption, Application::Title());
            QCOMPARE(boxes[0].text, input.reason);
            QCOMPARE(boxes[0].icon, QMessageBox::Critical);
            QCOMPARE(frm.cdsDados->RecNo(), 0);
            QTRY_COMPARE(QApplication::activeWindow(), &frm);
            QCOMPARE(QApplication::focusWidget(), frm.btMostrar);
            break;
        }
        QCOMPARE(Rows(*frm.cdsDados), input.rows);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!frm.cdsDados->Inserting());

        // The password is in no box and in nothing the process wrote.
        for (const ModalBoxes::Box& box : boxes)
            QVERIFY2(!box.text.contains(kPassword), qPrintable(box.text));
        QVERIFY2(!shown.output.contains(kPassword.toUtf8()), shown.output.constData());

        // The window keeps working.
        const Shown again = Show(frm, inputs_->Good());
        QCOMPARE(again.boxes.size(), 0);
        QCOMPARE(Rows(*frm.cdsDados), inputs_->GoodRows());
        if (input.holdFile) {
            // Released by the other engine, it lists.
            QCOMPARE(Show(frm, input.path).boxes.size(), 0);
            QCOMPARE(Rows(*frm.cdsDados), inputs_->GoodRows());
        }
    }
    void listar_data() {
        QTest::addColumn<QString>("tag");
        for (const BadInput& input : inputs_->All())
            QTest::newRow(qPrintable(input.tag)) << input.tag;
    }
    void listar() {
        QFETCH(QString, tag);
        const BadInput& input = inputs_->Find(tag);
        ListarRun run;
        {
            std::unique_ptr<HeldByOtherEngine> holder;
            if (input.holdFile)
                holder = std::make_unique<HeldByOtherEngine>(input.file);
            run = Listar(login_.Path(), input.path);
        }
        switch (input.outcome) {
        case Outcome::Lists:
            QCOMPARE(run.err, QByteArray());
            QCOMPARE(run.out, Csv(input.rows));
            QCOMPARE(run.status, 0);
            break;
        case Outcome::NoConnection:
            QCOMPARE(run.err,
                     (listing::ConnectFailureText + u'\n' + input.reason + u'\n').toUtf8());
            QCOMPARE(run.out, QByteArray());
            QCOMPARE(run.status, 2);
            break;
        case Outcome::ListingFails:
            // As in the window: the warning that nothing was found, then the report.
            QCOMPARE(run.err, (listing::NothingFoundText + u'\n' + input.reason + u'\n').toUtf8());
            QCOMPARE(run.out, QByteArray());
            QCOMPARE(run.status, 3);
            break;
        case Outcome::RowThenReport:
            QCOMPARE(run.err, (input.reason + u'\n').toUtf8());
            QCOMPARE(run.out, QByteArray());
            QCOMPARE(run.status, 3);
            break;
        }
        QVERIFY(!run.out.contains(kPassword.toUtf8()));
        QVERIFY(!run.err.contains(kPassword.toUtf8()));
        // Each run is a process of its own; the next one on a good database lists.
        const ListarRun good = Listar(login_.Path(), inputs_->Good());
        QCOMPARE(good.out, Csv(inputs_->GoodRows()));
        QCOMPARE(good.status, 0);
    }

    // After both programs went through every input: no row, table or metadata changed, no
    // bytes of a file that is no database, no missing file made.
    void nothingChanged() {
        QCOMPARE(before_.size(), inputs_->All().size());
        for (qsizetype i = 0; i < before_.size(); ++i) {
            const BadInput& input = inputs_->All()[i];
            QVERIFY2(Snapshot(input.file, input.IsDatabase()) == before_[i], qPrintable(input.tag));
        }
    }
};

QTEST_MAIN(TestBadInput)
#include "test_bad_input.moc"
