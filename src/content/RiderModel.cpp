// Rider skeleton, pedalling clip by two-bone leg reach, rider and bike meshes, liveries.
#include "content/RiderModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "content/MeshKit.h"
#include "content/RaceTemplates.h"
#include "platform/core/Animation.h"
#include "presentation/BikeModel.h"

namespace content {

using eng::Color;
using eng::Vec2;
using eng::Vec3;

namespace {

// [SECTION] Dimensions (metres, in the model's space: ground at y 0, riding along +z)
constexpr float kWheelRadius = 0.34f;
constexpr Vec3 kRearAxle{0.0f, kWheelRadius, -0.5f};
constexpr Vec3 kFrontAxle{0.0f, kWheelRadius, 0.5f};
constexpr Vec3 kBottomBracket{0.0f, 0.30f, -0.06f};
constexpr float kCrank = 0.17f;
constexpr float kPedalX = 0.11f;
constexpr float kThigh = 0.44f, kShin = 0.43f;
constexpr Vec3 kPelvis{0.0f, 0.98f, -0.26f};
constexpr Vec3 kSpine{0.0f, 1.04f, -0.2f};
constexpr Vec3 kHead{0.0f, 1.40f, 0.28f};
constexpr Vec3 kShoulder{0.19f, 1.27f, 0.12f};
constexpr Vec3 kHand{0.2f, 0.99f, 0.44f};
constexpr float kHipX = 0.09f;
constexpr float kHipY = 0.95f, kHipZ = -0.27f;
// From the pedal spindle to the ankle: above and a little behind.
constexpr Vec3 kAnkleFromPedal{0.0f, 0.07f, -0.05f};

// Bones in the order of the skinned renderer's bone list.
enum Bone { Pelvis, Spine, Head, ThighL, ShinL, FootL, ThighR, ShinR, FootR, BoneCount };
struct BoneDef {
    const char* name;
    int parent;  // -1: the armature
    Vec3 rest;   // model-space position at rest (all bones unturned)
};
const std::array<BoneDef, BoneCount> kBones{{
    {"DEF.Pelvis", -1, kPelvis},
    {"DEF.Spine", Pelvis, kSpine},
    {kHeadBoneName.data(), Spine, kHead},
    {"DEF.Thigh.L", Pelvis, {-kHipX, kHipY, kHipZ}},
    {"DEF.Shin.L", ThighL, {-kHipX, kHipY - kThigh, kHipZ}},
    {"DEF.Foot.L", ShinL, {-kHipX, kHipY - kThigh - kShin, kHipZ}},
    {"DEF.Thigh.R", Pelvis, {kHipX, kHipY, kHipZ}},
    {"DEF.Shin.R", ThighR, {kHipX, kHipY - kThigh, kHipZ}},
    {"DEF.Foot.R", ShinR, {kHipX, kHipY - kThigh - kShin, kHipZ}},
}};
// The cranks belong to the bike (the bike screen hides the rider's "Body" and "DEF." objects): their
// own bone under "Bike", turned by the same clip as the legs.
constexpr const char* kCranksetName = "Crankset";

// Angle about x that turns the rest direction (straight down) onto (dy, dz).
float DownTo(float dy, float dz) {
    return std::atan2(-dz, -dy);
}
eng::Quat AboutX(float radians) {
    return glm::angleAxis(radians, Vec3(1, 0, 0));
}

// Drawn before the scenery: the riders nearest the camera cover much of the view, and what lies
// behind them then fails the depth test before it is shaded.
constexpr int kRiderQueue = 1990;

// [SECTION] Liveries
const std::array<Livery, kLiveryCount> kLiveries{{
    // jersey, shorts, skin; frame, dark parts, metal, decals
    {{0.86f, 0.1f, 0.1f},
     {0.08f, 0.08f, 0.1f},
     {0.88f, 0.7f, 0.58f},
     {0.86f, 0.1f, 0.1f},
     {0.07f, 0.07f, 0.08f},
     {0.7f, 0.7f, 0.72f},
     {0.95f, 0.95f, 0.95f}},
    {{0.1f, 0.3f, 0.9f},
     {0.08f, 0.08f, 0.1f},
     {0.8f, 0.62f, 0.5f},
     {0.1f, 0.3f, 0.9f},
     {0.07f, 0.07f, 0.08f},
     {0.7f, 0.7f, 0.72f},
     {0.95f, 0.95f, 0.95f}},
    {{0.08f, 0.72f, 0.25f},
     {0.08f, 0.08f, 0.1f},
     {0.9f, 0.74f, 0.62f},
     {0.08f, 0.72f, 0.25f},
     {0.07f, 0.07f, 0.08f},
     {0.7f, 0.7f, 0.72f},
     {0.95f, 0.95f, 0.95f}},
    {{0.97f, 0.82f, 0.05f},
     {0.08f, 0.08f, 0.1f},
     {0.85f, 0.66f, 0.52f},
     {0.97f, 0.82f, 0.05f},
     {0.07f, 0.07f, 0.08f},
     {0.7f, 0.7f, 0.72f},
     {0.1f, 0.1f, 0.1f}},
    {{0.72f, 0.15f, 0.82f},
     {0.95f, 0.95f, 0.95f},
     {0.62f, 0.45f, 0.34f},
     {0.72f, 0.15f, 0.82f},
     {0.07f, 0.07f, 0.08f},
     {0.7f, 0.7f, 0.72f},
     {0.95f, 0.95f, 0.95f}},
}};

// [SECTION] Meshes
// One mesh per level of detail holds the rider and the bike, each piece following its bone: the
// rider's skeleton, the cranks, and the bike's rigid parts (their objects' rest places). Painted
// pieces name a colour of the rider's livery (the swatches), so every team draws from the same mesh;
// fixed parts (tyres, metal) carry their own colour.
enum Slot { Jersey, Shorts, Skin, FrameColour, Dark, Metal, Decal, SlotCount };
constexpr eng::Color32 Painted(Slot s) {
    return {static_cast<uint8_t>(s), 0, 0, 0};
}

// The bike's bones follow the rider's in the renderer's bone list.
enum BikeBone { CranksetBone = BoneCount, FrameBone, FrontBone, WheelFBone, WheelRBone, ModelBoneCount };
constexpr Vec3 kFrontPlace{0.0f, 0.0f, 0.42f};

// Levels of detail: the whole model near the camera, then fewer and simpler pieces.
enum Detail { Near, Mid, Far, Distant, DetailCount };

// Which ends of a prism are closed: those hidden inside a joint are left open.
enum Caps { NoCaps = 0, CapA = 1, CapB = 2, BothCaps = 3 };

// A faceted mesh in the making: the pieces' faces share their corners, and each face's triangles end
// on a corner of its own that carries the face's normal (the renderer lights a triangle by its last
// vertex). A corner asked to lead a second face is copied.
class Facets {
public:
    int Corner(Vec3 p, int bone, eng::Color32 colour) {
        mesh_.vertices.push_back(p);
        mesh_.normals.push_back(Vec3(0, 1, 0));
        mesh_.colors32.push_back(colour);
        eng::BoneWeight w;
        w.boneIndex0 = bone;
        w.weight0 = 1.0f;
        mesh_.boneWeights.push_back(w);
        leads_.push_back(false);
        return static_cast<int>(mesh_.vertices.size()) - 1;
    }

    // The quad q[0..3] (in order around it) facing `outward`, led by its corner q[lead].
    void Face(std::array<int, 4> q, int lead, Vec3 outward) {
        const auto& v = mesh_.vertices;
        std::rotate(q.begin(), q.begin() + lead, q.end());
        if (glm::dot(glm::cross(v[q[1]] - v[q[0]], v[q[2]] - v[q[0]]), outward) < 0.0f) std::swap(q[1], q[3]);
        int p = q[0];
        if (leads_[p]) {
            const eng::BoneWeight w = mesh_.boneWeights[p];
            p = Corner(v[p], w.boneIndex0, mesh_.colors32[p]);
        }
        leads_[p] = true;
        mesh_.normals[p] = eng::Vector3::Normalize(glm::cross(v[q[1]] - v[q[0]], v[q[2]] - v[q[0]]));
        for (int i : {q[1], q[2], p, q[2], q[3], p}) tris_.push_back(i);
    }

    // The corners of a prism from `a` to `b` as MeshKit makes it (cross-section `sa` at a, `sb` at b):
    // four round the a end, then the four opposite them at b.
    static std::array<Vec3, 8> PrismCorners(Vec3 a, Vec3 b, Vec2 sa, Vec2 sb, Vec3 upHint) {
        Vec3 f = eng::Vector3::Normalize(b - a);
        if (glm::length(f) < 1e-6f) f = Vec3(0, 0, 1);
        Vec3 side = eng::Vector3::Normalize(glm::cross(upHint, f));
        if (glm::length(side) < 1e-6f) side = eng::Vector3::Normalize(glm::cross(Vec3(1, 0, 0), f));
        const Vec3 up = glm::cross(f, side);
        const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
        std::array<Vec3, 8> p;
        for (int i = 0; i < 4; ++i) {
            p[i] = a + side * (sa.x * 0.5f * sx[i]) + up * (sa.y * 0.5f * sy[i]);
            p[i + 4] = b + side * (sb.x * 0.5f * sx[i]) + up * (sb.y * 0.5f * sy[i]);
        }
        return p;
    }

    // That prism with only the ends asked for: eight corners.
    void Prism(Vec3 a, Vec3 b, Vec2 sa, Vec2 sb, Vec3 upHint, int caps, int bone, eng::Color32 colour) {
        const std::array<Vec3, 8> p = PrismCorners(a, b, sa, sb, upHint);
        int k[8];
        for (int i = 0; i < 8; ++i) k[i] = Corner(p[i], bone, colour);
        const Vec3 centre = (a + b) * 0.5f;
        auto face = [&](int i0, int i1, int i2, int i3, int lead) {
            Face({k[i0], k[i1], k[i2], k[i3]}, lead, (p[i0] + p[i1] + p[i2] + p[i3]) * 0.25f - centre);
        };
        if (caps & CapA) face(0, 1, 2, 3, 0);
        if (caps & CapB) face(4, 5, 6, 7, 0);
        // Each side led by a corner no other face leads.
        face(0, 1, 5, 4, 1);
        face(1, 2, 6, 5, 1);
        face(2, 3, 7, 6, 1);
        face(3, 0, 4, 7, 3);
    }

    // A rod a few pixels wide from `a` to `b`, open at both ends, with a three-sided section about as wide
    // as a square one `wa` across at a and `wb` at b: at that size the two are not told apart, and
    // three sides are six triangles rather than eight.
    void Rod(Vec3 a, Vec3 b, float wa, float wb, Vec3 upHint, int bone, eng::Color32 colour) {
        Vec3 f = eng::Vector3::Normalize(b - a);
        if (glm::length(f) < 1e-6f) f = Vec3(0, 0, 1);
        Vec3 side = eng::Vector3::Normalize(glm::cross(upHint, f));
        if (glm::length(side) < 1e-6f) side = eng::Vector3::Normalize(glm::cross(Vec3(1, 0, 0), f));
        const Vec3 up = glm::cross(f, side);
        // The circumradius of a triangle whose sides are 1.15 times the square's.
        const float ra = wa * 1.15f / std::sqrt(3.0f), rb = wb * 1.15f / std::sqrt(3.0f);
        Vec3 p[6];
        int k[6];
        for (int i = 0; i < 3; ++i) {
            const float t = eng::Mathf::PI * (0.5f + 2.0f * i / 3.0f);
            const Vec3 d = side * std::cos(t) + up * std::sin(t);
            p[i] = a + d * ra;
            p[i + 3] = b + d * rb;
        }
        for (int i = 0; i < 6; ++i) k[i] = Corner(p[i], bone, colour);
        const Vec3 centre = (a + b) * 0.5f;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            // Led by the corner at b that no other side leads.
            Face({k[i], k[j], k[j + 3], k[i + 3]}, 2, (p[i] + p[j] + p[j + 3] + p[i + 3]) * 0.25f - centre);
        }
    }

    // An axis-aligned box.
    void Box(Vec3 c, Vec3 s, int bone, eng::Color32 colour) {
        Prism(c - Vec3(0, 0, s.z * 0.5f), c + Vec3(0, 0, s.z * 0.5f), {s.x, s.y}, {s.x, s.y}, Vec3(0, 1, 0),
              BothCaps, bone, colour);
    }

    // A ring about the x axis through `centre` (a tyre and rim, a chainring) whose section is the polygon
    // `section` of (radius, x) corners, listed from the -x side over the outside to the +x side. Its side
    // from corner j to the next is coloured `sides[j]`; as many sides as corners close the polygon, one
    // fewer leave it open on the inside. Each side is led by the corner it ends on, which takes that
    // side's colour: a corner a step for each corner of the section, none copied.
    template <size_t N, size_t M>
    void Ring(Vec3 centre, const std::array<Vec2, N>& section, const std::array<eng::Color32, M>& sides,
              int segments, int bone) {
        static_assert(M == N || M + 1 == N, "a closed section has a side a corner, an open one one fewer");
        auto at = [&](Vec2 c, float a) { return centre + Vec3(c.y, std::cos(a) * c.x, std::sin(a) * c.x); };
        std::vector<std::array<int, N>> ring(segments);
        for (int i = 0; i < segments; ++i) {
            const float a = 2 * eng::Mathf::PI * i / segments;
            for (size_t j = 0; j < N; ++j)
                ring[i][j] = Corner(at(section[j], a), bone, sides[(j + M - 1) % M]);
        }
        for (int i = 0; i < segments; ++i) {
            const auto& s = ring[i];
            const auto& n = ring[(i + 1) % segments];
            const float am = 2 * eng::Mathf::PI * (i + 0.5f) / segments;
            for (size_t j = 0; j < M; ++j) {
                const size_t e = (j + 1) % N;
                // Going round that way, the outside lies to the left of each side.
                const Vec2 d = section[e] - section[j];
                Face({s[j], s[e], n[e], n[j]}, 2, Vec3(-d.x, std::cos(am) * d.y, std::sin(am) * d.y));
            }
        }
    }

    std::shared_ptr<eng::Mesh> Finish(const std::string& name) {
        auto mesh = std::make_shared<eng::Mesh>(std::move(mesh_));
        mesh->name = name;
        mesh->faceted = true;
        mesh->SetTriangles(tris_);
        return mesh;
    }

private:
    eng::Mesh mesh_;
    std::vector<int> tris_;
    std::vector<bool> leads_;
};

// The closed pieces every level has, on bones the clip leaves at rest: the torso (open at the hips,
// inside the shorts), the shorts and the helmet. Their cores hide what lies behind them.
struct PrismDef {
    Vec3 a, b;
    Vec2 sa, sb;
    Vec3 upHint;
};
constexpr PrismDef kTorso{kPelvis + Vec3(0, -0.02f, -0.04f), Vec3(0, 1.29f, 0.13f), {0.3f, 0.2f}, {0.38f, 0.2f},
                          Vec3(0, 1, -1)};
constexpr PrismDef kShorts{kPelvis + Vec3(0, -0.02f, -0.08f), kPelvis + Vec3(0, -0.02f, 0.08f), {0.3f, 0.16f},
                           {0.3f, 0.14f}, Vec3(0, 1, 0)};
constexpr PrismDef kHelmet{kHead + Vec3(0, 0.06f, -0.13f), kHead + Vec3(0, 0.09f, 0.13f), {0.21f, 0.12f},
                           {0.2f, 0.08f}, Vec3(0, 1, 0)};

// A piece's core: its cross-sections narrowed and its ends drawn in (the torso's open end well
// inside), so that it lies inside what is drawn from every side.
std::array<Vec3, 8> Core(const PrismDef& p, float fromA, float fromB) {
    const Vec3 a = p.a + (p.b - p.a) * fromA, b = p.b + (p.a - p.b) * fromB;
    const Vec2 sa = (p.sa + (p.sb - p.sa) * fromA) * 0.85f, sb = (p.sb + (p.sa - p.sb) * fromB) * 0.85f;
    return Facets::PrismCorners(a, b, sa, sb, p.upHint);
}

void AddRider(Facets& k, Detail detail) {
    const Vec3 up(0, 1, 0), fwd(0, 0, 1);
    // Torso from the hips (inside the shorts) to the shoulders, leaning over the bars.
    k.Prism(kTorso.a, kTorso.b, kTorso.sa, kTorso.sb, kTorso.upHint, CapB, Spine, Painted(Jersey));
    if (detail == Near)
        k.Prism(Vec3(0, 1.23f, 0.1f), Vec3(0, 1.33f, 0.2f), {0.12f, 0.1f}, {0.1f, 0.1f}, up, NoCaps, Spine,
             Painted(Skin));  // neck
    // Arms to the hoods: sleeve and forearm near, one sleeve-coloured piece further away.
    if (detail != Distant)
        for (float s : {-1.0f, 1.0f}) {
            Vec3 sh(kShoulder.x * s, kShoulder.y, kShoulder.z), hand(kHand.x * s, kHand.y, kHand.z);
            Vec3 elbow = sh + (hand - sh) * 0.5f + Vec3(0.03f * s, 0.02f, -0.02f);
            if (detail <= Mid) {
                k.Prism(sh, elbow, {0.1f, 0.1f}, {0.085f, 0.085f}, up, CapB, Spine, Painted(Jersey));
                k.Prism(elbow, hand, {0.075f, 0.075f}, {0.065f, 0.065f}, up, CapB, Spine, Painted(Skin));
            } else {
                k.Prism(sh, hand, {0.095f, 0.095f}, {0.07f, 0.07f}, up, CapB, Spine, Painted(Jersey));
            }
        }
    // Head, helmet with a visor, glasses.
    if (detail != Distant) k.Box(kHead, {0.17f, 0.19f, 0.2f}, Head, Painted(Skin));
    k.Prism(kHelmet.a, kHelmet.b, kHelmet.sa, kHelmet.sb, kHelmet.upHint, BothCaps, Head, Painted(Jersey));
    if (detail == Near) k.Box(kHead + Vec3(0, 0.02f, 0.1f), {0.17f, 0.035f, 0.03f}, Head, Painted(Shorts));
    // Shorts over the hips; legs hanging straight at rest (the clip bends them onto the pedals).
    k.Prism(kShorts.a, kShorts.b, kShorts.sa, kShorts.sb, kShorts.upHint, BothCaps, Pelvis, Painted(Shorts));
    for (int side = 0; side < 2; ++side) {
        const int thigh = side == 0 ? ThighL : ThighR;
        Vec3 hip = kBones[thigh].rest, knee = kBones[thigh + 1].rest, ankle = kBones[thigh + 2].rest;
        k.Prism(hip, knee, {0.14f, 0.15f}, {0.1f, 0.1f}, fwd, CapB, thigh, Painted(Shorts));
        k.Prism(knee, ankle + Vec3(0, 0.03f, 0), {0.09f, 0.1f}, {0.06f, 0.07f}, fwd, detail <= Mid ? NoCaps : CapB,
                thigh + 1, Painted(Skin));
        // The shoe reaches forward over the pedal (a few pixels further away).
        if (detail <= Mid)
            k.Prism(ankle + Vec3(0, -0.02f, -0.05f), ankle + Vec3(0, -0.05f, 0.15f), {0.08f, 0.07f},
                    {0.07f, 0.04f}, up, BothCaps, thigh + 2, Painted(Shorts));
    }
}

void AddFrame(Facets& k, Detail detail) {
    const Vec3 up(0, 1, 0), side(1, 0, 0);
    const int b = FrameBone;
    const eng::Color32 paint = Painted(FrameColour);
    Vec3 seatTop(0, 0.86f, -0.24f), headTop(0, 0.86f, 0.36f), headBottom(0, 0.7f, 0.41f);
    // The tubes meet at their ends, which stay open.
    k.Prism(kBottomBracket, seatTop, {0.035f, 0.035f}, {0.03f, 0.03f}, side, NoCaps, b, paint);  // seat tube
    k.Prism(seatTop, headTop, {0.03f, 0.035f}, {0.03f, 0.035f}, up, NoCaps, b, paint);           // top tube
    k.Prism(kBottomBracket, headBottom, {0.045f, 0.05f}, {0.04f, 0.045f}, up, NoCaps, b, paint);  // down tube
    if (detail == Distant) return;
    k.Prism(headBottom, headTop + Vec3(0, 0.03f, -0.01f), {0.045f, 0.045f}, {0.045f, 0.045f}, side, BothCaps, b,
         paint);  // head tube
    k.Prism(seatTop + Vec3(0, 0.11f, -0.16f), seatTop + Vec3(0, 0.11f, 0.1f), {0.12f, 0.04f}, {0.04f, 0.03f},
            up, BothCaps, b, Painted(Dark));  // saddle
    if (detail > Mid) return;
    for (float s : {-1.0f, 1.0f}) {
        if (detail == Near) {
            k.Prism(kBottomBracket + Vec3(0.03f * s, 0, 0), kRearAxle + Vec3(0.05f * s, 0, 0), {0.02f, 0.025f},
                    {0.015f, 0.02f}, up, NoCaps, b, paint);  // chain stays
            k.Prism(seatTop + Vec3(0.02f * s, -0.04f, 0), kRearAxle + Vec3(0.05f * s, 0, 0), {0.018f, 0.018f},
                    {0.015f, 0.015f}, side, NoCaps, b, paint);  // seat stays
        } else {  // from 2 m on, four or five pixels wide at most
            k.Rod(kBottomBracket + Vec3(0.03f * s, 0, 0), kRearAxle + Vec3(0.05f * s, 0, 0), 0.022f, 0.017f, up, b,
                  paint);
            k.Rod(seatTop + Vec3(0.02f * s, -0.04f, 0), kRearAxle + Vec3(0.05f * s, 0, 0), 0.018f, 0.015f, side, b,
                  paint);
        }
    }
    if (detail != Near) return;
    k.Prism(Vec3(0, 0.6f, -0.05f), Vec3(0, 0.74f, 0.3f), {0.036f, 0.01f}, {0.036f, 0.01f}, up, BothCaps, b,
            Painted(Decal));  // a stripe
    k.Prism(seatTop, seatTop + Vec3(0, 0.1f, -0.03f), {0.022f, 0.022f}, {0.022f, 0.022f}, side, NoCaps, b,
         Painted(Metal));                                                          // seat post
    k.Box(kRearAxle + Vec3(0.06f, 0, 0), {0.03f, 0.1f, 0.1f}, b, Painted(Metal));  // cassette
}

// Fork, stem and bars, in the model's space (the Front object sits at kFrontPlace).
void AddFront(Facets& k, Detail detail) {
    const eng::Color32 dark{22, 22, 26, 255}, metal{175, 175, 180, 255}, tape{30, 30, 34, 255};
    const int b = FrontBone;
    if (detail >= Far) {  // the fork's blades a pixel apart: one piece
        k.Prism(Vec3(0, 0.72f, 0.41f), kFrontAxle, {0.09f, 0.03f}, {0.09f, 0.02f}, Vec3(1, 0, 0), NoCaps, b, dark);
    } else {
        for (float s : {-1.0f, 1.0f})
            k.Prism(Vec3(0.04f * s, 0.72f, 0.41f), kFrontAxle + Vec3(0.045f * s, 0, 0), {0.025f, 0.03f},
                 {0.018f, 0.02f}, Vec3(1, 0, 0), CapB, b, dark);
    }
    if (detail == Near)
        k.Prism(Vec3(0, 0.9f, 0.36f), Vec3(0, 0.94f, 0.45f), {0.035f, 0.035f}, {0.035f, 0.035f}, Vec3(0, 1, 0),
             CapA, b, metal);  // stem
    k.Prism(Vec3(-0.21f, 0.95f, 0.46f), Vec3(0.21f, 0.95f, 0.46f), {0.03f, 0.03f}, {0.03f, 0.03f},
            Vec3(0, 1, 0), BothCaps, b, tape);
    if (detail <= Mid)
        for (float s : {-1.0f, 1.0f})
            k.Prism(Vec3(0.2f * s, 0.95f, 0.46f), Vec3(0.2f * s, 0.84f, 0.5f), {0.03f, 0.03f}, {0.028f, 0.028f},
                 Vec3(0, 0, 1), CapB, b, tape);  // drops
}

// Cranks, pedals and chainring on the crankset's bone at the bottom bracket: right arm up, left
// arm down at rest.
void AddCrankset(Facets& k, Detail detail) {
    if (detail >= Far) return;  // past 3.4 m the arms are a pixel or two beside the feet
    const eng::Color32 arm{32, 32, 36, 255}, pedal{22, 22, 26, 255}, ring{165, 165, 170, 255};
    const int b = CranksetBone;
    for (float s : {1.0f, -1.0f}) {
        Vec3 end = kBottomBracket + Vec3(kPedalX * s * 0.8f, kCrank * s, 0);
        k.Prism(kBottomBracket + Vec3(kPedalX * s * 0.8f, 0, 0), end, {0.025f, 0.035f}, {0.02f, 0.03f},
             Vec3(0, 0, 1), detail <= Mid ? NoCaps : CapB, b, arm);
        if (detail <= Mid) k.Box(end + Vec3(0.05f * s, 0, 0), {0.09f, 0.02f, 0.06f}, b, pedal);
    }
    // The chainring: its tread and sides, eight steps round at some 50 px across.
    if (detail == Near)
        k.Ring(kBottomBracket + Vec3(0.05f, 0, 0),
               std::array<Vec2, 4>{{{0.085f, -0.01f}, {0.095f, -0.01f}, {0.095f, 0.01f}, {0.085f, 0.01f}}},
               std::array<eng::Color32, 3>{ring, ring, ring}, 8, b);
}

// The tyre, up to 3.4 m the rim below it with three spokes, and at Near the hub. The race camera sees
// a wheel from behind and above: the tread, the tyre's side as a band inside it, the rim's side as a
// line inside that, and near riders beside the camera the inside of the rim.
void AddWheel(Facets& k, Vec3 axle, int bone, Detail detail) {
    const eng::Color32 tyre{18, 18, 20, 255}, rim{150, 150, 155, 255}, hub{190, 190, 195, 255};
    // Near riders and the bike screen's close-up see the wheel's roundness; from 2 m on, seen mostly
    // from behind and as an ellipse, ten steps round are a pixel or two off a circle at most.
    const int segments = detail == Near ? 16 : detail == Mid ? 10 : detail == Far ? 8 : 6;
    constexpr float kTread = kWheelRadius - 0.001f, kTyreIn = kWheelRadius - 0.027f;
    constexpr float kRimIn = kWheelRadius - 0.045f;
    constexpr float kX = 0.014f;  // half the tread's width
    // Past 3.4 m the rim is a pixel or two wide: the tyre alone.
    if (detail >= Far) {
        k.Ring(axle, std::array<Vec2, 4>{{{kTyreIn, -kX}, {kTread, -kX}, {kTread, kX}, {kTyreIn, kX}}},
               std::array<eng::Color32, 3>{tyre, tyre, tyre}, segments, bone);
        return;
    }
    // The rim's sides go on from the tyre's, in one ring that shares their corners; closed by the rim's
    // inside at Near.
    const std::array<Vec2, 6> section{
        {{kRimIn, -kX}, {kTyreIn, -kX}, {kTread, -kX}, {kTread, kX}, {kTyreIn, kX}, {kRimIn, kX}}};
    if (detail == Near)
        k.Ring(axle, section, std::array<eng::Color32, 6>{rim, tyre, tyre, tyre, rim, rim}, segments, bone);
    else
        k.Ring(axle, section, std::array<eng::Color32, 5>{rim, tyre, tyre, tyre, rim}, segments, bone);
    for (int i = 0; i < 3; ++i) {
        const float a = i * eng::Mathf::PI / 3;
        const Vec3 d(0, std::cos(a), std::sin(a));
        const Vec3 end = d * (kRimIn + 0.002f);
        k.Rod(axle - end, axle + end, 0.008f, 0.008f, Vec3(1, 0, 0), bone, rim);
    }
    if (detail == Near) k.Box(axle, {0.1f, 0.04f, 0.04f}, bone, hub);
}

// Where each bone sits in the model's space at rest: bind poses are their inverses.
eng::Mat4 RestOf(int bone) {
    using eng::Mat4;
    if (bone < BoneCount)
        return glm::translate(Mat4(1.0f), kBones[bone].rest) * glm::scale(Mat4(1.0f), Vec3(kArmatureScale));
    switch (bone) {
        case CranksetBone: return glm::translate(Mat4(1.0f), kBottomBracket);
        case FrontBone: return glm::translate(Mat4(1.0f), kFrontPlace);
        case WheelFBone: return glm::translate(Mat4(1.0f), kFrontAxle);
        case WheelRBone: return glm::translate(Mat4(1.0f), kRearAxle);
        default: return Mat4(1.0f);
    }
}

std::shared_ptr<eng::Mesh> ModelMesh(Detail detail) {
    static std::array<std::shared_ptr<eng::Mesh>, DetailCount> meshes;
    auto& mesh = meshes[detail];
    if (mesh) return mesh;
    Facets k;
    AddRider(k, detail);
    AddFrame(k, detail);
    AddFront(k, detail);
    AddCrankset(k, detail);
    AddWheel(k, kFrontAxle, WheelFBone, detail);
    AddWheel(k, kRearAxle, WheelRBone, detail);
    static const char* names[DetailCount] = {"LP_RiderBike_Near", "LP_RiderBike_Mid", "LP_RiderBike_Far",
                                             "LP_RiderBike_Distant"};
    mesh = k.Finish(names[detail]);
    for (int b = 0; b < ModelBoneCount; ++b) mesh->bindposes.push_back(glm::inverse(RestOf(b)));
    mesh->occluders = {Core(kTorso, 0.2f, 0.05f), Core(kShorts, 0.08f, 0.08f), Core(kHelmet, 0.08f, 0.08f)};
    return mesh;
}

// A livery as the model's swatches, one shared set per team.
std::shared_ptr<const eng::Swatches> TeamSwatches(int team) {
    static std::array<std::shared_ptr<const eng::Swatches>, kLiveryCount> sets;
    const int t = team < 1 ? 0 : (team > kLiveryCount ? kLiveryCount - 1 : team - 1);
    if (!sets[t]) {
        const Livery& l = kLiveries[t];
        auto s = std::make_shared<eng::Swatches>();
        s->colors = {l.jersey, l.shorts, l.skin, l.frame, l.dark, l.metal, l.decal};
        sets[t] = std::move(s);
    }
    return sets[t];
}

// Screen heights (of the model's own size) down to which each level shows; below the last the
// rider is a few pixels tall and not drawn. Under the race camera's wide view a level ends at
// about 2 m, 3.4 m and 10 m.
constexpr float kLodHeights[DetailCount] = {0.34f, 0.2f, 0.07f, 0.004f};

// From this level on a rider is drawn as pictures (a quad each) of the level before, the last drawn
// as a mesh, so nothing changes shape where the two meet: most of the peloton is this far, and each
// of its triangles costs a software renderer's main thread more than a whole picture does.
constexpr int kFirstPictureLevel = Far;

void UsePictures(eng::SkinnedMeshRenderer& smr, int level) {
    if (level >= kFirstPictureLevel && kFirstPictureLevel > 0)
        smr.impostor = ModelMesh(static_cast<Detail>(kFirstPictureLevel - 1));
}

}  // namespace

const Livery& TeamLivery(int team) {
    int t = team < 1 ? 0 : (team > kLiveryCount ? kLiveryCount - 1 : team - 1);
    return kLiveries[t];
}

void RegisterPedalClip() {
    auto clip = std::make_shared<eng::AnimationClip>();
    clip->name = kPedalClip;
    clip->samples = 32;
    clip->cyclesPerSecond = 1.5f;  // 90 turns of the cranks a minute at speed 1
    std::array<eng::AnimationClip::Track, BoneCount> tracks;
    for (int b : {ThighL, ShinL, FootL, ThighR, ShinR, FootR}) tracks[b].bone = kBones[b].name;
    eng::AnimationClip::Track crank;
    crank.bone = kCranksetName;
    for (int s = 0; s < clip->samples; ++s) {
        float theta = 2.0f * eng::Mathf::PI * s / clip->samples;
        crank.rotations.push_back(AboutX(theta));
        for (int side = 0; side < 2; ++side) {
            const int thigh = side == 0 ? ThighL : ThighR;
            // The right pedal is up at phase 0; the left one opposite.
            float a = theta + (side == 0 ? eng::Mathf::PI : 0.0f);
            Vec3 pedal = kBottomBracket + Vec3(0, std::cos(a), std::sin(a)) * kCrank;
            Vec3 ankle = pedal + kAnkleFromPedal;
            Vec3 hip = kBones[thigh].rest;
            Vec2 v(ankle.z - hip.z, ankle.y - hip.y);  // (forward, up)
            float d = std::clamp(glm::length(v), 0.1f, kThigh + kShin - 0.005f);
            float psi = std::atan2(v.y, v.x);
            float beta = std::acos(
                std::clamp((kThigh * kThigh + d * d - kShin * kShin) / (2 * kThigh * d), -1.0f, 1.0f));
            // The knee goes forward of the hip-to-ankle line.
            float kneeAngle = psi + beta;
            Vec2 knee(std::cos(kneeAngle) * kThigh, std::sin(kneeAngle) * kThigh);
            Vec2 shin = Vec2(v.x, v.y) / glm::length(v) * d - knee;
            float thighRot = DownTo(std::sin(kneeAngle), std::cos(kneeAngle));
            float shinRot = DownTo(shin.y, shin.x);
            float footRot = -0.25f * std::sin(a) - 0.1f;  // a little ankling through the stroke
            tracks[thigh].rotations.push_back(AboutX(thighRot));
            tracks[thigh + 1].rotations.push_back(AboutX(shinRot - thighRot));
            tracks[thigh + 2].rotations.push_back(AboutX(footRot - shinRot));
        }
    }
    for (int b : {ThighL, ShinL, FootL, ThighR, ShinR, FootR}) clip->tracks.push_back(tracks[b]);
    clip->tracks.push_back(std::move(crank));
    eng::AnimationClips::Register(clip);
}

void BuildRiderAndBike(eng::GameObject& root, int team) {
    auto* bm = root.AddComponent<BikeModel>();
    // One animator on the root drives both halves: the rider's legs and the bike's cranks.
    auto* anim = root.AddComponent<eng::Animator>();
    anim->clip = kPedalClip;

    if (!eng::Display::Drawn()) {
        // Nothing draws a headless race: its riders need the root (their pose), the animator and the
        // head bone the player's marker hangs from, in the frame the armature gives it below (at the
        // head's rest, scaled as the armature), straight under the root: the chain of bones between
        // would only cost time.
        AddChild(root, kBones[Head].name, kBones[Head].rest)->transform()->localScale = Vec3(kArmatureScale);
        return;
    }

    eng::GameObject* bike = AddChild(root, "Bike");
    eng::GameObject* frame = AddChild(*bike, "Frame");
    eng::GameObject* front = AddChild(*bike, "Front", kFrontPlace);
    eng::GameObject* wheelF = AddChild(*front, "Wheel_F", kFrontAxle - kFrontPlace);
    eng::GameObject* wheelR = AddChild(*bike, "Wheel_R", kRearAxle);
    eng::GameObject* crankset = AddChild(*bike, kCranksetName, kBottomBracket);
    bm->Front = front;
    bm->Wheel_F = wheelF;
    bm->Wheel_R = wheelR;

    eng::GameObject* rider = AddChild(root, "Rider");
    AddChild(*rider, "Body");
    eng::GameObject* armature = AddChild(*rider, "Armature");
    armature->transform()->localScale = Vec3(kArmatureScale);
    std::array<eng::GameObject*, ModelBoneCount> bones{};
    for (int b = 0; b < BoneCount; ++b) {
        const BoneDef& def = kBones[b];
        eng::GameObject* parent = def.parent < 0 ? armature : bones[def.parent];
        Vec3 parentRest = def.parent < 0 ? Vec3(0.0f) : kBones[def.parent].rest;
        bones[b] = AddChild(*parent, def.name, (def.rest - parentRest) / kArmatureScale);
    }
    bones[CranksetBone] = crankset;
    bones[FrameBone] = frame;
    bones[FrontBone] = front;
    bones[WheelFBone] = wheelF;
    bones[WheelRBone] = wheelR;

    // The whole model is one mesh per level of detail, so the peloton draws as one batch per level
    // whatever the teams; switching the rider's objects ("Body", "DEF...") off hides the rider's part.
    auto* group = root.AddComponent<eng::LODGroup>();
    std::vector<eng::LOD> lods;
    const std::shared_ptr<const eng::Swatches> livery = TeamSwatches(team);
    for (int level = 0; level < DetailCount; ++level) {
        eng::GameObject* holder = AddChild(root, "LOD" + std::to_string(level));
        auto* smr = holder->AddComponent<eng::SkinnedMeshRenderer>();
        smr->sharedMesh = ModelMesh(static_cast<Detail>(level));
        smr->SetSharedMaterial(SharedMaterial("Rider", "Standard", kRiderQueue));
        smr->swatches = livery;
        for (eng::GameObject* b : bones) smr->bones.push_back(b->transform());
        smr->rootBone = bones[Pelvis]->transform();
        UsePictures(*smr, level);
        lods.push_back(eng::LOD{kLodHeights[level], {smr}});
    }
    group->SetLODs(std::move(lods));
}

}  // namespace content
