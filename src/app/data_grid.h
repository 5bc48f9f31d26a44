#pragma once
// A grid over one dataset: a title row, an indicator column marking the dataset's current row,
// whole-row selection, no editing. The grid's current row is the dataset's current row: a move by
// mouse or keyboard moves the dataset (its after-scroll event runs), and the grid follows moves
// made on the dataset.
#include <QTableView>
#include <functional>
#include <vector>

#include "dataset_table_model.h"

namespace vz::data {
class DataSet;
}

namespace vz::app {

class DataGrid final : public QTableView {
    Q_OBJECT
public:
    // Runs a piece of user-driven work under the window's error handling.
    using Guard = std::function<void(const std::function<void()>&)>;

    DataGrid(vz::data::DataSet& dataSet, std::vector<GridColumn> columns, const QFont& titleFont, double scale,
             QWidget* parent = nullptr);

    void setGuard(Guard guard) { guard_ = std::move(guard); }
    vz::data::DataSet& dataSet() const { return dataSet_; }
    DataSetTableModel& tableModel() const { return *model_; }

    // Catch up with the dataset: its rows (after an open or a close) and its current row.
    void sync();
    // The row the indicator marks, -1 for none.
    int indicatorRow() const;

signals:
    // Left button released over the data cell it was pressed on (not a title, not the indicator).
    void cellClicked(int column);
    // Ctrl+Delete with a current row.
    void deleteRowRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void onCurrentRowChanged(const QModelIndex& current);
    void showDataSetRow();
    void run(const std::function<void()>& work);

    vz::data::DataSet& dataSet_;
    DataSetTableModel* model_;
    Guard guard_;
    bool following_ = false;  // the grid is following the dataset, not moving it
    QPersistentModelIndex pressed_;
};

}  // namespace vz::app
