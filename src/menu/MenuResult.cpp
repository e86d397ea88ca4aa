// MenuResult: fill and leave the result panel.
#include "menu/MenuResult.h"

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "menu/PanelText.h"
#include "text/TextLN.h"

// Writes a finished race's place and time into the result labels, for example "3/70", and leaves
// the panel through the menu's toggle.
void MenuResult::UpdatePosAndTime(int Pos, int Tpos, const std::string& time) {
    using panel_text::Caption;
    using panel_text::Set;
    Set(T_Title, Caption(TextLN_Index::RESULTS));
    Set(T_Pos, Caption(TextLN_Index::POSITION));
    Set(T_Time, Caption(TextLN_Index::TIME));
    Set(PosVal, std::to_string(Pos) + "/" + std::to_string(Tpos));
    Set(TimeVal, time);
}

// Does nothing while there is no game root or no menu.
void MenuResult::btnOk() {
    GameRoot* root = GameRoot::Instance();
    if (root && root->GameMenu) root->GameMenu->ToggleMenu();
}
