// What the request handlers share: the parsed request, the reply builders, the key checks and the per-day
// counters; and the handlers themselves, one file per concern (identity, progression, records, account).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Api.h"
#include "Database.h"
#include "Rules.h"
#include "Secrets.h"

namespace gsrv {

using Json = nlohmann::ordered_json;

// One request as the table parsed it: texts by position, integers where the table says so, and the
// player its key belongs to (found by the reader, checked again by the writer).
struct Call {
    std::vector<std::string> text;
    std::vector<std::int64_t> num;
    int keyArg = -1;
    std::int64_t userId = 0;
    Digest keyHash{};
    std::string client;
    std::int64_t now = 0;

    const std::string& key() const { return text.at(static_cast<std::size_t>(keyArg)); }
};

// A handler on the calling thread's reader; nothing means "hand it to the writer".
using ReadHandler = std::optional<Reply> (*)(Db& reader, const Call& c, const ApiConfig& cfg);
// A handler inside the writer's transaction.
using WriteHandler = Reply (*)(Db& writer, const Call& c, const ApiConfig& cfg);

// [SECTION] Replies

Json base();
Reply jsonReply(const Json& j, std::string outcome, int status = 200);
Reply okReply();
// What every request under a key replaced by a connection on another device gets.
Reply signedElsewhere();
// The stored profile, as the game's returning-user handling reads it.
Reply profileReply(Db& db, std::int64_t id, std::string outcome, bool withLinkValidation = false);
Reply profileFromRow(const Query& q, int first, std::string outcome, bool withLinkValidation);
// A refused change answers the stored profile, which corrects the game.
Reply refused(Db& db, std::int64_t id);
// Appends a decimal integer.
void appendInt(std::string& out, std::int64_t v);
// Appends text as a quoted JSON string (invalid UTF-8 replaced, so the output is always valid).
void appendJsonString(std::string& out, std::string_view text);

#define PROFILE_COLUMNS                                                                                   \
    "name, nb_races, skill_sprint, skill_climb, skill_recov, skill_avail, rider_color, skill_endurance, " \
    "skill_maxspeed, lvl, xp, b_gears, b_brakes, b_saddle, b_handle, b_frame, b_wheels, b_tires, email, " \
    "email_valid, connect_to"

// [SECTION] Keys

bool sameDigest(std::string_view stored, const Digest& d);
bool keyRetired(Db& db, const Digest& keyHash);
// Whether the key the reader resolved still belongs to that player inside the writer's transaction: a
// connection on another device may have replaced it since. Nothing when it does, else the reply.
std::optional<Reply> keyStillCurrent(Db& db, const Call& c);

// [SECTION] Per-day counters (UTC days), with the time of the last count

enum CountKind : int {
    kMailsToAddress = 1,
    kNewUsersFromClient = 2,
    kWrongCodesForAddress = 3,
    kWrongCodesFromClient = 4,
    kMailsFromClient = 5
};
struct DailyCount {
    std::int64_t count = 0;
    std::int64_t lastAt = 0;  // Unix seconds
};
constexpr std::int64_t kDayS = 86400;
inline std::int64_t dayOf(std::int64_t unixTime) {
    return unixTime / kDayS;
}
Digest subjectHash(std::string_view kind, std::string_view subject);
inline Digest addressHash(std::string_view normalized) {
    return subjectHash("address", normalized);
}
inline Digest clientHash(std::string_view client) {
    return subjectHash("client", client);
}
DailyCount dailyCount(Db& db, CountKind kind, const Digest& subject, std::int64_t now);
void bumpDaily(Db& db, CountKind kind, const Digest& subject, std::int64_t now);
void clearDaily(Db& db, CountKind kind, const Digest& subject);

// [SECTION] Handlers

// Identity (Identity.cpp)
std::optional<Reply> settings(Db&, const Call& c, const ApiConfig& cfg);
std::optional<Reply> returningUser(Db& reader, const Call& c, const ApiConfig& cfg);
Reply createUser(Db& db, const Call& c, const ApiConfig& cfg);
Reply upgradeName(Db& db, const Call& c, const ApiConfig& cfg);

// Progression (Progression.cpp)
Reply upgradePP(Db& db, const Call& c, const ApiConfig& cfg);
Reply upgradeSkillWithCost(Db& db, const Call& c, const ApiConfig& cfg);
Reply upgradeSkill(Db& db, const Call& c, const ApiConfig& cfg);
Reply updateBikeColor(Db& db, const Call& c, const ApiConfig& cfg);

// Records (Records.cpp)
std::optional<Reply> racesRecords(Db& reader, const Call& c, const ApiConfig& cfg);
Reply raceResult(Db& db, const Call& c, const ApiConfig& cfg);
Reply championshipUpdate(Db& db, const Call& c, const ApiConfig& cfg);

// Account and mail (Account.cpp)
std::optional<Reply> checkLinkValidation(Db& reader, const Call& c, const ApiConfig& cfg);
Reply linkAccountEmail(Db& db, const Call& c, const ApiConfig& cfg);
Reply resendEmail(Db& db, const Call& c, const ApiConfig& cfg);
Reply cancelEmailLinking(Db& db, const Call& c, const ApiConfig& cfg);
Reply connectTo(Db& db, const Call& c, const ApiConfig& cfg);
Reply valConnectTo(Db& db, const Call& c, const ApiConfig& cfg);
Reply cancelConnectTo(Db& db, const Call& c, const ApiConfig& cfg);
// The page behind a mailed validation link.
Reply validateLink(Db& db, const std::string& token, std::int64_t now);
// How long wrong connection codes from one client, or for one address, hold back the next try.
std::int64_t wrongCodeBackoffS(std::int64_t wrongSoFar);

}  // namespace gsrv
