// Thin SQLite layer: connections with the server's pragmas, cached prepared statements, the schema.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Secrets.h"

struct sqlite3;
struct sqlite3_stmt;

namespace gsrv {

class DbError : public std::runtime_error {
public:
    DbError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

class Db;

// One use of a cached statement: bound, stepped, and reset when it goes out of scope.
class Query {
public:
    Query(Db& db, sqlite3_stmt* stmt);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();

    Query& bind(int index, std::int64_t value);
    Query& bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Query& bind(int index, std::string_view text);
    Query& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Query& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Query& bind(int index, const Digest& blob);
    Query& bindBlob(int index, std::span<const std::uint8_t> blob);

    // Steps once: true while a row is there.
    bool next();
    // Steps to the end (for statements that return no row).
    void run();

    std::int64_t integer(int col) const;
    std::string text(int col) const;
    // Valid until the next step or the end of the query.
    std::string_view textView(int col) const;
    std::optional<std::string> optText(int col) const;
    std::string blob(int col) const;
    std::string_view blobView(int col) const;
    bool isNull(int col) const;

private:
    Db& db_;
    sqlite3_stmt* stmt_;
};

class Db {
public:
    // Opens (creating if needed) with WAL, synchronous=NORMAL (FULL with fullSync: every commit on the disk
    // before it is answered), foreign keys and a busy time-out.
    Db(const std::filesystem::path& file, int busyTimeoutMs, bool fullSync = false);
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    // The statement text must outlive the connection (string literals): it keys the cache.
    Query query(const char* sql);
    void exec(const char* sql);

    // Creates, upgrades or checks the schema; throws when the file holds a newer version than this server
    // knows. note() hears of the changes an upgrade makes to players' data.
    void migrate(const std::function<void(const std::string&)>& note = {});
    static constexpr int kSchemaVersion = 2;

    [[noreturn]] void fail(int code, std::string_view what) const;
    sqlite3* handle() { return db_; }

private:
    void fillNameKeys(const std::function<void(const std::string&)>& note);

    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

}  // namespace gsrv
