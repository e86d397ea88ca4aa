// The markers: the player's upright arrow over the head, the profile's progress bar.
#include "content/Markers.h"

#include <algorithm>
#include <string>

#include "content/RaceScenes.h"
#include "content/RaceTemplates.h"
#include "content/RiderModel.h"
#include "flow/GameRoot.h"
#include "progression/Profile.h"

namespace content {

namespace {
using eng::Vec2;
using eng::Vec3;

constexpr float kTipAboveHeadM = 0.04f;  // over the marker's own place, clear of the helmet

eng::Color32 ToColor32(eng::Color c) {
    auto b = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {b(c.r), b(c.g), b(c.b), 255};
}

// A flat polygon given as a fan of triangles (convex pieces), at depth z.
void AppendFlat(eng::Mesh& mesh, const std::vector<Vec2>& fan, Vec3 origin, float scale, eng::Color32 col) {
    const int base = static_cast<int>(mesh.vertices.size());
    for (Vec2 p : fan) {
        mesh.vertices.push_back(origin + Vec3(p.x * scale, p.y * scale, 0.0f));
        mesh.normals.push_back(Vec3(0, 0, -1));
        mesh.colors32.push_back(col);
    }
    auto& tris = mesh.submeshes[0];
    for (int i = 1; i + 1 < static_cast<int>(fan.size()); ++i)
        tris.insert(tris.end(), {base, base + i + 1, base + i});
}
}  // namespace

int PlayerTeam(int riderColor) {
    return std::clamp(riderColor, 1, 5);
}

void PlayerMarkerShape::AppendArrow(eng::Mesh& mesh, Vec3 tip, eng::Color32 fill, eng::Color32 rim) {
    if (mesh.submeshes.empty()) mesh.submeshes.resize(1);
    // Head and shaft, relative to the tip, in metres.
    const std::vector<Vec2> head = {{0.0f, 0.0f}, {0.085f, 0.085f}, {-0.085f, 0.085f}};
    const std::vector<Vec2> shaft = {{-0.032f, 0.08f}, {0.032f, 0.08f}, {0.032f, 0.15f}, {-0.032f, 0.15f}};
    // The rim: the same shape a little larger, just behind, so the arrow reads on any jersey or sky.
    const Vec3 back = tip + Vec3(0.0f, -0.012f, 0.012f);
    AppendFlat(mesh, head, back, 1.22f, rim);
    AppendFlat(mesh, {{-0.042f, 0.075f}, {0.042f, 0.075f}, {0.042f, 0.135f}, {-0.042f, 0.135f}}, back, 1.22f,
               rim);
    AppendFlat(mesh, head, tip, 1.0f, fill);
    AppendFlat(mesh, shaft, tip, 1.0f, fill);
    mesh.MarkChanged();
}

void PlayerMarkerShape::LateUpdate() {
    if (shaped_) return StopLateUpdates();
    auto* filter = GetComponent<eng::MeshFilter>();
    if (!filter) return;
    shaped_ = true;
    // From the rider model's space into the marker's own, through whatever placement it was given.
    eng::Transform* t = transform();
    const eng::Mat4 toMarker = t->worldToLocalMatrix() * t->root()->localToWorldMatrix();
    auto mesh = std::make_shared<eng::Mesh>();
    mesh->name = "PlayerMarkerArrow";
    if (const GameRoot* root = GameRoot::Instance(); root && root->PlayerProfile)
        team = PlayerTeam(root->PlayerProfile->rider_color);
    const Livery& livery = TeamLivery(team);
    AppendArrow(*mesh, Vec3(0.0f, 0.0f, 0.0f), ToColor32(livery.jersey), {255, 255, 255, 255});
    // The arrow's tip over the head: above the marker's own place (just over the head), on the rider's
    // middle line.
    const Vec3 origin = Vec3(t->root()->worldToLocalMatrix() * eng::Vec4(t->position(), 1.0f));
    const Vec3 tip(0.0f, origin.y + kTipAboveHeadM, origin.z);
    for (Vec3& v : mesh->vertices) v = Vec3(toMarker * eng::Vec4(v + tip, 1.0f));
    for (Vec3& n : mesh->normals) n = glm::normalize(Vec3(toMarker * eng::Vec4(n, 0.0f)));
    mesh->MarkChanged();
    filter->sharedMesh = mesh;
}

void ProfileMarkerShape::LateUpdate() {
    if (!eng::Display::Drawn()) return StopLateUpdates();  // a shape nobody sees
    eng::Transform* t = transform();
    eng::Transform* parent = t->parent();
    if (!filter_) filter_ = GetComponent<eng::MeshFilter>();
    if (parent != bandParent_ || !band_) {
        bandParent_ = parent;
        band_ = parent ? parent->gameObject()->GetComponent<eng::MeshFilter>() : nullptr;
    }
    eng::MeshFilter* filter = filter_.get();
    const eng::MeshFilter* band = band_.get();
    DrawStrip(band && band->sharedMesh ? band->sharedMesh.get() : nullptr);
    if (!filter || !band || !band->sharedMesh || band->sharedMesh->vertices.empty()) return;
    const float y = t->localPosition.y, scale = t->localScale.y;
    if (y == shapedY_ && scale == shapedScale_ && band->sharedMesh.get() == shapedBand_) return;
    if (scale <= 0.0f) return;
    shapedY_ = y;
    shapedScale_ = scale;
    shapedBand_ = band->sharedMesh.get();
    float lo = band->sharedMesh->vertices.front().y, hi = lo;
    for (const Vec3& v : band->sharedMesh->vertices) {
        lo = std::min(lo, v.y);
        hi = std::max(hi, v.y);
    }
    // From the band's units to the marker's own: (y_band - y) / scale.
    constexpr float kMarginUnits = 1.0f;
    auto mesh = std::make_shared<eng::Mesh>();
    mesh->name = "RaceProfilePosition";
    const float y0 = (lo - kMarginUnits - y) / scale, y1 = (hi + kMarginUnits - y) / scale;
    AppendBox(*mesh, Vec3(0.0f, (y0 + y1) * 0.5f, 0.0f), Vec3(1.5f, y1 - y0, 0.1f), kProfileMarkerColour);
    filter->sharedMesh = mesh;
}

namespace {
// The colour a part of the profile is drawn in: its material's, or `fallback` without one.
eng::Color32 MaterialColour(const eng::Material* m, eng::Color fallback) {
    const eng::Color c = m ? m->color : fallback;
    auto b = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

const eng::Material* RendererMaterial(const eng::GameObject* go) {
    const auto* r = go ? go->GetComponent<eng::MeshRenderer>() : nullptr;
    return r ? r->sharedMaterial().get() : nullptr;
}
}  // namespace

void ProfileMarkerShape::DrawStrip(const eng::Mesh* band) {
    constexpr float kMarginUnits = 1.0f, kHalfWidthUnits = 0.75f, kBandThicknessUnits = 5.0f;
    const eng::Transform* profile = transform()->parent();
    const Vec3 s = profile ? profile->localScale : Vec3(1.0f);
    const float squeeze = s.x != 0.0f ? s.y / s.x : 1.0f;
    const float markerX = transform()->localPosition.x;
    if (band == stripBand_ && squeeze == stripSqueeze_ && stripLooked_) {
        eng::UIShape* shape = strip_.get();
        if (!shape || markerX == stripMarkerX_ || shape->points.size() < 4) return;
        // Only the marker moved: its four corners are the shape's last.
        stripMarkerX_ = markerX;
        const float dx = (markerX - kHalfWidthUnits) * kProfileUnitPx + kProfileLeftPx;
        const float w = 2.0f * kHalfWidthUnits * kProfileUnitPx;
        const size_t m = shape->points.size() - 4;
        shape->points[m].x = shape->points[m + 3].x = dx;
        shape->points[m + 1].x = shape->points[m + 2].x = dx + w;
        return;
    }
    stripBand_ = band;
    stripSqueeze_ = squeeze;
    stripMarkerX_ = markerX;
    // Looked up again on each new band only: the HUD is built before the race makes its profile.
    stripLooked_ = true;
    if (!strip_) {
        if (eng::GameObject* hud = eng::FindGameObject(std::string(kHudCanvasName)))
            if (eng::Transform* st = hud->transform()->Find(std::string(kProfileStripElement)))
                strip_ = st->gameObject()->GetComponent<eng::UIShape>();
    }
    eng::UIShape* shape = strip_.get();
    if (!shape) return;
    const auto* rect = shape->GetComponent<eng::RectTransform>();
    const Vec2 size = rect ? rect->rectSize() : Vec2(0.0f);

    static const std::vector<Vec3> kNone;
    const std::vector<Vec3>& v = band ? band->vertices : kNone;
    bandLo_ = -kBandThicknessUnits;
    bandHi_ = 0.0f;
    if (!v.empty()) {
        bandLo_ = bandHi_ = v.front().y;
        for (const Vec3& p : v) {
            bandLo_ = std::min(bandLo_, p.y);
            bandHi_ = std::max(bandHi_, p.y);
        }
    }
    auto at = [&](float x, float y) {
        return Vec2(kProfileLeftPx + x * kProfileUnitPx, kProfileFloorPx + (y - bandLo_) * kProfileUnitPx * squeeze);
    };
    shape->points.clear();
    shape->colors.clear();
    shape->triangles.clear();
    auto quad = [&](Vec2 a, Vec2 b, eng::Color32 c) {
        const int k = static_cast<int>(shape->points.size());
        for (Vec2 p : {a, Vec2(b.x, a.y), b, Vec2(a.x, b.y)}) {
            shape->points.push_back(p);
            shape->colors.push_back(c);
        }
        shape->triangles.insert(shape->triangles.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
    };
    // The panel across the strip, then the hillside from its floor up to the band's bottom edge.
    quad({0.0f, 0.0f}, size,
         MaterialColour(eng::Resources::LoadMaterial(std::string(kProfilePanelMaterial)).get(),
                        {0.04f, 0.06f, 0.1f, 0.55f}));
    const eng::Color32 fill = MaterialColour(
        eng::Resources::LoadMaterial(std::string(kProfileFillMaterial)).get(), {1.0f, 0.95f, 0.78f, 0.16f});
    for (size_t k = 0; k + 1 < v.size(); k += 2) {
        const int b = static_cast<int>(shape->points.size());
        for (Vec2 p : {Vec2(at(v[k].x, v[k].y).x, 0.0f), at(v[k].x, v[k].y)}) {
            shape->points.push_back(p);
            shape->colors.push_back(fill);
        }
        if (k >= 2) shape->triangles.insert(shape->triangles.end(), {b - 2, b - 1, b, b, b - 1, b + 1});
    }
    // The band as the profile's own triangles.
    const eng::Color32 bandColour =
        MaterialColour(RendererMaterial(profile ? profile->gameObject() : nullptr), {1.0f, 0.95f, 0.78f, 0.7f});
    const int first = static_cast<int>(shape->points.size());
    for (const Vec3& p : v) {
        shape->points.push_back(at(p.x, p.y));
        shape->colors.push_back(bandColour);
    }
    if (band)
        for (int i : band->GetTriangles()) shape->triangles.push_back(first + i);
    // The marker last, over the band's height and a margin (the strip's height without a band), never
    // out of the strip.
    Vec2 a = at(markerX - kHalfWidthUnits, bandLo_ - kMarginUnits);
    Vec2 b = at(markerX + kHalfWidthUnits, bandHi_ + kMarginUnits);
    if (v.empty()) {
        a.y = 0.0f;
        b.y = size.y;
    }
    a.y = std::clamp(a.y, 0.0f, size.y);
    b.y = std::clamp(b.y, 0.0f, size.y);
    quad(a, b, MaterialColour(RendererMaterial(gameObject()), {1.0f, 0.95f, 0.78f, 0.7f}));
}

}  // namespace content
