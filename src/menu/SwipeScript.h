// SwipeScript: turns vertical drags of the primary pointer into the menu's two slide commands.
#pragma once

#include "platform/core/Object.h"

// A drag of more than 150 screen pixels, more vertical than sideways, gives one command per press:
// up SwipeDown (back to the main menu), down SwipeUp (back to the panel last shown).
class SwipeScript : public eng::Component {
public:
    static constexpr float kThresholdPx = 150.0f;

    void Update() override;

private:
    bool swiping = false;
    eng::Vec3 touchOrigin{0.0f};  // screen pixels, y up
};
