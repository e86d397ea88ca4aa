// picture_crop: cuts rectangles out of a screenshot, for the tips panel's close-ups of the race screen.
//   picture_crop IN.png OUT.png X Y W H [OUT2.png X Y W H ...]   (pixels, origin at the top left)
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 7 || (argc - 2) % 5 != 0) {
        std::fprintf(stderr, "usage: picture_crop IN.png OUT.png X Y W H [OUT.png X Y W H ...]\n");
        return 2;
    }
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(argv[1], &w, &h, &n, 4);
    if (!px) {
        std::fprintf(stderr, "picture_crop: cannot read %s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    int rc = 0;
    for (int a = 2; a + 4 < argc; a += 5) {
        const int x = std::atoi(argv[a + 1]), y = std::atoi(argv[a + 2]);
        const int cw = std::atoi(argv[a + 3]), ch = std::atoi(argv[a + 4]);
        if (x < 0 || y < 0 || cw <= 0 || ch <= 0 || x + cw > w || y + ch > h) {
            std::fprintf(stderr, "picture_crop: %s: %d,%d %dx%d is outside the %dx%d picture\n", argv[a], x, y, cw,
                         ch, w, h);
            rc = 1;
            continue;
        }
        const unsigned char* first = px + (static_cast<size_t>(y) * w + x) * 4;
        if (!stbi_write_png(argv[a], cw, ch, 4, first, w * 4)) {
            std::fprintf(stderr, "picture_crop: cannot write %s\n", argv[a]);
            rc = 1;
        }
    }
    stbi_image_free(px);
    return rc;
}
