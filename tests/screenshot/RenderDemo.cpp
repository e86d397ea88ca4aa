// render_demo: a scene of every kind of thing the backend draws (lit and unlit meshes, a sky, fog,
// an animated skinned model, a level-of-detail group, debug lines, every UI widget), written to a
// PNG. The screenshot tests check that each shows.
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "content/Pictures.h"
#include "content/RiderModel.h"
#include "content/Roads.h"
#include "content/Scenery.h"
#include "flow/GameRoot.h"
#include "platform/core/Animation.h"
#include "platform/io/Application.h"
#include "platform/core/Engine.h"
#include "platform/core/Render.h"
#include "platform/ui/Pictures.h"
#include "platform/ui/UI.h"
#include "platform/render/Backend.h"

using namespace eng;

namespace {

// Builds one small scene by hand, runs it for a few fixed time steps and saves the last frame as a
// picture. main reads the options, opens the backend, registers a builder under each scene name
// and loads the chosen one. The builders share a few helpers that make coloured boxes, materials,
// placed mesh objects and anchored UI rectangles. The fog lives in the global RenderSettings, not
// in a scene object. The backend has to be up before the scene is loaded and drawn, and it is shut
// down after the engine.
std::shared_ptr<Mesh> Box(Vec3 half, Color32 c, Vec3 centre = Vec3(0.0f)) {
    auto m = std::make_shared<Mesh>();
    const Vec3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<int> tris;
    for (const Vec3& f : n) {
        // Any axis lying in the face will do: x for the top and bottom, y for the four sides.
        // Together with the cross product below it spans the face.
        Vec3 u = std::abs(f.y) > 0.5f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
        Vec3 v = glm::cross(f, u);
        // Each face gets four vertices of its own, because a corner shared by three faces could
        // hold only one normal. A box therefore has 24 vertices and 12 triangles.
        int base = static_cast<int>(m->vertices.size());
        for (auto [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
            // f, u and v are unit axes, so the bracket is a corner of a cube reaching from -1 to
            // 1, and half stretches it axis by axis.
            m->vertices.push_back(centre + (f + u * float(a) + v * float(b)) * half);
            m->normals.push_back(f);
            m->colors32.push_back(c);
        }
        // Clockwise seen from outside.
        tris.insert(tris.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
    m->SetTriangles(tris);
    // Fix winding against the normal where the basis came out mirrored.
    for (size_t i = 0; i < tris.size(); i += 3) {
        Vec3 a = m->vertices[tris[i]], b = m->vertices[tris[i + 1]], cc = m->vertices[tris[i + 2]];
        // Afterwards the cross product of the edges points along the normal in every triangle. On
        // the +x face the first triangle has edges (0, 2, 2) and (0, 2, 0) before scaling, whose
        // product is (-4, 0, 0), against the normal, so its last two indices are swapped.
        if (glm::dot(glm::cross(b - a, cc - a), m->normals[tris[i]]) < 0) std::swap(tris[i + 1], tris[i + 2]);
    }
    m->SetTriangles(tris);
    return m;
}

std::shared_ptr<Material> Mat(const std::string& shader, int queue = 2000, Color c = Color::white()) {
    auto m = std::make_shared<Material>();
    m->shader = shader;
    m->renderQueue = queue;
    m->color = c;
    return m;
}

// For an object that already exists, where MeshObject would create a new one: the road scene needs
// the road object itself to hang its scenery on.
void SetMeshHelper(GameObject& go, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> mat) {
    go.AddComponent<MeshFilter>()->sharedMesh = std::move(mesh);
    go.AddComponent<MeshRenderer>()->SetSharedMaterial(std::move(mat));
}

// The position is local. For an object left without a parent it is also the world position; one
// parented later with SetParent(..., false) keeps it as an offset from the parent.
GameObject* MeshObject(const std::string& name, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> mat,
                       Vec3 pos) {
    GameObject* go = GameObject::Create(name);
    go->transform()->localPosition = pos;
    go->AddComponent<MeshFilter>()->sharedMesh = std::move(mesh);
    go->AddComponent<MeshRenderer>()->SetSharedMaterial(std::move(mat));
    return go;
}

// The anchors aMin and aMax are fractions of the parent, and size is added to the span between
// them. Anchors (0, 0) and (1, 1) with size 0 fill the parent, and a size of -40 leaves it 40
// units narrower. With equal anchors, size is the full size.
RectTransform* Rect(GameObject* go, Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size) {
    auto* rt = go->AddComponent<RectTransform>();
    rt->Set(aMin, aMax, pos, size);
    return rt;
}

// Passing false keeps the local pose, so the new object starts at its parent's origin.
GameObject* Child(GameObject* parent, const std::string& name) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
}

void BuildScene() {
    RenderSettings::fog = true;
    RenderSettings::fogColor = {0.75f, 0.82f, 0.9f, 1.0f};
    RenderSettings::fogStartDistance = 20.0f;
    RenderSettings::fogEndDistance = 120.0f;

    GameObject* cam = GameObject::Create("Camera");
    auto* c = cam->AddComponent<Camera>();
    c->fieldOfView = 70.0f;
    c->nearClipPlane = 0.05f;
    cam->transform()->localPosition = {0, 3, -8};
    cam->transform()->LookAt({0, 1, 4});

    GameObject* sun = GameObject::Create("Sun");
    sun->AddComponent<Light>();
    sun->transform()->SetEulerAngles({50, -30, 0});

    // Sky: a big box drawn around the camera.
    MeshObject("Sky", Box(Vec3(50.0f), {110, 160, 230, 255}), Mat("Sky", 1000), Vec3(0.0f));
    // Ground, far boxes in the fog, a red lit box, an unlit yellow box.
    MeshObject("Ground", Box({40, 0.1f, 80}, {70, 140, 60, 255}), Mat("Standard"), {0, -0.1f, 40});
    // The boxes stand at z 20, 35 and so on to 95. Seen from the camera at z -8 that is 28 to 103
    // ahead, so each lies between the fog's start at 20 and its end at 120, and each is hazier
    // than the one before.
    for (int i = 0; i < 6; ++i)
        MeshObject("Far", Box(Vec3(2.0f), {120, 120, 130, 255}), Mat("Standard"),
                   {-10.0f + i * 4, 2, 20.0f + i * 15});
    MeshObject("Red", Box(Vec3(0.8f), {220, 30, 30, 255}), Mat("Standard"), {-2.5f, 0.8f, 2});
    MeshObject("Unlit", Box(Vec3(0.5f), {250, 220, 0, 255}), Mat("Unlit"), {2.5f, 0.5f, 1});

    // A level-of-detail group: level 0 blue (near), level 1 magenta; it stands close so level 0 shows.
    GameObject* lod = GameObject::Create("LodRoot");
    lod->transform()->localPosition = {0, 0.6f, 3};
    auto* group = lod->AddComponent<LODGroup>();
    GameObject* l0 = MeshObject("LOD0", Box(Vec3(0.6f), {30, 60, 230, 255}), Mat("Standard"), Vec3(0.0f));
    GameObject* l1 = MeshObject("LOD1", Box(Vec3(0.6f), {230, 0, 230, 255}), Mat("Standard"), Vec3(0.0f));
    // Both levels keep their local position of zero and so fill the same space; the colour alone
    // tells which one was drawn.
    l0->transform()->SetParent(lod->transform(), false);
    l1->transform()->SetParent(lod->transform(), false);
    group->SetLODs(
        {LOD{0.3f, {l0->GetComponent<MeshRenderer>()}}, LOD{0.01f, {l1->GetComponent<MeshRenderer>()}}});

    // A skinned two-bone arm bending with a clip, in cyan.
    auto clip = std::make_shared<AnimationClip>();
    clip->name = "demo-bend";
    clip->samples = 8;
    clip->cyclesPerSecond = 1.0f;
    AnimationClip::Track bend{"Bone1", {}};
    for (int k = 0; k < 8; ++k)
        bend.rotations.push_back(Quaternion::Euler(0, 0, 60.0f * std::sin(k * Mathf::PI / 4)));
    clip->tracks.push_back(bend);
    AnimationClips::Register(clip);
    GameObject* rig = GameObject::Create("Rig");
    rig->transform()->localPosition = {0.0f, 0.0f, 6.0f};
    auto* animator = rig->AddComponent<Animator>();
    animator->clip = "demo-bend";
    // A quarter of the way through eight samples is sample 2, the full bend of 60 degrees, so the
    // picture shows a clearly bent arm and not a straight one.
    animator->phase = 0.25f;
    GameObject* b0 = Child(rig, "Bone0");
    // The name has to match the track of the clip, which finds its bone by it.
    GameObject* b1 = Child(b0, "Bone1");
    // The joint sits at 1.5, where the lower box (y 0 to 1.5) meets the upper one (y 1.5 to 3).
    b1->transform()->localPosition = {0, 1.5f, 0};
    auto armMesh = Box({0.25f, 0.75f, 0.25f}, {0, 220, 220, 255}, {0, 0.75f, 0});
    auto upper = Box({0.25f, 0.75f, 0.25f}, {0, 220, 220, 255}, {0, 2.25f, 0});
    // Taken before the upper box is appended: it is both the shift for that box's indices and the
    // border between the two bones' vertices.
    size_t base = armMesh->vertices.size();
    std::vector<int> tris = armMesh->GetTriangles();
    for (size_t i = 0; i < upper->vertices.size(); ++i) {
        armMesh->vertices.push_back(upper->vertices[i]);
        armMesh->normals.push_back(upper->normals[i]);
        armMesh->colors32.push_back(upper->colors32[i]);
    }
    // The upper box counts its vertices from 0, but in the joined mesh they start at base, here
    // 24, so its index 0 becomes 24.
    for (int t : upper->GetTriangles()) tris.push_back(t + static_cast<int>(base));
    armMesh->SetTriangles(tris);
    for (size_t i = 0; i < armMesh->vertices.size(); ++i) {
        BoneWeight w;
        // Each vertex follows a single bone with full weight, so both boxes stay rigid and the arm
        // bends only at the joint.
        w.boneIndex0 = i < base ? 0 : 1;
        w.weight0 = 1.0f;
        armMesh->boneWeights.push_back(w);
    }
    // A bind pose takes a vertex from the mesh into the space of its bone at rest. Bone1 rests at
    // y 1.5, so its matrix moves down by 1.5 and the upper box turns about its own foot. This has
    // to agree with the local position given to Bone1 above.
    armMesh->bindposes = {Mat4(1.0f), glm::inverse(glm::translate(Mat4(1.0f), Vec3(0, 1.5f, 0)))};
    GameObject* skin = Child(rig, "Skin");
    auto* smr = skin->AddComponent<SkinnedMeshRenderer>();
    smr->sharedMesh = armMesh;
    // The order counts: boneIndex0 and bindposes both refer to places in this list.
    smr->bones = {b0->transform(), b1->transform()};
    smr->SetSharedMaterial(Mat("Standard"));

    // The ground's top is at y 0, so the line runs just above it. Its 100 seconds outlast the few
    // frames drawn at 1/60 second each.
    Debug::DrawLine({-3, 0.05f, 0}, {3, 0.05f, 0}, {1, 1, 1, 1}, 100.0f);

    // UI: every widget.
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    Rect(canvas, {0, 0}, {1, 1}, {0, 0}, {0, 0});

    GameObject* title = Child(canvas, "Title");
    Rect(title, {0, 1}, {1, 1}, {0, -90}, {0, 140});
    auto* tt = title->AddComponent<Text>();
    tt->text = "Étape – café à l'œil";
    tt->fontSize = 80;
    tt->color = {1, 1, 1, 1};

    GameObject* slider = Child(canvas, "Slider");
    Rect(slider, {0.1f, 0}, {0.9f, 0}, {0, 200}, {0, 60});
    auto* sl = slider->AddComponent<Slider>();
    GameObject* bg = Child(slider, "Background");
    Rect(bg, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    bg->AddComponent<Image>()->color = {0.2f, 0.2f, 0.2f, 0.8f};
    GameObject* fillArea = Child(slider, "Fill Area");
    Rect(fillArea, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    GameObject* fill = Child(fillArea, "Fill");
    // Starts with no width; the slider gets this rectangle as its fillRect.
    auto* fillRt = Rect(fill, {0, 0}, {0, 1}, {0, 0}, {0, 0});
    fill->AddComponent<Image>()->color = {0.1f, 0.8f, 0.2f, 1};
    GameObject* area = Child(slider, "Handle Slide Area");
    Rect(area, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    GameObject* handle = Child(area, "Handle");
    auto* handleRt = Rect(handle, {0, 0}, {0, 1}, {0, 0}, {80, 40});
    auto* hi = handle->AddComponent<Image>();
    hi->sprite = "round";
    sl->fillRect = fillRt;
    sl->handleRect = handleRt;
    sl->targetGraphic = hi;
    // Set last, when the fill, the handle and the graphic are already known to the slider.
    sl->SetValue(0.7f);

    GameObject* button = Child(canvas, "button");
    Rect(button, {0.5f, 0}, {0.5f, 0}, {-250, 400}, {400, 120});
    auto* bi = button->AddComponent<Image>();
    bi->color = {0.9f, 0.5f, 0.1f, 1};
    bi->sprite = "rounded";
    auto* btn = button->AddComponent<Button>();
    btn->targetGraphic = bi;
    GameObject* bl = Child(button, "Label");
    Rect(bl, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    auto* blt = bl->AddComponent<Text>();
    blt->text = "GO !";
    blt->bold = true;
    blt->fontSize = 60;
    blt->color = {0, 0, 0, 1};

    GameObject* disabled = Child(canvas, "Disabled");
    Rect(disabled, {0.5f, 0}, {0.5f, 0}, {250, 400}, {400, 120});
    auto* di = disabled->AddComponent<Image>();
    // The same colour and size as the working button, so that a difference in shade between them
    // comes from interactable.
    di->color = {0.9f, 0.5f, 0.1f, 1};
    auto* dbtn = disabled->AddComponent<Button>();
    dbtn->targetGraphic = di;
    dbtn->interactable = false;

    GameObject* field = Child(canvas, "Input");
    Rect(field, {0.1f, 0}, {0.9f, 0}, {0, 560}, {0, 100});
    field->AddComponent<Image>()->color = {1, 1, 1, 1};
    auto* in = field->AddComponent<InputField>();
    GameObject* ft = Child(field, "Text");
    Rect(ft, {0, 0}, {1, 1}, {0, 0}, {-40, 0});
    auto* ftt = ft->AddComponent<Text>();
    ftt->color = {0, 0, 0, 1};
    ftt->alignment = TextAnchor::MiddleLeft;
    GameObject* ph = Child(field, "Placeholder");
    Rect(ph, {0, 0}, {1, 1}, {0, 0}, {-40, 0});
    auto* pht = ph->AddComponent<Text>();
    pht->text = "e-mail";
    pht->color = {0.5f, 0.5f, 0.5f, 1};
    in->textComponent = ftt;
    in->placeholder = pht;
    // Both labels are wired before the text is set. They cover the same rectangle, so with a text
    // in the field the placeholder must not show.
    in->SetText("cycliste@exemple.fr");

    GameObject* dd = Child(canvas, "Dropdown");
    Rect(dd, {0.1f, 1}, {0.6f, 1}, {0, -300}, {0, 100});
    dd->AddComponent<Image>()->color = {0.95f, 0.95f, 0.95f, 1};
    auto* drop = dd->AddComponent<Dropdown>();
    GameObject* cap = Child(dd, "Label");
    Rect(cap, {0, 0}, {1, 1}, {0, 0}, {-40, 0});
    auto* capt = cap->AddComponent<Text>();
    capt->color = {0, 0, 0, 1};
    capt->alignment = TextAnchor::MiddleLeft;
    drop->captionText = capt;
    drop->options = {"Amateur", "Semi-pro", "Pro"};
    // Counted from 0, so this picks "Semi-pro"; the options have to be filled in first.
    drop->SetValue(1);
    // Left open, so that the list of options is in the picture as well as the caption.
    drop->expanded = true;

    GameObject* sb = Child(canvas, "Scrollbar");
    Rect(sb, {1, 0.3f}, {1, 0.7f}, {-40, 0}, {40, 0});
    sb->AddComponent<Image>()->color = {0.1f, 0.1f, 0.1f, 0.6f};
    auto* scroll = sb->AddComponent<Scrollbar>();
    scroll->size = 0.3f;
    scroll->SetValue(0.5f);

    GameObject* radial = Child(canvas, "Radial");
    Rect(radial, {0, 0.5f}, {0, 0.5f}, {150, 0}, {200, 200});
    auto* ri = radial->AddComponent<Image>();
    ri->type = Image::Type::Filled;
    ri->fillMethod = FillMethod::Radial360;
    ri->fillAmount = 0.75f;
    ri->sprite = "round";
    ri->color = {0.95f, 0.2f, 0.6f, 1};

    GameObject* arrow = Child(canvas, "Arrow");
    Rect(arrow, {0, 0.5f}, {0, 0.5f}, {150, -250}, {160, 160});
    auto* ai = arrow->AddComponent<Image>();
    ai->sprite = "arrow";
    ai->color = {1, 1, 1, 1};
    // Half a turn about y shows the arrow from behind, so the image must also be drawn when it
    // faces away, and comes out mirrored.
    arrow->transform()->SetLocalEulerAngles({0, 180, 30});
}

// Five riders, one per team, pedalling at different speeds, seen from behind and above.
void BuildRiders() {
    // The setting is global, so the scene turns the fog off itself and does not rely on its
    // default.
    RenderSettings::fog = false;
    GameRoot::Instance();
    content::RegisterPedalClip();
    GameObject* cam = GameObject::Create("Camera");
    auto* c = cam->AddComponent<Camera>();
    c->fieldOfView = 50.0f;
    c->nearClipPlane = 0.05f;
    cam->transform()->localPosition = {2.2f, 1.8f, -1.2f};
    cam->transform()->LookAt({0, 0.8f, 1.5f});
    GameObject* sun = GameObject::Create("Sun");
    sun->AddComponent<Light>();
    sun->transform()->SetEulerAngles({50, -30, 0});
    MeshObject("Ground", Box({10, 0.1f, 10}, {90, 90, 95, 255}), Mat("Standard"), {0, -0.1f, 0});
    for (int t = 1; t <= 5; ++t) {
        // t is captured by value: the template keeps its own team number after the loop has moved
        // on.
        Resources::RegisterTemplate("rider" + std::to_string(t),
                                    [t](GameObject& root) { content::BuildRiderAndBike(root, t); });
        GameObject* r = Instantiate(Resources::Load("rider" + std::to_string(t)));
        r->transform()->localPosition = {-1.6f + 0.8f * t, 0, 0.6f * t};
        // Sets only the phase, from 0.13 to 0.65, so that the pedals stand at a different point of
        // the turn on each bike.
        r->GetComponentInChildren<Animator>()->phase = 0.13f * t;
    }
}

// The same riders with their rider's objects switched off as the menu's bike screen does: bikes alone.
void BuildBikes() {
    // The riders have to exist first, since the walk below starts from their animators.
    BuildRiders();
    // A std::function, because a lambda held in auto could not call itself by name. It captures
    // itself by reference, which is fine while it is used only inside this function.
    std::function<void(Transform*)> hide = [&](Transform* t) {
        const std::string& n = t->gameObject()->name;
        // rfind with position 0 tests for a prefix only, so a name with "Body" further in is left
        // alone.
        if (n.rfind("Body", 0) == 0 || n.rfind("DEF.", 0) == 0) t->gameObject()->SetActive(false);
        for (Transform* c : t->children()) hide(c);
    };
    for (Animator* a : FindObjectsOfType<Animator>()) hide(a->transform());
}

// A bunch of riders seen from just behind its last row, as the race's chase camera sees it: the
// riders ahead of the first rows are partly or wholly hidden behind them.
void BuildBunch() {
    RenderSettings::fog = false;
    GameRoot::Instance();
    content::RegisterPedalClip();
    GameObject* cam = GameObject::Create("Camera");
    auto* c = cam->AddComponent<Camera>();
    c->fieldOfView = 102.0f;
    c->nearClipPlane = 0.05f;
    cam->transform()->localPosition = {0.05f, 1.2f, -1.1f};
    cam->transform()->LookAt({0.05f, 1.1f, 4.0f});
    GameObject* sun = GameObject::Create("Sun");
    sun->AddComponent<Light>();
    sun->transform()->SetEulerAngles({50, -30, 0});
    MeshObject("Ground", Box({10, 0.1f, 20}, {90, 90, 95, 255}), Mat("Standard"), {0, -0.1f, 8});
    for (int t = 1; t <= 5; ++t)
        Resources::RegisterTemplate("rider" + std::to_string(t),
                                    [t](GameObject& root) { content::BuildRiderAndBike(root, t); });
    int n = 0;
    for (int row = 0; row < 6; ++row)
        for (int col = -1; col <= 1; ++col, ++n) {
            // Five templates over rows of three: n 0 to 4 take riders 1 to 5 and n 5 starts again
            // at 1, so the teams change places from row to row.
            GameObject* r = Instantiate(Resources::Load("rider" + std::to_string(1 + n % 5)));
            // Odd rows are shifted 0.06 sideways, so the riders do not stand in perfectly straight
            // files. Row 0 is 1.1 ahead of the camera and each further row 1.9 more.
            r->transform()->localPosition = {0.5f * col + 0.06f * (row % 2), 0, 1.9f * row};
            r->GetComponentInChildren<Animator>()->phase = 0.17f * n;
        }
}

// A stretch of the pass road with its scenery and a few riders, from a chase camera's place.
void BuildRoadScene(int section) {
    GameRoot::Instance();
    content::RegisterPedalClip();
    auto edges = content::BuildRoadVertices("Scene2_512512");
    GameObject* road = GameObject::Create("Road");
    SetMeshHelper(*road, content::BuildRoadMesh(edges), content::RoadMaterial());
    content::BuildRaceScenery("Scene2_512512", *road, {1937.0f});
    // The edges come in pairs, one vertex from each side of the road, so section k is edges[2k]
    // and edges[2k + 1] and their mean is the middle of the road.
    Vec3 c = (edges[2 * section] + edges[2 * section + 1]) * 0.5f;
    // Four sections further on; the direction over that stretch sets both the camera and the
    // riders' heading.
    Vec3 c2 = (edges[2 * section + 8] + edges[2 * section + 9]) * 0.5f;
    Vec3 fwd = Vector3::Normalize(c2 - c);
    GameObject* cam = GameObject::Create("Camera");
    auto* cm = cam->AddComponent<Camera>();
    cm->fieldOfView = 102.0f;
    cm->nearClipPlane = 0.05f;
    cm->farClipPlane = 1200.0f;
    cm->backgroundColor = content::kHaze;
    cam->transform()->localPosition = c - fwd * 1.0f + Vec3(0, 1.6f, 0);
    cam->transform()->LookAt(c + fwd * 2.5f + Vec3(0, 0.3f, 0));
    for (int t = 1; t <= 5; ++t) {
        Resources::RegisterTemplate("rider" + std::to_string(t),
                                    [t](GameObject& root) { content::BuildRiderAndBike(root, t); });
        for (int n = 0; n < 3; ++n) {
            // Runs from section + 4 (t 1, n 0) to section + 18 (t 5, n 2), so the road needs at
            // least 18 more sections after the chosen one.
            int k = section + 2 + t * 2 + n * 3;
            Vec3 p = (edges[2 * k] + edges[2 * k + 1]) * 0.5f;
            Vec3 right = Vector3::Normalize(edges[2 * k + 1] - edges[2 * k]);
            GameObject* r = Instantiate(Resources::Load("rider" + std::to_string(t)),
                                        p + right * (-1.2f + 0.6f * n) + Vec3(0, 0.07f, 0),
                                        Quaternion::LookRotation(fwd));
            r->GetComponentInChildren<Animator>()->phase = 0.13f * t + 0.3f * n;
        }
    }
}

// Filled images at 0.5 in every method and origin, red on black, one per cell of a 3 x 3 grid of
// 300-unit squares centred at x 200, 540, 880 and y 1500, 1000, 500 (the screenshot test reads them).
struct FillCase {
    FillMethod method;
    // Means something only together with method: each method has its own set of origins in
    // FillOrigin.
    int origin;
    // The two RadialBottom cases differ in nothing else, so they show the two directions against
    // each other.
    bool clockwise;
};
// The place in the table decides the cell, left to right and then downwards, so moving an entry
// moves its square in the picture.
constexpr FillCase kFillCases[9] = {
    {FillMethod::Horizontal, FillOrigin::Left, true},        {FillMethod::Horizontal, FillOrigin::Right, true},
    {FillMethod::Vertical, FillOrigin::Bottom, true},        {FillMethod::Vertical, FillOrigin::Top, true},
    {FillMethod::Radial360, FillOrigin::RadialBottom, true}, {FillMethod::Radial360, FillOrigin::RadialBottom, false},
    {FillMethod::Radial360, FillOrigin::RadialTop, true},    {FillMethod::Radial360, FillOrigin::RadialLeft, true},
    {FillMethod::Radial360, FillOrigin::RadialRight, true},
};

void BuildFills() {
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    for (int i = 0; i < 9; ++i) {
        GameObject* go = Child(canvas, "Fill" + std::to_string(i));
        // Measured from the bottom left corner: case 5 is column 2, row 1, so x is 200 + 680 = 880
        // and y is 1500 - 500 = 1000.
        Rect(go, {0, 0}, {0, 0}, {200.0f + 340.0f * (i % 3), 1500.0f - 500.0f * (i / 3)}, {300, 300});
        auto* img = go->AddComponent<Image>();
        img->type = Image::Type::Filled;
        img->fillMethod = kFillCases[i].method;
        img->fillOrigin = kFillCases[i].origin;
        img->fillClockwise = kFillCases[i].clockwise;
        img->fillAmount = 0.5f;
        img->color = Color::red();
    }
}

// A UI that changes every frame, on black: "Still" stays red; "Blink" turns green on odd frames and
// blue on even ones; "Slide" moves 60 units right a frame from x 200; "Extra" shows on frame 3 only
// (the vertex count changes and comes back). The last frame must show each one's last state.
class UiChanger final : public Component {
public:
    // This pointer and the two below are not owned and not checked: they have to be set before the
    // first Update.
    Image* blink = nullptr;
    RectTransform* slide = nullptr;
    GameObject* extra = nullptr;
    // Counts the updates from 0 and is raised only after use. In the third update it is 2: blink
    // is blue, slide stands at x 320 and extra is hidden.
    int frame = 0;
    void Update() override {
        blink->color = frame % 2 ? Color(0, 1, 0, 1) : Color(0, 0, 1, 1);
        slide->SetAnchoredPosition({200.0f + 60.0f * frame, 600.0f});
        extra->SetActive(frame == 3);
        ++frame;
    }
};

void BuildChanges() {
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    auto square = [&](const char* name, Vec2 pos) {
        GameObject* go = Child(canvas, name);
        Rect(go, {0, 0}, {0, 0}, pos, {200, 200});
        go->AddComponent<Image>()->color = Color::red();
        return go;
    };
    square("Still", {200, 1400});
    GameObject* blink = square("Blink", {600, 1400});
    GameObject* slide = square("Slide", {200, 600});
    GameObject* extra = square("Extra", {800, 1000});
    // Sits on the canvas and not on a square, so that hiding "Extra" cannot stop the updates that
    // have to show it again.
    auto* changer = canvas->AddComponent<UiChanger>();
    changer->blink = blink->GetComponent<Image>();
    changer->slide = slide->GetComponent<RectTransform>();
    changer->extra = extra;
}

// Two cameras and two canvases: camera A (depth 0, blue, layer 0 only) with a canvas over its view
// that paints the lower three quarters green; camera B (depth 1) in the lower half of the window,
// clearing depth only and seeing only layer 1, where a red box stands before both; an overlay canvas
// with a white square in the middle of the lower half. The screenshot test reads what shows where.
void BuildCameras() {
    GameObject* a = GameObject::Create("CameraA");
    auto* ca = a->AddComponent<Camera>();
    ca->clearFlags = CameraClearFlags::SolidColor;
    ca->backgroundColor = {0, 0, 1, 1};
    ca->cullingMask = 1u << 0;
    GameObject* b = GameObject::Create("CameraB");
    auto* cb = b->AddComponent<Camera>();
    cb->depth = 1;
    cb->clearFlags = CameraClearFlags::Depth;
    cb->backgroundColor = {1, 1, 0, 1};  // never shows: B clears only depth
    cb->rect = {0.0f, 0.0f, 1.0f, 0.5f};
    cb->cullingMask = 1u << 1;
    GameObject* box = MeshObject("Box", Box(Vec3(1.2f), {255, 0, 0, 255}), Mat("Unlit"), {0, 0, 5});
    // A layer is a number, while cullingMask is a set of bits: layer 1 matches 1u << 1 of camera B
    // and not 1u << 0 of camera A.
    box->layer = 1;

    GameObject* back = GameObject::Create("Backdrop");
    auto* bc = back->AddComponent<Canvas>();
    bc->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
    // Ties the canvas to camera A, so the green belongs to A's picture and B's red box comes on
    // top of it.
    bc->worldCamera = ca;
    GameObject* green = Child(back, "Green");
    Rect(green, {0, 0}, {1, 0.75f}, {0, 0}, {0, 0});
    green->AddComponent<Image>()->color = {0, 1, 0, 1};

    GameObject* over = GameObject::Create("Overlay");
    over->AddComponent<Canvas>();
    GameObject* white = Child(over, "White");
    // Both anchors at a quarter of the height put the square in the middle of the lower half.
    Rect(white, {0.5f, 0.25f}, {0.5f, 0.25f}, {0, 0}, {120, 120});
    white->AddComponent<Image>()->color = Color::white();
}

// One mesh in stretches seen by a camera at the origin looking along +z, under fog that ends at 100 m:
// a red box 10 m ahead, a green one 10 m behind, a blue one 300 m ahead (beyond the fog), a yellow one
// 10 m ahead but 60 m to the side (out of view), a magenta one 24 m ahead, and two levels of one box
// beside it with the same bounds, a cyan one shown to 20 m and a white one from 20 m on.
void BuildStretches() {
    GameObject* cam = GameObject::Create("Camera");
    auto* c = cam->AddComponent<Camera>();
    c->farClipPlane = 1000.0f;
    c->clearFlags = CameraClearFlags::SolidColor;
    c->backgroundColor = {0.2f, 0.2f, 0.2f, 1};
    cam->transform()->LookAt({0, 0, 1});
    RenderSettings::fog = true;
    RenderSettings::fogStartDistance = 50.0f;
    RenderSettings::fogEndDistance = 100.0f;
    auto mesh = std::make_shared<Mesh>();
    mesh->submeshes.resize(1);
    // No upper limit: a box with this range is never dropped for its distance, only for the view
    // or the fog.
    constexpr float kAlways = std::numeric_limits<float>::infinity();
    const struct {
        Vec3 at;
        Color32 colour;
        // The cyan and white boxes meet at 20 with no gap. They stand about 26 from the camera, so
        // the white one is the level to show.
        float fromM = 0.0f, toM = kAlways;
    } boxes[] = {{{0, 0, 8}, {255, 0, 0, 255}},
                 {{0, 0, -12}, {0, 255, 0, 255}},
                 {{0, 0, 298}, {0, 0, 255, 255}},
                 {{60, 0, 8}, {255, 255, 0, 255}},
                 {{6, 0, 24}, {255, 0, 255, 255}},
                 {{-6, 0, 24}, {0, 255, 255, 255}, 0.0f, 20.0f},
                 {{-6, 0, 24}, {255, 255, 255, 255}, 20.0f, kAlways}};
    for (const auto& [at, colour, fromM, toM] : boxes) {
        auto box = Box(Vec3(1.0f), colour, at);
        Mesh::Chunk chunk;
        chunk.fromM = fromM;
        chunk.toM = toM;
        // base and firstIndex have to be read before this box is appended. Each box adds 24
        // vertices and 36 indices, so the third one has base 48 and firstIndex 72.
        const int base = static_cast<int>(mesh->vertices.size());
        chunk.firstIndex = static_cast<int>(mesh->submeshes[0].size());
        for (int i : box->submeshes[0]) mesh->submeshes[0].push_back(base + i);
        chunk.indexCount = static_cast<int>(box->submeshes[0].size());
        // The bounds are in the mesh's own space and match the box's half size of 1; the object's
        // position still has to be added to them.
        chunk.boundsMin = at - Vec3(1.0f);
        chunk.boundsMax = at + Vec3(1.0f);
        mesh->chunks.push_back(chunk);
        mesh->vertices.insert(mesh->vertices.end(), box->vertices.begin(), box->vertices.end());
        mesh->normals.insert(mesh->normals.end(), box->normals.begin(), box->normals.end());
        mesh->colors32.insert(mesh->colors32.end(), box->colors32.begin(), box->colors32.end());
    }
    // The object stands 2 ahead of the camera, so a box's z in the table grows by 2 in the world:
    // 8 becomes 10, -12 becomes -10 and 298 becomes 300.
    MeshObject("Stretches", mesh, Mat("Unlit"), {0, 0, 2});
}

// Every registered picture on a mid-grey board, sliced ones also stretched wide, to look at.
void BuildPictures() {
    content::RegisterPictures();
    GameObject* cam = GameObject::Create("Camera");
    auto* c = cam->AddComponent<Camera>();
    c->clearFlags = CameraClearFlags::SolidColor;
    c->backgroundColor = {0.35f, 0.4f, 0.45f, 1};
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    int i = 0;
    for (const Picture& p : Pictures::All()) {
        GameObject* go = Child(canvas, p.name);
        auto* img = go->AddComponent<Image>();
        img->sprite = p.name;
        // Only a picture without a border keeps its proportions; a sliced one is there to be
        // stretched.
        img->preserveAspect = p.border == Vec4(0.0f);
        if (p.name == "logo") {
            Rect(go, {0.5f, 0}, {0.5f, 0}, {0, 160}, {1000, 200});
            continue;
        }
        if (p.name == "BG1" || p.name == "BG2") {
            // The comparison counts as 0 or 1, so BG1 stands at x 130 and BG2 at 380.
            Rect(go, {0, 1}, {0, 1}, {130.0f + 250.0f * (p.name == "BG2"), -230}, {240, 427});
            continue;
        }
        if (p.border != Vec4(0.0f)) {
            img->type = Image::Type::Sliced;
            // Sliced pictures go down the right edge, at y -70, -200 and so on to -590.
            Rect(go, {1, 1}, {1, 1}, {-270, -70.0f - 130.0f * (i % 5)}, {480, 110});
            if (p.name == "button") img->color = {0.3f, 0.75f, 1.0f, 1};
            ++i;
            continue;
        }
        static int icon = 0;
        // The rest fill rows of six from the left: icon 7 is column 1, row 1, at x 280 and y 970.
        Rect(go, {0, 0}, {0, 0}, {110.0f + 170.0f * (icon % 6), 1140.0f - 170.0f * (icon / 6)}, {140, 140});
        ++icon;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = "render_demo.png";
    int frames = 3;
    std::string scene = "Demo";
    render::WindowOptions opts;
    opts.vsync = false;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value counts only when another argument follows; anything not
        // recognised is passed over.
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--scene") && i + 1 < argc)
            scene = argv[++i];
        else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &opts.width, &opts.height);
        else if (!std::strcmp(argv[i], "--no-occlusion"))
            RenderSettings::occlusionCulling = false;
    }
    std::string error;
    if (!render::Backend::Init(opts, &error)) {
        std::fprintf(stderr, "render_demo: %s\n", error.c_str());
        return 1;
    }
    Engine::Reset();
    Application::SetPersistentDataPath("/tmp/render_demo_data");
    SceneManager::RegisterScene("Demo", BuildScene);
    SceneManager::RegisterScene("Riders", BuildRiders);
    SceneManager::RegisterScene("Bikes", BuildBikes);
    SceneManager::RegisterScene("Bunch", BuildBunch);
    SceneManager::RegisterScene("Fills", BuildFills);
    SceneManager::RegisterScene("Changes", BuildChanges);
    SceneManager::RegisterScene("Cameras", BuildCameras);
    SceneManager::RegisterScene("Pictures", BuildPictures);
    SceneManager::RegisterScene("Stretches", BuildStretches);
    // section is captured by value, so "Road300" and the others each build their own stretch.
    for (int section : {300, 900, 1500, 2000})
        SceneManager::RegisterScene("Road" + std::to_string(section), [section] { BuildRoadScene(section); });
    SceneManager::LoadSceneImmediate(scene);
    for (int f = 0; f < frames; ++f) {
        render::Backend::PollEvents();
        // A fixed step, not the clock, so that animations reach the same point however long the
        // frames take to draw.
        Engine::Frame(1.0 / 60.0);
        render::Backend::Advance(0.0f);
        render::Backend::Render();
        // Taken after the last frame is drawn and before it is presented. A picture that cannot be
        // written ends the program with status 1.
        if (f == frames - 1 && !render::Backend::Screenshot(out)) return 1;
        render::Backend::Present();
    }
    // A reference into the backend, so the counts are printed before the shutdown.
    const auto& s = render::Backend::LastFrame();
    std::printf("draw calls %d, instances %d, triangles %d, culled %d\n", s.drawCalls, s.instances,
                s.triangles, s.culled);
    // The engine goes first, so the backend is still there while the scene's objects are released.
    Engine::Shutdown();
    render::Backend::Shutdown();
    return 0;
}
