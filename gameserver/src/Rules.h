// The game's progression numbers as the server enforces them, and the checks on names and addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ProgressionRules.h"

namespace gsrv {

// A new player's profile.
struct StartProfile {
    static constexpr int nbRaces = 0;
    static constexpr int skillSprint = 0;
    static constexpr int skillClimb = 0;
    static constexpr int skillRecov = 0;
    static constexpr int skillAvail = 0;
    static constexpr int riderColor = 1;
    static constexpr int skillEndurance = 35;
    static constexpr int skillMaxspeed = 65;
    static constexpr int lvl = 1;
    static constexpr int xp = 0;
    static constexpr int bikePart = 90;
};

constexpr int kMaxLevel = 999;
constexpr int kRiderColorMin = 1;
constexpr int kRiderColorMax = 5;
constexpr int kRaceIdMin = 1;
constexpr int kRaceIdMax = 7;
constexpr int kMaxRiders = 70;
constexpr int kDifficultyMax = 2;
constexpr int kChampionshipStagesMin = rules::kChampionshipStagesMin;
constexpr int kChampionshipStagesMax = rules::kChampionshipStagesMax;
constexpr int kMaxRaceCount = 10'000'000;
// Every race of the catalogue is this long; nobody covers it faster than 100 km/h.
constexpr double kRaceLengthM = 1936.0;
constexpr double kTopSpeedKmh = 100.0;

// Experience needed to leave level lvl.
inline int levelThreshold(int lvl) {
    return rules::LevelThreshold(lvl);
}
// All the experience behind level lvl with xp inside it.
std::int64_t totalXp(int lvl, std::int64_t xp);
// The most experience a player can have earned since the server's last accepted progress, when the game
// has reported this many race results since: a lost update is never sent again, so the server's copy may
// lag by several awards, and the update of a race leaves before that race's result.
std::int64_t progressAllowance(std::int64_t racesSince);

// One of the five skills by the name the client sends.
struct SkillRule {
    const char* name;    // as in the request
    const char* column;  // users column
    int min;
    int cap;
    int (*cost)(int current);  // points to raise it by one from current
};
const SkillRule* findSkill(std::string_view name);

// The time form minutes × 10000 + seconds × 100 + hundredths; nullopt when seconds or hundredths are off.
std::optional<double> raceTimeSeconds(long long timeInt);
bool raceTimeAllowed(long long timeInt);

// Display names: 3 to 20 code points, letters of any script (with their combining marks), digits, blank,
// "-", "_", ".". Invalid: what no keyboard of the game types (bad UTF-8, control and format characters) and
// blanks at either end. Refused: the rest that breaks the rule.
enum class NameCheck { Ok, Invalid, Refused };
struct CheckedName {
    NameCheck check = NameCheck::Invalid;
    std::string name;  // in NFC, when Ok
    std::string key;   // the form names are compared in (NFKC, case folded), when Ok
};
CheckedName checkPlayerName(std::string_view raw);
// The compared form of a stored name; empty for text that is not UTF-8.
std::string playerNameKey(std::string_view name);

// A plain mail address (dot-atom local part, host name domain); no CR, LF or other control bytes.
bool validEmailAddress(std::string_view address);
// Addresses are compared ignoring case.
std::string normalizeEmail(std::string_view address);

}  // namespace gsrv
