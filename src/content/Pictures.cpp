// The game's pictures drawn by code: backgrounds, box faces, icons and the logo.
#include "content/Pictures.h"

#include <cmath>
#include <vector>

#include "platform/ui/Pictures.h"

namespace content {

namespace {

using eng::Color;
using eng::PictureCanvas;
using eng::Vec2;
using eng::Vec4;

// Paints each picture on a fresh canvas and hands it, under a name, to the engine's picture
// registry. RegisterPictures runs the Draw functions in turn; they lay shapes down back to front,
// so later ones cover earlier ones, and finish each canvas with Add. Coordinates are canvas pixels
// with y pointing up. Free-form shapes are given as a distance function, negative inside, with a
// colour or a colour function.
constexpr Color kWhite{1, 1, 1, 1};

// The border gives the slice margins in picture pixels; left at zero, the picture has none.
void Add(const PictureCanvas& c, const char* name, Vec4 border = Vec4(0.0f)) {
    eng::Pictures::Register(c.Take(name, border));
}

// [SECTION] Backgrounds

// A ridge line across the picture: its height at x from a few sines, filled down to the bottom.
void Ridge(PictureCanvas& c, float base, float amp, float seed, Color col) {
    const float w = static_cast<float>(c.width());
    auto height = [&](float x) {
        float t = x / w;
        // The three weights add up to 1, so the line stays within base plus or minus amp. The box
        // Ridge fills goes up to 1.2 amp, which leaves room above the highest crest: with base 300
        // and amp 60 the crest is at most 360 and the box ends at 372.
        return base + amp * (0.55f * std::sin(t * 7.1f + seed) + 0.3f * std::sin(t * 15.3f + seed * 2.1f) +
                             0.15f * std::sin(t * 31.0f + seed * 3.7f));
    };
    c.Shape(Vec2(0.0f), Vec2(w, base + amp * 1.2f), [&](Vec2 p) { return p.y - height(p.x); }, col);
}

void DrawBG1() {
    PictureCanvas c(360, 640);
    c.VerticalGradient({0.96f, 0.62f, 0.42f, 1}, {0.12f, 0.16f, 0.38f, 1});
    // A band of warm light low in the sky.
    c.Shape(Vec2(0, 200), Vec2(360, 420), [](Vec2 p) { return std::abs(p.y - 300.0f) - 60.0f; },
            [](Vec2 p) {
                // Strongest at y 300 and half as strong at the band's edges: at y 360, k is 1 -
                // 60/120 = 0.5, so alpha is 0.175.
                float k = 1.0f - std::min(1.0f, std::abs(p.y - 300.0f) / 120.0f);
                return Color(1.0f, 0.8f, 0.55f, 0.35f * k);
            });
    // Far to near: each ridge is lower and darker than the one before and paints over its foot, so
    // the order of these calls matters.
    Ridge(c, 300, 60, 0.4f, {0.36f, 0.38f, 0.6f, 1});
    Ridge(c, 230, 55, 2.3f, {0.24f, 0.27f, 0.5f, 1});
    Ridge(c, 150, 45, 4.1f, {0.14f, 0.18f, 0.36f, 1});
    Ridge(c, 70, 30, 1.7f, {0.08f, 0.11f, 0.24f, 1});
    // The lowest part fades out, so the 3D view below blends in instead of meeting a hard edge.
    c.FadeBottom(110.0f);
    Add(c, "BG1");
}

void DrawBG2() {
    PictureCanvas c(360, 640);
    // A constant negative distance counts every pixel as inside, so the colour function alone
    // shapes the shade.
    c.Shape(Vec2(0), Vec2(360, 640), [](Vec2) { return -1.0f; },
            [](Vec2 p) {
                // Clear at the top, darkening towards the bottom, where labels sit over the 3D view.
                float k = std::clamp((520.0f - p.y) / 520.0f, 0.0f, 1.0f);
                // Squaring k keeps the upper part light: at y 260, k is 0.5 and alpha 0.175,
                // against the full 0.7 at the bottom.
                return Color(0.04f, 0.06f, 0.14f, 0.7f * k * k);
            });
    Add(c, "BG2");
}

void DrawLights() {
    PictureCanvas c(256, 256);
    c.Glow(Vec2(128), 128, {1.0f, 0.85f, 0.6f, 0.8f});
    // A smaller, whiter glow over the wide one makes a bright core.
    c.Glow(Vec2(128), 60, {1.0f, 0.95f, 0.85f, 0.5f});
    Add(c, "Lights");
}

// [SECTION] Faces

void DrawFaces() {
    {
        // In each face below, the slice border must be at least as wide as the rounded corner plus
        // its inset, or the corners would stretch. Here the shadow starts 6 in with radius 30,
        // which uses up the border of 36 exactly.
        PictureCanvas c(96, 96);
        c.RoundedRect(Vec2(6, 2), Vec2(90, 88), 30, {0, 0, 0, 0.28f});  // shadow
        c.RoundedRect(Vec2(4, 6), Vec2(92, 92), 30, {0.72f, 0.74f, 0.78f, 1});
        c.RoundedRectGradient(Vec2(7, 9), Vec2(89, 89), 27, {0.9f, 0.91f, 0.93f, 1}, kWhite);
        Add(c, "button", Vec4(36));
    }
    {
        PictureCanvas c(96, 96);
        c.RoundedRect(Vec2(2), Vec2(94), 28, {0.45f, 0.6f, 0.85f, 0.7f});
        // Inset by 3 with a radius 3 smaller than the rim's, so the rim keeps an even width round
        // the corners.
        c.RoundedRectGradient(Vec2(5), Vec2(91), 25, {0.05f, 0.07f, 0.14f, 0.86f}, {0.09f, 0.12f, 0.22f, 0.86f});
        Add(c, "panel", Vec4(36));
    }
    {
        PictureCanvas c(96, 96);
        c.RoundedRect(Vec2(6, 2), Vec2(92, 88), 28, {0, 0, 0, 0.35f});
        c.RoundedRectGradient(Vec2(4, 6), Vec2(92, 94), 26, {0.9f, 0.92f, 0.96f, 1}, {0.99f, 0.99f, 1.0f, 1});
        Add(c, "box", Vec4(36));
    }
    {
        PictureCanvas c(96, 96);
        c.RoundedRect(Vec2(2), Vec2(94), 22, {0.62f, 0.65f, 0.7f, 1});
        c.RoundedRect(Vec2(5), Vec2(91), 19, kWhite);
        Add(c, "field", Vec4(30));
    }
    {
        PictureCanvas c(128, 32);
        c.RoundedRect(Vec2(1), Vec2(127, 31), 15, kWhite);
        // Inset 1 plus radius 15 gives 16, half the picture's height, so the ends are full half
        // circles and the top and bottom margins meet.
        Add(c, "bar", Vec4(16));
    }
}

// [SECTION] Icons (white on clear, 128x128, drawn in a 0..128 box)

float Max(float a, float b) { return a > b ? a : b; }

// The icons combine distances: Max of two keeps only the overlap, min joins them, and abs(d) - w
// turns an outline into a line reaching w to each side.
void DrawIcons() {
    {
        PictureCanvas c(128, 128);
        c.Circle(Vec2(64, 88), 24, kWhite);
        // Shoulders: the upper part of a disc.
        c.Shape(Vec2(14, 12), Vec2(114, 62),
                [](Vec2 p) { return Max(glm::length(p - Vec2(64, 12)) - 50.0f, 12.0f - p.y); }, kWhite);
        Add(c, "icon_player");
    }
    {
        PictureCanvas c(128, 128);
        for (Vec2 hub : {Vec2(30, 40), Vec2(98, 40)}) {
            c.Ring(hub, 17, 25, kWhite);
            c.Circle(hub, 4, kWhite);
        }
        const float w = 4.5f;
        // The rear and front points repeat the wheel hubs in the loop above; move them together.
        Vec2 rear(30, 40), crank(60, 40), seat(50, 80), head(88, 82), front(98, 40);
        c.Capsule(rear, crank, w, kWhite);
        c.Capsule(crank, seat, w, kWhite);
        c.Capsule(seat, head, w, kWhite);
        c.Capsule(head, crank, w, kWhite);
        c.Capsule(seat, rear, w, kWhite);
        c.Capsule(head, front, w, kWhite);
        c.Capsule(Vec2(40, 88), Vec2(58, 88), 5, kWhite);   // saddle
        c.Capsule(head, Vec2(86, 94), w, kWhite);           // stem
        c.Capsule(Vec2(80, 96), Vec2(98, 94), 4.5f, kWhite);  // bar
        Add(c, "icon_bike");
    }
    {
        PictureCanvas c(128, 128);
        c.Capsule(Vec2(24, 12), Vec2(24, 116), 6, kWhite);
        const Vec2 lo(30, 58), hi(112, 112);
        const int cols = 5, rows = 3;
        // 82 by 54 pixels over 5 by 3 gives cells of 16.4 by 18. Those with an even i + j are
        // filled, 8 of 15; the rest stay clear.
        Vec2 cell = (hi - lo) / Vec2(cols, rows);
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i)
                if ((i + j) % 2 == 0) {
                    Vec2 a = lo + cell * Vec2(i, j);
                    c.Shape(a, a + cell,
                            [&](Vec2 p) {
                                // Distance to a box: the offset from its centre less half its
                                // size, per axis. The larger of the two is negative only when both
                                // are, which is inside.
                                Vec2 q = glm::abs(p - (a + cell * 0.5f)) - cell * 0.5f;
                                return Max(q.x, q.y);
                            },
                            kWhite);
                }
        // The flag's outline reaches 2.5 beyond the flag, so the area drawn is 4 larger on each
        // side.
        c.Shape(lo - Vec2(4), hi + Vec2(4),
                [&](Vec2 p) {
                    Vec2 q = glm::abs(p - (lo + hi) * 0.5f) - (hi - lo) * 0.5f;
                    return std::abs(Max(q.x, q.y)) - 2.5f;
                },
                kWhite);
        Add(c, "icon_races");
    }
    {
        PictureCanvas c(128, 128);
        // Cup: a box on top of a half disc.
        c.Shape(Vec2(28, 44), Vec2(100, 112),
                [](Vec2 p) {
                    float bowl = glm::length(p - Vec2(64, 80)) - 34.0f;
                    Vec2 q = glm::abs(p - Vec2(64, 96)) - Vec2(34, 16);
                    float top = Max(q.x, q.y);
                    // Joins bowl and box, then cuts flat at y 110; without the cut the disc,
                    // centred at 80 with radius 34, would bulge up to 114.
                    return Max(std::min(bowl, top), p.y - 110.0f);
                },
                kWhite);
        c.Arc(Vec2(30, 88), 14, 4.5f, 90, 270, kWhite);
        c.Arc(Vec2(98, 88), 14, 4.5f, -90, 90, kWhite);
        // The stem overlaps both the bowl, whose lowest point is 46, and the foot, whose top is
        // 30, so no gap shows.
        c.RoundedRect(Vec2(57, 28), Vec2(71, 50), 2, kWhite);
        c.RoundedRect(Vec2(38, 12), Vec2(90, 30), 5, kWhite);
        Add(c, "icon_championship");
    }
    {
        PictureCanvas c(128, 128);
        c.Shape(Vec2(8, 22), Vec2(120, 106),
                [](Vec2 p) {
                    return std::abs(PictureCanvas::DistRoundedRect(p, Vec2(12, 26), Vec2(116, 102), 12)) - 4.0f;
                },
                kWhite);
        c.Circle(Vec2(42, 72), 11, kWhite);
        c.Shape(Vec2(22, 36), Vec2(62, 60),
                [](Vec2 p) { return Max(glm::length(p - Vec2(42, 38)) - 20.0f, 38.0f - p.y); }, kWhite);
        c.Capsule(Vec2(72, 74), Vec2(102, 74), 4.5f, kWhite);
        c.Capsule(Vec2(72, 56), Vec2(94, 56), 4.5f, kWhite);
        Add(c, "icon_account");
    }
    {
        PictureCanvas c(128, 128);
        c.Circle(Vec2(64, 78), 30, kWhite);
        c.Shape(Vec2(48, 40), Vec2(80, 62),
                [](Vec2 p) { return PictureCanvas::DistPolygon({{46, 62}, {82, 62}, {76, 44}, {52, 44}}, p); },
                kWhite);
        c.RoundedRect(Vec2(50, 30), Vec2(78, 40), 3, kWhite);
        c.RoundedRect(Vec2(54, 18), Vec2(74, 27), 4, kWhite);
        // Light grey rather than white, so this glint still shows on the white bulb after tinting.
        c.Arc(Vec2(64, 78), 19, 3.5f, 110, 160, Color(0.75f, 0.75f, 0.75f, 1));
        Add(c, "icon_tips");
    }
    {
        PictureCanvas c(128, 128);
        for (float y : {36.0f, 64.0f, 92.0f}) c.Capsule(Vec2(24, y), Vec2(104, y), 8, kWhite);
        Add(c, "icon_menu");
    }
    {
        PictureCanvas c(128, 128);
        c.Capsule(Vec2(46, 24), Vec2(86, 64), 11, kWhite);
        c.Capsule(Vec2(86, 64), Vec2(46, 104), 11, kWhite);
        Add(c, "arrow_next");
    }
    {
        PictureCanvas c(128, 128);
        // The mirror image of arrow_next about x 64 (82 is 128 - 46, 42 is 128 - 86); change both
        // together.
        c.Capsule(Vec2(82, 24), Vec2(42, 64), 11, kWhite);
        c.Capsule(Vec2(42, 64), Vec2(82, 104), 11, kWhite);
        Add(c, "arrow_prev");
    }
    {
        PictureCanvas c(128, 128);
        c.Capsule(Vec2(32, 32), Vec2(96, 96), 10, kWhite);
        c.Capsule(Vec2(32, 96), Vec2(96, 32), 10, kWhite);
        Add(c, "icon_close");
    }
    {
        PictureCanvas c(128, 128);
        c.Arc(Vec2(64), 38, 8, 60, 340, kWhite);
        // The arrow head at the arc's start, pointing along it (counter-clockwise).
        Vec2 tip = Vec2(64) + 38.0f * Vec2(std::cos(60 * eng::Mathf::Deg2Rad), std::sin(60 * eng::Mathf::Deg2Rad));
        c.Polygon({tip + Vec2(-26, 8), tip + Vec2(12, 22), tip + Vec2(6, -18)}, kWhite);
        Add(c, "icon_refresh");
    }
    {
        PictureCanvas c(64, 64);
        c.Glow(Vec2(32), 32, {1.0f, 0.85f, 0.2f, 0.9f});
        c.Circle(Vec2(32), 11, {1.0f, 0.93f, 0.45f, 1});
        c.Circle(Vec2(29, 35), 4, {1, 1, 0.9f, 1});
        Add(c, "skill_light");
    }
}

// [SECTION] Logo

// Letters as strokes in a box 100 units high (y up); each returns its advance.
float Letter(PictureCanvas& c, char ch, Vec2 o, float s, float hw, Color col) {
    // Maps letter units to canvas pixels. The arc radius is scaled by s as well, but the stroke's
    // hw is already in pixels and is not.
    auto P = [&](float x, float y) { return o + Vec2(x, y) * s; };
    auto line = [&](float x0, float y0, float x1, float y1) { c.Capsule(P(x0, y0), P(x1, y1), hw, col); };
    auto arc = [&](float cx, float cy, float r, float a0, float a1) { c.Arc(P(cx, cy), r * s, hw, a0, a1, col); };
    switch (ch) {
        case 'G':
            arc(42, 50, 42, 40, 320);
            line(50, 44, 80, 44);
            line(80, 44, 80, 22);
            return 84;
        case 'R':
            line(0, 0, 0, 100);
            line(0, 100, 34, 100);
            // The bowl runs from (34, 52) to (34, 100), so it meets the top stroke and the one
            // back to the stem. P does the same with radius 26, from 48 to 100.
            arc(34, 76, 24, -90, 90);
            line(34, 52, 0, 52);
            line(30, 52, 60, 0);
            return 62;
        case 'U':
            line(0, 100, 0, 32);
            arc(30, 32, 30, 180, 360);
            line(60, 32, 60, 100);
            return 60;
        case 'P':
            line(0, 0, 0, 100);
            line(0, 100, 34, 100);
            arc(34, 74, 26, -90, 90);
            line(34, 48, 0, 48);
            return 60;
        case 'E':
            line(0, 0, 0, 100);
            line(0, 100, 52, 100);
            line(0, 52, 44, 52);
            line(0, 0, 52, 0);
            return 52;
        case 'T':
            line(0, 100, 60, 100);
            line(30, 100, 30, 0);
            return 60;
        case 'O':
            arc(42, 50, 42, 0, 360);
            return 84;
        default:
            // A character without a case draws nothing and leaves a blank 40 units wide; a new
            // word may need new cases.
            return 40;
    }
}

void DrawLogo() {
    PictureCanvas c(1280, 256);
    const Color yellow{1.0f, 0.78f, 0.2f, 1};
    // The wheel: rim, tyre, spokes and hub.
    const Vec2 hub(128, 128);
    c.Ring(hub, 96, 112, {0.12f, 0.12f, 0.14f, 1});
    // Overlaps the tyre by 2 pixels, 96 to 98, so no seam shows between them.
    c.Ring(hub, 84, 98, yellow);
    for (int i = 0; i < 16; ++i) {
        float a = i * 2.0f * eng::Mathf::PI / 16;
        Vec2 d(std::cos(a), std::sin(a));
        // Spokes 22.5 degrees apart. They start at 14, under the hub disc of radius 16 drawn next,
        // and end at 88, just past the rim's inner edge at 84.
        c.Capsule(hub + d * 14.0f, hub + d * 88.0f, 1.8f, {0.95f, 0.95f, 0.95f, 1});
    }
    c.Circle(hub, 16, yellow);
    c.Circle(hub, 6, {0.12f, 0.12f, 0.14f, 1});
    // The word, with a dark outline so it reads on any backdrop.
    const float s = 1.2f, hw = 9.0f;
    const char* word = "GRUPPETTO";
    // The whole word is outlined first and filled second; letter by letter, an outline could
    // darken its neighbour's white strokes.
    for (int pass = 0; pass < 2; ++pass) {
        // The baseline is 128 - 60 = 68, so letters 120 pixels high sit centred on the canvas. The
        // left edge clears the tyre, which ends at 240.
        Vec2 o(262, 128 - 50 * s);
        for (const char* p = word; *p; ++p) {
            float adv = Letter(c, *p, o, s, pass == 0 ? hw + 4 : hw, pass == 0 ? Color(0.1f, 0.1f, 0.16f, 0.9f) : kWhite);
            // The advance is in letter units, so it is scaled here with a gap of 22: after G, (84
            // + 22) * 1.2 moves on by 127.2 pixels. The last letter ends near 1172 of 1280, which
            // limits a longer word or larger scale.
            o.x += (adv + 22) * s;
        }
    }
    Add(c, "logo");
}

}  // namespace

void RegisterPictures() {
    // The logo is registered last, so finding it means the other pictures were registered too.
    // Keep DrawLogo at the end if pictures are added.
    if (eng::Pictures::Find("logo")) return;
    DrawBG1();
    DrawBG2();
    DrawLights();
    DrawFaces();
    DrawIcons();
    DrawLogo();
}

}  // namespace content
