// Render data the game fills and the backend draws: meshes, materials, renderers, level-of-detail
// groups, cameras, lights, the animator's playback speed and debug lines. Headless, no GL here.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"

namespace eng {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    bool operator==(const Color&) const = default;
};

struct Color32 {
    uint8_t r = 255, g = 255, b = 255, a = 255;
    bool operator==(const Color32&) const = default;
};

struct BoneWeight {
    int boneIndex0 = 0, boneIndex1 = 0, boneIndex2 = 0, boneIndex3 = 0;
    float weight0 = 0, weight1 = 0, weight2 = 0, weight3 = 0;
};

// Geometry: positions with optional normals, colours and uvs, triangles per submesh, skinning data.
class Mesh {
public:
    std::string name;
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<Color32> colors32;
    std::vector<Vec2> uv;
    std::vector<std::vector<int>> submeshes;  // triangle index lists
    std::vector<Mat4> bindposes;
    std::vector<BoneWeight> boneWeights;
    // Faces share their corners: each triangle takes its light and colour from its last vertex, whose
    // normal is the face's (a flat-shaded model in about a third of the vertices).
    bool faceted = false;
    // A large static mesh (a landscape along a road) in stretches of submesh 0's triangle list, each
    // with its own bounds: the backend draws, in one call, the stretches in view and within reach,
    // nearest first. A stretch shows while its bounds' nearest point is at least `fromM` and less than
    // `toM` from the camera: a stretch's detail can stop at a distance, or give way to a coarser one
    // with the same bounds. Empty: the whole mesh draws whenever any of it is in view.
    struct Chunk {
        int firstIndex = 0;  // into submesh 0's triangle list, a multiple of 3
        int indexCount = 0;
        Vec3 boundsMin{0.0f}, boundsMax{0.0f};
        float fromM = 0.0f, toM = std::numeric_limits<float>::infinity();
    };
    std::vector<Chunk> chunks;
    // Where a camera can stand by such a mesh (along a road, over it), each place a convex quad in the
    // mesh's x-z plane below a height, with the stretches that can show from somewhere in it: one bit
    // per chunk, from word `firstWord` of `visibleChunks` on. What the mesh itself hides from every
    // point of the place (ground behind a hill) is left out; a camera in no place sees every stretch.
    struct ViewCell {
        std::array<Vec2, 4> corners{};  // in order round the quad, either way
        float topY = 0.0f;
        int firstWord = 0;
    };
    std::vector<ViewCell> viewCells;
    std::vector<uint32_t> visibleChunks;
    // Convex solids (eight corners each, in the mesh's space) that stay wholly inside what the mesh
    // draws at every pose of its clip: the backend leaves out what they hide from the camera.
    std::vector<std::array<Vec3, 8>> occluders;
    // Bumped on every change so the backend knows to upload again.
    uint64_t version = 0;

    int subMeshCount() const { return static_cast<int>(submeshes.size()); }
    void SetTriangles(const std::vector<int>& triangles, int submesh = 0);
    const std::vector<int>& GetTriangles(int submesh = 0) const;
    // All submeshes' triangles in one list.
    std::vector<int> triangles() const;
    void RecalculateNormals();
    void Clear();
    void MarkChanged() { ++version; }
};

// Surface look: a colour, a shader kind and the order in which the backend draws it.
class Material {
public:
    std::string name;
    std::string shader = "Standard";  // "Standard", "Unlit", "UI", "Sky"
    Color color = Color::white();
    int renderQueue = 2000;  // lower first; 3000 and above are transparent
    bool useVertexColors = true;
    std::shared_ptr<Material> Clone() const { return std::make_shared<Material>(*this); }
};

class MeshFilter final : public Component {
public:
    MeshFilter() { receivesCallbacks_ = false; }
    std::shared_ptr<Mesh> sharedMesh;
    // This filter's own copy of the mesh (made on first use, as a filter's mesh property does).
    std::shared_ptr<Mesh> mesh();

private:
    bool ownsMesh_ = false;
};

// Colours by number, for meshes whose vertices name one instead of carrying their own: a vertex colour
// with alpha 0 takes colour number `r` of its renderer's swatches. One mesh then serves every livery,
// each object painting it with its own set (and all of them drawing as one batch).
struct Swatches {
    std::vector<Color> colors;
};

class Renderer : public Component {
public:
    Renderer() { receivesCallbacks_ = false; }
    bool enabledRender = true;
    std::shared_ptr<const Swatches> swatches;  // none: numbered vertices show black
    // Below 1 the object is drawn thinned out (a screen-door pattern, so no sorting is needed); at 0
    // it is not drawn. Set by the game for objects that would block the view.
    float opacity = 1.0f;
    std::vector<std::shared_ptr<Material>> sharedMaterials;
    std::shared_ptr<Material> sharedMaterial() const {
        return sharedMaterials.empty() ? nullptr : sharedMaterials.front();
    }
    void SetSharedMaterial(std::shared_ptr<Material> m);
    // This renderer's own copy of its first material, made on first use and kept.
    std::shared_ptr<Material> material();
    std::vector<std::shared_ptr<Material>>& materials();

private:
    bool ownsMaterials_ = false;
};

class MeshRenderer final : public Renderer {
private:
    int KindIndex() const override { return static_cast<int>(ComponentKind::MeshRenderer); }
};

// A skinned mesh deformed by bone transforms. Under an animator with a clip, the bones the clip does
// not name keep the pose they have when the mesh is first drawn (rigid parts of a model riding as
// bones of one mesh). A vertex whose first bone's object is inactive is not drawn: switching a part's
// objects off hides that part of the mesh.
class SkinnedMeshRenderer final : public Renderer {
public:
    std::shared_ptr<Mesh> sharedMesh;
    std::vector<Ref<Transform>> bones;
    Ref<Transform> rootBone;
    // When set (and the renderer's clip is known), the renderer draws as a camera-facing picture of
    // this mesh on its skeleton, taken once from a set of views and phases of the clip: two triangles
    // for a model too small on screen for its facets to matter. A thinned model, or one with parts
    // switched off, draws as its mesh.
    std::shared_ptr<Mesh> impostor;

private:
    int KindIndex() const override { return static_cast<int>(ComponentKind::SkinnedMeshRenderer); }
};

struct LOD {
    float screenRelativeTransitionHeight = 0.0f;
    std::vector<Renderer*> renderers;
};

// Shows one level of its renderers by the object's height on screen.
class LODGroup final : public Component {
public:
    LODGroup() { receivesCallbacks_ = false; }
    std::vector<LOD> lods;
    void SetLODs(std::vector<LOD> l) { lods = std::move(l); }
    int lodCount() const { return static_cast<int>(lods.size()); }

private:
    int KindIndex() const override { return static_cast<int>(ComponentKind::LODGroup); }
};

// What a camera clears before drawing its view: Skybox and SolidColor clear colour (to
// `backgroundColor`) and depth, Skybox also drawing the scene's sky meshes; Depth clears only depth,
// so the view draws over the cameras before it; Nothing clears nothing.
enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };

// A part of the window as fractions of its size, from its lower-left corner.
struct ViewportRect {
    float x = 0.0f, y = 0.0f, width = 1.0f, height = 1.0f;
};

// Cameras draw in `depth` order (lower first) into their viewport. A camera sees the renderers whose
// object's layer is in its culling mask; canvases can be drawn over a camera's view (see Canvas).
class Camera final : public Component {
public:
    Camera() { receivesCallbacks_ = false; }
    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    Color backgroundColor{0.55f, 0.7f, 0.9f, 1.0f};
    int depth = 0;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    ViewportRect rect;
    uint32_t cullingMask = 0xFFFFFFFFu;  // bit n: objects on layer n
    bool Sees(const GameObject* go) const;
    static Camera* main();  // the first enabled camera in the loaded scenes

private:
    int KindIndex() const override { return static_cast<int>(ComponentKind::Camera); }
};

class Light final : public Component {
public:
    Light() { receivesCallbacks_ = false; }
    Color color = Color::white();
    float intensity = 1.0f;  // directional, along the object's forward

private:
    int KindIndex() const override { return static_cast<int>(ComponentKind::Light); }
};

// Whether anything draws the frames. A program that runs the game with no display at all (the
// headless race runner) turns it off before it builds a scene, and work done only for the look (the
// chase camera, riders faded before the lens, HUD labels) is skipped, as is reading a keyboard there is
// none of: such components leave their callbacks for the rest of the session. Engine::Reset turns it
// back on.
class Display {
public:
    static bool Drawn() { return drawn_; }
    static void SetDrawn(bool drawn) { drawn_ = drawn; }

private:
    static inline bool drawn_ = true;
};

// Scene-wide look the backend applies: fog and ambient light.
struct RenderSettings {
    static inline bool fog = false;
    static inline Color fogColor{0.7f, 0.75f, 0.8f, 1.0f};
    static inline float fogStartDistance = 80.0f;
    static inline float fogEndDistance = 400.0f;
    static inline Color ambientLight{0.4f, 0.4f, 0.45f, 1.0f};
    // Models wholly behind the solid cores of nearer ones are left out (off: to compare pictures).
    static inline bool occlusionCulling = true;
};

// Playback of a model's animation: the game sets only the speed; the backend runs the cycle.
class Animator final : public Component {
public:
    Animator() { receivesCallbacks_ = false; }
    float speed = 1.0f;
    float phase = 0.0f;  // position in the cycle (0..1), advanced by the backend
    std::string clip = "pedal";

private:
    int KindIndex() const override { return static_cast<int>(ComponentKind::Animator); }
};

// Lines drawn for one frame or for a duration.
struct DebugLine {
    Vec3 a, b;
    Color color;
    float until;  // game time after which it goes
};

class Debug {
public:
    static void DrawLine(Vec3 a, Vec3 b, Color color = Color::white(), float duration = 0.0f);
    static void DrawRay(Vec3 from, Vec3 dir, Color color = Color::white(), float duration = 0.0f) {
        DrawLine(from, from + dir, color, duration);
    }
    static const std::vector<DebugLine>& Lines();
    // Drops expired lines (the backend calls it once drawn).
    static void EndFrame();
    static void Clear();
};

}  // namespace eng
