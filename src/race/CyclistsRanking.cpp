// Ranking by distance after every step, and arrivals: computer riders leave the race at the line, the
// player's place and time are recorded once, and championship stages credit the riders' times.
#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "progression/IOLocalGameData.h"
#include "progression/SaveData.h"
#include "race/Cyclists.h"

namespace {

// Riders at the same distance rank by gID, so the order is the same with every standard library.
bool RanksBefore(const Cyclist& a, const Cyclist& b) {
    if (a.geo_dist_from_start != b.geo_dist_from_start) return a.geo_dist_from_start > b.geo_dist_from_start;
    return a.gID < b.gID;
}

void CreditStageTime(GameRoot& root, int gID, float seconds) {
    if (!root.RaceFromChampionship || !root.IOLocalGameData) return;
    auto& cmp = root.IOLocalGameData->championship;
    if (!cmp || gID < 0 || gID >= static_cast<int>(cmp->Players.size())) return;
    cmp->Players[gID].totalTime += seconds;
}

}  // namespace

void Cyclists::sortCyclists() {
    // Insertion sort: the list is nearly in order after one step, and it neither allocates nor
    // depends on the library's sort.
    // The rider before is kept at hand, since mostly each rider is already in its place.
    const size_t n = C.size();
    if (n < 2) return;
    const Cyclist* before = C[0].get();
    for (size_t i = 1; i < n; ++i) {
        const Cyclist* here = C[i].get();
        if (!RanksBefore(*here, *before)) {
            before = here;
            continue;
        }
        std::shared_ptr<Cyclist> r = std::move(C[i]);
        size_t j = i;
        for (; j > 0 && RanksBefore(*r, *C[j - 1]); --j) C[j] = std::move(C[j - 1]);
        C[j] = std::move(r);
        before = C[i].get();
    }
}

void Cyclists::checkForWinner() {
    GameRoot* root = Root();
    if (!root) return;
    const float finish = root->RaceArrivalDistFromStart + root->RaceStartPos;
    ::RaceRoot* race = root->RaceRoot.get();
    for (size_t i = 0; i < C.size();) {
        Cyclist& R = *C[i];
        if (R.geo_dist_from_start > finish) {
            if (R.type_cpu) {
                CreditStageTime(*root, R.gID, root->raceTimer);
                if (R.Model) R.Model->SetActive(false);
                Arrived_C.push_back(std::move(C[i]));
                C.erase(C.begin() + static_cast<std::ptrdiff_t>(i));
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
}
