#pragma once
// The open state behind a Connection: the engine's database and the SQL session over it. Datasets
// and commands reach the database only through run(), which turns every failure into data::Error.
#include <memory>
#include <string>

#include "ado.h"
#include "engine/database.h"
#include "sql/session.h"
#include "sql/statement_runner.h"

namespace vz::data {

struct Connection::Impl {
    std::string provider;
    std::string connectionString;
    std::unique_ptr<engine::Database> database;
    std::unique_ptr<sql::Session> session;  // declared after database: closed first
    int batches = 0;                        // WriteBatch objects alive; the outermost one is the engine's

    void open();
    void close();
    bool isOpen() const { return session != nullptr; }
    sql::Result run(const std::string& statement, sql::Expect expect);
};

// Runs f, turning any failure but data::Error into data::Error with the same message.
template <class F> auto translated(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(e.what());
    }
}

}  // namespace vz::data
