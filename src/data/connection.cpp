// A connection is either closed (no database, no session) or open on exactly the file named by its
// connection string. A file or folder we may not write is still read; a delete then fails saying why.
#include <filesystem>

#include "connection_impl.h"
#include "connection_string.h"
#include "providers.h"

namespace vz::data {

void Connection::Impl::open() {
    std::filesystem::path path = engine::pathFromUtf8(databasePathOf(connectionString));
    translated([&] {
        // The engine itself opens a file it may not write for reading, and refuses deletes saying why.
        database = engine::Database::open(path, engine::OpenMode::ReadWrite);
        try {
            session = std::make_unique<sql::Session>(*database);
        } catch (...) {
            database.reset();
            throw;
        }
    });
}

void Connection::Impl::close() {
    session.reset();
    database.reset();
}

sql::Result Connection::Impl::run(const std::string& statement, sql::Expect expect) {
    if (!isOpen()) throw Error("Operation is not allowed when the connection is closed.");
    return translated([&] { return sql::run(*session, statement, expect); });
}

Connection::Connection() : impl_(std::make_unique<Impl>()) { impl_->provider = std::string(kAceProvider); }

Connection::~Connection() = default;

void Connection::setProvider(const std::string& p) {
    if (impl_->isOpen()) throw Error("The provider cannot be changed while the connection is open.");
    if (!isKnownProvider(p)) throw Error("Provider cannot be found: \"" + p + "\" is not served here.");
    impl_->provider = p;
}

const std::string& Connection::provider() const { return impl_->provider; }

void Connection::setConnectionString(const std::string& s) {
    if (impl_->isOpen()) throw Error("The connection string cannot be changed while the connection is open.");
    impl_->connectionString = s;
}

const std::string& Connection::connectionString() const { return impl_->connectionString; }

void Connection::setConnected(bool on) {
    if (on == impl_->isOpen()) return;
    if (on)
        impl_->open();
    else
        impl_->close();
}

bool Connection::connected() const { return impl_->isOpen(); }

Connection::Impl& Connection::impl() const { return *impl_; }

}  // namespace vz::data
