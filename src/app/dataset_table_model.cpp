// Cells come from the dataset at paint time; see dataset_table_model.h.
#include "dataset_table_model.h"

#include "data/ado.h"

namespace vz::app {

// Presents a dataset's open result as a table with fixed columns. refresh() finds which result
// column feeds each designed one, corrects the row count announced to the view and has the view
// read its cells again. data() then goes through that mapping for each request. The announced
// count, shownRows_, can lag behind the dataset until refresh() or syncRowCount() runs, so data()
// checks the row against the live count.
DataSetTableModel::DataSetTableModel(const vz::data::DataSet& dataSet, std::vector<GridColumn> columns, QFont titleFont,
                                     QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet), columns_(std::move(columns)), resultColumn_(columns_.size(), -1),
      titleFont_(std::move(titleFont)) {}

int DataSetTableModel::liveRowCount() const { return dataSet_.active() ? dataSet_.recordCount() : 0; }

// Rebuilt at each refresh, since a reopened result may have its columns elsewhere. The first
// matching name wins: for designed fields A and B and a result with columns b and c, the mapping
// becomes -1, 0.
void DataSetTableModel::mapColumns() {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        resultColumn_[i] = -1;
        if (!dataSet_.active()) continue;
        const std::string wanted = columns_[i].field.toStdString();
        const int n = dataSet_.columnCount();
        // Access names are matched without regard to case.
        for (int c = 0; c < n && resultColumn_[i] < 0; ++c)
            if (QString::fromStdString(dataSet_.columnName(c)).compare(columns_[i].field, Qt::CaseInsensitive) == 0)
                resultColumn_[i] = c;
    }
}

int DataSetTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

int DataSetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= static_cast<int>(columns_.size())) return {};
    const auto& column = columns_[static_cast<std::size_t>(index.column())];
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.cellAlignment | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole) return hint_.isEmpty() ? QVariant() : QVariant(hint_);
    if (role != Qt::DisplayRole) return {};
    const int source = resultColumn_[static_cast<std::size_t>(index.column())];
    if (source < 0 || index.row() >= liveRowCount()) return {};
    return QString::fromStdString(dataSet_.cell(index.row(), source).asString);
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) return {};  // the indicator column draws itself
    if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
    const auto& column = columns_[static_cast<std::size_t>(section)];
    switch (role) {
    case Qt::DisplayRole:
        return column.title;
    case Qt::FontRole:
        return titleFont_;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.titleAlignment | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        return hint_.isEmpty() ? QVariant() : QVariant(hint_);
    default:
        return {};
    }
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Rows come and go at the end only: from 5 to 3 rows, rows 3 to 4 are removed. The count changes
// between the begin and end calls, because Qt expects rowCount() to give the old number before and
// the new one after.
void DataSetTableModel::syncRowCount() {
    const int rows = liveRowCount();
    if (rows > shownRows_) {
        beginInsertRows({}, shownRows_, rows - 1);
        shownRows_ = rows;
        endInsertRows();
    } else if (rows < shownRows_) {
        beginRemoveRows({}, rows, shownRows_ - 1);
        shownRows_ = rows;
        endRemoveRows();
    }
}

void DataSetTableModel::refresh() {
    mapColumns();
    syncRowCount();
    // An unchanged count doesn't mean unchanged rows, so all cells are announced as changed. With
    // no rows there is no valid index to pass.
    if (shownRows_ > 0) emit dataChanged(index(0, 0), index(shownRows_ - 1, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, 0, qMax(0, shownRows_ - 1));
}

}  // namespace vz::app
