// What both engines share: the database address, the upgrade runner and the copy from one engine to another.
#include "Database.h"

#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include "Engines.h"
#include "Rules.h"
#include "Secrets.h"

namespace gsrv {

std::optional<DbTarget> parseDbTarget(const std::string& text, std::string* why) {
    auto fail = [&](const char* reason) -> std::optional<DbTarget> {
        if (why) *why = reason;
        return std::nullopt;
    };
    DbTarget t;
    if (text.rfind("sqlite:", 0) == 0) {
        t.engine = Engine::Sqlite;
        t.file = text.substr(7);
        if (t.file.empty()) return fail("sqlite: needs a file name (sqlite:PATH)");
        return t;
    }
    if (text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0) {
        t.engine = Engine::Postgres;
        t.conninfo = text;
        return t;
    }
    return fail("the database is sqlite:PATH or postgresql://...");
}

std::string DbTarget::describe() const {
    if (engine == Engine::Sqlite) return "sqlite:" + file.string();
    // postgresql://user:password@host/... : drop the password.
    std::string s = conninfo;
    std::size_t scheme = s.find("://");
    std::size_t at = s.find('@', scheme == std::string::npos ? 0 : scheme + 3);
    if (scheme != std::string::npos && at != std::string::npos) {
        std::size_t colon = s.find(':', scheme + 3);
        if (colon != std::string::npos && colon < at) s.replace(colon, at - colon, ":***");
    }
    std::size_t pw = s.find("password=");
    if (pw != std::string::npos) {
        std::size_t end = s.find_first_of("& ", pw);
        s.replace(pw + 9, end == std::string::npos ? std::string::npos : end - pw - 9, "***");
    }
    return s;
}

std::unique_ptr<Db> openDb(const DbTarget& target, int busyTimeoutMs, bool fullSync) {
    if (target.engine == Engine::Sqlite) return openSqlite(target.file, busyTimeoutMs, fullSync);
    return openPostgres(target.conninfo);
}

void Db::migrate(const std::function<void(const std::string&)>& note) {
    beginMigration();
    try {
        const int version = schemaVersion();
        if (version > kSchemaVersion) {
            throw DbError(DbError::Other, "the database was written by a newer server (schema version " +
                                              std::to_string(version) + ")");
        }
        for (const Migration& m : migrations()) {
            if (m.version <= version) continue;
            exec(m.sql);
            if (m.version == 2) fillNameKeys(note);
            if (m.after) exec(m.after);
        }
        if (version < kSchemaVersion) setSchemaVersion(kSchemaVersion);
        commit();
    } catch (...) {
        rollbackQuietly();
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

// [SECTION] Copy between engines

namespace {

struct Column {
    const char* name;
    char type;  // i integer, t text, b blob
};

struct Table {
    const char* name;
    const char* order;  // a unique ordering, so that both sides list rows alike
    std::vector<Column> columns;
};

// Parents before children, for the foreign keys.
const std::vector<Table>& copiedTables() {
    static const std::vector<Table> tables = {
        {"users",
         "id",
         {{"id", 'i'},
          {"key_hash", 'b'},
          {"name", 't'},
          {"nb_races", 'i'},
          {"skill_sprint", 'i'},
          {"skill_climb", 'i'},
          {"skill_recov", 'i'},
          {"skill_avail", 'i'},
          {"rider_color", 'i'},
          {"skill_endurance", 'i'},
          {"skill_maxspeed", 'i'},
          {"lvl", 'i'},
          {"xp", 'i'},
          {"b_gears", 'i'},
          {"b_brakes", 'i'},
          {"b_saddle", 'i'},
          {"b_handle", 'i'},
          {"b_frame", 'i'},
          {"b_wheels", 'i'},
          {"b_tires", 'i'},
          {"email", 't'},
          {"email_norm", 't'},
          {"email_valid", 'i'},
          {"link_token_hash", 'b'},
          {"link_token_expires", 'i'},
          {"connect_to", 't'},
          {"created_at", 'i'},
          {"name_key", 't'},
          {"races_since_progress", 'i'}}},
        {"retired_keys", "key_hash", {{"key_hash", 'b'}, {"user_id", 'i'}, {"retired_at", 'i'}}},
        {"connect_codes",
         "address_hash",
         {{"address_hash", 'b'},
          {"account_id", 'i'},
          {"requester_id", 'i'},
          {"code_salt", 'b'},
          {"code_hash", 'b'},
          {"expires_at", 'i'},
          {"wrong_tries", 'i'},
          {"sealed_key", 'b'}}},
        {"race_results",
         "id",
         {{"id", 'i'},
          {"user_id", 'i'},
          {"race_id", 'i'},
          {"place", 'i'},
          {"riders", 'i'},
          {"time", 'i'},
          {"nb_races", 'i'},
          {"lvl", 'i'},
          {"difficulty", 'i'},
          {"at", 'i'}}},
        {"personal_records",
         "user_id, race_id",
         {{"user_id", 'i'}, {"race_id", 'i'}, {"time", 'i'}, {"at", 'i'}}},
        {"world_records", "race_id", {{"race_id", 'i'}, {"time", 'i'}, {"user_id", 'i'}, {"at", 'i'}}},
        {"championships",
         "id",
         {{"id", 'i'},
          {"user_id", 'i'},
          {"lvl", 'i'},
          {"difficulty", 'i'},
          {"stages", 'i'},
          {"finished", 'i'},
          {"place", 'i'},
          {"resigned", 'i'},
          {"started_at", 'i'},
          {"updated_at", 'i'}}},
        {"daily_counts",
         "kind, subject, day",
         {{"kind", 'i'}, {"subject", 'b'}, {"day", 'i'}, {"count", 'i'}, {"last_at", 'i'}}},
        {"mails",
         "id",
         {{"id", 'i'},
          {"recipient", 't'},
          {"subject", 't'},
          {"body", 't'},
          {"created_at", 'i'},
          {"lease_until", 'i'},
          {"attempts", 'i'}}},
    };
    return tables;
}

// Statement texts built once and kept for the life of the program (the statement caches key on them).
const char* keep(std::string text) {
    static std::deque<std::string> kept;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& k : kept)
        if (k == text) return k.c_str();
    kept.push_back(std::move(text));
    return kept.back().c_str();
}

std::string columnList(const Table& t) {
    std::string s;
    for (const Column& c : t.columns) {
        if (!s.empty()) s += ", ";
        s += c.name;
    }
    return s;
}

std::string rowText(const Query& q, const Table& t) {
    std::string out;
    for (int i = 0; i < int(t.columns.size()); ++i) {
        if (i) out += '|';
        if (q.isNull(i)) {
            out += "NULL";
        } else if (t.columns[std::size_t(i)].type == 'i') {
            out += std::to_string(q.integer(i));
        } else if (t.columns[std::size_t(i)].type == 'b') {
            for (unsigned char c : q.blobView(i))
                out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
        } else {
            out += q.textView(i);
        }
    }
    return out;
}

std::int64_t countOf(Db& db, const Table& t) {
    Query q = db.query(keep(std::string("SELECT count(*) FROM ") + t.name));
    return q.next() ? q.integer(0) : -1;
}

}  // namespace

void copyDatabase(Db& from, Db& to, const std::function<void(const std::string&)>& report) {
    from.migrate([&](const std::string& change) { report("source: " + change); });
    to.migrate();
    for (const Table& t : copiedTables()) {
        if (countOf(to, t) != 0)
            throw std::runtime_error(std::string("the target already holds ") + t.name +
                                     ": copy into an empty database");
    }
    to.beginWrite();
    try {
        for (const Table& t : copiedTables()) {
            const std::string cols = columnList(t);
            std::string marks;
            for (std::size_t i = 0; i < t.columns.size(); ++i) marks += i ? ", ?" : "?";
            const char* select = keep("SELECT " + cols + " FROM " + t.name + " ORDER BY " + t.order);
            const char* insert =
                keep(std::string("INSERT INTO ") + t.name + "(" + cols + ") VALUES(" + marks + ")");
            Query src = from.query(select);
            while (src.next()) {
                Query ins = to.query(insert);
                for (int i = 0; i < int(t.columns.size()); ++i) {
                    const int p = i + 1;
                    if (src.isNull(i)) {
                        ins.bindNull(p);
                    } else if (t.columns[std::size_t(i)].type == 'i') {
                        ins.bind(p, src.integer(i));
                    } else if (t.columns[std::size_t(i)].type == 'b') {
                        std::string_view b = src.blobView(i);
                        ins.bindBlob(p, {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
                    } else {
                        ins.bind(p, src.textView(i));
                    }
                }
                ins.run();
            }
        }
        afterBulkCopy(to);
        // Nothing lost: the same count of rows in every table, and the first rows alike.
        for (const Table& t : copiedTables()) {
            const std::int64_t a = countOf(from, t), b = countOf(to, t);
            if (a != b) {
                throw std::runtime_error(std::string(t.name) + ": " + std::to_string(a) +
                                         " rows in the source, " + std::to_string(b) + " copied");
            }
            const char* first =
                keep("SELECT " + columnList(t) + " FROM " + t.name + " ORDER BY " + t.order + " LIMIT 5");
            std::vector<std::string> left, right;
            {
                Query q = from.query(first);
                while (q.next()) left.push_back(rowText(q, t));
            }
            {
                Query q = to.query(first);
                while (q.next()) right.push_back(rowText(q, t));
            }
            if (left != right)
                throw std::runtime_error(std::string(t.name) + ": the copied rows differ from the source");
            report(std::string(t.name) + ": " + std::to_string(a) +
                   " rows copied, counts and first rows compared");
        }
        to.commit();
    } catch (...) {
        to.rollbackQuietly();
        throw;
    }
}

}  // namespace gsrv
