// The step's wide forms (eight lanes, the move compiled for the wide registers) against the narrow
// ones (four lanes, the baseline move): every rider's raw state and model pose, tick by tick, bit for
// bit, over whole races beside those pinned.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "flow/DirectRace.h"
#include "flow/GameRoot.h"
#include "platform/core/Object.h"
#include "platform/io/Log.h"
#include "race/Cyclists.h"

namespace {

// Runs each race twice from the same seed, with wide lanes allowed and then forbidden, and
// compares the two runs tick by tick. RaceTicks sets the shared switch before the race starts and,
// in the callback after each tick, folds the riders' state into one hash. The test then looks for
// the first tick whose hashes differ.
struct Hash {
    uint64_t h = 1469598103934665603ull;
    void U(uint32_t v) {
        for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xff)) * 1099511628211ull;
    }
    // Hashes the bit pattern, so even 0.0 and -0.0 count as different although they compare equal.
    void F(float v) { U(std::bit_cast<uint32_t>(v)); }
};

std::vector<uint64_t> RaceTicks(int race, int difficulty, uint64_t seed, bool wide) {
    Cyclists::AllowWideLanes(wide);
    flow::HeadlessRaceOptions o;
    o.raceId = race;
    o.difficulty = difficulty;
    o.seed = seed;
    std::vector<uint64_t> ticks;
    o.afterTick = [&] {
        GameRoot* root = GameRoot::Instance();
        if (!root || !root->Cyclists) return;
        // The model transforms are hashed below, so they are synced first.
        root->Cyclists->SyncModels();
        // A fresh hash per tick lets a mismatch point at its own tick.
        Hash h;
        for (const auto& r : root->Cyclists->C) {
            const Cyclist& c = *r;
            h.U(static_cast<uint32_t>(c.gID));
            for (float f : {c.geo_pos.x, c.geo_pos.y, c.geo_pos.z, c.geo_fwd.x, c.geo_fwd.y, c.geo_fwd.z,
                            c.geo_dist_from_start, c.geo_dist_in_WP, c.geo_cDec, c.geo_currrent_turn_angle,
                            c.state_speed, c.state_aspiration, c.state_energy_mmt, c.collision_time_out,
                            c.slider_speed, c.slider_turn})
                h.F(f);
            // The collision flag shares a word with the waypoint by flipping its top bit: waypoint
            // 5 in a collision gives 0x80000005.
            h.U(static_cast<uint32_t>(c.geo_current_WP) ^ (c.state_collided ? 0x80000000u : 0u));
            if (eng::GameObject* m = c.Model.get()) {
                const eng::Transform* t = m->transform();
                for (float f :
                     {t->localPosition.x, t->localPosition.y, t->localPosition.z, t->localRotation.w,
                      t->localRotation.x, t->localRotation.y, t->localRotation.z})
                    h.F(f);
            }
        }
        ticks.push_back(h.h);
    };
    flow::RunHeadlessRace(o);
    return ticks;
}

TEST(LaneWidths, WideAndNarrowStepsRunTheSameRaces) {
    eng::Log::SetQuiet(true);
    // The narrow run leaves wide lanes forbidden. A destructor allows them again even when a
    // failed ASSERT returns early.
    struct Restore {
        ~Restore() { Cyclists::AllowWideLanes(true); }
    } restore;
    struct Case {
        int race, difficulty;
        uint64_t seed;
    };
    for (const Case& c : {Case{2, 1, 5}, Case{7, 0, 13}}) {
        SCOPED_TRACE("race " + std::to_string(c.race) + " seed " + std::to_string(c.seed));
        const std::vector<uint64_t> wide = RaceTicks(c.race, c.difficulty, c.seed, true);
        const std::vector<uint64_t> narrow = RaceTicks(c.race, c.difficulty, c.seed, false);
        // Without a minimum length, two runs that recorded nothing would compare as equal.
        ASSERT_GT(wide.size(), 1000u);
        ASSERT_EQ(wide.size(), narrow.size());
        for (size_t t = 0; t < wide.size(); ++t) ASSERT_EQ(wide[t], narrow[t]) << "tick " << t + 1;
    }
}

}  // namespace
