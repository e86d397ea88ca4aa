// Text and sprite atlas: signed-distance glyphs of the DejaVu fonts baked on first use, procedural
// sprite shapes, one 8-bit texture the UI batch samples. No GL here: the backend uploads the pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/MathUtil.h"

namespace eng::render {

// A glyph at the bake size: its box relative to the pen on the baseline (y up) and its atlas uvs.
struct Glyph {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float advance = 0;
    bool empty = true;  // nothing to draw (a space)
};

struct UvRect {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

class FontAtlas {
public:
    static constexpr int kSize = 1024;       // atlas side, texels
    static constexpr float kBakePx = 40.0f;  // em size the glyphs are baked at
    static constexpr int kPad = 5;           // distance field reach, texels
    enum FontId { Regular = 0, Bold = 1 };

    // Reads the two fonts (regular and bold) from the system's DejaVu folder, or `dir` when given.
    bool Load(const std::string& dir = "");
    bool loaded() const { return loaded_; }

    const Glyph& Get(int font, uint32_t codepoint);
    float Kern(int font, uint32_t a, uint32_t b) const;
    // Vertical metrics at the bake size, y up: ascent > 0, descent < 0.
    float ascent(int font) const { return ascent_[font]; }
    float descent(int font) const { return descent_[font]; }
    float lineGap(int font) const { return lineGap_[font]; }

    // A fully covered texel for solid quads.
    Vec2 whiteUv() const { return white_; }
    // A named sprite shape ("round", "arrow", "rounded", "triangle", "ring", "knob"); false if unknown.
    bool Sprite(std::string_view name, UvRect& uv) const;

    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // Rows changed since the last upload (an empty range when none).
    int dirtyTop = 0, dirtyBottom = 0;
    void ClearDirty() { dirtyTop = dirtyBottom = 0; }

private:
    bool Allocate(int w, int h, int& x, int& y);
    void MarkDirty(int y, int h);
    void BakeSprites();

    bool loaded_ = false;
    std::vector<unsigned char> fontData_[2];
    alignas(8) unsigned char fontInfo_[2][256];  // stbtt_fontinfo, kept opaque here
    float scale_[2] = {0, 0};
    float ascent_[2] = {0, 0}, descent_[2] = {0, 0}, lineGap_[2] = {0, 0};
    std::vector<uint8_t> pixels_;
    std::unordered_map<uint64_t, Glyph> glyphs_;
    // Looked up by the name's characters, with no string made for a lookup (the UI's, every frame).
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, UvRect, NameHash, std::equal_to<>> sprites_;
    Vec2 white_{0.0f};
    int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
};

// Decodes one UTF-8 sequence at `i` (advanced past it); invalid bytes give U+FFFD.
uint32_t DecodeUtf8(std::string_view s, size_t& i);

}  // namespace eng::render
