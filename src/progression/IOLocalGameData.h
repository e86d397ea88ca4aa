// IOLocalGameData: the two local save files and the championship in memory.
#pragma once

#include "platform/Object.h"

class IOLocalGameData : public eng::Component {
public:
    void LoadFile();
    void SaveFile();
};
