// Every rider's raw state, tick by tick, pinned as a running hash of the bit patterns of its floats:
// a change to the simulation that moves any rider by one bit at any tick shows here, where the golden
// race (times rounded to hundredths) may not. When a change is meant, rerun this test and copy the
// figures it prints into the table, and say so.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "flow/DirectRace.h"
#include "flow/GameRoot.h"
#include "platform/core/Object.h"
#include "platform/core/Render.h"
#include "platform/io/Log.h"
#include "race/Cyclists.h"

namespace {

// FNV-1a over raw bytes.
struct Hash {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void F(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Bytes(&bits, sizeof bits);
    }
    void I(int v) { Bytes(&v, sizeof v); }
    void V(eng::Vec3 v) {
        F(v.x);
        F(v.y);
        F(v.z);
    }
};

void HashRider(Hash& h, const Cyclist& r) {
    h.I(r.gID);
    h.V(r.geo_pos);
    h.V(r.geo_fwd);
    h.F(r.geo_dist_from_start);
    h.I(r.geo_current_WP);
    h.F(r.geo_dist_in_WP);
    h.F(r.geo_cDec);
    h.F(r.geo_currrent_turn_angle);
    h.F(r.state_speed);
    h.F(r.state_aspiration);
    h.F(r.state_endurance);
    h.F(r.state_energy_mmt);
    h.F(r.state_energy_glb);
    h.F(r.fb_energy_mmt);
    h.I(r.state_collided ? 1 : 0);
    h.F(r.collision_time_out);
    h.F(r.slider_speed);
    h.F(r.slider_turn);
    h.F(r.slider_brake);
    // Where the model stands and faces, as the renderer draws it.
    if (eng::GameObject* m = r.Model.get()) {
        const eng::Transform* t = m->transform();
        h.V(t->localPosition);
        h.F(t->localRotation.w);
        h.F(t->localRotation.x);
        h.F(t->localRotation.y);
        h.F(t->localRotation.z);
    }
}

struct Pinned {
    int race, difficulty;
    uint64_t seed;
    float playerEffort;  // < 0: the player's rider decides as a computer rider
    int64_t ticks;
    uint64_t atTick100, atTick1000, atEnd;
    bool fourLanes = false;  // the exposure pass as on a processor without the wider registers
};

// Taken from the simulation as it stood before the step was reworked for speed.
const Pinned kPinned[] = {
    {1, 2, 7, -1.0f, 7021, 0x834a0848d3e8f13cull, 0x5e60a5f4ef6f6465ull, 0x08edc1d4c8cb25baull},
    {1, 0, 3, -1.0f, 6818, 0x0ba790008044437eull, 0x577b505b3ab31843ull, 0xbd6b46a2dc3a3215ull},
    // A constant effort that does not finish: the whole run to the clock's limit.
    {1, 1, 12, 7.5f, 24102, 0xc75016fccd98bd2full, 0xf0fe194590428818ull, 0x1fae30bf63c756feull},
    {5, 1, 7, -1.0f, 5605, 0x403ae133bb2626f3ull, 0x08342dcc786ae372ull, 0xa03cdb6ced2144f5ull},
    {5, 2, 11, -1.0f, 5395, 0xe24e87fb31570ab3ull, 0xe1573429acddbf10ull, 0x20472c2535001148ull},
    {5, 2, 11, -1.0f, 5395, 0xe24e87fb31570ab3ull, 0xe1573429acddbf10ull, 0x20472c2535001148ull, true},
};

TEST(RiderStatePin, EveryRiderEveryTickIsBitForBitThePinnedRace) {
    eng::Log::SetQuiet(true);
    for (const Pinned& p : kPinned) {
        SCOPED_TRACE("race " + std::to_string(p.race) + " difficulty " + std::to_string(p.difficulty) +
                     " seed " + std::to_string(p.seed) + (p.fourLanes ? ", four lanes" : ""));
        Cyclists::AllowWideLanes(!p.fourLanes);
        struct Restore {
            ~Restore() { Cyclists::AllowWideLanes(true); }
        } restore;
        flow::HeadlessRaceOptions o;
        o.raceId = p.race;
        o.difficulty = p.difficulty;
        o.seed = p.seed;
        if (p.playerEffort >= 0.0f) o.playerEffort = p.playerEffort;
        Hash h;
        int64_t tick = 0;
        uint64_t at100 = 0, at1000 = 0;
        o.afterTick = [&] {
            GameRoot* root = GameRoot::Instance();
            ++tick;
            h.I(static_cast<int>(tick));
            if (root && root->Cyclists) {
                root->Cyclists->SyncModels();  // nothing draws: the poses wait for a reader
                for (const auto& r : root->Cyclists->C) HashRider(h, *r);
                h.I(static_cast<int>(root->Cyclists->Arrived_C.size()));
            }
            if (tick == 100) at100 = h.h;
            if (tick == 1000) at1000 = h.h;
        };
        const flow::HeadlessRaceResult r = flow::RunHeadlessRace(o);
        std::printf("    {%d, %d, %llu, %.1ff, %lld, 0x%016llxull, 0x%016llxull, 0x%016llxull},\n", p.race,
                    p.difficulty, static_cast<unsigned long long>(p.seed), p.playerEffort,
                    static_cast<long long>(tick), static_cast<unsigned long long>(at100),
                    static_cast<unsigned long long>(at1000), static_cast<unsigned long long>(h.h));
        EXPECT_EQ(tick, r.ticks);
        // The earliest checkpoint that differs says roughly when the race first departed.
        EXPECT_EQ(at100, p.atTick100);
        EXPECT_EQ(at1000, p.atTick1000);
        EXPECT_EQ(h.h, p.atEnd);
        EXPECT_EQ(tick, p.ticks);
    }
}

TEST(RiderStatePin, HeadlessModelsOnceSyncedAreThoseADrawnStepWrites) {
    // The same race twice: headless, the models synced before each tick's hash; and drawn from the
    // first tick on, each step writing its models' poses and pedalling. Every rider's state, pose and
    // pedalling speed, tick by tick, bit for bit.
    eng::Log::SetQuiet(true);
    auto run = [](bool drawn, int& deferredTicks) {
        flow::HeadlessRaceOptions o;
        o.raceId = 5;
        o.difficulty = 1;
        o.seed = 7;
        o.maxClockS = 15.0f;
        std::vector<uint64_t> ticks;
        o.afterTick = [&] {
            // The first step ran headless in both: it is left out.
            if (drawn) eng::Display::SetDrawn(true);
            Cyclists* peloton = GameRoot::Instance()->Cyclists.get();
            if (!peloton) return;
            auto hash = [&] {
                Hash h;
                for (const auto& r : peloton->C) {
                    HashRider(h, *r);
                    if (const eng::Animator* a = r->anim.get()) h.F(a->speed);
                }
                return h;
            };
            const Hash before = hash();
            peloton->SyncModels();
            const Hash h = hash();
            deferredTicks += before.h != h.h;
            ticks.push_back(h.h);
        };
        flow::RunHeadlessRace(o);
        return ticks;
    };
    int headlessDeferred = 0, drawnDeferred = 0;
    const std::vector<uint64_t> headless = run(false, headlessDeferred), drawn = run(true, drawnDeferred);
    ASSERT_GT(headless.size(), 300u);
    ASSERT_EQ(headless.size(), drawn.size());
    for (size_t t = 1; t < headless.size(); ++t) ASSERT_EQ(headless[t], drawn[t]) << "tick " << t + 1;
    // Headless, the sync is what gave the models their poses; drawn, the moves already had.
    EXPECT_GT(headlessDeferred, 300);
    EXPECT_LE(drawnDeferred, 1);
}

}  // namespace
