// MenuPanel: what the menu shell calls on a panel's component, so the shell needs no panel's header.
#pragma once

#include <string>

#include "platform/core/Object.h"

// Every panel component of the menu (player, bike, races, result, championship display, account,
// tips) derives from it; the shell finds it on the panel's object and refreshes it.
class MenuPanel : public eng::Component {
public:
    // Rewrites the panel's labels from the profile and the game's state.
    virtual void updateVal() {}
};

// The result panel also takes the finished race's place, field size and time.
class MenuResultPanel : public MenuPanel {
public:
    virtual void UpdatePosAndTime(int pos, int tpos, const std::string& time) = 0;
};
