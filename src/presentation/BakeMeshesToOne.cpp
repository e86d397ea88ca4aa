// Merging of child meshes, the shared entry and the level-of-detail hook.
#include "presentation/BakeMeshesToOne.h"

#include "flow/GameRoot.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "presentation/CustomMesh.h"

std::shared_ptr<eng::Material> BakeMeshesToOne::NewMaterial() {
    std::shared_ptr<eng::Material> shared = eng::Resources::LoadMaterial("Rider_MPB");
    return shared ? shared->Clone() : std::make_shared<eng::Material>();
}

void BakeMeshesToOne::Start() {
    // One job at start. Left enabled, so the engine's first call of each empty per-frame callback drops
    // it from that callback's list: a race scene has a thousand of these. Disabled, it would stay in
    // every list and be skipped again each frame.
    if (!alreadyBaked) {
        Optimize();
        return;
    }
    int k = GetInstancedId();
    if (k == -1) k = AddCustomMesh(name, nullptr, NewMaterial());
    if (k < 0) return;
    const auto& mats = GameRoot::Instance()->Meshes[k]->CMMats;
    for (eng::Transform* child : transform()->children())
        if (auto* r = child->gameObject()->GetComponent<eng::MeshRenderer>()) r->sharedMaterials = mats;
}

int BakeMeshesToOne::GetInstancedId() const {
    return FindCustomMesh(name);
}

void BakeMeshesToOne::Optimize() {
    int k = GetInstancedId();
    if (k == -1) {
        std::shared_ptr<eng::Mesh> merged = BakeMeshes();
        int id = AddCustomMesh(name, merged, NewMaterial());
        if (id >= 0) ReplaceMeshesWith(merged, id);
    } else {
        HideFormerMeshes();
        ReplaceMeshesWith(GameRoot::Instance()->Meshes[k]->mesh, k);
    }
}

std::shared_ptr<eng::Mesh> BakeMeshesToOne::BakeMeshes() {
    meshes.clear();
    transforms.clear();
    // Each child is placed relative to this object, so the merged mesh is in this object's own space
    // and looks right under every later parent of the same name, however that one is turned.
    eng::Mat4 toLocal = transform()->worldToLocalMatrix();
    for (eng::Transform* child : std::vector<eng::Transform*>(transform()->children())) {
        eng::GameObject* go = child->gameObject();
        auto* mf = go->GetComponent<eng::MeshFilter>();
        if (!mf || !go->activeInHierarchy()) continue;
        if (mf->sharedMesh) {
            meshes.push_back(mf->sharedMesh);
            transforms.push_back(toLocal * child->localToWorldMatrix());
        }
    }
    HideFormerMeshes();

    auto merged = std::make_shared<eng::Mesh>();
    merged->name = name;
    bool anyColors = false, allUv = !meshes.empty();
    for (const auto& m : meshes) {
        anyColors |= !m->colors32.empty();
        allUv &= m->uv.size() == m->vertices.size();
    }
    std::vector<int> tris;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const eng::Mesh& m = *meshes[i];
        const eng::Mat4& t = transforms[i];
        glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(t)));
        // A mirroring placement turns the triangles inside out; swap two corners to keep them facing out.
        bool mirrored = glm::determinant(glm::mat3(t)) < 0.0f;
        int base = static_cast<int>(merged->vertices.size());
        for (size_t v = 0; v < m.vertices.size(); ++v) {
            merged->vertices.push_back(eng::Vec3(t * eng::Vec4(m.vertices[v], 1.0f)));
            if (v < m.normals.size())
                merged->normals.push_back(eng::Vector3::Normalize(normalMatrix * m.normals[v]));
            else
                merged->normals.push_back(eng::Vector3::up);
            if (anyColors) merged->colors32.push_back(v < m.colors32.size() ? m.colors32[v] : eng::Color32{});
            if (allUv) merged->uv.push_back(m.uv[v]);
        }
        std::vector<int> src = m.triangles();
        for (size_t j = 0; j + 2 < src.size(); j += 3) {
            tris.push_back(base + src[j]);
            tris.push_back(base + (mirrored ? src[j + 2] : src[j + 1]));
            tris.push_back(base + (mirrored ? src[j + 1] : src[j + 2]));
        }
    }
    merged->SetTriangles(tris);
    return merged;
}

void BakeMeshesToOne::HideFormerMeshes() {
    for (eng::Transform* child : std::vector<eng::Transform*>(transform()->children())) {
        eng::GameObject* go = child->gameObject();
        if (go->GetComponent<eng::MeshFilter>() && go->activeInHierarchy()) go->SetActive(false);
    }
}

void BakeMeshesToOne::ReplaceMeshesWith(std::shared_ptr<eng::Mesh> newMesh, int cmid) {
    eng::GameObject* go =
        isLOD ? eng::GameObject::Create("LOD" + std::to_string(LOD_ID)) : eng::GameObject::Create();
    go->AddComponent<eng::MeshFilter>()->sharedMesh = std::move(newMesh);
    auto* renderer = go->AddComponent<eng::MeshRenderer>();
    renderer->sharedMaterials = GameRoot::Instance()->Meshes[cmid]->CMMats;
    // The merged vertices are in this object's space: the new child sits at its origin unturned.
    go->transform()->SetParent(transform(), false);
    go->transform()->localPosition = eng::Vector3::zero;
    go->transform()->localRotation = eng::Quaternion::identity();
    go->transform()->localScale = eng::Vector3::one;
    if (!isLOD) return;
    eng::GameObject* lodRoot = FindLODRoot(transform());
    if (!lodRoot) return;
    auto* group = lodRoot->GetComponent<eng::LODGroup>();
    std::vector<eng::LOD> lods = group->lods;
    if (LOD_ID < 0 || LOD_ID >= static_cast<int>(lods.size())) {
        eng::Log::Warning("BakeMeshesToOne: " + lodRoot->name + " has no level " + std::to_string(LOD_ID));
        return;
    }
    lods[LOD_ID].renderers.push_back(renderer);
    group->SetLODs(lods);
}

eng::GameObject* BakeMeshesToOne::FindLODRoot(eng::Transform* t) {
    for (; t; t = t->parent())
        if (t->gameObject()->GetComponent<eng::LODGroup>()) return t->gameObject();
    return nullptr;
}
