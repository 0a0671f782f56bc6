// The main window: its start, its controls and grid, the file chooser and closing, driven as a
// user drives them, on real Firebird databases.

#include "Dialogs.h"
#include "Forms.h"
#include "ModalBoxes.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

namespace {

using Receipts = QList<StoreDatabases::Receipt>;

const QString kConnectFailure =
    QString::fromUtf8("Impossível conectar ao banco de dados do Sorvala pelo seguinte motivo: \r");

// Formats an expected date by the same system locale rule that the tests expect of the grid, so
// the comparisons do not depend on the machine's regional settings.
QString Short(QDate date) {
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

// The grid's rows as it shows them, in the columns' present order.
QList<QStringList> Shown(const TfrmPrincipal& frm) {
    // Walks the columns by their place on screen and translates each place into the model's
    // column. Once the user has dragged the date column to the front, the first cell of each row
    // here is the date, although it is still column 3 in the model.
    const QHeaderView* titles = frm.dbgDados->horizontalHeader();
    QList<QStringList> rows;
    for (int row = 0; row < frm.dsDados->rowCount(); ++row) {
        QStringList cells;
        for (int visual = 0; visual < titles->count(); ++visual)
            cells.append(frm.dsDados->index(row, titles->logicalIndex(visual)).data().toString());
        rows.append(cells);
    }
    return rows;
}

// Reads the titles in the same on-screen order as Shown, so title and cell match by position.
QStringList Titles(const TfrmPrincipal& frm) {
    const QHeaderView* titles = frm.dbgDados->horizontalHeader();
    QStringList result;
    for (int visual = 0; visual < titles->count(); ++visual)
        result.append(
            frm.dsDados->headerData(titles->logicalIndex(visual), Qt::Horizontal).toString());
    return result;
}

// Answers the next file dialog: records how it came up, then types a name into it and confirms,
// or cancels it when the name is empty.
class FileChooser : public QObject {
public:
    // Copied while the dialog is up, because the window has released it by the time a test looks
    // at these values.
    struct Seen {
        QString title;
        QStringList filters;
        QFileDialog::FileMode fileMode;
        QFileDialog::AcceptMode acceptMode;
        QString defaultSuffix;
        Qt::WindowModality modality;
    };

    // Must be constructed before the click that opens the dialog. That click does not return until
    // the dialog closes, and meanwhile the timer keeps firing from the dialog's own event loop.
    explicit FileChooser(QString typed) : typed_(std::move(typed)) {
        connect(&timer_, &QTimer::timeout, this, &FileChooser::Poll);
        timer_.start(5);
    }
    const QList<Seen>& Dialogs() const { return seen_; }

private:
    void Poll() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The timer goes on firing after an answer, and the dialog stays up until the queued call
        // closes it. The property marked on the dialog itself keeps it from being recorded and
        // answered twice.
        if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        seen_.append({dialog->windowTitle(), dialog->nameFilters(), dialog->fileMode(),
                      dialog->acceptMode(), dialog->defaultSuffix(), dialog->windowModality()});
        if (typed_.isEmpty()) {
            // Closing is queued so that Poll returns first. With the dialog as context object, the
            // call is dropped if the dialog is destroyed before it runs.
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->reject(); });
            return;
        }
        // This is the object name of the name field in Qt's own file dialog. A native platform
        // dialog has no such child, so the check below also demands that Qt's dialog is in use.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(typed_);
        // QFileDialog makes accept() protected, while QDialog has it public. The cast gives access
        // to it, and since the function is virtual, QFileDialog's own handling of the typed name
        // still runs.
        QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
    }

    QTimer timer_;
    QString typed_;
    QList<Seen> seen_;
};

} // namespace

// The databases and their expected rows are made once in initTestCase, and the tests only read
// them. Each test opens its own window, so neither column changes nor a connection carry over from
// one to the next.
class TestWindow : public QObject {
    Q_OBJECT
    TemporaryLogin login_{QStringLiteral("pw")};
    StoreDatabases dbs_;
    QString good_, other_, noExtension_;
    QList<QStringList> goodRows_, otherRows_;

    void OpenWindow(TfrmPrincipal& frm) {
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
    }

    // Presses the show button as a click does; returns the boxes it showed.
    QList<ModalBoxes::Box> Show(TfrmPrincipal& frm, const QString& path) {
        frm.EdBancoSorvala->setText(path);
        ModalBoxes boxes;
        // Unlike click(), a simulated mouse press also moves the focus to the button, which the
        // grid's highlight test relies on.
        QTest::mouseClick(frm.btMostrar, Qt::LeftButton);
        return boxes.Seen();
    }

private slots:
    void initTestCase() {
        Application::Initialize();
        good_ = dbs_.CreateStore("good.fb",
                                 Receipts{{"02", "0002", "12345", "2024-02-10 08:00"},
                                          {"01", "0001", "0001", "2024-01-05 10:00"},
                                          {"01", "0001", "0001", "2024-03-01 23:59"},
                                          {"01", "0001", "0002", "2023-12-31"},
                                          {"02", "0003", "0009", ""}},
                                 "CodEmpresa CHAR(2), PDV CHAR(4), Maquina VARCHAR(6), "
                                 "Dt_movimento DATE");
        // Five receipts give four rows, ordered by branch and then by machine, with the machine
        // before the PDV. The two receipts of 01/0001/0001 merge into the later date, 2024-03-01.
        // Machine 12345 appears cut to four characters, 1234, and the receipt without a date shows
        // day zero, 1899-12-30.
        goodRows_ = {{"01", "0001", "0001", Short({2024, 3, 1})},
                     {"01", "0002", "0001", Short({2023, 12, 31})},
                     {"02", "0009", "0003", Short({1899, 12, 30})},
                     {"02", "1234", "0002", Short({2024, 2, 10})}};
        other_ = dbs_.CreateStore("other.fb", Receipts{{"07", "0001", "0001", "2025-05-05"}});
        otherRows_ = {{"07", "0001", "0001", Short({2025, 5, 5})}};
        // A copy of the good database under a name with no extension. The chooser test uses it to
        // show that such a name is taken as typed, with no .fb added.
        noExtension_ = dbs_.PathOf("semextensao");
        QVERIFY(QFile::copy(good_, noExtension_));
    }

    void startsWithTheEmptyPathBoxFocusedAndTheGridEmpty() {
        TfrmPrincipal frm;
        OpenWindow(frm);
        QCOMPARE(frm.windowTitle(), QString("Tarvelo"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frm.EdBancoSorvala));
        QVERIFY(frm.EdBancoSorvala->text().isEmpty());
        QVERIFY(frm.EdBancoSorvala->isReadOnly());

        QCOMPARE(Titles(frm), QStringList({"Filial", "Nº Máquina", "Nº Seq. PDV", "Última Data"}));
        QList<int> widths;
        for (int visual = 0; visual < 4; ++visual)
            widths.append(frm.dbgDados->horizontalHeader()->sectionSize(
                frm.dbgDados->horizontalHeader()->logicalIndex(visual)));
        QCOMPARE(widths, QList<int>({33, 64, 70, 95}));
        // An empty table still shows one blank row in the grid, and the current index stands on
        // it, although the data set below reports itself empty.
        QCOMPARE(Shown(frm), QList<QStringList>({{"", "", "", ""}}));
        QCOMPARE(frm.dbgDados->currentIndex().row(), 0);

        QCOMPARE(frm.dbgDados->DataSource(), frm.dsDados);
        QCOMPARE(frm.dsDados->DataSet(), frm.cdsDados);
        QVERIFY(frm.cdsDados->Active());
        QVERIFY(frm.cdsDados->IsEmpty());
        QVERIFY(!frm.CnSorvala->Connected());
        // The count before any path has been tried. After an attempt with an empty path, the show
        // command's test finds 13.
        QCOMPARE(frm.CnSorvala->Params.Count(), 14);
        QCOMPARE(frm.cdsDadosCodEmpresa->FieldName(), QString("CodEmpresa"));
        QCOMPARE(frm.cdsDadosMaquina->FieldName(), QString("Maquina"));
        QCOMPARE(frm.cdsDadosPDV->FieldName(), QString("PDV"));
        QCOMPARE(frm.cdsDadosData->FieldName(), QString("Data"));
        QVERIFY(frm.keyPreview());
    }

    void windowHasItsSizePlaceAndBorder() {
        TfrmPrincipal frm;
        OpenWindow(frm);
        QCOMPARE(frm.size(), QSize(350, 413));
        const QRect screen = frm.screen()->availableGeometry();
        const QRect outer = frm.frameGeometry();
        // Centring is measured on the frame, title bar and borders included, within the part of
        // the screen that panels leave free. The halves are integer divisions, so an odd remainder
        // is rounded.
        QCOMPARE(outer.topLeft(), QPoint(screen.x() + (screen.width() - outer.width()) / 2,
                                         screen.y() + (screen.height() - outer.height()) / 2));
        const Qt::WindowFlags flags = frm.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(frm.font().family(), QString("MS Sans Serif"));
        QCOMPARE(frm.font().pointSize(), 8);
        // The text height of the design. windowScalesToTheTextHeight divides by this same 13, so a
        // font with another height would change the window's size as well.
        QCOMPARE(QFontMetrics(frm.font()).height(), 13);
        QCOMPARE(frm.palette().color(QPalette::Window), frm.palette().color(QPalette::Button));

        // Whatever the platform reports back about the request, the window ends up not maximised.
        frm.showMaximized();
        // Both the widget's state and the native window's are checked, and repeatedly, because the
        // platform may report a change of state some time after the request.
        QTRY_VERIFY(!frm.windowState().testFlag(Qt::WindowMaximized) &&
                    !frm.windowHandle()->windowStates().testFlag(Qt::WindowMaximized));
    }

    void controlsKeepTheirPlaces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("path box") << "EdBancoSorvala" << QRect(10, 25, 298, 21);
        QTest::newRow("choose button") << "btAbrirSorvala" << QRect(311, 23, 27, 25);
        QTest::newRow("show button") << "btMostrar" << QRect(227, 52, 111, 30);
        QTest::newRow("grid") << "dbgDados" << QRect(8, 88, 330, 265);
        QTest::newRow("exit button") << "btSair" << QRect(232, 364, 105, 30);
    }
    // Neither a larger nor a smaller window moves a control; a smaller one scrolls.
    void controlsKeepTheirPlaces() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        TfrmPrincipal frm;
        OpenWindow(frm);
        // A widget's geometry is relative to its parent, so the expected rectangles stay the same
        // when the area scrolls or the window grows.
        auto* control = frm.findChild<QWidget*>(name);
        QVERIFY(control);
        auto* area = frm.findChild<QScrollArea*>();
        QVERIFY(area);
        for (const QSize size : {QSize(350, 413), QSize(600, 700), QSize(200, 150)}) {
            frm.resize(size);
            QApplication::processEvents();
            QCOMPARE(control->geometry(), geometry);
            // The controls need 338 by 394 pixels. Widths 350 and 600 are enough and 200 is not,
            // and the heights of these three sizes fall on the same side of 394. One flag can
            // therefore serve both scroll bars; a narrow but tall size would need one for each.
            const bool smaller = size.width() < 338;
            QCOMPARE(area->horizontalScrollBar()->isVisible(), smaller);
            QCOMPARE(area->verticalScrollBar()->isVisible(), smaller);
        }
        // Scrolled to the end, the far corner of the controls is in view.
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        // The window still has the last size of the loop, 200 by 150. The exit button ends at 337
        // by 394, close to the far edge of the controls, so its corner is in view only if both
        // bars can scroll all the way.
        const QPoint corner = frm.btSair->mapTo(&frm, frm.btSair->rect().bottomRight());
        QVERIFY(frm.rect().contains(corner));
    }

    void labelShowsItsWholeCaption() {
        TfrmPrincipal frm;
        OpenWindow(frm);
        QCOMPARE(frm.lblBancoSorvala->text(), QString("Caminho do banco do Sorvala"));
        QCOMPARE(frm.lblBancoSorvala->pos(), QPoint(10, 9));
        // The label must be at least as wide as its text, or the caption would be cut off in the
        // font actually used.
        QVERIFY(frm.lblBancoSorvala->width() >=
                frm.lblBancoSorvala->fontMetrics().horizontalAdvance(frm.lblBancoSorvala->text()));
        QVERIFY(frm.lblBancoSorvala->geometry().bottom() < frm.EdBancoSorvala->y());
        QVERIFY(!frm.lblBancoSorvala->buddy());
    }

    void tabOrderGoesRoundTheFiveControls() {
        TfrmPrincipal frm;
        OpenWindow(frm);
        const QList<QWidget*> expected{frm.EdBancoSorvala, frm.btAbrirSorvala, frm.btMostrar,
                                       frm.dbgDados, frm.btSair};
        QList<QWidget*> forward;
        QWidget* widget = frm.EdBancoSorvala;
        do {
            // The focus chain is a ring through the window's widgets, including containers and
            // others that Tab skips. Only those that take Tab focus and would be visible count,
            // and the walk ends when it is back at the path box.
            if (widget->focusPolicy() & Qt::TabFocus && widget->isVisibleTo(&frm))
                forward.append(widget);
            widget = widget->nextInFocusChain();
        } while (widget != frm.EdBancoSorvala);
        QCOMPARE(forward, expected);
    }

    void buttonsShowTheirPicturesCaptionsAndHints_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        // True where the test also examines the icon's disabled picture, which must then be grey.
        QTest::addColumn<bool>("greyedTwin");
        QTest::newRow("choose") << "btAbrirSorvala"
                                << ""
                                << "Procurar arquivo de clientes" << true;
        QTest::newRow("show") << "btMostrar"
                              << "&Mostrar Números"
                              << "" << false;
        QTest::newRow("exit") << "btSair"
                              << "&Sair"
                              << "Encerra a aplicação" << true;
    }
    void buttonsShowTheirPicturesCaptionsAndHints() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(bool, greyedTwin);
        TfrmPrincipal frm;
        OpenWindow(frm);
        auto* button = frm.findChild<TBitBtn*>(name);
        QVERIFY(button);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->toolTip(), hint);
        QVERIFY(button->ShowHint());
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
        QCOMPARE(button->iconSize(), QSize(16, 16));

        const QImage normal = button->icon().pixmap(16, QIcon::Normal).toImage();
        const QImage disabled = button->icon().pixmap(16, QIcon::Disabled).toImage();
        QCOMPARE(normal.size(), QSize(16, 16));
        QCOMPARE(normal.pixelColor(0, 15).alpha(), 0); // the background is transparent
        constexpr int kOpaque = 255;
        int drawn = 0, coloured = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QColor c = normal.pixelColor(x, y);
                // Each comparison adds 0 or 1. Of the 256 pixels, more than 60 must be opaque and
                // more than 20 of those clearly coloured, which rules out a blank or an all-grey
                // picture without fixing its exact pixels.
                drawn += c.alpha() == kOpaque;
                coloured += c.alpha() == kOpaque && c.saturation() > 80;
            }
        QVERIFY2(drawn > 60 && coloured > 20, qPrintable(QString::number(drawn)));
        if (greyedTwin) {
            // Checks every pixel of the disabled picture: a saturation below 10 leaves only shades
            // of grey.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    QVERIFY(disabled.pixelColor(x, y).saturation() < 10);
            QCOMPARE(disabled.pixelColor(0, 15).alpha(), 0);
        }

        // The hint shows where there is a text, after half a second.
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
        // Removes a tip left from before, so that the one found below comes from this button. Qt
        // hides tips after a short delay, which is one reason the visibility check retries.
        QToolTip::hideText();
        // Sending the help event directly brings the hint up without moving the mouse or waiting
        // for the wake-up delay, which the style hint check above covers by itself.
        QHelpEvent help(QEvent::ToolTip, button->rect().center(),
                        button->mapToGlobal(button->rect().center()));
        QApplication::sendEvent(button, &help);
        QTRY_COMPARE(QToolTip::isVisible(), !hint.isEmpty());
        if (!hint.isEmpty())
            QCOMPARE(QToolTip::text(), hint);
        QToolTip::hideText();
    }

    void aListingFillsTheGridOnItsFirstRow() {
        TfrmPrincipal frm;
        OpenWindow(frm);
        QCOMPARE(Show(frm, good_).size(), 0);
        QCOMPARE(Shown(frm), goodRows_);
        QCOMPARE(frm.dbgDados->currentIndex().row(), 0);
        QCOMPARE(frm.dbgDados->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(frm.dbgDados->selectionModel()->selectedRows()[0].row(), 0);

        // The show button has the focus: the first row is not highlighted until the grid has.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frm.btMostrar));
        const QPoint cell = frm.dbgDados->visualRect(frm.dsDados->index(0, 1)).center();
        // Grabs the grid anew at each call, so the same cell can be compared before and after the
        // grid gets the focus.
        const auto colourAt = [&] {
            return frm.dbgDados->viewport()->grab().toImage().pixelColor(cell);
        };
        QCOMPARE(colourAt(), frm.dbgDados->palette().color(QPalette::Base));
        frm.dbgDados->setFocus();
        QTRY_VERIFY(frm.dbgDados->hasFocus());
        QCOMPARE(colourAt(), frm.dbgDados->palette().color(QPalette::Highlight));

        // Another listing replaces the rows; one whose connection fails keeps them.
        QCOMPARE(Show(frm, other_).size(), 0);
        QCOMPARE(Shown(frm), otherRows_);
        // The failed connection shows exactly one box, and the rows of the previous listing stay.
        QCOMPARE(Show(frm, dbs_.PathOf("nowhere.fb")).size(), 1);
        QCOMPARE(Shown(frm), otherRows_);
    }

    void aMovedOrResizedColumnStaysSoAfterANewListing() {
        TfrmPrincipal frm;
        OpenWindow(frm);
        Show(frm, good_);
        QHeaderView* titles = frm.dbgDados->horizontalHeader();
        // Puts the date column, 3 in the model, at the front. Place 1 on screen then belongs to
        // Filial, and that is the column the next line widens from 33 to 50.
        titles->moveSection(3, 0);
        titles->resizeSection(titles->logicalIndex(1), 50);
        QCOMPARE(Titles(frm), QStringList({"Última Data", "Filial", "Nº Máquina", "Nº Seq. PDV"}));
        // Two more listings, of different databases, must leave the order and the width alone. The
        // last check reads a row as well, to show that the cells moved along with their titles.
        Show(frm, other_);
        Show(frm, good_);
        QCOMPARE(Titles(frm), QStringList({"Última Data", "Filial", "Nº Máquina", "Nº Seq. PDV"}));
        QCOMPARE(titles->sectionSize(titles->logicalIndex(1)), 50);
        QCOMPARE(Shown(frm)[0], QStringList({goodRows_[0][3], "01", "0001", "0001"}));
    }

    void chooserPutsThePathInTheBoxAndConnects_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("connects");
        QTest::newRow("store database") << "good.fb" << true;
        QTest::newRow("name without extension") << "semextensao" << true;
        QTest::newRow("file that does not exist") << "missing.fb" << false;
    }
    void chooserPutsThePathInTheBoxAndConnects() {
        QFETCH(QString, typed);
        QFETCH(bool, connects);
        TfrmPrincipal frm;
        OpenWindow(frm);
        // Gives the window an open connection and rows in the grid, and then the path box is
        // cleared. Whatever the box holds afterwards must come from the chooser, and the rows show
        // whether choosing a file touched the grid.
        Show(frm, other_);
        frm.EdBancoSorvala->clear();

        const QString path = dbs_.PathOf(typed);
        // Both helpers must be in place before the click, because the file dialog and any message
        // box after it are opened and answered within it.
        FileChooser chooser(path);
        ModalBoxes boxes;
        QTest::mouseClick(frm.btAbrirSorvala, Qt::LeftButton);

        QCOMPARE(chooser.Dialogs().size(), 1);
        const FileChooser::Seen& dialog = chooser.Dialogs()[0];
        QCOMPARE(dialog.filters, QStringList{"Bancos de Dados Sorvala (*.fb)"});
        QCOMPARE(dialog.title, QFileDialog().windowTitle()); // the dialog's own title
        QCOMPARE(dialog.fileMode, QFileDialog::AnyFile);     // need not exist
        QCOMPARE(dialog.acceptMode, QFileDialog::AcceptOpen);
        QVERIFY(dialog.defaultSuffix.isEmpty());
        QCOMPARE(dialog.modality, Qt::ApplicationModal);
        QVERIFY(frm.findChildren<TOpenDialog*>().isEmpty()); // released
        QVERIFY(frm.findChildren<QFileDialog*>().isEmpty());

        QCOMPARE(frm.EdBancoSorvala->text(), path);
        QCOMPARE(frm.CnSorvala->Connected(), connects);
        // The chosen path is stored in the connection's parameters even when the attempt to
        // connect fails.
        QCOMPARE(frm.CnSorvala->Params.Values("Database"), path);
        QCOMPARE(Shown(frm), otherRows_); // the grid waits for the next listing
        if (connects) {
            QCOMPARE(boxes.Seen().size(), 0);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frm.btAbrirSorvala));
        } else {
            QCOMPARE(boxes.Seen().size(), 1);
            QCOMPARE(boxes.Seen()[0].caption, QString::fromUtf8("Informação"));
            QVERIFY(boxes.Seen()[0].text.startsWith(kConnectFailure));
            QVERIFY(boxes.Seen()[0].text.contains(path));
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frm.EdBancoSorvala));
            // After a failure the path box has the focus with its whole text selected; after a
            // success the focus is on the choose button.
            QCOMPARE(frm.EdBancoSorvala->selectedText(), path);
        }
        QVERIFY(frm.isActiveWindow());
    }

    void cancellingTheChooserChangesNothing() {
        TfrmPrincipal frm;
        OpenWindow(frm);
        const QString missing = dbs_.PathOf("missing.fb");
        {
            // The inner block ends this chooser before the second dialog opens. Were its timer
            // still running, it could answer that dialog with the missing path instead of letting
            // it be cancelled.
            FileChooser chooser(missing);
            ModalBoxes boxes;
            QTest::mouseClick(frm.btAbrirSorvala, Qt::LeftButton);
            QCOMPARE(boxes.Seen().size(), 1);
        }
        // Taken after the failed attempt, so the parameters already hold the missing path, and any
        // change made by the cancelled dialog would show.
        const QStringList params = frm.CnSorvala->Params.Lines();
        FileChooser chooser(QString{});
        ModalBoxes boxes;
        QTest::mouseClick(frm.btAbrirSorvala, Qt::LeftButton);
        QCOMPARE(chooser.Dialogs().size(), 1);
        QCOMPARE(boxes.Seen().size(), 0); // no connection was tried
        QCOMPARE(frm.EdBancoSorvala->text(), missing);
        QCOMPARE(frm.CnSorvala->Params.Lines(), params);
        QVERIFY(frm.findChildren<TOpenDialog*>().isEmpty());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frm.btAbrirSorvala));
    }

    void closingAsksNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("exit button") << "button";
        QTest::newRow("close box") << "close box";
    }
    // The window closes at once; with it go the result table and the connection, which frees
    // the database for another process.
    void closingAsksNothing() {
        QFETCH(QString, how);
        // Allocated on the heap so that the test decides when the window is destroyed. Closing it
        // only hides it here; the checks after the delete need it gone.
        auto* frm = new TfrmPrincipal;
        OpenWindow(*frm);
        Show(*frm, good_);
        QVERIFY(frm->CnSorvala->Connected());
        bool held = false;
        // Proves that the window really holds the database. Otherwise the query that succeeds at
        // the end would say nothing about the connection being released.
        try {
            dbs_.Query(good_, "SELECT COUNT(*) FROM Encerra;");
        } catch (const FixtureError&) {
            held = true; // the embedded engine lets one process hold the file
        }
        QVERIFY(held);
        // A QPointer becomes null when its object is destroyed, so after the delete it tells
        // whether the result table went with the window.
        QPointer<TClientDataSet> table = frm->cdsDados;
        ModalBoxes boxes;
        if (how == "button")
            QTest::mouseClick(frm->btSair, Qt::LeftButton);
        else
            frm->windowHandle()->close();
        QTRY_VERIFY(!frm->isVisible());
        QCOMPARE(boxes.Seen().size(), 0);
        const QWidgetList windows = QApplication::topLevelWidgets();
        QVERIFY(std::none_of(windows.begin(), windows.end(),
                             [](const QWidget* w) { return w->isVisible(); }));
        delete frm;
        QVERIFY(table.isNull());
        // The query that failed while the window was open now succeeds and counts the five
        // receipts of good.fb.
        QVERIFY(dbs_.Query(good_, "SELECT COUNT(*) FROM Encerra;").contains("5"));
    }

    // On a screen whose text comes out taller than the design's 13 pixels, every control grows
    // by the same ratio.
    void windowScalesToTheTextHeight() {
        TfrmPrincipal frm;
        QFont font = frm.font();
        font.setPixelSize(16);
        frm.setFont(font);
        const int height = QFontMetrics(font).height();
        // With a height of 13 the ratio would be 1, and the test would pass without any scaling.
        QVERIFY(height != 13);
        OpenWindow(frm);
        // Multiplies before dividing and drops the fraction. With a text height of 19, for
        // example, a width of 350 becomes 6650 / 13 = 511. The window has to round in the same way
        // for these comparisons to hold.
        const auto scaled = [&](int value) { return value * height / 13; };
        QCOMPARE(frm.size(), QSize(scaled(350), scaled(413)));
        QCOMPARE(frm.btSair->geometry(), QRect(scaled(232), scaled(364), scaled(105), scaled(30)));
        QCOMPARE(frm.dbgDados->geometry(), QRect(scaled(8), scaled(88), scaled(330), scaled(265)));
        QCOMPARE(frm.dbgDados->horizontalHeader()->sectionSize(3), scaled(95));
        // The panel's minimum size must grow too, since it decides when the scroll bars appear;
        // left at 338 by 394, it could be smaller than the controls it holds.
        QCOMPARE(frm.findChild<QWidget*>("pnlControles")->minimumSize(),
                 QSize(scaled(338), scaled(394)));
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
