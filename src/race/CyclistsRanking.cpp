// Ranking by distance after every step, and arrivals: computer riders leave the race at the line, the
// player's place and time are recorded once, and championship stages credit the riders' times.
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "progression/IOLocalGameData.h"
#include "progression/SaveData.h"
#include "race/Cyclists.h"

namespace {

void CreditStageTime(GameRoot& root, int gID, float seconds) {
    if (!root.RaceFromChampionship || !root.IOLocalGameData) return;
    auto& cmp = root.IOLocalGameData->championship;
    if (!cmp || gID < 0 || gID >= static_cast<int>(cmp->Players.size())) return;
    cmp->Players[gID].totalTime += seconds;
}

}  // namespace

void Cyclists::sortCyclists() {
    // Insertion sort: the list is nearly in order after one step, and it neither allocates nor
    // depends on the library's sort. The plain pointers move with the shared ones.
    const size_t n = C.size();
    if (n < 2) return;
    if (!stepRoot_) SyncRiders();
    Cyclist** r = riders_.data();
    for (size_t i = 1; i < n; ++i) {
        if (!RanksBefore(*r[i], *r[i - 1])) continue;
        std::shared_ptr<Cyclist> moved = std::move(C[i]);
        Cyclist* const p = r[i];
        size_t j = i;
        for (; j > 0 && RanksBefore(*p, *r[j - 1]); --j) {
            C[j] = std::move(C[j - 1]);
            r[j] = r[j - 1];
        }
        C[j] = std::move(moved);
        r[j] = p;
    }
}

void Cyclists::RankMoved() {
    // The same insertion sort, its distances from the row: only a rider at least as far as the one
    // before it can be out of place, and runs of four without one are passed at once.
    const int n = static_cast<int>(C.size());
    Cyclist** r = riders_.data();
    float* dist = movedDist_.data();
    for (int i = 1; i < n; ++i) {
#if defined(__SSE2__)
        while (i + 4 <= n &&
               !_mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(dist + i), _mm_loadu_ps(dist + i - 1))))
            i += 4;
        if (i >= n) break;
#endif
        if (!RanksBefore(*r[i], *r[i - 1])) continue;
        std::shared_ptr<Cyclist> moved = std::move(C[static_cast<size_t>(i)]);
        Cyclist* const p = r[i];
        const float d = dist[i];
        int j = i;
        for (; j > 0 && RanksBefore(*p, *r[j - 1]); --j) {
            C[static_cast<size_t>(j)] = std::move(C[static_cast<size_t>(j - 1)]);
            r[j] = r[j - 1];
            dist[j] = dist[j - 1];
        }
        C[static_cast<size_t>(j)] = std::move(moved);
        r[j] = p;
        dist[j] = d;
    }
}

void Cyclists::checkForWinner() {
    GameRoot* root = Root();
    if (!root) return;
    const float finish = root->RaceArrivalDistFromStart + root->RaceStartPos;
    ::RaceRoot* race = root->RaceRoot.get();
    bool left = false;
    for (size_t i = 0; i < C.size();) {
        Cyclist& R = *C[i];
        if (R.geo_dist_from_start > finish) {
            if (R.type_cpu) {
                CreditStageTime(*root, R.gID, root->raceTimer);
                if (R.Model) R.Model->SetActive(false);
                Arrived_C.push_back(std::move(C[i]));
                C.erase(C.begin() + static_cast<std::ptrdiff_t>(i));
                left = true;
                continue;  // the next rider has moved into index i
            }
            if (R.type_player && race && !race->canEnd) {
                const int arrived = static_cast<int>(Arrived_C.size());
                root->RaceResultPos = arrived + 1;
                root->RaceResultTpos = arrived + static_cast<int>(C.size());
                race->canEnd = true;
                CreditStageTime(*root, 0, root->raceTimer);
                race->StopRaceTimer();
            }
        }
        ++i;
    }
    if (left) SyncRiders();
}
