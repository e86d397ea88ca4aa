// Every request of the game: its arguments, its checks, what it stores and what it answers.
#include "Api.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "Json.h"
#include "Rules.h"
#include "Secrets.h"

namespace gsrv {
namespace {

using Json = JsonObject;

constexpr std::size_t kMaxTarget = 2048;
constexpr std::size_t kMaxSegment = 256;  // decoded bytes
constexpr std::size_t kMaxSegments = 16;
constexpr std::int64_t kLinkTokenLifeS = 24 * 3600;
constexpr std::int64_t kCodeLifeS = 30 * 60;
constexpr int kCodeMaxWrongTries = 5;
constexpr std::int64_t kDayS = 86400;

// Kinds of per-day counters.
enum CountKind : int {
    kMailsToAddress = 1,
    kNewUsersFromClient = 2,
    kWrongCodesForAddress = 3,
    kWrongCodesFromClient = 4,
    kMailsFromClient = 5
};

enum class Ep {
    NewUser,
    ReturningUser,
    scode,
    UpgradePP,
    UpgradeskillwithCost,
    Upgradeskill,
    UpgradeName,
    updateBikeColor,
    getRacesLocalRecord,
    localraceOverwLvl,
    championshiplocalupdate,
    linkAccountEmail,
    connectTo,
    valConnectTo,
    resendEmail,
    checkLinkValidation,
    cancelConnectTo,
    cancelEmailLinking,
};

// Argument kinds: 'k' the player's key, 'a' any key (unchecked), 'r' a returning key,
// 'n' a decimal integer, 's' text.
struct Endpoint {
    std::string_view name;
    Ep ep;
    const char* args;
};

const Endpoint kEndpoints[] = {
    {"NewUser", Ep::NewUser, ""},
    {"ReturningUser", Ep::ReturningUser, "r"},
    {"scode", Ep::scode, "a"},
    {"UpgradePP", Ep::UpgradePP, "nnnk"},
    {"UpgradeskillwithCost", Ep::UpgradeskillwithCost, "skn"},
    {"Upgradeskill", Ep::Upgradeskill, "sk"},
    {"UpgradeName", Ep::UpgradeName, "sk"},
    {"updateBikeColor", Ep::updateBikeColor, "kn"},
    {"getRacesLocalRecord", Ep::getRacesLocalRecord, "k"},
    {"localraceOverwLvl", Ep::localraceOverwLvl, "knnnnnnn"},
    {"championshiplocalupdate", Ep::championshiplocalupdate, "knnnnnn"},
    {"linkAccountEmail", Ep::linkAccountEmail, "sk"},
    {"connectTo", Ep::connectTo, "sk"},
    {"valConnectTo", Ep::valConnectTo, "ss"},
    {"resendEmail", Ep::resendEmail, "sk"},
    {"checkLinkValidation", Ep::checkLinkValidation, "k"},
    {"cancelConnectTo", Ep::cancelConnectTo, "k"},
    {"cancelEmailLinking", Ep::cancelEmailLinking, "k"},
};

// A parsed request: texts by position, integers parsed where the signature says 'n'.
struct Call {
    Ep ep;
    std::vector<std::string> text;
    std::vector<std::int64_t> num;
    std::int64_t userId = 0;  // the key's owner as the reader found it
    Digest keyHash{};
    std::string client;
    std::int64_t now = 0;
    std::string sig;  // the endpoint's argument kinds

    const std::string& key() const {
        for (std::size_t i = 0; i < sig.size(); ++i) {
            if (sig[i] == 'k' || sig[i] == 'r' || sig[i] == 'a') return text[i];
        }
        return text.at(0);
    }
};

Reply jsonReply(const Json& j, std::string outcome, int status = 200) {
    Reply r;
    r.status = status;
    r.body = j.dump();
    r.outcome = std::move(outcome);
    return r;
}

Json base() {
    Json j;
    j["api"] = "v1";
    return j;
}

Reply okReply() {
    Json j = base();
    j["ok"] = 1;
    return jsonReply(j, "ok");
}

std::optional<std::int64_t> parseInteger(std::string_view s) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::int64_t dayOf(std::int64_t unixTime) {
    return unixTime / kDayS;
}

Digest subjectHash(std::string_view kind, std::string_view subject) {
    Sha256 s;
    s.update(kind);
    s.update(":", 1);
    s.update(subject);
    return s.finish();
}

Digest addressHash(std::string_view normalized) {
    return subjectHash("address", normalized);
}

std::int64_t dailyCount(Db& db, CountKind kind, const Digest& subject, std::int64_t day) {
    Query q = db.query("SELECT count FROM daily_counts WHERE kind = ? AND subject = ? AND day = ?");
    q.bind(1, int(kind)).bind(2, subject).bind(3, day);
    return q.next() ? q.integer(0) : 0;
}

void bumpDaily(Db& db, CountKind kind, const Digest& subject, std::int64_t day) {
    Query q = db.query(
        "INSERT INTO daily_counts(kind, subject, day, count) VALUES(?, ?, ?, 1) "
        "ON CONFLICT(kind, subject, day) DO UPDATE SET count = count + 1");
    q.bind(1, int(kind)).bind(2, subject).bind(3, day);
    q.run();
}

bool sameDigest(std::string_view stored, const Digest& d) {
    return stored.size() == d.size() && std::memcmp(stored.data(), d.data(), d.size()) == 0;
}

// Whether a key was replaced by a connection on another device.
bool keyRetired(Db& db, const Digest& keyHash) {
    Query q = db.query("SELECT 1 FROM retired_keys WHERE key_hash = ?");
    q.bind(1, keyHash);
    return q.next();
}

// The player's row by key: id, or 0 when no current key matches; retired tells a key replaced by a
// connection.
struct KeyLookup {
    std::int64_t id = 0;
    bool retired = false;
    Digest hash{};
};

KeyLookup lookupKey(Db& db, std::string_view key) {
    KeyLookup out;
    if (!looksLikeSecretHex(key)) return out;
    out.hash = secretHash(key);
    Query q = db.query("SELECT id FROM users WHERE key_hash = ?");
    q.bind(1, out.hash);
    if (q.next()) {
        out.id = q.integer(0);
    } else {
        out.retired = keyRetired(db, out.hash);
    }
    return out;
}

Reply keyError(bool retired) {
    return retired ? Api::errorReply(403, "signedElsewhere") : Api::errorReply(403, "unknownKey");
}

#define PROFILE_COLUMNS                                                                                   \
    "name, nb_races, skill_sprint, skill_climb, skill_recov, skill_avail, rider_color, skill_endurance, " \
    "skill_maxspeed, lvl, xp, b_gears, b_brakes, b_saddle, b_handle, b_frame, b_wheels, b_tires, email, " \
    "email_valid, connect_to"

void appendInt(std::string& out, std::int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

// The stored profile, as the client's returning-user handling reads it, from PROFILE_COLUMNS at first.
// Written straight into the body: it is the most frequent reply.
Reply profileFromRow(const Query& q, int first, std::string outcome, bool withLinkValidation) {
    static const char* const ints[] = {
        "nb_races",        "skill_sprint",   "skill_climb", "skill_recov", "skill_avail", "rider_color",
        "skill_endurance", "skill_maxspeed", "lvl",         "xp",          "b_gears",     "b_brakes",
        "b_saddle",        "b_handle",       "b_frame",     "b_wheels",    "b_tires"};
    Reply r;
    r.outcome = std::move(outcome);
    std::string& b = r.body;
    b.reserve(480);
    b += R"({"api":"v1","ReturningUser":"ok","uName":")";
    appendJsonString(b, q.textView(first));
    b += '"';
    for (int i = 0; i < 17; ++i) {
        b += ",\"";
        b += ints[i];
        b += "\":";
        appendInt(b, q.integer(first + 1 + i));
    }
    int valid = 0;
    if (q.isNull(first + 18)) {
        b += R"(,"email":null)";
    } else {
        b += R"(,"email":")";
        appendJsonString(b, q.textView(first + 18));
        b += '"';
        valid = q.integer(first + 19) != 0 ? 1 : 0;
    }
    b += R"(,"email_valid":)";
    appendInt(b, valid);
    if (q.isNull(first + 20)) {
        b += R"(,"connectTo":null)";
    } else {
        b += R"(,"connectTo":")";
        appendJsonString(b, q.textView(first + 20));
        b += '"';
    }
    if (withLinkValidation) {
        b += R"(,"linkValidation":)";
        appendInt(b, valid);
    }
    b += '}';
    return r;
}

Reply profileReply(Db& db, std::int64_t id, std::string outcome, bool withLinkValidation = false) {
    Query q = db.query("SELECT " PROFILE_COLUMNS " FROM users WHERE id = ?");
    q.bind(1, id);
    if (!q.next()) throw DbError(SQLITE_NOTFOUND, "profile vanished");
    return profileFromRow(q, 0, std::move(outcome), withLinkValidation);
}

// The identification of a returning player in one statement: the profile, "Signed elsewhere", or nothing.
std::optional<Reply> returningUser(Db& db, std::string_view key) {
    if (!looksLikeSecretHex(key)) return std::nullopt;
    Digest h = secretHash(key);
    {
        Query q = db.query("SELECT " PROFILE_COLUMNS " FROM users WHERE key_hash = ?");
        q.bind(1, h);
        if (q.next()) return profileFromRow(q, 0, "profile", false);
    }
    if (!keyRetired(db, h)) return std::nullopt;
    Json j = base();
    j["ReturningUser"] = "Signed elsewhere";
    return jsonReply(j, "signed elsewhere");
}

Reply refused(Db& db, std::int64_t id) {
    return profileReply(db, id, "refused");
}

Reply createUser(Db& db, const Call& c, const Limits& limits) {
    Digest client = subjectHash("client", c.client);
    std::int64_t day = dayOf(c.now);
    if (dailyCount(db, kNewUsersFromClient, client, day) >= limits.newUsersPerClientPerDay) {
        return Api::errorReply(429, "tooManyNewUsers");
    }
    std::string key = newSecretHex();
    std::string name;
    for (int attempt = 0; name.empty(); ++attempt) {
        std::uint32_t r = 0;
        randomBytes(&r, sizeof r);
        // Seven digits, more if the names of that length crowd.
        std::uint32_t span = attempt < 20 ? 10'000'000u : 1'000'000'000u;
        std::string candidate = "player" + std::to_string(r % span);
        Query q = db.query("SELECT 1 FROM users WHERE name = ?");
        q.bind(1, candidate);
        if (!q.next()) name = candidate;
        if (attempt > 60) throw DbError(SQLITE_FULL, "no free default name");
    }
    Query ins = db.query(
        "INSERT INTO users(key_hash, name, nb_races, skill_sprint, skill_climb, skill_recov, skill_avail, "
        "rider_color, skill_endurance, skill_maxspeed, lvl, xp, b_gears, b_brakes, b_saddle, b_handle, "
        "b_frame, "
        "b_wheels, b_tires, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    using P = StartProfile;
    ins.bind(1, secretHash(key)).bind(2, name).bind(3, P::nbRaces).bind(4, P::skillSprint);
    ins.bind(5, P::skillClimb).bind(6, P::skillRecov).bind(7, P::skillAvail).bind(8, P::riderColor);
    ins.bind(9, P::skillEndurance).bind(10, P::skillMaxspeed).bind(11, P::lvl).bind(12, P::xp);
    for (int i = 13; i <= 19; ++i) ins.bind(i, P::bikePart);
    ins.bind(20, c.now);
    ins.run();
    bumpDaily(db, kNewUsersFromClient, client, day);
    Json j = base();
    j["uKey"] = key;
    j["uName"] = name;
    return jsonReply(j, "new user");
}

// Whether the key the reader resolved still belongs to that player inside the writer's transaction: a
// connection on another device may have replaced it since.
std::optional<Reply> keyStillCurrent(Db& db, const Call& c) {
    {
        Query q = db.query("SELECT key_hash FROM users WHERE id = ?");
        q.bind(1, c.userId);
        if (q.next() && sameDigest(q.blobView(0), c.keyHash)) return std::nullopt;
    }
    return keyError(keyRetired(db, c.keyHash));
}

#define RESOLVE_OR_RETURN(db, c, idVar)                                          \
    if (auto keyRefused = keyStillCurrent(db, c)) return std::move(*keyRefused); \
    std::int64_t idVar = c.userId

Reply upgradePP(Db& db, const Call& c) {
    RESOLVE_OR_RETURN(db, c, me);
    std::int64_t xp = c.num[0], lvl = c.num[1], skp = c.num[2];
    std::int64_t storedLvl, storedXp, storedAvail;
    {
        Query q = db.query("SELECT lvl, xp, skill_avail FROM users WHERE id = ?");
        q.bind(1, me);
        q.next();
        storedLvl = q.integer(0);
        storedXp = q.integer(1);
        storedAvail = q.integer(2);
    }
    bool inRange = lvl >= 1 && lvl <= kMaxLevel && xp >= 0 && xp < levelThreshold(int(lvl)) && skp >= 0;
    bool forward = lvl > storedLvl || (lvl == storedLvl && xp >= storedXp);
    if (!inRange || !forward) return refused(db, me);
    // Points come only from levels: the client's own count may miss a purchase whose request was lost.
    std::int64_t avail = storedAvail + (lvl - storedLvl);
    Query u = db.query("UPDATE users SET lvl = ?, xp = ?, skill_avail = ? WHERE id = ?");
    u.bind(1, lvl).bind(2, xp).bind(3, avail).bind(4, me);
    u.run();
    if (skp != avail) return profileReply(db, me, "corrected");
    return okReply();
}

// Column names come from this fixed table, never from the request.
struct SkillSql {
    const char* column;
    const char* select;  // level, points available
    const char* raise;   // binds the cost, then the id
};

const SkillSql& skillSql(const SkillRule& s) {
    static const SkillSql sql[] = {
        {"skill_endurance", "SELECT skill_endurance, skill_avail FROM users WHERE id = ?",
         "UPDATE users SET skill_endurance = skill_endurance + 1, skill_avail = skill_avail - ? WHERE id = "
         "?"},
        {"skill_maxspeed", "SELECT skill_maxspeed, skill_avail FROM users WHERE id = ?",
         "UPDATE users SET skill_maxspeed = skill_maxspeed + 1, skill_avail = skill_avail - ? WHERE id = ?"},
        {"skill_sprint", "SELECT skill_sprint, skill_avail FROM users WHERE id = ?",
         "UPDATE users SET skill_sprint = skill_sprint + 1, skill_avail = skill_avail - ? WHERE id = ?"},
        {"skill_climb", "SELECT skill_climb, skill_avail FROM users WHERE id = ?",
         "UPDATE users SET skill_climb = skill_climb + 1, skill_avail = skill_avail - ? WHERE id = ?"},
        {"skill_recov", "SELECT skill_recov, skill_avail FROM users WHERE id = ?",
         "UPDATE users SET skill_recov = skill_recov + 1, skill_avail = skill_avail - ? WHERE id = ?"},
    };
    for (const SkillSql& q : sql) {
        if (std::strcmp(q.column, s.column) == 0) return q;
    }
    throw std::logic_error(std::string("no SQL for ") + s.column);
}

Reply upgradeSkill(Db& db, const Call& c, bool withCost) {
    RESOLVE_OR_RETURN(db, c, me);
    const SkillRule* skill = findSkill(c.text[0]);
    const SkillSql& sql = skillSql(*skill);
    std::int64_t level, avail;
    {
        Query q = db.query(sql.select);
        q.bind(1, me);
        q.next();
        level = q.integer(0);
        avail = q.integer(1);
    }
    if (level < skill->min || level >= skill->cap) return refused(db, me);
    int cost = skill->cost(int(level));
    if (withCost && c.num[2] != cost) return refused(db, me);
    if (avail < cost) return refused(db, me);
    Query u = db.query(sql.raise);
    u.bind(1, cost).bind(2, me);
    u.run();
    return okReply();
}

Reply upgradeName(Db& db, const Call& c) {
    RESOLVE_OR_RETURN(db, c, me);
    const std::string& name = c.text[0];
    Json j = base();
    bool free = validPlayerName(name);
    if (free) {
        Query q = db.query("SELECT id FROM users WHERE name = ? AND id <> ?");
        q.bind(1, name).bind(2, me);
        free = !q.next();
    }
    if (!free) {
        j["upgradeName"] = "alreadyTaken";
        return jsonReply(j, "taken");
    }
    Query u = db.query("UPDATE users SET name = ? WHERE id = ?");
    u.bind(1, name).bind(2, me);
    u.run();
    j["upgradeName"] = "validated";
    j["uName"] = name;
    return jsonReply(j, "validated");
}

Reply updateBikeColor(Db& db, const Call& c) {
    RESOLVE_OR_RETURN(db, c, me);
    std::int64_t color = c.num[1];
    if (color < kRiderColorMin || color > kRiderColorMax) return refused(db, me);
    Query u = db.query("UPDATE users SET rider_color = ? WHERE id = ?");
    u.bind(1, color).bind(2, me);
    u.run();
    return okReply();
}

std::string recordList(Query& q) {
    std::string out;
    while (q.next()) {
        if (q.integer(1) <= 0) continue;
        if (!out.empty()) out += ':';
        out += std::to_string(q.integer(0)) + "-" + std::to_string(q.integer(1));
    }
    return out;
}

Reply racesRecords(Db& db, std::int64_t me) {
    Json j = base();
    j["GetracesRecord"] = "ok";
    {
        Query q = db.query("SELECT race_id, time FROM world_records ORDER BY race_id");
        j["worldRecords"] = recordList(q);
    }
    {
        Query q = db.query("SELECT race_id, time FROM personal_records WHERE user_id = ? ORDER BY race_id");
        q.bind(1, me);
        j["playerRecords"] = recordList(q);
    }
    return jsonReply(j, "records");
}

Reply raceResult(Db& db, const Call& c) {
    RESOLVE_OR_RETURN(db, c, me);
    std::int64_t race = c.num[1], place = c.num[2], riders = c.num[3], time = c.num[4];
    std::int64_t nbRaces = c.num[5], lvl = c.num[6], difficulty = c.num[7];
    bool ok = race >= kRaceIdMin && race <= kRaceIdMax && riders >= 1 && riders <= kMaxRiders && place >= 1 &&
              place <= riders && raceTimeAllowed(time) && nbRaces >= 0 && nbRaces <= kMaxRaceCount &&
              lvl >= 1 && lvl <= kMaxLevel && difficulty >= 0 && difficulty <= kDifficultyMax;
    if (!ok) return refused(db, me);
    {
        Query q = db.query(
            "INSERT INTO race_results(user_id, race_id, place, riders, time, nb_races, lvl, difficulty, at) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        q.bind(1, me).bind(2, race).bind(3, place).bind(4, riders).bind(5, time).bind(6, nbRaces);
        q.bind(7, lvl).bind(8, difficulty).bind(9, c.now);
        q.run();
    }
    {
        Query q = db.query("UPDATE users SET nb_races = max(nb_races, ?) WHERE id = ?");
        q.bind(1, nbRaces).bind(2, me);
        q.run();
    }
    // Records change rarely: read them, and write only a better time.
    std::int64_t personal = 0, world = 0;
    {
        Query q = db.query("SELECT time FROM personal_records WHERE user_id = ? AND race_id = ?");
        q.bind(1, me).bind(2, race);
        if (q.next()) personal = q.integer(0);
    }
    if (personal == 0 || time < personal) {
        Query q = db.query(
            "INSERT OR REPLACE INTO personal_records(user_id, race_id, time, at) VALUES(?, ?, ?, ?)");
        q.bind(1, me).bind(2, race).bind(3, time).bind(4, c.now);
        q.run();
        personal = time;
    }
    {
        Query q = db.query("SELECT time FROM world_records WHERE race_id = ?");
        q.bind(1, race);
        if (q.next()) world = q.integer(0);
    }
    if (world == 0 || time < world) {
        Query q =
            db.query("INSERT OR REPLACE INTO world_records(race_id, time, user_id, at) VALUES(?, ?, ?, ?)");
        q.bind(1, race).bind(2, time).bind(3, me).bind(4, c.now);
        q.run();
        world = time;
    }
    Json j = base();
    j["GetraceRecord"] = "ok";
    j["raceId"] = race;
    j["worldRecord"] = world;
    j["playerRecord"] = personal;
    return jsonReply(j, "result stored");
}

Reply championshipUpdate(Db& db, const Call& c) {
    RESOLVE_OR_RETURN(db, c, me);
    std::int64_t lvl = c.num[1], difficulty = c.num[2], stages = c.num[3], finished = c.num[4];
    std::int64_t place = c.num[5], resigned = c.num[6];
    bool ok = lvl >= 1 && lvl <= kMaxLevel && difficulty >= 0 && difficulty <= kDifficultyMax &&
              stages >= kChampionshipStagesMin && stages <= kChampionshipStagesMax && finished >= 0 &&
              finished <= stages && place >= 0 && place <= kMaxRiders && (resigned == 0 || resigned == 1);
    if (!ok) return refused(db, me);
    bool creation = finished == 0 && place == 0 && resigned == 0;
    std::int64_t openId = 0, openFinished = 0;
    if (!creation) {
        Query q = db.query(
            "SELECT id, finished FROM championships WHERE user_id = ? AND resigned = 0 AND finished < stages "
            "AND difficulty = ? AND stages = ? ORDER BY id DESC LIMIT 1");
        q.bind(1, me).bind(2, difficulty).bind(3, stages);
        if (q.next()) {
            openId = q.integer(0);
            openFinished = q.integer(1);
        }
    }
    if (openId != 0) {
        if (finished < openFinished) return refused(db, me);
        Query u = db.query(
            "UPDATE championships SET lvl = ?, finished = ?, place = ?, resigned = ?, updated_at = ? WHERE "
            "id = ?");
        u.bind(1, lvl).bind(2, finished).bind(3, place).bind(4, resigned).bind(5, c.now).bind(6, openId);
        u.run();
    } else {
        // Also when the creation's own request was lost: the championship starts from this report.
        Query q = db.query(
            "INSERT INTO championships(user_id, lvl, difficulty, stages, finished, place, resigned, "
            "started_at, "
            "updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        q.bind(1, me).bind(2, lvl).bind(3, difficulty).bind(4, stages).bind(5, finished).bind(6, place);
        q.bind(7, resigned).bind(8, c.now).bind(9, c.now);
        q.run();
    }
    return okReply();
}

std::string validationLink(const ApiConfig& cfg, const std::string& token) {
    return cfg.publicUrl + "/kzrapi/v1/validate/" + token;
}

Mail linkMail(const ApiConfig& cfg, const std::string& to, const std::string& token) {
    std::string link = validationLink(cfg, token);
    Mail m;
    m.to = to;
    m.subject = "Gruppetto: validate your e-mail address / valide ton adresse e-mail";
    m.body =
        "Hello,\n\n"
        "To link your Gruppetto profile to this address, open this link within 24 hours:\n\n" +
        link +
        "\n\n"
        "If you did not ask for this, ignore this mail.\n\n"
        "--\n\n"
        "Bonjour,\n\n"
        "Pour lier ton profil Gruppetto \xC3\xA0 cette adresse, ouvre ce lien dans les 24 heures :\n\n" +
        link +
        "\n\n"
        "Si tu n'as rien demand\xC3\xA9, ignore ce message.\n";
    return m;
}

Mail codeMail(const std::string& to, const std::string& code) {
    Mail m;
    m.to = to;
    m.subject = "Gruppetto: your connection code / ton code de connexion";
    m.body =
        "Hello,\n\n"
        "Enter this code in the game to load your Gruppetto profile on this device:\n\n"
        "    " +
        code +
        "\n\n"
        "It is valid for 30 minutes. If you did not ask for it, ignore this mail: your profile stays where "
        "it is.\n\n"
        "--\n\n"
        "Bonjour,\n\n"
        "Entre ce code dans le jeu pour charger ton profil Gruppetto sur cet appareil :\n\n"
        "    " +
        code +
        "\n\n"
        "Il est valable 30 minutes. Si tu ne l'as pas demand\xC3\xA9, ignore ce message : ton profil ne "
        "bouge pas.\n";
    return m;
}

// Mails are capped per address and per client: one player must not make the server mail many addresses.
bool mailAllowed(Db& db, const Limits& limits, const std::string& normalized, const Call& c) {
    std::int64_t day = dayOf(c.now);
    return dailyCount(db, kMailsToAddress, addressHash(normalized), day) < limits.mailsPerAddressPerDay &&
           dailyCount(db, kMailsFromClient, subjectHash("client", c.client), day) <
               limits.mailsPerClientPerDay;
}

void countMail(Db& db, const std::string& normalized, const Call& c) {
    std::int64_t day = dayOf(c.now);
    bumpDaily(db, kMailsToAddress, addressHash(normalized), day);
    bumpDaily(db, kMailsFromClient, subjectHash("client", c.client), day);
}

struct LinkState {
    std::optional<std::string> email;
    std::string norm;
    bool valid = false;
};

LinkState linkState(Db& db, std::int64_t id) {
    Query q = db.query("SELECT email, email_norm, email_valid FROM users WHERE id = ?");
    q.bind(1, id);
    LinkState s;
    if (q.next()) {
        s.email = q.optText(0);
        s.norm = q.text(1);
        s.valid = q.integer(2) != 0;
    }
    return s;
}

// The account that has this address validated, or 0.
std::int64_t validatedOwner(Db& db, const std::string& normalized) {
    Query q = db.query("SELECT id FROM users WHERE email_norm = ? AND email_valid = 1");
    q.bind(1, normalized);
    return q.next() ? q.integer(0) : 0;
}

Reply storeLinkToken(Db& db, std::int64_t me, const std::string& address, const std::string& norm,
                     const ApiConfig& cfg, const Call& c, Reply reply) {
    std::int64_t now = c.now;
    std::string token = newSecretHex();
    Query u = db.query(
        "UPDATE users SET email = ?, email_norm = ?, email_valid = 0, link_token_hash = ?, "
        "link_token_expires = ? "
        "WHERE id = ?");
    u.bind(1, address).bind(2, norm).bind(3, secretHash(token)).bind(4, now + kLinkTokenLifeS).bind(5, me);
    u.run();
    countMail(db, norm, c);
    reply.mails.push_back(linkMail(cfg, address, token));
    return reply;
}

Reply linkAccountEmail(Db& db, const Call& c, const ApiConfig& cfg) {
    RESOLVE_OR_RETURN(db, c, me);
    const std::string& address = c.text[0];
    Json j = base();
    j["linkAccount"] = "error";
    if (!validEmailAddress(address)) return jsonReply(j, "bad address");
    std::string norm = normalizeEmail(address);
    std::int64_t owner = validatedOwner(db, norm);
    if (owner != 0 && owner != me) return jsonReply(j, "address taken");
    // A validated link stays: the client offers no way to change it, and a lost link loses the profile.
    if (linkState(db, me).valid) return refused(db, me);
    if (!mailAllowed(db, cfg.limits, norm, c)) return jsonReply(j, "mail limit");
    j["linkAccount"] = address;
    return storeLinkToken(db, me, address, norm, cfg, c, jsonReply(j, "link mailed"));
}

Reply resendEmail(Db& db, const Call& c, const ApiConfig& cfg) {
    RESOLVE_OR_RETURN(db, c, me);
    LinkState s = linkState(db, me);
    if (!s.email || s.valid || s.norm != normalizeEmail(c.text[0])) return refused(db, me);
    if (validatedOwner(db, s.norm) != 0) return refused(db, me);
    if (!mailAllowed(db, cfg.limits, s.norm, c)) return Api::errorReply(429, "mailLimit");
    Json j = base();
    j["linkAccount_resendMail"] = "ok";
    return storeLinkToken(db, me, *s.email, s.norm, cfg, c, jsonReply(j, "link mailed again"));
}

Reply cancelEmailLinking(Db& db, const Call& c) {
    RESOLVE_OR_RETURN(db, c, me);
    if (linkState(db, me).valid) return refused(db, me);
    Query u = db.query(
        "UPDATE users SET email = NULL, email_norm = NULL, email_valid = 0, link_token_hash = NULL, "
        "link_token_expires = NULL WHERE id = ?");
    u.bind(1, me);
    u.run();
    Json j = base();
    j["linking"] = "ok";
    return jsonReply(j, "link dropped");
}

Reply connectTo(Db& db, const Call& c, const ApiConfig& cfg) {
    RESOLVE_OR_RETURN(db, c, me);
    const std::string& address = c.text[0];
    Json j = base();
    j["connectAccount"] = "error";
    auto fail = [&](const char* outcome) {
        Query u = db.query("UPDATE users SET connect_to = NULL WHERE id = ?");
        u.bind(1, me);
        u.run();
        return jsonReply(j, outcome);
    };
    if (!validEmailAddress(address)) return fail("bad address");
    std::string norm = normalizeEmail(address);
    std::int64_t account = validatedOwner(db, norm);
    if (account == 0) return fail("no such account");
    if (!mailAllowed(db, cfg.limits, norm, c)) return fail("mail limit");
    std::string code = newConnectionCode();
    std::array<std::uint8_t, 16> salt;
    randomBytes(salt.data(), salt.size());
    Sha256 h;
    h.update(salt.data(), salt.size());
    h.update(code);
    {
        // One live code per address: a new request replaces the previous one.
        Query q = db.query(
            "INSERT OR REPLACE INTO connect_codes(address_hash, account_id, requester_id, code_salt, "
            "code_hash, "
            "expires_at, wrong_tries, sealed_key) VALUES(?, ?, ?, ?, ?, ?, 0, NULL)");
        q.bind(1, addressHash(norm)).bind(2, account).bind(3, me).bindBlob(4, salt).bind(5, h.finish());
        q.bind(6, c.now + kCodeLifeS);
        q.run();
    }
    {
        Query u = db.query("UPDATE users SET connect_to = ? WHERE id = ?");
        u.bind(1, address).bind(2, me);
        u.run();
    }
    countMail(db, norm, c);
    j["connectAccount"] = address;
    Reply r = jsonReply(j, "code mailed");
    r.mails.push_back(codeMail(address, code));
    return r;
}

// The key handed to a joining device is kept for the code's life, masked by a hash of the code,
// so that a repeated validation (a lost reply) gets the same key.
std::array<std::uint8_t, 16> keyMask(const std::string& salt, const std::string& code) {
    Sha256 h;
    h.update("sealed key:");
    h.update(salt);
    h.update(code);
    Digest d = h.finish();
    std::array<std::uint8_t, 16> out;
    std::copy_n(d.begin(), 16, out.begin());
    return out;
}

Reply valConnectTo(Db& db, const Call& c, const Limits& limits) {
    std::string norm = normalizeEmail(c.text[0]);
    std::string code = c.text[1];
    for (char& ch : code) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    Json j = base();
    j["connected"] = "error";
    Digest clientSubject = subjectHash("client", c.client);
    Digest addrSubject = addressHash(norm);
    std::int64_t day = dayOf(c.now);
    if (dailyCount(db, kWrongCodesFromClient, clientSubject, day) >= limits.wrongCodesPerClientPerDay ||
        dailyCount(db, kWrongCodesForAddress, addrSubject, day) >= limits.wrongCodesPerAddressPerDay) {
        return jsonReply(j, "too many wrong codes");
    }
    auto wrong = [&](const char* outcome) {
        bumpDaily(db, kWrongCodesFromClient, clientSubject, day);
        bumpDaily(db, kWrongCodesForAddress, addrSubject, day);
        return jsonReply(j, outcome);
    };
    std::int64_t account = 0, requester = 0, expires = 0, tries = 0;
    std::string salt, codeHash, sealed;
    bool haveSealed = false;
    {
        Query q = db.query(
            "SELECT account_id, requester_id, code_salt, code_hash, expires_at, wrong_tries, sealed_key "
            "FROM connect_codes WHERE address_hash = ?");
        q.bind(1, addrSubject);
        if (!q.next()) return wrong("no code");
        account = q.integer(0);
        requester = q.integer(1);
        salt = q.blob(2);
        codeHash = q.blob(3);
        expires = q.integer(4);
        tries = q.integer(5);
        haveSealed = !q.isNull(6);
        sealed = q.blob(6);
    }
    if (expires <= c.now) return wrong("code expired");
    if (tries >= kCodeMaxWrongTries) return wrong("code locked");
    Sha256 h;
    h.update(salt);
    h.update(code);
    Digest typed = h.finish();
    if (!sameDigest(codeHash, typed)) {
        Query u = db.query("UPDATE connect_codes SET wrong_tries = wrong_tries + 1 WHERE address_hash = ?");
        u.bind(1, addrSubject);
        u.run();
        return wrong("code mismatch");
    }
    std::string currentKeyHash;
    {
        Query q = db.query("SELECT key_hash FROM users WHERE id = ? AND email_norm = ? AND email_valid = 1");
        q.bind(1, account).bind(2, norm);
        if (!q.next()) return wrong("account unlinked");
        currentKeyHash = q.blob(0);
    }
    std::array<std::uint8_t, 16> mask = keyMask(salt, code);
    std::array<std::uint8_t, 16> raw{};
    if (haveSealed && sealed.size() == raw.size()) {
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(sealed[i]) ^ mask[i];
        std::string key = toHex(raw.data(), raw.size());
        if (!sameDigest(currentKeyHash, secretHash(key))) return wrong("account moved on");
        j["connected"] = key;
        return jsonReply(j, "connected again");
    }
    // Drawn as bytes, which the seal masks; the device gets them in hex like every key.
    randomBytes(raw.data(), raw.size());
    std::string key = toHex(raw.data(), raw.size());
    std::array<std::uint8_t, 16> seal;
    for (std::size_t i = 0; i < raw.size(); ++i) seal[i] = raw[i] ^ mask[i];
    {
        Query q =
            db.query("INSERT OR REPLACE INTO retired_keys(key_hash, user_id, retired_at) VALUES(?, ?, ?)");
        q.bindBlob(1, std::span(reinterpret_cast<const std::uint8_t*>(currentKeyHash.data()),
                                currentKeyHash.size()));
        q.bind(2, account).bind(3, c.now);
        q.run();
    }
    {
        Query q = db.query("UPDATE users SET key_hash = ? WHERE id = ?");
        q.bind(1, secretHash(key)).bind(2, account);
        q.run();
    }
    {
        Query q = db.query("UPDATE connect_codes SET sealed_key = ? WHERE address_hash = ?");
        q.bindBlob(1, seal).bind(2, addrSubject);
        q.run();
    }
    {
        Query q = db.query("UPDATE users SET connect_to = NULL WHERE id = ?");
        q.bind(1, requester);
        q.run();
    }
    j["connected"] = key;
    return jsonReply(j, "connected");
}

Reply cancelConnectTo(Db& db, const Call& c) {
    RESOLVE_OR_RETURN(db, c, me);
    {
        Query u = db.query("UPDATE users SET connect_to = NULL WHERE id = ?");
        u.bind(1, me);
        u.run();
    }
    {
        Query d = db.query("DELETE FROM connect_codes WHERE requester_id = ?");
        d.bind(1, me);
        d.run();
    }
    Json j = base();
    j["cancelConnect"] = "ok";
    return jsonReply(j, "connection cancelled");
}

Reply htmlPage(int status, std::string_view english, std::string_view french, std::string outcome) {
    Reply r;
    r.status = status;
    r.html = true;
    r.outcome = std::move(outcome);
    r.body =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Gruppetto</title>"
        "<meta name=\"viewport\" content=\"width=device-width\"></head>\n<body>\n<p lang=\"en\">" +
        std::string(english) + "</p>\n<p lang=\"fr\">" + std::string(french) + "</p>\n</body></html>\n";
    return r;
}

Reply validateLink(Db& db, const std::string& token, std::int64_t now) {
    auto invalid = [] {
        return htmlPage(404, "This validation link is not valid, or it has already been used.",
                        "Ce lien de validation n'est pas valable, ou il a d\xC3\xA9j\xC3\xA0 servi.",
                        "unknown link");
    };
    if (!looksLikeSecretHex(token)) return invalid();
    std::int64_t id = 0, expires = 0;
    std::string norm;
    {
        Query q = db.query("SELECT id, email_norm, link_token_expires FROM users WHERE link_token_hash = ?");
        q.bind(1, secretHash(token));
        if (!q.next()) return invalid();
        id = q.integer(0);
        norm = q.text(1);
        expires = q.integer(2);
    }
    auto dropToken = [&] {
        Query u = db.query("UPDATE users SET link_token_hash = NULL, link_token_expires = NULL WHERE id = ?");
        u.bind(1, id);
        u.run();
    };
    if (expires <= now) {
        dropToken();
        return htmlPage(410, "This validation link has expired. Ask the game for a new one.",
                        "Ce lien de validation a expir\xC3\xA9. Demande-en un nouveau dans le jeu.",
                        "expired link");
    }
    std::int64_t owner = validatedOwner(db, norm);
    if (owner != 0 && owner != id) {
        dropToken();
        return htmlPage(409, "This address is already linked to another profile.",
                        "Cette adresse est d\xC3\xA9j\xC3\xA0 li\xC3\xA9"
                        "e \xC3\xA0 un autre profil.",
                        "address taken");
    }
    Query u = db.query(
        "UPDATE users SET email_valid = 1, link_token_hash = NULL, link_token_expires = NULL WHERE id = ?");
    u.bind(1, id);
    u.run();
    return htmlPage(200,
                    "Your e-mail address is validated: your profile is saved. You can go back to the game.",
                    "Ton adresse e-mail est valid\xC3\xA9"
                    "e : ton profil est sauvegard\xC3\xA9. Tu peux retourner dans le jeu.",
                    "validated");
}

}  // namespace

std::optional<std::vector<std::string>> splitTarget(std::string_view target) {
    std::vector<std::string> out;
    out.reserve(12);
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = target.find('/', start);
        std::string_view raw = target.substr(start, slash == std::string_view::npos ? slash : slash - start);
        std::size_t percent = raw.find('%');
        std::string seg(raw.substr(0, percent));
        for (std::size_t i = seg.size(); i < raw.size(); ++i) {
            if (raw[i] != '%') {
                seg += raw[i];
                continue;
            }
            if (i + 2 >= raw.size()) return std::nullopt;
            int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            seg += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        out.push_back(std::move(seg));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

Api::Api(ApiConfig config) : config_(std::move(config)) {}

Reply Api::errorReply(int status, std::string_view reason) {
    Json j = base();
    j["error"] = reason;
    return jsonReply(j, std::string(reason), status);
}

Reply Api::databaseError(const DbError& e) {
    int primary = e.code() & 0xff;
    bool busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    return errorReply(busy ? 503 : 500, "database");
}

Routed Api::route(std::string_view target, const std::string& client, Db& reader) const {
    Routed out;
    out.endpoint = "-";
    if (target.size() > kMaxTarget) {
        out.reply = errorReply(414, "targetTooLong");
        return out;
    }
    if (target.empty() || target.front() != '/') {
        out.reply = errorReply(400, "badTarget");
        return out;
    }
    target = target.substr(0, target.find('?'));
    // Count the segments before decoding any.
    std::size_t slashes = static_cast<std::size_t>(std::count(target.begin(), target.end(), '/'));
    if (slashes > kMaxSegments + 5) {
        out.reply = errorReply(400, "tooManyArguments");
        return out;
    }
    auto segs = splitTarget(target.substr(1));
    if (!segs) {
        out.reply = errorReply(400, "badEncoding");
        return out;
    }
    for (const std::string& s : *segs) {
        if (s.size() > kMaxSegment) {
            out.reply = errorReply(400, "argumentTooLong");
            return out;
        }
    }
    std::vector<std::string>& s = *segs;
    if (s.size() < 4 || s[0] != "kzrapi" || s[1] != "v1") {
        out.reply = errorReply(404, "unknownRequest");
        return out;
    }
    std::int64_t now = config_.clock();
    if (s[2] == "validate") {
        out.endpoint = "validate";
        if (s.size() != 4) {
            out.reply = errorReply(404, "unknownRequest");
            return out;
        }
        std::string token = s[3];
        out.job = [token, now](Db& db) { return validateLink(db, token, now); };
        return out;
    }
    if (s[2] != "JSON") {
        out.reply = errorReply(404, "unknownRequest");
        return out;
    }
    const Endpoint* e = nullptr;
    for (const Endpoint& cand : kEndpoints) {
        if (s[3] == cand.name) e = &cand;
    }
    if (!e) {
        out.reply = errorReply(404, "unknownRequest");
        return out;
    }
    out.endpoint = std::string(e->name);

    Call c;
    c.ep = e->ep;
    c.sig = e->args;
    c.client = client;
    c.now = now;
    c.text.assign(std::make_move_iterator(s.begin() + 4), std::make_move_iterator(s.end()));
    std::size_t want = c.sig.size();
    // A trailing "/" leaves one empty segment ("JSON/NewUser/").
    if (c.text.size() == want + 1 && c.text.back().empty()) c.text.pop_back();
    if (c.ep == Ep::scode && c.text.empty()) c.text.emplace_back();
    if (c.text.size() < want) {
        out.reply = errorReply(400, "missingArgument");
        return out;
    }
    if (c.text.size() > want) {
        out.reply = errorReply(400, "tooManyArguments");
        return out;
    }
    c.num.assign(want, 0);
    for (std::size_t i = 0; i < want; ++i) {
        if (c.sig[i] != 'n') continue;
        auto v = parseInteger(c.text[i]);
        if (!v) {
            out.reply = errorReply(400, "badArgument");
            return out;
        }
        c.num[i] = *v;
    }
    if ((c.ep == Ep::UpgradeskillwithCost || c.ep == Ep::Upgradeskill) && !findSkill(c.text[0])) {
        out.reply = errorReply(400, "unknownSkill");
        return out;
    }

    const ApiConfig& cfg = config_;
    switch (c.ep) {
        case Ep::scode: {
            Json j = base();
            j["scode"] = cfg.adsOff ? 333 : 0;
            j["showMultiPlayerButton"] = cfg.multiplayerButton ? 1 : 0;
            out.reply = jsonReply(j, "settings");
            return out;
        }
        case Ep::NewUser:
            out.job = [c, &cfg](Db& db) { return createUser(db, c, cfg.limits); };
            return out;
        case Ep::ReturningUser: {
            out.reply = returningUser(reader, c.text[0]);
            if (!out.reply) {
                // A key this database never held: start afresh rather than have the client ask every frame.
                out.job = [c, &cfg](Db& db) { return createUser(db, c, cfg.limits); };
            }
            return out;
        }
        case Ep::valConnectTo:
            out.job = [c, &cfg](Db& db) { return valConnectTo(db, c, cfg.limits); };
            return out;
        default:
            break;
    }

    // Everything below carries the player's key: unknown keys are turned away before the writer.
    KeyLookup k = lookupKey(reader, c.key());
    if (k.id == 0) {
        out.reply = keyError(k.retired);
        return out;
    }
    c.userId = k.id;
    c.keyHash = k.hash;
    switch (c.ep) {
        case Ep::getRacesLocalRecord:
            out.reply = racesRecords(reader, k.id);
            return out;
        case Ep::checkLinkValidation:
            out.reply = profileReply(reader, k.id, "link status", true);
            return out;
        case Ep::UpgradePP:
            out.job = [c](Db& db) { return upgradePP(db, c); };
            return out;
        case Ep::UpgradeskillwithCost:
            out.job = [c](Db& db) { return upgradeSkill(db, c, true); };
            return out;
        case Ep::Upgradeskill:
            out.job = [c](Db& db) { return upgradeSkill(db, c, false); };
            return out;
        case Ep::UpgradeName:
            out.job = [c](Db& db) { return upgradeName(db, c); };
            return out;
        case Ep::updateBikeColor:
            out.job = [c](Db& db) { return updateBikeColor(db, c); };
            return out;
        case Ep::localraceOverwLvl:
            out.job = [c](Db& db) { return raceResult(db, c); };
            return out;
        case Ep::championshiplocalupdate:
            out.job = [c](Db& db) { return championshipUpdate(db, c); };
            return out;
        case Ep::linkAccountEmail:
            out.job = [c, &cfg](Db& db) { return linkAccountEmail(db, c, cfg); };
            return out;
        case Ep::connectTo:
            out.job = [c, &cfg](Db& db) { return connectTo(db, c, cfg); };
            return out;
        case Ep::resendEmail:
            out.job = [c, &cfg](Db& db) { return resendEmail(db, c, cfg); };
            return out;
        case Ep::cancelConnectTo:
            out.job = [c](Db& db) { return cancelConnectTo(db, c); };
            return out;
        case Ep::cancelEmailLinking:
            out.job = [c](Db& db) { return cancelEmailLinking(db, c); };
            return out;
        default:
            out.reply = errorReply(500, "internal");
            return out;
    }
}

void Api::purgeExpired(Db& db) const {
    std::int64_t now = config_.clock();
    {
        Query q = db.query("DELETE FROM connect_codes WHERE expires_at <= ?");
        q.bind(1, now);
        q.run();
    }
    {
        Query q = db.query(
            "UPDATE users SET link_token_hash = NULL, link_token_expires = NULL "
            "WHERE link_token_hash IS NOT NULL AND link_token_expires <= ?");
        q.bind(1, now);
        q.run();
    }
    {
        Query q = db.query("DELETE FROM daily_counts WHERE day < ?");
        q.bind(1, dayOf(now) - 1);
        q.run();
    }
}

}  // namespace gsrv
