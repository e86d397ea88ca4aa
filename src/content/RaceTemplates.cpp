// Race resources: template hierarchies (names, components, placement) and their box geometry.
#include "content/RaceTemplates.h"

#include <memory>
#include <string>

#include "platform/Engine.h"
#include "presentation/BikeModel.h"

namespace content {

namespace {

using eng::Color32;
using eng::GameObject;
using eng::Vec3;

GameObject* Child(GameObject& parent, const char* name, Vec3 localPos = Vec3(0.0f)) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetParent(parent.transform(), false);
    go->transform()->localPosition = localPos;
    return go;
}

void BuildRiderTemplate(GameObject& root, int team) {
    auto* bm = root.AddComponent<BikeModel>();
    RiderParts parts;
    GameObject* bike = Child(root, "Bike");
    parts.frame = Child(*bike, "Frame");
    parts.front = Child(*bike, "Front", Vec3(0.0f, 0.0f, 0.42f));
    parts.wheelF = Child(*parts.front, "Wheel_F", Vec3(0.0f, 0.34f, 0.08f));
    parts.wheelR = Child(*bike, "Wheel_R", Vec3(0.0f, 0.34f, -0.5f));
    bm->Front = parts.front;
    bm->Wheel_F = parts.wheelF;
    bm->Wheel_R = parts.wheelR;

    GameObject* rider = Child(root, "Rider");
    rider->AddComponent<eng::Animator>();
    parts.body = Child(*rider, "Body");
    GameObject* armature = Child(*rider, "Armature");
    armature->transform()->localScale = Vec3(kArmatureScale);
    // Bone positions in armature units (centimetres): pelvis over the saddle, head above the bars.
    GameObject* pelvis = Child(*armature, "DEF.Pelvis", Vec3(0.0f, 0.98f, -0.2f) / kArmatureScale);
    GameObject* spine = Child(*pelvis, "DEF.Spine", Vec3(0.0f, 0.22f, 0.3f) / kArmatureScale);
    Child(*spine, std::string(kHeadBoneName).c_str(), Vec3(0.0f, 0.2f, 0.2f) / kArmatureScale);

    AddRiderGeometry(parts, team);
}

void AddMesh(GameObject& go, std::shared_ptr<eng::Mesh> mesh, std::shared_ptr<eng::Material> material) {
    go.AddComponent<eng::MeshFilter>()->sharedMesh = std::move(mesh);
    go.AddComponent<eng::MeshRenderer>()->SetSharedMaterial(std::move(material));
}

std::shared_ptr<eng::Mesh> NewMesh(const char* name) {
    auto m = std::make_shared<eng::Mesh>();
    m->name = name;
    m->submeshes.resize(1);
    return m;
}

constexpr Color32 kTeamColours[kTeamCount] = {
    {210, 30, 30, 255}, {30, 70, 200, 255}, {30, 160, 60, 255}, {235, 200, 20, 255}, {30, 30, 30, 255}};
constexpr Color32 kSkin{225, 180, 150, 255};
constexpr Color32 kShorts{25, 25, 30, 255};
constexpr Color32 kTyre{20, 20, 20, 255};
constexpr Color32 kMetal{170, 170, 175, 255};
constexpr Color32 kWhite{240, 240, 240, 255};
constexpr Color32 kRed{220, 20, 20, 255};

// Meshes are built once per run and shared by every instance, as the painters later share theirs.
struct RiderMeshes {
    std::shared_ptr<eng::Mesh> frame, front, wheel, body;
};

const RiderMeshes& RiderMeshesFor(int team) {
    static RiderMeshes cache[kTeamCount];
    const int t = team < 1 ? 0 : (team > kTeamCount ? kTeamCount - 1 : team - 1);
    RiderMeshes& m = cache[t];
    if (m.frame) return m;
    const Color32 c = kTeamColours[t];
    m.frame = NewMesh("BikeFrame");
    AppendBox(*m.frame, Vec3(0.0f, 0.62f, -0.05f), Vec3(0.04f, 0.05f, 0.75f), c);      // top tube
    AppendBox(*m.frame, Vec3(0.0f, 0.45f, -0.12f), Vec3(0.04f, 0.38f, 0.05f), c);      // seat tube
    AppendBox(*m.frame, Vec3(0.0f, 0.34f, -0.3f), Vec3(0.04f, 0.04f, 0.4f), c);        // chain stay
    AppendBox(*m.frame, Vec3(0.0f, 0.9f, -0.2f), Vec3(0.08f, 0.04f, 0.22f), kShorts);  // saddle
    AppendBox(*m.frame, Vec3(0.0f, 0.3f, -0.1f), Vec3(0.12f, 0.08f, 0.08f), kMetal);   // cranks
    m.front = NewMesh("BikeFront");
    AppendBox(*m.front, Vec3(0.0f, 0.55f, 0.04f), Vec3(0.04f, 0.45f, 0.04f), c);       // fork
    AppendBox(*m.front, Vec3(0.0f, 0.95f, 0.02f), Vec3(0.42f, 0.03f, 0.05f), kMetal);  // handlebar
    m.wheel = NewMesh("BikeWheel");
    AppendBox(*m.wheel, Vec3(0.0f), Vec3(0.03f, 0.68f, 0.68f), kTyre);
    AppendBox(*m.wheel, Vec3(0.0f), Vec3(0.05f, 0.08f, 0.08f), kMetal);
    m.body = NewMesh("RiderBody");
    AppendBox(*m.body, Vec3(0.0f, 1.15f, 0.05f), Vec3(0.34f, 0.22f, 0.6f), c);         // torso
    AppendBox(*m.body, Vec3(0.0f, 1.38f, 0.38f), Vec3(0.2f, 0.22f, 0.22f), kSkin);     // head
    AppendBox(*m.body, Vec3(0.0f, 1.5f, 0.36f), Vec3(0.22f, 0.06f, 0.26f), c);         // helmet
    AppendBox(*m.body, Vec3(0.12f, 0.65f, -0.12f), Vec3(0.1f, 0.6f, 0.12f), kShorts);  // legs
    AppendBox(*m.body, Vec3(-0.12f, 0.65f, -0.12f), Vec3(0.1f, 0.6f, 0.12f), kShorts);
    AppendBox(*m.body, Vec3(0.17f, 1.05f, 0.3f), Vec3(0.07f, 0.07f, 0.45f), kSkin);  // arms
    AppendBox(*m.body, Vec3(-0.17f, 1.05f, 0.3f), Vec3(0.07f, 0.07f, 0.45f), kSkin);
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

std::shared_ptr<eng::Material> VertexColorMaterial() {
    static std::shared_ptr<eng::Material> m = [] {
        auto mat = std::make_shared<eng::Material>();
        mat->name = "RaceVertexColour";
        mat->shader = "Standard";
        mat->useVertexColors = true;
        return mat;
    }();
    return m;
}

void AddRiderGeometry(const RiderParts& parts, int team) {
    const RiderMeshes& m = RiderMeshesFor(team);
    AddMesh(*parts.frame, m.frame, VertexColorMaterial());
    AddMesh(*parts.front, m.front, VertexColorMaterial());
    AddMesh(*parts.wheelF, m.wheel, VertexColorMaterial());
    AddMesh(*parts.wheelR, m.wheel, VertexColorMaterial());
    AddMesh(*parts.body, m.body, VertexColorMaterial());
}

void AddPlayerMarkerGeometry(GameObject& root) {
    // An arrow along +z with its tip at the origin, one unit long; the peloton scales and tilts it.
    static std::shared_ptr<eng::Mesh> mesh = [] {
        auto m = NewMesh("PlayerMarkerArrow");
        AppendBox(*m, Vec3(0.0f, 0.0f, -0.65f), Vec3(0.4f, 0.4f, 0.7f), kRed);
        AppendBox(*m, Vec3(0.0f, 0.0f, -0.15f), Vec3(1.0f, 1.0f, 0.3f), kRed);
        return m;
    }();
    auto mat = std::make_shared<eng::Material>();
    mat->name = "PlayerMarker";
    mat->shader = "Unlit";
    AddMesh(root, mesh, mat);
}

void AddArrivalBarrierGeometry(GameObject& root) {
    // One 2.061 m stretch of fence on each side of the road, ending at the barrier's place; four of
    // them in a row close the last metres before the line.
    static std::shared_ptr<eng::Mesh> mesh = [] {
        auto m = NewMesh("ArrivalBarriere");
        for (float side : {-1.0f, 1.0f}) {
            AppendBox(*m, Vec3(side * 2.45f, 0.55f, -1.03f), Vec3(0.05f, 0.7f, 2.0f), kWhite);
            AppendBox(*m, Vec3(side * 2.45f, 0.28f, -0.05f), Vec3(0.5f, 0.04f, 0.06f), kMetal);
        }
        return m;
    }();
    AddMesh(root, mesh, VertexColorMaterial());
}

void AddProfileMarkerGeometry(GameObject& root) {
    // One unit high and centred: the course profile scales it to the band's height.
    static std::shared_ptr<eng::Mesh> mesh = [] {
        auto m = NewMesh("RaceProfilePosition");
        AppendBox(*m, Vec3(0.0f), Vec3(1.5f, 1.0f, 0.1f), kRed);
        return m;
    }();
    auto mat = eng::Resources::LoadMaterial(std::string(kProfileMaterial));
    auto own = mat ? mat->Clone() : std::make_shared<eng::Material>();
    own->name = "UIProfileMarker";
    own->renderQueue += 1;  // over the band
    AddMesh(root, mesh, own);
}

void AddFinishLineGeometry(GameObject& root) {
    // A white stripe across the road and a banner on two posts over it.
    static std::shared_ptr<eng::Mesh> mesh = [] {
        auto m = NewMesh("ArrivalLine");
        AppendBox(*m, Vec3(0.0f, 0.01f, 0.0f), Vec3(4.0f, 0.02f, 0.4f), kWhite);
        for (float side : {-1.0f, 1.0f})
            AppendBox(*m, Vec3(side * 2.6f, 2.0f, 0.0f), Vec3(0.15f, 4.0f, 0.15f), kMetal);
        AppendBox(*m, Vec3(0.0f, 3.8f, 0.0f), Vec3(5.35f, 0.6f, 0.05f), kRed);
        return m;
    }();
    AddMesh(root, mesh, VertexColorMaterial());
}

void RegisterRaceTemplates() {
    auto profile = std::make_shared<eng::Material>();
    profile->name = std::string(kProfileMaterial);
    profile->shader = "Unlit";
    profile->color = eng::Color(1.0f, 1.0f, 1.0f, 0.6f);
    profile->useVertexColors = false;
    profile->renderQueue = 3100;  // drawn after the scene, in front of the camera
    eng::Resources::RegisterMaterial(std::string(kProfileMaterial), profile);

    for (int team = 1; team <= kTeamCount; ++team)
        eng::Resources::RegisterTemplate(std::string(kRiderTemplatePaths[team - 1]),
                                         [team](GameObject& root) { BuildRiderTemplate(root, team); });
    eng::Resources::RegisterTemplate(std::string(kPlayerMarkerTemplate), AddPlayerMarkerGeometry);
    eng::Resources::RegisterTemplate(std::string(kArrivalBarrierTemplate), AddArrivalBarrierGeometry);
    eng::Resources::RegisterTemplate(std::string(kProfileMarkerTemplate), AddProfileMarkerGeometry);
}

}  // namespace content
