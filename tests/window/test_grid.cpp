// The data source (a table model over the in-memory table) and the data grid that shows it.

#include "DBClient.h"
#include "DBGrids.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// One row of input for Append. Call sites fill it by position with braces, so the order of the
// fields matters. A list that stops early keeps the defaults: {"09", "0001", "0001", 1} has a date
// because hasDate stays true.
struct Values {
    QString codEmpresa, maquina, pdv;
    TDateTime data = 0;
    bool hasDate = true;
};

// A table with the result table's four fields.
std::unique_ptr<TClientDataSet> NewTable() {
    auto table = std::make_unique<TClientDataSet>();
    table->setObjectName("cdsDados");
    // The order in which the fields are created gives the model's column numbers: CodEmpresa is 0,
    // Maquina 1, PDV 2 and Data 3. The tests use these numbers directly, as in Row(...)[2] for
    // PDV.
    table->CreateStringField("CodEmpresa", 2);
    table->CreateStringField("Maquina", 4);
    // The width of 4 is what cuts "123456" to "1234" in the "long text cut" case.
    table->CreateStringField("PDV", 4);
    table->CreateDateField("Data");
    table->Open();
    return table;
}

// Posts one row and leaves the table standing on it. A model attached to the table may not
// announce that row until the table moves or the event loop runs, so most callers go on to
// First().
void Append(TClientDataSet& table, const Values& v) {
    table.Append();
    table.FieldByName("CodEmpresa")->SetAsString(v.codEmpresa);
    table.FieldByName("Maquina")->SetAsString(v.maquina);
    table.FieldByName("PDV")->SetAsString(v.pdv);
    // Leaving the field unset keeps it null, which is shown as an empty cell. Setting it to 0
    // would be a real date, 30 December 1899.
    if (v.hasDate)
        table.FieldByName("Data")->SetAsDateTime(v.data);
    table.Post();
}

// Replaces the table's contents with numbered rows. Row i gets PDV 1000 + i, so the PDV still
// tells which row it was after others are deleted.
void Fill(TClientDataSet& table, int rows) {
    table.EmptyDataSet();
    for (int i = 0; i < rows; ++i)
        Append(table, {"01", QString::number(i), QString::number(1000 + i), 45000.0 + i});
    // Moving off the last appended row makes an attached model announce the rows still pending, so
    // callers can check its row count right away.
    table.First();
}

// Reads one row as display text in the model's column order. Moving columns in a grid's header
// does not change the result; invalid or null data gives "".
QStringList Row(const QAbstractItemModel& model, int row) {
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column)
        cells.append(model.index(row, column).data().toString());
    return cells;
}

// Field name, title and width for each column. They follow the table's field order, so a new grid
// shows each column at the position of its model number until something moves it.
const QList<TDBGrid::TColumn> kColumns{{"CodEmpresa", "Filial", 33},
                                       {"Maquina", "Nº Máquina", 64},
                                       {"PDV", "Nº Seq. PDV", 70},
                                       {"Data", "Última Data", 95}};

// The set leaves out dgAlwaysShowSelection, which the highlight test adds to compare both
// behaviours.
constexpr auto kGridOptions = TDBGrid::dgTitles | TDBGrid::dgIndicator | TDBGrid::dgColumnResize |
                              TDBGrid::dgColLines | TDBGrid::dgRowLines | TDBGrid::dgTabs |
                              TDBGrid::dgRowSelect | TDBGrid::dgConfirmDelete |
                              TDBGrid::dgCancelOnExit;

// A window with the grid and an edit box that can take the focus away from it.
struct GridWindow {
    // Members are destroyed in reverse order: the source goes while its table still exists, and
    // the window goes last, taking its children grid and other with it.
    QWidget window;
    TDBGrid* grid;
    QLineEdit* other;
    std::unique_ptr<TClientDataSet> table = NewTable();
    TDataSource source;

    GridWindow() {
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        grid = new TDBGrid(&window);
        layout->addWidget(other);
        layout->addWidget(grid);
        grid->setOptions(kGridOptions);
        grid->SetColumns(kColumns);
        source.SetDataSet(table.get());
        // The source already has an open, empty table here, so a new window starts with the grid
        // standing on the empty row.
        grid->SetDataSource(&source);
        window.resize(360, 300);
    }
    // Gives false if the window does not become active in time. Tests that grab pixels, click or
    // need the focus must call this first.
    bool Show() {
        window.show();
        return QTest::qWaitForWindowActive(&window);
    }
    // The colour the grid paints at the middle of a cell.
    QColor CellColor(int row, int column) {
        // The cell's rectangle is in viewport coordinates, so the viewport is grabbed and not the
        // whole grid. The chosen cell needs text that stays clear of its middle, such as a single
        // digit in the 64-pixel Maquina column.
        const QImage image = grid->viewport()->grab().toImage();
        return image.pixelColor(grid->visualRect(source.index(row, column)).center());
    }
    // The rows whose indicator cell shows the triangle.
    QList<int> MarkedRows() {
        // Finds the triangle by counting pixels in the header's text colour within each row's
        // band. Fewer than ten do not count as a mark. A row scrolled out of the image matches
        // nothing, so a marked row has to be visible to be found.
        QHeaderView* header = grid->verticalHeader();
        const QImage image = header->viewport()->grab().toImage();
        const QColor mark = header->palette().color(QPalette::WindowText);
        QList<int> rows;
        for (int row = 0; row < source.rowCount(); ++row) {
            const int top = header->sectionViewportPosition(row);
            int dark = 0;
            for (int y = top; y < top + header->sectionSize(row); ++y)
                for (int x = 0; x < image.width(); ++x)
                    dark += image.pixelColor(x, y) == mark;
            if (dark >= 10)
                rows.append(row);
        }
        return rows;
    }
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the cases for the
// slot of the same name without the ending. Each test builds its own table and source, so none
// depends on rows left by another.
class TestGrid : public QObject {
    Q_OBJECT

private slots:
    void anOpenEmptyTableShowsOneEmptyRow() {
        auto table = NewTable();
        TDataSource source;
        // The tester follows the model's signals and reports broken model rules as test failures.
        // It is attached before SetDataSet so that the arrival of the table is checked too.
        QAbstractItemModelTester tester(&source,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        source.SetDataSet(table.get());
        QCOMPARE(source.rowCount(), 1);
        QCOMPARE(source.columnCount(), 4);
        QVERIFY(source.ShowsEmptyRow());
        QCOMPARE(Row(source, 0), QStringList({"", "", "", ""}));
        QCOMPARE(source.CurrentRow(), 0);
        // With no grid columns set, the header gives the field name. Once a grid has set its
        // columns, the same call gives their titles.
        QCOMPARE(source.headerData(0, Qt::Horizontal).toString(), QString("CodEmpresa"));
        QVERIFY(!source.headerData(0, Qt::Vertical).isValid());
        QVERIFY(!(source.flags(source.index(0, 0)) & Qt::ItemIsEditable));

        TClientDataSet closed;
        closed.CreateStringField("X", 1);
        // A table that has fields but was never opened gives no rows at all, unlike an open one
        // with no records.
        source.SetDataSet(&closed);
        QCOMPARE(source.rowCount(), 0);
    }

    void showsWhatTheTableHolds_data() {
        QTest::addColumn<QString>("pdv");
        QTest::addColumn<double>("date");
        QTest::addColumn<bool>("hasDate");
        QTest::addColumn<QString>("shownPdv");
        QTest::addColumn<QString>("shownDate");
        // The expected dates are built with the system locale's short format, so the cases hold
        // whatever format the machine uses.
        const QLocale locale = QLocale::system();
        QTest::newRow("day") << "0001" << EncodeDateTime(QDate(2024, 3, 1)) << true << "0001"
                             << locale.toString(QDate(2024, 3, 1), QLocale::ShortFormat);
        // The second argument is in milliseconds. At 23:00 the value is nearly a whole day further
        // on, so rounding it would show 1 January 2024.
        QTest::newRow("time of day dropped")
            << "0002" << EncodeDateTime(QDate(2023, 12, 31), 23 * 3600000) << true << "0002"
            << locale.toString(QDate(2023, 12, 31), QLocale::ShortFormat);
        // Day zero is 30 December 1899, so this day lies on the negative side, where dropping the
        // time must not slip to a neighbouring day.
        QTest::newRow("time of day before day zero")
            << "0005" << EncodeDateTime(QDate(1899, 12, 29), 6 * 3600000) << true << "0005"
            << locale.toString(QDate(1899, 12, 29), QLocale::ShortFormat);
        // Zero is a valid date. The "no date" case passes the same 0.0 with hasDate false and
        // expects an empty cell, which keeps null and zero apart.
        QTest::newRow("date-time zero")
            << "0003" << 0.0 << true << "0003"
            << locale.toString(QDate(1899, 12, 30), QLocale::ShortFormat);
        QTest::newRow("no date") << "0004" << 0.0 << false << "0004"
                                 << "";
        // The bytes Windows-1252 leaves undefined are held as C1 controls, shown replaced.
        QTest::newRow("undefined code page bytes")
            << QString("a") + QChar(0x81) + QChar(0x9D) + "\u00C7" << 1.0 << true
            << QString("a") + QChar(0xFFFD) + QChar(0xFFFD) + "\u00C7"
            << locale.toString(QDate(1899, 12, 31), QLocale::ShortFormat);
        QTest::newRow("long text cut")
            << "123456" << 1.0 << true << "1234"
            << locale.toString(QDate(1899, 12, 31), QLocale::ShortFormat);
    }
    void showsWhatTheTableHolds() {
        QFETCH(QString, pdv);
        QFETCH(double, date);
        QFETCH(bool, hasDate);
        QFETCH(QString, shownPdv);
        QFETCH(QString, shownDate);
        auto table = NewTable();
        TDataSource source;
        source.SetDataSet(table.get());
        Append(*table, {"01", "0009", pdv, date, hasDate});
        // Moves off the appended row so that the source announces it and row 0 holds the record
        // instead of the empty row.
        table->First();
        QCOMPARE(Row(source, 0), QStringList({"01", "0009", shownPdv, shownDate}));
        QVERIFY(!source.ShowsEmptyRow());
    }

    // Every change of the table goes through Qt's model checks, announced as it happens.
    void modelChecksHoldThroughEveryChange() {
        auto table = NewTable();
        TDataSource source;
        QAbstractItemModelTester tester(&source,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        source.SetDataSet(table.get());
        Fill(*table, 6);
        QCOMPARE(source.rowCount(), 6);
        QCOMPARE(Row(source, 5)[2], QString("1005"));

        // Record numbers start at 0, so this is the third row, PDV 1002. After the delete row 2
        // holds 1003, and the current row stays at 2.
        table->SetRecNo(2);
        table->Delete();
        QCOMPARE(source.rowCount(), 5);
        QCOMPARE(Row(source, 2)[2], QString("1003"));
        QCOMPARE(source.CurrentRow(), 2);
        // Deleting the last row has no following row to move to, so the current row steps back
        // from 4 to 3.
        table->Last();
        table->Delete();
        QCOMPARE(source.rowCount(), 4);
        QCOMPARE(source.CurrentRow(), 3);
        while (!table->IsEmpty())
            table->Delete();
        // Removing the last record puts the empty row in its place, so the count stays at 1 and
        // does not reach 0.
        QCOMPARE(source.rowCount(), 1);
        QVERIFY(source.ShowsEmptyRow());

        Fill(*table, 3);
        QCOMPARE(source.rowCount(), 3);
        // Rows appended and left without moving off them come with the event loop.
        Append(*table, {"09", "0001", "0001", 1});
        Append(*table, {"09", "0002", "0001", 1});
        // QTRY_COMPARE keeps the event loop running until the count is right; a plain QCOMPARE
        // would look before the pending rows are announced.
        QTRY_COMPARE(source.rowCount(), 5);
        QCOMPARE(source.CurrentRow(), 4);
        table->EmptyDataSet();
        QCOMPARE(source.rowCount(), 1);
        QVERIFY(source.ShowsEmptyRow());
    }

    // However many rows come in one go, the views hear of them in two steps: the first row at
    // once, the rest together when the table moves off the last one.
    void aBurstOfRowsIsAnnouncedInTwoSteps_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("ten thousand") << 10000;
    }
    void aBurstOfRowsIsAnnouncedInTwoSteps() {
        QFETCH(int, rows);
        GridWindow w;
        QVERIFY(w.Show());
        // The spies are attached after the window is shown, so they count just the signals caused
        // by the load below.
        QSignalSpy inserted(&w.source, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&w.source, &QAbstractItemModel::dataChanged);
        QSignalSpy current(w.grid->selectionModel(), &QItemSelectionModel::currentChanged);
        w.table->EmptyDataSet();
        for (int i = 0; i < rows; ++i) {
            Append(*w.table, {"01", "0001", QString::number(i), 1});
            // The count stays at 1 throughout: the first record takes over the empty row, and
            // later ones wait until the table moves.
            QCOMPARE(w.source.rowCount(), 1);
        }
        w.table->First();
        QCOMPARE(w.source.rowCount(), rows);
        QCOMPARE(changed.size(), 1); // the first row took the empty row's place
        QCOMPARE(inserted.size(), rows > 1 ? 1 : 0);
        if (rows > 1) {
            // Arguments 1 and 2 of rowsInserted are the first and last new row. For ten thousand
            // rows the single signal covers 1 to 9999, as row 0 was announced by dataChanged.
            QCOMPARE(inserted[0][1].toInt(), 1);
            QCOMPARE(inserted[0][2].toInt(), rows - 1);
        }
        // The grid must not follow the table through each append, so the number of current-row
        // changes has a fixed limit that does not grow with the load.
        QVERIFY2(current.size() <= 2, qPrintable(QString::number(current.size())));
        QCOMPARE(w.grid->currentIndex().row(), 0);
        QCOMPARE(Row(w.source, rows - 1)[2], QString::number(rows - 1));
    }

    // Rows loaded with the table's controls disabled reach the grid at once when they are
    // enabled again: the grid reads the table afresh and stands on its current row.
    void aQuietLoadIsShownAtOnce_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("ten thousand") << 10000;
    }
    void aQuietLoadIsShownAtOnce() {
        QFETCH(int, rows);
        GridWindow w;
        QVERIFY(w.Show());
        w.table->EmptyDataSet();
        QSignalSpy reset(&w.source, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&w.source, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&w.source, &QAbstractItemModel::dataChanged);
        {
            // The guard turns the controls back on when it is destroyed at the closing brace, so
            // the checks inside the block see the old state and those after it see the loaded one.
            const TControlsDisabled quiet(*w.table);
            for (int i = 0; i < rows; ++i)
                Append(*w.table, {"01", "0001", QString::number(i), 1});
            QCOMPARE(w.source.rowCount(), 1);
            QCOMPARE(reset.size(), 0);
        }
        // The load arrives as one model reset with no insert or change signals. With nothing
        // loaded there is no reset either, and the empty row stays.
        QCOMPARE(reset.size(), rows > 0 ? 1 : 0);
        QCOMPARE(inserted.size() + changed.size(), 0);
        QCOMPARE(w.source.rowCount(), std::max(rows, 1));
        QCOMPARE(w.source.ShowsEmptyRow(), rows == 0);
        // Appending leaves the table on its last row, so the grid lands on 9999 for ten thousand
        // rows. With none it stands on the empty row, 0.
        QCOMPARE(w.grid->currentIndex().row(), std::max(rows - 1, 0));
        w.table->First();
        QCOMPARE(w.grid->currentIndex().row(), 0);
        QCOMPARE(w.grid->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(w.MarkedRows(), QList<int>{0});
        if (rows > 0)
            QCOMPARE(Row(w.source, rows - 1)[2], QString::number(rows - 1));
    }

    void gridStandsOnTheCurrentRowWithTheWholeRowSelected() {
        GridWindow w;
        QVERIFY(w.Show());
        QCOMPARE(w.grid->currentIndex().row(), 0); // the empty row
        QCOMPARE(w.MarkedRows(), QList<int>{0});
        Fill(*w.table, 5);
        QCOMPARE(w.grid->currentIndex().row(), 0);
        QCOMPARE(w.grid->selectionModel()->selectedRows().size(), 1);
        // One selected row across the four columns gives four indexes.
        QCOMPARE(w.grid->selectionModel()->selectedIndexes().size(), 4);
        QCOMPARE(w.MarkedRows(), QList<int>{0});

        w.table->SetRecNo(3);
        QCOMPARE(w.grid->currentIndex().row(), 3);
        QCOMPARE(w.MarkedRows(), QList<int>{3});

        // A click on a row makes it the table's current row.
        const QRect cell = w.grid->visualRect(w.source.index(1, 2));
        // The click goes to the viewport because visualRect gives viewport coordinates.
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(w.table->RecNo(), 1);
        QCOMPARE(w.grid->selectionModel()->selectedRows().value(0).row(), 1);
        QCOMPARE(w.MarkedRows(), QList<int>{1});
        // Ctrl+click does not take the selection away.
        QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
        QCOMPARE(w.grid->selectionModel()->selectedRows().size(), 1);

        // Removing the current row leaves the grid on the row that followed it.
        w.table->Delete();
        // Record 1 was PDV 1001. Once it is gone, 1002 moves up into the same number, so the
        // position is unchanged while the data under it is new.
        QCOMPARE(w.table->RecNo(), 1);
        QCOMPARE(w.grid->currentIndex().row(), 1);
        QCOMPARE(w.source.index(1, 2).data().toString(), QString("1002"));
    }

    void currentRowIsHighlightedOnlyWhileTheGridHasTheFocus_data() {
        QTest::addColumn<bool>("alwaysShowSelection");
        QTest::newRow("classic") << false;
        QTest::newRow("always show selection") << true;
    }
    void currentRowIsHighlightedOnlyWhileTheGridHasTheFocus() {
        QFETCH(bool, alwaysShowSelection);
        GridWindow w;
        if (alwaysShowSelection)
            w.grid->setOptions(kGridOptions | TDBGrid::dgAlwaysShowSelection);
        QVERIFY(w.Show());
        Fill(*w.table, 3);
        // The colour group is named outright so that the expected colours do not depend on the
        // state the widget is in when they are read.
        const QColor highlight = w.grid->palette().color(QPalette::Active, QPalette::Highlight);
        const QColor base = w.grid->palette().color(QPalette::Active, QPalette::Base);

        w.grid->setFocus();
        // Focus changes may take effect through the event loop, so the test waits for them before
        // it grabs any pixels.
        QTRY_VERIFY(w.grid->hasFocus());
        QCOMPARE(w.CellColor(0, 1), highlight);
        QCOMPARE(w.CellColor(1, 1), base);

        w.other->setFocus();
        QTRY_VERIFY(!w.grid->hasFocus());
        // Without the focus the current row falls back to the plain base colour unless
        // dgAlwaysShowSelection is set.
        QCOMPARE(w.CellColor(0, 1), alwaysShowSelection ? highlight : base);
        QCOMPARE(w.MarkedRows(), QList<int>{0}); // the indicator still marks it
    }

    void columnsShowTheirFieldsWithTheirTitlesAndWidths() {
        GridWindow w;
        // Replaces the columns the window was built with. They are in the reverse of the field
        // order and leave two fields out, so position, title and hiding are all put to the test.
        w.grid->SetColumns({{"Data", "Quando", 80}, {"PDV", "Caixa", 40}});
        QVERIFY(w.Show());
        QHeaderView* titles = w.grid->horizontalHeader();
        // count() includes hidden sections: four fields less the two without a column leaves 2.
        QCOMPARE(titles->count() - titles->hiddenSectionCount(), 2);
        QCOMPARE(w.source.headerData(titles->logicalIndex(0), Qt::Horizontal).toString(),
                 QString("Quando"));
        // Fields keep their model numbers and just their place on screen changes: Data, number 3,
        // comes first and PDV, number 2, second.
        QCOMPARE(titles->logicalIndex(0), 3);
        QCOMPARE(titles->logicalIndex(1), 2);
        QCOMPARE(titles->sectionSize(3), 80);
        QCOMPARE(titles->sectionSize(2), 40);
        QVERIFY(w.grid->isColumnHidden(0));
        QVERIFY(w.grid->isColumnHidden(1));

        // Widths are multiplied by 16/13: 80 becomes 98.46 and is stored as 98, and 40 becomes
        // 49.23 and is stored as 49.
        w.grid->ScaleColumns(16, 13);
        QCOMPARE(titles->sectionSize(3), 98);
        QCOMPARE(titles->sectionSize(2), 49);
    }

    // Columns moved or resized by the user keep their place and width while rows come and go;
    // a click on a title sorts nothing and moves nothing.
    void userColumnLayoutLastsAndTitlesDoNothingWhenClicked() {
        GridWindow w;
        QVERIFY(w.Show());
        QHeaderView* titles = w.grid->horizontalHeader();
        QVERIFY(titles->sectionsMovable());
        QCOMPARE(titles->sectionResizeMode(0), QHeaderView::Interactive);
        QVERIFY(!titles->sectionsClickable());
        Fill(*w.table, 4);
        // moveSection takes places on screen, so this brings Data from last to first.
        // resizeSection takes the model number, so the next line widens Maquina from 64 to 90
        // wherever it stands.
        titles->moveSection(3, 0);
        titles->resizeSection(1, 90);

        w.table->SetRecNo(2);
        const QPoint dateTitle(titles->sectionViewportPosition(3) + 5, titles->height() / 2);
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, dateTitle);
        QCOMPARE(w.table->RecNo(), 2);
        // PDV 1000 is still in the first row, so the click on the date title has not sorted the
        // rows.
        QCOMPARE(Row(w.source, 0)[2], QString("1000"));
        QCOMPARE(titles->visualIndex(3), 0);

        // The load, the emptying and the second load take the model through its empty row and
        // back, where a rebuilt header would lose the user's layout.
        Fill(*w.table, 2);
        w.table->EmptyDataSet();
        Fill(*w.table, 3);
        QCOMPARE(titles->visualIndex(3), 0);
        QCOMPARE(titles->logicalIndex(1), 0);
        QCOMPARE(titles->sectionSize(1), 90);
    }

    // Ctrl+C puts the whole listing on the clipboard as tab-separated text under the titles, in
    // the columns' present order, dates as the grid shows them.
    void ctrlCCopiesTheWholeListing() {
        GridWindow w;
        QVERIFY(w.Show());
        w.grid->setFocus();
        // Starting from an empty clipboard proves that the text checked below came from the key
        // press.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(w.grid, Qt::Key_C, Qt::ControlModifier);
        // With no records the copy holds just the title line; the empty row on screen is not
        // copied as a line of tabs.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString("Filial\tNº Máquina\tNº Seq. PDV\tÚltima Data\n"));

        w.table->EmptyDataSet();
        Append(*w.table, {"01", "0001", "0001", EncodeDateTime(QDate(2024, 3, 1))});
        // The null date is copied as an empty cell. With Data moved to the front, this row's line
        // begins with a tab.
        Append(*w.table, {"02", "12", "0003", 0, false});
        w.table->First();
        w.grid->horizontalHeader()->moveSection(3, 0);
        // Standing on the second row shows that the copy takes the whole listing and not just the
        // selected row.
        w.table->SetRecNo(1);
        QTest::keyClick(w.grid, Qt::Key_C, Qt::ControlModifier);
        const QString date = QLocale::system().toString(QDate(2024, 3, 1), QLocale::ShortFormat);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString("Última Data\tFilial\tNº Máquina\tNº Seq. PDV\n" + date +
                         "\t01\t0001\t0001\n\t02\t12\t0003\n"));
        QCOMPARE(w.table->RecNo(), 1); // copying moves nothing
    }

    void optionsSetTheGridUp() {
        GridWindow w;
        QVERIFY(w.Show());
        QVERIFY(w.grid->horizontalHeader()->isVisible());
        QVERIFY(w.grid->verticalHeader()->isVisible());
        QCOMPARE(w.grid->verticalHeader()->width(), 11);
        QVERIFY(w.grid->showGrid());
        QCOMPARE(w.grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(w.grid->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(w.grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!w.grid->tabKeyNavigation()); // whole rows: no cells to tab between

        // setOptions replaces the whole set, so everything not named here is switched off. With
        // dgRowSelect gone, dgTabs takes effect and Tab moves between cells.
        w.grid->setOptions(TDBGrid::dgTabs);
        QVERIFY(!w.grid->horizontalHeader()->isVisible());
        QVERIFY(!w.grid->verticalHeader()->isVisible());
        QVERIFY(!w.grid->showGrid());
        QVERIFY(!w.grid->horizontalHeader()->sectionsMovable());
        QCOMPARE(w.grid->selectionBehavior(), QAbstractItemView::SelectItems);
        QVERIFY(w.grid->tabKeyNavigation());
    }
};

// Creates the QApplication that the widgets need and runs the test slots. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestGrid)
#include "test_grid.moc"
