#pragma once

#include "DBClient.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTableView>

// Binds a data set to the views that show it: a table model with one column per field. An open
// data set without rows is shown as one empty row, as a data grid draws it.
// Rows appended one after another form a burst: the first is announced at once, the others
// together when the burst ends, that is when the data set's current row moves off the row just
// appended, or else when control returns to the event loop. Views thus follow the data set with
// no work per row that grows with the rows already shown.
class TDataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);

    TClientDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TClientDataSet* dataSet);

    // The row the views mark as current: the data set's current row, or the empty row.
    int CurrentRow() const;
    // True while the one row shown stands for a data set without rows.
    bool ShowsEmptyRow() const;
    // True while a change of the data set's rows is being announced to the views.
    bool Changing() const { return changing_; }
    // Announces the rows of a burst not yet announced.
    void Flush();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Column titles default to the field names; rows have no titles.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void CurrentRowChanged(int row);

private:
    void Reset();
    void RowInserted(int row);
    void RowRemoved(int row);
    void DataSetCurrentChanged(int row);
    // Announces every stored row not yet announced; true when there was one.
    bool Announce();
    // The data set's row shown at `row`, or -1 for none.
    int StoredRow(int row) const;

    QPointer<TClientDataSet> dataSet_;
    QList<QMetaObject::Connection> connections_;
    QStringList titles_;
    int rows_ = 0;     // stored rows the views know of
    int removed_ = -1; // while a removal is announced: the row already gone from the data set
    bool changing_ = false;
    bool burst_ = false;    // rows are being appended; the end of the burst is queued
    int lastAppended_ = -1; // the row appended last
};

// A data grid over a data source: titles, a row indicator, whole-row selection, no editing.
// Its columns pick fields by name and give them titles and widths.
class TDBGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(Options options READ options WRITE setOptions)
public:
    enum Option {
        dgEditing = 0x0001,
        dgTitles = 0x0002,
        dgIndicator = 0x0004,
        dgColumnResize = 0x0008,
        dgColLines = 0x0010,
        dgRowLines = 0x0020,
        dgTabs = 0x0040,
        dgRowSelect = 0x0080,
        dgAlwaysShowSelection = 0x0100,
        dgConfirmDelete = 0x0200,
        dgCancelOnExit = 0x0400,
    };
    Q_DECLARE_FLAGS(Options, Option)
    Q_FLAG(Options)

    struct TColumn {
        QString FieldName;
        QString Title;
        int Width;
    };

    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    TDBGrid::Options options() const { return options_; }
    void setOptions(TDBGrid::Options options);

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* dataSource);

    const QList<TColumn>& Columns() const { return columns_; }
    void SetColumns(const QList<TColumn>& columns);
    // Scales the column widths, as a window scaled to another text height does.
    void ScaleColumns(int numerator, int denominator);

    // Every row under the column titles, as the grid shows them in the columns' present order:
    // cells separated by tabs, each line ended by a line feed.
    QString ListingText() const;

    // Typing never searches the rows.
    void keyboardSearch(const QString& search) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void ApplyOptions();
    void ApplyColumns();
    void ApplyRowHeight();
    void FollowCurrentRow(int row);
    // Makes `row`, kept within the rows, the data set's current row.
    void MoveTo(int row);
    int TopVisibleRow() const;
    int LowestVisibleRow() const;

    TDBGrid::Options options_;
    QPointer<TDataSource> dataSource_;
    QList<QMetaObject::Connection> connections_;
    QList<TColumn> columns_;
    bool following_ = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGrid::Options)
