// OnScreenKeys: a keyboard of buttons on the screen for one input field, so that a player without a
// physical keyboard can type an address or a code. The physical keyboard still types into the field.
#pragma once

#include <string>

#include "platform/core/Object.h"
#include "platform/ui/UI.h"

class OnScreenKeys : public eng::Component {
public:
    eng::Ref<eng::InputField> target;

    // Adds a key's text at the end of the field; the field's own rules (limit, interactable) apply.
    void Type(const std::string& key);
    // Removes the field's last character.
    void Erase();
};
