/*
 * Keeps, for each 8-pixel cell of a view, the nearest clip w at which one solid is known to cover
 * the whole cell, and uses it to tell whether a box lies wholly behind. Reset comes first for a
 * view, since it sizes and empties the grid; AddSolid then lowers cell depths from a solid's
 * projected outline, and Hides only reads them. Both go through Project, which refuses points at
 * or before the near plane: such a solid covers nothing, and such a box counts as visible.
 */
#include "platform/render/OcclusionGrid.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace eng::render {

namespace {

// The convex outline of eight points, anticlockwise (monotone chain); its corner count.
int Hull(Vec2 (&p)[8], Vec2 (&out)[16]) {
    // The two walks below need the points by x, then y. `p` is reordered in place; the caller
    // reads only the outline afterwards.
    std::sort(std::begin(p), std::end(p), [](Vec2 a, Vec2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    auto turn = [](Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    int k = 0;
    for (int i = 0; i < 8; ++i) {
        while (k >= 2 && turn(out[k - 2], out[k - 1], p[i]) <= 0.0f) --k;
        out[k++] = p[i];
    }
    // The upper chain may not pop the lower one, hence the floor of k + 1. Turns of zero are
    // popped as well, so points all on one line leave two corners, which AddSolid rejects.
    for (int i = 6, lower = k + 1; i >= 0; --i) {
        while (k >= lower && turn(out[k - 2], out[k - 1], p[i]) <= 0.0f) --k;
        out[k++] = p[i];
    }
    return k - 1;
}

}  // namespace

void OcclusionGrid::Reset(const Mat4& viewProj, int width, int height, float nearW) {
    vp_ = viewProj;
    w_ = static_cast<float>(width);
    h_ = static_cast<float>(height);
    nearW_ = nearW;
    cols_ = std::max(0, (width + 7) / 8);
    rows_ = std::max(0, (height + 7) / 8);
    // 1e30 marks a cell as uncovered: no box in view is farther.
    depth_.assign(static_cast<size_t>(cols_) * rows_, 1e30f);
    any_ = false;
}

bool OcclusionGrid::Project(const Mat4& mvp, Vec3 p, Vec2& s, float& w) const {
    const Vec4 c = mvp * Vec4(p, 1.0f);
    // Written as a negated test so that a NaN is refused too.
    if (!(c.w > nearW_)) return false;
    w = c.w;
    s = Vec2((c.x / c.w * 0.5f + 0.5f) * w_, (c.y / c.w * 0.5f + 0.5f) * h_);
    return true;
}

void OcclusionGrid::AddSolid(const Mat4& model, const std::array<Vec3, 8>& corners) {
    if (cols_ == 0 || rows_ == 0) return;
    const Mat4 mvp = vp_ * model;
    Vec2 pts[8];
    float farW = 0.0f;
    for (int i = 0; i < 8; ++i) {
        float w;
        if (!Project(mvp, corners[i], pts[i], w)) return;
        // The farthest corner stands for the whole solid: with corners from w 4 to 6 its cells
        // hold 6, so a box starting at 5 stays visible and one starting at 7 is hidden.
        farW = std::max(farW, w);
    }
    Vec2 hull[16];
    const int n = Hull(pts, hull);
    if (n < 3) return;
    Vec2 lo = hull[0], hi = hull[0];
    for (int i = 1; i < n; ++i) {
        lo = glm::min(lo, hull[i]);
        hi = glm::max(hi, hull[i]);
    }
    // Grid corners in reach, as whole numbers of cells (the outline may run far off the view).
    const int i0 = static_cast<int>(std::ceil(std::max(lo.x / kCell, 0.0f)));
    // Rounding goes inward: an outline from x 10 to 45 gives grid corners 2 to 5, so only cells 2
    // to 4 (pixels 16 to 40) can be covered.
    const int i1 = static_cast<int>(std::floor(std::min(hi.x / kCell, static_cast<float>(cols_))));
    const int j0 = static_cast<int>(std::ceil(std::max(lo.y / kCell, 0.0f)));
    const int j1 = static_cast<int>(std::floor(std::min(hi.y / kCell, static_cast<float>(rows_))));
    if (i1 <= i0 || j1 <= j0) return;
    // Each row of grid corners meets the outline in one span (it is convex): the corners inside are
    // those in it, and a cell is covered when its corners in both its rows are.
    auto span = [&](int j, int& first, int& last) {
        const float y = j * kCell;
        float xl = 1e30f, xr = -1e30f;
        for (int e = 0; e < n; ++e) {
            const Vec2 a = hull[e], b = hull[(e + 1) % n];
            if (a.y == b.y || y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
            const float x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            xl = std::min(xl, x);
            xr = std::max(xr, x);
        }
        // The outline misses this row: first above last leaves no cell covered.
        if (xl > xr) {
            first = 1;
            last = 0;
            return;
        }
        first = std::max(i0, static_cast<int>(std::ceil(xl / kCell)));
        last = std::min(i1, static_cast<int>(std::floor(xr / kCell)));
    };
    int first0, last0;
    span(j0, first0, last0);
    for (int j = j0; j < j1; ++j) {
        int first1, last1;
        span(j + 1, first1, last1);
        const int from = std::max(first0, first1), to = std::min(last0, last1);  // corners in both rows
        for (int i = from; i < to; ++i) {
            float& d = depth_[static_cast<size_t>(j) * cols_ + i];
            d = std::min(d, farW);
            any_ = true;
        }
        first0 = first1;
        last0 = last1;
    }
}

bool OcclusionGrid::Hides(const Mat4& model, Vec3 bmin, Vec3 bmax) const {
    if (!any_) return false;
    const Mat4 mvp = vp_ * model;
    Vec2 lo(1e30f), hi(-1e30f);
    float nearW = 1e30f;
    for (int i = 0; i < 8; ++i) {
        const Vec3 p(i & 1 ? bmax.x : bmin.x, i & 2 ? bmax.y : bmin.y, i & 4 ? bmax.z : bmin.z);
        Vec2 s;
        float w;
        if (!Project(mvp, p, s, w)) return false;
        lo = glm::min(lo, s);
        hi = glm::max(hi, s);
        nearW = std::min(nearW, w);
    }
    lo = glm::max(lo, Vec2(0.0f));
    hi = glm::min(hi, Vec2(w_, h_));
    if (!(hi.x > lo.x && hi.y > lo.y)) return false;  // off the view: not ours to say
    const int i0 = static_cast<int>(lo.x / kCell), i1 = std::min(cols_ - 1, static_cast<int>(hi.x / kCell));
    const int j0 = static_cast<int>(lo.y / kCell), j1 = std::min(rows_ - 1, static_cast<int>(hi.y / kCell));
    // One touched cell that is uncovered, or covered no nearer than the box's nearest corner, is
    // enough to call the box visible.
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
            if (depth_[static_cast<size_t>(j) * cols_ + i] >= nearW) return false;
    return true;
}

}  // namespace eng::render
