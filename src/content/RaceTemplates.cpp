// Race resources: template hierarchies (names, components, placement) and their box geometry.
#include "content/RaceTemplates.h"

#include <memory>
#include <string>

#include "content/MeshKit.h"
#include "content/Markers.h"
#include "content/RiderModel.h"
#include "content/Scenery.h"
#include "platform/core/Engine.h"

namespace content {

namespace {

using eng::Color32;
using eng::GameObject;
using eng::Vec3;

std::shared_ptr<eng::Mesh> NewMesh(const char* name) {
    auto m = std::make_shared<eng::Mesh>();
    m->name = name;
    m->submeshes.resize(1);
    return m;
}


}  // namespace

void AppendBox(eng::Mesh& mesh, Vec3 center, Vec3 size, Color32 color) {
    if (mesh.submeshes.empty()) mesh.submeshes.resize(1);
    const Vec3 h = size * 0.5f;
    // Per face: outward normal n and axes u, v with cross(v, u) = n, so (p0, p1, p2) winds clockwise
    // seen from outside, the engine's front face.
    struct Face {
        Vec3 n, u, v;
    };
    static const Face faces[6] = {
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
    };
    auto& tris = mesh.submeshes[0];
    for (const Face& f : faces) {
        const Vec3 c = center + f.n * h;
        const Vec3 u = f.u * h, v = f.v * h;
        const int base = static_cast<int>(mesh.vertices.size());
        for (Vec3 p : {c - u - v, c - u + v, c + u + v, c + u - v}) {
            mesh.vertices.push_back(p);
            mesh.normals.push_back(f.n);
            mesh.colors32.push_back(color);
        }
        for (int i : {0, 1, 2, 0, 2, 3}) tris.push_back(base + i);
    }
    mesh.MarkChanged();
}

void AddPlayerMarkerGeometry(GameObject& root) {
    // Empty until the marker hangs under the rider's head: PlayerMarkerShape then builds the arrow
    // upright in the rider's space, whatever tilt and scale the placement under the bone gives.
    auto mat = std::make_shared<eng::Material>();
    mat->name = "PlayerMarker";
    mat->shader = "Unlit";
    SetMesh(root, NewMesh("PlayerMarkerArrow"), mat);
    root.AddComponent<PlayerMarkerShape>();
}

void AddArrivalBarrierGeometry(GameObject& root) {
    // One 2.061 m stretch of fence on each side of the road, ending at the barrier's place; four of
    // them in a row close the last metres before the line. Drawn as part of the finish line's mesh.
    BuildArrivalBarrier(root);
}

void AddProfileMarkerGeometry(GameObject& root) {
    // One unit high and centred: the course profile scales it to the band's height. Once on a band,
    // ProfileMarkerShape trims the bar to the band's own height.
    static std::shared_ptr<eng::Mesh> mesh = [] {
        auto m = NewMesh("RaceProfilePosition");
        AppendBox(*m, Vec3(0.0f), Vec3(1.5f, 1.0f, 0.1f), kProfileMarkerColour);
        return m;
    }();
    auto mat = eng::Resources::LoadMaterial(std::string(kProfileMaterial));
    auto own = mat ? mat->Clone() : std::make_shared<eng::Material>();
    own->name = "UIProfileMarker";
    own->renderQueue += 1;  // over the band
    SetMesh(root, mesh, own);
    root.AddComponent<ProfileMarkerShape>();
}

void AddFinishLineGeometry(GameObject& root) {
    // A chequered band across the road and an arch over it.
    BuildFinishLine(root);
}

void RegisterRaceTemplates() {
    // The material every merged and painted mesh's entry copies (its queue set per entry): the one
    // the rider models are built with.
    eng::Resources::RegisterMaterial("Rider_MPB", SharedMaterial("Rider_MPB"));
    RegisterPedalClip();

    auto profile = std::make_shared<eng::Material>();
    profile->name = std::string(kProfileMaterial);
    profile->shader = "Unlit";
    profile->color = eng::Color(1.0f, 0.95f, 0.78f, 0.7f);
    profile->useVertexColors = false;
    profile->renderQueue = 3100;  // drawn after the scene, in front of the camera
    eng::Resources::RegisterMaterial(std::string(kProfileMaterial), profile);
    // The profile's strip: the HUD's panel colour, drawn first of the profile's parts.
    auto panel = std::make_shared<eng::Material>();
    panel->name = std::string(kProfilePanelMaterial);
    panel->shader = "Unlit";
    panel->color = eng::Color(0.04f, 0.06f, 0.1f, 0.55f);
    panel->useVertexColors = false;
    panel->renderQueue = profile->renderQueue - 2;
    eng::Resources::RegisterMaterial(std::string(kProfilePanelMaterial), panel);
    // The faint hillside under the band, between the panel and the band.
    auto fill = profile->Clone();
    fill->name = std::string(kProfileFillMaterial);
    fill->color = eng::Color(1.0f, 0.95f, 0.78f, 0.16f);
    fill->renderQueue = profile->renderQueue - 1;
    eng::Resources::RegisterMaterial(std::string(kProfileFillMaterial), fill);

    for (int team = 1; team <= kTeamCount; ++team)
        eng::Resources::RegisterTemplate(std::string(kRiderTemplatePaths[team - 1]),
                                         [team](GameObject& root) { BuildRiderAndBike(root, team); });
    eng::Resources::RegisterTemplate(std::string(kPlayerMarkerTemplate), AddPlayerMarkerGeometry);
    eng::Resources::RegisterTemplate(std::string(kArrivalBarrierTemplate), AddArrivalBarrierGeometry);
    eng::Resources::RegisterTemplate(std::string(kProfileMarkerTemplate), AddProfileMarkerGeometry);
}

}  // namespace content
