// The server's one database interface over two engines: SQLite (a file, the default) and PostgreSQL (shared
// by several server processes). Handlers write SQL that both engines take; where the dialects differ, the
// text lives in the engine's own file (SqliteDb.cpp, PgDb.cpp), as does its list of schema versions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Secrets.h"

struct sqlite3;

namespace gsrv {

class DbError : public std::runtime_error {
public:
    enum Kind {
        Other,
        Busy,        // locked by another connection past the time-out: try again later
        Constraint,  // a unique key or another constraint refused the change
        Conflict,    // the transaction lost a race with another one (serialization, deadlock): run it again
        Lost,        // the connection to the database is gone
    };
    DbError(Kind kind, const std::string& what, int code = 0)
        : std::runtime_error(what), kind_(kind), code_(code) {}
    Kind kind() const { return kind_; }
    int code() const { return code_; }  // the engine's own code (SQLite's extended result code)

private:
    Kind kind_;
    int code_;
};

enum class Engine { Sqlite, Postgres };

// Where the data lives: "sqlite:PATH" or a PostgreSQL URI (postgresql://... or postgres://...).
struct DbTarget {
    Engine engine = Engine::Sqlite;
    std::filesystem::path file;    // SQLite
    std::string conninfo;          // PostgreSQL, as libpq takes it
    std::string describe() const;  // for the log: never the password
};
// nullopt with why when the text names neither engine.
std::optional<DbTarget> parseDbTarget(const std::string& text, std::string* why = nullptr);

// A prepared statement of one engine; used through Query.
class Statement {
public:
    virtual ~Statement() = default;
    virtual void bindInt(int index, std::int64_t value) = 0;
    virtual void bindText(int index, std::string_view text) = 0;
    virtual void bindBlob(int index, std::span<const std::uint8_t> blob) = 0;
    virtual void bindNull(int index) = 0;
    virtual bool next() = 0;
    virtual void reset() = 0;
    virtual std::int64_t integer(int col) const = 0;
    virtual std::string_view textView(int col) const = 0;
    virtual std::string_view blobView(int col) const = 0;
    virtual bool isNull(int col) const = 0;
    virtual int columns() const = 0;
};

// One use of a cached statement: bound, stepped, and reset when it goes out of scope. Placeholders are "?",
// numbered from 1 by position.
class Query {
public:
    explicit Query(Statement& stmt) : stmt_(&stmt) {}
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query(Query&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
    ~Query() {
        if (stmt_) stmt_->reset();
    }

    Query& bind(int index, std::int64_t value) {
        stmt_->bindInt(index, value);
        return *this;
    }
    Query& bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Query& bind(int index, std::string_view text) {
        stmt_->bindText(index, text);
        return *this;
    }
    Query& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Query& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Query& bind(int index, const Digest& blob) { return bindBlob(index, blob); }
    Query& bindBlob(int index, std::span<const std::uint8_t> blob) {
        stmt_->bindBlob(index, blob);
        return *this;
    }
    Query& bindNull(int index) {
        stmt_->bindNull(index);
        return *this;
    }

    // Steps once: true while a row is there.
    bool next() { return stmt_->next(); }
    // Steps to the end (for statements that return no row).
    void run() {
        while (next()) {
        }
    }

    std::int64_t integer(int col) const { return stmt_->integer(col); }
    std::string text(int col) const { return std::string(stmt_->textView(col)); }
    // Valid until the next step or the end of the query.
    std::string_view textView(int col) const { return stmt_->textView(col); }
    std::optional<std::string> optText(int col) const {
        if (isNull(col)) return std::nullopt;
        return text(col);
    }
    std::string blob(int col) const { return std::string(stmt_->blobView(col)); }
    std::string_view blobView(int col) const { return stmt_->blobView(col); }
    bool isNull(int col) const { return stmt_->isNull(col); }
    int columns() const { return stmt_->columns(); }

private:
    Statement* stmt_;
};

// The statements whose text differs between the engines.
struct Dialect {
    // Takes the oldest mail no sender holds: binds the lease's end, now, now; returns id, recipient,
    // subject, body.
    const char* claimNextMail;
    // The reads a change depends on, which on PostgreSQL also lock the row until the commit, so that
    // another process changing the same player, code or link waits for this one and then sees its result.
    const char* keyOfPlayer;    // binds the id; returns key_hash
    const char* codeOfAddress;  // binds the address hash; returns account_id, requester_id, code_salt,
                                // code_hash, expires_at, sealed_key
    const char* ownerOfLink;    // binds the token hash; returns id, email_norm, link_token_expires
};

class Db {
public:
    virtual ~Db() = default;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    virtual Engine engine() const = 0;
    virtual const Dialect& dialect() const = 0;

    // The statement text must outlive the connection (string literals): it keys the cache.
    virtual Query query(const char* sql) = 0;
    // Statements without parameters, several allowed.
    virtual void exec(const char* sql) = 0;

    // A transaction that will write: SQLite takes the write lock at once; on PostgreSQL (read committed)
    // the reads of Dialect lock the rows the change depends on, and a deadlock between two processes
    // throws DbError::Conflict.
    virtual void beginWrite() = 0;
    // Throws when the transaction cannot commit (on PostgreSQL, one that a failed statement spoiled).
    virtual void commit() { exec("COMMIT"); }
    // Rolls back whatever transaction is open; never throws.
    virtual void rollbackQuietly() = 0;
    virtual bool inTransaction() const = 0;
    virtual void setBusyTimeout(int /*ms*/) {}

    // Creates or upgrades the schema through the engine's versioned list; throws when the database holds a
    // newer version than this server knows. note() hears of the changes an upgrade makes to players' data.
    // Several servers starting together on one PostgreSQL database apply each version once.
    void migrate(const std::function<void(const std::string&)>& note = {});
    static constexpr int kSchemaVersion = 3;
    virtual int schemaVersion() = 0;

    sqlite3* sqliteHandle() { return engine() == Engine::Sqlite ? sqliteHandleImpl() : nullptr; }

    // One step of the list: its SQL, and for version 2 the filling of the compared names in between.
    struct Migration {
        int version;
        const char* sql;
        const char* after;  // run after the data step (may be null)
    };

protected:
    Db() = default;

    virtual std::span<const Migration> migrations() const = 0;
    // Around the whole upgrade: the engine's write lock (and, on PostgreSQL, an advisory lock).
    virtual void beginMigration() = 0;
    virtual void setSchemaVersion(int version) = 0;
    virtual sqlite3* sqliteHandleImpl() { return nullptr; }

private:
    void fillNameKeys(const std::function<void(const std::string&)>& note);
};

// Opens a connection (creating the SQLite file with mode 0600 if needed). Throws DbError. SQLite runs with
// WAL and synchronous=NORMAL (FULL with fullSync: every commit on the disk before it is answered);
// PostgreSQL commits durably as its server is set up to (synchronous_commit).
std::unique_ptr<Db> openDb(const DbTarget& target, int busyTimeoutMs, bool fullSync = false);

// Copies every table of a SQLite database into an empty PostgreSQL one in one transaction, then compares the
// row counts and a few rows of each table; report() hears a line per table. Throws std::runtime_error.
void copyDatabase(Db& from, Db& to, const std::function<void(const std::string&)>& report);

}  // namespace gsrv
