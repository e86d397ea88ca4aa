// The simulation step: effort, slope, wind and shelter turned into speed and energy for every rider,
// the computer riders' decisions, the moves, the player's HUD and sounds, then ranking and arrivals.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "flow/GameRoot.h"
#include "flow/RaceRoot.h"
#include "platform/core/Random.h"
#include "platform/core/Render.h"
#include "platform/ui/UI.h"
#include "presentation/AudioScript.h"
#include "race/Cyclists.h"
#include "race/Lanes.h"
#include "race/ShownDecimals.h"
#include "road/roadWP.h"

using eng::Vec3;

namespace {

// Constants of the effort-energy-speed model.
constexpr float kRiderMass = 78.0f;
constexpr float kAirDrag = 1.4f;  // the term is 0.5 x 1.4 x (m/s)^2
constexpr float kKmhPerMs = 3.6f;
constexpr float kBonusDivisor = 20.0f;    // sprint and climbing bonuses
constexpr float kSlopeDivisor = 50.0f;    // percent
constexpr float kRollingFactor = -2.14f;  // per unit of v / stats_vmax
constexpr float kBrakeFactor = -2.0f;
constexpr float kEnergyPerEffort = -10.0f;  // against the endurance
constexpr float kEnergyDivisor = 1000.0f;
constexpr float kRecoveryDivisor = 300.0f;

constexpr float kMarkerSpanX = 238.9f;  // the profile marker runs from x = 1.1 to x = 240
constexpr float kMarkerStartX = 1.1f;
constexpr float kNearM = 1.0f;  // a rider this close may hide the player: show the marker

// "F1"/"F2": fixed decimals with "." whatever the locale.
void AppendFixed(std::string& out, float v, int decimals) {
    char buf[48];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, res.ptr);
}

void SetFixed(eng::Text& label, float v, int decimals) {
    label.text.clear();
    AppendFixed(label.text, v, decimals);
}

void SetInt(eng::Text& label, const char* prefix, int v) {
    char buf[32];
    char* p = buf;
    while (*prefix) *p++ = *prefix++;
    auto res = std::to_chars(p, buf + sizeof buf, v);
    label.text.assign(buf, res.ptr);
}

eng::Color EnergyColour(float energy) {
    if (energy < 25.0f) return {1.0f, 0.0f, 0.0f, 0.5f};
    if (energy < 50.0f) return {1.0f, 0.5f, 0.0f, 0.5f};
    if (energy < 75.0f) return {0.5f, 1.0f, 0.0f, 0.5f};
    return {0.0f, 1.0f, 0.0f, 0.5f};
}

// The player's controls are read at the start of its step; the profile marker follows its distance.
void PlayerControls(GameRoot& root, Cyclist& R) {
    if (root.P_S_Speed) R.slider_speed = root.P_S_Speed->value();
    if (root.P_S_Turn) R.slider_turn = root.P_S_Turn->value();
    eng::GameObject* marker = root.RaceRoot ? root.RaceRoot->RaceProfileMarker.get() : nullptr;
    if (marker) {
        const float p = root.RaceArrivalDistFromStart != 0.0f
                            ? (R.geo_dist_from_start - root.RaceStartPos) / root.RaceArrivalDistFromStart
                            : 0.0f;
        marker->transform()->localPosition = Vec3(p * kMarkerSpanX + kMarkerStartX, 10.0f, -0.7f);
    }
}

// One rider's shelter, drive, slope, endurance, speed and energy for this step from its segment's
// wind force and slope and its exposure X; returns the energy change. Its move's advance is
// R.state_speed * dt / kKmhPerMs: nothing before the move changes the speed.
inline float Effort(Cyclist& R, float windStr, float incliHere, float X, float dt) {
    R.state_aspiration = 100.0f - X;
    // Drive from the energy and speed before this step; an exhausted rider has none.
    const float v = R.state_speed;
    float F = 0.0f;
    if (R.state_energy_mmt / R.stats_energy > 0.0f) {
        const float vms = v / kKmhPerMs;
        F = ((R.stats_bonus_sprint / kBonusDivisor + R.stats_acceleration) * kRiderMass -
             (windStr * X / 100.0f + 0.5f * kAirDrag * vms * vms)) /
            kRiderMass;
    }
    // The climbing bonus flattens climbs only.
    float incli = incliHere;
    if (incli > 0.0f) incli -= R.stats_bonus_montagne / kBonusDivisor;
    const float g = incli / kSlopeDivisor;

    R.state_endurance = (R.state_aspiration / 100.0f + 1.0f) * (1.0f - g) * R.stats_endurance;
    const float s = R.slider_speed;
    float acc = (R.state_energy_glb / R.stats_energy_glb) * (1.0f - g) * (s / 10.0f) * F +
                (1.0f + g) * (v / R.stats_vmax) * kRollingFactor;
    if (R.slider_brake > 0.0f) acc += kBrakeFactor * R.slider_brake;
    R.state_speed += acc * dt;

    float dE = (R.state_endurance + kEnergyPerEffort * s) / kEnergyDivisor * dt;
    if (dE > 0.0f) dE += R.stats_recuperation / kRecoveryDivisor * dt;
    R.fb_energy_mmt += dE;
    if (R.fb_energy_mmt > 1.0f) R.fb_energy_mmt = 1.0f;
    if (R.fb_energy_mmt < 0.0f) R.fb_energy_mmt = 0.0f;
    if (R.state_speed < 0.0f) R.state_speed = 0.0f;
    R.state_energy_mmt = R.stats_energy * R.fb_energy_mmt;
    return dE;
}

#if defined(__SSE2__)
// The group forms read and write runs of adjacent fields at once.
static_assert(std::is_standard_layout_v<Cyclist>);
constexpr bool Adjacent(size_t a, size_t b, size_t c, size_t d) {
    return b == a + sizeof(float) && c == b + sizeof(float) && d == c + sizeof(float);
}
static_assert(Adjacent(offsetof(Cyclist, stats_endurance), offsetof(Cyclist, stats_energy),
                       offsetof(Cyclist, stats_energy_glb), offsetof(Cyclist, stats_vmax)));
static_assert(Adjacent(offsetof(Cyclist, stats_bonus_montagne), offsetof(Cyclist, stats_bonus_sprint),
                       offsetof(Cyclist, stats_recuperation), offsetof(Cyclist, stats_acceleration)));
static_assert(Adjacent(offsetof(Cyclist, state_energy_glb), offsetof(Cyclist, state_energy_mmt),
                       offsetof(Cyclist, state_speed), offsetof(Cyclist, state_endurance)));
static_assert(Adjacent(offsetof(Cyclist, slider_brake), offsetof(Cyclist, slider_turn),
                       offsetof(Cyclist, fb_energy_glb), offsetof(Cyclist, fb_energy_mmt)));

namespace lanes4 {
using V = lanes::V4;
#include "race/EffortLanes.inc"
}  // namespace lanes4

#if defined(GRUPPETTO_WIDE_LANES)
#pragma GCC push_options
#pragma GCC target("avx")
namespace lanes8 {
using V = lanes::V8;
#include "race/EffortLanes.inc"
}  // namespace lanes8
#pragma GCC pop_options
#endif
#endif

}  // namespace

void Cyclists::updateCyclists(float time_elapsed) {
    GameRoot* root = GameRoot::Instance();
    roadWP* road = root ? root->RoadWP.get() : nullptr;
    if (!road || road->Rwps.empty()) return;
    const std::vector<WPc>& W = road->Rwps;
    stepRoot_ = root;
    stepRoad_ = road;
    stepFrames_ = &road->Frames();
    const std::vector<WPFrame>& frames = *stepFrames_;
    // With nothing drawn the models' poses wait for a reader; drawn, each move writes its own, after
    // any a headless step left.
    deferPoses_ = !eng::Display::Drawn();
    if (!deferPoses_ && posesOwed_) SyncModels();
    posesOwed_ |= deferPoses_;
    struct EndOfStep {
        Cyclists& self;
        ~EndOfStep() {
            self.stepRoot_ = nullptr;
            self.stepRoad_ = nullptr;
            self.stepFrames_ = nullptr;
            self.deferPoses_ = false;
            self.planned_ = false;
        }
    } endOfStep{*this};
    const float dt = time_elapsed;

    // Nothing in the step starts or stops the race.
    const bool started = root->RaceStarted;
    const int n = static_cast<int>(C.size());
    Col_Area.clear();
    UpdateWindExposure();  // brings the plain pointers in line with C
    Cyclist* const* const riders = riders_.data();
    StepExposures();
    eng::GameObject* const marker = PlayerMarker.get();  // nothing in the step destroys it
    if (marker) marker->SetActive(false);

    // The efforts first, all riders in ranking order: a rider's drive, energy and speed depend only
    // on its own state and its exposure, and no decision or move of another rider changes those (a
    // decision sets only the rider's own controls, a move only the rider's own course and pose).
    const float* exposure = exposure_.data();
    const float* segIncli = segIncli_.data();
    const float* segWind = segWind_.data();
    energyDelta_.resize(static_cast<size_t>(n));
    float* energyDelta = energyDelta_.data();
    // Each rider's advance, then its distance once moved (for the ranking).
    movedDist_.resize(static_cast<size_t>(n));
    float* advance = movedDist_.data();
    // A player's controls are read just before its effort.
    int Cid = 0;
#if defined(__SSE2__)
    // Eight riders at a time where the processor can, then four.
    auto controls = [&](Cyclist* const* group, int size) {
        bool player = false;
        for (int k = 0; k < size; ++k) player |= group[k]->type_player;
        if (player && started) [[unlikely]] {
            for (int k = 0; k < size; ++k)
                if (group[k]->type_player) PlayerControls(*root, *group[k]);
        }
    };
#if defined(GRUPPETTO_WIDE_LANES)
    if (lanes::WideOn()) {
        for (; Cid + 8 <= n; Cid += 8) {
            controls(riders + Cid, 8);
            lanes8::EffortGroup(riders + Cid, segIncli + Cid, segWind + Cid, exposure + Cid, energyDelta + Cid,
                                advance + Cid, dt);
        }
    }
#endif
    for (; Cid + 4 <= n; Cid += 4) {
        controls(riders + Cid, 4);
        lanes4::EffortGroup(riders + Cid, segIncli + Cid, segWind + Cid, exposure + Cid, energyDelta + Cid,
                            advance + Cid, dt);
    }
#endif
    for (; Cid < n; ++Cid) {
        Cyclist& R = *riders[Cid];
        if (R.type_player && started) PlayerControls(*root, R);
        energyDelta[Cid] = Effort(R, segWind[Cid], segIncli[Cid], exposure[Cid], dt);
        advance[Cid] = R.state_speed * dt / kKmhPerMs;
    }

    // Then decisions and moves in ranking order, each move blocked by the riders already moved.
    // Whether the race runs and whether anything draws hold for the whole step: one loop for each
    // case, so that a rider's turn tests neither.
    int playerAt;
    float* moved = advance;
    if (started) PlanDecisions();
#if defined(GRUPPETTO_WIDE_LANES)
    if (lanes::WideOn())
        playerAt = MovesWide(started, deferPoses_, riders, n, W, frames, moved, dt);
    else
#endif
        playerAt = MovesNarrow(started, deferPoses_, riders, n, W, frames, moved, dt);

    // The marker shows while the rider just behind the player is close; no move after theirs
    // changes either distance.
    if (marker && playerAt >= 0 && playerAt + 1 < n &&
        riders[playerAt]->geo_dist_from_start - riders[playerAt + 1]->geo_dist_from_start < kNearM)
        marker->SetActive(true);

    RankMoved();
    // Arrivals work on the distances the moves leave; mostly no rider is past the line (a NaN
    // distance is not).
    const float finish = root->RaceArrivalDistFromStart + root->RaceStartPos;
    bool past = false;
    Cid = 0;
#if defined(__SSE2__)
    const __m128 line = _mm_set1_ps(finish);
    __m128 beyond = _mm_setzero_ps();
    for (; Cid + 4 <= n; Cid += 4) beyond = _mm_or_ps(beyond, _mm_cmpgt_ps(_mm_loadu_ps(moved + Cid), line));
    past = _mm_movemask_ps(beyond) != 0;
#endif
    for (; Cid < n; ++Cid) past |= moved[Cid] > finish;
    if (past) checkForWinner();
}

void Cyclists::UpdatePlayerHud(const Cyclist& R, int Cid, float dE, float X) {
    // The handles, bars, wind arrow and labels are only looked at; the marker's other half is the
    // step's, so it stays in line with it.
    const bool near =
        Cid > 0 && PlayerMarker && C[Cid - 1]->geo_dist_from_start - R.geo_dist_from_start < kNearM;
    if (!eng::Display::Drawn()) {
        if (near) PlayerMarker->SetActive(true);
        return;
    }
    GameRoot* root = Root();
    const WPc& w = (*Course())[R.geo_current_WP];

    const bool losing = dE < 0.0f;
    if (root->P_S_SpeedHandle_normal) root->P_S_SpeedHandle_normal->SetActive(!losing);
    if (root->P_S_SpeedHandle_Red) root->P_S_SpeedHandle_Red->SetActive(losing);

    if (near) PlayerMarker->SetActive(true);

    if (eng::Image* bar = root->UI_Energy_ProgressBar.get()) {
        bar->fillAmount = R.state_energy_mmt / 100.0f;
        bar->color = EnergyColour(R.state_energy_mmt);
    }
    if (eng::Image* wind = root->UI_Wind_ProgressBar.get()) {
        WindTurn& m = windTurn_;
        if (!m.made || std::memcmp(&m.wind, &w.WindDir, sizeof m.wind) != 0 ||
            std::memcmp(&m.fwd, &w.rfwd, sizeof m.fwd) != 0) {
            const float a = eng::Vector3::SignedAngle(w.WindDir, w.rfwd, eng::Vector3::up);
            m = {true, w.WindDir, w.rfwd, eng::Quaternion::Euler(0.0f, 180.0f, 157.5f - a)};
        }
        wind->transform()->SetRotation(m.turn);
    }

    // Each text is composed again only when what it shows, or the label, has changed.
    auto changed = [](HudValue& shown, const eng::Text* label, uint64_t key) {
        if (shown.label == label && shown.key == key) return false;
        shown = {label, key};
        return true;
    };
    eng::Text* speed = root->T_Speed.get();
    if (speed && changed(hudShown_[0], speed, ShownDecimalsKey(R.state_speed, 1)))
        SetFixed(*speed, R.state_speed, 1);
    const int arrived = static_cast<int>(Arrived_C.size());
    const int pos = Cid + arrived + 1, total = static_cast<int>(C.size()) + arrived;
    eng::Text* place = root->T_Pos.get();
    if (place && changed(hudShown_[1], place, static_cast<uint64_t>(pos))) SetInt(*place, "", pos);
    eng::Text* riders = root->T_PosTotal.get();
    if (riders && changed(hudShown_[2], riders, static_cast<uint64_t>(total))) SetInt(*riders, "/", total);
    eng::Text* debug = root->T_Debug.get();
    const bool debugChanged = changed(hudShown_[3], debug, ShownDecimalsKey(w.incli, 2)) |
                              changed(hudShown_[4], debug, ShownDecimalsKey(X, 2));
    if (debug && debugChanged) {
        hudLine_.clear();
        hudLine_.append(inclineLabel_).append(": ");
        AppendFixed(hudLine_, w.incli, 2);
        hudLine_.append("% ").append(windLabel_).append(": ");
        AppendFixed(hudLine_, X, 2);
        hudLine_.append("%");
        debug->text = hudLine_;
    }
}

void Cyclists::PlayPlayerSounds(const Cyclist& R, float animSpeed) {
    // Only the headless runner draws nothing, and nobody listens to it either.
    AudioScript* audio = eng::Display::Drawn() ? Root()->Audio.get() : nullptr;
    if (audio) {
        if (R.state_energy_mmt < 50.0f) {
            audio->PlayBreathing();
            audio->SetBreathingVolume(1.0f - R.state_energy_mmt / 50.0f);
        } else {
            audio->StopBreathing();
        }
    }
    if (animSpeed <= 0.8f) {
        if (audio) audio->PlayFreewheel();
    } else {
        if (audio) audio->PlayPedaling();
        // Drawn with or without a sound controller, so the race does not depend on it.
        if (eng::Random::Range(0.0f, 100.0f) < 2.0f && audio) audio->PlayGears();
    }
}
