// Standings: sorting and the player's place.
#include "progression/Standings.h"

#include <algorithm>
#include <cmath>
#include <limits>

void SortPlayersByTime(LocalChampionship& c) {
    // A time that is not a number (an estimate for a rider who never moved) goes last; a plain "<" would
    // break the sort's ordering and with it the sort.
    std::stable_sort(c.Players.begin(), c.Players.end(), [](const CmpPlayerData& a, const CmpPlayerData& b) {
        if (std::isnan(a.totalTime)) return false;
        if (std::isnan(b.totalTime)) return true;
        return a.totalTime < b.totalTime;
    });
}

void SortPlayersById(LocalChampionship& c) {
    std::stable_sort(c.Players.begin(), c.Players.end(),
                     [](const CmpPlayerData& a, const CmpPlayerData& b) { return a.pId < b.pId; });
}

int PlayerPlace(const LocalChampionship& c) {
    for (size_t i = 0; i < c.Players.size(); ++i)
        if (c.Players[i].pId == 0) return static_cast<int>(i) + 1;
    return 0;
}

bool IsShowableTime(float seconds) {
    return std::isfinite(seconds) &&
           std::abs(static_cast<double>(seconds)) / 60.0 < std::numeric_limits<int>::max();
}
