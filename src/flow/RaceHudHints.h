// RaceHudHints: the parts of the race HUD that explain it to the player — the effort value on its
// handle, the distance still to ride beside the course profile, and the warning when the energy is
// spent. It only reads the race; the simulation step writes everything else on the HUD.
#pragma once

#include <memory>

#include "platform/core/Object.h"
#include "platform/ui/UI.h"

struct Cyclist;

class RaceHudHints : public eng::Component {
public:
    // Scene references, set by the scene.
    eng::Ref<eng::Text> T_Effort;         // on the effort handle
    eng::Ref<eng::Text> T_DistLeft;       // beside the course profile
    eng::Ref<eng::GameObject> EnergyOut;  // the warning's panel, shown while the energy is spent
    eng::Ref<eng::Image> EnergyFrame;     // behind the energy bar: flashes red with the warning
    eng::Ref<eng::Image> EnergyIcon;

    // Energy (percent) back above which the warning goes: it comes at 0 and stays while the rider is
    // still in the red band, so it does not blink away the moment the effort is eased.
    static constexpr float kRecoveredEnergy = 25.0f;
    static constexpr float kFlashHz = 2.5f;

    bool energyOut() const { return energyOut_; }

    void Start() override;
    void Update() override;

private:
    const Cyclist* Player();
    void ShowEffort(float effort);
    void ShowDistance(float metres);
    void ShowEnergy(float energy, float dt);

    std::weak_ptr<Cyclist> player_;
    int shownEffortTenths_ = -1;
    int shownMetres_ = -1;
    bool energyOut_ = false;
    float flashClock_ = 0.0f;
    eng::Color frameColour_{}, iconColour_{};
};
