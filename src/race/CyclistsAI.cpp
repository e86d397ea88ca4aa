// The computer riders' strategy: a fixed table from energy, rank and race phase to an effort and a
// steering mode (seek shelter, break out of the group, or keep off the edges).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "flow/GameRoot.h"
#include "platform/core/Random.h"
#include "platform/core/Trig.h"
#include "race/Cyclists.h"
#include "race/Lanes.h"
#include "road/roadWP.h"

using eng::Vec3;
namespace Vector3 = eng::Vector3;

namespace {

// Steering modes. Shelter search applies when the rider is fully exposed; otherwise the break-out
// modes break out and the others keep off the edges.
enum class Steer { E, S5, S2_5, S5_B, S2_5_B, B };

// Effort 10 or 9, drawn at every decision (10 two times in five).
constexpr float kSprintTenOrNine = -1.0f;

struct Choice {
    float effort;
    Steer steer;
    // Applied instead, on a climb or the flat, one time in five.
    bool hasBurst;
    float burstEffort;
    Steer burstSteer;
};

constexpr Choice Pick(float effort, Steer steer) {
    return {effort, steer, false, 0.0f, Steer::E};
}
constexpr Choice Burst(float effort, Steer steer, float burstEffort, Steer burstSteer) {
    return {effort, steer, true, burstEffort, burstSteer};
}

// [energy band: low, medium, good, fresh][rank: leader, front half, back half][phase: far, approach, final]
constexpr float R109 = kSprintTenOrNine;
constexpr Choice kTable[4][3][3] = {
    {// low: 5 to 25
     {Pick(3.5f, Steer::S2_5), Pick(3.5f, Steer::S2_5), Pick(10.0f, Steer::E)},
     {Pick(3.5f, Steer::S2_5), Pick(3.5f, Steer::S2_5), Pick(10.0f, Steer::S5_B)},
     {Pick(3.5f, Steer::S5), Pick(5.5f, Steer::S5), Pick(R109, Steer::S5_B)}},
    {// medium: 25 to 50
     {Pick(5.5f, Steer::S2_5), Pick(3.5f, Steer::S2_5), Pick(10.0f, Steer::E)},
     {Pick(5.5f, Steer::S2_5), Pick(3.5f, Steer::S2_5), Pick(10.0f, Steer::S5_B)},
     {Pick(5.5f, Steer::S5), Pick(5.5f, Steer::S5), Pick(R109, Steer::S5_B)}},
    {// good: 50 to 75
     {Pick(5.5f, Steer::S2_5), Pick(5.5f, Steer::S2_5), Pick(10.0f, Steer::E)},
     {Pick(5.5f, Steer::S2_5), Pick(5.5f, Steer::S2_5), Pick(10.0f, Steer::S5_B)},
     {Pick(8.5f, Steer::S2_5_B), Pick(9.0f, Steer::S2_5_B), Pick(R109, Steer::S5_B)}},
    {// fresh: 75 and more
     {Burst(8.5f, Steer::S2_5, 10.0f, Steer::E), Pick(8.5f, Steer::S2_5), Pick(10.0f, Steer::E)},
     {Burst(8.5f, Steer::S2_5, 10.0f, Steer::B), Pick(9.5f, Steer::S5), Pick(10.0f, Steer::S5_B)},
     {Pick(9.0f, Steer::S2_5_B), Pick(10.0f, Steer::S2_5_B), Pick(R109, Steer::S5_B)}},
};

// kTable with each steering mode as the window of its shelter search (0: none) and whether it breaks
// out, flat: band * 9 + rank * 3 + phase.
struct Move {
    float window;
    bool breaksOut;
};
constexpr Move MoveOf(Steer s) {
    return {s == Steer::S5 || s == Steer::S5_B       ? 5.0f
            : s == Steer::S2_5 || s == Steer::S2_5_B ? 2.5f
                                                     : 0.0f,
            s == Steer::S5_B || s == Steer::S2_5_B || s == Steer::B};
}
struct Decision {
    float effort;
    Move move;
    bool sprint;  // effort 10 or 9, drawn
    bool hasBurst;
    float burstEffort;
    Move burstMove;
};
struct DecisionTable {
    Decision d[36];
};
constexpr DecisionTable Flatten() {
    DecisionTable t{};
    for (int band = 0; band < 4; ++band)
        for (int rank = 0; rank < 3; ++rank)
            for (int phase = 0; phase < 3; ++phase) {
                const Choice& c = kTable[band][rank][phase];
                t.d[band * 9 + rank * 3 + phase] = {c.effort,   MoveOf(c.steer), c.effort == kSprintTenOrNine,
                                                    c.hasBurst, c.burstEffort,   MoveOf(c.burstSteer)};
            }
    return t;
}
constexpr DecisionTable kDecisions = Flatten();

constexpr float kEmptyEffort = 0.5f;  // below 5 energy every rider soft-pedals and keeps off the edges
constexpr float kExposed = 0.25f;     // state_aspiration below this: fully exposed

// The entries as the common path reads them, a row per field so that one index reaches each: the
// shelter search as the aspiration it applies below (-infinity where it never does), and flags
// rather than the window, whose length only the search reads. Entries 36 to 44 are the empty
// riders', whatever the rank and phase.
constexpr int kEmptyEntry = 36;
constexpr int kEntries = 45;
struct StepTable {
    float effort[kEntries];
    float seekBelow[kEntries];
    float window[kEntries];
    bool breaksOut[kEntries];  // never the leader's: nobody is ahead of it
    bool drawn[kEntries];      // an effort or a burst drawn: DrawnChoice
};
constexpr StepTable MakeSteps() {
    StepTable t{};
    for (int i = 0; i < kEntries; ++i) {
        const bool empty = i >= kEmptyEntry;
        const Decision& d = kDecisions.d[empty ? 0 : i];
        const bool seeks = !empty && d.move.window > 0.0f;
        t.effort[i] = empty ? kEmptyEffort : d.effort;
        t.seekBelow[i] = seeks ? kExposed : -std::numeric_limits<float>::infinity();
        t.window[i] = seeks ? d.move.window : 0.0f;
        t.breaksOut[i] = !empty && d.move.breaksOut && i % 9 >= 3;
        t.drawn[i] = !empty && (d.sprint || d.hasBurst);
    }
    return t;
}
constexpr StepTable kSteps = MakeSteps();

// The step's plans by code: the entry plus a multiple of kCodeStep, for a rider not fully exposed
// (0), fully exposed (1), whose shelter search the plan has done and found a zone to steer to (2) or
// none (3).
constexpr int kCodeStep = 64;
constexpr int kExposedCode = kCodeStep, kSteeredCode = 2 * kCodeStep, kUnshelteredCode = 3 * kCodeStep;
constexpr int kCodes = 4 * kCodeStep;
enum Plan : uint8_t { kKeepOff, kSteered, kSeek, kBreakOut, kDrawn };
struct PlanEntry {
    float effort;
    float window;  // kSeek: the search's
    Plan plan;
};
struct PlanTable {
    PlanEntry e[kCodes];
};
constexpr PlanTable MakePlans() {
    PlanTable t{};
    for (int code = 0; code < kCodes; ++code) {
        const int i = code % kCodeStep, searched = code / kCodeStep;
        if (i >= kEntries) continue;
        const bool seeks = searched == 1 && kSteps.window[i] > 0.0f;
        const Plan plan = searched == 2         ? kSteered
                          : searched == 3       ? kKeepOff
                          : kSteps.drawn[i]     ? kDrawn
                          : seeks               ? kSeek
                          : kSteps.breaksOut[i] ? kBreakOut
                                                : kKeepOff;
        t.e[code] = {kSteps.effort[i], plan == kSeek ? kSteps.window[i] : 0.0f, plan};
    }
    return t;
}
constexpr PlanTable kPlans = MakePlans();
// By code: the search's window where the plan is to search (else 0), and the effort where the plan
// is ready before the rider's turn (else -1: a draw, a break-out or a search left for that turn).
struct PlanRows {
    float window[kCodes];
    float readySpeed[kCodes];
};
constexpr PlanRows MakePlanRows() {
    PlanRows t{};
    for (int code = 0; code < kCodes; ++code) {
        const PlanEntry& e = kPlans.e[code];
        t.window[code] = e.window;
        t.readySpeed[code] = e.plan == kKeepOff || e.plan == kSteered ? e.effort : -1.0f;
    }
    return t;
}
constexpr PlanRows kPlanRows = MakePlanRows();
constexpr const float* kWindowOf = kPlanRows.window;
constexpr std::array<float, kCodes> ReadySpeeds() {
    std::array<float, kCodes> t{};
    for (int code = 0; code < kCodes; ++code) t[static_cast<size_t>(code)] = kPlanRows.readySpeed[code];
    return t;
}

constexpr float kFarM = 900.0f;
constexpr float kFinalM = 200.0f;
constexpr float kShelterAheadM = 0.25f;
constexpr float kBreakOutScanM = 1.5f;
constexpr float kEdgeM = 1.85f;
constexpr float kTurnUnitDeg = 22.5f;

// The decisions' plans, four riders at a time, or eight where the processor can.
#if defined(__SSE2__)
namespace lanes4 {
using V = lanes::V4;
using F = V::F;
#include "race/DecisionLanes.inc"
}  // namespace lanes4
#endif

#if defined(GRUPPETTO_WIDE_LANES)
#pragma GCC push_options
#pragma GCC target("avx")
namespace lanes8 {
using V = lanes::V8;
using F = V::F;
#include "race/DecisionLanes.inc"
}  // namespace lanes8
#pragma GCC pop_options
#endif

// The energy bands' lower bounds (the empty riders' 5 first), compared four lanes at once: a lane is
// set where !(E < bound), so a NaN sets them all. The lanes set are the first k: none for an empty
// rider, else the band plus one. Here as the offset in the table.
alignas(16) constexpr float kBandBounds[4] = {5.0f, 25.0f, 50.0f, 75.0f};
constexpr uint8_t kBandOfBounds[16] = {kEmptyEntry, 0, 9, 9, 18, 18, 18, 18, 27, 27, 27, 27, 27, 27, 27, 27};

// The square root, correctly rounded as std::sqrt's, without its error-number path (one
// instruction: the intrinsics would clear the register's other lanes first).
float Sqrt(float v) {
#if defined(__SSE2__) && defined(__GNUC__)
    float r;
    asm("sqrtss %1, %0" : "=x"(r) : "x"(v));
    return r;
#else
    return std::sqrt(v);
#endif
}

// Clamp(SignedAngle(from, to, up), -limit, limit) for a limit well under a right angle. A cosine
// below 0.92 (an angle above 23 degrees, far beyond the arc cosine's error) clamps whatever the exact
// angle, so only its side is worked out.
// Otherwise the angle is SignedAngle's, from the same cosine.
float ClampedSignedAngle(Vec3 from, Vec3 to, float limitDeg) {
    const float denom = Sqrt(glm::dot(from, from) * glm::dot(to, to));
    if (denom >= 1e-15f) {
        const float d = eng::Mathf::Clamp(glm::dot(from, to) / denom, -1.0f, 1.0f);
        const bool left = glm::dot(Vector3::up, glm::cross(from, to)) < 0.0f;
        if (d < 0.92f) return left ? -limitDeg : limitDeg;
        const float a = eng::Acos(d) * eng::Mathf::Rad2Deg;
        return eng::Mathf::Clamp(left ? -a : a, -limitDeg, limitDeg);
    }
    return eng::Mathf::Clamp(Vector3::SignedAngle(from, to, Vector3::up), -limitDeg, limitDeg);
}

// The steering turn as the general formulas give it, for a target on the rider or a heading too long
// or too short for the shortcuts below.
[[gnu::noinline, gnu::cold]] float TurnTowardsAsWritten(const Vec3& fwd, float vx, float vz) {
    const Vec3 v(vx, 0.0f, vz);
    const float m = Sqrt(glm::dot(v, v));  // Vector3::Normalize's length
    const Vec3 dir = m > 1e-5f ? v / m : Vector3::zero;
    return ClampedSignedAngle(fwd, dir, kTurnUnitDeg) / kTurnUnitDeg;
}

// TurnTowardsAsWritten as the rider's steering, a call the search ends with (no frame kept for it).
[[gnu::noinline, gnu::cold]] void SteerAsWritten(Cyclist& R, float vx, float vz) {
    R.slider_turn = TurnTowardsAsWritten(R.geo_fwd, vx, vz);
}

// The steering for a cosine q, from 0.92 up (the clamped angle's arc cosine: 0 from 1 up, its upper
// half's branch below), on the side `left` gives.
float NearTurn(float q, bool left) {
    const float a = (q >= 1.0f ? 0.0f : eng::trig::AcosUpperHalf(q)) * eng::Mathf::Rad2Deg;
    if (a > kTurnUnitDeg) return left ? -1.0f : 1.0f;
    return (left ? -a : a) / kTurnUnitDeg;
}

// Steers the rider towards a point (vx, 0, vz) away from its flattened position, m its length as
// Sqrt(vx * vx + vz * vz) gives it: ClampedSignedAngle(fwd, Normalize(v), 22.5) / 22.5 worked out
// on the known zeros.
void SteerTowards(Cyclist& R, float vx, float vz, float m) {
    const Vec3& fwd = R.geo_fwd;
    if (m > 1e-5f) {
        // The direction's height is +0. With a finite, non-zero denominator fwd is finite, so its
        // products with that height are zeros, which change neither a non-zero sum nor which side
        // of 0.92 a zero cosine falls; and every term of the cross product but its height is a
        // zero, which leaves the side to the height alone.
        const float dx = vx / m, dz = vz / m;
        const float ff = (fwd.x * fwd.x + fwd.y * fwd.y) + fwd.z * fwd.z;
        const float denom = Sqrt(ff * (dx * dx + dz * dz));
        if (denom >= 1e-15f && denom <= std::numeric_limits<float>::max()) {
            // The cosine before its clamp to [-1, 1], finite as both its terms are: below 0.92
            // either way, and above it only the upper bound can apply.
            const float q = (fwd.x * dx + fwd.z * dz) / denom;
            const bool left = fwd.z * dx - fwd.x * dz < 0.0f;
            if (q < 0.92f) {
                R.slider_turn = left ? -1.0f : 1.0f;
                return;
            }
            R.slider_turn = NearTurn(q, left);
            return;
        }
    }
    SteerAsWritten(R, vx, vz);
}

}  // namespace

const std::array<float, Cyclists::kPlanCodes> Cyclists::kPlanReadySpeed = ReadySpeeds();

[[gnu::always_inline]] inline void Cyclists::SteerBy(Cyclist& R, int Cid, float window, bool breaksOut) {
    // The searches are calls of their own, so that the common path saves no registers.
    if (window > 0.0f && R.state_aspiration < kExposed) return SeekShelter(R, Cid, window);
    if (breaksOut && Cid != 0) return BreakOut(R, Cid);
    KeepOffEdges(R);
}

void Cyclists::DecideInTurn(int Cid) {
    if (!planned_) return DecideUnplanned(Cid);
    FollowPlan(*riders_[static_cast<size_t>(Cid)], Cid, planCode_[static_cast<size_t>(Cid)]);
}

void Cyclists::FollowPlan(Cyclist& R, int Cid, int code) {
    const PlanEntry& e = kPlans.e[code];
    R.slider_speed = e.effort;
    switch (e.plan) {
        case kSeek:
            return SeekShelter(R, Cid, e.window);
        case kBreakOut:
            return BreakOut(R, Cid);
        case kDrawn:
            return DecideDrawn(R, Cid, code % kCodeStep);
        default:
            R.slider_turn = planTurn_[static_cast<size_t>(Cid)];
    }
}

void Cyclists::DecideUnplanned(int Cid) {
    if (!stepRoot_) return DecideOutsideStep(Cid);
    Decide(Cid, true);
}

void Cyclists::PlanDecisions() {
    static_assert(kCodes == kPlanCodes);
    // The rows are the riders' own only in a step, with zones built for every rider.
    const int n = static_cast<int>(riders_.size());
    planned_ = stepRoot_ && zoneCount_ == n && exposure_.size() >= static_cast<size_t>(n);
    if (!planned_) return;
    if (planRiders_ != n) {
        planRiders_ = n;
        planRank_.resize(static_cast<size_t>(n) + 8);
        // The leader, the front half, then the back half where 2 (Cid + 1) > n.
        for (int i = 0; i < n; ++i)
            planRank_[static_cast<size_t>(i)] = i == 0 ? 0.0f : 2 * i + 2 > n ? 6.0f : 3.0f;
    }
    // The lanes write whole groups.
    planCode_.resize(static_cast<size_t>(n) + 8);
    planTurn_.resize(static_cast<size_t>(n) + 8);
    Cyclist* const* riders = riders_.data();
    const float* dist = zoneDist_.data() + kZonePad;
    const float* X = exposure_.data();
    const float* rank3 = planRank_.data();
    int* code = planCode_.data();
    float* turn = planTurn_.data();
    const float finish = stepRoot_->RaceArrivalDistFromStart + stepRoot_->RaceStartPos;
    int i = 0;
#if defined(__SSE2__)
    // Ranked, finite and every zone open, the shelter searches are planned too; otherwise they wait
    // for the riders' turns.
    const bool search = seekFast_;
    const float* zx = zoneX_.data() + kZonePad;
    const float* zz = zoneZ_.data() + kZonePad;
    const float* rx = riderX_.data();
    const float* rz = riderZ_.data();
    alignas(32) float vx[8], vz[8];
    auto general = [&](int first, int lanes) {
        for (; lanes; lanes &= lanes - 1) {
            const int l = std::countr_zero(static_cast<unsigned>(lanes));
            turn[first + l] = TurnTowardsAsWritten(riders[first + l]->geo_fwd, vx[l], vz[l]);
        }
    };
    // Whole groups; the last one, if the riders do not fill it, overlaps the one before (a rider's plan
    // is made from its own state and the rows only, so making it twice gives it again).
    auto groups = [&](int lanes, auto plan) {
        if (n < lanes) return;
        for (int first = 0;; first += lanes) {
            if (first + lanes > n) first = n - lanes;
            if (const int g = plan(riders + first, first, dist, X, rank3, zx, zz, rx, rz, finish, search,
                                   code + first, turn + first, vx, vz))
                general(first, g);
            if (first + lanes == n) break;
        }
        i = n;
    };
#if defined(GRUPPETTO_WIDE_LANES)
    if (lanes::WideOn()) groups(8, &lanes8::PlanGroup);
#endif
    if (i < n) groups(4, &lanes4::PlanGroup);
#endif
    // Fewer riders than lanes: their searches in their turns.
    for (; i < n; ++i) {
        const Cyclist& R = *riders[i];
        const float E = R.state_energy_mmt;
        const int band9 = E < 5.0f ? kEmptyEntry : (!(E < 25.0f) + !(E < 50.0f) + !(E < 75.0f)) * 9;
        const float toGo = finish - dist[i];
        const int phase = !(toGo >= kFarM) + !(toGo >= kFinalM);
        code[i] = band9 + static_cast<int>(rank3[i]) + phase + (100.0f - X[i] < kExposed ? kExposedCode : 0);
        turn[i] = R.geo_cDec < -kEdgeM ? 2.0f / 3.0f : R.geo_cDec > kEdgeM ? -2.0f / 3.0f : 0.0f;
    }
}

void Cyclists::DecideOutsideStep(int Cid) {
    Decide(Cid, false);
}

[[gnu::always_inline]] inline void Cyclists::Decide(int Cid, bool inStep) {
    // In a step the plain pointers are in line with C.
    Cyclist* const* riders = inStep ? riders_.data() : nullptr;
    Cyclist& R = inStep ? *riders[Cid] : *C[Cid];
    const float E = R.state_energy_mmt;
    const GameRoot* root = stepRoot_;
    if (!inStep) {
        if (E < 5.0f) {
            R.slider_speed = kEmptyEffort;
            KeepOffEdges(R);
            return;
        }
        // Outside a step the root is looked up only here, where the finish distance is needed.
        root = Root();
    }
    // The bands' and phases' bounds as the table reads them (a NaN falls in the last of each).
#if defined(__SSE2__)
    const unsigned band9 =
        kBandOfBounds[_mm_movemask_ps(_mm_cmpnlt_ps(_mm_set1_ps(E), _mm_load_ps(kBandBounds)))];
#else
    const unsigned band9 = E < 5.0f ? kEmptyEntry : (!(E < 25.0f) + !(E < 50.0f) + !(E < 75.0f)) * 9;
#endif
    // The back half: Cid >= n / 2, that is 2 (Cid + 1) > n.
    const size_t n = inStep ? riders_.size() : C.size();
    const unsigned half3 = 2 * static_cast<size_t>(Cid) + 2 > n ? 6 : 3;
    const unsigned rank3 = Cid == 0 ? 0 : half3;
    const float toGo =
        root ? (root->RaceArrivalDistFromStart + root->RaceStartPos) - R.geo_dist_from_start : 0.0f;
    const unsigned phase = !(toGo >= kFarM) + !(toGo >= kFinalM);

    const unsigned entry = band9 + rank3 + phase;
    const StepTable& c = kSteps;
    if (c.drawn[entry]) [[unlikely]]
        return DecideDrawn(R, Cid, static_cast<int>(entry));
    R.slider_speed = c.effort[entry];
    if (R.state_aspiration < c.seekBelow[entry]) return SeekShelter(R, Cid, c.window[entry]);
    if (c.breaksOut[entry]) return BreakOut(R, Cid);
    KeepOffEdges(R);
}

void Cyclists::DecideDrawn(Cyclist& R, int Cid, int entry) {
    const AIChoice choice = DrawnChoice(R, entry);
    R.slider_speed = choice.effort;
    SteerBy(R, Cid, choice.window, choice.breaksOut);
}

[[gnu::always_inline]] inline Cyclists::AIChoice Cyclists::DrawnChoice(const Cyclist& R, int entry) const {
    const Decision& c = kDecisions.d[entry];
    AIChoice choice{c.effort, c.move.window, c.move.breaksOut};
    if (c.sprint) choice.effort = eng::Random::Range(0.0f, 100.0f) >= 60.0f ? 10.0f : 9.0f;
    if (c.hasBurst) {
        const std::vector<WPc>* W = stepRoad_ ? &stepRoad_->Rwps : Course();
        const float incli = W && !W->empty() ? (*W)[R.geo_current_WP].incli : 0.0f;
        // Nothing is drawn on a descent.
        if (incli >= 0.0f && eng::Random::Range(0.0f, 100.0f) >= 80.0f)
            choice = {c.burstEffort, c.burstMove.window, c.burstMove.breaksOut};
    }
    return choice;
}

void Cyclists::SeekShelter(Cyclist& R, int Cid, float window) {
    // The nearest reachable zone of a rider more than 0.25 m and less than `window` ahead; of equal
    // distances the first in ranking order.
    const float rd = R.geo_dist_from_start;
    if (!seekFast_ || Cid >= zoneCount_ ||
        std::bit_cast<uint32_t>(zoneDist_[kZonePad + Cid]) != std::bit_cast<uint32_t>(rd))
        return SeekShelterOverZones(R, window);
    // Ranked, finite, every zone open, and the rider where its own zone was made: the search ends at
    // or before the rider's own zone, and the zones within the window are the run just before the
    // end. Walked back from the end with ties going to the later one, the nearest zone wins, of
    // equals the first in ranking order; the padding's +infinity ends the walk at the leader.
    const float* dist = zoneDist_.data() + kZonePad;
    const float* zx = zoneX_.data() + kZonePad;
    const float* zz = zoneZ_.data() + kZonePad;
    const float px = R.geo_pos.x, pz = R.geo_pos.z;
    const float ahead = rd + kShelterAheadM;
    int end = Cid;
    while (!(dist[end - 1] > ahead)) --end;
    // Ranked, the nearest zone past the rider's reach is the nearest candidate along the course.
    if (!(dist[end - 1] - rd < window)) return KeepOffEdges(R);
    // The flat rows give the distances SeekShelterOverZones works out (the zones' centres and the
    // rider's flattened position are at height 0).
    float best = 500.0f;
    int found = -1;
#if defined(__SSE2__)
    const __m128 vpx = _mm_set1_ps(px), vpz = _mm_set1_ps(pz);
    const __m128 lim = _mm_set1_ps(window), base = _mm_set1_ps(rd);
    const __m128 far = _mm_set1_ps(std::numeric_limits<float>::infinity());
    for (int b = end - 4;; b -= 4) {
        // Ranked, the distances ahead shrink from lane to lane: the lanes in the window are the
        // last ones, and a lane out of it ends the run.
        const __m128 inWindow = _mm_cmplt_ps(_mm_sub_ps(_mm_loadu_ps(dist + b), base), lim);
        const __m128 vx = _mm_sub_ps(_mm_loadu_ps(zx + b), vpx);
        const __m128 vz = _mm_sub_ps(_mm_loadu_ps(zz + b), vpz);
        const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vz, vz)));
        // The nearest lane in the window competes; the others count as infinitely far, and so does
        // a NaN (the minimum's second operand wins against one; the maximum with +0 keeps the rest).
        const __m128 dm = _mm_max_ps(_mm_min_ps(d, far), _mm_andnot_ps(inWindow, far));
        __m128 lowest = _mm_min_ps(dm, _mm_movehl_ps(dm, dm));
        lowest = _mm_min_ss(lowest, _mm_shuffle_ps(lowest, lowest, 1));
        const float nearest = _mm_cvtss_f32(lowest);
        if (nearest <= best) {
            // Of equal distances the first lane, the first in ranking order.
            // Some lane holds the minimum, so `at` has a bit set.
            const int at = _mm_movemask_ps(_mm_cmpeq_ps(dm, _mm_shuffle_ps(lowest, lowest, 0)));
            best = nearest;
            found = b + __builtin_ctz(static_cast<unsigned>(at));
        }
        if (_mm_movemask_ps(inWindow) != 15) break;
    }
#else
    for (int i = end - 1; dist[i] - rd < window; --i) {
        const float vx = zx[i] - px, vz = zz[i] - pz;
        const float d = std::sqrt(vx * vx + vz * vz);
        if (d <= best) {
            best = d;
            found = i;
        }
    }
#endif
    if (best >= 500.0f) return KeepOffEdges(R);  // a zone found is nearer
    // best is the found zone's distance, the very length SteerTowards would work out again.
    SteerTowards(R, zx[found] - px, zz[found] - pz, best);
}

void Cyclists::SeekShelterOverZones(Cyclist& R, float window) {
    // The zones as they stand (not ranked, some closed, or the rider moved since they were made).
    const Vec3 p(R.geo_pos.x, 0.0f, R.geo_pos.z);
    const float rd = R.geo_dist_from_start;
    const float ahead = rd + kShelterAheadM;
    float best = 500.0f;
    Vec3 target(0.0f);
    auto consider = [&](const WindProtectionZone& z, bool earlierWinsTies) {
        if (!z.reachable || z.dist_from_start - rd >= window) return;
        const Vec3 c(z.center.x, 0.0f, z.center.z);
        const float d = std::sqrt(glm::dot(c - p, c - p));
        if (d < best || (earlierWinsTies && d == best)) {
            best = d;
            target = z.center;
        }
    };
    const std::vector<WindProtectionZone>& zones = Zones();
    // The search ends at the first zone not more than 0.25 m ahead.
    size_t end = 0;
    while (end < zones.size() && zones[end].dist_from_start > ahead) ++end;
    if (zonesRanked_) {
        // Ranked: the zones within the window are the last ones before `end`. Scanned backwards
        // with ties going to the later one, the nearest zone wins, of equals the first in ranking
        // order.
        for (size_t i = end; i-- > 0 && zones[i].dist_from_start - rd < window;) consider(zones[i], true);
    } else {
        for (size_t i = 0; i < end; ++i) consider(zones[i], false);
    }
    if (best >= 500.0f) return KeepOffEdges(R);
    const Vec3 v = target - p;
    const float m = Sqrt(glm::dot(v, v));  // Vector3::Normalize's length
    const Vec3 dir = m > 1e-5f ? v / m : Vector3::zero;
    R.slider_turn = ClampedSignedAngle(R.geo_fwd, dir, kTurnUnitDeg) / kTurnUnitDeg;
}

void Cyclists::BreakOut(Cyclist& R, int Cid) {
    // The mean lateral offset of the rider and of those less than 1.5 m ahead of it.
    // The riders ahead have moved already: their distances are read as they stand. In a step the
    // plain pointers are in line with C.
    const float rd = R.geo_dist_from_start;
    float sum = 0.0f;
    int j = Cid;
    auto scan = [&](const auto& riders) {
        auto within = [&](int k) { return riders[k]->geo_dist_from_start - rd < kBreakOutScanM; };
        if (!within(0)) {
            // The leader out of reach ends the scan at the latest there: no bound to test.
            for (; within(j); --j) sum += riders[j]->geo_cDec;
        } else {
            for (; j >= 0 && within(j); --j) sum += riders[j]->geo_cDec;
        }
    };
    if (stepRoot_)
        scan(riders_.data());
    else
        scan(C);
    const float m = sum / static_cast<float>(Cid - j);
    const float c = R.geo_cDec;
    float turn = 0.0f;
    if (m < -1.0f) {  // group on the left
        if (c < 0.0f)
            turn = 1.0f;
        else if (c < 1.0f)
            turn = 0.5f;
    } else if (m < 0.0f) {
        if (c < -1.5f)
            turn = 0.0f;
        else if (c < -1.0f)
            turn = -0.5f;
        else if (c <= 1.0f)
            turn = 0.5f;
    } else if (m < 1.0f) {
        if (c < 0.0f)
            turn = 0.0f;
        else if (c < 1.0f)
            turn = -0.5f;
        else if (c <= 1.5f)
            turn = 0.5f;
    } else {  // group on the right
        if (c > 0.0f)
            turn = -1.0f;
        else if (c > -1.0f)
            turn = -0.5f;
    }
    R.slider_turn = turn;
}

void Cyclists::KeepOffEdges(Cyclist& R) {
    if (R.geo_cDec < -kEdgeM)
        R.slider_turn = 2.0f / 3.0f;
    else if (R.geo_cDec > kEdgeM)
        R.slider_turn = -2.0f / 3.0f;
    else
        R.slider_turn = 0.0f;
}
