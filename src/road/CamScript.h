// CamScript: the race camera, a chase camera just behind and above the player's rider, looking a
// little ahead of it; it moves on the fixed tick, in step with the rider.
#pragma once

#include "platform/core/Object.h"

class CamScript : public eng::Component {
public:
    eng::Ref<eng::GameObject> PlayerEntity;  // the player's rider model, found once the peloton exists

    void FixedUpdate() override;
};
