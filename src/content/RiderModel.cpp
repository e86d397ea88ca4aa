// Rider skeleton, pedalling clip by two-bone leg reach, rider and bike meshes, liveries.
#include "content/RiderModel.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "content/MeshKit.h"
#include "content/RaceTemplates.h"
#include "platform/core/Animation.h"
#include "presentation/BikeModel.h"
#include "presentation/MeshPainters.h"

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
// Submeshes of the rider (painted jersey / shorts / skin) and of the frame (frame / dark / metal / decal).
enum RiderSub { Jersey, Shorts, Skin };
enum FrameSub { FrameColour, Dark, Metal, Decal };

std::shared_ptr<eng::Mesh> RiderMesh() {
    static std::shared_ptr<eng::Mesh> mesh;
    if (mesh) return mesh;
    MeshKit k(3, true);
    const Vec3 up(0, 1, 0);
    // Torso from the hips to the shoulders, leaning over the bars; arms to the hoods.
    k.Prism(kPelvis + Vec3(0, -0.02f, -0.04f), Vec3(0, 1.29f, 0.13f), {0.3f, 0.2f}, {0.38f, 0.2f},
            Vec3(0, 1, -1), Jersey, Spine);
    k.Prism(Vec3(0, 1.23f, 0.1f), Vec3(0, 1.33f, 0.2f), {0.12f, 0.1f}, {0.1f, 0.1f}, up, Skin,
            Spine);  // neck
    for (float s : {-1.0f, 1.0f}) {
        Vec3 sh(kShoulder.x * s, kShoulder.y, kShoulder.z), hand(kHand.x * s, kHand.y, kHand.z);
        Vec3 elbow = sh + (hand - sh) * 0.5f + Vec3(0.03f * s, 0.02f, -0.02f);
        k.Prism(sh, elbow, {0.1f, 0.1f}, {0.085f, 0.085f}, up, Jersey, Spine);
        k.Prism(elbow, hand, {0.075f, 0.075f}, {0.065f, 0.065f}, up, Skin, Spine);
    }
    // Head, helmet with a visor, glasses.
    k.Box(kHead, {0.17f, 0.19f, 0.2f}, Skin, Head);
    k.Prism(kHead + Vec3(0, 0.06f, -0.13f), kHead + Vec3(0, 0.09f, 0.13f), {0.21f, 0.12f}, {0.2f, 0.08f}, up,
            Jersey, Head);
    k.Box(kHead + Vec3(0, 0.02f, 0.1f), {0.17f, 0.035f, 0.03f}, Shorts, Head);
    // Shorts over the hips; legs hanging straight at rest (the clip bends them onto the pedals).
    k.Prism(kPelvis + Vec3(0, -0.02f, -0.08f), kPelvis + Vec3(0, -0.02f, 0.08f), {0.3f, 0.16f}, {0.3f, 0.14f},
            up, Shorts, Pelvis);
    for (int side = 0; side < 2; ++side) {
        const int thigh = side == 0 ? ThighL : ThighR;
        Vec3 hip = kBones[thigh].rest, knee = kBones[thigh + 1].rest, ankle = kBones[thigh + 2].rest;
        const Vec3 fwd(0, 0, 1);
        k.Prism(hip, knee, {0.14f, 0.15f}, {0.1f, 0.1f}, fwd, Shorts, thigh);
        k.Prism(knee, ankle + Vec3(0, 0.03f, 0), {0.09f, 0.1f}, {0.06f, 0.07f}, fwd, Skin, thigh + 1);
        // The shoe reaches forward over the pedal.
        k.Prism(ankle + Vec3(0, -0.02f, -0.05f), ankle + Vec3(0, -0.05f, 0.15f), {0.08f, 0.07f},
                {0.07f, 0.04f}, up, Shorts, thigh + 2);
    }
    mesh = k.Finish("LP_Rider", false);
    // Bind poses from the rest skeleton: bones unturned, under the armature's scale.
    for (const BoneDef& b : kBones)
        mesh->bindposes.push_back(glm::inverse(glm::translate(eng::Mat4(1.0f), b.rest) *
                                               glm::scale(eng::Mat4(1.0f), Vec3(kArmatureScale))));
    return mesh;
}

std::shared_ptr<eng::Mesh> FrameMesh() {
    static std::shared_ptr<eng::Mesh> mesh;
    if (mesh) return mesh;
    MeshKit k(4, false);
    const Vec3 up(0, 1, 0), side(1, 0, 0);
    Vec3 seatTop(0, 0.86f, -0.24f), headTop(0, 0.86f, 0.36f), headBottom(0, 0.7f, 0.41f);
    k.Prism(kBottomBracket, seatTop, {0.035f, 0.035f}, {0.03f, 0.03f}, side, FrameColour);   // seat tube
    k.Prism(seatTop, headTop, {0.03f, 0.035f}, {0.03f, 0.035f}, up, FrameColour);            // top tube
    k.Prism(kBottomBracket, headBottom, {0.045f, 0.05f}, {0.04f, 0.045f}, up, FrameColour);  // down tube
    k.Prism(headBottom, headTop + Vec3(0, 0.03f, -0.01f), {0.045f, 0.045f}, {0.045f, 0.045f}, side,
            FrameColour);
    for (float s : {-1.0f, 1.0f}) {
        k.Prism(kBottomBracket + Vec3(0.03f * s, 0, 0), kRearAxle + Vec3(0.05f * s, 0, 0), {0.02f, 0.025f},
                {0.015f, 0.02f}, up,
                FrameColour);  // chain stays
        k.Prism(seatTop + Vec3(0.02f * s, -0.04f, 0), kRearAxle + Vec3(0.05f * s, 0, 0), {0.018f, 0.018f},
                {0.015f, 0.015f}, side,
                FrameColour);  // seat stays
    }
    k.Prism(Vec3(0, 0.6f, -0.05f), Vec3(0, 0.74f, 0.3f), {0.036f, 0.01f}, {0.036f, 0.01f}, up,
            Decal);  // a stripe
    k.Prism(seatTop, seatTop + Vec3(0, 0.1f, -0.03f), {0.022f, 0.022f}, {0.022f, 0.022f}, side,
            Metal);  // seat post
    k.Prism(seatTop + Vec3(0, 0.11f, -0.16f), seatTop + Vec3(0, 0.11f, 0.1f), {0.12f, 0.04f}, {0.04f, 0.03f},
            up, Dark);                                                 // saddle
    k.Box(kRearAxle + Vec3(0.06f, 0, 0), {0.03f, 0.1f, 0.1f}, Metal);  // cassette
    return mesh = k.Finish("LP_BikeFrame", false);
}

// Cranks, pedals and chainring, skinned to the one crankset bone at the bottom bracket.
std::shared_ptr<eng::Mesh> CranksetMesh() {
    static std::shared_ptr<eng::Mesh> mesh;
    if (mesh) return mesh;
    MeshKit k(1, true);
    const eng::Color32 arm{32, 32, 36, 255}, pedal{22, 22, 26, 255}, ring{165, 165, 170, 255};
    // Right arm up, left arm down at rest.
    for (float s : {1.0f, -1.0f}) {
        Vec3 end = kBottomBracket + Vec3(kPedalX * s * 0.8f, kCrank * s, 0);
        k.Prism(kBottomBracket + Vec3(kPedalX * s * 0.8f, 0, 0), end, {0.025f, 0.035f}, {0.02f, 0.03f},
                Vec3(0, 0, 1), 0, 0, arm);
        k.Box(end + Vec3(0.05f * s, 0, 0), {0.09f, 0.02f, 0.06f}, 0, 0, pedal);
    }
    k.Ring(kBottomBracket + Vec3(0.05f, 0, 0), Vec3(1, 0, 0), 0.09f, 0.02f, 0.01f, 10, 0, 0, ring);
    mesh = k.Finish("LP_Crankset");
    mesh->bindposes.push_back(glm::inverse(glm::translate(eng::Mat4(1.0f), kBottomBracket)));
    return mesh;
}

std::shared_ptr<eng::Mesh> FrontMesh() {
    static std::shared_ptr<eng::Mesh> mesh;
    if (mesh) return mesh;
    // In the Front object's space (its origin at the head tube's foot, kFrontAxle - (0, 0.34, 0.08)).
    MeshKit k(1, false);
    const eng::Color32 dark{22, 22, 26, 255}, metal{175, 175, 180, 255}, tape{30, 30, 34, 255};
    Vec3 o(0, 0, 0.42f);
    auto at = [&](Vec3 p) { return p - o; };
    for (float s : {-1.0f, 1.0f})
        k.Prism(at(Vec3(0.04f * s, 0.72f, 0.41f)), at(kFrontAxle + Vec3(0.045f * s, 0, 0)), {0.025f, 0.03f},
                {0.018f, 0.02f}, Vec3(1, 0, 0), 0, 0, dark);
    k.Prism(at(Vec3(0, 0.9f, 0.36f)), at(Vec3(0, 0.94f, 0.45f)), {0.035f, 0.035f}, {0.035f, 0.035f},
            Vec3(0, 1, 0), 0, 0, metal);
    k.Prism(at(Vec3(-0.21f, 0.95f, 0.46f)), at(Vec3(0.21f, 0.95f, 0.46f)), {0.03f, 0.03f}, {0.03f, 0.03f},
            Vec3(0, 1, 0), 0, 0, tape);
    for (float s : {-1.0f, 1.0f})
        k.Prism(at(Vec3(0.2f * s, 0.95f, 0.46f)), at(Vec3(0.2f * s, 0.84f, 0.5f)), {0.03f, 0.03f},
                {0.028f, 0.028f}, Vec3(0, 0, 1), 0, 0, tape);
    return mesh = k.Finish("LP_BikeFront");
}

std::shared_ptr<eng::Mesh> WheelMesh() {
    static std::shared_ptr<eng::Mesh> mesh;
    if (mesh) return mesh;
    MeshKit k(1, false);
    const eng::Color32 tyre{18, 18, 20, 255}, rim{150, 150, 155, 255}, hub{190, 190, 195, 255};
    k.Ring(Vec3(0), Vec3(1, 0, 0), kWheelRadius - 0.014f, 0.028f, 0.026f, 18, 0, 0, tyre);
    k.Ring(Vec3(0), Vec3(1, 0, 0), kWheelRadius - 0.05f, 0.04f, 0.018f, 18, 0, 0, rim);
    for (int i = 0; i < 3; ++i) {
        float a = i * eng::Mathf::PI / 3;
        Vec3 d(0, std::cos(a), std::sin(a));
        k.Prism(d * -0.29f, d * 0.29f, {0.008f, 0.008f}, {0.008f, 0.008f}, Vec3(1, 0, 0), 0, 0, rim);
    }
    k.Box(Vec3(0), {0.1f, 0.04f, 0.04f}, 0, 0, hub);
    return mesh = k.Finish("LP_Wheel");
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
    const Livery& l = TeamLivery(team);
    const std::string teamName =
        "Team" + std::to_string(team < 1 ? 1 : (team > kLiveryCount ? kLiveryCount : team));
    auto* bm = root.AddComponent<BikeModel>();
    // One animator on the root drives both halves: the rider's legs and the bike's cranks.
    auto* anim = root.AddComponent<eng::Animator>();
    anim->clip = kPedalClip;

    eng::GameObject* bike = AddChild(root, "Bike");
    eng::GameObject* frame = AddChild(*bike, "Frame");
    SetMesh(*frame, FrameMesh(), SharedMaterial("Rider_MPB"));
    auto* paint = frame->AddComponent<MPB_5Col>();
    paint->name = "LP_Bike_" + teamName;
    paint->Color1 = l.frame;
    paint->Color2 = l.dark;
    paint->Color3 = l.metal;
    paint->Color4 = l.decal;
    paint->Color5 = l.decal;
    eng::GameObject* front = AddChild(*bike, "Front", Vec3(0, 0, 0.42f));
    SetMesh(*front, FrontMesh(), SharedMaterial("BikeParts"));
    eng::GameObject* wheelF = AddChild(*front, "Wheel_F", kFrontAxle - Vec3(0, 0, 0.42f));
    SetMesh(*wheelF, WheelMesh(), SharedMaterial("BikeParts"));
    eng::GameObject* wheelR = AddChild(*bike, "Wheel_R", kRearAxle);
    SetMesh(*wheelR, WheelMesh(), SharedMaterial("BikeParts"));
    eng::GameObject* crankset = AddChild(*bike, kCranksetName, kBottomBracket);
    auto* cranks = crankset->AddComponent<eng::SkinnedMeshRenderer>();
    cranks->sharedMesh = CranksetMesh();
    cranks->SetSharedMaterial(SharedMaterial("BikeParts"));
    cranks->bones.push_back(crankset->transform());
    cranks->rootBone = crankset->transform();
    bm->Front = front;
    bm->Wheel_F = wheelF;
    bm->Wheel_R = wheelR;

    eng::GameObject* rider = AddChild(root, "Rider");
    eng::GameObject* body = AddChild(*rider, "Body");
    eng::GameObject* armature = AddChild(*rider, "Armature");
    armature->transform()->localScale = Vec3(kArmatureScale);
    std::array<eng::GameObject*, BoneCount> bones{};
    for (int b = 0; b < BoneCount; ++b) {
        const BoneDef& def = kBones[b];
        eng::GameObject* parent = def.parent < 0 ? armature : bones[def.parent];
        Vec3 parentRest = def.parent < 0 ? Vec3(0.0f) : kBones[def.parent].rest;
        bones[b] = AddChild(*parent, def.name, (def.rest - parentRest) / kArmatureScale);
    }
    auto* smr = body->AddComponent<eng::SkinnedMeshRenderer>();
    smr->sharedMesh = RiderMesh();
    smr->SetSharedMaterial(SharedMaterial("Rider_MPB"));
    for (eng::GameObject* b : bones) smr->bones.push_back(b->transform());
    smr->rootBone = bones[Pelvis]->transform();
    auto* colours = body->AddComponent<RiderColorsScript>();
    colours->name = "LP_Rider_" + teamName;
    colours->Color1 = l.jersey;
    colours->Color2 = l.shorts;
    colours->Color3 = l.skin;
}

}  // namespace content
