/*
 * Drives the main window's show button against Firebird databases made for the test and checks
 * what the user is left with: the rows in the result table, the message boxes, the focus, the
 * cursor and the connection. Most tests open a window, put a path into the box, press the button
 * through Show and compare the boxes it returns. The sample database and its expected rows are
 * built once, before the first test, and shared from then on. Failure tests often list the sample
 * first, so that kept rows can be told from cleared ones. The last test compares the drawn text of
 * a box with the expected lines, under two styles.
 */
#include "DBClient.h"
#include "DBGrids.h"
#include "DrawnText.h"
#include "Forms.h"
#include "Listing.h"
#include "ModalBoxes.h"
#include "ResultRows.h"
#include "SqlExpr.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace {

using Receipts = QList<StoreDatabases::Receipt>;

// Ends in a space and a lone CR, and the reason follows at once. The whole text for an empty path
// is therefore this prefix plus "Missing Database property".
const QString kConnectFailure =
    QString::fromUtf8("Impossível conectar ao banco de dados do Sorvala pelo seguinte motivo: \r");
const QString kNothingFound =
    QString::fromUtf8("Não foram encontrados dados de cupom fiscal neste banco de dados.");

// Markup that must show as it stands wherever a path or a database value is quoted.
const QString kMarkup = QStringLiteral("<b>&amp;<br>x</b>");

// Sets the program's style while alive; a box takes its text's interaction from the style.
class StyleInUse {
public:
    // The member initialiser reads the current style's name before the body replaces the style;
    // read afterwards, it would give the new name and the destructor would restore nothing.
    explicit StyleInUse(const QString& name) : previous_(QApplication::style()->name()) {
        QApplication::setStyle(name);
    }
    ~StyleInUse() { QApplication::setStyle(previous_); }

private:
    QString previous_;
};

} // namespace

// Holds the fixture shared by the tests. The password given to login_ is the one the first test
// expects to find among the connection's parameters, which shows that the window took it from the
// login settings.
class TestShowCommand : public QObject {
    Q_OBJECT
    TemporaryLogin login_{QStringLiteral("pw-in-settings")};
    StoreDatabases dbs_;
    // Path of the sample database and the rows a listing of it must give. Both are set in
    // initTestCase, and the tests only read them.
    QString good_;
    QList<Row> goodRows_;

    // Presses the show button in a fresh window on `path`; returns the boxes it showed.
    QList<ModalBoxes::Box> Show(TfrmPrincipal& frm, const QString& path) {
        // The watcher has to exist before the click: click() runs the button's handler to its end,
        // so a modal box comes up and must be answered before the call returns.
        frm.EdBancoSorvala->setText(path);
        ModalBoxes boxes;
        // click() does not move the focus by itself. With the focus placed on the button first, a
        // later check that it is in the path box proves that the command moved it there.
        frm.btMostrar->setFocus();
        frm.btMostrar->click();
        return boxes.Seen();
    }

    void OpenWindow(TfrmPrincipal& frm) {
        // Waits for activation because QApplication::focusWidget() reports a widget only in an
        // active window. A QVERIFY that fails here records the failure but returns from this
        // helper alone, so the calling test goes on to its next line.
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
    }

private slots:
    void initTestCase() {
        good_ = CreateSampleStore(dbs_, "good.fb");
        goodRows_ = SampleStoreRows();
    }

    void listsOneRowPerBranchPdvAndMachine() {
        TfrmPrincipal frm;
        OpenWindow(frm);
        QCOMPARE(Show(frm, good_).size(), 0);
        QCOMPARE(Rows(*frm.cdsDados), goodRows_);
        // After a listing the table stands on its first record, counted from 0, with no insert
        // still pending and no wait cursor left behind.
        QCOMPARE(frm.cdsDados->RecNo(), 0);
        QVERIFY(!frm.cdsDados->Inserting());
        QVERIFY(frm.CnSorvala->Connected());
        QCOMPARE(frm.CnSorvala->Params.Values("Password"), QString("pw-in-settings"));
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // A second listing replaces the first.
        QCOMPARE(Show(frm, good_).size(), 0);
        QCOMPARE(Rows(*frm.cdsDados), goodRows_);
    }

    void emptyPathBox() {
        TfrmPrincipal frm;
        OpenWindow(frm);
        const auto boxes = Show(frm, "");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QString::fromUtf8("Informação"));
        QCOMPARE(boxes[0].text, kConnectFailure + "Missing Database property");
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes[0].buttons, QStringList{"OK"});
        QVERIFY(!boxes[0].waitCursor);
        QTRY_COMPARE(QApplication::focusWidget(), frm.EdBancoSorvala);
        // One fewer than the 14 parameters that TestWindow finds in a newly opened window, in
        // keeping with the message that the Database property is missing.
        QCOMPARE(frm.CnSorvala->Params.Count(), 13);
        QVERIFY(frm.cdsDados->IsEmpty());
    }

    void failedConnectionKeepsTheRows_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        // The %1 in each reason is replaced by the full path when the test compares the text. No
        // file is made for the first row; the second row's name ends in .txt, which tells the test
        // to write one.
        QTest::newRow("missing file")
            << "missing.fb"
            << "I/O error during \"open\" operation for file \"%1\"\n"
               "Error while trying to open file\nNo such file or directory";
        QTest::newRow("not a database") << "good.fb.txt"
                                        << "file %1 is not a valid database";
    }
    void failedConnectionKeepsTheRows() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const QString path = dbs_.PathOf(file);
        // The file goes out of scope with this block, which closes it and writes out its 32768
        // bytes before the window tries to open it.
        if (file.endsWith(".txt")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(32768, 'x'));
        }
        TfrmPrincipal frm;
        OpenWindow(frm);
        // Fills the table and opens a connection first. The checks below then show that a failed
        // attempt drops the old connection yet leaves the old rows.
        Show(frm, good_);
        const auto boxes = Show(frm, path);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, kConnectFailure + reason.arg(path));
        QVERIFY(!boxes[0].waitCursor);
        QCOMPARE(Rows(*frm.cdsDados), goodRows_);
        QVERIFY(!frm.CnSorvala->Connected());
        QTRY_COMPARE(QApplication::focusWidget(), frm.EdBancoSorvala);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // The window keeps working.
        QCOMPARE(Show(frm, good_).size(), 0);
        QCOMPARE(Rows(*frm.cdsDados), goodRows_);
    }

    void emptyTableWarnsOnce() {
        const QString path = dbs_.CreateStore("empty.fb", {});
        TfrmPrincipal frm;
        OpenWindow(frm);
        // Without rows from an earlier listing, the check that the table is empty would pass even
        // if the command had not cleared it.
        Show(frm, good_);
        const auto boxes = Show(frm, path);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QString("Alerta"));
        QCOMPARE(boxes[0].text, kNothingFound);
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes[0].buttons, QStringList{"OK"});
        QCOMPARE(boxes[0].defaultButton, QString("OK"));
        QCOMPARE(boxes[0].escapeButton, QString("OK"));
        QVERIFY(frm.cdsDados->IsEmpty());
        QVERIFY(frm.CnSorvala->Connected());
    }

    void missingTableWarnsThenReports() {
        // The database opens normally but has no table Encerra, so the connection succeeds and the
        // query fails. The order of the boxes matters: the warning that nothing was found comes
        // first, the engine's error second.
        const QString path = dbs_.Create("notable.fb", {"CREATE TABLE Outra (X INTEGER)"});
        TfrmPrincipal frm;
        OpenWindow(frm);
        Show(frm, good_);
        const auto boxes = Show(frm, path);
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].caption, QString("Alerta"));
        QCOMPARE(boxes[0].text, kNothingFound);
        QCOMPARE(boxes[1].caption, Application::Title());
        QCOMPARE(boxes[1].caption, QString("test_show_command"));
        QCOMPARE(boxes[1].icon, QMessageBox::Critical);
        QCOMPARE(boxes[1].buttons, QStringList{"OK"});
        // The line and column point into the SQL that the window sends, so moving the table name
        // within that statement changes this text.
        QCOMPARE(boxes[1].text, QString("Dynamic SQL Error\nSQL error code = -204\nTable unknown\n"
                                        "ENCERRA\nAt line 5, column 7."));
        QVERIFY(frm.cdsDados->IsEmpty());
    }

    // A date before day zero with a time of day keeps its day in the result table and the grid.
    void keepsTheDayBeforeDayZero_data() {
        QTest::addColumn<QByteArray>("dateType");
        QTest::newRow("date") << QByteArray("DATE");
        QTest::newRow("text") << QByteArray("VARCHAR(20)");
    }
    void keepsTheDayBeforeDayZero() {
        QFETCH(QByteArray, dateType);
        const QString path = dbs_.CreateStore(
            QString("antigas_%1.fb").arg(QTest::currentDataTag()),
            Receipts{{"01", "0001", "0001", "1800-01-01 10:00"},
                     {"01", "0001", "0001", "1799-12-31 23:00"},
                     {"01", "0002", "0002", "1899-12-29 06:00"},
                     {"01", "0003", "0003", "1899-12-30 23:59"}},
            "CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento " + dateType);
        TfrmPrincipal frm;
        OpenWindow(frm);
        QCOMPARE(Show(frm, path).size(), 0);
        // Four receipts give three rows, because the first two share branch, PDV and machine and
        // only the later date, 1800-01-01, stays. Counted in days from 1899-12-30, the receipt of
        // 1899-12-29 06:00 lies at -0.75; rounding that toward zero would wrongly show the 30th.
        const QList<Row> rows{{"01", "0001", "0001", QDate(1800, 1, 1)},
                              {"01", "0002", "0002", QDate(1899, 12, 29)},
                              {"01", "0003", "0003", QDate(1899, 12, 30)}};
        QCOMPARE(Rows(*frm.cdsDados), rows);
        const int data = frm.cdsDados->FieldByName("Data")->Index();
        for (int row = 0; row < rows.size(); ++row)
            QCOMPARE(frm.dsDados->index(row, data).data().toString(),
                     QLocale::system().toString(rows[row].data, QLocale::ShortFormat));
    }

    void unreadableDateKeepsTheRowUnderConstruction_data() {
        QTest::addColumn<Receipts>("receipts");
        QTest::addColumn<QList<Row>>("rows");
        QTest::newRow("after a good row")
            << Receipts{{"01", "0001", "0001", "2024-01-01"}, {"01", "0002", "0002", "nodate"}}
            << QList<Row>{{"01", "0001", "0001", QDate(2024, 1, 1)}, {"01", "0002", "0002", {}}};
        // A receipt gives the PDV before the machine, as the table's columns do, while a result
        // row has the machine first. That is why 0002 and 0003 change places here. The date that
        // could not be read stays null.
        QTest::newRow("as the only row")
            << Receipts{{"07", "0002", "0003", "nodate"}} << QList<Row>{{"07", "0003", "0002", {}}};
    }
    void unreadableDateKeepsTheRowUnderConstruction() {
        QFETCH(Receipts, receipts);
        QFETCH(QList<Row>, rows);
        const QString path = dbs_.CreateStore(
            QString("textdate%1.fb").arg(QTest::currentDataTag()).replace(' ', '_'), receipts,
            "CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento VARCHAR(20)");
        TfrmPrincipal frm;
        OpenWindow(frm);
        const auto boxes = Show(frm, path);
        QCOMPARE(boxes.size(), 1); // no warning: the row under construction counts
        QCOMPARE(boxes[0].caption, QString("test_show_command"));
        QCOMPARE(boxes[0].text, QString("'nodate' is not a valid date and time."));
        QCOMPARE(Rows(*frm.cdsDados), rows);
        QCOMPARE(frm.cdsDados->RecNo(), 0);
    }

    // A path or a database value in a box is drawn character for character, never read as
    // markup, and the message's line breaks (a lone CR among them) are drawn as line breaks.
    // Fusion lets the text be selected; the Windows style, like many desktop styles, does not.
    void untrustedTextIsDrawnAsItStands_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("shownBy");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("lines"); // %1: the database's path
        for (const QString style : {"Fusion", "Windows"}) {
            // Starts a data row tagged with both the case and the style and fills in the style
            // column, so the calls below supply only the remaining three columns.
            const auto row = [&](const char* tag) -> QTestData& {
                return QTest::addRow("%s, %s", tag, qPrintable(style)) << style;
            };
            row("path in the connection failure")
                << "path" << QString::fromUtf8("Informação")
                << QStringList{listing::ConnectFailureText,
                               "I/O error during \"open\" operation for file \"%1\"",
                               "Error while trying to open file", "No such file or directory"};
            row("text date in the error report")
                << "date"
                << "test_show_command"
                << QStringList{"'" + kMarkup + QString::fromUtf8("amanhã") +
                               "' is not a valid date and time."};
            row("warning") << "warning"
                           << "Alerta" << QStringList{"Motivo:", kMarkup, "fim", "<i>fim</i>"};
            row("confirmation") << "confirmation" << QString::fromUtf8("Confirmação")
                                << QStringList{"Motivo:", kMarkup, "fim", "<i>fim</i>"};
        }
    }
    void untrustedTextIsDrawnAsItStands() {
        QFETCH(QString, style);
        QFETCH(QString, shownBy);
        QFETCH(QString, caption);
        QFETCH(QStringList, lines);
        const StyleInUse inUse(style);
        // This path is never created, so in the "path" case the connection fails and the message
        // quotes it, markup included.
        QString path = dbs_.PathOf("a" + kMarkup + ".fb");
        if (shownBy == "date") {
            // The byte E3 is "ã" in Latin-1, and the box must show it as that letter. The value
            // takes 17 characters of markup plus 6, 23 in all, which would not fit the VARCHAR(20)
            // used by the other text date tests.
            const QByteArray value = kMarkup.toLatin1() + "amanh\xE3";
            path = dbs_.CreateStore(
                "markupdate.fb", Receipts{{"01", "0001", "0001", value}},
                "CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento VARCHAR(40)");
        }
        for (QString& line : lines)
            line.replace("%1", path);

        TfrmPrincipal frm;
        OpenWindow(frm);
        QList<ModalBoxes::Box> boxes;
        // Contains three kinds of line break: a lone CR, a CR LF pair and a lone LF. They must
        // give exactly four drawn lines; counting CR LF as two breaks would add an empty one.
        const QString text = QStringLiteral("Motivo: \r") + kMarkup + "\r\nfim\n<i>fim</i>";
        if (shownBy == "warning" || shownBy == "confirmation") {
            ModalBoxes watch;
            if (shownBy == "warning")
                ShowWarning(text);
            else
                QVERIFY(Confirm(text));
            boxes = watch.Seen();
        } else {
            boxes = Show(frm, path);
        }
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, caption);
        // An empty result means that the drawing matches the lines. Comparing it with an empty
        // string, instead of testing it for emptiness, puts the difference into the failure
        // report.
        QCOMPARE(DrawnDifference(boxes[0].drawn, boxes[0].font, lines), QString());
    }
};

QTEST_MAIN(TestShowCommand)
#include "test_show_command.moc"
