// Movement along the road: steering, blocking against the riders already moved (sidestep or slow
// down), the advance over as many segments as the step covers, the road edges, and the floor area.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "flow/GameRoot.h"
#include "platform/core/MathUtil.h"
#include "platform/core/Trig.h"
#include "platform/ui/UI.h"
#include "race/Cyclists.h"
#include "race/Lanes.h"
#include "race/TurnSines.h"
#include "road/roadWP.h"

using eng::Vec3;
namespace Vector3 = eng::Vector3;

namespace {
constexpr float kTurnUnitDeg = 22.5f;
constexpr float kSidestepDeg = 11.25f;
constexpr float kSidestepMaxDeg = 22.5f;  // no further sidestep beyond this heading
constexpr float kSidestepEdgeM = 1.8f;    // no sidestep towards an edge beyond this offset
constexpr float kBlockReachM = 0.4f;      // beyond the rider's own new distance
constexpr float kBlockedDistanceFactor = 0.5f;
constexpr float kCollisionSpeedLossKmh = 1.0f;
constexpr float kCollisionTimeOutS = 0.1f;
constexpr float kRoadEdgeM = 1.9f;
constexpr float kModelHeightM = 0.07f;
constexpr float kFloorDiscM = 0.4f;  // CyclistFloorArea's disc around its owner

// Four floats worked lane by lane (the compiler's vector extension: SSE here, what the target has
// elsewhere). The quaternion products below take, in each lane, glm's scalar operations on the same
// values in the same order (a subtraction is the addition of the negated product), so they give
// glm's results bit for bit. Quaternion lanes in glm's memory order: x, y, z, w.
typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

F4 FromQuat(const eng::Quat& q) {
    F4 v;
    std::memcpy(&v, &q, sizeof v);
    return v;
}
eng::Quat ToQuat(F4 v) {
    eng::Quat q;
    std::memcpy(&q, &v, sizeof q);
    return q;
}
F4 FromVec3(Vec3 v) {
    return F4{v.x, v.y, v.z, 0.0f};
}
// A vector field of a record that has at least one more float after it, loaded in one go; the fourth
// lane holds whatever follows and is never used.
template <class Record, std::size_t Offset>
F4 FieldLanes(const Record& r) {
    static_assert(Offset + sizeof(F4) <= sizeof(Record));
    F4 v;
    std::memcpy(&v, reinterpret_cast<const char*>(&r) + Offset, sizeof v);
    return v;
}
F4 Forward(const WPc& w) {
    return FieldLanes<WPc, offsetof(WPc, rfwd)>(w);
}
F4 Point(const WPc& w) {
    return FieldLanes<WPc, offsetof(WPc, wp)>(w);
}
F4 Right(const WPc& w) {
    return FieldLanes<WPc, offsetof(WPc, rRight)>(w);
}
F4 Up(const WPc& w) {
    return FieldLanes<WPc, offsetof(WPc, rUp)>(w);
}
Vec3 ToVec3(F4 v) {
    return Vec3(v[0], v[1], v[2]);
}
F4 Splat(float f) {
    return F4{f, f, f, f};
}
template <int X, int Y, int Z, int W>
F4 Lanes(F4 v) {
#if defined(__SSE2__)
    // The integer shuffle leaves its source as it is, so no copy goes before it.
    return F4(_mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(__m128(v)), _MM_SHUFFLE(W, Z, Y, X))));
#elif defined(__clang__)
    return __builtin_shufflevector(v, v, X, Y, Z, W);
#else
    return __builtin_shuffle(v, I4{X, Y, Z, W});
#endif
}

// p * q
F4 QuatMul(F4 p, F4 q) {
    const F4 negW{1.0f, 1.0f, 1.0f, -1.0f};
    F4 r = Lanes<3, 3, 3, 3>(p) * q;
    r = r + Lanes<0, 1, 2, 0>(p) * Lanes<3, 3, 3, 0>(q) * negW;
    r = r + Lanes<1, 2, 0, 1>(p) * Lanes<2, 0, 1, 1>(q) * negW;
    return r - Lanes<2, 0, 1, 2>(p) * Lanes<1, 2, 0, 2>(q);
}

// glm::cross on the first three lanes.
F4 Cross(F4 a, F4 b) {
    return Lanes<1, 2, 0, 3>(a) * Lanes<2, 0, 1, 3>(b) - Lanes<1, 2, 0, 3>(b) * Lanes<2, 0, 1, 3>(a);
}

// q * v
F4 Rotate(F4 q, F4 v) {
    const F4 uv = Cross(q, v);
    const F4 uuv = Cross(q, uv);
    return v + (uv * Lanes<3, 3, 3, 3>(q) + uuv) * Splat(2.0f);
}

// glm::normalize: the length from (w w + x x) + (y y + z z).
F4 Normalize(F4 q) {
    const F4 sq = q * q;
    const F4 pairs = sq + Lanes<3, 2, 1, 0>(sq);  // x x + w w, y y + z z
    const float len = std::sqrt(pairs[0] + pairs[1]);
    if (len <= 0.0f) return F4{0.0f, 0.0f, 0.0f, 1.0f};
    return q * Splat(1.0f / len);
}

// A turn about the road's up axis (a unit vector, or zero at the course's last waypoint), as
// glm::angleAxis makes it: from the sine and cosine of half the angle.
struct HalfTurn {
    float s, c;
};
HalfTurn HalfTurnOf(float degrees) {
    const float a = degrees * eng::Mathf::Deg2Rad;
    const float half = a * 0.5f;
    HalfTurn t;
    eng::SinCos(half, t.s, t.c);
    return t;
}
F4 Turn(const WPc& w, HalfTurn t) {
    F4 q = Up(w) * Splat(t.s);
    q[3] = t.c;
    return q;
}
F4 Turn(const WPc& w, float degrees) {
    return Turn(w, HalfTurnOf(degrees));
}
F4 Turned(const WPc& w, float degrees) {
    return Rotate(Turn(w, degrees), Forward(w));
}

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
// f != 0.0f (true for a NaN too), told by the bits: no unordered case to branch on.
bool NonZero(float f) {
    return (Bits(f) << 1) != 0;
}

// An offset past either edge is put back on it and the steering straightened; true when it was.
bool KeepOnRoad(float& dec, float& turn) {
    if (dec <= -kRoadEdgeM) {
        dec = -kRoadEdgeM;
    } else if (dec >= kRoadEdgeM) {
        dec = kRoadEdgeM;
    } else {
        return false;
    }
    turn = 0.0f;
    return true;
}

// Whether P is beyond the disc of the flat list's area k, as isInBB tells it.
bool OffTheDisc(const FloorAreaList& areas, size_t k, Vec3 P) {
    const float dx = P.x - areas.x()[k], dy = P.y - areas.y()[k], dz = P.z - areas.z()[k];
    return std::sqrt(dx * dx + dy * dy + dz * dz) > kFloorDiscM;
}

// Whether P is beside the flat list's area k, told from its rows before its record is filled (an
// answer that leaves it unfilled, as the record's own test would leave its corner list empty). The
// rotation's product is left unnormalised, which Beside allows.
template <bool kWide>
bool RowBeside(const FloorAreaList& areas, size_t k, Vec3 P) {
    F4 heading, frame;
    std::memcpy(&heading, areas.turn(k), sizeof heading);
    std::memcpy(&frame, areas.turn(k) + 4, sizeof frame);
    const Vec3 position(areas.x()[k], areas.y()[k], areas.z()[k]);
#if defined(GRUPPETTO_WIDE_LANES)
    if constexpr (kWide) return CyclistFloorArea::BesideWide(position, ToQuat(QuatMul(heading, frame)), P);
#endif
    return CyclistFloorArea::Beside(position, ToQuat(QuatMul(heading, frame)), P);
}

// The blocked rider's way out: a sidestep to the left, else to the right, else a collision. Returns
// the heading of the move.
template <class Blocked>
[[gnu::always_inline]] inline float SidestepBody(Cyclist& R, const WPc& w, float a0, float dist_fwd,
                                                 Blocked blocked) {
    // The trial points start from the position before the move, which blocking tests leave as it is.
    const F4 from = FromVec3(R.geo_pos);
    auto trial = [&](float a) { return ToVec3(from + Turned(w, a) * Splat(dist_fwd)); };
    if (a0 >= -kSidestepMaxDeg && R.geo_cDec >= -kSidestepEdgeM && !blocked(trial(a0 - kSidestepDeg))) {
        const float h = a0 - kSidestepDeg;
        R.slider_turn = h / kTurnUnitDeg;
        R.geo_currrent_turn_angle = R.slider_turn;
        return h;
    }
    if (a0 <= kSidestepMaxDeg && R.geo_cDec <= kSidestepEdgeM && !blocked(trial(a0 + kSidestepDeg))) {
        const float h = a0 + kSidestepDeg;
        R.slider_turn = h / kTurnUnitDeg;
        R.geo_currrent_turn_angle = R.slider_turn;
        return h;
    }
    R.state_collided = true;
    return a0;
}
template <class Blocked>
[[gnu::noinline]] float Sidestep(Cyclist& R, const WPc& w, float a0, float dist_fwd, Blocked blocked) {
    return SidestepBody(R, w, a0, dist_fwd, blocked);
}
#if defined(GRUPPETTO_WIDE_LANES)
template <class Blocked>
[[gnu::noinline, gnu::target("avx,prefer-vector-width=128")]] float SidestepWide(Cyclist& R, const WPc& w,
                                                                                 float a0, float dist_fwd,
                                                                                 Blocked blocked) {
    return SidestepBody(R, w, a0, dist_fwd, blocked);
}
#endif

// Sub-steps: each one ends the move or reaches the next waypoint. A course without length would
// never consume the distance, so a run of crossings that covers nothing ends the move.
[[gnu::noinline]] void SubSteps(Cyclist& R, const std::vector<WPc>& W, const std::vector<WPFrame>& frames,
                                float dist_fwd, float h, float cosA, float sinA, int idleCrossings) {
    const int count = static_cast<int>(W.size());
    while (dist_fwd > 0.0f) {
        const WPc& w = W[R.geo_current_WP];
        // A rider on the inside of a bend has less road to the next waypoint.
        float e = 0.0f;
        if (R.geo_current_WP + 1 < count && R.geo_cDec != 0.0f)
            e = -frames[R.geo_current_WP].bendTan * R.geo_cDec;
        const float r = w.lgth - R.geo_dist_in_WP + e;
        float f = dist_fwd * cosA;
        float u, left;
        bool crossed;
        if (f > r) {
            u = h == 0.0f ? r : r / cosA;
            left = dist_fwd - u;
            f = r;
            crossed = true;
        } else {
            u = dist_fwd;
            left = 0.0f;
            crossed = false;
        }
        float l = h == 0.0f ? 0.0f : u * sinA;
        if (h < 0.0f) l = -l;
        R.geo_cDec += l;
        // Reaching an edge straightens the rest of the move.
        if (KeepOnRoad(R.geo_cDec, R.slider_turn)) {
            h = 0.0f;
            cosA = 1.0f;
            sinA = 0.0f;
        }
        R.geo_dist_in_WP += f;
        R.geo_dist_from_start += f;
        if (crossed) {
            if (R.geo_current_WP + 1 < count) {
                R.geo_current_WP += 1;
                R.geo_dist_in_WP = 0.0f;
                R.geo_dist_from_start = W[R.geo_current_WP].distFromStart;
            } else {
                R.geo_current_WP = 0;
                R.geo_dist_in_WP = 0.0f;
                R.geo_dist_from_start = 0.0f;
            }
            idleCrossings = u > 0.0f ? 0 : idleCrossings + 1;
            if (idleCrossings > count) break;
        }
        dist_fwd = left;
    }
}
}  // namespace

#if defined(__SSE2__)
namespace {
// Four areas of a flat list at once, those from b below k (b is k - 4, or 0 when fewer are left: the
// rows hold at least eight floats, and the lanes from k up are masked off): the stop and the disc
// around each owner tested as isInBB tests them, in the same precision. Bits by lane, area b + lane.
struct FourAreas {
    int stops;  // beyond reach
    int near;   // within the disc, among those the scan examines: from the top down to the first stop
    int made;   // a filled record, among those examined
};
[[gnu::always_inline]] inline FourAreas LookAtFour(const FloorAreaList& areas, size_t b, size_t k, Vec3 P,
                                                    float reach) {
    const int lanes = (1 << (k - b)) - 1;
    const __m128 dx = _mm_sub_ps(_mm_set1_ps(P.x), _mm_loadu_ps(areas.x() + b));
    const __m128 dy = _mm_sub_ps(_mm_set1_ps(P.y), _mm_loadu_ps(areas.y() + b));
    const __m128 dz = _mm_sub_ps(_mm_set1_ps(P.z), _mm_loadu_ps(areas.z() + b));
    const __m128 len =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
    FourAreas f;
    f.stops = _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(areas.dist() + b), _mm_set1_ps(reach))) & lanes;
    const int examined =
        f.stops ? lanes & ~((2 << (31 - __builtin_clz(static_cast<unsigned>(f.stops)))) - 1) : lanes;
    f.near = _mm_movemask_ps(_mm_cmpngt_ps(len, _mm_set1_ps(kFloorDiscM))) & examined;
    uint32_t m;
    std::memcpy(&m, areas.made() + b, sizeof m);
    // One bit per filled record: only those have corners to forget.
    f.made = m ? _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_cvtsi32_si128(static_cast<int>(m)), _mm_setzero_si128())) &
                     examined
               : 0;
    return f;
}
}  // namespace

template <bool kWide>
[[gnu::always_inline]] inline bool Cyclists::ScanFlatAreasBody(Vec3 P, float reach, size_t k, int near, int made,
                                                               int stops) {
    for (;;) {
        const size_t b = k >= 4 ? k - 4 : 0;
        for (int todo = near | made; todo != 0;) {
            const int j = 31 - __builtin_clz(static_cast<unsigned>(todo));
            todo &= ~(1 << j);
            if (!(near >> j & 1)) {
                Col_Area.ForgetCorners(b + j);
            } else if (Col_Area.made()[b + j]) {
                CyclistFloorArea& area = Col_Area.Made(b + j);
#if defined(GRUPPETTO_WIDE_LANES)
                if constexpr (kWide) {
                    if (area.isInBBWithinDiscWide(P)) return true;
                } else
#endif
                if (area.isInBBWithinDisc(P)) {
                    return true;
                }
            } else if (!RowBeside<kWide>(Col_Area, b + j, P)) {
                CyclistFloorArea& area = Col_Area.Made(b + j);
#if defined(GRUPPETTO_WIDE_LANES)
                if constexpr (kWide) {
                    if (area.isInBBWithinDiscNotBesideWide(P)) return true;
                } else
#endif
                if (area.isInBBWithinDiscNotBeside(P)) {
                    return true;
                }
            }
        }
        if (stops || b == 0) return false;
        k = b;
        const FourAreas next = LookAtFour(Col_Area, k >= 4 ? k - 4 : 0, k, P, reach);
        near = next.near;
        made = next.made;
        stops = next.stops;
    }
}

bool Cyclists::ScanFlatAreas(Vec3 P, float reach, size_t k, int near, int made, int stops) {
    return ScanFlatAreasBody<false>(P, reach, k, near, made, stops);
}
#endif

bool Cyclists::ScanAreas(Vec3 P, float reach) {
    for (size_t k = Col_Area.size(); k-- > 0;) {
        if (Col_Area[k].dist_from_start > reach) return false;
        if (Col_Area[k].isInBB(P)) return true;
    }
    return false;
}

// Kept out of the move, whose registers it would crowd.
template <bool kWide>
[[gnu::always_inline]] inline bool Cyclists::PointBlockedBody(const Cyclist& R, Vec3 P, float dist_fwd) {
    // Areas were added in ranking order: from the end, the nearest riders ahead come first.
    const float reach = R.geo_dist_from_start + dist_fwd + kBlockReachM;
#if defined(__SSE2__)
    // The areas the move made from its own pose are also kept as flat rows. Mostly the scan stops
    // among the four nearest ahead with none of them near the point: that is told here, calling
    // nothing, and the rest of the scan is done only if it is not so.
    if (Col_Area.flat()) {
        const size_t k = Col_Area.size();
        if (k == 0) return false;
        const size_t b = k >= 4 ? k - 4 : 0;
        const FourAreas top = LookAtFour(Col_Area, b, k, P, reach);
        if (top.stops && !top.near) [[likely]] {
            // The records already filled among them forget their corners, as isInBB's would.
            for (int todo = top.made; todo != 0; todo &= todo - 1)
                Col_Area.ForgetCorners(b + __builtin_ctz(static_cast<unsigned>(todo)));
            return false;
        }
#if defined(GRUPPETTO_WIDE_LANES)
        if constexpr (kWide) return ScanFlatAreasWide(P, reach, k, top.near, top.made, top.stops);
#endif
        return ScanFlatAreas(P, reach, k, top.near, top.made, top.stops);
    }
#endif
    return ScanAreas(P, reach);
}

bool Cyclists::PointBlocked(const Cyclist& R, Vec3 P, float dist_fwd) {
    return PointBlockedBody<false>(R, P, dist_fwd);
}

#if defined(GRUPPETTO_WIDE_LANES)
#pragma GCC push_options
#pragma GCC target("avx,prefer-vector-width=128")
bool Cyclists::PointBlockedWide(const Cyclist& R, Vec3 P, float dist_fwd) {
    return PointBlockedBody<true>(R, P, dist_fwd);
}
bool Cyclists::ScanFlatAreasWide(Vec3 P, float reach, size_t k, int near, int made, int stops) {
    return ScanFlatAreasBody<true>(P, reach, k, near, made, stops);
}
#pragma GCC pop_options
#endif

void Cyclists::moveCyclistFwd(int cID, float dist_fwd, float time_elapsed) {
    roadWP* road = stepRoad_ ? stepRoad_ : Road();
    if (!road || road->Rwps.empty()) return;
    // Outside a step the pose is written at once, after any owed, so that none overwrites it later.
    if (!deferPoses_ && posesOwed_) SyncModels();
    MoveRider(*C[cID], road->Rwps, stepFrames_ ? *stepFrames_ : road->Frames(), dist_fwd, time_elapsed);
}

#if defined(GRUPPETTO_WIDE_LANES)
namespace {
// lanes::WideOn()'s flag, read without a call (it is made on the first use, at start-up here).
const bool* const kWideMoves = &lanes::WideOn();
}  // namespace
#endif

void Cyclists::MoveRider(Cyclist& R, const std::vector<WPc>& W, const std::vector<WPFrame>& frames,
                         float dist_fwd, float time_elapsed) {
#if defined(GRUPPETTO_WIDE_LANES)
    if (*kWideMoves) [[likely]]
        return MoveRiderWide(R, W, frames, dist_fwd, time_elapsed);
#endif
    MoveBody<false>(R, W, frames, dist_fwd, time_elapsed);
}

#if defined(GRUPPETTO_WIDE_LANES)
#pragma GCC push_options
// Vectors of 128 bits only where the compiler chooses: one of 256 would have the function align its
// stack and clear the upper halves on the way out, at every call (the sines' four lanes, which need
// them, pay that once). Flattened, so that the sines' lanes come inline: only a function compiled
// for the wide registers may take them so.
#pragma GCC target("avx,prefer-vector-width=128")
[[gnu::flatten]] void Cyclists::MoveRiderWide(Cyclist& R, const std::vector<WPc>& W,
                                              const std::vector<WPFrame>& frames, float dist_fwd,
                                              float time_elapsed) {
    MoveBody<true>(R, W, frames, dist_fwd, time_elapsed);
}
#pragma GCC pop_options
#endif

template <bool kWide>
[[gnu::always_inline]] inline void Cyclists::MoveBody(Cyclist& R, const std::vector<WPc>& W,
                                                      const std::vector<WPFrame>& frames, float dist_fwd,
                                                      float time_elapsed) {
    if (R.geo_currrent_turn_angle != R.slider_turn)
        R.geo_currrent_turn_angle +=
            (R.slider_turn - R.geo_currrent_turn_angle) * eng::Mathf::Clamp01(time_elapsed);
    const float a0 = R.geo_currrent_turn_angle * kTurnUnitDeg;
    // The sines the move mostly needs, first, while little else is live: half the heading for its
    // turn, and the heading's size for the sub-steps. Riding straight takes no shortcut: the sine's
    // own first test gives sin(+-0) = +-0, cos(0) = 1.
    const float A0 = std::fabs(a0) * eng::Mathf::Deg2Rad;
    const float half0 = a0 * eng::Mathf::Deg2Rad * 0.5f;
    race::TurnSines sines0;
#if defined(GRUPPETTO_WIDE_LANES)
    if constexpr (kWide)
        sines0 = race::TurnSinesWide(A0, half0);
    else
#endif
        sines0 = race::TurnSinesOf(A0, half0);
    const HalfTurn turn0{sines0.sinHalf, sines0.cosHalf};
    const float cos0 = sines0.cosA, sin0 = sines0.sinA;

    // Blocking: the trial points use the position before the move and the whole distance.
    float h = a0;
    const int startWP = R.geo_current_WP;
    const F4 straight = Turn(W[startWP], turn0);
    const F4 straightFwd = Rotate(straight, Forward(W[startWP]));
    {
        // Mostly the last area, the nearest rider ahead, is already beyond reach and ends the scan
        // before it has begun; else mostly the trial point is off its disc and the area before it is
        // beyond reach, which the rows tell as the scan would.
        const size_t areas = Col_Area.size();
        const float reach = R.geo_dist_from_start + dist_fwd + kBlockReachM;
        if (!(Col_Area.lastDist() > reach) && areas != 0 && !(Col_Area.distAt(areas - 1) > reach)) {
            const F4 from = FromVec3(R.geo_pos);
            const Vec3 P = ToVec3(from + straightFwd * Splat(dist_fwd));
            if (Col_Area.flat() && (areas == 1 || Col_Area.dist()[areas - 2] > reach) &&
                OffTheDisc(Col_Area, areas - 1, P)) {
                if (Col_Area.made()[areas - 1]) Col_Area.Made(areas - 1).Ps.clear();
            } else {
#if defined(GRUPPETTO_WIDE_LANES)
                if constexpr (kWide) {
                    if (PointBlockedWide(R, P, dist_fwd))
                        h = SidestepWide(R, W[startWP], a0, dist_fwd,
                                         [&](Vec3 P) { return PointBlockedWide(R, P, dist_fwd); });
                } else
#endif
                if (PointBlocked(R, P, dist_fwd)) {
                    h = Sidestep(R, W[startWP], a0, dist_fwd, [&](Vec3 P) { return PointBlocked(R, P, dist_fwd); });
                }
            }
        }
    }

    if (R.state_collided) {
        dist_fwd *= kBlockedDistanceFactor;
        if (R.collision_time_out <= 0.0f) {
            R.state_speed -= kCollisionSpeedLossKmh;
            R.collision_time_out = kCollisionTimeOutS;
        }
    } else {
        R.slider_brake = 0.0f;
    }

    // The heading's cosine and sine hold for the whole move: only reaching an edge changes the
    // heading, to straight on, where cos(0) is exactly 1 and the sine is not used.
    float cosA = cos0, sinA = sin0;
    const bool sidestepped = Bits(h) != Bits(a0);
    if (sidestepped) [[unlikely]] {
        if (const float A = std::fabs(h) * eng::Mathf::Deg2Rad; A != A0 && dist_fwd > 0.0f) {
            cosA = 1.0f;
            sinA = 0.0f;
            if (A != 0.0f) {
                eng::SinCos(A, sinA, cosA);
            }
        }
    }

    // Mostly the move ends on its segment: the one sub-step, worked out here.
    int wp = startWP;
    float din = R.geo_dist_in_WP, dec = R.geo_cDec;
    if (dist_fwd > 0.0f) {
        const WPc& w = W[wp];
        // A rider on the inside of a bend has less road to the next waypoint.
        float e = 0.0f;
        if (&w != &W.back() && NonZero(dec)) e = -frames[wp].bendTan * dec;
        const float r = w.lgth - din + e;
        const float f = dist_fwd * cosA;
        // Straight on, the sine is +0 and so is the product (the distance is positive).
        float l = dist_fwd * sinA;
        if (h < 0.0f) l = -l;
        if (f > r) [[unlikely]] {
            // Mostly the move crosses one waypoint and ends on the next segment: those two sub-steps
            // here, as SubSteps works them out; a second crossing is left to it.
            const float u = h == 0.0f ? r : r / cosA;
            const float left = dist_fwd - u;
            float lu = h == 0.0f ? 0.0f : u * sinA;
            if (h < 0.0f) lu = -lu;
            dec += lu;
            if (KeepOnRoad(dec, R.slider_turn)) {
                h = 0.0f;
                cosA = 1.0f;
                sinA = 0.0f;
            }
            float from;
            if (&w != &W.back()) {
                wp += 1;
                from = W[wp].distFromStart;
            } else {
                wp = 0;
                from = 0.0f;
            }
            din = 0.0f;
            if (left > 0.0f) {
                const WPc& next = W[wp];
                float en = 0.0f;
                if (&next != &W.back() && NonZero(dec)) en = -frames[wp].bendTan * dec;
                const float rn = next.lgth - din + en;
                const float fn = left * cosA;
                if (fn > rn) {
                    R.geo_current_WP = wp;
                    R.geo_dist_in_WP = din;
                    R.geo_dist_from_start = from;
                    R.geo_cDec = dec;
                    SubSteps(R, W, frames, left, h, cosA, sinA, u > 0.0f ? 0 : 1);
                    wp = R.geo_current_WP;
                    din = R.geo_dist_in_WP;
                    dec = R.geo_cDec;
                } else {
                    float ln = h == 0.0f ? 0.0f : left * sinA;
                    if (h < 0.0f) ln = -ln;
                    dec += ln;
                    KeepOnRoad(dec, R.slider_turn);
                    din += fn;
                    R.geo_current_WP = wp;
                    R.geo_dist_in_WP = din;
                    R.geo_dist_from_start = from + fn;
                    R.geo_cDec = dec;
                }
            } else {
                R.geo_current_WP = wp;
                R.geo_dist_in_WP = din;
                R.geo_dist_from_start = from;
                R.geo_cDec = dec;
            }
        } else {
            dec += l;
            // Reaching an edge straightens the rest of the move, of which there is none.
            KeepOnRoad(dec, R.slider_turn);
            din += f;
            R.geo_cDec = dec;
            R.geo_dist_in_WP = din;
            R.geo_dist_from_start += f;
        }
    }

    const WPc& w = W[wp];
    const F4 pos = Point(w) + Forward(w) * Splat(din) + Right(w) * Splat(dec);
    R.geo_pos = ToVec3(pos);
    // Mostly the rider is still on its segment with the heading it started with (an equal heading:
    // the start's turn stands even where the two differ in the sign of a zero).
    const float headingDeg = sidestepped ? R.geo_currrent_turn_angle * kTurnUnitDeg : a0;
    // Without a sidestep the heading is a0 itself: even a NaN would give the start's turn below.
    const bool unturned = wp == startWP && (!sidestepped || headingDeg == a0);
    // Past a waypoint the heading is mostly still the start's (same bits), and so is its half turn.
    const F4 heading = unturned ? straight
                                : Turn(w, Bits(headingDeg) == Bits(a0) ? turn0 : HalfTurnOf(headingDeg));
    R.geo_fwd = ToVec3(unturned ? straightFwd : Rotate(heading, Forward(w)));

    // The model's transform is kept from the last move until any object is destroyed.
    const std::uint64_t epoch = eng::Object::DestroyCount();
    if (R.modelEpoch != epoch || R.modelKey != R.Model.assigned()) [[unlikely]] {
        eng::GameObject* model = R.Model.get();
        R.modelTransform = model ? model->transform() : nullptr;
        R.modelKey = R.Model.assigned();
        R.modelEpoch = epoch;
    }
    if (eng::Transform* t = R.modelTransform) {
        const F4 position = pos + FromVec3(Vector3::up * kModelHeightM);
        // Facing geo_fwd with the road's up: the road frame turned by the heading.
        const F4 frame = FromQuat(frames[wp].frame);
        if (!t->parent()) {
            // A root model's world pose is its local one (SetPosition and SetRotation would store
            // exactly these), so the footprint takes them as they are; its rotation is worked out
            // only if a blocking test comes near.
            Col_Area.AddFromPose(ToVec3(position), heading, frame, R.geo_dist_from_start);
            if (deferPoses_) {
                // Nothing draws: the pose waits for whoever reads it (SyncModels).
                std::memcpy(R.modelPosition, &position, sizeof position);
                std::memcpy(R.modelHeading, &heading, sizeof heading);
                std::memcpy(R.modelFrame, &frame, sizeof frame);
                R.modelPoseDue = true;
            } else {
                t->localPosition = ToVec3(position);
                t->localRotation = ToQuat(Normalize(QuatMul(heading, frame)));
            }
        } else {
            R.modelPoseDue = false;
            t->SetPosition(ToVec3(position));
            t->SetRotation(ToQuat(QuatMul(heading, frame)));
            Col_Area.emplace_back().DefineBoundingBox(t, R.geo_dist_from_start);
        }
    }
}

eng::Quat RiderModelRotation(const float* heading, const float* frame) {
    F4 h, f;
    std::memcpy(&h, heading, sizeof h);
    std::memcpy(&f, frame, sizeof f);
    return ToQuat(Normalize(QuatMul(h, f)));
}

void Cyclists::WriteModelPose(Cyclist& R) {
    R.modelPoseDue = false;
    // The transform the move wrote to, if it still stands: nothing destroyed since, or the same
    // model found again. A model swapped for another while one was destroyed is not told from a
    // destroyed one, and gets nothing.
    eng::Transform* t = nullptr;
    if (R.modelEpoch == eng::Object::DestroyCount()) {
        t = R.modelTransform;
    } else if (R.modelKey == R.Model.assigned()) {
        eng::GameObject* model = R.Model.get();
        R.modelTransform = t = model ? model->transform() : nullptr;
        R.modelEpoch = eng::Object::DestroyCount();
    }
    if (!t) return;
    Vec3 position;
    std::memcpy(&position, R.modelPosition, sizeof position);
    const eng::Quat rotation = RiderModelRotation(R.modelHeading, R.modelFrame);
    if (!t->parent()) {
        t->localPosition = position;
        t->localRotation = rotation;
    } else {
        // Parented since the move: where the move put it, as keeping the world pose would leave it.
        t->SetPosition(position);
        t->SetRotation(rotation);
    }
}

// Decisions and moves in ranking order, each move blocked by the riders already moved; returns where
// the player is (-1 without one). One loop for each case, so that a rider's turn tests neither. The
// moves come inline: no call, and no saving of registers, per rider.
template <bool kStarted, bool kDrawn, bool kWide>
[[gnu::always_inline]] inline int Cyclists::MoveAll(Cyclist* const* riders, int n, const std::vector<WPc>& W,
                                                    const std::vector<WPFrame>& frames, float* moved, float dt) {
    int playerAt = -1;
    for (int Cid = 0; Cid < n; ++Cid) {
        Cyclist& R = *riders[Cid];

        // The new effort counts from the next step; the new steering already guides this move.
        if (R.collision_time_out <= 0.0f) {
            if constexpr (kStarted) {
                if (R.type_cpu) {
                    UpdateCyclistAction(Cid);
                } else if (R.type_player && playerAutopilot) [[unlikely]] {
                    UpdateCyclistAction(Cid);
                    GameRoot* root = stepRoot_;
                    if (root->P_S_Speed) root->P_S_Speed->SetValueWithoutNotify(R.slider_speed);
                    if (root->P_S_Turn) root->P_S_Turn->SetValueWithoutNotify(R.slider_turn);
                }
            }
            R.state_collided = false;
        }

        MoveBody<kWide>(R, W, frames, moved[Cid], dt);

        R.collision_time_out -= dt;

        // With nothing drawn the pedalling waits for a reader too (SyncModels).
        if constexpr (kDrawn) SetPedalling(R, PedallingSpeed(R));

        if (R.type_player) [[unlikely]] {
            playerAt = Cid;
            UpdatePlayerHud(R, Cid, energyDelta_[static_cast<size_t>(Cid)], exposure_[static_cast<size_t>(Cid)]);
            PlayPlayerSounds(R, PedallingSpeed(R));
        }
        moved[Cid] = R.geo_dist_from_start;
    }
    return playerAt;
}

int Cyclists::MovesNarrow(bool started, bool deferred, Cyclist* const* riders, int n, const std::vector<WPc>& W,
                          const std::vector<WPFrame>& frames, float* moved, float dt) {
    if (started) {
        return deferred ? MoveAll<true, false, false>(riders, n, W, frames, moved, dt)
                        : MoveAll<true, true, false>(riders, n, W, frames, moved, dt);
    }
    return deferred ? MoveAll<false, false, false>(riders, n, W, frames, moved, dt)
                    : MoveAll<false, true, false>(riders, n, W, frames, moved, dt);
}

#if defined(GRUPPETTO_WIDE_LANES)
#pragma GCC push_options
// As MoveRiderWide, and flattened as it is.
#pragma GCC target("avx,prefer-vector-width=128")
[[gnu::flatten]] int Cyclists::MovesWide(bool started, bool deferred, Cyclist* const* riders, int n, const std::vector<WPc>& W,
                        const std::vector<WPFrame>& frames, float* moved, float dt) {
    if (started) {
        return deferred ? MoveAll<true, false, true>(riders, n, W, frames, moved, dt)
                        : MoveAll<true, true, true>(riders, n, W, frames, moved, dt);
    }
    return deferred ? MoveAll<false, false, true>(riders, n, W, frames, moved, dt)
                    : MoveAll<false, true, true>(riders, n, W, frames, moved, dt);
}
#pragma GCC pop_options
#endif
