// The numbers of progression shared by the game and its server: level thresholds, what a race and a
// championship pay, the skills' ranges and prices. Plain constexpr code with no engine in it, so that the
// server checks a player's progress by the very rules the game applies.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace rules {

constexpr int kDifficulties = 3;  // 0 rookie, 1 semi-pro, 2 pro
constexpr int kChampionshipStagesMin = 3;
constexpr int kChampionshipStagesMax = 21;

// Experience needed to leave level L. From level 20721 on it no longer fits an int; those levels are out
// of reach anyway.
constexpr int LevelThreshold(int L) {
    if (L <= 0) return 60;
    if (L >= 30000) return INT_MAX;
    const std::int64_t l = L;
    const std::int64_t v = 50 * (l + 1) + 10 * ((l - 1) * (l - 2) / 2);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Experience a finishing place pays (place counted from 1).
constexpr int kRacePodiumXp[kDifficulties][3] = {{80, 70, 60}, {160, 130, 110}, {300, 270, 250}};
constexpr int kRaceFieldXp = 50;  // fourth to 34th, and a place of 0
constexpr int kRaceBackXp = 30;   // 35th and later
constexpr int kRaceBackFromPlace = 35;

constexpr int RaceXp(int difficulty, int place) {
    if (difficulty < 0 || difficulty >= kDifficulties) return 0;
    if (place >= kRaceBackFromPlace) return kRaceBackXp;
    if (place >= 1 && place <= 3) return kRacePodiumXp[difficulty][place - 1];
    return kRaceFieldXp;
}

// Paid once when a championship ends: this factor times its number of stages, for the first three.
constexpr int kChampionshipXpFactor[kDifficulties][3] = {{50, 25, 10}, {80, 40, 20}, {130, 75, 30}};

constexpr std::int64_t ChampionshipXp(int difficulty, int place, int stages) {
    if (difficulty < 0 || difficulty >= kDifficulties || place < 1 || place > 3) return 0;
    return std::int64_t{kChampionshipXpFactor[difficulty][place - 1]} * stages;
}

constexpr int LargestRaceXp() {
    int best = std::max(kRaceFieldXp, kRaceBackXp);
    for (const auto& row : kRacePodiumXp)
        for (int v : row) best = std::max(best, v);
    return best;
}

constexpr std::int64_t LargestChampionshipXp() {
    std::int64_t best = 0;
    for (const auto& row : kChampionshipXpFactor)
        for (int v : row) best = std::max<std::int64_t>(best, std::int64_t{v} * kChampionshipStagesMax);
    return best;
}

// Skills: ranges and the points that raise one by a step from its current value.
constexpr int kEnduranceMin = 35, kEnduranceCap = 40;
constexpr int kMaxspeedMin = 65, kMaxspeedCap = 82;
constexpr int kBonusMin = 0, kBonusCap = 10;  // sprint, climb, recovery

constexpr int EnduranceCost(int current) {
    return 2 * current - 68;
}

constexpr int MaxspeedCost(int current) {
    const int d = kMaxspeedCap - current;
    if (d > 14) return 1;
    if (d >= 10) return 2;
    if (d >= 5) return 3;
    return 4;
}

constexpr int BonusCost(int current) {
    if (current <= 0) return 1;
    if (current == 1) return 2;
    return 3;
}

}  // namespace rules
