// OnScreenKeys: keys typed into the target field.
#include "menu/OnScreenKeys.h"

void OnScreenKeys::Type(const std::string& key) {
    if (target) target->AppendText(key);
}

void OnScreenKeys::Erase() {
    if (target) target->Backspace();
}
