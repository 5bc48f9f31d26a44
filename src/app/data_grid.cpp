// The data grid; see data_grid.h. The indicator column is the vertical header, drawn with a small
// triangle at the dataset's current row.
#include "data_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>

#include "data/ado.h"

namespace vz::app {

namespace {

// Keeps the current row of a table view and the current row of a dataset the same, in both
// directions. A row change in the view arrives through the selection model's signal at
// onCurrentRowChanged(), which moves the dataset under the guard and then calls sync(). That
// refreshes the model and puts the view on the dataset's row. While code moves the view,
// following_ is set, so the same signal doesn't move the dataset in turn. Cell clicks and
// Ctrl+Delete change nothing here; they go out as signals.
constexpr int IndicatorWidth = 11;
constexpr int RowHeight = 17;

class IndicatorHeader final : public QHeaderView {
public:
    explicit IndicatorHeader(const DataGrid& grid)
        : QHeaderView(Qt::Vertical, const_cast<DataGrid*>(&grid)), grid_(grid) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        if (logicalIndex != grid_.indicatorRow()) return;
        painter->save();
        // The style may leave the clip emptied after drawing the section.
        painter->setClipRect(rect);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().color(QPalette::WindowText));
        // A solid arrow about half the row high, pointing at the row.
        const int half = qMax(2, qMin(rect.width() - 4, rect.height() / 2) / 2);
        // With a section 11 wide and 17 high, half is min(7, 8) / 2 = 3. If the section starts at
        // x 0, its centre is x 5, so the arrow's left edge is at x 4 and its tip at x 8.
        const QPoint c = rect.center();
        const int left = c.x() - half / 2;
        QPolygon triangle;
        triangle << QPoint(left, c.y() - half) << QPoint(left + half + 1, c.y() + 1) << QPoint(left, c.y() + half + 1);
        painter->drawPolygon(triangle);
        painter->restore();
    }

private:
    const DataGrid& grid_;
};

}  // namespace

DataGrid::DataGrid(vz::data::DataSet& dataSet, std::vector<GridColumn> columns, const QFont& titleFont, double scale,
                   QWidget* parent)
    : QTableView(parent), dataSet_(dataSet) {
    QFont boldTitle = titleFont;
    boldTitle.setBold(true);
    // The widths are needed after columns has been moved into the model, so a copy is kept.
    const std::vector<GridColumn> designed = columns;
    model_ = new DataSetTableModel(dataSet_, std::move(columns), boldTitle, this);
    setModel(model_);

    auto* indicator = new IndicatorHeader(*this);
    setVerticalHeader(indicator);
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setFixedWidth(qRound(IndicatorWidth * scale));
    // Otherwise the smallest section size comes from the style and font, and may be larger than
    // the designed row height.
    indicator->setMinimumSectionSize(1);
    indicator->setDefaultSectionSize(qRound(RowHeight * scale));
    indicator->setSectionsClickable(false);

    QHeaderView* titles = horizontalHeader();
    titles->setFont(titleFont);
    titles->setSectionsMovable(true);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setStretchLastSection(false);
    titles->setHighlightSections(false);
    titles->setSectionsClickable(false);
    titles->setMinimumSectionSize(1);
    titles->setFixedHeight(qRound(RowHeight * scale) + 2);
    for (int c = 0; c < static_cast<int>(designed.size()); ++c)
        setColumnWidth(c, qRound(designed[static_cast<std::size_t>(c)].width * scale));

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);  // a cell too narrow for its text cuts it off
    setCornerButtonEnabled(false);
    setTabKeyNavigation(true);
    setAlternatingRowColors(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    // Connect only after setModel(), which gives the view a new selection model; an earlier
    // connection would stay with the old one.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { onCurrentRowChanged(current); });
}

int DataGrid::indicatorRow() const { return dataSet_.active() ? dataSet_.currentRow() : -1; }

void DataGrid::run(const std::function<void()>& work) {
    if (guard_)
        guard_(work);
    else
        work();
}

// Turns a row change in the view into a move of the dataset. Changes made while following, and
// changes that end on the dataset's own row, are ignored, so one move doesn't set off another.
void DataGrid::onCurrentRowChanged(const QModelIndex& current) {
    if (following_ || !current.isValid()) return;
    if (!dataSet_.active() || current.row() == dataSet_.currentRow()) return;
    // Take the row number before the move: the after-scroll code may change the model's rows and
    // leave the index stale.
    const int row = current.row();
    run([this, row] { dataSet_.moveTo(row); });
    // Whatever the move did (also when its after-scroll failed), show where the dataset is.
    sync();
}

// The rows are brought up to date before the current row, since showDataSetRow() can only select a
// row the model already reports. The flag gets its earlier value back instead of false, so a
// nested call leaves the outer one still following.
void DataGrid::sync() {
    // Rows leaving the model move the view's current index; that is the view following, not the
    // user moving the dataset.
    const bool wasFollowing = following_;
    following_ = true;
    model_->refresh();
    showDataSetRow();
    following_ = wasFollowing;
}

// Keeps the view's current column while changing the row; with no current cell the column is -1,
// which becomes 0. If the dataset has no current row, or the model doesn't show it yet, the
// selection is cleared. The header is repainted either way, because the arrow depends on the
// dataset's row and not on the selection.
void DataGrid::showDataSetRow() {
    const int row = indicatorRow();
    if (row >= 0 && row < model_->rowCount()) {
        const int column = qMax(0, currentIndex().column());
        const QModelIndex target = model_->index(row, column);
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(target);
    } else {
        selectionModel()->clear();
    }
    verticalHeader()->viewport()->update();
}

void DataGrid::mousePressEvent(QMouseEvent* event) {
    // Recorded before the base class handles the press, which can move the dataset and refresh the
    // model. The persistent index follows its cell through such changes and turns invalid if the
    // row is removed, so no click is reported then.
    pressed_ = indexAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
}

void DataGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex released = indexAt(event->position().toPoint());
    const bool click = event->button() == Qt::LeftButton && released.isValid() && pressed_.isValid() &&
                       released == QModelIndex(pressed_);
    pressed_ = QPersistentModelIndex();
    QTableView::mouseReleaseEvent(event);
    // Emitted last, when the view has finished its own release handling and pressed_ is already
    // cleared for the next press.
    if (click) emit cellClicked(released.column());
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        if (dataSet_.active() && dataSet_.currentRow() >= 0) emit deleteRowRequested();
        // Accepted even without a current row, so the key goes no further.
        event->accept();
        return;
    }
    // Tab moves between the columns and leaves the grid after the last (before the first).
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        const QHeaderView* titles = horizontalHeader();
        // Titles can be dragged, so the step is taken in visual order and then turned back into a
        // logical column. With the columns shown as 2, 0, 1, Tab from column 2 (visual 0) goes to
        // visual 1, which is column 0.
        const int visual = titles->visualIndex(qMax(0, currentIndex().column()));
        const int target = visual + (back ? -1 : 1);
        if (!currentIndex().isValid() || target < 0 || target >= model_->columnCount()) {
            event->ignore();
            focusNextPrevChild(!back);
            return;
        }
        const QModelIndex next = model_->index(currentIndex().row(), titles->logicalIndex(target));
        const bool wasFollowing = following_;
        following_ = true;  // the row stays; only the column moves
        selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        following_ = wasFollowing;
        scrollTo(next);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace vz::app

namespace vz::app {

// The hint is read from the title of column 0, since the model gives the same one for each title
// and cell. Over a cell the base class takes over and gets it from data().
bool DataGrid::viewportEvent(QEvent* event) {
    // The grid's hint shows over the whole grid, also where there are no cells.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (!indexAt(help->pos()).isValid()) {
            const QString hint = model_->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString();
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), hint, viewport());
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

}  // namespace vz::app
