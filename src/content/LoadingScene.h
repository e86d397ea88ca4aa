// The loading scene "TempScene": a portrait canvas with the message label and the game's logo,
// driven by LoadTemp.
#pragma once

namespace content {

void BuildLoadingScene();

}  // namespace content
