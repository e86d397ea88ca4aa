// The table of the game's requests (each argument with its kind and bounds, and the handler), and the
// routing of a request through it: parse, check against the row, resolve the key, then read or write.
#include "Api.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <iterator>
#include <set>
#include <stdexcept>

#include "Handlers.h"

namespace gsrv {
namespace {

constexpr std::size_t kMaxTarget = 2048;
constexpr std::size_t kMaxSegment = 256;  // decoded bytes
constexpr std::size_t kMaxArgs = 8;

// [SECTION] The table

enum class ArgKind {
    Key,           // the player's current key: the request acts on that player
    ReturningKey,  // the identification's key: current, retired or never given
    AnyKey,        // a key that is not looked at (may be empty)
    Number,        // a decimal integer within [min, max]
    Text,          // text of at most max bytes
};

struct Arg {
    ArgKind kind;
    std::int64_t min = 0, max = 0;
};

constexpr Arg key() {
    return {ArgKind::Key};
}
constexpr Arg number(std::int64_t min, std::int64_t max) {
    return {ArgKind::Number, min, max};
}
constexpr Arg text(std::int64_t maxBytes) {
    return {ArgKind::Text, 0, maxBytes};
}

struct Endpoint {
    std::string_view name;
    std::initializer_list<Arg> args;
    ReadHandler read = nullptr;    // on the reader, first; nothing back hands the request to write
    WriteHandler write = nullptr;  // in the writer's transaction
};

constexpr std::int64_t kMaxXp = INT_MAX;
constexpr Arg kLevel = number(1, kMaxLevel);
constexpr Arg kDifficulty = number(0, kDifficultyMax);
constexpr Arg kName = text(80);      // 20 code points of at most 4 bytes
constexpr Arg kAddress = text(254);  // the longest address there is
constexpr Arg kSkill = text(16);

const Endpoint kEndpoints[] = {
    {"NewUser", {}, nullptr, createUser},
    {"ReturningUser", {{ArgKind::ReturningKey}}, returningUser, createUser},
    {"scode", {{ArgKind::AnyKey}}, settings},
    {"UpgradePP", {number(0, kMaxXp), kLevel, number(0, kMaxLevel), key()}, nullptr, upgradePP},
    {"UpgradeskillwithCost", {kSkill, key(), number(0, 100)}, nullptr, upgradeSkillWithCost},
    {"Upgradeskill", {kSkill, key()}, nullptr, upgradeSkill},
    {"UpgradeName", {kName, key()}, nullptr, upgradeName},
    {"updateBikeColor", {key(), number(kRiderColorMin, kRiderColorMax)}, nullptr, updateBikeColor},
    {"getRacesLocalRecord", {key()}, racesRecords},
    {"localraceOverwLvl",
     {key(), number(kRaceIdMin, kRaceIdMax), number(1, kMaxRiders), number(1, kMaxRiders),
      number(1, 99'995'999), number(0, kMaxRaceCount), kLevel, kDifficulty},
     nullptr,
     raceResult},
    {"championshiplocalupdate",
     {key(), kLevel, kDifficulty, number(kChampionshipStagesMin, kChampionshipStagesMax),
      number(0, kChampionshipStagesMax), number(0, kMaxRiders), number(0, 1)},
     nullptr,
     championshipUpdate},
    {"linkAccountEmail", {kAddress, key()}, nullptr, linkAccountEmail},
    {"connectTo", {kAddress, key()}, nullptr, connectTo},
    {"valConnectTo", {kAddress, text(kMaxSegment)}, nullptr, valConnectTo},
    {"resendEmail", {kAddress, key()}, nullptr, resendEmail},
    {"checkLinkValidation", {key()}, checkLinkValidation},
    {"cancelConnectTo", {key()}, nullptr, cancelConnectTo},
    {"cancelEmailLinking", {key()}, nullptr, cancelEmailLinking},
};

const Endpoint* findEndpoint(std::string_view name) {
    for (const Endpoint& e : kEndpoints)
        if (e.name == name) return &e;
    return nullptr;
}

int keyIndex(const Endpoint& e) {
    int i = 0;
    for (const Arg& a : e.args) {
        if (a.kind == ArgKind::Key || a.kind == ArgKind::ReturningKey || a.kind == ArgKind::AnyKey) return i;
        ++i;
    }
    return -1;
}

// [SECTION] Parsing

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

}  // namespace

std::vector<std::string> checkEndpointTable() {
    std::vector<std::string> faults;
    std::set<std::string_view> names;
    for (const Endpoint& e : kEndpoints) {
        const std::string n(e.name);
        if (!names.insert(e.name).second) faults.push_back(n + ": listed twice");
        if (!e.read && !e.write) faults.push_back(n + ": no handler");
        if (e.args.size() > kMaxArgs) faults.push_back(n + ": too many arguments");
        int keys = 0;
        for (const Arg& a : e.args) {
            if (a.kind == ArgKind::Key || a.kind == ArgKind::ReturningKey || a.kind == ArgKind::AnyKey)
                ++keys;
            if (a.kind == ArgKind::Number && a.min > a.max) faults.push_back(n + ": empty number range");
            if (a.kind == ArgKind::Text && (a.max <= 0 || a.max > std::int64_t(kMaxSegment)))
                faults.push_back(n + ": text bound outside 1.." + std::to_string(kMaxSegment));
        }
        if (keys > 1) faults.push_back(n + ": more than one key");
    }
    return faults;
}

std::vector<std::string> endpointNames() {
    std::vector<std::string> out;
    for (const Endpoint& e : kEndpoints) out.emplace_back(e.name);
    return out;
}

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

Api::Api(ApiConfig config) : config_(std::move(config)) {
    std::vector<std::string> faults = checkEndpointTable();
    if (!faults.empty()) throw std::logic_error("request table: " + faults.front());
}

Reply Api::errorReply(int status, std::string_view reason) {
    Json j = base();
    j["error"] = reason;
    return jsonReply(j, std::string(reason), status);
}

Reply Api::databaseError(const DbError& e) {
    const bool passing =
        e.kind() == DbError::Busy || e.kind() == DbError::Conflict || e.kind() == DbError::Lost;
    return errorReply(passing ? 503 : 500, "database");
}

Routed Api::route(std::string_view target, const std::string& client, Db& reader) const {
    Routed out;
    out.endpoint = "-";
    auto answer = [&](Reply r) {
        out.reply = std::move(r);
        return std::move(out);
    };
    if (target.size() > kMaxTarget) return answer(errorReply(414, "targetTooLong"));
    if (target.empty() || target.front() != '/') return answer(errorReply(400, "badTarget"));
    target = target.substr(0, target.find('?'));
    if (target == kHealthPath) {
        // For a load balancer or a supervisor: this process serves, and its database answers.
        out.endpoint = "health";
        try {
            Query q = reader.query("SELECT 1");
            if (q.next() && q.integer(0) == 1) return answer(jsonReply(Json{{"health", "ok"}}, "ok"));
        } catch (const DbError&) {
        }
        return answer(jsonReply(Json{{"health", "database"}}, "database", 503));
    }
    // Count the segments before decoding any.
    if (std::size_t(std::count(target.begin(), target.end(), '/')) > kMaxArgs + 5)
        return answer(errorReply(400, "tooManyArguments"));
    auto segs = splitTarget(target.substr(1));
    if (!segs) return answer(errorReply(400, "badEncoding"));
    for (const std::string& s : *segs)
        if (s.size() > kMaxSegment) return answer(errorReply(400, "argumentTooLong"));
    std::vector<std::string>& s = *segs;
    if (s.size() < 4 || s[0] != "kzrapi" || s[1] != "v1") return answer(errorReply(404, "unknownRequest"));
    const std::int64_t now = config_.clock();
    if (s[2] == "validate") {
        out.endpoint = "validate";
        if (s.size() != 4) return answer(errorReply(404, "unknownRequest"));
        out.job = [token = s[3], now](Db& db) { return validateLink(db, token, now); };
        return out;
    }
    if (s[2] != "JSON") return answer(errorReply(404, "unknownRequest"));
    const Endpoint* e = findEndpoint(s[3]);
    if (!e) return answer(errorReply(404, "unknownRequest"));
    out.endpoint = std::string(e->name);

    Call c;
    c.client = client;
    c.now = now;
    c.keyArg = keyIndex(*e);
    c.text.assign(std::make_move_iterator(s.begin() + 4), std::make_move_iterator(s.end()));
    const std::size_t want = e->args.size();
    // A trailing "/" leaves one empty segment ("JSON/NewUser/").
    if (c.text.size() == want + 1 && c.text.back().empty()) c.text.pop_back();
    // "scode/" with no key at all: a first start.
    if (c.keyArg >= 0 && e->args.begin()[c.keyArg].kind == ArgKind::AnyKey && c.text.size() + 1 == want)
        c.text.emplace_back();
    if (c.text.size() < want) return answer(errorReply(400, "missingArgument"));
    if (c.text.size() > want) return answer(errorReply(400, "tooManyArguments"));

    c.num.assign(want, 0);
    bool inBounds = true;
    std::size_t i = 0;
    for (const Arg& a : e->args) {
        if (a.kind == ArgKind::Number) {
            auto v = parseInteger(c.text[i]);
            if (!v) return answer(errorReply(400, "badArgument"));
            c.num[i] = *v;
            inBounds = inBounds && *v >= a.min && *v <= a.max;
        } else if (a.kind == ArgKind::Text && std::int64_t(c.text[i].size()) > a.max) {
            return answer(errorReply(400, "argumentTooLong"));
        }
        ++i;
    }

    // A request on the player's own profile: unknown keys are turned away before the writer, and a key
    // signed out by another device is told so, whatever the request.
    const bool keyed = c.keyArg >= 0 && e->args.begin()[c.keyArg].kind == ArgKind::Key;
    if (keyed) {
        KeyLookup k = lookupKey(reader, c.key());
        if (k.retired) return answer(signedElsewhere());
        if (k.id == 0) return answer(errorReply(403, "unknownKey"));
        c.userId = k.id;
        c.keyHash = k.hash;
    }
    if (!inBounds) {
        // What no honest game sends; the player's own profile sets the game right.
        if (keyed) return answer(refused(reader, c.userId));
        return answer(errorReply(400, "badArgument"));
    }

    if (e->read) {
        if (auto r = e->read(reader, c, config_)) return answer(std::move(*r));
    }
    const ApiConfig& cfg = config_;
    WriteHandler write = e->write;
    if (keyed) {
        out.job = [c = std::move(c), write, &cfg](Db& db) {
            if (auto refusedKey = keyStillCurrent(db, c)) return std::move(*refusedKey);
            return write(db, c, cfg);
        };
    } else {
        out.job = [c = std::move(c), write, &cfg](Db& db) { return write(db, c, cfg); };
    }
    return out;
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
