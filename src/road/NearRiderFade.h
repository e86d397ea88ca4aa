// NearRiderFade: keeps the race camera from looking out from inside a rider; riders whose body comes
// nearer to the camera than a body's breadth fade out, and are not drawn when the camera is at them.
#pragma once

#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Render.h"

class NearRiderFade : public eng::Component {
public:
    // Opacity of a rider whose body lies `distance` metres from the camera.
    static float OpacityAt(float distance);
    // Distance in metres from `point` to the body of the rider model at `model` (a box around the
    // rider's trunk, arms and head and the top of the bike).
    static float DistanceToBody(const eng::Transform& model, eng::Vec3 point);

    void LateUpdate() override;

private:
    struct Faded {
        eng::Ref<eng::GameObject> model;
        std::vector<eng::Ref<eng::Renderer>> renderers;
        bool seen = false;  // near the camera in this frame
    };
    void Apply(eng::GameObject& model, float opacity);
    std::vector<Faded> faded_;
    std::vector<Faded> spare_;           // entries of riders that went away, storage kept
    std::vector<eng::Renderer*> found_;  // a model's renderers, while an entry is filled
};
