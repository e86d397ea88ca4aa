// MenuBike: refresh of the bike panel.
#include "menu/MenuBike.h"

#include <string>

#include "flow/GameRoot.h"
#include "menu/PanelText.h"
#include "progression/Profile.h"
#include "text/TextLN.h"

// Without a profile the labels keep their previous text.
void MenuBike::updateVal() {
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->PlayerProfile) return;
    const Profile& p = *root->PlayerProfile;
    using panel_text::Set;
    Set(T_Title, panel_text::Caption(TextLN_Index::BIKE));
    Set(T_upgrade, panel_text::Caption(TextLN_Index::UPGRADE));
    Set(Gears, std::to_string(p.b_gears));
    Set(Brakes, std::to_string(p.b_brakes));
    Set(Saddle, std::to_string(p.b_saddle));
    Set(Handle, std::to_string(p.b_handle));
    Set(Frame, std::to_string(p.b_frame));
    Set(Wheels, std::to_string(p.b_wheels));
    Set(Tires, std::to_string(p.b_tires));
    // The average is taken from the profile as it stands, so changing one of the seven ratings
    // above does not move it. The "/150" is fixed text: nothing here limits the average to that
    // scale.
    Set(total, std::to_string(p.bike_average) + "/150");
}
