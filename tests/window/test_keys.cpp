// The window's keys: each row presses one key in one control of a window that has listed a store
// database of forty rows, and checks where the focus went, which button was pressed, whether the
// window closed and where the grid stands.

#include "Forms.h"
#include "ModalBoxes.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Cancels every file dialog that comes up while alive.
class CancelFileDialogs : public QObject {
public:
    // The timer polls because a modal dialog blocks the code that opened it: its nested event loop
    // still delivers the ticks, so a dialog opened inside a key press is found and cancelled
    // before that press returns.
    CancelFileDialogs() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // A dialog can outlive several 5 ms ticks while it closes; the property marks it as
            // handled, so it is counted and rejected once.
            if (dialog && dialog->isVisible() && !dialog->property("answered").toBool()) {
                dialog->setProperty("answered", true);
                ++cancelled;
                // The rejection waits for the next turn of the event loop, outside the timer's
                // slot. With the dialog as context, Qt drops the call if the dialog is destroyed
                // first.
                QTimer::singleShot(0, dialog,
                                   [dialog] { static_cast<QDialog*>(dialog)->reject(); });
            }
        });
        timer_.start(5);
    }
    int cancelled = 0;

private:
    QTimer timer_;
};

// Rows are counted from 0 in the expectations, so the last one is kRows - 1, or 39.
constexpr int kRows = 40;

} // namespace

class TestKeys : public QObject {
    Q_OBJECT
    TemporaryLogin login_{QStringLiteral("pw")};
    // Members are built in the order of declaration and destroyed in reverse, so login_ exists for
    // the whole life of dbs_.
    StoreDatabases dbs_;
    QString store_;

    // A window on the store database with its rows listed, the grid on `row` and the focus on
    // `control`.
    void Prepare(TfrmPrincipal& frm, const QString& control, int row) {
        // The window must be active before anything else, since QApplication::focusWidget() gives
        // null while no window of the program has the focus.
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        frm.EdBancoSorvala->setText(store_);
        frm.btMostrar->click();
        QCOMPARE(frm.cdsDados->RecordCount(), kRows);
        // SetRecNo counts from 0 and matches the grid's row index: 5 is the sixth record. A new
        // listing puts the position back to 0, so this has to follow the click.
        frm.cdsDados->SetRecNo(row);
        auto* widget = frm.findChild<QWidget*>(control);
        QVERIFY(widget);
        widget->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), widget);
    }

private slots:
    // Qt Test runs this once, before the first test. The machine number is the running number
    // padded to four digits (7 becomes "0007"), which keeps the forty receipts distinct, so that
    // each is listed as a row of its own.
    void initTestCase() {
        Application::Initialize();
        QList<StoreDatabases::Receipt> receipts;
        for (int i = 1; i <= kRows; ++i)
            receipts.append(
                {"01", QByteArray::number(i).rightJustified(4, '0'), "0001", "2024-01-01"});
        store_ = dbs_.CreateStore("store.fb", receipts);
    }

    // Each row gives the control and key to press, then the expected state. Keys and modifiers are
    // stored as int and cast back in keys(), because QFETCH must name the very type given to
    // addColumn.
    void keys_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focus");   // afterwards; empty when the window closed
        QTest::addColumn<QString>("pressed"); // the button pressed, if any
        QTest::addColumn<int>("row");         // the grid's row afterwards (it starts on 5)
        const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier,
                  alt = Qt::AltModifier;
        // These are object names, looked up with findChild. The rows below follow one ring: path
        // box, choose, show, grid, exit, and back to the path box.
        const QString path = "EdBancoSorvala", choose = "btAbrirSorvala", show = "btMostrar",
                      grid = "dbgDados", exit = "btSair";
        auto row = [](const char* tag) -> QTestData& { return QTest::newRow(tag); };

        // Enter moves on, and presses a button without Shift, Ctrl or Alt.
        row("Enter on the path box") << path << int(Qt::Key_Return) << none << choose << "" << 5;
        row("Enter in the grid") << grid << int(Qt::Key_Return) << none << exit << "" << 5;
        row("Enter on the choose button")
            << choose << int(Qt::Key_Return) << none << choose << choose << 5;
        // Pressing this button lists the store again, which moves the grid from row 5 to 0. A 0 in
        // the last column here therefore shows that the listing ran, while 5 shows that it didn't.
        row("Enter on the show button") << show << int(Qt::Key_Return) << none << show << show << 0;
        row("Enter on the exit button") << exit << int(Qt::Key_Return) << none << "" << exit << 5;
        // The keypad's key has its own code, Key_Enter, and arrives with KeypadModifier set. That
        // modifier must not count as one of those that turn a press into a move.
        row("keypad Enter on the exit button")
            << exit << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "" << exit << 5;
        row("Shift+Enter on the show button")
            << show << int(Qt::Key_Return) << shift << grid << "" << 5;
        row("Ctrl+Enter on the show button")
            << show << int(Qt::Key_Return) << ctrl << grid << "" << 5;
        // With a modifier the exit button isn't pressed: the focus wraps to the path box and the
        // window stays open.
        row("Alt+Enter on the exit button")
            << exit << int(Qt::Key_Return) << alt << path << "" << 5;

        // Up arrow goes back, except in the grid; the buttons take arrows as Tab does.
        row("Up on the path box") << path << int(Qt::Key_Up) << none << exit << "" << 5;
        // Down has no effect on the path box, though Up on the same control wraps round to the
        // exit button.
        row("Down on the path box") << path << int(Qt::Key_Down) << none << path << "" << 5;
        row("Up in the grid") << grid << int(Qt::Key_Up) << none << grid << "" << 4;
        row("Down in the grid") << grid << int(Qt::Key_Down) << none << grid << "" << 6;
        // Left and Right change the row in the grid just as Up and Down do: from 5 to 4 and from 5
        // to 6.
        row("Left in the grid") << grid << int(Qt::Key_Left) << none << grid << "" << 4;
        row("Right in the grid") << grid << int(Qt::Key_Right) << none << grid << "" << 6;
        row("Down on the choose button") << choose << int(Qt::Key_Down) << none << show << "" << 5;
        row("Right on the choose button")
            << choose << int(Qt::Key_Right) << none << show << "" << 5;
        row("Up on the choose button") << choose << int(Qt::Key_Up) << none << path << "" << 5;
        row("Left on the choose button") << choose << int(Qt::Key_Left) << none << path << "" << 5;
        // An arrow with Alt isn't a move; plain Left on a button would have gone back one control.
        row("Alt+Left on the show button") << show << int(Qt::Key_Left) << alt << show << "" << 5;
        row("Down on the exit button wraps")
            << exit << int(Qt::Key_Down) << none << path << "" << 5;

        // Tab and Shift+Tab, in the grid too, round the five controls.
        row("Tab on the path box") << path << int(Qt::Key_Tab) << none << choose << "" << 5;
        row("Tab in the grid") << grid << int(Qt::Key_Tab) << none << exit << "" << 5;
        // Qt reports Shift+Tab as the separate key Key_Backtab, with the Shift modifier still set.
        row("Shift+Tab in the grid") << grid << int(Qt::Key_Backtab) << shift << show << "" << 5;
        row("Tab on the exit button wraps") << exit << int(Qt::Key_Tab) << none << path << "" << 5;
        row("Shift+Tab on the path box wraps")
            << path << int(Qt::Key_Backtab) << shift << exit << "" << 5;
        row("Ctrl+Tab in the grid") << grid << int(Qt::Key_Tab) << ctrl << grid << "" << 5;

        // Esc ends the program from every control.
        for (const QString& control : {path, choose, show, grid, exit})
            QTest::newRow(qPrintable("Esc on " + control))
                << control << int(Qt::Key_Escape) << none << ""
                << "" << 5;

        // The accelerators: plain letters where the control takes no characters, with Alt
        // from everywhere.
        row("M in the grid") << grid << int(Qt::Key_M) << none << grid << show << 0;
        row("Shift+M in the grid") << grid << int(Qt::Key_M) << shift << grid << show << 0;
        // An accelerator presses its button without taking the focus there: the exit button keeps
        // it while the show button is clicked.
        row("M on the exit button") << exit << int(Qt::Key_M) << none << exit << show << 0;
        row("S in the grid") << grid << int(Qt::Key_S) << none << "" << exit << 5;
        row("S on the choose button") << choose << int(Qt::Key_S) << none << "" << exit << 5;
        // The path box takes plain letters as text, so M and S press nothing here and need Alt, as
        // in the two rows after these.
        row("M in the path box") << path << int(Qt::Key_M) << none << path << "" << 5;
        row("S in the path box") << path << int(Qt::Key_S) << none << path << "" << 5;
        row("Alt+M in the path box") << path << int(Qt::Key_M) << alt << path << show << 0;
        row("Alt+S in the path box") << path << int(Qt::Key_S) << alt << "" << exit << 5;
        row("Alt+M in the grid") << grid << int(Qt::Key_M) << alt << grid << show << 0;
        // Ctrl isn't accepted as an accelerator's modifier, so the listing doesn't run and the row
        // stays 5.
        row("Ctrl+M in the grid") << grid << int(Qt::Key_M) << ctrl << grid << "" << 5;
        // A Qt item view by default jumps to a row whose text starts with the typed characters.
        // The grid must stay on row 5 instead, also for 0, with which the listed values begin.
        row("X in the grid") << grid << int(Qt::Key_X) << none << grid << "" << 5;
        row("0 in the grid") << grid << int(Qt::Key_0) << none << grid << "" << 5;

        // The grid's own keys (14 rows are in view).
        row("Page Down") << grid << int(Qt::Key_PageDown) << none << grid << "" << 19;
        // Page Down above adds one view of rows, 5 + 14 = 19. Page Up would reach 5 - 14 = -9 and
        // stops at the first row.
        row("Page Up") << grid << int(Qt::Key_PageUp) << none << grid << "" << 0;
        row("Home") << grid << int(Qt::Key_Home) << none << grid << "" << 0;
        row("End") << grid << int(Qt::Key_End) << none << grid << "" << kRows - 1;
        row("Ctrl+Home") << grid << int(Qt::Key_Home) << ctrl << grid << "" << 0;
        row("Ctrl+End") << grid << int(Qt::Key_End) << ctrl << grid << "" << kRows - 1;
        row("Ctrl+Up") << grid << int(Qt::Key_Up) << ctrl << grid << "" << 0;
        row("Ctrl+Page Up") << grid << int(Qt::Key_PageUp) << ctrl << grid << "" << 0;
        // Ctrl+Down goes to the last row in view, not the last record: with row 0 at the top and
        // 14 rows in view that is 0 + 14 - 1 = 13.
        row("Ctrl+Down") << grid << int(Qt::Key_Down) << ctrl << grid << "" << 13;
        row("Ctrl+Page Down") << grid << int(Qt::Key_PageDown) << ctrl << grid << "" << 13;
        // Neither Insert nor F2 may add a record or move the row; keys() also checks that the
        // count is still kRows.
        row("Insert") << grid << int(Qt::Key_Insert) << none << grid << "" << 5;
        row("F2") << grid << int(Qt::Key_F2) << none << grid << "" << 5;
    }
    void keys() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, focus);
        QFETCH(QString, pressed);
        QFETCH(int, row);
        // Each row of the table gets a fresh window, since some keys close it and others move its
        // grid.
        TfrmPrincipal frm;
        Prepare(frm, control, 5);
        // The expected rows 19 and 13 rest on 14 rows fitting in the view. If a font or style
        // makes the rows too tall, the test stops here rather than at a puzzling row number.
        QCOMPARE(frm.dbgDados->verticalHeader()->defaultSectionSize() * 14 <=
                     frm.dbgDados->viewport()->height(),
                 true);

        QMap<QString, QSignalSpy*> spies;
        // The spies are made after Prepare, whose own click on the show button would otherwise be
        // counted. The map only points to these locals and owns none of them.
        QSignalSpy choose(frm.btAbrirSorvala, &QAbstractButton::clicked);
        QSignalSpy show(frm.btMostrar, &QAbstractButton::clicked);
        QSignalSpy exit(frm.btSair, &QAbstractButton::clicked);
        spies = {{"btAbrirSorvala", &choose}, {"btMostrar", &show}, {"btSair", &exit}};
        // Both watchers must be alive before the key is sent, because a dialog it opens runs
        // modally inside keyClick.
        CancelFileDialogs dialogs;
        ModalBoxes boxes;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));

        // The named button must have been clicked exactly once and the others not at all; with an
        // empty name all three counts must be 0. The message tells which button failed.
        for (auto it = spies.begin(); it != spies.end(); ++it)
            QVERIFY2(it.value()->size() == (it.key() == pressed ? 1 : 0), qPrintable(it.key()));
        QCOMPARE(boxes.Seen().size(), 0);
        QCOMPARE(dialogs.cancelled, pressed == "btAbrirSorvala" ? 1 : 0);
        // An empty focus column stands for a closed window, so visibility and the focus check both
        // depend on it.
        QCOMPARE(frm.isVisible(), !focus.isEmpty());
        if (!focus.isEmpty())
            QTRY_COMPARE(QApplication::focusWidget(), frm.findChild<QWidget*>(focus));
        QCOMPARE(frm.cdsDados->RecordCount(), kRows);
        // The dataset's position and the grid's current row are checked separately, since both
        // must have followed the key.
        QCOMPARE(frm.cdsDados->RecNo(), row);
        QCOMPARE(frm.dbgDados->currentIndex().row(), row);
    }

    // Starts on the last record, index 39. The dataset and the grid's model are both counted, so
    // an extra empty row in either would show.
    void downAtTheLastRowAddsNothing() {
        TfrmPrincipal frm;
        Prepare(frm, "dbgDados", kRows - 1);
        QTest::keyClick(frm.dbgDados, Qt::Key_Down);
        QCOMPARE(frm.cdsDados->RecNo(), kRows - 1);
        QCOMPARE(frm.cdsDados->RecordCount(), kRows);
        QCOMPARE(frm.dsDados->rowCount(), kRows);
    }

    void enterAfterAClickOnTheShowButtonShowsAgain() {
        TfrmPrincipal frm;
        Prepare(frm, "EdBancoSorvala", 5);
        // Made after Prepare's click, so the two clicks counted below are the mouse click and the
        // Enter.
        QSignalSpy show(frm.btMostrar, &QAbstractButton::clicked);
        QTest::mouseClick(frm.btMostrar, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frm.btMostrar));
        // Moves off row 0, where the mouse click's listing left the grid; otherwise the return to
        // 0 would prove nothing about Enter.
        frm.cdsDados->SetRecNo(7);
        QTest::keyClick(frm.btMostrar, Qt::Key_Return);
        QCOMPARE(show.size(), 2);
        QCOMPARE(frm.cdsDados->RecNo(), 0); // listed again
    }

    void ctrlDelDeletesTheRowOnlyWhenConfirmed_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("rows");
        QTest::newRow("confirmed") << "OK" << kRows - 1;
        QTest::newRow("cancelled") << "Cancelar" << kRows;
    }
    void ctrlDelDeletesTheRowOnlyWhenConfirmed() {
        QFETCH(QString, answer);
        QFETCH(int, rows);
        TfrmPrincipal frm;
        Prepare(frm, "dbgDados", 5);
        // Kept to tell the record by later: after a confirmed delete the next record moves up into
        // position 5 and the value differs, after a cancel it is the same.
        const QString pdv = frm.cdsDadosPDV->AsStringAt(5);
        {
            ModalBoxes boxes({answer});
            QTest::keyClick(frm.dbgDados, Qt::Key_Delete, Qt::ControlModifier);
            QCOMPARE(boxes.Seen().size(), 1);
            const ModalBoxes::Box& box = boxes.Seen()[0];
            QCOMPARE(box.caption, QString::fromUtf8("Confirmação"));
            QCOMPARE(box.text, QString("Delete record?"));
            QCOMPARE(box.icon, QMessageBox::Question);
            QCOMPARE(box.buttons, QStringList({"OK", "Cancelar"}));
            // Enter on the box would confirm and Esc would cancel, so both roles are pinned, not
            // only the button texts.
            QCOMPARE(box.defaultButton, QString("OK"));
            QCOMPARE(box.escapeButton, QString("Cancelar"));
        }
        QCOMPARE(frm.cdsDados->RecordCount(), rows);
        QCOMPARE(frm.dsDados->rowCount(), rows);
        // The position stays 5 in both cases, as the following record takes the place of the
        // deleted one.
        QCOMPARE(frm.cdsDados->RecNo(), 5);
        QCOMPARE(frm.cdsDadosPDV->AsStringAt(5) == pdv, rows == kRows);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frm.dbgDados));

        // Only the result table lost the row: a new listing brings it back.
        QTest::keyClick(frm.dbgDados, Qt::Key_M);
        QCOMPARE(frm.cdsDados->RecordCount(), kRows);
        QCOMPARE(frm.cdsDadosPDV->AsStringAt(5), pdv);
    }

    void ctrlCInTheGridCopiesTheListing() {
        TfrmPrincipal frm;
        Prepare(frm, "dbgDados", 5);
        // Emptied first, so that text left from earlier can't pass for the copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(frm.dbgDados, Qt::Key_C, Qt::ControlModifier);
        // The text ends with a line break and split keeps the empty piece after it: 1 title line +
        // 40 rows + 1 empty string = 42.
        const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n');
        QCOMPARE(lines.size(), kRows + 2); // titles, the rows, and nothing after the last break
        QCOMPARE(lines[0], QString("Filial\tNº Máquina\tNº Seq. PDV\tÚltima Data"));
        // Only the first three columns are compared; the date is left out by mid(0, 3).
        QCOMPARE(lines[1].split(u'\t').mid(0, 3), QStringList({"01", "0001", "0001"}));
        QCOMPARE(frm.cdsDados->RecNo(), 5);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frm.dbgDados));
    }

    // Nothing is listed here, so Prepare isn't used: it would fill the grid.
    void ctrlDelOnTheEmptyRowAsksNothing() {
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        frm.dbgDados->setFocus();
        ModalBoxes boxes;
        // A box would be up and answered before the key returns: it runs modally inside it.
        QTest::keyClick(frm.dbgDados, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes.Seen().size(), 0);
        QVERIFY(frm.cdsDados->IsEmpty());
    }
};

// Provides main() and runs the private slots, pairing each test with its _data slot by name. The
// include below brings in moc's output, needed because the Q_OBJECT class is defined in a source
// file.
QTEST_MAIN(TestKeys)
#include "test_keys.moc"
