// Texts of the panels.
#include "menu/PanelText.h"

#include "flow/GameRoot.h"
#include "text/TextLanguage.h"

namespace panel_text {

std::string Of(int key) {
    GameRoot* root = GameRoot::Instance();
    return root && root->TL ? root->TL->getTextFor(key) : std::string();
}

std::string Caption(int key) {
    // Appended rather than "." + text, which GCC 12 misreads as an overlapping copy.
    std::string s(".");
    s += Of(key);
    return s;
}

}  // namespace panel_text
