// BikeModel: the part references of a rider-and-bike model (front part and the two wheels).
#pragma once

#include "platform/core/Object.h"

class BikeModel : public eng::Component {
public:
    BikeModel() { receivesCallbacks_ = false; }

    eng::Ref<eng::GameObject> Front;
    eng::Ref<eng::GameObject> Wheel_F;
    eng::Ref<eng::GameObject> Wheel_R;
};
