#pragma once
// The database access layer the window talks to: one connection, datasets and a command, shaped
// after the components the window was designed around. Plain C++ (no Qt); text is UTF-8.
//
// Invariant: an open dataset is a fixed snapshot of its result; commands run meanwhile never change it.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vz::data {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Connection {
public:
    Connection();
    ~Connection();
    void setProvider(const std::string& p);
    const std::string& provider() const;
    // Taken only while disconnected. "Data Source=<path>"; the path runs to the end of the text.
    void setConnectionString(const std::string& s);
    const std::string& connectionString() const;
    void setConnected(bool on);  // true opens the database; throws Error with the engine's message
    bool connected() const;

    struct Impl;
    Impl& impl() const;

private:
    std::unique_ptr<Impl> impl_;
};

// One cell of a result row, as the grid shows it and as AsString gives it.
struct Field {
    std::string asString;  // whole numbers in decimal; dates, currency and booleans as Access shows them
    bool isNull = true;
};

class DataSet {
public:
    explicit DataSet(Connection& connection);
    ~DataSet();

    void setCommandText(const std::string& sql);  // throws while active
    const std::string& commandText() const;
    // true runs the query (a statement that would delete is refused: that is the command's work);
    // false closes (no event).
    void setActive(bool on);
    bool active() const;

    int recordCount() const;  // exact number of rows; 0 while closed
    void first();             // throws when closed; always runs after-scroll
    void next();              // throws when closed
    bool eof() const;         // true while closed, on an empty result, after Next at the end
    // The current row's value of that column (name without regard to case); empty when null or no
    // current row; throws for a name the result lacks and while closed.
    Field fieldByName(const std::string& name) const;

    // For grids: the whole snapshot.
    int columnCount() const;
    // The position of that column (name without regard to case); -1 when the result has none.
    int columnIndex(const std::string& name) const;
    const std::string& columnName(int c) const;
    const std::string& columnType(int c) const;  // declared Access type name ("Long", "DateTime", ...)
    Field cell(int row, int column) const;
    int currentRow() const;  // -1 when none
    // Makes another row current, as a grid does; runs after-scroll when the row changes.
    void moveTo(int row);

    std::function<void(DataSet&)> afterScroll;  // the after-scroll event

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class Command {
public:
    explicit Command(Connection& connection);
    ~Command();
    void setCommandText(const std::string& sql);
    const std::string& commandText() const;
    // Runs the statement as one atomic statement; returns the number of rows it deleted.
    int execute();
    Connection& connection() const { return connection_; }

private:
    Connection& connection_;
    std::string text_;
};

// While one lives, the statements commands run on the connection reach the file together, in one
// durable commit that finish() makes: each statement still takes effect whole or not at all, sees
// the ones before it, and a failing one is undone alone; a crash before finish() leaves the file as
// it was before the batch. A batch made while another lives joins it. finish() throws Error when
// the file cannot take the changes; then none took effect. A batch destroyed without finish() (an
// exception on its way) still writes what its statements did, and a failure of that write goes
// unreported: the exception already reports the work as failed.
class WriteBatch {
public:
    explicit WriteBatch(Connection& connection);
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    void finish();

private:
    Connection& connection_;
    bool open_ = true;
};

// Whether the statement only reads (runs on a dataset) rather than deletes (runs on a command); the
// statement is checked, not run. Throws Error when it cannot run at all or the connection is closed.
bool isQuery(Connection& connection, const std::string& sql);

// What the provider detection asks of this layer.
std::vector<std::string> enumerateProviders();  // the providers our engine serves
// Creates the automation object of that class name and reads its Version; throws when unknown.
std::string automationVersion(const std::string& className);

}  // namespace vz::data
