// Menu: the menu scene's controller. For now only the operations the server link calls on it.
#pragma once

#include <string>

#include "platform/core/Object.h"

// The menu shell. The server link reaches it through GameRoot::GameMenu, set only while a menu scene
// runs. These bodies do nothing yet: the menu shell fills them when its scene is built. They are
// virtual so that the server link's tests can watch the calls.
class Menu : public eng::Component {
public:
    // Not-connected banner: shown after a failed request, hidden after any reply.
    virtual void NoNetwork();
    virtual void NetworkOn();
    // Opens the popup box; manualClose shows a close button; it closes by itself after lifeSec s.
    virtual void ShowPopup(const std::string& title, const std::string& msg, bool manualClose, int lifeSec);
    // Header refresh (name, level, experience, races).
    virtual void updateVal();
    // Panel refreshes, each asking its panel component to update.
    virtual void UpdateValMenuPlayer();
    virtual void UpdateValMenuAccount();
    virtual void UpdateValMenuRace();
    // Rebuilds the menu's bike model in the profile's livery (after a colour change from the server).
    virtual void UpdateBikeModel();
    // Flips between the main menu and the panel on view.
    virtual void ToggleMenu();
};
