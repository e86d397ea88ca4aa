// Texts of the panels: a key's text in the current language, plain or as a "." caption.
#pragma once

#include <string>

#include "platform/ui/UI.h"

namespace panel_text {

// The text of `key`; empty while no language is loaded.
std::string Of(int key);
// "." followed by the text of `key`, the panels' caption form.
std::string Caption(int key);
// Writes `s` into a label the scene may have left unset.
inline void Set(const eng::Ref<eng::Text>& label, const std::string& s) {
    if (label) label->text = s;
}
inline void Set(eng::Text* label, const std::string& s) {
    if (label) label->text = s;
}
// Shows or hides an object the scene may have left unset.
inline void Show(eng::GameObject* go, bool on) {
    if (go) go->SetActive(on);
}

}  // namespace panel_text
