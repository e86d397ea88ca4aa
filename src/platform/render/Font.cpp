// Glyph baking with stb_truetype and the procedural sprite shapes.
#include "platform/render/Font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/io/Log.h"

namespace eng::render {

// Turns TrueType outlines and a few computed shapes into one 8-bit distance-field atlas and tells
// callers where each lies in it. Load must succeed first: it reads both fonts, takes their
// metrics, bakes the sprites and then the digits. After that Get bakes a glyph when it is first
// asked for and answers from its cache later. Sprites and glyphs share one shelf allocator, one
// pixel buffer and one dirty row range. When the shelves run out, Get empties the atlas and starts
// again, so glyph uvs taken before that no longer hold.
static_assert(sizeof(stbtt_fontinfo) <= 256, "font info storage too small");

namespace {

// The header keeps stbtt_fontinfo as 256 raw bytes so that its users need no stb header; the size
// check above and the 8-byte alignment of the array are what make this cast workable.
stbtt_fontinfo* Info(unsigned char* storage) {
    return reinterpret_cast<stbtt_fontinfo*>(storage);
}
const stbtt_fontinfo* Info(const unsigned char* storage) {
    return reinterpret_cast<const stbtt_fontinfo*>(storage);
}

bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // An empty file counts as unreadable, so the font parser is not handed a buffer without bytes.
    return !out.empty();
}

// Signed distance (texels, positive inside) to a closed polygon.
float PolygonDistance(const std::vector<Vec2>& poly, Vec2 p) {
    float best = 1e9f;
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        Vec2 a = poly[j], b = poly[i];
        Vec2 ab = b - a;
        // The nearest point on the edge, with t held to the segment's ends. Two equal neighbouring
        // corners would make this 0/0, so polygons must list each corner once, without repeating
        // the first at the end.
        float t = glm::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0f, 1.0f);
        best = std::min(best, glm::length(p - (a + ab * t)));
        // Even-odd test with a ray towards +x, which also handles concave outlines such as the
        // bolt. The first half is true only when the edge's ends differ in y, so the division
        // cannot be by zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside ? best : -best;
}

}  // namespace

uint32_t DecodeUtf8(std::string_view s, size_t& i) {
    // Needs i < s.size(). The leading bits give the length: for the bytes C3 A9, C3 & 1F is 3 with
    // one byte to follow, and (3 << 6) | 29 hex gives E9, an e with an acute accent.
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    uint32_t cp;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c >> 5) == 6) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c >> 4) == 14) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c >> 3) == 30) {
        extra = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the string gives a single U+FFFD and uses up what is left,
    // so a caller's loop ends.
    if (i + extra >= s.size()) {
        i = s.size();
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) {
            // Skips only the bytes before the offending one, which may itself start a valid
            // character and is decoded by the next call.
            i += k;
            return 0xFFFD;
        }
        cp = (cp << 6) | (n & 0x3F);
    }
    i += extra + 1;
    return cp;
}

bool FontAtlas::Load(const std::string& dir) {
    const std::string base = dir.empty() ? "/usr/share/fonts/truetype/dejavu/" : dir + "/";
    const char* files[2] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
    for (int f = 0; f < 2; ++f) {
        // stbtt_fontinfo points into the file's bytes instead of copying them, so fontData_ has to
        // stay unchanged for as long as glyphs are baked.
        if (!ReadFile(base + files[f], fontData_[f]) ||
            !stbtt_InitFont(Info(fontInfo_[f]), fontData_[f].data(),
                            stbtt_GetFontOffsetForIndex(fontData_[f].data(), 0))) {
            Log::Error("Font not found or unreadable: " + base + files[f]);
            return false;
        }
        // Font units to texels at the bake size: with 2048 units to the em the factor is 40 /
        // 2048, about 0.0195. Metrics, advances and kerning all go through it.
        scale_[f] = stbtt_ScaleForMappingEmToPixels(Info(fontInfo_[f]), kBakePx);
        int a, d, g;
        stbtt_GetFontVMetrics(Info(fontInfo_[f]), &a, &d, &g);
        ascent_[f] = a * scale_[f];
        descent_[f] = d * scale_[f];
        lineGap_[f] = g * scale_[f];
    }
    pixels_.assign(static_cast<size_t>(kSize) * kSize, 0);
    glyphs_.clear();
    shelfX_ = shelfY_ = shelfH_ = 0;
    BakeSprites();
    // Digits and their signs up front: clocks, counters and countdowns change them while on view, and
    // a glyph first met then would fill the cache (an allocation) in the middle of a race or a wait.
    for (int f = 0; f < 2; ++f)
        for (char c : std::string_view("0123456789:.,%+-/[]() ")) Get(f, static_cast<uint8_t>(c));
    loaded_ = true;
    return true;
}

bool FontAtlas::Allocate(int w, int h, int& x, int& y) {
    // Shelf packing: boxes go left to right, and a new shelf starts below the tallest box of the
    // last. The extra texel to the right and below keeps filtering from mixing neighbours.
    if (shelfX_ + w + 1 > kSize) {
        shelfY_ += shelfH_ + 1;
        shelfX_ = 0;
        shelfH_ = 0;
    }
    if (shelfY_ + h + 1 > kSize || w + 1 > kSize) return false;
    x = shelfX_;
    y = shelfY_;
    shelfX_ += w + 1;
    shelfH_ = std::max(shelfH_, h);
    return true;
}

void FontAtlas::MarkDirty(int y, int h) {
    // Keeps a single range that covers all changes: rows 0 to 65 and then 100 to 140 become 0 to
    // 140, including the untouched rows between.
    if (dirtyBottom <= dirtyTop) {
        dirtyTop = y;
        dirtyBottom = y + h;
    } else {
        dirtyTop = std::min(dirtyTop, y);
        dirtyBottom = std::max(dirtyBottom, y + h);
    }
}

void FontAtlas::BakeSprites() {
    // A 4x4 block of full coverage, sampled at its middle for solid quads.
    int x = 0, y = 0;
    if (!Allocate(4, 4, x, y)) return;  // cannot fail on a fresh atlas
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) pixels_[(y + j) * kSize + x + i] = 255;
    white_ = Vec2((x + 2.0f) / kSize, (y + 2.0f) / kSize);

    // Shapes as distance fields in a 64-texel cell (shape within [pad, 64 - pad]).
    constexpr int kCell = 64;
    // With a pad of 5 the centre is 32 and the radius 27, which leaves the field its full reach
    // outside the shape.
    const float c = kCell * 0.5f, r = c - kPad;
    auto bake = [&](const std::string& name, auto distance) {
        int sx, sy;
        if (!Allocate(kCell, kCell, sx, sy)) return;
        for (int j = 0; j < kCell; ++j)
            for (int i = 0; i < kCell; ++i) {
                // Cell y runs down the texture; shapes are defined with y up.
                Vec2 p(i + 0.5f, kCell - (j + 0.5f));
                float d = distance(p);
                // The same encoding as the glyphs get below: 128 on the edge and 25.4 per texel,
                // so 5 texels inside gives 255 and 5 outside gives 1.
                float v = 128.0f + d * (127.0f / kPad);
                pixels_[(sy + j) * kSize + sx + i] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
            }
        // v0 is the top row of the cell (texture y down); quads map v0 to their top edge.
        sprites_[name] = UvRect{(sx + 0.5f) / kSize, (sy + 0.5f) / kSize, (sx + kCell - 0.5f) / kSize,
                                (sy + kCell - 0.5f) / kSize};
    };
    bake("round", [&](Vec2 p) { return r - glm::length(p - Vec2(c)); });
    bake("knob", [&](Vec2 p) { return r - glm::length(p - Vec2(c)); });
    bake("ring",
         [&](Vec2 p) { return std::min(r - glm::length(p - Vec2(c)), glm::length(p - Vec2(c)) - r * 0.6f); });
    bake("rounded", [&](Vec2 p) {
        // Distance to a box with round corners of radius 14. At the middle q is -13 on both axes,
        // so outside is -13 - 14 = -27 and the result is 27 texels inside.
        const float rr = 14.0f;
        Vec2 q = glm::abs(p - Vec2(c)) - Vec2(r - rr);
        float outside = glm::length(glm::max(q, Vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - rr;
        return -outside;
    });
    // Pointing up: a head and a shaft.
    std::vector<Vec2> arrow = {{c, kCell - kPad},    {kCell - kPad, c + 4}, {c + 9, c + 4},
                               {c + 9, float(kPad)}, {c - 9, float(kPad)},  {c - 9, c + 4},
                               {float(kPad), c + 4}};
    bake("arrow", [&](Vec2 p) { return PolygonDistance(arrow, p); });
    std::vector<Vec2> tri = {{c, kCell - kPad}, {kCell - kPad, float(kPad)}, {float(kPad), float(kPad)}};
    bake("triangle", [&](Vec2 p) { return PolygonDistance(tri, p); });
    // A thin outline circle, for dials.
    bake("circle", [&](Vec2 p) {
        float d = glm::length(p - Vec2(c));
        // The band runs from 0.86 r to r, about 3.8 texels wide, so its middle reaches only some
        // 1.9 texels, a value near 176 and not 255.
        return std::min(r - d, d - r * 0.86f);
    });
    // A lightning bolt, for energy.
    std::vector<Vec2> bolt = {{c + 8, kCell - kPad}, {c - 13, c - 2}, {c - 1, c - 2},
                              {c - 8, float(kPad)},  {c + 13, c + 5}, {c + 1, c + 5}};
    bake("bolt", [&](Vec2 p) { return PolygonDistance(bolt, p); });
    MarkDirty(0, shelfY_ + shelfH_ + 1);
}

bool FontAtlas::Sprite(std::string_view name, UvRect& uv) const {
    auto it = sprites_.find(name);
    if (it == sprites_.end()) return false;
    uv = it->second;
    return true;
}

// The reference stays good while other glyphs are added, as unordered_map does not move its
// elements, but a rebuild of the atlas clears the map. Copy the glyph if it is needed past another
// Get.
const Glyph& FontAtlas::Get(int font, uint32_t cp) {
    font = font == Bold ? Bold : Regular;
    uint64_t key = (static_cast<uint64_t>(font) << 32) | cp;
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;

    Glyph g;
    stbtt_fontinfo* info = Info(fontInfo_[font]);
    int index = stbtt_FindGlyphIndex(info, static_cast<int>(cp));
    // Index 0 means that the font lacks the character. The copy of '?' is stored under the missing
    // code point, so the search is not repeated; excluding '?' itself ends the recursion.
    if (index == 0 && cp != '?') {
        const Glyph& q = Get(font, '?');
        return glyphs_[key] = q;
    }
    int adv, lsb;
    stbtt_GetGlyphHMetrics(info, index, &adv, &lsb);
    g.advance = adv * scale_[font];
    int w = 0, h = 0, xoff = 0, yoff = 0;
    unsigned char* sdf =
        stbtt_GetGlyphSDF(info, scale_[font], index, kPad, 128, 127.0f / kPad, &w, &h, &xoff, &yoff);
    int x, y;
    // A space has no outline and gives no bitmap: the glyph then stays empty but keeps its
    // advance.
    if (sdf && w > 0 && h > 0) {
        if (!Allocate(w, h, x, y)) {
            // Full: start over with the glyphs in use being baked again as they come.
            Log::Warning("Glyph atlas full; rebuilding it");
            stbtt_FreeSDF(sdf, nullptr);
            std::fill(pixels_.begin(), pixels_.end(), 0);
            glyphs_.clear();
            shelfX_ = shelfY_ = shelfH_ = 0;
            sprites_.clear();
            BakeSprites();
            // Bakes the same glyph again in the emptied atlas. The sprites go in first, as their
            // uvs and the white texel must exist again before anything is drawn.
            return Get(font, cp);
        }
        for (int j = 0; j < h; ++j) std::memcpy(&pixels_[(y + j) * kSize + x], sdf + j * w, w);
        MarkDirty(y, h);
        g.empty = false;
        g.x0 = static_cast<float>(xoff);
        g.x1 = static_cast<float>(xoff + w);
        // stb gives offsets with y down from the baseline, padding included. With yoff = -34 and h
        // = 40 the top is 34 and the bottom 34 - 40 = -6.
        g.y0 = static_cast<float>(-yoff - h);  // bottom
        g.y1 = static_cast<float>(-yoff);      // top
        g.u0 = static_cast<float>(x) / kSize;
        g.u1 = static_cast<float>(x + w) / kSize;
        g.v0 = static_cast<float>(y) / kSize;      // top row
        g.v1 = static_cast<float>(y + h) / kSize;  // bottom row
    }
    if (sdf) stbtt_FreeSDF(sdf, nullptr);
    return glyphs_[key] = g;
}

float FontAtlas::Kern(int font, uint32_t a, uint32_t b) const {
    font = font == Bold ? Bold : Regular;
    return stbtt_GetCodepointKernAdvance(Info(fontInfo_[font]), static_cast<int>(a), static_cast<int>(b)) *
           scale_[font];
}

}  // namespace eng::render
