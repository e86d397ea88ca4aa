// The picture registry and the code-drawn picture raster (PNG files are read in PictureFiles.cpp).
#include "platform/ui/Pictures.h"

#include <algorithm>
#include <cmath>

#include "platform/io/Log.h"

namespace eng {

namespace {
// Pictures are held by value, so a pointer from Find or a reference into All can dangle or show
// another picture once something is added, removed or cleared.
std::vector<Picture> g_pictures;
// Only equality with an earlier reading matters; starting at 1 lets a reader that remembers 0 see
// a change the first time.
uint64_t g_generation = 1;
}  // namespace

bool Pictures::Register(Picture p) {
    // The signs are tested before the byte count, so a negative size never reaches the cast to
    // size_t. A 2 x 3 picture must bring exactly 24 bytes.
    if (p.name.empty() || p.width <= 0 || p.height <= 0 ||
        p.rgba.size() != static_cast<size_t>(p.width) * p.height * 4) {
        Log::Error("Picture \"" + p.name + "\" has no pixels or a wrong size; not registered.");
        return false;
    }
    // Counted only after the checks, so a refused picture causes no repacking, and before the
    // search, so replacing and appending both count.
    ++g_generation;
    for (Picture& q : g_pictures)
        if (q.name == p.name) {
            // The new picture takes over the old slot, so the order in All does not change, though
            // the pixels behind an earlier Find pointer do.
            q = std::move(p);
            return true;
        }
    g_pictures.push_back(std::move(p));
    return true;
}

const Picture* Pictures::Find(std::string_view name) {
    for (const Picture& p : g_pictures)
        if (p.name == name) return &p;
    return nullptr;
}

void Pictures::Remove(std::string_view name) {
    // erase_if returns how many went, so removing an unknown name leaves the generation alone.
    if (std::erase_if(g_pictures, [&](const Picture& p) { return p.name == name; })) ++g_generation;
}

const std::vector<Picture>& Pictures::All() { return g_pictures; }

uint64_t Pictures::generation() { return g_generation; }

void Pictures::Clear() {
    g_pictures.clear();
    ++g_generation;
}

// [SECTION] PictureCanvas

PictureCanvas::PictureCanvas(int width, int height)
    : w_(std::max(1, width)), h_(std::max(1, height)), px_(static_cast<size_t>(w_) * h_, Vec4(0.0f)) {}

// Source-over for straight alpha. The coordinates are not checked here; Shape and Glow clip their
// loops to the canvas before calling.
void PictureCanvas::Blend(int x, int y, Color c, float cover) {
    Vec4& d = px_[static_cast<size_t>(y) * w_ + x];
    float a = std::clamp(c.a * cover, 0.0f, 1.0f);
    float outA = a + d.w * (1.0f - a);
    // Nothing here and nothing added: leaving now avoids dividing by zero below.
    if (outA <= 0.0f) return;
    // The sum is weighted by alpha, then divided by the new alpha to be straight again.
    // Half-covered opaque red over opaque blue: a = 0.5, outA = 1, result (0.5, 0, 0.5).
    Vec3 rgb = (Vec3(c.r, c.g, c.b) * a + Vec3(d) * d.w * (1.0f - a)) / outA;
    d = Vec4(rgb, outA);
}

// Overwrites colour and alpha instead of blending, so a transparent colour clears the canvas.
void PictureCanvas::Fill(Color c) { std::fill(px_.begin(), px_.end(), Vec4(c.r, c.g, c.b, c.a)); }

void PictureCanvas::VerticalGradient(Color b, Color t) {
    for (int y = 0; y < h_; ++y) {
        // Row 0 is the bottom and gets exactly b, the last row exactly t; with 5 rows k runs 0,
        // 0.25, 0.5, 0.75, 1. A single row would divide by zero, so it takes b.
        float k = h_ > 1 ? static_cast<float>(y) / (h_ - 1) : 0.0f;
        Vec4 c = glm::mix(Vec4(b.r, b.g, b.b, b.a), Vec4(t.r, t.g, t.b, t.a), k);
        std::fill_n(px_.begin() + static_cast<size_t>(y) * w_, w_, c);
    }
}

float PictureCanvas::DistRoundedRect(Vec2 p, Vec2 lo, Vec2 hi, float r) {
    Vec2 c = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
    // A radius above half the shorter side would turn the inner box inside out; capped, the shape
    // becomes a pill or a circle.
    r = std::min(r, std::min(half.x, half.y));
    // By symmetry one quadrant is enough: q is the offset from the box shrunk by r. For
    // (0,0)-(10,6), r = 2 and p = (12,3), q = (4,-1), giving 4 + 0 - 2 = 2 pixels outside.
    Vec2 q = glm::abs(p - c) - (half - Vec2(r));
    return glm::length(glm::max(q, Vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - r;
}

float PictureCanvas::DistSegment(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 ab = b - a;
    float len2 = glm::dot(ab, ab);
    // Clamping t keeps the nearest point between the ends, which is what rounds a capsule's caps.
    // If a equals b, t = 0 and this is the distance to a point.
    float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(p - (a + ab * t));
}

float PictureCanvas::DistPolygon(const std::vector<Vec2>& poly, Vec2 p) {
    float best = 1e9f;
    bool inside = false;
    // j trails i and starts at the last point, so the closing edge is included. With no points the
    // loop is skipped and the large starting distance is returned.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        Vec2 a = poly[j], b = poly[i];
        best = std::min(best, DistSegment(p, a, b));
        // Even-odd test with a ray towards +x. Comparing both ends with the same strict test
        // counts a shared vertex once and skips horizontal edges, so the division never meets b.y
        // == a.y.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside ? -best : best;
}

void PictureCanvas::Circle(Vec2 c, float r, Color col) {
    Shape(c - Vec2(r), c + Vec2(r), [&](Vec2 p) { return glm::length(p - c) - r; }, col);
}

void PictureCanvas::Ring(Vec2 c, float inner, float outer, Color col) {
    Shape(c - Vec2(outer), c + Vec2(outer),
          [&](Vec2 p) {
              float d = glm::length(p - c);
              // The larger of the two distances intersects the outer disc with the outside of the
              // inner one. With inner 5, outer 8 and d = 6 it is max(-2, -1) = -1, inside.
              return std::max(d - outer, inner - d);
          },
          col);
}

void PictureCanvas::RoundedRect(Vec2 lo, Vec2 hi, float r, Color col) {
    Shape(lo, hi, [&](Vec2 p) { return DistRoundedRect(p, lo, hi, r); }, col);
}

void PictureCanvas::RoundedRectGradient(Vec2 lo, Vec2 hi, float r, Color b, Color t) {
    Shape(lo, hi, [&](Vec2 p) { return DistRoundedRect(p, lo, hi, r); },
          [&](Vec2 p) {
              // Clamped because Shape also visits pixels just outside the rectangle; the floor of
              // 1 keeps a flat rectangle from dividing by zero.
              float k = std::clamp((p.y - lo.y) / std::max(hi.y - lo.y, 1.0f), 0.0f, 1.0f);
              return Color(b.r + (t.r - b.r) * k, b.g + (t.g - b.g) * k, b.b + (t.b - b.b) * k,
                           b.a + (t.a - b.a) * k);
          });
}

void PictureCanvas::Capsule(Vec2 a, Vec2 b, float hw, Color col) {
    Shape(glm::min(a, b) - Vec2(hw), glm::max(a, b) + Vec2(hw), [&](Vec2 p) { return DistSegment(p, a, b) - hw; },
          col);
}

void PictureCanvas::Arc(Vec2 c, float r, float hw, float a0, float a1, Color col) {
    float s = a0 * Mathf::Deg2Rad, e = a1 * Mathf::Deg2Rad;
    // The angle test below needs s <= e, so the ends may be given in either order.
    if (e < s) std::swap(s, e);
    Vec2 ps = c + r * Vec2(std::cos(s), std::sin(s)), pe = c + r * Vec2(std::cos(e), std::sin(e));
    Shape(c - Vec2(r + hw), c + Vec2(r + hw),
          [&](Vec2 p) {
              Vec2 d = p - c;
              float ang = std::atan2(d.y, d.x);
              // The angle brought into [s, s + 2 pi) to test whether it lies on the arc.
              while (ang < s) ang += 2 * Mathf::PI;
              while (ang >= s + 2 * Mathf::PI) ang -= 2 * Mathf::PI;
              // Within the sweep the distance is to the circle itself, beyond it to the nearer end
              // point, which gives the round ends. For an arc from 350 to 370 degrees, a point at
              // 5 degrees is brought to 365 and counts as on it.
              if (ang <= e) return std::abs(glm::length(d) - r) - hw;
              return std::min(glm::length(p - ps), glm::length(p - pe)) - hw;
          },
          col);
}

void PictureCanvas::Polygon(const std::vector<Vec2>& pts, Color col) {
    if (pts.size() < 3) return;
    Vec2 lo(1e9f), hi(-1e9f);
    for (Vec2 p : pts) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    Shape(lo, hi, [&](Vec2 p) { return DistPolygon(pts, p); }, col);
}

void PictureCanvas::Glow(Vec2 c, float r, Color col) {
    for (int y = std::max(0, int(c.y - r)); y < std::min(h_, int(c.y + r) + 1); ++y)
        for (int x = std::max(0, int(c.x - r)); x < std::min(w_, int(c.x + r) + 1); ++x) {
            // Measured from the pixel centre as a fraction of r; at half the radius the squared
            // falloff leaves a quarter of the colour's alpha.
            float d = glm::length(Vec2(x + 0.5f, y + 0.5f) - c) / r;
            if (d >= 1.0f) continue;
            float k = (1.0f - d) * (1.0f - d);  // soft towards the rim
            Blend(x, y, col, k);
        }
}

void PictureCanvas::FadeBottom(float height) {
    for (int y = 0; y < h_ && y < height; ++y) {
        // Sampled at the row's centre and then eased by smoothstep: with height 4 the bottom row
        // has k = 0.125, so its alpha is multiplied by about 0.043.
        float k = (y + 0.5f) / height;
        k = k * k * (3.0f - 2.0f * k);
        for (int x = 0; x < w_; ++x) px_[static_cast<size_t>(y) * w_ + x].w *= k;
    }
}

Picture PictureCanvas::Take(std::string name, Vec4 border) const {
    Picture p;
    p.name = std::move(name);
    p.width = w_;
    p.height = h_;
    p.border = border;
    p.rgba.resize(static_cast<size_t>(w_) * h_ * 4);
    // Clamps before scaling, since colours may lie outside 0..1, and rounds to nearest: 0.5
    // becomes 128.
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            const Vec4& c = px_[static_cast<size_t>(y) * w_ + x];
            // The canvas stores rows bottom-up and Picture top-down, so rows are flipped: in a
            // picture 4 high, canvas row 0 lands in row 3.
            uint8_t* o = &p.rgba[(static_cast<size_t>(h_ - 1 - y) * w_ + x) * 4];
            o[0] = byte(c.x);
            o[1] = byte(c.y);
            o[2] = byte(c.z);
            o[3] = byte(c.w);
        }
    return p;
}

}  // namespace eng
