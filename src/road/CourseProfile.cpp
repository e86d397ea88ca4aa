// The race's elevation profile: a band mesh sampled every 20th waypoint from the start to the finish,
// under the race camera, with the marker the simulation step moves along it. The race HUD draws both
// (content/Markers.cpp).
#include <algorithm>
#include <string>

#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/core/Render.h"
#include "road/roadWP.h"

using eng::Vec3;

namespace {
constexpr int kSampleEveryWaypoints = 20;
constexpr float kMetresPerUnit = 8.0f;  // along the course; 0.125 units per metre
constexpr float kBandThicknessM = 5.0f;
constexpr float kScale = 0.0005f;        // camera-space metres per profile unit
constexpr float kTallestAsIsM = 29.0f;   // profiles up to this high keep one unit per metre upwards
// Where the band sits in the camera's view, in camera-space metres at its depth (0.105 m ahead): right
// under the HUD's top panel in the race camera's 102 degree view, above the player's head and its
// marker, its bottom edge 1 mm above the strip's. The HUD's strip shows it at that place.
constexpr float kStripBottom = 0.0830f;
constexpr float kBandBottom = kStripBottom + 0.001f;
}  // namespace

void roadWP::CreateMeshProfile() {
    GameRoot* root = GameRoot::Instance();
    const float T = root ? root->RaceStartPos : 0.0f;
    const float S = T + (root ? root->RaceArrivalDistFromStart : 0.0f);

    // The start segment, the finish segment and the height range from the start up to the finish
    // segment (which itself is not measured).
    int s = -1, e = -1;
    float d0 = 0.0f, ymax = -500000.0f, ymin = 500000.0f;
    for (size_t i = 0; i + 1 < Rwps.size(); ++i) {
        const WPc& w = Rwps[i];
        if (w.distFromStart < T && T < w.distFromStart + w.lgth) {
            s = static_cast<int>(i);
            d0 = w.distFromStart;
        }
        if (w.distFromStart < S && S < w.distFromStart + w.lgth) {
            e = static_cast<int>(i);
            break;
        }
        if (s >= 0) {
            ymin = std::min(ymin, w.wp.y);
            ymax = std::max(ymax, w.wp.y);
        }
    }
    const int a = (e - s) / kSampleEveryWaypoints;
    const int n = a + 1;
    eng::Log::Info("StartID: " + std::to_string(s) + " endID: " + std::to_string(e) +
                   " nb: " + std::to_string(n) + " nbSeg: " + std::to_string(2 * n));

    meshProfile = std::make_shared<eng::Mesh>();
    meshProfile->name = "RaceProfile";
    if (s < 0 || e < 0) {
        const char* what = s < 0 && e < 0 ? "start and the finish of the race lie"
                           : s < 0        ? "start of the race lies"
                                          : "finish of the race lies";
        eng::Log::Warning(std::string("Course profile: the ") + what +
                          " on no segment of the course; the profile has no band.");
    } else {
        std::vector<int> triangles;
        for (int j = s, k = 0; j < e - kSampleEveryWaypoints; j += kSampleEveryWaypoints, ++k) {
            const int b = 2 * k;
            triangles.insert(triangles.end(), {b, b + 2, b + 1, b + 2, b + 3, b + 1});
        }
        if (triangles.empty()) {
            eng::Log::Warning("Course profile: the finish lies " + std::to_string(e - s) +
                              " waypoints after the start, too few for a band; the profile has no band.");
        } else {
            meshProfile->vertices.reserve(2 * n);
            for (int k = 0; k < n; ++k) {
                const WPc& w = Rwps[s + kSampleEveryWaypoints * k];
                const float x = (w.distFromStart - d0) / kMetresPerUnit;
                meshProfile->vertices.push_back(Vec3(x, w.wp.y - kBandThicknessM - ymin, 0.0f));
                meshProfile->vertices.push_back(Vec3(x, w.wp.y - ymin, 0.0f));
            }
            // Reversing the whole list turns every triangle towards the camera.
            std::reverse(triangles.begin(), triangles.end());
            meshProfile->SetTriangles(triangles);
        }
    }

    const float h = ymax - ymin;
    eng::GameObject* profile = eng::GameObject::Create("RaceProfile");
    GOProfile = profile;
    auto* renderer = profile->AddComponent<eng::MeshRenderer>();
    renderer->SetSharedMaterial(eng::Resources::LoadMaterial("UIProfile"));
    // The race HUD draws the band, its strip and the marker (in their materials' colours) in its one
    // batch of the frame; drawn here as well they would cost four draws of their own.
    renderer->enabled = false;
    profile->AddComponent<eng::MeshFilter>()->sharedMesh = meshProfile;
    if (root && root->Camera) profile->transform()->SetParent(root->Camera->transform(), false);
    // The band sits in its strip above the riders: a profile higher than 29 m is squeezed upwards to
    // the height of a 29 m one rather than reaching down across the view.
    const float up = h > kTallestAsIsM ? (kTallestAsIsM + kBandThicknessM) / (h + kBandThicknessM) : 1.0f;
    const Vec3 place(-0.0525f, kBandBottom + kBandThicknessM * kScale * up, 0.105f);
    profile->transform()->localPosition = place;
    profile->transform()->localScale = Vec3(kScale, kScale * up, kScale);
    profile->transform()->localRotation = eng::Quaternion::identity();

    eng::GameObject* marker = eng::Instantiate(eng::Resources::Load("RaceProfilePosition"));
    if (!marker) return;
    if (root && root->RaceRoot) root->RaceRoot->RaceProfileMarker = marker;
    const float g = std::max(h, 10.0f) + 10.0f;
    marker->transform()->SetParent(profile->transform(), false);
    marker->transform()->localPosition = Vec3(1.1f, g * 0.5f - 10.0f, -0.7f);
    marker->transform()->localScale = Vec3(1.0f, g, 1.0f);
    marker->transform()->localRotation = eng::Quaternion::identity();
    if (auto* r = marker->GetComponent<eng::MeshRenderer>()) r->enabled = false;
}
