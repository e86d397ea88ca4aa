// SwipeScript: the per-frame swipe recognition.
#include "menu/SwipeScript.h"

#include <cmath>

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "platform/ui/Input.h"

void SwipeScript::Update() {
    const bool released = eng::Input::GetMouseButtonUp(0);
    if (eng::Input::GetMouseButtonDown(0)) {
        swiping = true;
        touchOrigin = eng::Input::mousePosition();
    } else if (swiping && !released) {
        const eng::Vec3 p = eng::Input::mousePosition();
        const float dy = p.y - touchOrigin.y;
        const float dx = p.x - touchOrigin.x;
        if (std::fabs(dy) > std::fabs(dx)) {
            GameRoot* root = GameRoot::Instance();
            Menu* menu = root ? root->GameMenu.get() : nullptr;
            if (dy > kThresholdPx) {
                swiping = false;
                if (menu) menu->SwipeDown();
            } else if (dy < -kThresholdPx) {
                swiping = false;
                if (menu) menu->SwipeUp();
            }
        }
    }
    if (released) swiping = false;
}
