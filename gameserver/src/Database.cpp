// SQLite connections, statement cache and the versioned schema of the game server.
#include "Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <vector>

#include "Rules.h"
#include "Secrets.h"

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

}  // namespace

Query::Query(Db& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

Query::~Query() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Query& Query::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) db_.fail(rc, "bind");
    return *this;
}

Query& Query::bind(int index, std::string_view text) {
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) db_.fail(rc, "bind");
    return *this;
}

Query& Query::bind(int index, const Digest& blob) {
    return bindBlob(index, blob);
}

Query& Query::bindBlob(int index, std::span<const std::uint8_t> blob) {
    int rc = sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) db_.fail(rc, "bind");
    return *this;
}

bool Query::next() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_.fail(rc, "step");
}

void Query::run() {
    while (next()) {
    }
}

std::int64_t Query::integer(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

std::string Query::text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

std::string_view Query::textView(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string_view();
}

std::optional<std::string> Query::optText(int col) const {
    if (isNull(col)) return std::nullopt;
    return text(col);
}

std::string Query::blob(int col) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

std::string_view Query::blobView(int col) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string_view();
}

bool Query::isNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

namespace {
std::once_flag g_sqliteConfig;
}  // namespace

Db::Db(const std::filesystem::path& file, int busyTimeoutMs, bool fullSync) {
    // Before SQLite initialises: no allocation statistics, whose global mutex every connection would share.
    std::call_once(g_sqliteConfig, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    // The file holds addresses: create it readable by the server's user only; SQLite gives its
    // -wal and -shm files the same mode.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw DbError(SQLITE_CANTOPEN, "cannot open the database file " + file.string());
    ::close(fd);
    int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError(rc, "cannot open the database: " + msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    try {
        exec("PRAGMA journal_mode=WAL");
        exec(fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

Db::~Db() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

void Db::fail(int code, std::string_view what) const {
    throw DbError(code, std::string(what) + ": " + sqlite3_errmsg(db_));
}

Query Db::query(const char* sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) fail(rc, "prepare");
        it = cache_.emplace(sql, stmt).first;
    }
    return Query(*this, it->second);
}

void Db::exec(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw DbError(rc, msg);
    }
}

void Db::migrate(const std::function<void(const std::string&)>& note) {
    exec("BEGIN IMMEDIATE");
    try {
        std::int64_t version = 0;
        {
            Query q = query("PRAGMA user_version");
            if (q.next()) version = q.integer(0);
        }
        if (version > kSchemaVersion) {
            throw DbError(SQLITE_ERROR, "the database was written by a newer server (schema version " +
                                            std::to_string(version) + ")");
        }
        if (version < 1) exec(kSchemaV1);
        if (version < 2) {
            exec(kSchemaV2);
            fillNameKeys(note);
            exec("CREATE UNIQUE INDEX users_name_key ON users(name_key)");
        }
        if (version < kSchemaVersion) exec("PRAGMA user_version=2");
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void Db::fillNameKeys(const std::function<void(const std::string&)>& note) {
    struct Row {
        std::int64_t id;
        std::string name;
    };
    std::vector<Row> rows;
    {
        Query q = query("SELECT id, name FROM users ORDER BY created_at, id");
        while (q.next()) rows.push_back({q.integer(0), q.text(1)});
    }
    std::set<std::string> taken;
    for (const Row& r : rows) taken.insert(playerNameKey(r.name));
    std::set<std::string> given;
    for (const Row& r : rows) {
        std::string name = r.name, key = playerNameKey(name);
        // The oldest owner keeps a name; a later one that now reads the same gets a fresh default name.
        if (key.empty() || given.count(key)) {
            do {
                std::uint32_t n = 0;
                randomBytes(&n, sizeof n);
                name = "player" + std::to_string(n % 1'000'000'000u);
                key = playerNameKey(name);
            } while (taken.count(key) || given.count(key));
            if (note)
                note("player " + std::to_string(r.id) + " renamed to " + name +
                     ": its name matches an older one");
        }
        given.insert(key);
        Query u = query("UPDATE users SET name = ?, name_key = ? WHERE id = ?");
        u.bind(1, name).bind(2, key).bind(3, r.id);
        u.run();
    }
}

}  // namespace gsrv
