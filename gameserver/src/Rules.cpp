// Level thresholds, skill costs and caps, race time limits, name and address syntax.
#include "Rules.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

namespace gsrv {
namespace {

// ASCII only, whatever the locale.
bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int enduranceCost(int current) {
    return rules::EnduranceCost(current);
}
int maxspeedCost(int current) {
    return rules::MaxspeedCost(current);
}
int bonusCost(int current) {
    return rules::BonusCost(current);
}

// findSkill hands out pointers into this table, which lives as long as the program.
const SkillRule kSkills[] = {
    {"endurance", "skill_endurance", rules::kEnduranceMin, rules::kEnduranceCap, enduranceCost},
    {"maxspeed", "skill_maxspeed", rules::kMaxspeedMin, rules::kMaxspeedCap, maxspeedCost},
    {"sprint", "skill_sprint", rules::kBonusMin, rules::kBonusCap, bonusCost},
    {"climb", "skill_climb", rules::kBonusMin, rules::kBonusCap, bonusCost},
    {"recov", "skill_recov", rules::kBonusMin, rules::kBonusCap, bonusCost},
};

// Code points of UTF-8 text; nullopt when it is not well-formed (overlong forms and surrogates included).
std::optional<std::u32string> decodeUtf8(std::string_view s) {
    std::u32string out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::int32_t n = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c = 0;
        // U8_NEXT moves i past the sequence it reads, even a bad one, so the loop header has no
        // increment; a bad sequence gives a negative c.
        U8_NEXT(p, i, n, c);
        if (c < 0) return std::nullopt;
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// The text must already be valid UTF-8, since fromUTF8 turns bad bytes into U+FFFD instead of
// failing. An ICU error gives an empty string, which checkPlayerName tests for.
std::string normalized(const icu::Normalizer2* form, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = form->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return {};
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return n;
}

const icu::Normalizer2* nfkcCasefold() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* n = icu::Normalizer2::getNFKCCasefoldInstance(status);
    return n;
}

bool inCategory(char32_t c, std::uint32_t mask) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

bool isAtext(char c) {
    return isAsciiAlnum(c) || std::strchr("!#$%&'*+/=?^_`{|}~-", c) != nullptr;
}

bool validDotAtom(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '.') {
            // i is at least 1 here, because a leading dot was refused above. In "a..b" the dot at
            // index 2 finds the one at index 1.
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
    // With <=, a trailing dot still gets its turn: for "a.b." start reaches 4, the size, and the
    // empty label there is refused.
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

std::int64_t totalXp(int lvl, std::int64_t xp) {
    std::int64_t total = xp;
    // Sums the thresholds of the levels already left: level 3 with 50 xp gives threshold(1) +
    // threshold(2) + 50. Levels past kMaxLevel add nothing, which also bounds the loop for a huge
    // lvl.
    for (int l = 1; l < lvl && l <= kMaxLevel; ++l) total += levelThreshold(l);
    return total;
}

std::int64_t progressAllowance(std::int64_t racesSince) {
    // A negative count is taken as 0, which leaves the championship award alone.
    return rules::LargestRaceXp() * std::max<std::int64_t>(racesSince, 0) + rules::LargestChampionshipXp();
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
    // 34512 splits into 3, 45 and 12, giving 225.12 s. 16000 has 60 in the seconds place and is
    // refused; hundredths cannot leave 0 to 99.
    long long seconds = (timeInt / 100) % 100;
    long long hundredths = timeInt % 100;
    if (seconds >= 60) return std::nullopt;
    return double(minutes) * 60.0 + double(seconds) + double(hundredths) / 100.0;
}

// 1936 m at 100 km/h takes 69.696 s, so 10970 (1:09.70) is the shortest time allowed and 10969 is
// too fast. Exactly 600 minutes is already too long.
bool raceTimeAllowed(long long timeInt) {
    auto t = raceTimeSeconds(timeInt);
    if (!t) return false;
    // 600 minutes: a rider who stopped on the road; anything longer is not a race time.
    return *t >= kRaceLengthM / (kTopSpeedKmh / 3.6) && *t < 600.0 * 60.0;
}

CheckedName checkPlayerName(std::string_view raw) {
    // check starts as Invalid, so the returns before it is set to Refused report Invalid.
    CheckedName out;
    std::optional<std::u32string> points = decodeUtf8(raw);
    if (!points || points->empty()) return out;
    for (char32_t c : *points)
        if (inCategory(c, U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK))
            return out;
    // A no-break space at either end is Invalid here; inside the name it gets past this test and
    // is Refused below.
    if (u_isUWhiteSpace(static_cast<UChar32>(points->front())) ||
        u_isUWhiteSpace(static_cast<UChar32>(points->back())))
        return out;
    out.check = NameCheck::Refused;
    std::string name = normalized(nfc(), std::string(raw));
    // Length is counted after composition: "Zoe" followed by U+0308 is four code points raw but
    // three in NFC.
    points = decodeUtf8(name);
    if (name.empty() || !points || points->size() < 3 || points->size() > 20) return out;
    for (std::size_t i = 0; i < points->size(); ++i) {
        char32_t c = (*points)[i];
        bool ok = inCategory(c, U_GC_L_MASK | U_GC_ND_MASK) || c == ' ' || c == '-' || c == '_' || c == '.' ||
                  (i > 0 && inCategory(c, U_GC_M_MASK));
        if (!ok) return out;
    }
    // Folded from the NFC form, as in playerNameKey, so both give the same key for a name.
    out.key = normalized(nfkcCasefold(), name);
    // Three U+3164 pass the letter test but fold to nothing; without a key such a name could not
    // be compared.
    if (out.key.empty()) return out;
    out.check = NameCheck::Ok;
    out.name = std::move(name);
    return out;
}

std::string playerNameKey(std::string_view name) {
    if (!decodeUtf8(name)) return {};
    return normalized(nfkcCasefold(), normalized(nfc(), std::string(name)));
}

bool validEmailAddress(std::string_view address) {
    if (address.size() < 6 || address.size() > 254) return false;
    // Splitting at the last @ leaves any earlier one in the local part, where isAtext refuses it.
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
        // Bytes outside A-Z stay as they are, and the local part is lowered along with the domain.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace gsrv
