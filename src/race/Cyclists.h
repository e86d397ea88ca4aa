// Cyclists: the peloton of one race.
#pragma once

#include "platform/Object.h"

class Cyclists : public eng::Component {
public:
    bool C_ready = false;
    void initCyclists();
    void keepAddingCyclists();
    void updateCyclists(float dt);
    void DestructCyclists();
};
