// Movement along the road: steering, blocking against the riders already moved (sidestep or slow
// down), the advance over as many segments as the step covers, the road edges, and the floor area.
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "platform/core/MathUtil.h"
#include "race/Cyclists.h"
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

// A turn about the road's up axis (a unit vector, or zero at the course's last waypoint). Riding
// straight needs no sine: sin(+-0) is +-0 and cos(0) is 1, exactly what the library returns.
eng::Quat Turn(const WPc& w, float degrees) {
    const float a = degrees * eng::Mathf::Deg2Rad;
    const float half = a * 0.5f;
    if (half == 0.0f) return eng::Quat(1.0f, w.rUp * half);
    return glm::angleAxis(a, w.rUp);
}
Vec3 Turned(const WPc& w, float degrees) {
    return Turn(w, degrees) * w.rfwd;
}


}  // namespace

bool Cyclists::PointBlocked(const Cyclist& R, Vec3 P, float dist_fwd) {
    // Areas were added in ranking order: from the end, the nearest riders ahead come first.
    const float reach = R.geo_dist_from_start + dist_fwd + kBlockReachM;
#if defined(__SSE2__)
    // The areas the move made from its own pose, also kept as flat rows: four at a time, the stop
    // and the disc around each owner are tested as isInBB tests them, in the same precision.
    if (Col_Area.flat()) {
        const float *dist = Col_Area.dist(), *ax = Col_Area.x(), *ay = Col_Area.y(), *az = Col_Area.z();
        const __m128 px = _mm_set1_ps(P.x), py = _mm_set1_ps(P.y), pz = _mm_set1_ps(P.z);
        const __m128 limit = _mm_set1_ps(reach), disc = _mm_set1_ps(kFloorDiscM);
        size_t k = Col_Area.size();
        for (; k >= 4; k -= 4) {
            const size_t b = k - 4;
            const int stops = _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(dist + b), limit));
            const __m128 dx = _mm_sub_ps(px, _mm_loadu_ps(ax + b));
            const __m128 dy = _mm_sub_ps(py, _mm_loadu_ps(ay + b));
            const __m128 dz = _mm_sub_ps(pz, _mm_loadu_ps(az + b));
            const __m128 len = _mm_sqrt_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
            const int near = _mm_movemask_ps(_mm_cmpngt_ps(len, disc));
            if (!(stops | near)) {
                for (size_t j = b; j < k; ++j) Col_Area[j].Ps.clear();
                continue;
            }
            for (size_t j = k; j-- > b;) {
                if (stops >> (j - b) & 1) return false;
                if (!(near >> (j - b) & 1))
                    Col_Area[j].Ps.clear();
                else if (Col_Area[j].isInBBWithinDisc(P))
                    return true;
            }
        }
        for (; k-- > 0;) {
            if (dist[k] > reach) return false;
            if (Col_Area[k].isInBB(P)) return true;
        }
        return false;
    }
#endif
    for (size_t k = Col_Area.size(); k-- > 0;) {
        if (Col_Area[k].dist_from_start > reach) return false;
        if (Col_Area[k].isInBB(P)) return true;
    }
    return false;
}

void Cyclists::moveCyclistFwd(int cID, float dist_fwd, float time_elapsed) {
    roadWP* road = stepRoad_ ? stepRoad_ : Road();
    if (!road || road->Rwps.empty()) return;
    const std::vector<WPc>& W = road->Rwps;
    const std::vector<WPFrame>& frames = stepFrames_ ? *stepFrames_ : road->Frames();
    const int count = static_cast<int>(W.size());
    Cyclist& R = *C[cID];

    if (R.geo_currrent_turn_angle != R.slider_turn)
        R.geo_currrent_turn_angle +=
            (R.slider_turn - R.geo_currrent_turn_angle) * eng::Mathf::Clamp01(time_elapsed);
    const float a0 = R.geo_currrent_turn_angle * kTurnUnitDeg;

    // Blocking: the trial points use the position before the move and the whole distance.
    float h = a0;
    const int startWP = R.geo_current_WP;
    const eng::Quat straight = Turn(W[startWP], a0);
    const Vec3 straightFwd = straight * W[startWP].rfwd;
    {
        const WPc& w = W[startWP];
        auto trial = [&](float a) { return R.geo_pos + Turned(w, a) * dist_fwd; };
        if (!PointBlocked(R, R.geo_pos + straightFwd * dist_fwd, dist_fwd)) {
        } else if (a0 >= -kSidestepMaxDeg && R.geo_cDec >= -kSidestepEdgeM &&
                   !PointBlocked(R, trial(a0 - kSidestepDeg), dist_fwd)) {
            h = a0 - kSidestepDeg;
            R.slider_turn = h / kTurnUnitDeg;
            R.geo_currrent_turn_angle = R.slider_turn;
        } else if (a0 <= kSidestepMaxDeg && R.geo_cDec <= kSidestepEdgeM &&
                   !PointBlocked(R, trial(a0 + kSidestepDeg), dist_fwd)) {
            h = a0 + kSidestepDeg;
            R.slider_turn = h / kTurnUnitDeg;
            R.geo_currrent_turn_angle = R.slider_turn;
        } else {
            R.state_collided = true;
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

    // Sub-steps: each one ends the move or reaches the next waypoint. A course without length would
    // never consume the distance, so a run of crossings that covers nothing ends the move.
    int idleCrossings = 0;
    while (dist_fwd > 0.0f) {
        const float A = std::fabs(h) * eng::Mathf::Deg2Rad;
        // Straight on, cos(0) is exactly 1 and the sine is not used.
        float cosA = 1.0f, sinA = 0.0f;
        if (A != 0.0f) {
            cosA = std::cos(A);
            sinA = std::sin(A);
        }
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
        if (R.geo_cDec <= -kRoadEdgeM) {
            R.geo_cDec = -kRoadEdgeM;
            R.slider_turn = 0.0f;
            h = 0.0f;
        } else if (R.geo_cDec >= kRoadEdgeM) {
            R.geo_cDec = kRoadEdgeM;
            R.slider_turn = 0.0f;
            h = 0.0f;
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

    const int wp = R.geo_current_WP;
    const WPc& w = W[wp];
    R.geo_pos = w.wp + w.rfwd * R.geo_dist_in_WP + w.rRight * R.geo_cDec;
    // Mostly the rider is still on its segment with the heading it started with (an equal heading:
    // the start's turn stands even where the two differ in the sign of a zero).
    const float headingDeg = R.geo_currrent_turn_angle * kTurnUnitDeg;
    const bool unturned = wp == startWP && headingDeg == a0;
    const eng::Quat heading = unturned ? straight : Turn(w, headingDeg);
    R.geo_fwd = unturned ? straightFwd : heading * w.rfwd;

    if (eng::GameObject* model = R.Model.get()) {
        eng::Transform* t = model->transform();
        const Vec3 position = R.geo_pos + Vector3::up * kModelHeightM;
        // Facing geo_fwd with the road's up: the road frame turned by the heading.
        const eng::Quat rotation = heading * frames[wp].frame;
        if (!t->parent()) {
            // A root model's world pose is its local one (SetPosition and SetRotation would store
            // exactly these), so the footprint takes them as they are.
            const eng::Quat pose = glm::normalize(rotation);
            t->localPosition = position;
            t->localRotation = pose;
            Col_Area.AddFromPose(position, pose, R.geo_dist_from_start);
        } else {
            t->SetPosition(position);
            t->SetRotation(rotation);
            Col_Area.emplace_back().DefineBoundingBox(t, R.geo_dist_from_start);
        }
    }
}
