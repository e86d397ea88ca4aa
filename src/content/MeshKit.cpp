// Low-poly mesh building.
#include "content/MeshKit.h"

#include <cmath>
#include <map>

namespace content {

using eng::Vec3;

// Builds low-poly meshes out of flat faces. The solid shapes work out their corners, put them in
// outward-facing order and pass them to Face or Triangle, which give each face one normal and its
// own copies of the corners, so neighbouring faces share no vertices and edges stay hard.
// Everything gathers in one mesh, started with at least one submesh, until Finish hands it out.
// The free functions then put meshes and shared materials on game objects.
MeshKit::MeshKit(int submeshes, bool skinned) : mesh_(std::make_shared<eng::Mesh>()), skinned_(skinned) {
    mesh_->submeshes.resize(std::max(1, submeshes));
}

// The arrays run in parallel, so each must gain one entry per vertex. Only a skinned mesh gets
// weights, with the full weight on one bone so that the vertex follows it rigidly; otherwise the
// bone is ignored.
void MeshKit::AddVertex(Vec3 p, Vec3 n, int bone, eng::Color32 color) {
    mesh_->vertices.push_back(p);
    mesh_->normals.push_back(n);
    mesh_->colors32.push_back(color);
    if (skinned_) {
        eng::BoneWeight w;
        w.boneIndex0 = bone;
        w.weight0 = 1.0f;
        mesh_->boneWeights.push_back(w);
    }
}

void MeshKit::Face(const Vec3* c, int submesh, int bone, eng::Color32 color) {
    if (submesh >= static_cast<int>(mesh_->submeshes.size())) mesh_->submeshes.resize(submesh + 1);
    // Clockwise seen from outside: the engine's front faces.
    Vec3 n = eng::Vector3::Normalize(glm::cross(c[1] - c[0], c[2] - c[0]));
    // Taken before the corners are added, so it is the first one's index: with 8 vertices present,
    // the triangles are 8, 9, 10 and 8, 10, 11.
    int base = static_cast<int>(mesh_->vertices.size());
    for (int i = 0; i < 4; ++i) AddVertex(c[i], n, bone, color);
    auto& t = mesh_->submeshes[submesh];
    for (int i : {0, 1, 2, 0, 2, 3}) t.push_back(base + i);
}

void MeshKit::Triangle(const Vec3* c, int submesh, int bone, eng::Color32 color) {
    if (submesh >= static_cast<int>(mesh_->submeshes.size())) mesh_->submeshes.resize(submesh + 1);
    Vec3 n = eng::Vector3::Normalize(glm::cross(c[1] - c[0], c[2] - c[0]));
    int base = static_cast<int>(mesh_->vertices.size());
    for (int i = 0; i < 3; ++i) AddVertex(c[i], n, bone, color);
    auto& t = mesh_->submeshes[submesh];
    for (int i : {0, 1, 2}) t.push_back(base + i);
}

void MeshKit::Pyramid(Vec3 a, Vec3 b, eng::Vec2 size, Vec3 upHint, int submesh, int bone, eng::Color32 color) {
    Vec3 f = eng::Vector3::Normalize(b - a);
    if (glm::length(f) < 1e-6f) f = Vec3(0, 0, 1);
    Vec3 side = eng::Vector3::Normalize(glm::cross(upHint, f));
    if (glm::length(side) < 1e-6f) side = eng::Vector3::Normalize(glm::cross(Vec3(1, 0, 0), f));
    Vec3 up = glm::cross(f, side);
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
    Vec3 k[4];
    for (int i = 0; i < 4; ++i) k[i] = a + side * (size.x * 0.5f * sx[i]) + up * (size.y * 0.5f * sy[i]);
    // The average of the five corners, as the four base corners average to a. It lies a fifth of
    // the way to the tip, off the base plane; measured from a itself, the base's outward test
    // would always give zero.
    const Vec3 centre = (a * 4.0f + b) * 0.2f;
    // Each face wound clockwise seen from outside, as Prism's.
    auto outward = [&](Vec3* q, int n) {
        Vec3 nrm = glm::cross(q[1] - q[0], q[2] - q[0]);
        Vec3 mid(0.0f);
        for (int i = 0; i < n; ++i) mid += q[i] / float(n);
        if (glm::dot(nrm, mid - centre) < 0) std::swap(q[1], q[n - 1]);
    };
    Vec3 base[4] = {k[0], k[1], k[2], k[3]};
    outward(base, 4);
    Face(base, submesh, bone, color);
    for (int i = 0; i < 4; ++i) {
        Vec3 t[3] = {k[i], k[(i + 1) % 4], b};
        outward(t, 3);
        Triangle(t, submesh, bone, color);
    }
}

// The caller's corner order decides which side is the front, since a lone face has no inside to
// test against.
void MeshKit::Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, int submesh, eng::Color32 color, int bone) {
    Vec3 q[4] = {a, b, c, d};
    Face(q, submesh, bone, color);
}

void MeshKit::Triangle(Vec3 a, Vec3 b, Vec3 c, int submesh, eng::Color32 color, int bone) {
    Vec3 t[3] = {a, b, c};
    Triangle(t, submesh, bone, color);
}

void MeshKit::Prism(Vec3 a, Vec3 b, eng::Vec2 sa, eng::Vec2 sb, Vec3 upHint, int submesh, int bone,
                    eng::Color32 color, int ends) {
    Vec3 f = eng::Vector3::Normalize(b - a);
    if (glm::length(f) < 1e-6f) f = Vec3(0, 0, 1);
    Vec3 side = eng::Vector3::Normalize(glm::cross(upHint, f));
    // A hint parallel to the direction gives no side, so the x axis stands in: straight up with an
    // upward hint, side becomes +z and up becomes +x.
    if (glm::length(side) < 1e-6f) side = eng::Vector3::Normalize(glm::cross(Vec3(1, 0, 0), f));
    Vec3 up = glm::cross(f, side);
    auto corner = [&](Vec3 p, eng::Vec2 s, float i, float j) {
        return p + side * (s.x * 0.5f * i) + up * (s.y * 0.5f * j);
    };
    // Corners: 0..3 around end a, 4..7 around end b, in the same order.
    Vec3 k[8];
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        k[i] = corner(a, sa, sx[i], sy[i]);
        k[i + 4] = corner(b, sb, sx[i], sy[i]);
    }
    Vec3 centre = (a + b) * 0.5f;
    auto emit = [&](Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3) {
        Vec3 q[4] = {p0, p1, p2, p3};
        Vec3 n = glm::cross(q[1] - q[0], q[2] - q[0]);
        Vec3 mid = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
        // Swapping opposite corners reverses the winding but keeps the outline. Both ends list
        // their corners in the same order, so one needs this: in a Box it is end a, whose normal
        // would otherwise point along +z, into the solid.
        if (glm::dot(n, mid - centre) < 0) std::swap(q[1], q[3]);
        Face(q, submesh, bone, color);
    };
    if (ends & kEndA) emit(k[0], k[1], k[2], k[3]);
    if (ends & kEndB) emit(k[4], k[5], k[6], k[7]);
    for (int i = 0; i < 4; ++i) {
        int j = (i + 1) % 4;
        emit(k[i], k[j], k[j + 4], k[i + 4]);
    }
}

void MeshKit::Box(Vec3 c, Vec3 s, int submesh, int bone, eng::Color32 color) {
    Prism(c - Vec3(0, 0, s.z * 0.5f), c + Vec3(0, 0, s.z * 0.5f), {s.x, s.y}, {s.x, s.y}, Vec3(0, 1, 0),
          submesh, bone, color);
}

// Each segment is a straight prism between two points on the circle, so 8 segments span 45 degrees
// each and their middles lie at about 0.92 of the radius. With the axis as Prism's hint, width
// runs radially and thickness along the axis.
void MeshKit::Ring(Vec3 centre, Vec3 axis, float radius, float thickness, float width, int segments,
                   int submesh, int bone, eng::Color32 color) {
    axis = eng::Vector3::Normalize(axis);
    Vec3 u =
        eng::Vector3::Normalize(glm::cross(axis, std::abs(axis.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0)));
    Vec3 v = glm::cross(axis, u);
    for (int i = 0; i < segments; ++i) {
        float a0 = 2 * eng::Mathf::PI * i / segments, a1 = 2 * eng::Mathf::PI * (i + 1) / segments;
        Vec3 p0 = centre + (u * std::cos(a0) + v * std::sin(a0)) * radius;
        Vec3 p1 = centre + (u * std::cos(a1) + v * std::sin(a1)) * radius;
        Vec3 d = glm::cross(axis, p1 - p0);
        Prism(p0, p1, {width, thickness}, {width, thickness}, glm::length(d) > 0 ? axis : Vec3(0, 1, 0),
              submesh, bone, color);
    }
}

// Call this last: the kit still holds the same mesh, so later shapes would change the one handed
// out, and after a colour clear the colours would no longer match the vertices.
std::shared_ptr<eng::Mesh> MeshKit::Finish(const std::string& name, bool keepColors) {
    mesh_->name = name;
    if (!keepColors) mesh_->colors32.clear();
    mesh_->MarkChanged();
    return mesh_;
}

eng::GameObject* AddChild(eng::GameObject& parent, const std::string& name, Vec3 localPos) {
    eng::GameObject* go = eng::GameObject::Create(name);
    go->transform()->SetParent(parent.transform(), false);
    go->transform()->localPosition = localPos;
    return go;
}

void SetMesh(eng::GameObject& go, std::shared_ptr<eng::Mesh> mesh, std::shared_ptr<eng::Material> material) {
    // Existing components are reused, so a repeated call replaces the mesh and material.
    auto* mf = go.GetComponent<eng::MeshFilter>();
    if (!mf) mf = go.AddComponent<eng::MeshFilter>();
    mf->sharedMesh = std::move(mesh);
    auto* mr = go.GetComponent<eng::MeshRenderer>();
    if (!mr) mr = go.AddComponent<eng::MeshRenderer>();
    mr->SetSharedMaterial(std::move(material));
}

std::shared_ptr<eng::Material> SharedMaterial(const std::string& name, const std::string& shader,
                                              int renderQueue) {
    static std::map<std::string, std::shared_ptr<eng::Material>> cache;
    // The name alone is the key: the first call fixes shader and queue, and later calls with that
    // name get the same material whatever they pass. A new name yields a null entry, filled
    // through the reference.
    auto& m = cache[name];
    if (!m) {
        m = std::make_shared<eng::Material>();
        m->name = name;
        m->shader = shader;
        m->renderQueue = renderQueue;
        m->useVertexColors = true;
    }
    return m;
}

}  // namespace content
