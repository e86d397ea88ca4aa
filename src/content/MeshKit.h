// Small helpers to build low-poly meshes by code: flat-shaded boxes and tapered prisms, per
// submesh and bound to one bone, and a mesh-and-material object maker.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Render.h"

namespace content {

// Which ends of a prism are closed (an end inside another piece or in the ground need not be).
enum PrismEnds { kOpenEnds = 0, kEndA = 1, kEndB = 2, kBothEnds = 3 };

class MeshKit {
public:
    explicit MeshKit(int submeshes = 1, bool skinned = false);
    // A prism from `a` to `b` whose cross-section is `sizeA` at a and `sizeB` at b (width along the
    // side axis, height along the up hint made square to the prism).
    void Prism(eng::Vec3 a, eng::Vec3 b, eng::Vec2 sizeA, eng::Vec2 sizeB, eng::Vec3 upHint, int submesh,
               int bone = 0, eng::Color32 color = {255, 255, 255, 255}, int ends = kBothEnds);
    // A four-sided pyramid from a square base at `a` (`size` wide along the side axis and the up hint
    // made square to it) to its apex at `b`: a prism's shape with a point for its top, in 6 triangles.
    void Pyramid(eng::Vec3 a, eng::Vec3 b, eng::Vec2 size, eng::Vec3 upHint, int submesh, int bone = 0,
                 eng::Color32 color = {255, 255, 255, 255});
    // An axis-aligned box.
    void Box(eng::Vec3 centre, eng::Vec3 size, int submesh, int bone = 0,
             eng::Color32 color = {255, 255, 255, 255});
    // A ring in the plane normal to `axis` (a wheel's tyre): `segments` square-section pieces.
    void Ring(eng::Vec3 centre, eng::Vec3 axis, float radius, float thickness, float width, int segments,
              int submesh, int bone = 0, eng::Color32 color = {255, 255, 255, 255});
    // One flat quad, corners clockwise seen from the side it faces.
    void Quad(eng::Vec3 a, eng::Vec3 b, eng::Vec3 c, eng::Vec3 d, int submesh, eng::Color32 color,
              int bone = 0);
    // One flat triangle, corners clockwise seen from the side it faces.
    void Triangle(eng::Vec3 a, eng::Vec3 b, eng::Vec3 c, int submesh, eng::Color32 color, int bone = 0);
    // The mesh built so far; `keepColors` false leaves it without vertex colours (painters add them).
    std::shared_ptr<eng::Mesh> Finish(const std::string& name, bool keepColors = true);

private:
    void Face(const eng::Vec3* corners, int submesh, int bone, eng::Color32 color);
    void Triangle(const eng::Vec3* corners, int submesh, int bone, eng::Color32 color);
    void AddVertex(eng::Vec3 p, eng::Vec3 n, int bone, eng::Color32 color);
    std::shared_ptr<eng::Mesh> mesh_;
    bool skinned_;
};

// A child object of `parent` at a local position.
eng::GameObject* AddChild(eng::GameObject& parent, const std::string& name,
                          eng::Vec3 localPos = eng::Vec3(0.0f));
// Gives `go` a mesh filter with `mesh` and a mesh renderer with `material`.
void SetMesh(eng::GameObject& go, std::shared_ptr<eng::Mesh> mesh, std::shared_ptr<eng::Material> material);
// A lit material drawn with its vertex colours (or unlit / sky), named, shared by whoever asks with the same
// name.
std::shared_ptr<eng::Material> SharedMaterial(const std::string& name, const std::string& shader = "Standard",
                                              int renderQueue = 2000);

}  // namespace content
