// Painting of submesh colours and the shared list of run-time meshes.
#include "presentation/MeshPainters.h"

#include <cmath>

#include "flow/GameRoot.h"
#include "platform/io/Log.h"
#include "presentation/CustomMesh.h"

using eng::Color;

// Gives each painted object a mesh with its colours baked into the vertices, made once per name. A
// painter's Awake calls Paint, which looks the name up in GameRoot's list, builds and appends an
// entry if there is none, then points the object's renderer at the entry. The name alone is the
// key: a second painter with the same name but other colours shows the first one's colours.
// Without a GameRoot both list functions return -1.
int FindCustomMesh(const std::string& name) {
    GameRoot* root = GameRoot::Instance();
    if (!root) return -1;
    for (size_t i = 0; i < root->Meshes.size(); ++i)
        if (root->Meshes[i] && root->Meshes[i]->name == name) return static_cast<int>(i);
    return -1;
}

int AddCustomMesh(const std::string& name, std::shared_ptr<eng::Mesh> mesh,
                  std::shared_ptr<eng::Material> material) {
    GameRoot* root = GameRoot::Instance();
    if (!root) return -1;
    auto entry = std::make_shared<CustomMesh>();
    entry->name = name;
    entry->mesh = std::move(mesh);
    // Computed before the append, so entry k gets queue 2001 + k: the first 2001, the third 2003.
    entry->RenderPriority = 2001 + static_cast<int>(root->Meshes.size());
    if (material) material->renderQueue = entry->RenderPriority;
    entry->CMMats = {std::move(material)};
    // Names are not checked for duplicates here. FindCustomMesh returns the first match, so a
    // second entry of the same name could be reached only by its index; callers search first.
    root->Meshes.push_back(entry);
    return static_cast<int>(root->Meshes.size()) - 1;
}

namespace {

enum class Kind { OneCol, TwoCol, FiveCol, Rider };

eng::Color32 To32(Color c) {
    // Clamping comes before the scaling because a value outside 0..1 would not fit the byte. 0.5
    // gives 127.5, rounded to 128.
    auto b = [](float v) { return static_cast<uint8_t>(std::lround(eng::Mathf::Clamp01(v) * 255.0f)); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

// `colors[s]` paints submesh s; past the end the last one paints, unless `lastRepeats` is false
// (then those submeshes keep their colour).
void Paint(eng::Component& self, const std::string& name, const std::vector<Color>& colors, bool lastRepeats,
           Kind kind) {
    eng::MeshFilter* filter = self.GetComponent<eng::MeshFilter>();
    eng::SkinnedMeshRenderer* skinned = filter ? nullptr : self.GetComponent<eng::SkinnedMeshRenderer>();
    eng::Renderer* renderer = filter ? static_cast<eng::Renderer*>(self.GetComponent<eng::MeshRenderer>())
                                     : static_cast<eng::Renderer*>(skinned);
    if (!filter && !skinned) return;  // outside the painters' contract

    int k = FindCustomMesh(name);
    if (k < 0) {
        std::shared_ptr<eng::Mesh> source = filter ? filter->sharedMesh : skinned->sharedMesh;
        if (!source) return;
        const eng::Mesh& src = *source;
        std::shared_ptr<eng::Mesh> painted;
        if (kind == Kind::OneCol) {
            painted = std::make_shared<eng::Mesh>(src);
        } else {
            painted = std::make_shared<eng::Mesh>();
            painted->name = src.name;
            painted->vertices = src.vertices;
            // All triangles go into a single submesh, so one material draws the whole object; the
            // vertex colours now carry what the submeshes told apart.
            painted->SetTriangles(src.triangles());
            painted->normals = src.normals;
            if (kind == Kind::Rider) {
                painted->bindposes = src.bindposes;
                painted->boneWeights = src.boneWeights;
            }
        }
        std::vector<eng::Color32> cols = src.colors32;
        // Without one colour per vertex in the source, painting starts from all zeros, and that is
        // what the vertices of a skipped submesh keep.
        if (cols.size() != src.vertices.size()) cols.assign(src.vertices.size(), eng::Color32{0, 0, 0, 0});
        for (int s = 0; s < src.subMeshCount(); ++s) {
            if (s >= static_cast<int>(colors.size()) && !lastRepeats) continue;
            // `colors` must not be empty, or size() - 1 would wrap. With three colours, submesh 4
            // takes index 2.
            eng::Color32 c = To32(colors[std::min<size_t>(s, colors.size() - 1)]);
            // Submeshes are read from the source, since the copy may have only one. A vertex
            // shared by two submeshes ends with the later one's colour.
            for (int v : src.GetTriangles(s))
                if (v >= 0 && v < static_cast<int>(cols.size())) cols[v] = c;
        }
        painted->colors32 = cols;
        painted->MarkChanged();
        eng::Log::Info("Instantiate New Mesh");
        k = AddCustomMesh(name, painted, renderer ? renderer->material() : std::make_shared<eng::Material>());
        if (k < 0) return;
    }
    // GameRoot needs no null check here: k is 0 or more only if one of the list functions found
    // it.
    const CustomMesh& entry = *GameRoot::Instance()->Meshes[k];
    if (filter) {
        filter->sharedMesh = entry.mesh;
        if (renderer) renderer->sharedMaterials = entry.CMMats;
    } else {
        skinned->sharedMesh = entry.mesh;
        // Other painters on a skinned object replace the mesh but leave its materials alone.
        if (kind == Kind::Rider) skinned->sharedMaterials = entry.CMMats;
    }
}

}  // namespace

void MPB_1Col::Awake() {
    Paint(*this, name, {Color1}, false, Kind::OneCol);
}
void MPB_2Col::Awake() {
    Paint(*this, name, {Color1, Color2}, false, Kind::TwoCol);
}
void MPB_5Col::Awake() {
    Paint(*this, name, {Color1, Color2, Color3, Color4, Color5}, true, Kind::FiveCol);
}
void RiderColorsScript::Awake() {
    Paint(*this, name, {Color1, Color2, Color3}, true, Kind::Rider);
}
