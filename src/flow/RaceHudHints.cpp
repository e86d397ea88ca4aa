// The explaining parts of the race HUD: effort value, distance to go, spent-energy warning.
#include "flow/RaceHudHints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "flow/GameRoot.h"
#include "platform/core/Render.h"
#include "race/Cyclists.h"

namespace {
constexpr eng::Color kFlashRed{1.0f, 0.08f, 0.05f, 0.9f};
}  // namespace

// Keeps the scene's own colours, because ShowEnergy paints over them and has to put them back when
// the warning ends.
void RaceHudHints::Start() {
    if (EnergyFrame) frameColour_ = EnergyFrame->color;
    if (EnergyIcon) iconColour_ = EnergyIcon->color;
    if (EnergyOut) EnergyOut->SetActive(false);
}

// The rider is kept as a weak pointer, so once that Cyclist is gone lock() fails and the list is
// searched again. The caller gets a plain pointer that owns nothing: use it within the frame and
// don't store it.
const Cyclist* RaceHudHints::Player() {
    if (auto p = player_.lock()) return p.get();
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->Cyclists) return nullptr;
    for (const auto& c : root->Cyclists->C)
        if (c && c->type_player) {
            player_ = c;
            return c.get();
        }
    return nullptr;
}

void RaceHudHints::Update() {
    if (!eng::Display::Drawn()) return StopUpdates();  // hints nobody reads
    GameRoot* root = GameRoot::Instance();
    if (!root) return;
    if (root->P_S_Speed) ShowEffort(root->P_S_Speed->value());
    const Cyclist* p = Player();
    if (!p) return;
    // Both terms are metres along the course: a start at 500, a race of 3000 and a rider at 1200
    // leave 2300.
    ShowDistance(root->RaceStartPos + root->RaceArrivalDistFromStart - p->geo_dist_from_start);
    ShowEnergy(p->state_energy_mmt, eng::Time::deltaTime());
}

void RaceHudHints::ShowEffort(float effort) {
    // Compared as whole tenths, so the label is rewritten only when its digit changes: 7.26 gives
    // 73, shown as "7.3".
    const int tenths = static_cast<int>(std::lround(std::clamp(effort, 0.0f, 10.0f) * 10.0f));
    if (tenths == shownEffortTenths_ || !T_Effort) return;
    shownEffortTenths_ = tenths;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d.%d", tenths / 10, tenths % 10);
    T_Effort->text = buf;
}

void RaceHudHints::ShowDistance(float metres) {
    // Rounded up, so 0.2 m still reads "1 m"; beyond the line the negative distance is held at 0.
    const int m = static_cast<int>(std::ceil(std::max(metres, 0.0f)));
    if (m == shownMetres_ || !T_DistLeft) return;
    shownMetres_ = m;
    T_DistLeft->text = std::to_string(m) + " m";
}

// Between 0 and kRecoveredEnergy neither branch applies and the previous state stands.
void RaceHudHints::ShowEnergy(float energy, float dt) {
    const bool was = energyOut_;
    if (energy <= 0.0f)
        energyOut_ = true;
    else if (energy >= kRecoveredEnergy)
        energyOut_ = false;
    if (energyOut_ != was) {
        flashClock_ = 0.0f;
        if (EnergyOut) EnergyOut->SetActive(energyOut_);
    }
    if (!energyOut_) {
        // The usual colours are put back once, on the frame the warning ends.
        if (was) {
            if (EnergyFrame) EnergyFrame->color = frameColour_;
            if (EnergyIcon) EnergyIcon->color = iconColour_;
        }
        return;
    }
    // Red for the first half of every period, the usual colours for the second.
    flashClock_ += dt;
    // At 2.5 Hz a period lasts 0.4 s: a clock of 0.1 gives 0.25, red; 0.3 gives 0.75, the usual
    // colour.
    const bool red = std::fmod(flashClock_ * kFlashHz, 1.0f) < 0.5f;
    if (EnergyFrame) EnergyFrame->color = red ? kFlashRed : frameColour_;
    if (EnergyIcon) EnergyIcon->color = red ? kFlashRed : iconColour_;
}
