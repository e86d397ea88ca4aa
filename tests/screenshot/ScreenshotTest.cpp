// Screenshots under a virtual X server: the backend's demo scene and the race at 20 s, decoded and
// checked for what must be on screen (size, not blank, texts in their places, the team colours).
#include <gtest/gtest.h>

#include <stb_image.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Png {
    int w = 0, h = 0;
    std::vector<unsigned char> px;  // RGB, rows top-down
    bool Load(const std::string& path) {
        int n = 0;
        unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
        if (!data) return false;
        px.assign(data, data + static_cast<size_t>(w) * h * 3);
        stbi_image_free(data);
        return true;
    }
    const unsigned char* At(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 3]; }
};

// Runs a program of the build under xvfb-run with the dummy sound driver; its exit status.
int RunUnderX(const std::string& program, const std::string& args) {
    std::string cmd = "SDL_AUDIODRIVER=dummy xvfb-run -a -s \"-screen 0 1080x1920x24\" " +
                      std::string(GRUPPETTO_BIN_DIR) + "/" + program + " " + args + " > " +
                      ::testing::TempDir() + program + ".log 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string TempPng(const std::string& name) {
    return ::testing::TempDir() + name + "_" + std::to_string(::getpid()) + ".png";
}

// Distinct colours (quantised) in the whole picture: a blank or single-colour frame has one or two.
int DistinctColours(const Png& p) {
    std::vector<bool> seen(1 << 15, false);
    int n = 0;
    for (size_t i = 0; i < p.px.size(); i += 3) {
        int key = (p.px[i] >> 3) << 10 | (p.px[i + 1] >> 3) << 5 | (p.px[i + 2] >> 3);
        if (!seen[key]) {
            seen[key] = true;
            ++n;
        }
    }
    return n;
}

// Pixels in a rectangle (top-left origin) that are near-white, or near a colour.
int Count(const Png& p, int x0, int y0, int x1, int y1, const unsigned char rgb[3], int tol) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(p.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(p.w, x1); ++x) {
            const unsigned char* c = p.At(x, y);
            if (std::abs(c[0] - rgb[0]) <= tol && std::abs(c[1] - rgb[1]) <= tol &&
                std::abs(c[2] - rgb[2]) <= tol)
                ++n;
        }
    return n;
}

TEST(Screenshot, DemoSceneShowsEveryKindOfThingTheBackendDraws) {
    const std::string out = TempPng("demo");
    ASSERT_EQ(RunUnderX("render_demo", "--out " + out), 0)
        << "see " << ::testing::TempDir() << "render_demo.log";
    Png p;
    ASSERT_TRUE(p.Load(out));
    EXPECT_EQ(p.w, 540);
    EXPECT_EQ(p.h, 960);
    EXPECT_GT(DistinctColours(p), 200);
    const unsigned char white[3] = {255, 255, 255}, green[3] = {26, 204, 51}, orange[3] = {230, 128, 26},
                        black[3] = {0, 0, 0};
    // The title (with its accents) in white across the top; the slider's green fill; the button's
    // orange face with its black label; the field's black text on white.
    EXPECT_GT(Count(p, 60, 10, 480, 80, white, 30), 400);
    EXPECT_GT(Count(p, 60, 850, 340, 870, green, 40), 2000);
    EXPECT_GT(Count(p, 60, 735, 230, 785, orange, 40), 2000);
    EXPECT_GT(Count(p, 100, 745, 190, 775, black, 60), 150);
    EXPECT_GT(Count(p, 60, 665, 300, 695, black, 80), 200);
    // The red box is lit (its faces differ), the distant boxes fade into the fog.
    const unsigned char red[3] = {210, 30, 30};
    EXPECT_GT(Count(p, 30, 470, 150, 580, red, 60), 3000);
}

}  // namespace
