// The bike screen's part pictures: simple white shapes at 128 x 128.
#include "content/menu/BikePartIcons.h"

#include <cmath>

#include "platform/core/MathUtil.h"
#include "platform/ui/Pictures.h"

namespace content::menu {

namespace {

using eng::Color;
using eng::PictureCanvas;
using eng::Vec2;

// Draws seven part pictures, each on a fresh canvas, and hands the finished canvas to the picture
// store under the name other code looks it up by. RegisterBikePartIcons is the way in and runs the
// draw functions one after another. Shapes are painted in call order, so the dark areas of the
// brakes and tires must come after the white they cut into. Coordinates have y growing upwards.
constexpr Color kWhite{1, 1, 1, 1};
constexpr int kSize = 128;
const Vec2 kMid(64, 64);

void Add(const PictureCanvas& c, const char* name) {
    eng::Pictures::Register(c.Take(name));
}

// Angles start at the right and turn towards the top: Polar(32, 90) is (64, 96), straight above
// the centre.
Vec2 Polar(float radius, float degrees) {
    const float a = degrees * eng::Mathf::Deg2Rad;
    return kMid + Vec2(std::cos(a), std::sin(a)) * radius;
}

void Gears() {
    PictureCanvas c(kSize, kSize);
    c.Ring(kMid, 30, 44, kWhite);
    // Sixteen teeth at 22.5 degrees fill the circle. They start at 42, inside the ring's outer
    // edge of 44, so no gap shows.
    for (int i = 0; i < 16; ++i) c.Capsule(Polar(42, i * 22.5f), Polar(54, i * 22.5f), 5, kWhite);
    // Five arms to the centre.
    for (int i = 0; i < 5; ++i) c.Capsule(kMid, Polar(32, 90 + i * 72.0f), 5, kWhite);
    c.Circle(kMid, 12, kWhite);
    Add(c, "icon_gears");
}

void Brakes() {
    PictureCanvas c(kSize, kSize);
    const Vec2 disc(56, 56);
    c.Ring(disc, 20, 44, kWhite);
    c.Circle(disc, 9, kWhite);
    for (int i = 0; i < 6; ++i) {
        // Worked out by hand because Polar turns about kMid, not about this disc.
        const float a = (30 + i * 60.0f) * eng::Mathf::Deg2Rad;
        c.Capsule(disc, disc + Vec2(std::cos(a), std::sin(a)) * 22.0f, 4, kWhite);
    }
    // The caliper over the disc's upper right edge, apart from it by a dark rim.
    c.RoundedRect(Vec2(74, 74), Vec2(122, 122), 12, {0.1f, 0.1f, 0.1f, 1});
    c.RoundedRect(Vec2(80, 80), Vec2(118, 118), 10, kWhite);
    Add(c, "icon_brakes");
}

void Saddle() {
    PictureCanvas c(kSize, kSize);
    // Wide at the back (left), a long nose to the right.
    c.Polygon({{10, 84}, {22, 100}, {60, 96}, {118, 86}, {120, 78}, {70, 74}, {24, 70}}, kWhite);
    c.Capsule(Vec2(50, 72), Vec2(44, 12), 7, kWhite);  // post
    c.Capsule(Vec2(34, 74), Vec2(66, 74), 4, kWhite);  // rails
    Add(c, "icon_saddle");
}

void Handle() {
    PictureCanvas c(kSize, kSize);
    c.Capsule(Vec2(30, 90), Vec2(98, 90), 7, kWhite);  // the top
    // Radius 24 about y 66 joins the top bar at 90 to the grips at 42.
    c.Arc(Vec2(30, 66), 24, 7, 90, 270, kWhite);       // the drops curving down and back
    c.Arc(Vec2(98, 66), 24, 7, -90, 90, kWhite);
    c.Capsule(Vec2(30, 42), Vec2(40, 42), 7, kWhite);
    c.Capsule(Vec2(88, 42), Vec2(98, 42), 7, kWhite);
    c.RoundedRect(Vec2(56, 84), Vec2(72, 112), 4, kWhite);  // stem
    Add(c, "icon_handle");
}

void Frame() {
    PictureCanvas c(kSize, kSize);
    const float w = 6;
    // The tubes share these joints, so moving one point keeps the frame closed.
    const Vec2 rear(14, 30), crank(56, 30), seat(46, 98), head(106, 94), fork(114, 30);
    c.Capsule(rear, crank, w, kWhite);
    c.Capsule(crank, seat, w, kWhite);
    c.Capsule(seat, head, w, kWhite);
    c.Capsule(head, crank, w + 1, kWhite);
    c.Capsule(seat, rear, w - 1, kWhite);
    c.Capsule(head, fork, w - 1, kWhite);
    c.Circle(crank, 10, kWhite);
    Add(c, "icon_frame");
}

void Wheels() {
    PictureCanvas c(kSize, kSize);
    c.Ring(kMid, 50, 58, kWhite);
    c.Ring(kMid, 40, 46, kWhite);
    for (int i = 0; i < 12; ++i) c.Capsule(kMid, Polar(42, i * 30.0f + 15), 2, kWhite);
    c.Circle(kMid, 9, kWhite);
    Add(c, "icon_wheels");
}

void Tires() {
    PictureCanvas c(kSize, kSize);
    c.Ring(kMid, 34, 58, kWhite);
    // Tread: dark notches across the tyre.
    for (int i = 0; i < 18; ++i) {
        const float a = i * 20.0f;
        // The outer end lies 6 degrees further round, which slants the notch, and at 60 it passes
        // the ring's edge at 58.
        c.Capsule(Polar(52, a), Polar(60, a + 6), 2.5f, {0.1f, 0.1f, 0.1f, 1});
    }
    c.Ring(kMid, 24, 30, kWhite);  // the rim inside
    Add(c, "icon_tires");
}

}  // namespace

void RegisterBikePartIcons() {
    // The gears picture stands for the whole set.
    if (eng::Pictures::Find("icon_gears")) return;
    Gears();
    Brakes();
    Saddle();
    Handle();
    Frame();
    Wheels();
    Tires();
}

}  // namespace content::menu
