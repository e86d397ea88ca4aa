// Pictures by name for Image::sprite: RGBA drawn by code at start (PictureCanvas) or read from PNG
// files the project owns, with optional 9-slice borders. Headless: the backend packs them into its
// textures whenever the set changes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Render.h"

namespace eng {

struct Picture {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows top-down, straight (not premultiplied) alpha
    Vec4 border{0.0f};          // 9-slice borders in pixels: left, bottom, right, top
};

class Pictures {
public:
    // Adds a picture, or replaces the one of that name. A picture without pixels is refused.
    static bool Register(Picture p);
    // Reads a PNG (any channel count) under `name`; false, with a log line, if it cannot be read.
    static bool LoadPng(const std::string& name, const std::string& path, Vec4 border = Vec4(0.0f));
    static const Picture* Find(std::string_view name);
    static void Remove(std::string_view name);
    static const std::vector<Picture>& All();
    // Bumped on every change, so the backend knows to pack again.
    static uint64_t generation();
    static void Clear();
};

// A small raster to draw pictures by code: shapes by signed distance (anti-aliased over one pixel),
// blended over what is there. Pixel units, y up, (0, 0) the lower-left corner of the picture.
class PictureCanvas {
public:
    PictureCanvas(int width, int height);
    int width() const { return w_; }
    int height() const { return h_; }

    // Any shape: `distance(p)` < 0 inside, in pixels; `colour(p)` its colour there. Only the pixels
    // of [lo, hi] are visited.
    template <class Dist, class Paint>
    void Shape(Vec2 lo, Vec2 hi, Dist distance, Paint colour) {
        int x0 = std::max(0, static_cast<int>(lo.x) - 1), x1 = std::min(w_ - 1, static_cast<int>(hi.x) + 1);
        int y0 = std::max(0, static_cast<int>(lo.y) - 1), y1 = std::min(h_ - 1, static_cast<int>(hi.y) + 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                Vec2 p(x + 0.5f, y + 0.5f);
                float cover = 0.5f - static_cast<float>(distance(p));
                if (cover <= 0.0f) continue;
                Blend(x, y, colour(p), cover > 1.0f ? 1.0f : cover);
            }
    }
    template <class Dist>
    void Shape(Vec2 lo, Vec2 hi, Dist distance, Color c) {
        Shape(lo, hi, distance, [c](Vec2) { return c; });
    }

    void Fill(Color c);
    void VerticalGradient(Color bottom, Color top);
    void Circle(Vec2 centre, float radius, Color c);
    void Ring(Vec2 centre, float inner, float outer, Color c);
    void RoundedRect(Vec2 lo, Vec2 hi, float radius, Color c);
    void RoundedRectGradient(Vec2 lo, Vec2 hi, float radius, Color bottom, Color top);
    // A stroke from a to b with round ends.
    void Capsule(Vec2 a, Vec2 b, float halfWidth, Color c);
    // A stroke along a circle from a0 to a1 degrees (counter-clockwise from +x), round ends.
    void Arc(Vec2 centre, float radius, float halfWidth, float a0, float a1, Color c);
    // Any simple polygon, either winding.
    void Polygon(const std::vector<Vec2>& points, Color c);
    // A soft disc: full colour at the centre fading to nothing at `radius`.
    void Glow(Vec2 centre, float radius, Color c);
    // Multiplies the alpha of the lowest `height` rows by a ramp from 0 (bottom row) to 1.
    void FadeBottom(float height);

    Picture Take(std::string name, Vec4 border = Vec4(0.0f)) const;

    // Signed distances (negative inside) for shapes built from these.
    static float DistRoundedRect(Vec2 p, Vec2 lo, Vec2 hi, float radius);
    static float DistSegment(Vec2 p, Vec2 a, Vec2 b);
    static float DistPolygon(const std::vector<Vec2>& points, Vec2 p);

private:
    void Blend(int x, int y, Color c, float cover);
    int w_, h_;
    std::vector<Vec4> px_;  // straight colour and alpha, rows bottom-up
};

}  // namespace eng
