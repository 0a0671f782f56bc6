// How the window and its dialogs sit among the desktop's windows: message boxes centred on the
// screen and owned by the window, the focus frame after a move by key, and a grid that scrolls
// by whole rows.

#include "Forms.h"
#include "ModalBoxes.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// Watches for modal dialogs while alive: records where each came up and whose it is, then
// closes it (a box by its escape button or its only button, a file dialog by cancelling).
class Dialogs : public QObject {
public:
    // A snapshot taken while the dialog is up, since it has closed by the time a test looks. The
    // pointers are only compared for identity and aren't owned.
    struct Seen {
        QString caption;
        QRect frame;
        QWidget* parent;
        // The owner as the window system is told of it, which is separate from the widget parent.
        QWindow* transientParent;
    };

    // Polls every 5 ms from within the dialog's own event loop, so the click or key that opened it
    // returns with the dialog already recorded and closed.
    Dialogs() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            // QDialog is the common base of message boxes and file dialogs, so one watcher serves
            // both.
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool())
                return;
            dialog->setProperty("answered", true);
            // frameGeometry includes the title bar and borders, so the centring is judged on the
            // whole window. It must be read before the dialog closes.
            seen_.append({dialog->windowTitle(), dialog->frameGeometry(), dialog->parentWidget(),
                          dialog->windowHandle()->transientParent()});
            QTimer::singleShot(0, dialog, [dialog] {
                auto* box = qobject_cast<QMessageBox*>(dialog);
                // Taking the escape button cancels the delete question, so the row stays. A box
                // without one gets its first button, and anything that is not a box is rejected.
                if (box && box->escapeButton())
                    box->escapeButton()->click();
                else if (box)
                    box->buttons().value(0)->click();
                else
                    dialog->reject();
            });
        });
        timer_.start(5);
    }
    const QList<Seen>& All() const { return seen_; }

private:
    QTimer timer_;
    QList<Seen> seen_;
};

// More rows than the view holds, so that the keys in the scrolling test have to scroll.
constexpr int kRows = 40;

} // namespace

class TestNative : public QObject {
    Q_OBJECT
    TemporaryLogin login_{QStringLiteral("pw")};
    StoreDatabases dbs_;
    QString store_, empty_;

    // The window, moved off the screen's centre so that a dialog centred on it is not centred
    // on the screen.
    void Open(TfrmPrincipal& frm) {
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        frm.move(0, 0);
    }

private slots:
    // Creates one store with forty receipts and one with none. "nada.fb", which a later test
    // names, is deliberately not among them, so opening it fails.
    void initTestCase() {
        Application::Initialize();
        QList<StoreDatabases::Receipt> receipts;
        for (int i = 1; i <= kRows; ++i)
            receipts.append(
                {"01", QByteArray::number(i).rightJustified(4, '0'), "0001", "2024-01-01"});
        store_ = dbs_.CreateStore("loja.fb", receipts);
        empty_ = dbs_.CreateStore("vazia.fb", {});
    }

    // Each row brings up one box by a different way: a database that isn't there, one without
    // receipts, and a delete in a filled grid.
    void boxesAreCentredOnTheScreenAndBelongToTheWindow_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("deleteRow");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("Informação") << "nada.fb" << false << QStringList{"Informação"};
        QTest::newRow("Alerta") << "vazia.fb" << false << QStringList{"Alerta"};
        QTest::newRow("Confirmação") << "loja.fb" << true << QStringList{"Confirmação"};
    }
    void boxesAreCentredOnTheScreenAndBelongToTheWindow() {
        QFETCH(QString, database);
        QFETCH(bool, deleteRow);
        QFETCH(QStringList, captions);
        TfrmPrincipal frm;
        Open(frm);
        Dialogs dialogs;
        frm.EdBancoSorvala->setText(dbs_.PathOf(database));
        // Returns only after a box it raised has been closed. For "loja.fb" the listing raises
        // none, and the delete below brings the box.
        QTest::mouseClick(frm.btMostrar, Qt::LeftButton);
        if (deleteRow) {
            frm.dbgDados->setFocus();
            QTest::keyClick(frm.dbgDados, Qt::Key_Delete, Qt::ControlModifier);
        }
        QStringList seen;
        for (const Dialogs::Seen& box : dialogs.All())
            seen.append(box.caption);
        // Compares number and order as well as text. It also keeps the loop below from passing
        // with no box to look at.
        QCOMPARE(seen, captions);
        // The available area leaves out panels and docks, so its centre can differ from that of
        // the full screen.
        const QRect screen = frm.screen()->availableGeometry();
        for (const Dialogs::Seen& box : dialogs.All()) {
            const QPoint offset = box.frame.center() - screen.center();
            // Integer centres can be off by one from rounding. An offset of (1,0) passes, while
            // (1,1) has length 2 and fails.
            QVERIFY2(offset.manhattanLength() <= 1,
                     qPrintable(QString("%1,%2").arg(offset.x()).arg(offset.y())));
            QCOMPARE(box.parent, static_cast<QWidget*>(&frm));
            QCOMPARE(box.transientParent, frm.windowHandle());
        }
    }

    // Checks only whose dialog it is; unlike for the message boxes, its place on the screen isn't
    // tested.
    void theOpenDialogBelongsToTheWindow() {
        TfrmPrincipal frm;
        Open(frm);
        Dialogs dialogs;
        QTest::mouseClick(frm.btAbrirSorvala, Qt::LeftButton);
        QCOMPARE(dialogs.All().size(), 1);
        QCOMPARE(dialogs.All()[0].parent, static_cast<QWidget*>(&frm));
        QCOMPARE(dialogs.All()[0].transientParent, frm.windowHandle());
    }

    // Every target is a button, as the test looks it up as a QPushButton. The grid and the path
    // box serve only as starting points.
    void aControlReachedByKeyShowsItsFocusFrame_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::newRow("Enter on the path box")
            << "EdBancoSorvala" << int(Qt::Key_Return) << "btAbrirSorvala";
        QTest::newRow("Enter in the grid") << "dbgDados" << int(Qt::Key_Return) << "btSair";
        QTest::newRow("Up on the path box") << "EdBancoSorvala" << int(Qt::Key_Up) << "btSair";
        QTest::newRow("Tab on the path box")
            << "EdBancoSorvala" << int(Qt::Key_Tab) << "btAbrirSorvala";
    }
    // The first move at start, before any key that Qt itself counts as a focus key.
    void aControlReachedByKeyShowsItsFocusFrame() {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        auto* start = frm.findChild<QWidget*>(from);
        start->setFocus(Qt::MouseFocusReason); // not by key: no frame yet
        QTRY_COMPARE(QApplication::focusWidget(), start);
        // Cleared by hand, so that finding it set afterwards can only come from the key press.
        frm.setAttribute(Qt::WA_KeyboardFocusChange, false);

        QTest::keyClick(start, Qt::Key(key));
        auto* button = frm.findChild<QPushButton*>(to);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(button));
        // Qt keeps this attribute on the window, not on the button. Styles commonly draw the focus
        // frame only when it is set, so focus alone wouldn't make the frame visible.
        QVERIFY(frm.testAttribute(Qt::WA_KeyboardFocusChange));
        QStyleOptionButton option;
        // initFrom fills the state from the button and its window, the same flags a style gets
        // when it paints.
        option.initFrom(button);
        QVERIFY(option.state.testFlag(QStyle::State_HasFocus));
        QVERIFY(option.state.testFlag(QStyle::State_KeyboardFocusChange));
    }

    void theGridScrollsByWholeRows_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("End") << int(Qt::Key_End) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier);
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << int(Qt::NoModifier);
    }
    // The listing leaves the grid on row 0, so each key starts from the top and has to go past the
    // last row in view.
    void theGridScrollsByWholeRows() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        frm.EdBancoSorvala->setText(store_);
        frm.btMostrar->click();
        QCOMPARE(frm.cdsDados->RecordCount(), kRows);
        frm.dbgDados->setFocus();
        QTRY_VERIFY(frm.dbgDados->hasFocus());
        QCOMPARE(frm.dbgDados->verticalScrollMode(), QAbstractItemView::ScrollPerItem);

        QTest::keyClick(frm.dbgDados, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const int current = frm.dbgDados->currentIndex().row();
        QVERIFY(current > 0);
        // rowAt(0) gives the row at the upper edge of the view; a value above 0 proves that the
        // grid has scrolled.
        const int top = frm.dbgDados->rowAt(0);
        QVERIFY(top > 0);
        // A row cut by the upper edge would start above it, at a negative position such as -7;
        // exactly 0 means the top row is whole.
        QCOMPARE(frm.dbgDados->rowViewportPosition(top), 0);
        // The current row is in view, whole.
        QVERIFY(frm.dbgDados->rowViewportPosition(current) >= 0);
        // Position plus height is the row's lower edge, which must not pass the bottom of the
        // view.
        QVERIFY(frm.dbgDados->rowViewportPosition(current) + frm.dbgDados->rowHeight(current) <=
                frm.dbgDados->viewport()->height());
    }
};

QTEST_MAIN(TestNative)
#include "test_native.moc"
