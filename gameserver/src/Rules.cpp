// Level thresholds, skill costs and caps, race time limits, name and address syntax.
#include "Rules.h"

#include <cstring>

namespace gsrv {
namespace {

// ASCII only, whatever the locale.
bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int enduranceCost(int current) {
    return 2 * current - 68;
}

int maxspeedCost(int current) {
    int d = 82 - current;
    if (d > 14) return 1;
    if (d >= 10) return 2;
    if (d >= 5) return 3;
    return 4;
}

int bonusCost(int current) {
    if (current <= 0) return 1;
    if (current == 1) return 2;
    return 3;
}

const SkillRule kSkills[] = {
    {"endurance", "skill_endurance", 35, 40, enduranceCost},
    {"maxspeed", "skill_maxspeed", 65, 82, maxspeedCost},
    {"sprint", "skill_sprint", 0, 10, bonusCost},
    {"climb", "skill_climb", 0, 10, bonusCost},
    {"recov", "skill_recov", 0, 10, bonusCost},
};

bool isAtext(char c) {
    return isAsciiAlnum(c) || std::strchr("!#$%&'*+/=?^_`{|}~-", c) != nullptr;
}

bool validDotAtom(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '.') {
            if (s[i - 1] == '.') return false;
        } else if (!isAtext(s[i])) {
            return false;
        }
    }
    return true;
}

bool validDomain(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    int labels = 0;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) dot = s.size();
        std::string_view label = s.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!isAsciiAlnum(c) && c != '-') return false;
        }
        ++labels;
        start = dot + 1;
        if (dot == s.size()) break;
    }
    return labels >= 2;
}

}  // namespace

int levelThreshold(int lvl) {
    if (lvl <= 0) return 60;
    return 50 * (lvl + 1) + 10 * ((lvl - 1) * (lvl - 2) / 2);
}

const SkillRule* findSkill(std::string_view name) {
    for (const SkillRule& s : kSkills) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

std::optional<double> raceTimeSeconds(long long timeInt) {
    if (timeInt <= 0) return std::nullopt;
    long long minutes = timeInt / 10000;
    long long seconds = (timeInt / 100) % 100;
    long long hundredths = timeInt % 100;
    if (seconds >= 60) return std::nullopt;
    return double(minutes) * 60.0 + double(seconds) + double(hundredths) / 100.0;
}

bool raceTimeAllowed(long long timeInt) {
    auto t = raceTimeSeconds(timeInt);
    if (!t) return false;
    // 600 minutes: a rider who stopped on the road; anything longer is not a race time.
    return *t >= kRaceLengthM / (kTopSpeedKmh / 3.6) && *t < 600.0 * 60.0;
}

bool validPlayerName(std::string_view name) {
    if (name.size() < 3 || name.size() > 20) return false;
    if (name.front() == ' ' || name.back() == ' ') return false;
    for (char c : name) {
        bool ok = isAsciiAlnum(c) || c == ' ' || c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool validEmailAddress(std::string_view address) {
    if (address.size() < 6 || address.size() > 254) return false;
    std::size_t at = address.rfind('@');
    if (at == std::string_view::npos) return false;
    std::string_view local = address.substr(0, at);
    std::string_view domain = address.substr(at + 1);
    if (local.size() > 64) return false;
    return validDotAtom(local) && validDomain(domain);
}

std::string normalizeEmail(std::string_view address) {
    std::string out(address);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace gsrv
