// picture_crop: cuts rectangles out of a race screenshot, for the tips panel's close-ups.
//   picture_crop [--half] IN.png OUT.png X Y W H ...  pixels, origin at the top left; --half writes every
//                                                     cut at half its size
//   picture_crop IN.png OUT.png hud NAME MARGIN ...   around the race HUD element NAME, MARGIN reference
//                                                     pixels wider on every side (the HUD's own layout)
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/HudGeometry.h"

namespace {

// Writes the w x h cut starting at `first` (rows `stride` bytes apart), halved by averaging 2 x 2 pixels.
bool WriteHalf(const char* path, const unsigned char* first, int w, int h, int stride) {
    const int hw = w / 2, hh = h / 2;
    std::vector<unsigned char> out(static_cast<size_t>(hw) * hh * 4);
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < hw; ++x)
            for (int c = 0; c < 4; ++c) {
                const unsigned char* p = first + static_cast<size_t>(2 * y) * stride + 2 * x * 4 + c;
                out[(static_cast<size_t>(y) * hw + x) * 4 + c] =
                    static_cast<unsigned char>((p[0] + p[4] + p[stride] + p[stride + 4] + 2) / 4);
            }
    return stbi_write_png(path, hw, hh, 4, out.data(), hw * 4) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool half = argc > 1 && std::strcmp(argv[1], "--half") == 0;
    if (half) {
        --argc;
        ++argv;
    }
    if (argc < 6) {
        std::fprintf(stderr, "usage: picture_crop [--half] IN.png OUT.png (X Y W H | hud NAME MARGIN) ...\n");
        return 2;
    }
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(argv[1], &w, &h, &n, 4);
    if (!px) {
        std::fprintf(stderr, "picture_crop: cannot read %s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    int rc = 0;
    for (int a = 2, next = 0; a + 3 < argc; a = next) {
        int x, y, cw, ch;
        const bool hud = std::strcmp(argv[a + 1], "hud") == 0;
        next = a + (hud ? 4 : 5);
        if (next > argc) {
            std::fprintf(stderr, "picture_crop: %s: too few numbers\n", argv[a]);
            rc = 2;
            break;
        }
        if (hud) {
            auto r = content::RaceHudRect(argv[a + 2]);
            if (!r) {
                std::fprintf(stderr, "picture_crop: the race HUD has no %s\n", argv[a + 2]);
                rc = 1;
                continue;
            }
            // The screenshot is the whole canvas scaled to the window; its rows run top-down.
            const float s = static_cast<float>(w) / content::kRaceCanvasSize.x, m = std::strtof(argv[a + 3], nullptr);
            x = std::max(0, static_cast<int>((r->min.x - m) * s));
            y = std::max(0, static_cast<int>((content::kRaceCanvasSize.y - r->max.y - m) * s));
            cw = std::min(w - x, static_cast<int>((r->size().x + 2 * m) * s));
            ch = std::min(h - y, static_cast<int>((r->size().y + 2 * m) * s));
        } else {
            x = std::atoi(argv[a + 1]);
            y = std::atoi(argv[a + 2]);
            cw = std::atoi(argv[a + 3]);
            ch = std::atoi(argv[a + 4]);
        }
        if (x < 0 || y < 0 || cw <= 0 || ch <= 0 || x + cw > w || y + ch > h) {
            std::fprintf(stderr, "picture_crop: %s: %d,%d %dx%d is outside the %dx%d picture\n", argv[a], x, y, cw,
                         ch, w, h);
            rc = 1;
            continue;
        }
        const unsigned char* first = px + (static_cast<size_t>(y) * w + x) * 4;
        if (half ? !WriteHalf(argv[a], first, cw, ch, w * 4) : !stbi_write_png(argv[a], cw, ch, 4, first, w * 4)) {
            std::fprintf(stderr, "picture_crop: cannot write %s\n", argv[a]);
            rc = 1;
        }
    }
    stbi_image_free(px);
    return rc;
}
