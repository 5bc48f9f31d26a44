// A command runs its statement as one atomic statement: a DELETE takes effect whole or not at all.
#include "connection_impl.h"

namespace vz::data {

Command::Command(Connection& connection) : connection_(connection) {}
Command::~Command() = default;

void Command::setCommandText(const std::string& sql) { text_ = sql; }

const std::string& Command::commandText() const { return text_; }

int Command::execute() { return connection_.impl().run(text_, sql::Expect::Anything).changes; }

}  // namespace vz::data

namespace vz::data {

bool isQuery(Connection& connection, const std::string& sql) {
    Connection::Impl& c = connection.impl();
    if (!c.isOpen()) throw Error("Operation is not allowed when the connection is closed.");
    return translated([&] { return sql::readsOnly(*c.session, sql); });
}

WriteBatch::WriteBatch(Connection& connection) : connection_(connection) {
    Connection::Impl& c = connection_.impl();
    if (c.batches == 0 && c.isOpen()) translated([&] { c.database->beginBatch(); });
    ++c.batches;
}

WriteBatch::~WriteBatch() {
    if (!open_) return;
    try {
        finish();
    } catch (const Error&) {
        // An exception is already on its way; it tells of the failure.
    }
}

void WriteBatch::finish() {
    if (!open_) return;
    open_ = false;
    Connection::Impl& c = connection_.impl();
    if (--c.batches == 0 && c.isOpen()) translated([&] { c.database->endBatch(); });
}

}  // namespace vz::data
