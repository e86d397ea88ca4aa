// camFollowRoad: a scenery camera travelling endlessly along a road of its scene, 5 m above one of
// its edges, one cross-section a frame (the menu's moving background).
#pragma once

#include <memory>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Render.h"

class camFollowRoad : public eng::Component {
public:
    eng::Ref<eng::GameObject> road;
    std::shared_ptr<eng::Mesh> rm;
    std::vector<eng::Vec3> points;
    int cPoint = 0;
    float timeleft = 0.5f;  // s

    void Update() override;
};
