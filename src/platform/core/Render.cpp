// Mesh helpers, per-renderer material copies, camera lookup and debug lines.
#include "platform/core/Render.h"

#include "platform/core/Engine.h"

namespace eng {

// Edits mesh data, hands out private copies of shared meshes and materials, and keeps the list of
// debug lines. Mesh edits made through these methods end by raising the version, which tells the
// backend to upload again. Copies are made on first request and replace the shared pointer in
// place, with a flag remembering that this has happened. Debug lines sit in one global list until
// the end-of-frame call finds them expired.
void Mesh::SetTriangles(const std::vector<int>& t, int submesh) {
    if (submesh < 0) return;
    if (static_cast<int>(submeshes.size()) <= submesh) submeshes.resize(submesh + 1);
    submeshes[submesh] = t;
    MarkChanged();
}

const std::vector<int>& Mesh::GetTriangles(int submesh) const {
    static const std::vector<int> empty;
    if (submesh < 0 || submesh >= static_cast<int>(submeshes.size())) return empty;
    return submeshes[submesh];
}

std::vector<int> Mesh::triangles() const {
    std::vector<int> all;
    for (auto& s : submeshes) all.insert(all.end(), s.begin(), s.end());
    return all;
}

// Triangles with an index out of range are skipped, and a vertex no triangle uses ends with a zero
// normal.
void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), Vec3(0.0f));
    for (auto& s : submeshes)
        for (size_t i = 0; i + 2 < s.size(); i += 3) {
            int a = s[i], b = s[i + 1], c = s[i + 2];
            if (a < 0 || b < 0 || c < 0 || a >= (int)vertices.size() || b >= (int)vertices.size() ||
                c >= (int)vertices.size())
                continue;
            // The engine's triangles wind clockwise seen from the front.
            Vec3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
            // The cross product is as long as twice the triangle's area, so larger faces weigh
            // more in a shared vertex's normal.
            normals[a] += n;
            normals[b] += n;
            normals[c] += n;
        }
    for (auto& n : normals) n = Vector3::Normalize(n);
    MarkChanged();
}

void Mesh::Clear() {
    vertices.clear();
    normals.clear();
    colors32.clear();
    uv.clear();
    submeshes.clear();
    bindposes.clear();
    boneWeights.clear();
    chunks.clear();
    MarkChanged();
}

std::shared_ptr<Mesh> MeshFilter::mesh() {
    if (!ownsMesh_) {
        sharedMesh = sharedMesh ? std::make_shared<Mesh>(*sharedMesh) : std::make_shared<Mesh>();
        ownsMesh_ = true;
    }
    return sharedMesh;
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> m) {
    if (sharedMaterials.empty())
        sharedMaterials.push_back(std::move(m));
    else
        sharedMaterials[0] = std::move(m);
    // The new material may be shared with others, so the next materials() call must clone again;
    // it clones every slot, not just the first.
    ownsMaterials_ = false;
}

std::vector<std::shared_ptr<Material>>& Renderer::materials() {
    if (!ownsMaterials_) {
        // An empty slot gets a default material, so callers find no null here after the first
        // call.
        for (auto& m : sharedMaterials) m = m ? m->Clone() : std::make_shared<Material>();
        ownsMaterials_ = true;
    }
    return sharedMaterials;
}

std::shared_ptr<Material> Renderer::material() {
    // Guarantees an element for front() below.
    if (sharedMaterials.empty()) sharedMaterials.push_back(std::make_shared<Material>());
    return materials().front();
}

bool Camera::Sees(const GameObject* go) const {
    int layer = go ? go->layer : 0;
    // The range check keeps the shift within the mask's 32 bits. Layer 5 is seen when bit 5 is
    // set: 0x20 >> 5 is 1.
    return layer >= 0 && layer < 32 && (cullingMask >> layer & 1u) != 0;
}

Camera* Camera::main() {
    for (Camera* c : FindObjectsOfType<Camera>())
        if (c->enabled) return c;
    return nullptr;
}

namespace {
std::vector<DebugLine> g_lines;
}

void Debug::DrawLine(Vec3 a, Vec3 b, Color color, float duration) {
    g_lines.push_back({a, b, color, Time::time() + duration});
}

const std::vector<DebugLine>& Debug::Lines() { return g_lines; }

void Debug::EndFrame() {
    float now = Time::time();
    // A line of duration 0 has until equal to the time it was added, so <= is what removes it at
    // the end of that same frame.
    std::erase_if(g_lines, [now](const DebugLine& l) { return l.until <= now; });
}

void Debug::Clear() { g_lines.clear(); }

}  // namespace eng
