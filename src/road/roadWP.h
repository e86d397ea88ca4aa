// roadWP: the course of one race, derived from the road mesh.
#pragma once

#include "platform/Object.h"

class roadWP : public eng::Component {
public:
    void DestroyRwps();
};
