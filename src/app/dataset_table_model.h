#pragma once
// A read-only table model over a dataset's open result. The model owns no rows: every cell is
// read from the dataset's snapshot when the view asks for it.
//
// Invariant: the model shows exactly its designed columns, in their order, whatever columns the
// result has (a column the result lacks stays empty); a closed dataset shows no rows; a row the
// dataset no longer has reads as empty, so a view that has not caught up never reads past the end.
#include <QAbstractTableModel>
#include <QFont>
#include <QString>
#include <vector>

namespace vz::data {
class DataSet;
}

namespace vz::app {

struct GridColumn {
    QString field;
    QString title;
    int width = 64;  // designed pixels at 96 dpi
    Qt::Alignment cellAlignment = Qt::AlignLeft;
    Qt::Alignment titleAlignment = Qt::AlignLeft;
};

class DataSetTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    DataSetTableModel(const vz::data::DataSet& dataSet, std::vector<GridColumn> columns, QFont titleFont,
                      QObject* parent = nullptr);

    const std::vector<GridColumn>& columns() const { return columns_; }
    // The grid's hint, shown over its cells and titles.
    void setHint(const QString& hint) { hint_ = hint; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The dataset was opened, closed or reopened: catch up with its rows and columns. The
    // designed columns never change, so the view keeps their widths and order.
    void refresh();
    // Only the current row may have moved: catch up with the row count if it differs.
    void syncRowCount();

private:
    int liveRowCount() const;
    void mapColumns();

    const vz::data::DataSet& dataSet_;
    std::vector<GridColumn> columns_;
    std::vector<int> resultColumn_;  // per designed column: the result's column, or -1
    QFont titleFont_;
    QString hint_;
    int shownRows_ = 0;
};

}  // namespace vz::app
