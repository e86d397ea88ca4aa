// Files the game ships beside its program (pictures): found in the "assets" folder next to the
// executable, where the build copies them.
#pragma once

#include <string>

namespace eng {

// The path of `relative` under the assets folder; the folder is looked up once.
std::string AssetPath(const std::string& relative);

}  // namespace eng
