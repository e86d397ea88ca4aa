// The SQLite engine: connections with the server's pragmas, cached prepared statements, and its list of
// schema versions.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include "Engines.h"

namespace gsrv {
namespace {

// Version 1: players, retired keys, pending connection codes, race results and records,
// championships and the per-day counters behind the rate limits.
const char* const kSchemaV1 = R"SQL(
CREATE TABLE users(
    id INTEGER PRIMARY KEY,
    key_hash BLOB NOT NULL UNIQUE,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    nb_races INTEGER NOT NULL,
    skill_sprint INTEGER NOT NULL,
    skill_climb INTEGER NOT NULL,
    skill_recov INTEGER NOT NULL,
    skill_avail INTEGER NOT NULL,
    rider_color INTEGER NOT NULL,
    skill_endurance INTEGER NOT NULL,
    skill_maxspeed INTEGER NOT NULL,
    lvl INTEGER NOT NULL,
    xp INTEGER NOT NULL,
    b_gears INTEGER NOT NULL,
    b_brakes INTEGER NOT NULL,
    b_saddle INTEGER NOT NULL,
    b_handle INTEGER NOT NULL,
    b_frame INTEGER NOT NULL,
    b_wheels INTEGER NOT NULL,
    b_tires INTEGER NOT NULL,
    email TEXT,
    email_norm TEXT,
    email_valid INTEGER NOT NULL DEFAULT 0,
    link_token_hash BLOB UNIQUE,
    link_token_expires INTEGER,
    connect_to TEXT,
    created_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX users_validated_email ON users(email_norm) WHERE email_valid = 1;
CREATE INDEX users_token_expiry ON users(link_token_expires) WHERE link_token_hash IS NOT NULL;
CREATE TABLE retired_keys(
    key_hash BLOB PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id),
    retired_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE connect_codes(
    address_hash BLOB PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES users(id),
    requester_id INTEGER NOT NULL REFERENCES users(id),
    code_salt BLOB NOT NULL,
    code_hash BLOB NOT NULL,
    expires_at INTEGER NOT NULL,
    wrong_tries INTEGER NOT NULL DEFAULT 0,
    sealed_key BLOB
) WITHOUT ROWID;
CREATE TABLE race_results(
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id),
    race_id INTEGER NOT NULL,
    place INTEGER NOT NULL,
    riders INTEGER NOT NULL,
    time INTEGER NOT NULL,
    nb_races INTEGER NOT NULL,
    lvl INTEGER NOT NULL,
    difficulty INTEGER NOT NULL,
    at INTEGER NOT NULL
);
CREATE TABLE personal_records(
    user_id INTEGER NOT NULL REFERENCES users(id),
    race_id INTEGER NOT NULL,
    time INTEGER NOT NULL,
    at INTEGER NOT NULL,
    PRIMARY KEY(user_id, race_id)
) WITHOUT ROWID;
CREATE TABLE world_records(
    race_id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,
    user_id INTEGER NOT NULL REFERENCES users(id),
    at INTEGER NOT NULL
);
CREATE TABLE championships(
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id),
    lvl INTEGER NOT NULL,
    difficulty INTEGER NOT NULL,
    stages INTEGER NOT NULL,
    finished INTEGER NOT NULL,
    place INTEGER NOT NULL,
    resigned INTEGER NOT NULL,
    started_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX championships_by_user ON championships(user_id, id);
CREATE TABLE daily_counts(
    kind INTEGER NOT NULL,
    subject BLOB NOT NULL,
    day INTEGER NOT NULL,
    count INTEGER NOT NULL,
    PRIMARY KEY(kind, subject, day)
) WITHOUT ROWID;
)SQL";

// Version 2: names compared in a normalised form, the race results counted since the last accepted
// progress, and the time of the last count (the back-off of wrong connection codes).
const char* const kSchemaV2 = R"SQL(
ALTER TABLE users ADD COLUMN name_key TEXT;
ALTER TABLE users ADD COLUMN races_since_progress INTEGER NOT NULL DEFAULT 0;
ALTER TABLE daily_counts ADD COLUMN last_at INTEGER NOT NULL DEFAULT 0;
)SQL";

// Version 3: the outgoing mail, sent by whichever server claims it first.
const char* const kSchemaV3 = R"SQL(
CREATE TABLE mails(
    id INTEGER PRIMARY KEY,
    recipient TEXT NOT NULL,
    subject TEXT NOT NULL,
    body TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    lease_until INTEGER NOT NULL DEFAULT 0,
    attempts INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX mails_by_lease ON mails(lease_until, id);
)SQL";

// A database keeps the number it reached in user_version. In version 2 the existing rows get a
// NULL name_key, and SQLite's unique indexes treat NULLs as distinct, so those rows do not
// collide.
const Db::Migration kMigrations[] = {
    {1, kSchemaV1, nullptr},
    {2, kSchemaV2, "CREATE UNIQUE INDEX users_name_key ON users(name_key)"},
    {3, kSchemaV3, nullptr},
};

// The strings are matched to Dialect's fields by position. The mail claim binds the new lease end,
// then the current time twice: with 160, 100, 100 it takes the lowest id whose lease_until is 100
// or less, and leaves one at 101 alone. Attempts go up at the claim, so a sender that dies midway
// still uses one up.
const Dialect kDialect = {
    "UPDATE mails SET lease_until = ?, attempts = attempts + 1 WHERE id = (SELECT id FROM mails WHERE "
    "lease_until <= ? ORDER BY id LIMIT 1) AND lease_until <= ? RETURNING id, recipient, subject, body",
    // One writer at a time holds the whole file: no row locks needed.
    "SELECT key_hash FROM users WHERE id = ?",
    "SELECT account_id, requester_id, code_salt, code_hash, expires_at, sealed_key FROM connect_codes "
    "WHERE address_hash = ?",
    "SELECT id, email_norm, link_token_expires FROM users WHERE link_token_hash = ?",
};

DbError::Kind kindOf(int rc) {
    // Extended result codes keep the primary code in the low byte: SQLITE_CONSTRAINT_UNIQUE is
    // 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return DbError::Busy;
        case SQLITE_CONSTRAINT:
            return DbError::Constraint;
        default:
            return DbError::Other;
    }
}

class SqliteDb;

// Owns one prepared statement and finalizes it on destruction. Parameter indexes start at 1,
// column indexes at 0. The connection must outlive it, as errors are reported through db_.
class SqliteStatement final : public Statement {
public:
    SqliteStatement(SqliteDb& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    // SQLite refuses to bind on a statement that has been stepped and not reset; that refusal is
    // thrown by check().
    void bindInt(int index, std::int64_t value) override { check(sqlite3_bind_int64(stmt_, index, value)); }
    void bindText(int index, std::string_view text) override {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away before
        // the statement runs.
        check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void bindBlob(int index, std::span<const std::uint8_t> blob) override {
        // A null pointer would bind NULL: an empty blob is still a blob.
        static const std::uint8_t empty = 0;
        check(sqlite3_bind_blob64(stmt_, index, blob.empty() ? &empty : blob.data(), blob.size(),
                                  SQLITE_TRANSIENT));
    }
    void bindNull(int index) override { check(sqlite3_bind_null(stmt_, index)); }
    bool next() override;
    void reset() override {
        // The result only repeats the error of the last step, which next() has already thrown.
        // Resetting keeps the old bindings, so they are cleared separately: a parameter left
        // unbound then reads as NULL, not as the previous caller's value.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // A NULL column reads as 0; isNull() tells the two apart.
    std::int64_t integer(int col) const override { return sqlite3_column_int64(stmt_, col); }
    // The view points into SQLite's memory and ends with the next step, reset or finalize, so copy
    // what must live longer.
    std::string_view textView(int col) const override {
        // The text is fetched before its length, because fetching may convert the value and change
        // its size in bytes.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string_view();
    }
    std::string_view blobView(int col) const override {
        // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both give
        // an empty view.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
        return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string_view();
    }
    bool isNull(int col) const override { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    int columns() const override { return sqlite3_column_count(stmt_); }

private:
    void check(int rc);

    SqliteDb& db_;
    sqlite3_stmt* stmt_;
};

std::once_flag g_sqliteConfig;

// One connection with its own statement cache. It is opened without SQLite's mutex, so the
// connection and its statements must be used by one thread at a time.
class SqliteDb final : public Db {
public:
    SqliteDb(const std::filesystem::path& file, int busyTimeoutMs, bool fullSync) {
        // Before SQLite initialises: no allocation statistics, whose global mutex every connection would
        // share.
        std::call_once(g_sqliteConfig, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
        // The file holds addresses: create it readable by the server's user only; SQLite gives its
        // -wal and -shm files the same mode.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            throw DbError(DbError::Other, "cannot open the database file " + file.string(), SQLITE_CANTOPEN);
        ::close(fd);
        // SQLITE_OPEN_CREATE is not needed, since the open() above has already made the file.
        int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still yields a handle, which holds the message and has to be
            // closed; it is null only when memory ran out. The message is copied before the close.
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw DbError(kindOf(rc), "cannot open the database: " + msg, rc);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, busyTimeoutMs);
        try {
            // WAL mode is stored in the file and lets readers go on while one connection writes.
            // The two settings below belong to the connection and must be repeated on each open.
            exec("PRAGMA journal_mode=WAL");
            exec(fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
            exec("PRAGMA foreign_keys=ON");
        } catch (...) {
            // The destructor does not run when a constructor throws, so the handle is closed here.
            // No cached statement can be open yet, because exec() bypasses the cache.
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteDb() override {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones, and the handle would leak.
        cache_.clear();
        sqlite3_close(db_);
    }

    Engine engine() const override { return Engine::Sqlite; }
    const Dialect& dialect() const override { return kDialect; }

    // The message is the connection's latest error, so call this before any other SQLite call on
    // it.
    [[noreturn]] void fail(int code, std::string_view what) const {
        throw DbError(kindOf(code), std::string(what) + ": " + sqlite3_errmsg(db_), code);
    }

    // The cache compares the pointer, not the text: pass string literals or other strings that
    // stay unchanged at their address. A reused buffer would find the statement of its earlier
    // text. The same literal yields the same statement, so overlapping uses would share its
    // position and bindings.
    Query query(const char* sql) override {
        auto it = cache_.find(sql);
        if (it == cache_.end()) {
            sqlite3_stmt* stmt = nullptr;
            // Only the first statement of the text is compiled; scripts with several go through
            // exec().
            int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            if (rc != SQLITE_OK) fail(rc, "prepare");
            it = cache_.emplace(sql, std::make_unique<SqliteStatement>(*this, stmt)).first;
        }
        return Query(*it->second);
    }

    // Runs each statement of a script in turn and stops at the first error. Nothing is cached, so
    // temporary strings are fine here.
    void exec(const char* sql) override {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errstr(rc);
            sqlite3_free(err);
            throw DbError(kindOf(rc), msg, rc);
        }
    }

    // IMMEDIATE takes the write lock at once, where the busy timeout applies. A plain BEGIN that
    // reads first can fail with SQLITE_BUSY at its first write, without waiting, if another
    // connection has committed meanwhile.
    void beginWrite() override { query("BEGIN IMMEDIATE").run(); }
    void rollbackQuietly() override {
        // Some errors, such as a full disk, can make SQLite roll back by itself; autocommit is
        // then on again and a second ROLLBACK would fail.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool inTransaction() const override { return !sqlite3_get_autocommit(db_); }
    void setBusyTimeout(int ms) override { sqlite3_busy_timeout(db_, ms); }

    // A new file has user_version 0, below the first migration.
    int schemaVersion() override {
        Query q = query("PRAGMA user_version");
        return q.next() ? int(q.integer(0)) : 0;
    }

protected:
    std::span<const Migration> migrations() const override { return kMigrations; }
    void beginMigration() override { exec("BEGIN IMMEDIATE"); }
    void setSchemaVersion(int version) override {
        exec(("PRAGMA user_version=" + std::to_string(version)).c_str());
    }
    sqlite3* sqliteHandleImpl() override { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, std::unique_ptr<SqliteStatement>> cache_;
};

void SqliteStatement::check(int rc) {
    if (rc != SQLITE_OK) db_.fail(rc, "bind");
}

// Returns true while a row is ready to read and false at the end. Anything else throws, including
// SQLITE_BUSY once the timeout has run out.
bool SqliteStatement::next() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_.fail(rc, "step");
}

}  // namespace

std::unique_ptr<Db> openSqlite(const std::filesystem::path& file, int busyTimeoutMs, bool fullSync) {
    return std::make_unique<SqliteDb>(file, busyTimeoutMs, fullSync);
}

}  // namespace gsrv
