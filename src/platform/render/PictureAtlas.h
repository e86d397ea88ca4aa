// The registry's pictures packed into RGBA pages (premultiplied alpha) for the UI batch. The pages
// are layers of one texture with the glyphs, so every page has the same height.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/MathUtil.h"

namespace eng::render {

class PictureAtlas {
public:
    static constexpr int kPage = 2048;  // page width and greatest height, texels
    static constexpr int kPad = 2;      // edge texels repeated around each picture

    struct Entry {
        int page = 0;
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // v0 is the picture's top row
        int width = 0, height = 0;
        Vec4 border{0.0f};  // left, bottom, right, top, pixels
        float texelU = 0, texelV = 0;  // one texel of its page in uv
    };

    // Packs every registered picture again when the registry changed since the last call.
    void Sync();
    const Entry* Find(std::string_view name) const;
    int pageCount() const { return static_cast<int>(pages_.size()); }
    const std::vector<uint8_t>& page(int i) const { return pages_[i]; }
    // Every page is as tall as the fullest needs (a power of two), so a small set costs little memory.
    int pageHeight(int i) const { return static_cast<int>(pages_[i].size() / (kPage * 4)); }
    // Bumped when the pages were repacked (the backend uploads them again).
    uint64_t version() const { return version_; }

private:
    std::vector<std::vector<uint8_t>> pages_;
    // Looked up by the name's characters, with no string made for a lookup (the UI's, every frame).
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> entries_;
    uint64_t generation_ = 0;
    uint64_t version_ = 0;
};

}  // namespace eng::render
