// A dataset holds its whole result from the moment it opens, so it is a fixed snapshot: later
// deletes never change the rows it walks. The after-scroll event runs exactly when a row is made
// current by opening (with at least one row), First (always), Next (unless already at the end) or
// moveTo (to another row); closing runs nothing.
#include "ascii.h"
#include "connection_impl.h"
#include "display_text.h"

namespace vz::data {

// While active is false the three vectors are empty, current is -1 and eof is true, so eof() and
// currentRow() need no check of their own. names[c], types[c] and rows[r][c] all speak of the same
// column c.
struct DataSet::Impl {
    // Held by reference, so it must outlive the dataset when it is opened. Only opening uses it;
    // the rows are copies and stay readable after the connection closes.
    Connection& connection;
    std::string commandText;
    bool active = false;
    std::vector<std::string> names, types;
    std::vector<std::vector<Field>> rows;
    int current = -1;  // -1: no current row
    bool eof = true;

    void requireActive(const char* operation) const {
        if (!active) throw Error(std::string("Cannot ") + operation + ": the dataset is closed.");
    }
    int rowCount() const { return static_cast<int>(rows.size()); }
};

DataSet::DataSet(Connection& connection)
    : impl_(std::make_unique<Impl>(Impl{connection, {}, false, {}, {}, {}, -1, true})) {}
DataSet::~DataSet() = default;

void DataSet::setCommandText(const std::string& sql) {
    if (impl_->active) throw Error("The statement of an open dataset cannot be changed; close it first.");
    impl_->commandText = sql;
}

const std::string& DataSet::commandText() const { return impl_->commandText; }

void DataSet::setActive(bool on) {
    Impl& d = *impl_;
    if (on == d.active) return;
    if (!on) {
        d.active = false;
        d.names.clear();
        d.types.clear();
        d.rows.clear();
        d.current = -1;
        d.eof = true;
        return;
    }
    // The query runs and its cells become text in locals first. A failing statement therefore
    // throws while the dataset is still closed and its fields are unchanged.
    sql::Result result = d.connection.impl().run(d.commandText, sql::Expect::RowsOnly);
    std::vector<std::vector<Field>> rows;
    rows.reserve(result.rows.size());
    for (const auto& r : result.rows) {
        std::vector<Field> row;
        row.reserve(r.size());
        for (std::size_t c = 0; c < r.size(); ++c) row.push_back(displayField(r[c], result.declaredTypes[c]));
        rows.push_back(std::move(row));
    }
    d.names = std::move(result.columnNames);
    d.types = std::move(result.declaredTypes);
    d.rows = std::move(rows);
    d.active = true;
    d.current = d.rows.empty() ? -1 : 0;
    d.eof = d.rows.empty();
    if (!d.rows.empty()) {
        // The state is complete before the event, since a handler may read or move this dataset.
        // It is called through a copy, so a handler that assigns a new afterScroll does not
        // destroy the function that is running.
        auto event = afterScroll;
        if (event) event(*this);
    }
}

bool DataSet::active() const { return impl_->active; }

int DataSet::recordCount() const { return impl_->active ? impl_->rowCount() : 0; }

void DataSet::first() {
    Impl& d = *impl_;
    d.requireActive("move to the first row");
    d.current = d.rows.empty() ? -1 : 0;
    d.eof = d.rows.empty();
    // On an empty result the event runs too, with currentRow() at -1, so a handler must cope with
    // having no row.
    auto event = afterScroll;
    if (event) event(*this);
}

void DataSet::next() {
    Impl& d = *impl_;
    d.requireActive("move to the next row");
    if (d.eof) return;
    // The move past the last row keeps it current and only marks the end.
    if (d.current + 1 < d.rowCount())
        ++d.current;
    else
        d.eof = true;
    // The step that only sets eof also raises the event. With two rows, opening gives row 0, the
    // first call row 1, the second keeps row 1 and sets eof, and a third does nothing.
    auto event = afterScroll;
    if (event) event(*this);
}

bool DataSet::eof() const { return impl_->eof; }

Field DataSet::fieldByName(const std::string& name) const {
    const Impl& d = *impl_;
    if (!d.active) throw Error("Cannot read field '" + name + "': the dataset is closed.");
    // The name is looked up before the current row is tested, so a wrong name throws even on an
    // empty result.
    const int c = columnIndex(name);
    if (c < 0)
        throw Error("Field '" + name + "' not found: the result of \"" + d.commandText + "\" has no such column.");
    if (d.current < 0) return Field{};
    return d.rows[static_cast<std::size_t>(d.current)][static_cast<std::size_t>(c)];
}

int DataSet::columnIndex(const std::string& name) const {
    const auto& names = impl_->names;
    // When two columns share a name, the leftmost one is found.
    for (std::size_t c = 0; c < names.size(); ++c)
        if (equalsIgnoringAsciiCase(names[c], name)) return static_cast<int>(c);
    return -1;
}

int DataSet::columnCount() const { return static_cast<int>(impl_->names.size()); }

const std::string& DataSet::columnName(int c) const { return impl_->names.at(static_cast<std::size_t>(c)); }

const std::string& DataSet::columnType(int c) const { return impl_->types.at(static_cast<std::size_t>(c)); }

Field DataSet::cell(int row, int column) const {
    // at() throws std::out_of_range, not data::Error, for a bad index. A negative one becomes a
    // huge unsigned value and is caught the same way, as is any index while closed.
    return impl_->rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
}

int DataSet::currentRow() const { return impl_->current; }

void DataSet::moveTo(int row) {
    Impl& d = *impl_;
    d.requireActive("move to a row");
    if (row < 0 || row >= d.rowCount())
        throw Error("Cannot move to row " + std::to_string(row) + ": the dataset has " + std::to_string(d.rowCount()) +
                    " rows.");
    if (row == d.current) return;
    d.current = row;
    // Leaving the end for another row lets next() move on from there.
    d.eof = false;
    auto event = afterScroll;
    if (event) event(*this);
}

}  // namespace vz::data
