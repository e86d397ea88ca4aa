// The race's plain records: the rider (Cyclist), its footprint for blocking (CyclistFloorArea), its
// wind shelter zone (WindProtectionZone), and the DebugCyclist inspection component.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/core/MathUtil.h"
#include "platform/core/Object.h"
#include "platform/core/Render.h"
#include "presentation/BikeModel.h"

// One rider. Positions are against the course: the segment starting at waypoint geo_current_WP,
// geo_dist_in_WP metres into it, geo_cDec metres along its rRight axis (negative: left of the middle).
struct Cyclist {
    eng::Ref<eng::GameObject> Model;
    eng::Ref<BikeModel> BM;
    eng::Ref<eng::Animator> anim;
    // Model's transform as the move last read it (null: no model), good while Model still names
    // modelKey and no object has been destroyed since modelEpoch.
    eng::Transform* modelTransform = nullptr;
    const eng::GameObject* modelKey = nullptr;
    std::uint64_t modelEpoch = ~std::uint64_t{0};
    bool type_cpu = false;
    bool type_player = false;
    int gID = 0;  // creation index: 0 the player, 1..69 the others; the championship participant index

    eng::Vec3 geo_pos{0.0f};
    eng::Vec3 geo_fwd{0.0f, 0.0f, 1.0f};
    int geo_action = 0;
    float geo_dist_from_start = 0.0f;  // m from the course's first waypoint
    int geo_current_WP = 0;
    float geo_dist_in_WP = 0.0f;           // m
    float geo_cDec = 0.0f;                 // m, lateral
    float geo_currrent_turn_angle = 0.0f;  // units of 22.5 degrees

    float stats_endurance = 40.0f;  // effort sustained without losing energy
    float stats_energy = 100.0f;
    float stats_energy_glb = 100.0f;
    float stats_vmax = 82.0f;           // km/h, scale of the rolling resistance
    float stats_bonus_montagne = 0.0f;  // 0..10
    float stats_bonus_sprint = 0.0f;    // 0..10
    float stats_recuperation = 0.0f;    // 0..10
    float stats_acceleration = 5.1f;

    float state_aspiration = 0.0f;  // shelter this step: 0 exposed .. 100 sheltered
    float state_energy_glb = 100.0f;
    float state_energy_mmt = 100.0f;  // 0..stats_energy
    float state_speed = 5.0f;         // km/h
    float state_endurance = 40.0f;
    bool state_collided = false;
    float collision_time_out = 0.0f;  // s

    float slider_speed = 5.0f;  // effort 0..10
    float slider_brake = 0.0f;
    float slider_turn = 0.0f;  // steering target, units of 22.5 degrees
    float fb_energy_glb = 0.0f;
    float fb_energy_mmt = 1.0f;  // state_energy_mmt / stats_energy

    // The pedalling speed the step last gave the animator, so that the same bits are not written
    // again (nothing but the step writes it once the race runs); none yet on a new rider.
    bool anim_speed_set = false;
    float anim_speed = 0.0f;
    // anim as the step last read it, good while anim still names animKey and no object has been
    // destroyed since animEpoch (as modelTransform is for Model).
    eng::Animator* animCached = nullptr;
    const eng::Animator* animKey = nullptr;
    std::uint64_t animEpoch = ~std::uint64_t{0};

    // A root model's pose from a move that left it unwritten because nothing draws (lanes x, y, z
    // and x, y, z, w): its position, and the heading and road frame whose product is its rotation.
    // Cyclists::SyncModels writes it as the move would have, into modelTransform.
    bool modelPoseDue = false;
    float modelPosition[4] = {};
    float modelHeading[4] = {};
    float modelFrame[4] = {};
};

// The speed a rider's pedalling plays at: by its effort, slow once spent.
inline float PedallingSpeed(const Cyclist& R) {
    return R.state_energy_mmt > 5.0f ? R.slider_speed / 10.0f + 0.5f : 0.3f;
}
// Gives the rider's animator that speed unless the last one given had the same bits.
inline void SetPedalling(Cyclist& R, float speed) {
    if (R.anim_speed_set && std::bit_cast<std::uint32_t>(R.anim_speed) == std::bit_cast<std::uint32_t>(speed))
        return;
    const std::uint64_t epoch = eng::Object::DestroyCount();
    if (R.animEpoch != epoch || R.animKey != R.anim.assigned()) [[unlikely]] {
        R.animCached = R.anim.get();
        R.animKey = R.anim.assigned();
        R.animEpoch = epoch;
    }
    if (eng::Animator* anim = R.animCached) {
        anim->speed = speed;
        R.anim_speed_set = true;
        R.anim_speed = speed;
    }
}

// A rider model's rotation from the move's heading and its segment's road frame (quaternion lanes
// x, y, z, w): their product, normalised, as the move gives it to the model.
eng::Quat RiderModelRotation(const float* heading, const float* frame);

// A list of at most N items in fixed storage, for the small lists rebuilt on the per-step paths.
template <class T, std::size_t N>
class FixedList {
public:
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    void clear() { n_ = 0; }
    void push_back(const T& v) { items_[n_++] = v; }
    // The first n items as they stand, for the caller to fill.
    T* resize(std::size_t n) {
        n_ = n;
        return items_.data();
    }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + n_; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + n_; }

private:
    std::array<T, N> items_{};
    std::size_t n_ = 0;
};

// A rider's footprint for one step: a 0.8 m x 0.45 m rectangle around its model, oriented with it,
// further limited to a disc of 0.4 m around the model.
struct CyclistFloorArea {
    struct dist_ang {
        float dist = 0.0f;  // from the tested point to the corner
        eng::Vec3 P{0.0f};
        dist_ang() = default;
        dist_ang(float d, eng::Vec3 tmpP) : dist(d), P(tmpP) {}
    };

    float dist_from_start = 0.0f;  // the owner's distance when the area was made
    eng::Ref<eng::Transform> T;    // the owner's model; its current position is used
    eng::Vec3 BB_A{0.0f};          // front right
    eng::Vec3 BB_B{0.0f};          // front left
    eng::Vec3 BB_C{0.0f};          // back right
    eng::Vec3 BB_D{0.0f};          // back left
    // The corners by distance to the last tested point, nearest first; empty after a negative answer.
    FixedList<dist_ang, 4> Ps;
    eng::Vec3 res{0.0f};

    void DefineBoundingBox(eng::Transform* Tc, float dFromStart);
    // The step's form: the owner's model position and rotation as the move has just set them, so no
    // transform is read back. The corners wait for the first test that comes within the disc.
    // It leaves the record as a new one filled by it would be (an old record is reused).
    void DefineFromPose(eng::Vec3 position, eng::Quat rotation, float dFromStart) {
        dist_from_start = dFromStart;
        if (!fromPose_) T = nullptr;  // a record made from a pose holds no transform already
        Ps.clear();
        fromPose_ = true;
        cornersDue_ = true;
        ownerPos_ = position;
        ownerRot_ = rotation;
    }
    bool isInBB(eng::Vec3 P) {
        // Most tested points are beyond the disc: that answer needs neither transform nor corners.
        if (fromPose_ && Length(P - ownerPos_) > kReachM) {
            Ps.clear();
            return false;
        }
        return InsideCorners(P, true);
    }
    // The rest of isInBB, for a point already known to be within the disc of a pose-made area.
    bool isInBBWithinDisc(eng::Vec3 P) { return InsideCorners(P, true); }
    // The same for a point that Beside has found not beside the owner already.
    bool isInBBWithinDiscNotBeside(eng::Vec3 P) { return InsideCorners(P, false); }
    // The same two compiled for the wider registers, for the wide move: the same bits.
    bool isInBBWithinDiscWide(eng::Vec3 P) { return InsideCornersWide(P, true); }
    bool isInBBWithinDiscNotBesideWide(eng::Vec3 P) { return InsideCornersWide(P, false); }
    // True only where the corner test would say no, for an area at position turned by rotation (a
    // unit quaternion, give or take 1e-4 in its squared length; any other gets false). BesideWide:
    // the same compiled for the wider registers.
    static bool Beside(eng::Vec3 position, eng::Quat rotation, eng::Vec3 P);
    static bool BesideWide(eng::Vec3 position, eng::Quat rotation, eng::Vec3 P);
    eng::Vec3 getClosestPosition() const { return res; }
    void DrawBBDebug() const;
    void DrawBBDebugGray() const;

private:
    static constexpr float kReachM = 0.4f;  // radius of the disc around the model that also bounds the area
    static float Length(eng::Vec3 v) { return std::sqrt(glm::dot(v, v)); }
    bool InsideCorners(eng::Vec3 P, bool askBeside);
    bool InsideCornersWide(eng::Vec3 P, bool askBeside);
    template <bool kWide>
    bool InsideCornersBody(eng::Vec3 P, bool askBeside);
    void MakeCorners();
    bool fromPose_ = false;
    bool cornersDue_ = false;
    eng::Vec3 ownerPos_{0.0f};
    eng::Quat ownerRot_{1.0f, 0.0f, 0.0f, 0.0f};
    // BB_A..BB_D by coordinate (x of the four, y, z), made with them.
    float cornerLanes_[12] = {};
};

// The floor areas of one step (Cyclists.Col_Area). The records stay allocated from step to step
// (clear only forgets them). An area made from the move's pose is kept as flat rows (the owner's
// distance, position, and the heading and frame of its rotation); its record is filled from them only
// when it is first read, which in a step is mostly never: the blocking scan answers from the rows
// unless a point comes within the disc. While every area of the step was made so, the list is flat().
class FloorAreaList {
public:
    FloorAreaList() = default;
    FloorAreaList(const FloorAreaList&) = delete;  // turns_ points into its own rows
    FloorAreaList& operator=(const FloorAreaList&) = delete;
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    void clear() {
        // Records beyond the count are never filled: a new area needs no flag of its own.
        if (n_ != 0) std::memset(made_.data(), 0, n_);
        n_ = 0;
        flat_ = true;
        last_ = std::numeric_limits<float>::infinity();
    }
    // At least eight: the blocking scan reads four rows' and flags' worth at a time.
    void reserve(std::size_t n) {
        if (n > cap_) Grow(n < 8 ? 8 : n);
    }
    CyclistFloorArea& operator[](std::size_t i) { return Made(i); }
    const CyclistFloorArea& operator[](std::size_t i) const { return const_cast<FloorAreaList*>(this)->Made(i); }
    CyclistFloorArea& back() { return Made(n_ - 1); }
    CyclistFloorArea* begin() { return MadeAll(); }
    CyclistFloorArea* end() { return MadeAll() + n_; }
    const CyclistFloorArea* begin() const { return const_cast<FloorAreaList*>(this)->MadeAll(); }
    const CyclistFloorArea* end() const { return begin() + n_; }

    // A new record as a default-made one; the list is no longer flat.
    CyclistFloorArea& emplace_back() {
        const std::size_t i = Next();
        made_[i] = 1;
        flat_ = false;
        last_ = std::numeric_limits<float>::quiet_NaN();
        return items_[i] = CyclistFloorArea{};
    }
    // A new area as DefineFromPose makes it, in the rows only; its rotation is RiderModelRotation of
    // heading and frame (four lanes each), worked out only if the record is filled.
    template <class Lanes>
    void AddFromPose(eng::Vec3 position, Lanes heading, Lanes frame, float dFromStart) {
        static_assert(sizeof(Lanes) == 4 * sizeof(float));
        const std::size_t i = Next();
        float* rows = rows_.data();
        float* turn = turns_ + 8 * i;
        rows[i] = dFromStart;
        last_ = dFromStart;
        rows[cap_ + i] = position.x;
        rows[2 * cap_ + i] = position.y;
        rows[3 * cap_ + i] = position.z;
        std::memcpy(turn, &heading, sizeof heading);
        std::memcpy(turn + 4, &frame, sizeof frame);
    }
    // The owner's distance of the last area when it came from a pose, +infinity when there is none,
    // NaN (beyond which nothing is) when the last record was made otherwise: a distance d is beyond
    // the last area when lastDist() > d, which mostly ends the blocking scan before it begins.
    float lastDist() const { return last_; }
    // The owner's distance of area i, without filling its record.
    float distAt(std::size_t i) const { return flat_ || !made_[i] ? dist()[i] : items_[i].dist_from_start; }
    // Area i's heading and frame (four lanes each), valid only while flat().
    const float* turn(std::size_t i) const { return turns_ + 8 * i; }
    // Record i's corner list emptied, for a record already filled (made()[i]).
    void ForgetCorners(std::size_t i) { items_[i].Ps.clear(); }
    // Record i, filled from its rows if it was not yet.
    CyclistFloorArea& Made(std::size_t i) {
        if (!made_[i]) [[unlikely]]
            Make(i);
        return items_[i];
    }

    // The rows, valid only while flat(); made(): whether each record was filled.
    bool flat() const { return flat_; }
    const float* dist() const { return rows_.data(); }
    const float* x() const { return rows_.data() + cap_; }
    const float* y() const { return rows_.data() + 2 * cap_; }
    const float* z() const { return rows_.data() + 3 * cap_; }
    const unsigned char* made() const { return made_.data(); }

private:
    std::size_t Next() {
        if (n_ == cap_) [[unlikely]]
            Grow(n_ < 8 ? 8 : 2 * n_);
        return n_++;
    }
    [[gnu::noinline]] void Make(std::size_t i) {
        const float* turn = turns_ + 8 * i;
        items_[i].DefineFromPose(eng::Vec3(x()[i], y()[i], z()[i]), RiderModelRotation(turn, turn + 4), dist()[i]);
        made_[i] = 1;
    }
    CyclistFloorArea* MadeAll() {
        for (std::size_t i = 0; i < n_; ++i) Made(i);
        return items_.data();
    }
    [[gnu::noinline, gnu::cold]] void Grow(std::size_t n) {
        // The rows in one block: distances, x, y, z, then each area's heading and frame, eight floats.
        std::vector<float> rows(12 * n);
        for (std::size_t r = 0; r < 4; ++r)
            std::copy_n(rows_.data() + r * cap_, n_, rows.data() + r * n);
        std::copy_n(rows_.data() + 4 * cap_, 8 * n_, rows.data() + 4 * n);
        rows_.swap(rows);
        turns_ = rows_.data() + 4 * n;
        items_.resize(n);
        made_.resize(n);
        cap_ = n;
    }
    std::vector<CyclistFloorArea> items_;
    std::vector<float> rows_;
    float* turns_ = nullptr;  // in rows_: each area's heading and frame
    std::vector<unsigned char> made_;
    std::size_t cap_ = 0;
    std::size_t n_ = 0;
    bool flat_ = true;
    float last_ = std::numeric_limits<float>::infinity();
};

// The shelter a rider casts: a disc of radius R one metre downwind of it, at height 0.
struct WindProtectionZone {
    float dist_from_start = 0.0f;  // the owner's distance at the start of the step
    eng::Vec3 center{0.0f};
    float R = 1.0f;         // m
    int cID = 0;            // the owner's index in Cyclists.C
    bool reachable = true;  // computer riders may steer towards it
};

// Inspection fields for a rider; nothing in the game reads or writes them.
class DebugCyclist : public eng::Component {
public:
    DebugCyclist() { receivesCallbacks_ = false; }
    float Dist_From_Start = 0.0f;
    float Health = 0.0f;
    float Speed = 0.0f;
    float effort = 0.0f;
};
