// The course builder: waypoints from the road mesh, road frames, slopes, the day's wind, finish line
// and barriers, then the hand-over to the peloton.
#include "road/roadWP.h"

#include <cmath>
#include <cstring>

#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Render.h"
#include "road/CourseShape.h"

using eng::Vec3;
namespace Vector3 = eng::Vector3;

namespace {

// Builds the course in one walk over its segments and keeps it in Rwps, with frames_ as a parallel
// list. Start fetches the road's vertices, has BuildCourse fill both lists, and only then lets the
// peloton and the profile use them. The walk carries the distance covered so far, which places the
// barriers and the finish line, and notes the strongest wind on the way. rwpsExist_ marks a course
// that is already built, for which Start skips the building and the hand-over.
constexpr float kBarrierSpacingM = 2.061f;
constexpr float kFirstBarrierBeforeFinishM = 6.183f;  // three spacings: the last barrier stands on the line
constexpr float kBarrierToleranceM = 0.1f;
constexpr float kMaxWindKmh = 80.0f;

}  // namespace

// [SECTION] Segment measures
Vec3 roadWP::getWPForwardDir(const WPc& A, const WPc& B) { return SegmentDirection(A.wp, B.wp); }

float roadWP::getWPLength(const WPc& A, const WPc& B) { return SegmentLength(A.wp, B.wp); }

// For example 135 degrees gives 50 + 45/90 * 50 = 75, and 30 degrees gives -50 - 30/60 * 50 = -75.
// Exactly 90 counts as against the travel (50), exactly 60 as with it (-50).
float roadWP::getWindFactor(float alphaDeg) {
    if (alphaDeg >= 90.0f) return 50.0f + (alphaDeg - 90.0f) / 90.0f * 50.0f;
    if (alphaDeg > 60.0f) return 0.0f;
    return -50.0f - (60.0f - alphaDeg) / 60.0f * 50.0f;
}

float roadWP::getWPincli(const WPc& A, const WPc& B) { return SegmentIncline(A.wp, B.wp); }

// [SECTION] Start-up
void roadWP::Start() {
    if (!rwpsExist_) {
        GameRoot* root = GameRoot::Instance();
        std::vector<Vec3> vertices;
        if (root && root->Road) {
            eng::MeshFilter* filter = root->Road->GetComponent<eng::MeshFilter>();
            if (!filter) filter = root->Road->GetComponentInChildren<eng::MeshFilter>(true);
            if (filter && filter->sharedMesh) vertices = filter->sharedMesh->vertices;
        }
        // Only logged: BuildCourse still runs, and with at most one waypoint its segment loop does
        // nothing.
        if (vertices.size() < 4)
            eng::Log::Error("The road has fewer than two cross-sections; the course is empty.");
        BuildCourse(vertices);
        if (root) root->initCyclists();
    }
    CreateMeshProfile();
}

void roadWP::BuildCourse(const std::vector<Vec3>& vertices) {
    GameRoot* root = GameRoot::Instance();
    const bool reverse = root && root->RaceReverse;
    const float startPos = root ? root->RaceStartPos : 0.0f;
    const float arrival = root ? root->RaceArrivalDistFromStart : 0.0f;

    // The angle is drawn before the speed; swapping the two would change the wind that a given
    // seed produces.
    const float windAngle = eng::Random::Range(0.0f, 360.0f);
    const float windKmh = eng::Random::Range(0.0f, kMaxWindKmh);
    const Vec3 windDir = eng::Quaternion::AngleAxis(windAngle, Vector3::up) * Vector3::forward;
    eng::Log::Info("Creating waypoints");

    Rwps.clear();
    rwpsExist_ = true;
    const std::vector<Vec3> waypoints = CourseWaypoints(vertices, reverse);
    // The segments' shapes depend on the vertices alone: the game's roads have them from the build.
    const uint32_t* baked = FindBakedShapes(vertices, reverse);
    std::vector<SegmentShape> computed;
    if (!baked) computed = CourseShapes(waypoints);
    Rwps.resize(waypoints.size());
    // The last waypoint gets no more than this position, since the loop below stops one short of
    // it.
    for (size_t i = 0; i < waypoints.size(); ++i) Rwps[i].wp = waypoints[i];

    const float S = startPos + arrival;
    // g is the distance of the next barrier. With the finish at 1000 m it runs through 993.817,
    // 995.878, 997.939 and 1000.
    float g = S - kFirstBarrierBeforeFinishM;
    float d = 0.0f;
    const eng::Template* barrier = nullptr;
    eng::GameObject* arrivalLine = nullptr;
    if (root && root->RaceRoot && root->RaceRoot->ArrivalLine)
        arrivalLine = root->RaceRoot->ArrivalLine.get();
    const float windMs = windKmh / 3.6f;
    windPeak_ = {};
    frames_.assign(Rwps.size(), WPFrame{});

    for (size_t i = 0; i + 1 < Rwps.size(); ++i) {
        WPc& w = Rwps[i];
        SegmentShape shape;
        // The table holds floats as bit patterns, so segment i is copied as bytes from word i *
        // 16.
        if (baked)
            std::memcpy(static_cast<void*>(&shape), baked + i * kSegmentShapeWords, sizeof shape);
        else
            shape = computed[i];
        w.rfwd = shape.rfwd;
        w.rUp = shape.rUp;
        w.rRight = shape.rRight;
        w.lgth = shape.lgth;
        w.incli = shape.incli;
        frames_[i] = {shape.frame, shape.bendTan};
        w.distFromStart = d;

        if (w.distFromStart < g && g < w.distFromStart + w.lgth) {
            if (!barrier) barrier = eng::Resources::Load("ArrivalBarriere");
            if (eng::GameObject* b = eng::Instantiate(barrier)) {
                b->transform()->SetPosition(w.wp + w.rfwd * (g - w.distFromStart));
                b->transform()->SetForward(w.rfwd);
            }
            g += kBarrierSpacingM;
            // The tolerance keeps the barrier on the line when the added spacings round to
            // slightly past S. Distances start at 0, so -10 lies in no segment and ends the row.
            if (g > S + kBarrierToleranceM) g = -10.0f;
        }
        if (arrivalLine && w.distFromStart < S && S < w.distFromStart + w.lgth) {
            arrivalLine->transform()->SetPosition(w.wp + w.rfwd * (S - w.distFromStart));
            // The line's forward points back along the course, towards the arriving riders.
            arrivalLine->transform()->SetForward(-w.rfwd);
        }

        w.WindDir = windDir;
        // 0 degrees means the air moves with the rider, 180 straight against.
        const float alpha = Vector3::Angle(w.rfwd, windDir);
        const float factor = getWindFactor(alpha);
        // At 36 km/h windMs is 10, so a factor of 100 gives 0.5 * 0.84 * 100 = 42, and -75 gives
        // -31.5.
        w.windStr = 0.5f * 0.84f * windMs * windMs * factor / 100.0f;
        // The strict comparison keeps the earliest segment when several are equally strong.
        if (std::fabs(factor) > std::fabs(windPeak_.factor)) windPeak_ = {factor, w.windStr};
        d += w.lgth;
    }
}

const std::vector<WPFrame>& roadWP::Frames() {
    // Only the lengths are compared, so directions edited in place do not bring new frames.
    if (frames_.size() != Rwps.size()) DeriveFrames();
    return frames_;
}

void roadWP::DeriveFrames() {
    frames_.assign(Rwps.size(), WPFrame{});
    for (size_t i = 0; i + 1 < Rwps.size(); ++i)
        frames_[i].frame = eng::Quaternion::LookRotation(Rwps[i].rfwd, Vector3::up);
    DeriveBends();
}

// Needs frames_ already sized to Rwps, as DeriveFrames leaves it. The last segment is measured
// against the last waypoint's zero rfwd, as in CourseShapes.
void roadWP::DeriveBends() {
    for (size_t i = 0; i + 1 < Rwps.size(); ++i) {
        const float b = Vector3::SignedAngle(Rwps[i].rfwd, Rwps[i + 1].rfwd, Vector3::up);
        frames_[i].bendTan = std::tan(b * eng::Mathf::Deg2Rad);
    }
}

void roadWP::DestroyRwps() {
    Rwps.clear();
    // clear() alone would keep the storage allocated.
    Rwps.shrink_to_fit();
    frames_.clear();
    windPeak_ = {};
    rwpsExist_ = false;
}
