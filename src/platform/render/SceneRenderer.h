// Draws the loaded scenes with OpenGL: mesh renderers instanced by mesh and material, skinned
// riders from baked pose tables with a phase per instance, level-of-detail choice, one directional
// light, distance fog, the sky, debug lines, then the UI batch on top.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Render.h"
#include "platform/render/Font.h"
#include "platform/render/Ui.h"

namespace eng::render {

// One draw call of a frame, for benchmarks and tests: what it drew and how much.
struct DrawRecord {
    char material[24] = {};
    char mesh[24] = {};
    int instances = 0;
    int triangles = 0;
    bool ui = false;
};

struct FrameStats {
    int drawCalls = 0;
    int instances = 0;  // objects drawn (an instanced call counts each of them)
    int triangles = 0;
    int culled = 0;  // renderers outside the view or beyond their last level of detail
    int uiDrawCalls = 0;  // of drawCalls, the UI's
    // The first draws of the frame in order (all of them up to the capacity).
    static constexpr int kRecordCapacity = 64;
    DrawRecord records[kRecordCapacity];
    int recorded = 0;
    void Record(const std::string& material, const std::string& mesh, int instances, int triangles, bool ui);
};

// The level a group shows for an object `size` metres tall at `distance` metres, under a vertical
// field of view in degrees; -1 when it falls below the last level's height.
int ChooseLod(const LODGroup& group, float size, float distance, float fovDegrees);

class SceneRenderer {
public:
    SceneRenderer();
    ~SceneRenderer();
    // Compiles the shaders for the context's language ("330 core" or "300 es") and creates buffers.
    bool Init(bool gles, std::string* error);
    void Shutdown();

    // Moves every animator's phase on by dt seconds of its clip at its speed.
    static void AdvanceAnimators(float dt);

    // Draws every enabled camera's view, each followed by the canvases over it, then the overlay
    // canvases, into the current framebuffer.
    void Render(int width, int height, const UiDrawList& ui, FontAtlas& atlas);
    const FrameStats& stats() const { return stats_; }

private:
    void PrepareUi(const UiDrawList& ui, FontAtlas& atlas);
    void DrawUi(const UiDrawList& ui, size_t& next, const Camera* cam, int width, int height);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    FrameStats stats_;
};

}  // namespace eng::render
