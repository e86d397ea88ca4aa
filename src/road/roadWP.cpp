// The course builder: waypoints from the road mesh, road frames, slopes, the day's wind, finish line
// and barriers, then the hand-over to the peloton.
#include "road/roadWP.h"

#include <cmath>

#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Render.h"

using eng::Vec3;
namespace Vector3 = eng::Vector3;

namespace {

constexpr float kBarrierSpacingM = 2.061f;
constexpr float kFirstBarrierBeforeFinishM = 6.183f;  // three spacings: the last barrier stands on the line
constexpr float kBarrierToleranceM = 0.1f;
constexpr float kMaxWindKmh = 80.0f;

Vec3 Flat(Vec3 v) {
    return Vec3(v.x, 0.0f, v.z);
}

}  // namespace

// [SECTION] Segment measures
Vec3 roadWP::getWPForwardDir(const WPc& A, const WPc& B) {
    return Vector3::Normalize(B.wp - A.wp);
}

float roadWP::getWPLength(const WPc& A, const WPc& B) {
    return Vector3::Distance(A.wp, B.wp);
}

float roadWP::getWindFactor(float alphaDeg) {
    if (alphaDeg >= 90.0f) return 50.0f + (alphaDeg - 90.0f) / 90.0f * 50.0f;
    if (alphaDeg > 60.0f) return 0.0f;
    return -50.0f - (60.0f - alphaDeg) / 60.0f * 50.0f;
}

float roadWP::getWPincli(const WPc& A, const WPc& B) {
    float h = Vector3::Distance(Flat(A.wp), Flat(B.wp));
    if (h == 0.0f) return 0.0f;
    float slope = 100.0f * std::fabs(A.wp.y - B.wp.y) / h;
    return A.wp.y > B.wp.y ? -slope : slope;
}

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

    const float windAngle = eng::Random::Range(0.0f, 360.0f);
    const float windKmh = eng::Random::Range(0.0f, kMaxWindKmh);
    const Vec3 windDir = eng::Quaternion::AngleAxis(windAngle, Vector3::up) * Vector3::forward;
    eng::Log::Info("Creating waypoints");

    Rwps.clear();
    rwpsExist_ = true;
    const int n = static_cast<int>(vertices.size());
    Rwps.reserve(static_cast<size_t>(n / 2));
    if (!reverse) {
        for (int k = 0; k < n - 1; k += 2) {
            WPc w;
            w.wp = (vertices[k + 1] + vertices[k]) / 2.0f;
            Rwps.push_back(w);
        }
    } else {
        for (int k = n - 1; k >= 1; k -= 2) {
            WPc w;
            w.wp = (vertices[k - 1] + vertices[k]) / 2.0f;
            Rwps.push_back(w);
        }
    }

    const float S = startPos + arrival;
    float g = S - kFirstBarrierBeforeFinishM;
    float d = 0.0f;
    const eng::Template* barrier = nullptr;
    eng::GameObject* arrivalLine = nullptr;
    if (root && root->RaceRoot && root->RaceRoot->ArrivalLine)
        arrivalLine = root->RaceRoot->ArrivalLine.get();
    const float windMs = windKmh / 3.6f;
    windPeak_ = {};
    // The frames are filled here, where each rotation is worked out anyway; the bends follow below.
    frames_.assign(Rwps.size(), WPFrame{});

    for (size_t i = 0; i + 1 < Rwps.size(); ++i) {
        WPc& w = Rwps[i];
        const WPc& next = Rwps[i + 1];
        w.rfwd = getWPForwardDir(w, next);
        // The road frame a scene object gets when it looks along the road with the world up as hint.
        const eng::Quat frame = eng::Quaternion::LookRotation(w.rfwd, Vector3::up);
        frames_[i].frame = frame;
        w.rUp = frame * Vector3::up;
        w.rRight = frame * Vector3::right;
        w.lgth = getWPLength(w, next);
        w.incli = getWPincli(w, next);
        w.distFromStart = d;

        if (w.distFromStart < g && g < w.distFromStart + w.lgth) {
            if (!barrier) barrier = eng::Resources::Load("ArrivalBarriere");
            if (eng::GameObject* b = eng::Instantiate(barrier)) {
                b->transform()->SetPosition(w.wp + w.rfwd * (g - w.distFromStart));
                b->transform()->SetForward(w.rfwd);
            }
            g += kBarrierSpacingM;
            if (g > S + kBarrierToleranceM) g = -10.0f;
        }
        if (arrivalLine && w.distFromStart < S && S < w.distFromStart + w.lgth) {
            arrivalLine->transform()->SetPosition(w.wp + w.rfwd * (S - w.distFromStart));
            arrivalLine->transform()->SetForward(-w.rfwd);
        }

        w.WindDir = windDir;
        const float alpha = Vector3::Angle(w.rfwd, windDir);
        const float factor = getWindFactor(alpha);
        w.windStr = 0.5f * 0.84f * windMs * windMs * factor / 100.0f;
        if (std::fabs(factor) > std::fabs(windPeak_.factor)) windPeak_ = {factor, w.windStr};
        d += w.lgth;
    }
    DeriveBends();
}

const std::vector<WPFrame>& roadWP::Frames() {
    if (frames_.size() != Rwps.size()) DeriveFrames();
    return frames_;
}

void roadWP::DeriveFrames() {
    frames_.assign(Rwps.size(), WPFrame{});
    for (size_t i = 0; i + 1 < Rwps.size(); ++i)
        frames_[i].frame = eng::Quaternion::LookRotation(Rwps[i].rfwd, Vector3::up);
    DeriveBends();
}

void roadWP::DeriveBends() {
    for (size_t i = 0; i + 1 < Rwps.size(); ++i) {
        const float b = Vector3::SignedAngle(Rwps[i].rfwd, Rwps[i + 1].rfwd, Vector3::up);
        frames_[i].bendTan = std::tan(b * eng::Mathf::Deg2Rad);
    }
}

void roadWP::DestroyRwps() {
    Rwps.clear();
    Rwps.shrink_to_fit();
    frames_.clear();
    windPeak_ = {};
    rwpsExist_ = false;
}
