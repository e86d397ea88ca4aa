// A coarse grid over a view of what the nearest solid objects cover, to leave out models hidden
// wholly behind them. Conservative: only cells wholly inside a solid's outline count, so what it
// calls hidden is hidden in the picture too. No GL here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/core/MathUtil.h"

namespace eng::render {

class OcclusionGrid {
public:
    static constexpr float kCell = 8.0f;  // pixels

    // Starts a view: its projection, size in pixels and near plane (clip w).
    void Reset(const Mat4& viewProj, int width, int height, float nearW);
    // A convex solid's eight corners under `model`; ignored unless wholly in front of the camera.
    void AddSolid(const Mat4& model, const std::array<Vec3, 8>& corners);
    // Whether the box (in model space) lies wholly behind what has been added.
    bool Hides(const Mat4& model, Vec3 bmin, Vec3 bmax) const;

private:
    bool Project(const Mat4& mvp, Vec3 p, Vec2& s, float& w) const;

    Mat4 vp_{1.0f};
    float w_ = 0, h_ = 0, nearW_ = 0;
    int cols_ = 0, rows_ = 0;
    bool any_ = false;
    std::vector<float> depth_;  // per cell: the nearest depth (clip w) at which it is known covered
};

}  // namespace eng::render
