// Riders near the race camera fade out so the view never starts inside one.
#include "road/NearRiderFade.h"

#include <algorithm>

#include "flow/GameRoot.h"
#include "race/Cyclists.h"

namespace {
// The part of a rider that can reach the camera's height (metres, model space: ground at y 0, riding
// along +z): trunk, arms, head, saddle and bars. Legs and wheels stay below any view from behind.
constexpr eng::Vec3 kBodyMin{-0.27f, 0.55f, -0.55f};
constexpr eng::Vec3 kBodyMax{0.27f, 1.6f, 0.55f};
constexpr float kGoneM = 0.15f;  // at or nearer than this the rider is not drawn
constexpr float kShownM = 0.6f;  // a body's breadth: from here on the rider is drawn whole
constexpr float kCheckM = 3.0f;  // riders whose origin is farther than this cannot be near
}  // namespace

float NearRiderFade::OpacityAt(float distance) {
    // Eased, so a rider close to the lens is mostly gone rather than a screen of dots.
    const float t = std::clamp((distance - kGoneM) / (kShownM - kGoneM), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float NearRiderFade::DistanceToBody(const eng::Transform& model, eng::Vec3 point) {
    const eng::Vec3 local = model.InverseTransformPoint(point);
    const eng::Vec3 nearest = glm::clamp(local, kBodyMin, kBodyMax);
    return glm::length(model.TransformPoint(nearest) - point);
}

void NearRiderFade::Apply(eng::GameObject& model, float opacity) {
    auto it =
        std::find_if(faded_.begin(), faded_.end(), [&](const Faded& f) { return f.model.get() == &model; });
    if (it == faded_.end()) {
        if (opacity >= 1.0f) return;
        // Entries come back from spare_ with their lists' storage: a rider coming near allocates
        // nothing once a few have.
        if (spare_.empty()) spare_.emplace_back();
        faded_.push_back(std::move(spare_.back()));
        spare_.pop_back();
        Faded& f = faded_.back();
        f.model = &model;
        found_.clear();
        model.GetComponentsInChildren(true, found_);
        f.renderers.assign(found_.begin(), found_.end());
        it = faded_.end() - 1;
    }
    it->seen = true;
    for (auto& r : it->renderers)
        if (r) r->opacity = opacity;
}

void NearRiderFade::LateUpdate() {
    if (!eng::Display::Drawn()) return StopLateUpdates();  // no lens to look out from
    if (spare_.capacity() == 0) {
        // Room for the few riders ever near the camera at once, taken in the race's first frame.
        constexpr size_t kEntries = 8, kRenderers = 16;
        faded_.reserve(kEntries);
        spare_.reserve(kEntries);
        found_.reserve(kRenderers);
        for (size_t i = 0; i < kEntries; ++i) spare_.emplace_back().renderers.reserve(kRenderers);
    }
    GameRoot* root = GameRoot::Instance();
    const Cyclists* peloton = root ? root->Cyclists.get() : nullptr;
    for (Faded& f : faded_) f.seen = false;
    if (peloton) {
        const eng::Vec3 eye = transform()->position();
        auto look = [&](const std::vector<std::shared_ptr<Cyclist>>& riders) {
            for (const auto& c : riders) {
                // The camera follows the player's rider from just behind it; that one stays whole.
                if (!c || c->type_player) continue;
                eng::GameObject* model = c->Model.get();
                if (!model) continue;
                eng::Transform* t = model->transform();
                const eng::Vec3 d = t->position() - eye;
                if (glm::dot(d, d) > kCheckM * kCheckM) continue;
                Apply(*model, OpacityAt(DistanceToBody(*t, eye)));
            }
        };
        look(peloton->C);
        look(peloton->Arrived_C);
    }
    // Riders that left the camera's neighbourhood are whole again; their entries go back to spare_.
    size_t kept = 0;
    for (size_t i = 0; i < faded_.size(); ++i) {
        Faded& f = faded_[i];
        if (f.seen && f.model) {
            if (kept != i) std::swap(faded_[kept], f);
            ++kept;
            continue;
        }
        for (auto& r : f.renderers)
            if (r) r->opacity = 1.0f;
        f.model = nullptr;
        f.renderers.clear();
        spare_.push_back(std::move(f));
    }
    faded_.resize(kept);
}
