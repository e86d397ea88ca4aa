// BikeAutoRun: a scenery bike riding endlessly along a road of its scene at its own pace and
// lateral offset (the menu's background).
#pragma once

#include <memory>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Render.h"

class BikeAutoRun : public eng::Component {
public:
    eng::Ref<eng::GameObject> road;
    std::shared_ptr<eng::Mesh> rm;
    std::vector<eng::Vec3> points;
    int cPoint = 0;
    float road_dec = 0.0f;  // m from the road edge
    float step = 10.0f;     // frames from one cross-section to the next
    float cstep = 0.0f;     // frames spent on the current one

    void Update() override;
};
