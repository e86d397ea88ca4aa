// Screenshots under a virtual X server: the backend's demo scene and the race at 20 s, decoded and
// checked for what must be on screen (size, not blank, texts in their places, the team colours).
#include <gtest/gtest.h>

#include <stb_image.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "content/RaceScenes.h"
#include "platform/ui/Pictures.h"
#include "content/RiderModel.h"
#include "support/GameProcess.h"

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

// The output of this test's last run of a program (each test is a process of its own).
std::string RunLogPath(const std::string& program) {
    return ::testing::TempDir() + program + "_" + std::to_string(::getpid()) + ".log";
}

// Runs a program of the build under a virtual X server of its own with the dummy sound driver; its
// exit status.
int RunUnderX(const std::string& program, const std::string& args) {
    std::string cmd = "SDL_AUDIODRIVER=dummy " + testsupport::WithDisplay() + std::string(GRUPPETTO_BIN_DIR) +
                      "/" + program + " " + args + " > " + RunLogPath(program) + " 2>&1";
    return testsupport::ExitStatus(std::system(cmd.c_str()));
}

// A failed run's output, for the failure message.
std::string RunLog(const std::string& program) {
    return "output of " + program + ":\n" + testsupport::Tail(RunLogPath(program));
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
        << RunLog("render_demo");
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

// A mesh in stretches draws those in view, within the fog's reach and within their own range of
// distances, in one call: of render_demo's "Stretches" scene, the red box ahead, the magenta one
// further on and the far level (white) of the box beside it, 36 triangles; the stretches behind,
// beyond the fog, out of view, and the near level (cyan) are not drawn.
TEST(Screenshot, MeshStretchesBehindBeyondTheFogOutOfViewOrOutOfTheirRangeAreNotDrawn) {
    const std::string out = TempPng("stretches");
    ASSERT_EQ(RunUnderX("render_demo", "--scene Stretches --out " + out), 0) << RunLog("render_demo");
    EXPECT_NE(testsupport::Tail(RunLogPath("render_demo")).find("draw calls 1, instances 1, triangles 36,"),
              std::string::npos)
        << RunLog("render_demo");
    Png p;
    ASSERT_TRUE(p.Load(out));
    const unsigned char red[3] = {255, 0, 0}, magenta[3] = {255, 0, 255}, white[3] = {255, 255, 255},
                        cyan[3] = {0, 255, 255};
    EXPECT_GT(Count(p, 0, 0, p.w, p.h, red, 30), 5000);
    EXPECT_GT(Count(p, 0, 0, p.w, p.h, magenta, 30), 200);
    EXPECT_GT(Count(p, 0, 0, p.w, p.h, white, 30), 200);
    EXPECT_EQ(Count(p, 0, 0, p.w, p.h, cyan, 30), 0);
}

// The riders hidden behind the bunch's first rows (render_demo's "Bunch" scene) are left out, and
// the picture is the one drawn with every rider: what is left out was wholly hidden.
TEST(Screenshot, RidersWhollyHiddenBehindNearerOnesAreLeftOutAndThePictureIsTheSame) {
    auto culled = [] {
        const std::string log = testsupport::Tail(RunLogPath("render_demo"));
        const size_t at = log.find("culled ");
        return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 7);
    };
    const std::string all = TempPng("bunch_all"), some = TempPng("bunch");
    ASSERT_EQ(RunUnderX("render_demo", "--scene Bunch --no-occlusion --out " + all), 0) << RunLog("render_demo");
    EXPECT_EQ(culled(), 0) << RunLog("render_demo");
    ASSERT_EQ(RunUnderX("render_demo", "--scene Bunch --out " + some), 0) << RunLog("render_demo");
    EXPECT_GE(culled(), 6) << RunLog("render_demo");
    Png a, b;
    ASSERT_TRUE(a.Load(all));
    ASSERT_TRUE(b.Load(some));
    ASSERT_EQ(a.px.size(), b.px.size());
    size_t differ = 0;
    for (size_t i = 0; i < a.px.size(); i += 3) differ += a.px[i] != b.px[i] || a.px[i + 1] != b.px[i + 1] ||
                                                          a.px[i + 2] != b.px[i + 2];
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(DistinctColours(b), 20);
}

// Images filled to 0.5, red on black (render_demo's "Fills" scene): colour on the half the fill
// method and origin say, none on the other. The energy bar is such a fill.
TEST(Screenshot, ImagesFilledToAHalfShowColourOnTheHalfTheirOriginSays) {
    const std::string out = TempPng("fills");
    ASSERT_EQ(RunUnderX("render_demo", "--scene Fills --size 540x960 --out " + out), 0)
        << RunLog("render_demo");
    Png p;
    ASSERT_TRUE(p.Load(out));
    ASSERT_EQ(p.w, 540);
    // Per cell (the scene's order): the half that is coloured.
    const char* side[9] = {"left",   "right", "bottom",  // horizontal from left, from right; vertical from bottom
                           "top",    "left",  "right",   // vertical from top; radial from bottom, clockwise and not
                           "right",  "top",   "bottom"}; // radial from top, left and right, clockwise
    for (int i = 0; i < 9; ++i) {
        // Cell centre in the window: reference units at scale 0.5, y down.
        const float cx = (200.0f + 340.0f * (i % 3)) * 0.5f, cy = 960.0f - (1500.0f - 500.0f * (i / 3)) * 0.5f;
        const std::string s = side[i];
        // The unit vector towards the coloured half, y down.
        const float dx = s == "left" ? -1.0f : s == "right" ? 1.0f : 0.0f;
        const float dy = s == "top" ? -1.0f : s == "bottom" ? 1.0f : 0.0f;
        for (float across : {-0.3f, 0.0f, 0.3f}) {
            // 37 px into each half (a quarter of the 150 px cell), at three places along the cut.
            const float ax = dy != 0 ? across * 150.0f : 0.0f, ay = dx != 0 ? across * 150.0f : 0.0f;
            const unsigned char* in = p.At(static_cast<int>(cx + dx * 37 + ax), static_cast<int>(cy + dy * 37 + ay));
            const unsigned char* out = p.At(static_cast<int>(cx - dx * 37 + ax), static_cast<int>(cy - dy * 37 + ay));
            EXPECT_GT(in[0], 200) << "cell " << i << ": no colour on its " << s << " half";
            EXPECT_LT(out[0], 30) << "cell " << i << ": colour on the half opposite its " << s << " half";
        }
    }
}

// A UI that changes from frame to frame (render_demo's "Changes" scene, six frames) shows its last
// frame: the backend uploads only the vertices that changed, and none may be left behind.
TEST(Screenshot, TheUiShowsItsLastFrameAsItChangesColourPlaceAndSize) {
    const std::string out = TempPng("changes");
    ASSERT_EQ(RunUnderX("render_demo", "--scene Changes --frames 6 --size 540x960 --out " + out), 0)
        << RunLog("render_demo");
    Png p;
    ASSERT_TRUE(p.Load(out));
    ASSERT_EQ(p.w, 540);
    // A point of the reference canvas (y up) in the window (scale 0.5, y down).
    auto at = [&](float x, float y) { return p.At(static_cast<int>(x * 0.5f), static_cast<int>(960 - y * 0.5f)); };
    auto rgb = [](const unsigned char* c) { return std::tuple(c[0] > 200, c[1] > 200, c[2] > 200); };
    using T = std::tuple<bool, bool, bool>;
    EXPECT_EQ(rgb(at(200, 1400)), T(true, false, false));  // still red
    EXPECT_EQ(rgb(at(600, 1400)), T(false, true, false));  // frame 5: green
    EXPECT_EQ(rgb(at(500, 600)), T(true, false, false));   // slid to x 500
    for (eng::Vec2 gone : {eng::Vec2(200, 600), eng::Vec2(800, 1000)})  // where it was; the extra (frame 3)
        EXPECT_EQ(rgb(at(gone.x, gone.y)), T(false, false, false)) << gone.x << " " << gone.y;
}

// A PNG the project wrote is read into the picture registry as RGBA, rows top-down; a missing file
// is refused and registers nothing.
TEST(Screenshot, PngFilesLoadIntoThePictureRegistry) {
    const std::string out = TempPng("fills_png");
    ASSERT_EQ(RunUnderX("render_demo", "--scene Fills --size 540x960 --out " + out), 0);
    ASSERT_TRUE(eng::Pictures::LoadPng("test_fills", out, eng::Vec4(4.0f)));
    const eng::Picture* pic = eng::Pictures::Find("test_fills");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->width, 540);
    EXPECT_EQ(pic->height, 960);
    EXPECT_EQ(pic->border, eng::Vec4(4.0f));
    // The first cell's left half (red) at (62, 210), the black gap at (10, 10).
    const uint8_t* red = &pic->rgba[(210 * 540 + 62) * 4];
    const uint8_t* black = &pic->rgba[(10 * 540 + 10) * 4];
    EXPECT_GT(red[0], 200);
    EXPECT_EQ(red[3], 255);
    EXPECT_LT(black[0], 30);
    EXPECT_FALSE(eng::Pictures::LoadPng("test_missing", ::testing::TempDir() + "no_such_picture.png"));
    EXPECT_EQ(eng::Pictures::Find("test_missing"), nullptr);
}

// Cameras in depth order with their viewports, clear flags and culling masks, a canvas drawn over
// the first camera's view and under the second's, an overlay over all (render_demo's "Cameras").
TEST(Screenshot, CamerasAndCanvasesDrawInTheirOrderWithinTheirViewports) {
    const std::string out = TempPng("cameras");
    ASSERT_EQ(RunUnderX("render_demo", "--scene Cameras --size 540x960 --out " + out), 0)
        << RunLog("render_demo");
    Png p;
    ASSERT_TRUE(p.Load(out));
    ASSERT_EQ(p.w, 540);
    const struct {
        int x, y;
        unsigned char rgb[3];
        const char* why;
    } probes[] = {
        {270, 100, {0, 0, 255}, "camera A clears to blue where the backdrop canvas does not reach"},
        {270, 400, {0, 255, 0}, "the backdrop canvas over A's view; A does not see the box's layer"},
        {50, 700, {0, 255, 0}, "camera B clears only depth: the backdrop stays beside the box"},
        {180, 650, {255, 0, 0}, "camera B draws the box over the backdrop, in the lower half only"},
        {270, 720, {255, 255, 255}, "the overlay canvas over every camera"},
    };
    for (const auto& pr : probes) {
        const unsigned char* c = p.At(pr.x, pr.y);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], pr.rgb[k], 8) << pr.why;
    }
}

// [SECTION] The race on screen

// Where a HUD element lies in a window of `w` x `h` (top-left origin): its parents' rects from the
// layout table, the canvas fitted as the game fits it.
bool HudRect(const std::string& name, int w, int h, float out[4]) {
    const float scale = std::min(w / 1080.0f, h / 1920.0f);
    std::function<bool(const std::string&, float*)> rect = [&](const std::string& n, float* r) {
        for (const content::HudElement& e : content::RaceHudLayout()) {
            if (e.name != n) continue;
            float p[4] = {0, 0, w / scale, h / scale};  // x0, y0, x1, y1 in reference px, y up
            if (!e.parent.empty() && !rect(std::string(e.parent.substr(0, e.parent.find('/'))), p))
                return false;
            float ax0 = p[0] + e.anchorMin.x * (p[2] - p[0]), ay0 = p[1] + e.anchorMin.y * (p[3] - p[1]);
            float ax1 = p[0] + e.anchorMax.x * (p[2] - p[0]), ay1 = p[1] + e.anchorMax.y * (p[3] - p[1]);
            float cx = (ax0 + ax1) / 2 + e.position.x, cy = (ay0 + ay1) / 2 + e.position.y;
            float sx = (ax1 - ax0) + e.size.x, sy = (ay1 - ay0) + e.size.y;
            r[0] = cx - sx / 2;
            r[1] = cy - sy / 2;
            r[2] = cx + sx / 2;
            r[3] = cy + sy / 2;
            return true;
        }
        return false;
    };
    float r[4];
    if (!rect(name, r)) return false;
    out[0] = r[0] * scale;
    out[2] = r[2] * scale;
    out[1] = h - r[3] * scale;  // to top-left origin
    out[3] = h - r[1] * scale;
    return true;
}

// Saturated pixels of a hue (degrees) within `tol`.
int CountHue(const Png& p, float hue, float tol) {
    int n = 0;
    for (size_t i = 0; i < p.px.size(); i += 3) {
        float r = p.px[i] / 255.0f, g = p.px[i + 1] / 255.0f, b = p.px[i + 2] / 255.0f;
        float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
        if (mx < 0.2f || d / mx < 0.55f) continue;
        float hh = mx == r   ? 60 * std::fmod((g - b) / d, 6.0f)
                   : mx == g ? 60 * ((b - r) / d + 2)
                             : 60 * ((r - g) / d + 4);
        if (hh < 0) hh += 360;
        float diff = std::abs(hh - hue);
        if (std::min(diff, 360 - diff) <= tol) ++n;
    }
    return n;
}

float HueOf(eng::Color c) {
    float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), d = mx - mn;
    if (d <= 0) return 0;
    float h = mx == c.r   ? 60 * std::fmod((c.g - c.b) / d, 6.0f)
              : mx == c.g ? 60 * ((c.b - c.r) / d + 2)
                          : 60 * ((c.r - c.g) / d + 4);
    return h < 0 ? h + 360 : h;
}

// Skin-coloured pixels: an orange hue, little saturated, not dark.
int CountSkin(const Png& p) {
    int n = 0;
    for (size_t i = 0; i < p.px.size(); i += 3) {
        float r = p.px[i] / 255.0f, g = p.px[i + 1] / 255.0f, b = p.px[i + 2] / 255.0f;
        float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
        if (mx < 0.3f || mx != r || d <= 0 || d / mx < 0.2f || d / mx > 0.5f) continue;
        float hue = 60 * std::fmod((g - b) / d, 6.0f);
        n += hue >= 12 && hue <= 36;
    }
    return n;
}

// The five riders, then the same with their rider's objects switched off as the menu's bike screen
// does: the riders' skin goes, the painted frames stay.
TEST(Screenshot, RidersObjectsSwitchedOffLeaveTheirBikesWhole) {
    Png riders, bikes;
    for (auto [scene, png] : {std::pair{"Riders", &riders}, std::pair{"Bikes", &bikes}}) {
        const std::string out = TempPng(scene);
        ASSERT_EQ(RunUnderX("render_demo", std::string("--scene ") + scene + " --size 540x960 --out " + out), 0)
            << RunLog("render_demo");
        ASSERT_TRUE(png->Load(out)) << scene;
    }
    EXPECT_GT(CountSkin(riders), 2000);
    EXPECT_LT(CountSkin(bikes), 50);
    for (int team : {2, 3}) {
        const float hue = HueOf(content::TeamLivery(team).frame);
        EXPECT_GT(CountHue(bikes, hue, 10.0f), 1500) << "team " << team;
    }
}

// One run of the game (a seeded race, the player driven as the simulator drives it), three looks at it.
TEST(Screenshot, RaceAtTwentySecondsShowsTheRoadThePelotonInFiveColoursAndTheHud) {
    const std::string path = TempPng("race");
    const int rc =
        RunUnderX("gruppetto", "--race 1 --screenshot " + path + " --at 20 --seed 3 --data-dir " +
                                   ::testing::TempDir() + "shot_data_" + std::to_string(::getpid()));
    ASSERT_EQ(rc, 0) << RunLog("gruppetto");
    Png png;
    ASSERT_TRUE(png.Load(path));
    EXPECT_EQ(png.w, 540);
    EXPECT_EQ(png.h, 960);
    EXPECT_GT(DistinctColours(png), 500);

    const unsigned char white[3] = {245, 245, 245};
    for (const char* name : {"T_Speed", "T_Pos", "T_PosTotal", "T_time", "T_Debug"}) {
        float r[4] = {};
        ASSERT_TRUE(HudRect(name, png.w, png.h, r)) << name;
        int n = Count(png, static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]),
                      static_cast<int>(r[3]), white, 40);
        EXPECT_GT(n, 25) << name << " has no text pixels in " << r[0] << "," << r[1] << " - " << r[2] << ","
                         << r[3];
    }
    for (int team = 1; team <= content::kLiveryCount; ++team) {
        float hue = HueOf(content::TeamLivery(team).jersey);
        EXPECT_GT(CountHue(png, hue, 10.0f), 40) << "team " << team << " (hue " << hue << ")";
    }
}

}  // namespace
