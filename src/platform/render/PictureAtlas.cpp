// Shelf packing of the registry's pictures into pages.
#include "platform/render/PictureAtlas.h"

#include <algorithm>

#include "platform/io/Log.h"
#include "platform/ui/Pictures.h"

namespace eng::render {

void PictureAtlas::Sync() {
    // A change rebuilds the whole atlas, so entries that Find returned earlier do not outlive it,
    // and the new version tells the renderer to upload every page again.
    if (Pictures::generation() == generation_) return;
    generation_ = Pictures::generation();
    ++version_;
    pages_.clear();
    entries_.clear();
    const auto& all = Pictures::All();
    std::vector<const Picture*> order;
    for (const Picture& p : all) order.push_back(&p);
    // Tallest first keeps the shelves full.
    std::stable_sort(order.begin(), order.end(),
                     [](const Picture* a, const Picture* b) { return a->height > b->height; });
    // The next free place on the last page, and the height of the shelf being filled.
    int x = 0, y = 0, shelf = 0;
    std::vector<int> used;  // rows in use per page
    for (const Picture* p : order) {
        int w = p->width + 2 * kPad, h = p->height + 2 * kPad;
        if (w > kPage || h > kPage) {
            Log::Error("Picture \"" + p->name + "\" is larger than a texture page; not drawn.");
            continue;
        }
        // Two pictures 1000 wide take 1004 texels each and share a shelf; a third would end at
        // 3012, past 2048, so it opens the next shelf.
        if (pages_.empty() || x + w > kPage) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        if (pages_.empty() || y + h > kPage) {
            // Pages start at full height, as the rows needed are known only at the end, and
            // zeroed, so unused texels are transparent.
            pages_.emplace_back(static_cast<size_t>(kPage) * kPage * 4, 0);
            used.push_back(0);
            x = y = shelf = 0;
        }
        std::vector<uint8_t>& page = pages_.back();
        // Premultiplied texels, the picture's edge repeated into the padding so filtering at its
        // border does not pull in a neighbour.
        for (int j = 0; j < h; ++j) {
            int sy = std::clamp(j - kPad, 0, p->height - 1);
            for (int i = 0; i < w; ++i) {
                int sx = std::clamp(i - kPad, 0, p->width - 1);
                const uint8_t* s = &p->rgba[(static_cast<size_t>(sy) * p->width + sx) * 4];
                uint8_t* d = &page[(static_cast<size_t>(y + j) * kPage + x + i) * 4];
                unsigned a = s[3];
                // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 =
                // 100.
                d[0] = static_cast<uint8_t>((s[0] * a + 127) / 255);
                d[1] = static_cast<uint8_t>((s[1] * a + 127) / 255);
                d[2] = static_cast<uint8_t>((s[2] * a + 127) / 255);
                d[3] = static_cast<uint8_t>(a);
            }
        }
        Entry e;
        e.page = pageCount() - 1;
        // Texel coordinates for now; uvs once the page's height is known.
        e.u0 = static_cast<float>(x + kPad);
        e.v0 = static_cast<float>(y + kPad);
        e.u1 = static_cast<float>(x + kPad + p->width);
        e.v1 = static_cast<float>(y + kPad + p->height);
        e.width = p->width;
        e.height = p->height;
        e.border = p->border;
        entries_[p->name] = e;
        x += w;
        shelf = std::max(shelf, h);
        used[pageCount() - 1] = std::max(used[pageCount() - 1], y + shelf);
    }
    // With the fullest page at 300 rows the height doubles from 64 to 512. Rows are stored top
    // down, so the resize below cuts only unused rows.
    int height = 64;
    for (int rows : used)
        while (height < rows) height *= 2;
    for (auto& page : pages_) page.resize(static_cast<size_t>(kPage) * height * 4);
    for (auto& [name, e] : entries_) {
        // Dividing by the final height has to wait for the resize, because pageHeight works from
        // the page's size in bytes.
        const float h = static_cast<float>(pageHeight(e.page));
        e.texelU = 1.0f / kPage;
        e.texelV = 1.0f / h;
        e.u0 /= kPage;
        e.u1 /= kPage;
        e.v0 /= h;
        e.v1 /= h;
    }
}

const PictureAtlas::Entry* PictureAtlas::Find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace eng::render
