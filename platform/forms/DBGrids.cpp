#include "DBGrids.h"

#include "Application.h"
#include "DBClient.h"
#include "Dialogs.h"

#include <QClipboard>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <functional>

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject* parent) : QAbstractTableModel(parent) {}

void TDataSource::SetDataSet(TClientDataSet* dataSet) {
    beginResetModel();
    for (const auto& connection : connections_)
        disconnect(connection);
    connections_.clear();
    dataSet_ = dataSet;
    titles_.clear();
    rows_ = dataSet ? dataSet->RecordCount() : 0;
    if (dataSet) {
        connections_
            << connect(dataSet, &TClientDataSet::dataReset, this, &TDataSource::Reset)
            << connect(dataSet, &TClientDataSet::rowInserted, this, &TDataSource::RowInserted)
            << connect(dataSet, &TClientDataSet::rowRemoved, this, &TDataSource::RowRemoved)
            << connect(dataSet, &TClientDataSet::currentRowChanged, this,
                       &TDataSource::DataSetCurrentChanged)
            << connect(dataSet, &QObject::destroyed, this, [this] { SetDataSet(nullptr); });
    }
    endResetModel();
}

int TDataSource::CurrentRow() const {
    if (!dataSet_ || rows_ == 0)
        return 0;
    return std::clamp(dataSet_->RecNo(), 0, rows_ - 1);
}

bool TDataSource::ShowsEmptyRow() const {
    return dataSet_ && dataSet_->Active() && rows_ == 0;
}

int TDataSource::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !dataSet_ || !dataSet_->Active())
        return 0;
    return std::max(rows_, 1);
}

int TDataSource::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !dataSet_ ? 0 : dataSet_->FieldCount();
}

int TDataSource::StoredRow(int row) const {
    if (row < 0 || row >= rows_ || row == removed_)
        return -1;
    return removed_ >= 0 && row > removed_ ? row - 1 : row;
}

QVariant TDataSource::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = StoredRow(index.row());
    if (row < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // A text holds the bytes Windows-1252 leaves undefined as the C1 control characters of
        // the same number; the grid shows those as the replacement character, never as controls.
        QString text = dataSet_->Field(index.column())->AsStringAt(row);
        const auto isC1 = [](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; };
        if (std::any_of(text.cbegin(), text.cend(), isC1))
            std::replace_if(text.begin(), text.end(), isC1, QChar(0xFFFD));
        return text;
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TDataSource::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount())
        return {};
    const QString title = titles_.value(section);
    return title.isEmpty() ? dataSet_->Field(section)->FieldName() : title;
}

bool TDataSource::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                int role) {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) ||
        section < 0 || section >= columnCount())
        return false;
    while (titles_.size() < columnCount())
        titles_.append(QString());
    titles_[section] = value.toString();
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

Qt::ItemFlags TDataSource::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TDataSource::Reset() {
    burst_ = false;
    changing_ = true;
    beginResetModel();
    rows_ = dataSet_ ? dataSet_->RecordCount() : 0;
    endResetModel();
    changing_ = false;
}

void TDataSource::RowInserted(int row) {
    lastAppended_ = row;
    if (burst_)
        return;
    burst_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            burst_ = false;
            Flush();
        },
        Qt::QueuedConnection);
    Announce();
    // The appended row is the data set's current row.
    emit CurrentRowChanged(CurrentRow());
}

// A move to the row appended last, not announced yet, waits for the end of the burst; any other
// move ends the burst.
void TDataSource::DataSetCurrentChanged(int row) {
    if (row == lastAppended_ && row >= rows_)
        return;
    if (row != lastAppended_) {
        burst_ = false;
        Announce();
    }
    emit CurrentRowChanged(CurrentRow());
}

void TDataSource::Flush() {
    burst_ = false;
    if (Announce())
        emit CurrentRowChanged(CurrentRow());
}

// The first stored row replaces the empty row; the rest are announced in one step.
bool TDataSource::Announce() {
    const int count = dataSet_ ? dataSet_->RecordCount() : 0;
    if (count <= rows_)
        return false;
    if (rows_ == 0) {
        rows_ = 1;
        emit dataChanged(index(0, 0), index(0, columnCount() - 1));
        if (count == 1)
            return true;
    }
    changing_ = true;
    beginInsertRows({}, rows_, count - 1);
    rows_ = count;
    endInsertRows();
    changing_ = false;
    return true;
}

// The data set has already dropped the row; while the removal is announced the rows after it
// are read one place further up. The last row leaves the empty row behind. A removal among rows
// not all announced yet is shown afresh.
void TDataSource::RowRemoved(int row) {
    if (!dataSet_ || dataSet_->RecordCount() + 1 != rows_) {
        Reset();
        return;
    }
    if (rows_ == 1) {
        rows_ = 0;
        emit dataChanged(index(0, 0), index(0, columnCount() - 1));
        return;
    }
    changing_ = true;
    removed_ = row;
    beginRemoveRows({}, row, row);
    --rows_;
    removed_ = -1;
    endRemoveRows();
    changing_ = false;
}

// ---------------------------------------------------------------------------------------------
// TDBGrid

namespace {

// The indicator column is as wide as the classic grid draws it.
constexpr int kIndicatorWidth = 11;

// Titles sit close to the column's edges, so the stored column widths hold them. The current
// row is drawn highlighted only while the grid has the focus, unless the grid always shows its
// selection; no cell ever gets a focus frame of its own.
class GridStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_HeaderMargin)
            return 2;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelItemViewRow || element == PE_PanelItemViewItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                QStyleOptionViewItem adjusted(*item);
                Adjust(adjusted, widget);
                QProxyStyle::drawPrimitive(element, &adjusted, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_ItemViewItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                QStyleOptionViewItem adjusted(*item);
                Adjust(adjusted, widget);
                QProxyStyle::drawControl(element, &adjusted, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    static void Adjust(QStyleOptionViewItem& option, const QWidget* widget) {
        option.state &= ~State_HasFocus;
        const auto* grid = qobject_cast<const TDBGrid*>(widget);
        if (grid && !grid->hasFocus() && !grid->options().testFlag(TDBGrid::dgAlwaysShowSelection))
            option.state &= ~State_Selected;
    }
};

// The row indicator: no row titles, a black triangle at the current row.
class IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(TDBGrid* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {
        setSectionResizeMode(QHeaderView::Fixed);
        setHighlightSections(false);
        setSectionsClickable(true);
        setFixedWidth(kIndicatorWidth);
    }

    QSize sizeHint() const override { return {kIndicatorWidth, defaultSectionSize()}; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        // The style may leave a clip behind when it draws a section.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        const TDataSource* source = grid_->DataSource();
        if (!source || source->CurrentRow() != logicalIndex)
            return;
        // Four columns of pixels narrowing from seven to one: a triangle pointing right.
        const int left = rect.left() + (rect.width() - 4) / 2;
        const int middle = rect.top() + (rect.height() - 1) / 2;
        const QColor color = palette().color(QPalette::WindowText);
        for (int i = 0; i < 4; ++i)
            painter->fillRect(left + i, middle - 3 + i, 1, 7 - 2 * i, color);
    }

private:
    TDBGrid* grid_;
};

} // namespace

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
    setVerticalHeader(new IndicatorHeader(this));
    auto* style = new GridStyle;
    style->setParent(this);
    setStyle(style);
    horizontalHeader()->setStyle(style);
    verticalHeader()->setStyle(style);

    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);
    QHeaderView* titles = horizontalHeader();
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(false);
    titles->setMinimumSectionSize(1);
    options_ = dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
               dgConfirmDelete | dgCancelOnExit;
    ApplyOptions();
    ApplyRowHeight();
}

// The grid and its headers let go of their style before it goes with the grid.
TDBGrid::~TDBGrid() {
    horizontalHeader()->setStyle(nullptr);
    verticalHeader()->setStyle(nullptr);
    setStyle(nullptr);
}

void TDBGrid::setOptions(TDBGrid::Options options) {
    options_ = options;
    ApplyOptions();
}

void TDBGrid::ApplyOptions() {
    horizontalHeader()->setVisible(options_.testFlag(dgTitles));
    verticalHeader()->setVisible(options_.testFlag(dgIndicator));
    const bool resizable = options_.testFlag(dgColumnResize);
    horizontalHeader()->setSectionsMovable(resizable);
    horizontalHeader()->setSectionResizeMode(resizable ? QHeaderView::Interactive
                                                       : QHeaderView::Fixed);
    setShowGrid(options_ & (dgColLines | dgRowLines));
    setSelectionBehavior(options_.testFlag(dgRowSelect) ? QAbstractItemView::SelectRows
                                                        : QAbstractItemView::SelectItems);
    // Tab moves between cells only where there are cells to move between.
    setTabKeyNavigation(options_.testFlag(dgTabs) && !options_.testFlag(dgRowSelect));
    viewport()->update();
}

// A row is as high as the text plus a margin and its line, as the classic grid draws it.
void TDBGrid::ApplyRowHeight() {
    const int height = fontMetrics().height() + 4;
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
    horizontalHeader()->setFixedHeight(height + 1);
}

void TDBGrid::SetDataSource(TDataSource* dataSource) {
    for (const auto& connection : connections_)
        disconnect(connection);
    connections_.clear();
    dataSource_ = dataSource;
    setModel(dataSource);
    if (!dataSource)
        return;
    connections_ << connect(dataSource, &TDataSource::CurrentRowChanged, this,
                            &TDBGrid::FollowCurrentRow)
                 << connect(dataSource, &QAbstractItemModel::modelReset, this,
                            [this] { FollowCurrentRow(dataSource_->CurrentRow()); });
    ApplyColumns();
    FollowCurrentRow(dataSource->CurrentRow());
}

void TDBGrid::SetColumns(const QList<TColumn>& columns) {
    columns_ = columns;
    ApplyColumns();
}

void TDBGrid::ScaleColumns(int numerator, int denominator) {
    for (TColumn& column : columns_)
        column.Width = column.Width * numerator / denominator;
    ApplyColumns();
}

// Shows the columns' fields in the columns' order, with their titles and widths; other fields
// stay hidden.
void TDBGrid::ApplyColumns() {
    if (!dataSource_ || !dataSource_->DataSet())
        return;
    const TClientDataSet* dataSet = dataSource_->DataSet();
    QHeaderView* titles = horizontalHeader();
    for (int field = 0; field < dataSet->FieldCount(); ++field)
        setColumnHidden(field, true);
    int position = 0;
    for (const TColumn& column : columns_) {
        const TField* field = dataSet->FindField(column.FieldName);
        if (!field)
            continue;
        const int logical = field->Index();
        setColumnHidden(logical, false);
        dataSource_->setHeaderData(logical, Qt::Horizontal, column.Title);
        setColumnWidth(logical, column.Width);
        titles->moveSection(titles->visualIndex(logical), position++);
    }
}

// The grid stands on the data source's current row, its whole row selected.
void TDBGrid::FollowCurrentRow(int row) {
    verticalHeader()->viewport()->update();
    if (!model() || !selectionModel() || model()->rowCount() == 0)
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    int column = current.isValid() ? current.column() : -1;
    for (int visual = 0; column < 0 && visual < horizontalHeader()->count(); ++visual)
        if (!isColumnHidden(horizontalHeader()->logicalIndex(visual)))
            column = horizontalHeader()->logicalIndex(visual);
    following_ = true;
    selectionModel()->setCurrentIndex(model()->index(row, std::max(column, 0)),
                                      QItemSelectionModel::ClearAndSelect |
                                          QItemSelectionModel::Rows);
    following_ = false;
}

// A row the user makes current becomes the data set's current row.
void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
    if (following_ || !current.isValid() || !dataSource_ || dataSource_->Changing() ||
        dataSource_->ShowsEmptyRow())
        return;
    TClientDataSet* dataSet = dataSource_->DataSet();
    if (!dataSet || current.row() >= dataSet->RecordCount() || current.row() == dataSet->RecNo())
        return;
    Application::Dispatch([&] { dataSet->SetRecNo(current.row()); });
}

// Whatever the mouse or the keys do, the current row alone is selected.
QItemSelectionModel::SelectionFlags TDBGrid::selectionCommand(const QModelIndex& index,
                                                              const QEvent*) const {
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    QItemSelectionModel::SelectionFlags command = QItemSelectionModel::ClearAndSelect;
    if (options_.testFlag(dgRowSelect))
        command |= QItemSelectionModel::Rows;
    return command;
}

void TDBGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void TDBGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void TDBGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        ApplyRowHeight();
}

// Rows scroll whole, the top row always drawn in full. At the end of the rows Qt would line the
// last row up with the bottom edge and cut the top row; here the space below the last row stays
// empty instead, as in a data grid.
void TDBGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    QHeaderView* rows = verticalHeader();
    if (verticalScrollMode() != ScrollPerItem || rows->count() == 0)
        return;
    const int top = rows->sectionPosition(
        rows->logicalIndex(std::clamp(verticalScrollBar()->value(), 0, rows->count() - 1)));
    if (rows->offset() != top) {
        rows->setOffset(top);
        viewport()->update();
    }
}

void TDBGrid::keyboardSearch(const QString&) {}

void TDBGrid::MoveTo(int row) {
    if (!dataSource_ || dataSource_->ShowsEmptyRow())
        return;
    TClientDataSet* dataSet = dataSource_->DataSet();
    Application::Dispatch(
        [&] { dataSet->SetRecNo(std::clamp(row, 0, dataSet->RecordCount() - 1)); });
}

int TDBGrid::TopVisibleRow() const {
    const int row = rowAt(0);
    return row < 0 ? 0 : row;
}

// The last row shown whole, or the last row when the rows end above the grid's bottom.
int TDBGrid::LowestVisibleRow() const {
    const int height = viewport()->height();
    int row = rowAt(height - 1);
    if (row < 0)
        return model() ? model()->rowCount() - 1 : 0;
    if (rowViewportPosition(row) + rowHeight(row) > height && row > TopVisibleRow())
        --row;
    return row;
}

// With whole rows selected, every movement key moves the current row; Ctrl+Del deletes it,
// after the confirmation where the grid asks for one.
void TDBGrid::keyPressEvent(QKeyEvent* event) {
    if (!dataSource_ || !options_.testFlag(dgRowSelect)) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(ListingText());
        event->accept();
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int current = dataSource_->CurrentRow();
    const int visibleRows = std::max(1, LowestVisibleRow() - TopVisibleRow() + 1);
    switch (event->key()) {
    case Qt::Key_Up:
        MoveTo(ctrl ? TopVisibleRow() : current - 1);
        break;
    case Qt::Key_Left:
        MoveTo(current - 1);
        break;
    case Qt::Key_Down:
        MoveTo(ctrl ? LowestVisibleRow() : current + 1);
        break;
    case Qt::Key_Right:
        MoveTo(current + 1);
        break;
    case Qt::Key_PageUp:
        MoveTo(ctrl ? TopVisibleRow() : current - visibleRows);
        break;
    case Qt::Key_PageDown:
        MoveTo(ctrl ? LowestVisibleRow() : current + visibleRows);
        break;
    case Qt::Key_Home:
        MoveTo(0);
        break;
    case Qt::Key_End:
        MoveTo(dataSource_->rowCount() - 1);
        break;
    case Qt::Key_Insert:
    case Qt::Key_F2:
        break;
    case Qt::Key_Delete:
        if (ctrl && !dataSource_->ShowsEmptyRow()) {
            TClientDataSet* dataSet = dataSource_->DataSet();
            Application::Dispatch([&] {
                if (!options_.testFlag(dgConfirmDelete) ||
                    Confirm(QStringLiteral("Delete record?")))
                    dataSet->Delete();
            });
        }
        break;
    default:
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
}

QString TDBGrid::ListingText() const {
    QString text;
    if (!dataSource_)
        return text;
    const QHeaderView* titles = horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < titles->count(); ++visual)
        if (!isColumnHidden(titles->logicalIndex(visual)))
            columns.append(titles->logicalIndex(visual));
    const auto line = [&](const std::function<QString(int)>& cell) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                text += u'\t';
            text += cell(columns[i]);
        }
        text += u'\n';
    };
    line([&](int column) { return dataSource_->headerData(column, Qt::Horizontal).toString(); });
    if (dataSource_->ShowsEmptyRow())
        return text;
    dataSource_->Flush(); // rows appended since the event loop last ran
    for (int row = 0; row < dataSource_->rowCount(); ++row)
        line([&](int column) { return dataSource_->index(row, column).data().toString(); });
    return text;
}
