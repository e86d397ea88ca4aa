// The menu's on-screen keyboards: rows of key buttons built under a view for one input field.
#pragma once

#include <span>
#include <string_view>

#include "platform/core/MathUtil.h"
#include "platform/ui/UI.h"

namespace content::menu {

// Rows for an e-mail address and for a connection code (capitals and digits, as the server mails it).
inline constexpr std::string_view kAddressKeys[] = {"1234567890-", "qwertyuiop_", "asdfghjkl@.", "zxcvbnm+"};
inline constexpr std::string_view kCodeKeys[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};

// A group "Keys" under `parent` (a full-screen view), its first row's middle at `top` (reference pixels
// from the screen's top middle): one button per character, named "Key_" and the character, and an erase
// key "Key_Erase" at the end of the last row.
void BuildOnScreenKeyboard(eng::GameObject& parent, eng::InputField* target,
                           std::span<const std::string_view> rows, eng::Vec2 top);

}  // namespace content::menu
