// SwipeScript: the per-frame swipe recognition.
#include "menu/SwipeScript.h"

#include <cmath>

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "platform/ui/Input.h"
#include "platform/ui/UI.h"

void SwipeScript::Update() {
    const bool released = eng::Input::GetMouseButtonUp(0);
    GameRoot* root = GameRoot::Instance();
    Menu* menu = root ? root->GameMenu.get() : nullptr;
    if (eng::Input::GetMouseButtonDown(0)) {
        // A press on a slider, scrollbar, open dropdown or input field drags that widget: scrolling the
        // championship's table must not slide the menu away. Nor may a press on the popup or the
        // name box (its keys) slide the menu under them.
        swiping = !eng::UIEvents::PressOnDraggable() && !(menu && menu->ModalOpen());
        touchOrigin = eng::Input::mousePosition();
    } else if (swiping && !released) {
        const eng::Vec3 p = eng::Input::mousePosition();
        const float dy = p.y - touchOrigin.y;
        const float dx = p.x - touchOrigin.x;
        if (std::fabs(dy) > std::fabs(dx) && std::fabs(dy) > kThresholdPx) {
            swiping = false;
            // The main menu is mostly buttons: the one under the finger must not fire on release.
            eng::UIEvents::CancelClick();
            if (menu) {
                if (dy > 0)
                    menu->SwipeDown();
                else
                    menu->SwipeUp();
            }
        }
    }
    if (released) swiping = false;
}
